'use strict';
// Listeners that carry STOMP sessions: plain TCP, WebSocket, and the hub session over WebSocket
// (greeting, numbered chunks in binary frames, round-trip pings). TLS on all three when a
// certificate is given.

const net = require('net');
const tls = require('tls');
const http = require('http');
const https = require('https');
const crypto = require('crypto');
const { WebSocketServer } = require('ws');

const MAX_INCOMING_MESSAGE = 1024 * 1024;

function listen(server, host, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      // later failures of one connection must not end the simulator
      server.on('error', () => {});
      resolve(server.address().port);
    });
  });
}

function closeServer(server) {
  return new Promise((resolve) => server.close(() => resolve()));
}

function startTcp(service, { host, port, tlsOptions }) {
  const sockets = new Set();
  const onSocket = (socket) => {
    sockets.add(socket);
    socket.setNoDelay(true);
    const session = service.attach({
      kind: tlsOptions ? 'tcp+tls' : 'tcp',
      write: (buf, written) => {
        written?.stamp?.();
        return socket.write(buf, written);
      },
      end: () => socket.end(),
      destroy: () => (socket.resetAndDestroy ? socket.resetAndDestroy() : socket.destroy()),
    });
    socket.on('data', (data) => session.receive(data));
    socket.on('error', () => {});
    socket.on('close', () => {
      sockets.delete(socket);
      session.closedByTransport();
    });
  };
  const server = tlsOptions ? tls.createServer(tlsOptions, onSocket) : net.createServer(onSocket);
  server.on('tlsClientError', () => {});
  return listen(server, host, port).then((boundPort) => ({
    port: boundPort,
    close: () => {
      for (const s of sockets) s.destroy();
      return closeServer(server);
    },
  }));
}

function deflateOption(options) {
  if (options.deflate === 'off') return false;
  return {
    serverNoContextTakeover: options.deflate === 'no-context-takeover',
    threshold: options.deflateThreshold ?? 0,
  };
}

function hex8(n) {
  return (n >>> 0).toString(16).toUpperCase().padStart(8, '0');
}

// Cuts the STOMP stream into numbered chunks and the chunks into binary frames.
class HubWriter {
  constructor(ws, service) {
    this.ws = ws;
    this.service = service;
    this.seq = 0;
    this.pending = [];
    this.flushScheduled = false;
    this.splitNo = 0;
  }

  chunk(body, marker = '0010') {
    this.seq++;
    return Buffer.concat([Buffer.from(`${marker}${hex8(this.seq)}${hex8(body.length)}`, 'ascii'), body]);
  }

  write(bytes) {
    const max = this.service.options.hubChunkMax > 0 ? this.service.options.hubChunkMax : Math.max(1, bytes.length);
    const chunks = [];
    let at = 0;
    do {
      chunks.push(this.chunk(bytes.subarray(at, at + max)));
      at += max;
    } while (at < bytes.length);
    this.emit(chunks);
  }

  emit(chunks) {
    const framing = this.service.options.hubFraming;
    if (framing === 'packed') {
      // chunks written in one turn of the event loop share binary frames
      this.pending.push(...chunks);
      if (!this.flushScheduled) {
        this.flushScheduled = true;
        setImmediate(() => {
          this.flushScheduled = false;
          const all = Buffer.concat(this.pending);
          this.pending = [];
          this.send(all);
        });
      }
      return;
    }
    for (const c of chunks) {
      if (framing === 'split' && c.length > 1) {
        // split inside the header and inside the body, at points that move from chunk to chunk
        const a = 1 + (this.splitNo++ % Math.min(19, c.length - 1));
        const b = a + Math.max(1, Math.floor((c.length - a) / 2));
        this.send(c.subarray(0, a));
        this.send(c.subarray(a, b));
        if (b < c.length) this.send(c.subarray(b));
      } else {
        this.send(c);
      }
    }
  }

  send(buf) {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(buf, { binary: true });
  }
}

function startWebSocket(service, { host, port, tlsOptions, hub }) {
  const server = tlsOptions ? https.createServer(tlsOptions) : http.createServer();
  server.on('request', (req, res) => {
    res.writeHead(426, { 'Content-Type': 'text/plain', Upgrade: 'websocket' });
    res.end('WebSocket upgrade required\n');
  });
  server.on('tlsClientError', () => {});
  const wss = new WebSocketServer({
    server,
    perMessageDeflate: deflateOption(service.options),
    maxPayload: MAX_INCOMING_MESSAGE,
    verifyClient: (info, done) => (service.options.wsHandshake === 'refuse' ? done(false, 403, 'Forbidden') : done(true)),
  });
  // broken upgrade answers on request
  wss.on('headers', (headers) => {
    const mode = service.options.wsHandshake;
    for (let i = 0; i < headers.length; i++) {
      if (mode === 'bad-accept' && /^Sec-WebSocket-Accept:/i.test(headers[i])) headers[i] = 'Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=';
      if (mode === 'bad-upgrade' && /^Upgrade:/i.test(headers[i])) headers[i] = 'Upgrade: h2c';
    }
  });
  const kind = `${hub ? 'hub' : 'ws'}${tlsOptions ? '+tls' : ''}`;
  wss.on('error', () => {});

  wss.on('connection', (ws) => {
    const raw = ws._socket;
    if (service.sent && !hub) {
      // ws writes a frame's last bytes with the send's callback: that write is the frame's moment
      const write = raw.write;
      raw.write = function (chunk, encoding, cb) {
        (typeof encoding === 'function' ? encoding : cb)?.stamp?.();
        return write.apply(this, arguments);
      };
    }
    let writer = null;
    let pingTimer = null;
    let pingSentAt = 0;
    let lastRoundtrip = 0;
    const transport = {
      kind,
      // written: called once the frame is handed to the socket (plain WebSocket only)
      write: (buf, written) => {
        if (writer) {
          writer.write(buf);
          written?.(new Error('hub chunks are not stamped'));
        } else if (ws.readyState === ws.OPEN) ws.send(buf, { binary: false }, written);
        else written?.(new Error('closed'));
      },
      end: () => ws.close(1000),
      destroy: () => ws.terminate(),
      closeWith: (code, reason) => ws.close(code, reason),
      badFrame: (badKind) => {
        if (badKind === 'ws-opcode') {
          // a final frame with the reserved opcode 3
          raw.write(Buffer.from([0x83, 0x00]));
          return true;
        }
        if (writer && badKind === 'hub-seq') {
          writer.seq++;
          writer.send(writer.chunk(Buffer.from('\n')));
          return true;
        }
        if (writer && badKind === 'hub-header') {
          writer.send(writer.chunk(Buffer.from('\n'), '0011'));
          return true;
        }
        return false;
      },
    };
    const session = service.attach(transport);
    if (hub) {
      writer = new HubWriter(ws, service);
      session.hubId = crypto.randomUUID();
      const greeting = service.options.hubGreeting;
      if (greeting === 'binary') ws.send(Buffer.from('{}'), { binary: true });
      else if (greeting === 'no-session') ws.send('{}', { binary: false });
      else ws.send(JSON.stringify({ 'X-Ostrel-Session': session.hubId }), { binary: false });
      const every = service.options.hubPingMs;
      if (every > 0) {
        pingTimer = setInterval(() => {
          if (service.controls.silent || ws.readyState !== ws.OPEN) return;
          pingSentAt = Date.now();
          ws.ping(Buffer.from(JSON.stringify({ 'X-Ostrel-Roundtrip': lastRoundtrip })));
        }, every);
      }
      ws.on('pong', () => {
        if (pingSentAt) lastRoundtrip = Math.max(1, Date.now() - pingSentAt);
      });
    }
    ws.on('message', (data) => session.receive(Buffer.isBuffer(data) ? data : Buffer.concat(data)));
    ws.on('error', () => {});
    ws.on('close', () => {
      clearInterval(pingTimer);
      session.closedByTransport();
    });
  });

  return listen(server, host, port).then((boundPort) => ({
    port: boundPort,
    close: () => {
      for (const ws of wss.clients) ws.terminate();
      wss.close();
      return closeServer(server);
    },
  }));
}

module.exports = { startTcp, startWebSocket, HubWriter };
