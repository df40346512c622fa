'use strict';
// A STOMP client for the tests, over TCP, WebSocket or the hub session, with waits that are
// bounded in time.

const net = require('net');
const tls = require('tls');
const WebSocket = require('ws');
const { StompParser, encodeFrame } = require('../../streaming/stomp');
const { startSimulator } = require('../../simulator');

const WAIT_MS = 5000;

// Reads hub chunks ("0010", 8 hex digits of sequence, 8 of length, body) from binary frames.
class ChunkReader {
  constructor(onBody) {
    this.onBody = onBody;
    this.buffer = Buffer.alloc(0);
    this.seq = 0;
    this.error = null;
  }

  push(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    while (this.buffer.length >= 20) {
      const head = this.buffer.toString('ascii', 0, 20);
      if (head.slice(0, 4) !== '0010') throw new Error(`Unsupported header ${head.slice(0, 4)}`);
      const seq = parseInt(head.slice(4, 12), 16);
      if (seq !== this.seq + 1) throw new Error(`Invalid seqnum: received=${seq}, expected=${this.seq + 1}`);
      const length = parseInt(head.slice(12, 20), 16);
      if (this.buffer.length < 20 + length) return;
      this.seq = seq;
      const body = this.buffer.subarray(20, 20 + length);
      this.buffer = this.buffer.subarray(20 + length);
      this.onBody(body);
    }
  }
}

class TestClient {
  constructor() {
    this.parser = new StompParser();
    this.frames = [];
    this.waiters = [];
    this.closed = false;
    this.closeInfo = null;
    this.closeWaiters = [];
    this.pings = [];
    this.greeting = null;
    this.hubError = null;
  }

  static async open(sim, kind, options = {}) {
    const client = new TestClient();
    await client.connectTransport(sim, kind, options);
    return client;
  }

  connectTransport(sim, kind, options) {
    const secure = sim.tls;
    const port = sim.ports[kind];
    if (kind === 'tcp') {
      return new Promise((resolve, reject) => {
        const socket = secure
          ? tls.connect({ host: '127.0.0.1', port, ca: options.ca, servername: 'localhost' }, () => resolve())
          : net.connect({ host: '127.0.0.1', port }, () => resolve());
        socket.once('error', reject);
        socket.on('data', (d) => this.bytes(d));
        socket.on('close', () => this.ended({ transport: 'tcp' }));
        socket.on('error', () => {});
        this.socket = socket;
        this.write = (buf) => socket.write(buf);
        this.close = () => socket.destroy();
      });
    }
    const url = `${secure ? 'wss' : 'ws'}://localhost:${port}${options.path || '/'}`;
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url, { perMessageDeflate: options.perMessageDeflate ?? { clientNoContextTakeover: true }, ca: options.ca });
      this.ws = ws;
      let reader = null;
      if (kind === 'hub') {
        reader = new ChunkReader((body) => this.bytes(body));
        this.chunks = reader;
      }
      ws.once('open', () => resolve());
      ws.once('error', reject);
      ws.on('error', (e) => {
        this.wsError = e;
      });
      ws.on('ping', (data) => {
        this.pings.push(data.toString('utf8'));
        this.wake();
      });
      ws.on('message', (data, isBinary) => {
        if (kind !== 'hub') return this.bytes(data);
        if (this.greeting === null) {
          this.greeting = { data: data.toString('utf8'), isBinary };
          this.wake();
          return undefined;
        }
        try {
          reader.push(data);
        } catch (e) {
          this.hubError = e;
          this.wake();
        }
        return undefined;
      });
      ws.on('close', (code, reason) => this.ended({ transport: kind, code, reason: reason.toString() }));
      this.write = (buf) => ws.send(buf, { binary: kind === 'hub' });
      this.close = () => ws.terminate();
    });
  }

  bytes(data) {
    this.received = Buffer.concat([this.received ?? Buffer.alloc(0), data]);
    if (this.parseError) return;
    this.parser.push(data);
    try {
      for (let f = this.parser.next(); f; f = this.parser.next()) {
        this.frames.push(f);
        this.wake();
      }
    } catch (e) {
      this.parseError = e;
    }
    this.wake();
  }

  // Resolves once the predicate holds, checked whenever something arrives.
  until(predicate, what, timeoutMs = WAIT_MS) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (predicate()) {
          done();
          resolve();
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`${what}: not within ${timeoutMs} ms`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      this.waiters.push(check);
      check();
    });
  }

  ended(info) {
    if (this.closed) return;
    this.closed = true;
    this.closeInfo = info;
    this.wake();
    for (const w of this.closeWaiters) w(info);
  }

  wake() {
    for (const w of [...this.waiters]) w();
  }

  send(command, headers = [], body = '') {
    this.write(encodeFrame(command, headers, body));
  }

  // The next frame (in arrival order) that the predicate accepts; earlier frames stay queued.
  next(predicate = () => true, timeoutMs = WAIT_MS) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const i = this.frames.findIndex(predicate);
        if (i >= 0) {
          done();
          resolve(this.frames.splice(i, 1)[0]);
        } else if (this.closed) {
          done();
          reject(new Error(`connection closed while waiting (${JSON.stringify(this.closeInfo)})`));
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error(`no matching frame within ${timeoutMs} ms; queued: ${this.frames.map((f) => f.command).join(',')}`));
      }, timeoutMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      this.waiters.push(check);
      check();
    });
  }

  command(name, timeoutMs) {
    return this.next((f) => f.command === name, timeoutMs);
  }

  waitClosed(timeoutMs = WAIT_MS) {
    if (this.closed) return Promise.resolve(this.closeInfo);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('connection still open')), timeoutMs);
      this.closeWaiters.push((info) => {
        clearTimeout(timer);
        resolve(info);
      });
    });
  }

  async logon(login = 'guest', passcode = 'plovy', domain = 'DEMO') {
    this.send('CONNECT', [['login', login], ['passcode', passcode], ['domain', domain], ['receipt', 'connect'], ['language', 'en']]);
    return this.next((f) => f.command === 'CONNECTED' || f.command === 'ERROR');
  }

  // Subscribes and returns the first packet.
  async subscribe(id, destination, selector) {
    this.send('SUBSCRIBE', [['destination', destination], ['selector', selector], ['id', id], ['receipt', id]]);
    const frame = await this.next((f) => (f.command === 'MESSAGE' && f.header('subscription') === id) || (f.command === 'ERROR' && f.header('receipt-id') === id));
    return frame;
  }

  packet(id, timeoutMs) {
    return this.next((f) => f.command === 'MESSAGE' && f.header('subscription') === id, timeoutMs).then((f) => JSON.parse(f.text()));
  }
}

function packetOf(frame) {
  return JSON.parse(frame.text());
}

// A simulator that steps only when told, on free ports.
async function startTestSimulator(options = {}) {
  return startSimulator({ tick: 0, hubPingMs: 0, ...options });
}

async function control(sim, path, body) {
  const res = await fetch(`http://127.0.0.1:${sim.ports.control}${path}`, {
    method: body === undefined && path === '/status' ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

module.exports = { TestClient, ChunkReader, startTestSimulator, control, packetOf };
