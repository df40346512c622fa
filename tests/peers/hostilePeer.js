'use strict';
// A streaming server that misbehaves in one way, named by the first argument. STOMP straight over TCP
// (scenarios below), or a WebSocket upgrade answered by hand for the ws-* scenarios. Prints
// {"event":"listening","port":N} once it listens on 127.0.0.1, and {"event":"subscribe","count":K} for
// each SUBSCRIBE, {"event":"close","code":C} for a WebSocket close frame from the client.
// Floods last at most --seconds (default 30) and stop when the client goes; the process ends itself.
const net = require('net');
const crypto = require('crypto');

const scenario = process.argv[2] || '';
const secondsArg = process.argv.indexOf('--seconds');
const seconds = secondsArg > 0 ? Number(process.argv[secondsArg + 1]) : 30;

const structure = {
  ZRSE: {
    streams: [{
      name: 'orderbooks', caption: { en: 'Order books' },
      params: [{ name: 'TICKER', caption: { en: 'Ticker' }, type: 'string', optional: true }],
      output: [{ name: 'SECID', caption: { en: 'Code' }, type: 'STRING', length: 12, primary: true },
               { name: 'PRICE', caption: { en: 'Price' }, type: 'fixed', scale: 2 }],
    }],
    queries: [{ name: 'book', caption: { en: 'Book' },
                output: [{ name: 'SECID', caption: { en: 'Code' }, type: 'STRING', length: 12, primary: true }] }],
  },
};

function say(obj) { process.stdout.write(JSON.stringify(obj) + '\n'); }

function stomp(command, headers, body) {
  const b = Buffer.from(body || '');
  let head = command + '\n';
  for (const [k, v] of Object.entries(headers || {})) head += k + ':' + v + '\n';
  head += 'content-length:' + b.length + '\n\n';
  return Buffer.concat([Buffer.from(head), b, Buffer.from([0])]);
}

function packet(seq, type, rows = 1) {
  const row = '["A' + (typeof seq === 'number' ? Math.abs(seq) % 100 : 0) + '",1.25]';
  return '{"properties":{"seqnum":' + seq + ',"type":"' + type + '"},"columns":["SECID","PRICE"],' +
    '"data":[' + Array(rows).fill(row).join(',') + ']}';
}

// Writes what next() gives as fast as the socket takes it, until next() gives null, the time is up or
// the socket goes.
function flood(socket, next) {
  const until = Date.now() + seconds * 1000;
  let stopped = false;
  socket.on('close', () => { stopped = true; });
  socket.on('error', () => { stopped = true; });
  const pump = () => {
    // a megabyte at a time, so that what the client sends is still read
    for (let written = 0; !stopped && written < (1 << 20);) {
      if (Date.now() > until) { socket.destroy(); return; }
      const chunk = next();
      if (chunk === null) return;
      written += chunk.length;
      if (!socket.write(chunk)) { socket.once('drain', pump); return; }
    }
    if (!stopped) setImmediate(pump);
  };
  pump();
}

function repeat(text, bytes) { return Buffer.from(text.repeat(Math.max(1, Math.floor(bytes / text.length)))); }

// ---- STOMP over TCP

// Frames from the client, cut at NUL bytes.
function onFrames(socket, handle) {
  let pending = Buffer.alloc(0);
  socket.on('data', (data) => {
    pending = Buffer.concat([pending, data]);
    for (;;) {
      const nul = pending.indexOf(0);
      if (nul < 0) return;
      const text = pending.subarray(0, nul).toString().replace(/^[\r\n]+/, '');
      pending = pending.subarray(nul + 1);
      const lines = text.split('\n');
      const headers = {};
      for (const l of lines.slice(1)) {
        if (l === '') break;
        const c = l.indexOf(':');
        if (c > 0 && !(l.slice(0, c) in headers)) headers[l.slice(0, c)] = l.slice(c + 1);
      }
      handle(lines[0], headers);
    }
  });
}

const connected = () => stomp('CONNECTED', { 'receipt-id': 'connect' }, JSON.stringify({ structure }));

// Updates of Rows rows for one subscription, numbered from first, after an optional snapshot.
function streamScenario(snapshotSeq, firstUpdate, step, rows = 1) {
  return (socket) => {
    let subscribes = 0;
    onFrames(socket, (command, headers) => {
      if (command === 'CONNECT') socket.write(connected());
      if (command !== 'SUBSCRIBE') return;
      say({ event: 'subscribe', count: ++subscribes });
      if (subscribes > 1) return; // one flood for the connection, whatever it subscribes
      const id = headers.id;
      let seq = firstUpdate;
      let sentSnapshot = snapshotSeq === null;
      flood(socket, () => {
        if (!sentSnapshot) {
          sentSnapshot = true;
          return stomp('MESSAGE', { subscription: id }, packet(snapshotSeq, 'snapshot'));
        }
        const frames = [];
        for (let i = 0; i < 64; ++i, seq += step) frames.push(stomp('MESSAGE', { subscription: id }, packet(seq, 'updates', rows)));
        return Buffer.concat(frames);
      });
    });
  };
}

// After log-on, the bytes next() gives without end.
function afterLogon(next) {
  return (socket) => {
    let started = false;
    onFrames(socket, (command) => {
      if (command !== 'CONNECT' || started) return;
      started = true;
      socket.write(connected());
      flood(socket, next);
    });
  };
}

function once(first, then) {
  let sent = false;
  return () => { if (sent) return then; sent = true; return Buffer.concat([first, then]); };
}

const tcp = {
  // never answers the log-on; heart-beats without pause
  'logon-flood': (socket) => { const beats = repeat('\n', 65536); flood(socket, () => beats); },
  'header-flood': afterLogon(once(Buffer.from('MESSAGE\n'), repeat('h:v\n', 65536))),
  'head-flood': afterLogon(once(Buffer.from('MESSAGE\n'), repeat('k:' + 'v'.repeat(400) + '\n', 65536))),
  'body-flood': afterLogon(once(Buffer.from('MESSAGE\nsubscription:none\n\n'), repeat('b', 65536))),
  // valid frames for no subscription, without pause: requests never get an answer
  'frame-flood': afterLogon((() => { const f = stomp('MESSAGE', { subscription: 'none' }, packet(1, 'updates'));
                                      const block = Buffer.concat(Array(256).fill(f)); return () => block; })()),
  'no-snapshot': streamScenario(null, 1, 1),
  'big-no-snapshot': streamScenario(null, 1, 1, 1000), // updates of about 16 KB each
  'negative-snapshot': streamScenario(-5, -4, 1),
  'max-snapshot': streamScenario('9223372036854775807', 1, 1),
  'huge-seqnum': streamScenario('1e30', 1, 1),
  'unsigned-seqnum': streamScenario('18446744073709551615', 1, 1),
};

// ---- WebSocket upgrades answered by hand

function upgrade(socket, answer) {
  let head = '';
  socket.on('data', function onData(data) {
    head += data.toString('latin1');
    const end = head.indexOf('\r\n\r\n');
    if (end < 0) return;
    socket.removeListener('data', onData);
    const key = (/sec-websocket-key:\s*(\S+)/i.exec(head) || [])[1] || '';
    const accept = crypto.createHash('sha1').update(key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
    // the client's frames (masked); a close frame's code is printed
    let frames = Buffer.alloc(0);
    socket.on('data', (d) => {
      frames = Buffer.concat([frames, d]);
      for (;;) {
        if (frames.length < 2) return;
        let len = frames[1] & 0x7F, at = 2;
        if (len === 126) { if (frames.length < 4) return; len = frames.readUInt16BE(2); at = 4; }
        else if (len === 127) { if (frames.length < 10) return; len = Number(frames.readBigUInt64BE(2)); at = 10; }
        if (frames.length < at + 4 + len) return;
        const mask = frames.subarray(at, at + 4), payload = frames.subarray(at + 4, at + 4 + len);
        if ((frames[0] & 0x0F) === 8 && len >= 2)
          say({ event: 'close', code: ((payload[0] ^ mask[0]) << 8) | (payload[1] ^ mask[1]) });
        frames = frames.subarray(at + 4 + len);
      }
    });
    answer(socket, accept);
  });
}

const switching = (accept) => 'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
  'Sec-WebSocket-Accept: ' + accept + '\r\n\r\n';

const ws = {
  'ws-upgrade-flood': (s) => upgrade(s, () => flood(s, once(Buffer.from('HTTP/1.1 101 Switching Protocols\r\n'),
                                                            repeat('X-Filler: y\r\n', 65536)))),
  'ws-upgrade-body': (s) => upgrade(s, () => flood(s, once(Buffer.from('HTTP/1.1 500 Oops\r\nContent-Length: 2000000000\r\n\r\n'),
                                                           repeat('b', 65536)))),
  'ws-masked': (s) => upgrade(s, (sock, accept) => {
    sock.write(switching(accept));
    sock.write(Buffer.from([0x81, 0x85, 1, 2, 3, 4, 0x69, 0x67, 0x6f, 0x68, 0x6e])); // "hello" masked
  }),
  // pings without pause, never a STOMP answer
  'ws-ping-flood': (s) => upgrade(s, (sock, accept) => {
    sock.write(switching(accept));
    const pings = Buffer.concat(Array(4096).fill(Buffer.from([0x89, 0x02, 0x68, 0x69])));
    flood(sock, () => pings);
  }),
  'ws-rsv2': (s) => upgrade(s, (sock, accept) => { sock.write(switching(accept)); sock.write(Buffer.from([0xA1, 0x01, 0x61])); }),
  'ws-rsv1': (s) => upgrade(s, (sock, accept) => { sock.write(switching(accept)); sock.write(Buffer.from([0xC1, 0x01, 0x61])); }),
  // announces a 64 MiB frame, sends 1000 bytes of it and stalls
  'ws-announce-stall': (s) => upgrade(s, (sock, accept) => {
    sock.write(switching(accept));
    sock.write(Buffer.concat([Buffer.from([0x82, 0x7F, 0, 0, 0, 0, 0x04, 0, 0, 0]), Buffer.alloc(1000, 0x62)]));
    setTimeout(() => sock.destroy(), seconds * 1000).unref();
  }),
};

const handler = tcp[scenario] || ws[scenario];
if (!handler) {
  process.stderr.write('unknown scenario ' + scenario + '\n');
  process.exit(2);
}
const server = net.createServer((socket) => {
  socket.setNoDelay(true);
  socket.on('error', () => {});
  handler(socket);
});
server.listen(0, '127.0.0.1', () => say({ event: 'listening', port: server.address().port }));
// the process ends itself in any case
setTimeout(() => process.exit(0), (seconds + 30) * 1000).unref();
