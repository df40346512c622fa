'use strict';
// A small HTTP/1.1 server over TCP or TLS, of our own so that the service sees requests as they
// were sent: the raw target (a raw space included), every header line in order, and size limits
// answered with 414 and 431. Keep-alive and pipelining; answers go out in request order.

const net = require('net');
const tls = require('tls');
const { STATUS_CODES } = require('http');

const MAX_TARGET = 64 * 1024;
const MAX_HEADERS = 1024 * 1024;
const IDLE_MS = 60000;
const MAX_QUEUED = 64; // pipelined requests read ahead of their answers

class Request {
  constructor(method, target, version, headers, socket, listener) {
    this.method = method;
    this.target = target; // as sent
    this.version = version;
    this.headers = headers; // [[name, value]] in order
    this.remoteAddress = socket.remoteAddress;
    this.listener = listener;
  }

  // Values of a header joined by commas, as a proxy would join them; undefined when absent.
  header(name) {
    const lower = name.toLowerCase();
    const values = this.headers.filter(([n]) => n.toLowerCase() === lower).map(([, v]) => v);
    return values.length ? values.join(', ') : undefined;
  }

  keepAlive() {
    const connection = (this.header('connection') || '').toLowerCase();
    return this.version === 'HTTP/1.1' ? !connection.includes('close') : connection.includes('keep-alive');
  }
}

function encodeResponse({ status, headers = [], body = Buffer.alloc(0) }, keepAlive) {
  const lines = [`HTTP/1.1 ${status} ${STATUS_CODES[status] || 'Status'}`];
  for (const [name, value] of headers) lines.push(`${name}: ${value}`);
  lines.push(`Content-Length: ${body.length}`);
  lines.push(`Connection: ${keepAlive ? 'keep-alive' : 'close'}`);
  return Buffer.concat([Buffer.from(`${lines.join('\r\n')}\r\n\r\n`, 'latin1'), body]);
}

function plainError(status, text) {
  return { status, headers: [['Content-Type', 'application/json; charset=utf-8'], ['Date', new Date().toUTCString()]], body: Buffer.from(JSON.stringify({ error: text })) };
}

// Splits "GET /a b?c HTTP/1.1": the target runs from the first blank to the last " HTTP/".
function parseRequestLine(line) {
  const first = line.indexOf(' ');
  const last = line.lastIndexOf(' HTTP/');
  if (first <= 0 || last <= first) return null;
  const version = line.slice(last + 1);
  if (!/^HTTP\/1\.[01]$/.test(version)) return null;
  return { method: line.slice(0, first), target: line.slice(first + 1, last), version };
}

function serveConnection(socket, listener, handler) {
  let buffer = Buffer.alloc(0);
  let skip = 0; // body bytes of a request still to be thrown away
  let busy = false;
  let closing = false;
  let ended = false; // the client sent all it will send; answer what came, then close
  const queue = [];
  socket.setTimeout(IDLE_MS, () => socket.destroy());
  socket.on('error', () => {});

  const send = (response, keepAlive) => {
    if (socket.destroyed) return;
    socket.write(encodeResponse(response, keepAlive));
    if (!keepAlive) {
      closing = true;
      socket.end();
    }
  };

  const pump = async () => {
    if (busy) return;
    busy = true;
    while (queue.length && !socket.destroyed) {
      const { req, early } = queue.shift();
      if (early) {
        send(early, false);
        break;
      }
      let response;
      try {
        response = await handler(req);
      } catch (e) {
        response = plainError(500, 'Internal error');
      }
      if (response.destroy) {
        socket.destroy();
        break;
      }
      send(response, req.keepAlive() && !response.close);
      if (closing) break;
      if (queue.length < MAX_QUEUED / 2) socket.resume();
    }
    busy = false;
    if (ended && !closing && !queue.length && !socket.destroyed) socket.end();
  };
  socket.on('end', () => {
    ended = true;
    if (!busy) pump();
  });

  socket.on('data', (chunk) => {
    if (closing) return;
    buffer = buffer.length ? Buffer.concat([buffer, chunk]) : chunk;
    for (;;) {
      if (skip) {
        const n = Math.min(skip, buffer.length);
        skip -= n;
        buffer = buffer.subarray(n);
        if (skip) return;
      }
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) {
        if (buffer.length > MAX_TARGET + MAX_HEADERS) {
          const lineEnd = buffer.indexOf('\r\n');
          queue.push({ early: lineEnd < 0 || lineEnd > MAX_TARGET ? plainError(414, 'Request target too long') : plainError(431, 'Request headers too large') });
          closing = true;
          pump();
        }
        return;
      }
      const head = buffer.subarray(0, end).toString('latin1');
      buffer = buffer.subarray(end + 4);
      const lines = head.split('\r\n');
      const start = parseRequestLine(lines[0]);
      if (!start) {
        queue.push({ early: plainError(400, 'Bad request line') });
        closing = true;
        return pump();
      }
      if (start.target.length > MAX_TARGET) {
        queue.push({ early: plainError(414, 'Request target too long') });
        closing = true;
        return pump();
      }
      if (head.length - lines[0].length > MAX_HEADERS) {
        queue.push({ early: plainError(431, 'Request headers too large') });
        closing = true;
        return pump();
      }
      const headers = [];
      for (const line of lines.slice(1)) {
        const colon = line.indexOf(':');
        if (colon <= 0) continue;
        headers.push([line.slice(0, colon).trim(), line.slice(colon + 1).trim()]);
      }
      const req = new Request(start.method, start.target, start.version, headers, socket, listener);
      if (req.header('transfer-encoding')) {
        // bodies are never needed: answer and close rather than parse chunks
        queue.push({ req: Object.assign(req, { keepAlive: () => false }) });
        closing = true;
        return pump();
      }
      skip = Number(req.header('content-length')) || 0;
      queue.push({ req });
      if (queue.length >= MAX_QUEUED) socket.pause();
      pump();
    }
  });
}

function startHttp({ host = '127.0.0.1', port = 0, tlsOptions = null, listener }, handler) {
  const sockets = new Set();
  const onSocket = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    serveConnection(socket, listener, handler);
  };
  const server = tlsOptions ? tls.createServer({ ...tlsOptions, allowHalfOpen: true }, onSocket) : net.createServer({ allowHalfOpen: true }, onSocket);
  if (tlsOptions) {
    server.on('tlsClientError', () => {});
    // raw sockets too, so that close() also ends handshakes that never finish
    server.on('connection', (raw) => {
      sockets.add(raw);
      raw.on('close', () => sockets.delete(raw));
    });
  }
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve({
        port: server.address().port,
        close: () => new Promise((r) => {
          for (const s of sockets) s.destroy();
          server.close(() => r());
        }),
      });
    });
  });
}

module.exports = { startHttp, Request, MAX_TARGET, MAX_HEADERS };
