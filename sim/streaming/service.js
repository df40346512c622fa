'use strict';
// The streaming service: STOMP sessions over any transport, log-on, subscriptions and one-shot
// requests, the tick that publishes changes, and the switches the control channel turns.

const crypto = require('crypto');
const { StompParser, StompError, encodeFrame } = require('./stomp');
const { buildEngines, structureJson, findSource } = require('./metadata');
const { parseSelector, bindParams, SelectorError } = require('./selector');
const { createFeed, FeedError } = require('./feeds');
const { packetBody } = require('./packets');

const MAX_SUBSCRIPTIONS = 1000;
const MAX_SENT_LOG = 1 << 20;

// Wall-clock milliseconds with a fraction.
function wallMs() {
  return performance.timeOrigin + performance.now();
}

// The system's monotonic clock (CLOCK_MONOTONIC) in fractional milliseconds: the same clock as a peer's
// on this machine, with no offset between processes.
function monotonicMs() {
  return Number(process.hrtime.bigint() / 1000n) / 1000;
}

class Subscription {
  constructor(session, id, destination, found, params, feed) {
    this.session = session;
    this.id = id;
    this.destination = destination;
    this.engine = found.engine;
    this.source = found.source;
    this.params = params;
    this.feed = feed;
    this.seq = 0;
    this.packets = 0;
    this.forceSnapshot = false;
  }

  info() {
    return { id: this.id, destination: this.destination, params: this.params, seqnum: this.seq };
  }
}

class Session {
  constructor(service, transport) {
    this.service = service;
    this.transport = transport; // { kind, write(buf, written?), end(), destroy(), badFrame?(kind) }
    this.id = `S${++service.sessionCount}`;
    this.parser = new StompParser();
    this.user = null;
    this.anonymous = false;
    this.connected = false;
    this.closed = false;
    this.subscriptions = new Map();
    this.messageNo = 0;
    this.dropTimer = null;
    this.queue = []; // delayed actions, in order
    this.queueTimer = null;
    this.writing = 0; // frames of the flood step not yet written
  }

  info() {
    return {
      id: this.id,
      transport: this.transport.kind,
      user: this.user,
      connected: this.connected,
      subscriptions: [...this.subscriptions.values()].map((s) => s.info()),
    };
  }

  // Bytes from the transport.
  receive(chunk) {
    if (this.closed || this.broken) return;
    this.parser.push(chunk);
    try {
      for (let frame = this.parser.next(); frame && !this.closed; frame = this.parser.next()) this.handle(frame);
    } catch (e) {
      // the rest of this stream cannot be read
      this.broken = true;
      if (!(e instanceof StompError)) this.service.log(`session ${this.id}: ${e.stack}`);
      this.error(e instanceof StompError ? e.message : 'Internal server error', '');
      this.finish();
    }
  }

  // Sends one frame, unless the service is silent. A delayed frame never overtakes an earlier
  // one, also when the delay changes in between.
  // written, if given, is called once the transport has handed the frame to its socket.
  send(buffer, written) {
    if (this.closed || this.service.controls.silent) {
      if (written) written(new Error('not sent'));
      return;
    }
    this.later(() => (this.closed ? written?.(new Error('not sent')) : this.transport.write(buffer, written)));
  }

  // Runs an action after the current delay, in order behind every action still waiting.
  later(action) {
    const now = Date.now();
    const due = now + this.service.controls.delayMs;
    if (!this.queue.length && due <= now) return action();
    this.queue.push({ due: Math.max(due, this.queue.length ? this.queue[this.queue.length - 1].due : 0), action });
    if (this.queue.length === 1) this.armQueue();
    return undefined;
  }

  armQueue() {
    this.queueTimer = setTimeout(() => {
      const now = Date.now();
      while (this.queue.length && this.queue[0].due <= now) {
        const { action } = this.queue.shift();
        if (!this.closed) action();
      }
      if (this.queue.length) this.armQueue();
    }, Math.max(0, this.queue[0].due - Date.now()));
  }

  frame(command, headers, body, written) {
    this.send(encodeFrame(command, headers, body), written);
  }

  error(message, receiptId, details) {
    this.frame('ERROR', [['message', message], ['receipt-id', receiptId], ['content-type', 'text/plain']], details ?? message);
  }

  // Ends the connection after what was sent before.
  finish() {
    this.later(() => this.transport.end());
  }

  handle(frame) {
    const receipt = frame.header('receipt');
    switch (frame.command) {
      case 'CONNECT':
      case 'STOMP':
        return this.connect(frame);
      case 'DISCONNECT':
        if (receipt) this.frame('RECEIPT', [['receipt-id', receipt]]);
        this.closeSubscriptions();
        this.connected = false;
        clearInterval(this.heartbeatTimer);
        return this.finish();
      default:
        break;
    }
    if (!this.connected) {
      this.error('Not connected', receipt);
      return this.finish();
    }
    switch (frame.command) {
      case 'SUBSCRIBE':
        return this.subscribe(frame);
      case 'UNSUBSCRIBE':
        return this.unsubscribe(frame);
      case 'REQUEST':
        return this.request(frame);
      default:
        return this.error(`Unknown command "${frame.command}"`, receipt);
    }
  }

  connect(frame) {
    const receipt = frame.header('receipt');
    if (this.connected) return this.error('Already connected', receipt);
    const refusal = this.service.controls.refuseLogons;
    const verdict = refusal ? { ok: false, message: refusal } : this.service.authenticate(frame.header('login'), frame.header('passcode'), frame.header('domain'));
    if (!verdict.ok) {
      this.service.log(`session ${this.id}: log-on of "${frame.header('login')}" refused: ${verdict.message}`);
      this.error(verdict.message, receipt);
      return this.finish();
    }
    this.user = frame.header('login');
    this.anonymous = verdict.anonymous;
    this.connected = true;
    this.language = frame.header('language') || 'en';
    const body = JSON.stringify({ structure: this.service.structure, session: this.id, user: this.user, language: this.language });
    this.frame('CONNECTED', [
      ['version', '1.2'],
      ['server', 'quellbar-sim/0.1'],
      ['session', this.id],
      ['user-name', this.user],
      ['heart-beat', `${this.service.options.heartbeatMs},0`],
      ['receipt-id', receipt],
      ['content-type', 'application/json'],
    ], body);
    this.service.log(`session ${this.id} (${this.transport.kind}): "${this.user}" logged on${this.anonymous ? ' anonymously' : ''}`);
    const beat = this.service.options.heartbeatMs;
    if (beat > 0) this.heartbeatTimer = setInterval(() => this.send(Buffer.from('\n')), beat);
    const dropAfter = this.service.options.dropAfterMs;
    if (dropAfter > 0) this.dropTimer = setTimeout(() => this.drop('abort'), dropAfter);
  }

  // Finds the source and binds the selector; sends ERROR and returns null on failure.
  resolve(frame, method, receiptId) {
    const destination = frame.header('destination');
    if (!destination) {
      this.error('Missing destination', receiptId);
      return null;
    }
    const found = findSource(this.service.engines, destination);
    if (!found) {
      this.error(`Unknown destination "${destination}"`, receiptId);
      return null;
    }
    if (found.method !== method) {
      this.error(`Destination "${destination}" is not a ${method}`, receiptId);
      return null;
    }
    if (this.anonymous && found.source.access === 'PRIVATE') {
      this.error(`Access to "${destination}" denied`, receiptId);
      return null;
    }
    try {
      const params = bindParams(found.source, parseSelector(frame.header('selector')));
      const feed = createFeed({
        universe: this.service.universe,
        market: this.service.market,
        engine: found.engine,
        source: found.source,
        params,
        tzOffset: this.service.options.tzOffsetMinutes,
      });
      return { destination, found, params, feed };
    } catch (e) {
      if (!(e instanceof SelectorError) && !(e instanceof FeedError)) throw e;
      this.error(e.message, receiptId);
      return null;
    }
  }

  subscribe(frame) {
    const id = frame.header('id');
    const receipt = frame.header('receipt');
    const receiptId = receipt || id;
    if (!id) return this.error('Missing subscription id', receiptId);
    if (this.subscriptions.has(id)) return this.error(`Subscription "${id}" exists already`, receiptId);
    if (this.subscriptions.size >= MAX_SUBSCRIPTIONS) return this.error('Too many subscriptions', receiptId);
    const resolved = this.resolve(frame, 'stream', receiptId);
    if (!resolved) return undefined;
    const sub = new Subscription(this, id, resolved.destination, resolved.found, resolved.params, resolved.feed);
    this.subscriptions.set(id, sub);
    if (receipt) this.frame('RECEIPT', [['receipt-id', receipt]]);
    this.publishSnapshot(sub);
    return undefined;
  }

  unsubscribe(frame) {
    const id = frame.header('id');
    if (!this.subscriptions.delete(id)) {
      return this.error(`Unknown subscription "${id}"`, frame.header('receipt'));
    }
    if (frame.header('receipt')) this.frame('RECEIPT', [['receipt-id', frame.header('receipt')]]);
    return undefined;
  }

  request(frame) {
    const id = frame.header('id');
    const receiptId = frame.header('receipt') || id;
    if (!id) return this.error('Missing request id', receiptId);
    const resolved = this.resolve(frame, 'query', receiptId);
    if (!resolved) return undefined;
    const snap = resolved.feed.snapshot();
    const body = packetBody({ seqnum: 1, type: 'snapshot', timestampMs: snap.timestampMs, columns: snap.columns, data: snap.records });
    this.frame('REPLY', [
      ['request-id', id],
      ['destination', resolved.destination],
      ['content-type', 'application/json'],
    ], body);
    return undefined;
  }

  message(sub, type, packet, seqnum) {
    const body = packetBody({ seqnum, type, timestampMs: packet.timestampMs, columns: packet.columns, data: packet.records });
    this.frame('MESSAGE', [
      ['subscription', sub.id],
      ['destination', sub.destination],
      ['message-id', `${this.id}-${++this.messageNo}`],
      ['content-type', 'application/json'],
    ], body, this.service.written(this, sub, seqnum));
    sub.packets++;
  }

  publishSnapshot(sub) {
    sub.forceSnapshot = false;
    this.message(sub, 'snapshot', sub.feed.snapshot(), ++sub.seq);
  }

  // Sends what changed since the last packet of the subscription.
  publish(sub) {
    if (sub.forceSnapshot) return this.publishSnapshot(sub);
    const mode = this.service.options.bookPackets;
    const every = this.service.options.snapshotEvery;
    if (sub.source.kind === 'book' && (mode === 'snapshots' || (every > 0 && sub.packets % every === 0))) {
      if (sub.feed.changed()) this.publishSnapshot(sub);
      return undefined;
    }
    for (const packet of sub.feed.changes()) this.message(sub, packet.type, packet, ++sub.seq);
    return undefined;
  }

  tick() {
    if (!this.connected || this.closed) return;
    for (const sub of this.subscriptions.values()) this.publish(sub);
  }

  restartSequence() {
    for (const sub of this.subscriptions.values()) {
      sub.seq = 0;
      sub.forceSnapshot = true;
      if (this.connected) this.publish(sub);
    }
  }

  closeSubscriptions() {
    this.subscriptions.clear();
  }

  // mode: "abort" (connection cut), "close" (orderly end), "error" (WebSocket close 1011)
  drop(mode = 'abort') {
    if (this.closed) return;
    if (mode === 'close') this.transport.end();
    else if (mode === 'error' && this.transport.closeWith) this.transport.closeWith(1011, 'Server error');
    else this.transport.destroy();
  }

  // A packet that breaks the rules of the given layer; returns false when the kind does not apply.
  badPacket(kind) {
    const sub = this.subscriptions.values().next().value;
    switch (kind) {
      case 'stomp':
        this.send(Buffer.from('MESSAGE\nsubscription:x\ncontent-length:12x\n\n{}\0', 'utf8'));
        return true;
      case 'json':
        if (!sub) return false;
        this.frame('MESSAGE', [['subscription', sub.id], ['destination', sub.destination], ['content-type', 'application/json']], '{"properties": {');
        return true;
      case 'packet':
        if (!sub) return false;
        this.frame('MESSAGE', [['subscription', sub.id], ['destination', sub.destination], ['content-type', 'application/json']], '{"columns": [], "data": []}');
        return true;
      case 'error':
        // an ERROR that names nothing
        this.error('Unsolicited error', '');
        return true;
      case 'error-connect':
        // a log-on refusal long after the log-on
        this.error('Session revoked', 'connect');
        return true;
      case 'seq':
        // an update numbered below the last one sent
        if (!sub) return false;
        this.message(sub, 'updates', { columns: sub.feed.snapshot().columns, records: [], timestampMs: Date.now() }, Math.max(0, sub.seq - 5));
        return true;
      default:
        return this.transport.badFrame ? this.transport.badFrame(kind) : false;
    }
  }

  // The transport has gone.
  closedByTransport() {
    if (!this.closed) this.service.log(`session ${this.id} (${this.transport.kind}): closed`);
    this.closed = true;
    if (this.writing > 0) this.service.release(this.writing); // frames of the flood that never go out
    this.writing = 0;
    clearTimeout(this.dropTimer);
    clearInterval(this.heartbeatTimer);
    clearTimeout(this.queueTimer);
    this.queue = [];
    this.subscriptions.clear();
    this.service.sessions.delete(this);
  }
}

function hashPasscode(passcode, salt = crypto.randomBytes(16).toString('hex')) {
  const hash = crypto.scryptSync(String(passcode), salt, 32).toString('hex');
  return `scrypt$${salt}$${hash}`;
}

function sameText(a, b) {
  const x = Buffer.from(String(a));
  const y = Buffer.from(String(b));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

function checkPasscode(user, passcode) {
  if (user.passcodeHash) {
    const [scheme, salt, hash] = String(user.passcodeHash).split('$');
    if (scheme !== 'scrypt' || !salt || !hash) return false;
    return sameText(hashPasscode(passcode, salt), user.passcodeHash);
  }
  return user.passcode !== undefined && sameText(user.passcode, passcode);
}

class StreamingService {
  constructor({ universe, market, users = [], options = {}, log = () => {} }) {
    this.universe = universe;
    this.market = market;
    this.users = users;
    this.options = {
      anonymousDomain: 'DEMO',
      anonymousPasscode: 'plovy',
      anonymousLogin: '',
      bookPackets: 'snapshots',
      snapshotEvery: 0,
      tzOffsetMinutes: 180,
      dropAfterMs: 0,
      heartbeatMs: 0,
      wsHandshake: 'normal',
      ...options,
    };
    this.log = log;
    this.engines = buildEngines(universe);
    this.structure = structureJson(this.engines);
    this.sessions = new Set();
    this.sessionCount = 0;
    this.controls = { refuseLogons: '', silent: false, delayMs: 0 };
    this.timer = null;
    this.running = false;
    this.sent = null; // with the sent log: [session, subscription, ticker, seqnum, wall-clock ms, monotonic ms] per MESSAGE written
    this.sentBase = 0; // entries dropped from the front of the log
    this.writing = 0; // frames of the current flood step not yet written
    this.flooding = false;
  }

  // The callback that notes a MESSAGE frame's write, and counts it for the flood; null when neither is on.
  written(session, sub, seqnum) {
    const counted = this.options.flood;
    if (!this.sent && !counted) return undefined;
    if (counted) {
      this.writing++;
      session.writing++;
    }
    let called = false;
    let at = 0;
    let mono = 0;
    // err: the frame was not written (connection gone, or a transport that cannot say when)
    const written = (err) => {
      if (called) return;
      called = true;
      if (this.sent && !err) {
        if (this.sent.length >= MAX_SENT_LOG) {
          this.sent.splice(0, MAX_SENT_LOG / 2);
          this.sentBase += MAX_SENT_LOG / 2;
        }
        this.sent.push([session.id, sub.id, sub.params.TICKER ?? '', seqnum, at || wallMs(), mono || monotonicMs()]);
      }
      if (counted && !session.closed) {
        session.writing--;
        this.release(1);
      }
    };
    // the transport stamps the moment it hands the frame's last bytes to the socket
    written.stamp = () => {
      at = wallMs();
      mono = monotonicMs();
    };
    return written;
  }

  // Frames of the flood step that are written, or will never be (their session closed).
  release(count) {
    this.writing = Math.max(0, this.writing - count);
    if (this.writing === 0 && this.flooding) setImmediate(() => this.floodStep());
  }

  // With the flood on: the next market step as soon as every frame of the last one is written; a step
  // that wrote nothing waits a millisecond.
  flood() {
    if (this.flooding || !this.options.flood) return;
    this.flooding = true;
    setImmediate(() => this.floodStep());
  }

  floodStep() {
    if (!this.options.flood || !this.running) {
      this.flooding = false;
      return;
    }
    if (this.writing > 0) return; // the last write's callback steps on
    this.step(1);
    if (this.writing === 0) setTimeout(() => this.floodStep(), 1);
  }

  // Log-on rules: the anonymous login in the anonymous domain, or a user of the users file.
  authenticate(login, passcode, domain) {
    const o = this.options;
    if (!login) return { ok: false, message: 'Login required' };
    if (domain && domain.toUpperCase() === o.anonymousDomain.toUpperCase()) {
      const loginOk = !o.anonymousLogin || sameText(login, o.anonymousLogin);
      if (loginOk && sameText(passcode, o.anonymousPasscode)) return { ok: true, anonymous: true };
      return { ok: false, message: 'Invalid login or passcode' };
    }
    const user = this.users.find((u) => u.login === login && (!u.domain || !domain || u.domain.toUpperCase() === domain.toUpperCase()));
    if (user && !user.disabled && checkPasscode(user, passcode)) return { ok: true, anonymous: false };
    return { ok: false, message: 'Invalid login or passcode' };
  }

  attach(transport) {
    const session = new Session(this, transport);
    this.sessions.add(session);
    return session;
  }

  // Advances the market and publishes the changes.
  step(count = 1) {
    this.market.step(count);
    for (const session of this.sessions) session.tick();
  }

  start(intervalMs) {
    this.running = true;
    if (intervalMs > 0) this.timer = setInterval(() => this.options.flood || this.step(1), intervalMs);
    this.flood();
  }

  stop() {
    clearInterval(this.timer);
    this.timer = null;
    this.running = false;
    this.flooding = false;
  }

  // Sessions a control call applies to: one by id, or all.
  select(sessionId) {
    const all = [...this.sessions];
    return sessionId ? all.filter((s) => s.id === sessionId) : all;
  }
}

module.exports = { StreamingService, Session, hashPasscode, checkPasscode };
