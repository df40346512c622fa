'use strict';
// Command-line options of the simulator.

const OPTIONS = [
  // name, kind, default, help
  ['host', 'string', '127.0.0.1', 'address the service listeners bind to'],
  ['tcp-port', 'port', 0, 'STOMP over plain TCP (0: a free port)'],
  ['ws-port', 'port', 0, 'STOMP over WebSocket (0: a free port)'],
  ['hub-port', 'port', 0, 'hub session over WebSocket (0: a free port)'],
  ['control-port', 'port', 0, 'control channel, HTTP on 127.0.0.1 only (0: a free port)'],
  ['seed', 'int', 1, 'seed of the generated universe and of its moves'],
  ['tick', 'int', 200, 'milliseconds between market steps; 0: steps only through the control channel'],
  ['flood', 'flag', false, 'market steps back to back, each once the last one\'s frames are written to the sockets (throughput runs)'],
  ['sent-log', 'flag', false, 'note when each MESSAGE frame is written to its socket (GET /sent on the control channel)'],
  ['step-ms', 'int', 200, 'simulated milliseconds per market step (times in packets)'],
  ['start-time', 'string', '', 'simulated time of step 0, ISO 8601 (default: now)'],
  ['tz-offset', 'int', 180, "exchange time zone, minutes east of UTC, for times in packets"],
  ['users', 'string', '', 'JSON users file: {"users":[{"login","passcodeHash" or "passcode","domain"}]}'],
  ['anonymous-domain', 'string', 'DEMO', 'domain of the anonymous log-on'],
  ['anonymous-login', 'string', '', 'login of the anonymous log-on (empty: any login)'],
  ['anonymous-passcode', 'string', 'plovy', 'passcode of the anonymous log-on'],
  ['cert', 'string', '', 'PEM certificate: all three listeners speak TLS'],
  ['key', 'string', '', 'PEM private key (default: taken from the --cert file)'],
  ['deflate', 'choice:on,off,no-context-takeover', 'on', 'WebSocket per-message deflate'],
  ['deflate-threshold', 'int', 0, 'smallest WebSocket message that is compressed, in bytes'],
  ['book-packets', 'choice:snapshots,updates', 'snapshots', 'order-book changes as full snapshots or as updates and removals'],
  ['snapshot-every', 'int', 0, 'with updates: a full snapshot every N packets (0: only the first)'],
  ['hub-framing', 'choice:whole,split,packed', 'whole', 'hub chunks: one per binary frame, split over frames, or packed together'],
  ['hub-chunk-max', 'int', 16384, 'largest hub chunk body in bytes (0: no limit)'],
  ['hub-ping-ms', 'int', 5000, 'milliseconds between hub round-trip pings (0: none)'],
  ['ws-handshake', 'choice:normal,refuse,bad-accept,bad-upgrade', 'normal', 'the WebSocket upgrade answer, or a broken one (both WebSocket ports)'],
  ['hub-greeting', 'choice:normal,no-session,binary', 'normal', 'the hub greeting, or a broken one'],
  ['refuse-logons', 'flag', false, 'refuse every log-on'],
  ['refuse-message', 'string', 'Log-on refused', 'message of refused log-ons'],
  ['silent', 'flag', false, 'accept connections but send nothing'],
  ['delay', 'int', 0, 'milliseconds by which every frame sent is delayed'],
  ['heartbeat', 'int', 0, 'milliseconds between heart-beat line feeds sent to a logged-on client (0: none)'],
  ['drop-after', 'int', 0, 'cut each connection this many milliseconds after its log-on (0: never)'],
  ['info-port', 'port', 0, 'information service, HTTP (HTTPS with --info-tls), also news and the version document (0: a free port)'],
  ['signon-port', 'port', 0, 'sign-on service, always HTTPS (0: a free port)'],
  ['info-tls', 'flag', false, 'HTTPS on the information-service port'],
  ['ca-out', 'string', '', 'copy the PEM of the test CA made at start to this file'],
  ['page-trades', 'int', 50, 'rows of a trades page'],
  ['page-candles', 'int', 50, 'rows of a candles page'],
  ['page-history', 'int', 100, 'rows of a history page'],
  ['page-listing', 'int', 100, 'rows of a listing page'],
  ['page-search', 'int', 50, 'rows of a search page'],
  ['anonymous-delayed', 'choice:on,off', 'on', 'answers to anonymous users carry the delayed-data marker'],
  ['latest-version', 'string', '1.0.0.0', 'version that the version document offers, A.B.C.D'],
  ['news-every', 'int', 300, 'market steps between new news items (0: none)'],
  ['news-encoding', 'choice:windows-1251,utf-8', 'windows-1251', 'encoding of the news feed'],
  ['shares', 'int', 40, 'number of generated shares'],
  ['bonds', 'int', 18, 'number of generated bonds'],
  ['book-depth', 'int', 0, 'levels per side of every order book (0: drawn, 10 to 50)'],
  ['trades-per-step', 'int', 0, 'trades of every book in each market step on top of the drawn ones'],
  ['write-profile', 'string', '', 'write a config.xml connection profile for the running simulator to this file'],
  ['force', 'flag', false, 'with --write-profile: replace an existing file'],
  ['log', 'flag', false, 'log sessions and refusals to standard error'],
  ['hash-passcode', 'string', '', 'print a passcodeHash for the users file and exit'],
  ['help', 'flag', false, 'show this help and exit'],
];

class UsageError extends Error {}

function camel(name) {
  return name.replace(/-([a-z])/g, (m, c) => c.toUpperCase());
}

function parseArgs(argv) {
  const out = {};
  for (const [name, , def] of OPTIONS) out[camel(name)] = def;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (!arg.startsWith('--')) throw new UsageError(`Unexpected argument "${arg}"`);
    const eq = arg.indexOf('=');
    const name = arg.slice(2, eq < 0 ? undefined : eq);
    const spec = OPTIONS.find((o) => o[0] === name);
    if (!spec) throw new UsageError(`Unknown option --${name}`);
    const [, kind] = spec;
    if (kind === 'flag') {
      if (eq >= 0) throw new UsageError(`--${name} takes no value`);
      out[camel(name)] = true;
      continue;
    }
    let value;
    if (eq >= 0) value = arg.slice(eq + 1);
    else if (i + 1 < argv.length) value = argv[++i];
    else throw new UsageError(`--${name} needs a value`);
    if (kind === 'int' || kind === 'port') {
      if (!/^\d+$/.test(value)) throw new UsageError(`--${name} needs a whole number, not "${value}"`);
      value = Number(value);
      if (kind === 'port' && value > 65535) throw new UsageError(`--${name} must be a port number`);
    } else if (kind.startsWith('choice:')) {
      const choices = kind.slice(7).split(',');
      if (!choices.includes(value)) throw new UsageError(`--${name} must be one of ${choices.join(', ')}`);
    }
    out[camel(name)] = value;
  }
  if (out.startTime && Number.isNaN(Date.parse(out.startTime))) throw new UsageError(`--start-time "${out.startTime}" is no ISO 8601 time`);
  if (!/^\d+\.\d+\.\d+\.\d+$/.test(out.latestVersion)) throw new UsageError(`--latest-version must be A.B.C.D, not "${out.latestVersion}"`);
  for (const name of ['pageTrades', 'pageCandles', 'pageHistory', 'pageListing', 'pageSearch']) {
    if (out[name] < 1) throw new UsageError('page sizes must be at least 1');
  }
  if (out.bookDepth && (out.bookDepth < 2 || out.bookDepth > 1000)) throw new UsageError('--book-depth must be from 2 to 1000 (or 0)');
  return out;
}

function helpText() {
  const lines = ['Usage: node sim/index.js [options]', '',
    'Serves the exchange\'s streaming and information services on loopback and prints one JSON line with its ports.', '', 'Options:'];
  for (const [name, kind, def, help] of OPTIONS) {
    let arg = '';
    if (kind === 'int' || kind === 'port') arg = ' N';
    else if (kind === 'string') arg = ' TEXT';
    else if (kind.startsWith('choice:')) arg = ` ${kind.slice(7).replace(/,/g, '|')}`;
    const shown = kind === 'flag' || kind === 'port' || def === '' ? '' : ` (default ${def})`;
    lines.push(`  --${name}${arg}`.padEnd(44) + help + shown);
  }
  return `${lines.join('\n')}\n`;
}

module.exports = { parseArgs, helpText, UsageError, OPTIONS };
