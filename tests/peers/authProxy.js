'use strict';
// An HTTP proxy that opens CONNECT tunnels only after authentication with the account in
// fixtures/proxyAccount.json, by the scheme its first argument names:
//   ntlm    407 with "NTLM", its challenge for the client's negotiate message, then the client's NTLMv2
//           answer checked (NTProofStr over the fixed challenge);
//   digest  407 with a Digest challenge (MD5, qop=auth, fixed nonce), then the client's response checked.
// Then it pipes to the target. Prints {"event":"listening","port":N}, then {"event":"authenticated",
// "user":U} or {"event":"rejected","reason":R} for each answer it judges.
const net = require('net');
const crypto = require('crypto');
const fixture = require('./fixtures/proxyAccount.json');

const scheme = process.argv[2] === 'digest' ? 'digest' : 'ntlm';
const challenge = Buffer.from(fixture.challenge, 'hex');
const ntHash = Buffer.from(fixture.ntHash, 'hex');
const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const utf16 = (s) => Buffer.from(s, 'utf16le');

function secbuf(len, offset) {
  const b = Buffer.alloc(8);
  b.writeUInt16LE(len, 0); b.writeUInt16LE(len, 2); b.writeUInt32LE(offset, 4);
  return b;
}

// The challenge message: unicode, NTLM, extended session security, target info (so the client answers v2).
function type2() {
  const target = utf16(fixture.domain);
  const info = Buffer.concat([Buffer.from([2, 0]), Buffer.from([target.length & 0xff, target.length >> 8]), target,
                              Buffer.from([0, 0, 0, 0])]);
  const flags = 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000;
  const head = Buffer.alloc(48);
  Buffer.from('NTLMSSP\0', 'latin1').copy(head, 0);
  head.writeUInt32LE(2, 8);
  secbuf(target.length, 48).copy(head, 12);
  head.writeUInt32LE(flags, 20);
  challenge.copy(head, 24);
  secbuf(info.length, 48 + target.length).copy(head, 40);
  return Buffer.concat([head, target, info]);
}

function field(msg, at) {
  const len = msg.readUInt16LE(at), off = msg.readUInt32LE(at + 4);
  if (off + len > msg.length) throw new Error('field out of the message');
  return msg.subarray(off, off + len);
}

// Judges the authenticate message; the reason it fails, or null.
function judge(msg) {
  if (msg.length < 64 || msg.toString('latin1', 0, 8) !== 'NTLMSSP\0' || msg.readUInt32LE(8) !== 3) return 'not an authenticate message';
  const unicode = (msg.readUInt32LE(60) & 1) !== 0;
  const text = (b) => unicode ? b.toString('utf16le') : b.toString('latin1');
  const nt = field(msg, 20), domain = text(field(msg, 28)), user = text(field(msg, 36));
  if (user.toLowerCase() !== fixture.user.toLowerCase()) return 'unknown user ' + user;
  if (nt.length <= 24) return 'not an NTLMv2 answer';
  const owf = crypto.createHmac('md5', ntHash).update(utf16(user.toUpperCase() + domain)).digest();
  const proof = crypto.createHmac('md5', owf).update(Buffer.concat([challenge, nt.subarray(16)])).digest();
  return proof.equals(nt.subarray(0, 16)) ? null : 'wrong password';
}

// ---- Digest (RFC 7616, MD5)

const realm = 'quellbar';
const nonce = fixture.challenge;
const md5 = (s) => crypto.createHash('md5').update(s).digest('hex');

function params(text) {
  const out = {};
  const re = /(\w+)=(?:"([^"]*)"|([^,\s]*))/g;
  let m;
  while ((m = re.exec(text))) out[m[1].toLowerCase()] = m[2] !== undefined ? m[2] : m[3];
  return out;
}

function judgeDigest(text) {
  const p = params(text);
  if (p.username !== fixture.user) return 'unknown user ' + p.username;
  if (p.realm !== realm || p.nonce !== nonce) return 'wrong realm or nonce';
  const ha1 = md5(fixture.user + ':' + realm + ':' + fixture.password);
  const ha2 = md5('CONNECT:' + p.uri);
  const expect = p.qop ? md5([ha1, nonce, p.nc, p.cnonce, p.qop, ha2].join(':')) : md5([ha1, nonce, ha2].join(':'));
  return expect === p.response ? null : 'wrong password';
}

const server = net.createServer((socket) => {
  socket.on('error', () => {});
  let pending = Buffer.alloc(0);
  const onData = (data) => {
    pending = Buffer.concat([pending, data]);
    const end = pending.indexOf('\r\n\r\n');
    if (end < 0) return;
    const head = pending.subarray(0, end).toString('latin1');
    pending = pending.subarray(end + 4);
    const target = /^CONNECT (\S+):(\d+) /.exec(head);
    const challengeLine = scheme === 'ntlm' ? 'NTLM'
      : 'Digest realm="' + realm + '", nonce="' + nonce + '", qop="auth", algorithm=MD5';
    const deny = (extra) => socket.write('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: ' +
                                         (extra || challengeLine) + '\r\nContent-Length: 0\r\n\r\n');
    if (!target) { socket.end('HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n'); return; }
    const auth = scheme === 'ntlm' ? /\r\nProxy-Authorization: NTLM (\S+)/i.exec(head)
      : /\r\nProxy-Authorization: Digest ([^\r\n]+)/i.exec(head);
    if (!auth) { deny(''); return; }
    let reason;
    if (scheme === 'ntlm') {
      const msg = Buffer.from(auth[1], 'base64');
      if (msg.length >= 12 && msg.readUInt32LE(8) === 1) { deny('NTLM ' + type2().toString('base64')); return; }
      reason = judge(msg);
    } else {
      reason = judgeDigest(auth[1]);
    }
    if (reason) {
      say({ event: 'rejected', reason });
      socket.end('HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: ' + challengeLine +
                 '\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    say({ event: 'authenticated', user: fixture.user });
    socket.removeListener('data', onData);
    const upstream = net.connect(Number(target[2]), target[1] === 'localhost' ? '127.0.0.1' : target[1], () => {
      socket.write('HTTP/1.1 200 Connection established\r\n\r\n');
      if (pending.length) upstream.write(pending);
      socket.pipe(upstream);
      upstream.pipe(socket);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('close', () => upstream.destroy());
  };
  socket.on('data', onData);
});
server.listen(0, '127.0.0.1', () => say({ event: 'listening', port: server.address().port }));
setTimeout(() => process.exit(0), 120000).unref();
