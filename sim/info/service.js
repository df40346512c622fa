'use strict';
// The information service: one pipeline for every request of the data and sign-on listeners.
// It logs the request (secrets masked), applies the test controls (latency, failures, conflicts,
// the delayed marker, gzip and Date modes), routes the request to its kind and encodes the answer.

const zlib = require('zlib');
const { route, KINDS, HttpError, parseQuery } = require('./kinds');
const { History } = require('./history');
const { treeXml, versionXml } = require('./tree');
const { rss } = require('./news');
const { SignOn, basicCredentials, resolves } = require('./signon');

const LOG_MAX = 20000;
const GZIP_HEADER = Buffer.from([0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3]);
const JSON_TYPE = 'application/json; charset=utf-8';
const XML_TYPE = 'application/xml; charset=utf-8';

function defaultControls(options) {
  return {
    latency: {}, // kind ('*': all) -> ms
    fails: [], // { kind, status, count, key }
    emptyStatic: 0,
    delayed: options.anonymousDelayed,
    gzip: 'auto',
    date: 'normal',
    skewMs: 0,
    latest: options.latestVersion,
  };
}

function jsonBody(value) {
  return Buffer.from(JSON.stringify(value), 'utf8');
}

function errorAnswer(status, message) {
  return { status, type: JSON_TYPE, body: jsonBody({ error: message }) };
}

// Header lines for the log: Authorization shows its user only, cookie values are hidden.
function maskedHeaders(headers) {
  return headers.map(([name, value]) => {
    const lower = name.toLowerCase();
    if (lower === 'authorization' || lower === 'proxy-authorization') {
      const cred = basicCredentials(value);
      return [name, cred ? `Basic ${cred.login}:***` : '***'];
    }
    if (lower === 'cookie') return [name, value.split(';').map((p) => `${p.split('=')[0].trim()}=***`).join('; ')];
    return [name, value];
  });
}

class InfoService {
  // options: pages { trades, candles, history, listing, search }, anonymousDelayed, latestVersion,
  // newsEvery, newsEncoding, tzOffsetMinutes, secureCookie
  constructor({ universe, market, users, options, log = () => {} }) {
    this.universe = universe;
    this.market = market;
    this.options = options;
    this.log = log;
    this.tz = options.tzOffsetMinutes;
    this.history = new History(universe, market, this.tz);
    this.signon = new SignOn(users);
    this.controls = defaultControls(options);
    this.versions = new Map(); // boardid -> { version, baseStep }
    this.requests = [];
    this.seq = 0;
  }

  boardVersion(board) {
    let v = this.versions.get(board.boardid);
    if (!v) {
      v = { version: 1, baseStep: 0 };
      this.versions.set(board.boardid, v);
    }
    return v;
  }

  // A row changed at `step` has this SEQNUM in the board's current data version.
  seqnumOf(board, step) {
    const { baseStep } = this.boardVersion(board);
    return Math.max(step, baseStep) - baseStep + 1;
  }

  raiseVersion(boardid) {
    const boards = boardid ? [this.universe.board(boardid)] : [...this.universe.boards.values()];
    if (boardid && !boards[0]) return null;
    for (const b of boards) {
      const v = this.boardVersion(b);
      v.version++;
      v.baseStep = this.market.stepNo;
    }
    return Object.fromEntries(boards.map((b) => [b.boardid, this.boardVersion(b).version]));
  }

  reset() {
    this.controls = defaultControls(this.options);
  }

  logSince(since) {
    return this.requests.filter((r) => r.seq > since);
  }

  // The failure control that answers this request, if any.
  takeFailure(kind, req) {
    const fail = this.controls.fails.find((f) => f.count > 0 && (f.kind === '*' || f.kind === kind));
    if (!fail) return null;
    if (fail.status === 409 && resolves(req, fail.key)) return null;
    fail.count--;
    this.controls.fails = this.controls.fails.filter((f) => f.count > 0);
    return fail;
  }

  async handle(req) {
    const entry = {
      seq: ++this.seq, time: new Date().toISOString(), listener: req.listener, host: req.header('host') || '', method: req.method,
      target: req.target, headers: maskedHeaders(req.headers), kind: '', session: 'none', status: 0, bytes: 0, unzipped: 0, gzip: false, delayed: false,
    };
    this.requests.push(entry);
    if (this.requests.length > LOG_MAX) this.requests.shift();
    let answer;
    try {
      answer = await this.answer(req, entry);
    } catch (e) {
      if (!(e instanceof HttpError)) this.log(`info: ${e.stack}`);
      answer = e instanceof HttpError ? errorAnswer(e.status, e.message) : errorAnswer(500, 'Internal error');
    }
    return this.encode(req, entry, answer);
  }

  async answer(req, entry) {
    // a request of another method may carry a body or a tunnel: answer and close
    if (req.method !== 'GET') return { ...errorAnswer(405, 'Only GET is served'), headers: [['Allow', 'GET']], close: true };
    const q = req.target.indexOf('?');
    const path = q < 0 ? req.target : req.target.slice(0, q);
    const params = parseQuery(q < 0 ? '' : req.target.slice(q + 1));
    const { state, session } = this.signon.sessionOf(req);
    entry.session = state;
    if (req.listener === 'signon') {
      if (path !== '/authenticate') throw new HttpError(404, 'Unknown path');
      entry.kind = 'signon';
      await this.delay('signon');
      return this.failed('signon', req) || this.signon.authenticate(req, { secure: this.options.secureCookie });
    }
    let kind;
    let routed = null;
    let metaOn = true;
    if (path === '/download/quellbar/info/version.xml') kind = 'version';
    else if (path === '/export/news.aspx') kind = 'news';
    else if (path.startsWith('/avk/')) {
      const meta = params.get('avk.meta');
      if (meta === undefined) entry.fault = 'avk.meta missing';
      else if (meta !== 'on' && meta !== 'off') throw new HttpError(400, 'avk.meta must be on or off');
      metaOn = meta !== 'off';
      params.delete('avk.meta');
      routed = route(this, path.slice(5), params);
      kind = routed.kind;
    } else {
      throw new HttpError(404, 'Unknown path');
    }
    entry.kind = kind;
    await this.delay(kind);
    const failed = this.failed(kind, req);
    if (failed) return failed;
    if (routed) {
      const key = this.signon.check(session, req);
      if (key !== null) return { status: 409, type: JSON_TYPE, body: jsonBody({ key }) };
    }
    const delayed = !!routed && state !== 'valid' && this.controls.delayed;
    entry.delayed = delayed;
    const extra = delayed ? [['X-VornaKordent-Marker', 'denied']] : [];
    if (kind === 'version') return { status: 200, type: XML_TYPE, body: Buffer.from(versionXml(this.controls.latest)) };
    if (kind === 'news') {
      const cat = params.get('cat');
      if (cat !== '100' && cat !== '200') throw new HttpError(400, 'cat must be 100 or 200');
      const encoding = this.options.newsEncoding;
      const body = rss(this.market, { tzMinutes: this.tz, newsEvery: this.options.newsEvery, encoding, english: cat === '200' });
      return { status: 200, type: `application/rss+xml; charset=${encoding}`, body };
    }
    if (kind === 'tree') {
      this.treeBody ??= Buffer.from(treeXml(this.universe)); // the tree never changes
      return { status: 200, type: XML_TYPE, body: this.treeBody, headers: extra };
    }
    const blocks = KINDS[kind](this.context(params, metaOn), routed, params);
    const only = params.get('avk.only');
    if (only !== undefined) {
      const names = only.split(',');
      for (const name of Object.keys(blocks)) if (!names.includes(name)) delete blocks[name];
    }
    return { status: 200, type: JSON_TYPE, body: jsonBody(blocks), headers: extra };
  }

  context(params, metaOn) {
    const only = params.has('avk.only') ? params.get('avk.only').split(',') : null;
    return {
      universe: this.universe,
      market: this.market,
      history: this.history,
      tz: this.tz,
      pages: this.options.pages,
      meta: metaOn,
      wants: (name) => !only || only.includes(name),
      boardVersion: (b) => this.boardVersion(b),
      seqnumOf: (b, step) => this.seqnumOf(b, step),
      takeEmptyStatic: () => {
        if (this.controls.emptyStatic <= 0) return false;
        this.controls.emptyStatic--;
        return true;
      },
    };
  }

  delay(kind) {
    const ms = this.controls.latency[kind] ?? this.controls.latency['*'] ?? 0;
    return ms > 0 ? new Promise((r) => setTimeout(r, ms)) : Promise.resolve();
  }

  failed(kind, req) {
    const fail = this.takeFailure(kind, req);
    if (!fail) return null;
    if (fail.status === 409) return { status: 409, type: JSON_TYPE, body: jsonBody({ key: fail.key }) };
    const answer = errorAnswer(fail.status, `Failure on command (${fail.status})`);
    if (fail.status === 401) answer.headers = [['WWW-Authenticate', 'Basic realm="Vorna Kordent"']];
    if (fail.status === 407) answer.headers = [['Proxy-Authenticate', 'Basic realm="Vorna Kordent"']];
    return answer;
  }

  // Status, headers and the body as the gzip and Date controls want them.
  encode(req, entry, answer) {
    const headers = [];
    if (this.controls.date === 'normal') headers.push(['Date', new Date(Date.now() + this.controls.skewMs).toUTCString()]);
    if (answer.type && answer.body.length) headers.push(['Content-Type', answer.type]);
    headers.push(...(answer.headers || []));
    let body = answer.body;
    const accepts = /\bgzip\b/i.test(req.header('accept-encoding') || '');
    const mode = this.controls.gzip;
    if (accepts && body.length && mode !== 'off') {
      if (mode === 'auto') {
        body = zlib.gzipSync(body, { level: 1 }); // speed over size: the answers are rebuilt every time
        headers.push(['Content-Encoding', 'gzip']);
      } else if (mode === 'damaged') {
        // The first half of the text, flushed so that it decodes, then a block of a reserved type.
        const half = zlib.deflateRawSync(body.subarray(0, Math.floor(body.length / 2)), { finishFlush: zlib.constants.Z_FULL_FLUSH });
        body = Buffer.concat([GZIP_HEADER, half, Buffer.alloc(16, 0xff)]);
        headers.push(['Content-Encoding', 'gzip']);
      } else if (mode === 'unsigned') {
        headers.push(['Content-Encoding', 'gzip']);
      } else if (mode === 'deflate') {
        body = zlib.deflateRawSync(body);
        headers.push(['Content-Encoding', 'deflate']);
      }
    }
    entry.status = answer.status;
    entry.unzipped = answer.body.length;
    entry.bytes = body.length;
    entry.gzip = headers.some(([n, v]) => n === 'Content-Encoding' && v === 'gzip');
    return { status: answer.status, headers, body, close: !!answer.close };
  }
}

module.exports = { InfoService, maskedHeaders };
