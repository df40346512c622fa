#!/usr/bin/env node
// WebSocket peer for the transport tests: answers text commands from the client.
//   node wsPeer.js [--deflate on|off|no-context-takeover] [--threshold N] [--cert FILE --key FILE]
// Prints {"event":"listening","port":N,"raw":M} once it listens on 127.0.0.1, and {"event":"closed",
// "code":C,"reason":R} when a client's close frame arrives. Commands (text messages):
//   text:N / binary:N        a message of N pattern bytes
//   echo:TEXT                TEXT back as text
//   repeat:N:TEXT            TEXT back N times as separate messages
//   frag:K:TEXT              TEXT as one text message in K fragments, a ping between the first two
//   ping:P                   a ping with payload P; the pong's payload comes back as "pong:P"
//   close:CODE:REASON        a close frame
//   replay:FILE:COUNT:MODE   COUNT copies of the message in FILE as pre-built frames (MODE plain|deflate),
//                            then the text "done" (throughput runs)
//   prepare:FILE:COUNT       builds both modes' replay of FILE ahead, then the text "prepared"
// Paths /refuse (403) and /badaccept (a wrong accept value) refuse the upgrade.
// Path /early answers the upgrade itself and puts a text frame "early" in the same write as the 101.
// The "raw" port sends the plain bytes of replay:FILE:COUNT:plain to whoever connects, then closes.
'use strict';
const http = require('http');
const https = require('https');
const net = require('net');
const fs = require('fs');
const crypto = require('crypto');
const zlib = require('zlib');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf('--' + name);
  return i >= 0 ? args[i + 1] : def;
};
const deflate = opt('deflate', 'on');
const threshold = Number(opt('threshold', '0'));

function pattern(n, binary) {
  const b = Buffer.alloc(n);
  for (let i = 0; i < n; i++) b[i] = binary ? (i * 7 + 3) & 0xff : 0x61 + (i % 26);
  return b;
}

function frameHead(opcode, rsv1, len) {
  const first = 0x80 | (rsv1 ? 0x40 : 0) | opcode;
  if (len < 126) return Buffer.from([first, len]);
  if (len < 65536) return Buffer.from([first, 126, len >> 8, len & 0xff]);
  const h = Buffer.alloc(10);
  h[0] = first;
  h[1] = 127;
  h.writeBigUInt64BE(BigInt(len), 2);
  return h;
}

// One message as a whole frame; compressed independently of any other (no context takeover).
function buildFrame(payload, compress) {
  if (!compress) return Buffer.concat([frameHead(2, false, payload.length), payload]);
  let z = zlib.deflateRawSync(payload, { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  z = z.subarray(0, z.length - 4); // the 00 00 FF FF tail is implied
  return Buffer.concat([frameHead(2, true, z.length), z]);
}

// Built once per file, count and mode, so that a timed replay measures the transfer, not the building.
const replays = new Map();
function replayStream(file, count, compress) {
  const key = `${file}:${count}:${compress}`;
  if (!replays.has(key)) {
    const frame = buildFrame(fs.readFileSync(file), compress);
    const copies = Math.max(1, Math.min(count, Math.floor((8 << 20) / frame.length)));
    replays.set(key, { block: Buffer.concat(Array(copies).fill(frame)), copies });
  }
  return { ...replays.get(key), count };
}

function writeReplay(socket, r, done) {
  let left = r.count;
  const pump = () => {
    while (left > 0) {
      const n = Math.min(left, r.copies);
      left -= n;
      const buf = n === r.copies ? r.block : r.block.subarray(0, (r.block.length / r.copies) * n);
      if (!socket.write(buf)) return socket.once('drain', pump);
    }
    done();
  };
  pump();
}

const perMessageDeflate =
  deflate === 'off' ? false : { threshold, serverNoContextTakeover: deflate === 'no-context-takeover' };
const cert = opt('cert', '');
const server = cert
  ? https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(opt('key', '')) })
  : http.createServer();
const wss = new WebSocketServer({ noServer: true, perMessageDeflate });

server.on('upgrade', (req, socket, head) => {
  socket.on('error', () => {});
  if (req.url.startsWith('/refuse')) {
    socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n');
    return;
  }
  if (req.url.startsWith('/badaccept')) {
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
      'Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n');
    return;
  }
  if (req.url.startsWith('/early')) {
    const accept = crypto.createHash('sha1').update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    const early = Buffer.from('early');
    socket.write(Buffer.concat([
      Buffer.from('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
        'Sec-WebSocket-Accept: ' + accept + '\r\n\r\n'),
      frameHead(1, false, early.length), early,
    ]));
    socket.on('data', () => {});
    socket.on('error', () => {});
    return;
  }
  wss.handleUpgrade(req, socket, head, ws => wss.emit('connection', ws, req));
});

wss.on('connection', ws => {
  ws.on('error', () => {});
  ws.on('close', (code, reason) =>
    process.stdout.write(JSON.stringify({ event: 'closed', code, reason: reason.toString() }) + '\n'));
  ws.on('pong', data => ws.send('pong:' + data.toString()));
  ws.on('message', (data, isBinary) => {
    const msg = data.toString();
    const [cmd, ...rest] = msg.split(':');
    const arg = rest.join(':');
    switch (cmd) {
      case 'text': ws.send(pattern(Number(arg), false).toString()); break;
      case 'binary': ws.send(pattern(Number(arg), true), { binary: true }); break;
      case 'echo': ws.send(arg); break;
      case 'repeat': {
        const [n, ...t] = rest;
        for (let i = 0; i < Number(n); i++) ws.send(t.join(':') + i);
        break;
      }
      case 'frag': {
        const [k, ...t] = rest;
        const text = Buffer.from(t.join(':'));
        const parts = Number(k);
        const size = Math.ceil(text.length / parts);
        for (let i = 0; i < parts; i++) {
          ws.send(text.subarray(i * size, (i + 1) * size), { fin: i === parts - 1, binary: false });
          if (i === 0) ws.ping('mid');
        }
        break;
      }
      case 'ping': ws.ping(arg); break;
      case 'close': {
        const [code, ...r] = rest;
        ws.close(Number(code), r.join(':'));
        break;
      }
      case 'prepare': {
        const [file, count] = rest;
        replayStream(file, Number(count), false);
        replayStream(file, Number(count), true);
        ws.send('prepared');
        break;
      }
      case 'replay': {
        const [file, count, mode] = rest;
        writeReplay(ws._socket, replayStream(file, Number(count), mode === 'deflate'), () => ws.send('done'));
        break;
      }
      default: ws.send('unknown:' + msg + (isBinary ? ':binary' : ''));
    }
  });
});

// Plain bytes of a replay for a socket-read baseline: the client writes "FILE:COUNT\n" first.
const raw = net.createServer(socket => {
  let line = '';
  socket.on('error', () => {});
  socket.on('data', d => {
    line += d.toString();
    const nl = line.indexOf('\n');
    if (nl < 0) return;
    const [file, count] = line.slice(0, nl).split(':');
    writeReplay(socket, replayStream(file, Number(count), false), () => socket.end());
  });
});

server.listen(0, '127.0.0.1', () => {
  raw.listen(0, '127.0.0.1', () => {
    process.stdout.write(JSON.stringify({ event: 'listening', port: server.address().port, raw: raw.address().port }) + '\n');
  });
});
process.on('SIGTERM', () => process.exit(0));
