'use strict';
// The control channel: a small HTTP/JSON endpoint on loopback through which tests switch the
// simulator's behaviour while it runs. See README.md for the calls.

const http = require('http');
const { ControlError, flag } = require('./lib/control-args');
const { createInfoControlHandlers } = require('./info/controls');

const SETTABLE = {
  bookPackets: (v) => ['snapshots', 'updates'].includes(v),
  snapshotEvery: (v) => Number.isInteger(v) && v >= 0,
  hubFraming: (v) => ['whole', 'split', 'packed'].includes(v),
  hubChunkMax: (v) => Number.isInteger(v) && v >= 0,
  hubGreeting: (v) => ['normal', 'no-session', 'binary'].includes(v),
  dropAfterMs: (v) => Number.isInteger(v) && v >= 0,
  wsHandshake: (v) => ['normal', 'refuse', 'bad-accept', 'bad-upgrade'].includes(v),
  flood: (v) => typeof v === 'boolean',
};

const DROP_MODES = ['abort', 'close', 'error'];
const BAD_KINDS = ['stomp', 'json', 'packet', 'seq', 'error', 'error-connect', 'ws-opcode', 'hub-seq', 'hub-header'];

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    req.on('data', (d) => {
      size += d.length;
      if (size > 65536) {
        reject(new ControlError('Request body too large'));
        req.destroy();
      } else {
        parts.push(d);
      }
    });
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
    req.on('error', reject);
  });
}

function createControlHandlers(sim) {
  const service = sim.service;
  const sessionsOf = (args) => {
    const list = service.select(args.session);
    if (args.session && !list.length) throw new ControlError(`Unknown session "${args.session}"`);
    return list;
  };
  return {
    'GET /status': () => ({
      step: sim.market.stepNo,
      seed: sim.universe.seed,
      controls: service.controls,
      options: Object.fromEntries(Object.keys(SETTABLE).map((k) => [k, service.options[k]])),
      sessions: [...service.sessions].map((s) => s.info()),
      info: sim.info ? { controls: sim.info.controls, versions: Object.fromEntries(sim.info.versions), requests: sim.info.seq } : undefined,
    }),
    'POST /refuse-logons': (args) => {
      service.controls.refuseLogons = flag(args.on ?? true) ? String(args.message || 'Log-on refused') : '';
      return { refuseLogons: service.controls.refuseLogons };
    },
    'POST /silent': (args) => {
      service.controls.silent = flag(args.on ?? true);
      return { silent: service.controls.silent };
    },
    'POST /delay': (args) => {
      const ms = Number(args.ms);
      if (!Number.isInteger(ms) || ms < 0 || ms > 600000) throw new ControlError('ms must be an integer from 0 to 600000');
      service.controls.delayMs = ms;
      return { delayMs: ms };
    },
    'POST /drop': (args) => {
      const mode = args.mode || 'abort';
      if (!DROP_MODES.includes(mode)) throw new ControlError(`mode must be one of ${DROP_MODES.join(', ')}`);
      const list = sessionsOf(args);
      for (const s of list) s.drop(mode);
      return { dropped: list.map((s) => s.id) };
    },
    'POST /restart-seq': (args) => {
      const list = sessionsOf(args);
      for (const s of list) s.restartSequence();
      return { restarted: list.map((s) => s.id) };
    },
    'POST /bad-packet': (args) => {
      if (!BAD_KINDS.includes(args.kind)) throw new ControlError(`kind must be one of ${BAD_KINDS.join(', ')}`);
      const sent = sessionsOf(args).filter((s) => s.badPacket(args.kind)).map((s) => s.id);
      return { sent };
    },
    'POST /step': (args) => {
      const count = args.count === undefined ? 1 : Number(args.count);
      if (!Number.isInteger(count) || count < 1 || count > 100000) throw new ControlError('count must be an integer from 1 to 100000');
      service.step(count);
      return { step: sim.market.stepNo };
    },
    'POST /set': (args) => {
      const changed = {};
      // query-string numbers arrive as text
      args = Object.fromEntries(
        Object.entries(args).map(([k, v]) => [k, k === 'flood' && typeof v === 'string' ? flag(v) : typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : v]),
      );
      for (const [name, value] of Object.entries(args)) {
        if (!SETTABLE[name]) throw new ControlError(`Unknown setting "${name}"`);
        if (!SETTABLE[name](value)) throw new ControlError(`Bad value for "${name}": ${JSON.stringify(value)}`);
      }
      for (const [name, value] of Object.entries(args)) {
        service.options[name] = value;
        changed[name] = value;
      }
      if (changed.flood) service.flood();
      return changed;
    },
    'GET /sent': (args) => {
      if (!service.sent) throw new ControlError('The sent log is off (--sent-log)');
      const since = args.since === undefined ? 0 : Number(args.since);
      if (!Number.isInteger(since) || since < 0) throw new ControlError('since must be a non-negative integer');
      const from = Math.max(0, since - service.sentBase);
      return { next: service.sentBase + service.sent.length, sent: service.sent.slice(from) };
    },
    'POST /reset': () => {
      Object.assign(service.controls, { refuseLogons: '', silent: false, delayMs: 0 });
      return { controls: service.controls };
    },
  };
}

function startControl(sim, { port = 0 } = {}) {
  const handlers = { ...createControlHandlers(sim), ...(sim.info ? createInfoControlHandlers(sim) : {}) };
  const server = http.createServer(async (req, res) => {
    const reply = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(`${JSON.stringify(body)}\n`);
    };
    try {
      const url = new URL(req.url, 'http://localhost');
      const handler = handlers[`${req.method} ${url.pathname}`];
      if (!handler) {
        const known = Object.keys(handlers).some((k) => k.endsWith(` ${url.pathname}`));
        return reply(known ? 405 : 404, { ok: false, error: known ? 'Method not allowed' : 'Unknown call' });
      }
      const text = await readBody(req);
      let args = Object.fromEntries(url.searchParams);
      if (text.trim()) {
        const parsed = JSON.parse(text);
        if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) throw new ControlError('Body must be a JSON object');
        args = { ...args, ...parsed };
      }
      return reply(200, { ok: true, ...handler(args) });
    } catch (e) {
      if (e instanceof ControlError || e instanceof SyntaxError) return reply(400, { ok: false, error: e.message });
      sim.log(`control: ${e.stack}`);
      return reply(500, { ok: false, error: 'Internal error' });
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    // loopback only: the channel has no authentication
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve({ port: server.address().port, close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }) });
    });
  });
}

module.exports = { startControl, SETTABLE, BAD_KINDS, DROP_MODES };
