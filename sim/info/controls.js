'use strict';
// Control calls of the information service, added to the simulator's control channel.

const { ControlError, flag } = require('../lib/control-args');

const KINDS = ['*', 'tree', 'search', 'secboards', 'columns', 'dates', 'history', 'listing', 'securities', 'trades', 'orderbook',
  'turnovers', 'borders', 'candles', 'news', 'version', 'signon'];
const FAIL_STATUSES = [401, 403, 404, 407, 409, 500, 503];
const GZIP_MODES = ['auto', 'off', 'damaged', 'unsigned', 'deflate'];

function whole(value, name, lo, hi) {
  const n = Number(value);
  if (!Number.isInteger(n) || n < lo || n > hi) throw new ControlError(`${name} must be an integer from ${lo} to ${hi}`);
  return n;
}

function kindOf(args) {
  const kind = args.kind ?? '*';
  if (!KINDS.includes(kind)) throw new ControlError(`kind must be one of ${KINDS.join(', ')}`);
  return kind;
}

function createInfoControlHandlers(sim) {
  const info = sim.info;
  return {
    'POST /info/latency': (args) => {
      const kind = kindOf(args);
      info.controls.latency[kind] = whole(args.ms, 'ms', 0, 600000);
      return { latency: info.controls.latency };
    },
    'POST /info/fail': (args) => {
      const kind = kindOf(args);
      const status = Number(args.status);
      if (!FAIL_STATUSES.includes(status)) throw new ControlError(`status must be one of ${FAIL_STATUSES.join(', ')}`);
      const count = args.count === undefined ? 1 : whole(args.count, 'count', 1, 100000);
      const key = status === 409 ? String(args.key || info.signon.newKey()) : '';
      info.controls.fails.push({ kind, status, count, key });
      return { fails: info.controls.fails };
    },
    'POST /info/conflict': (args) => {
      if (typeof args.login !== 'string' || !args.login) throw new ControlError('login is required');
      return { sessions: info.signon.conflict(args.login).length };
    },
    'POST /info/dataversion': (args) => {
      const versions = info.raiseVersion(args.board);
      if (!versions) throw new ControlError(`Unknown board "${args.board}"`);
      return { versions };
    },
    'POST /info/empty-static': (args) => {
      info.controls.emptyStatic = args.count === undefined ? 1 : whole(args.count, 'count', 0, 100000);
      return { emptyStatic: info.controls.emptyStatic };
    },
    'POST /info/delayed': (args) => {
      info.controls.delayed = flag(args.on ?? true);
      return { delayed: info.controls.delayed };
    },
    'POST /info/gzip': (args) => {
      if (!GZIP_MODES.includes(args.mode)) throw new ControlError(`mode must be one of ${GZIP_MODES.join(', ')}`);
      info.controls.gzip = args.mode;
      return { gzip: args.mode };
    },
    'POST /info/date': (args) => {
      const mode = args.mode ?? 'normal';
      if (!['normal', 'missing'].includes(mode)) throw new ControlError('mode must be normal or missing');
      info.controls.date = mode;
      info.controls.skewMs = args.skewMs === undefined ? 0 : whole(args.skewMs, 'skewMs', -86400000 * 365, 86400000 * 365);
      return { date: mode, skewMs: info.controls.skewMs };
    },
    'POST /info/version': (args) => {
      if (typeof args.latest !== 'string' || !/^\d+\.\d+\.\d+\.\d+$/.test(args.latest)) throw new ControlError('latest must be A.B.C.D');
      info.controls.latest = args.latest;
      return { latest: args.latest };
    },
    'GET /info/log': (args) => {
      const since = args.since === undefined ? 0 : whole(args.since, 'since', 0, Number.MAX_SAFE_INTEGER);
      return { last: info.seq, requests: info.logSince(since) };
    },
    'POST /info/log/clear': () => {
      info.requests = [];
      return { last: info.seq };
    },
    'POST /info/reset': () => {
      info.reset();
      return { controls: info.controls };
    },
  };
}

module.exports = { createInfoControlHandlers, KINDS, FAIL_STATUSES, GZIP_MODES };
