'use strict';
// The request kinds under "/avk/": the path and its parameters are resolved against the universe,
// and each kind answers its blocks. The market is read at its current step, so a book or a trade
// here is the one the streaming service publishes at the same step.

const cp1251 = require('./cp1251');
const { TABLES, block, price, round, dateTime, timeOf } = require('./blocks');
const { CANDLE_INTERVALS } = require('./history');

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const notFound = (what) => new HttpError(404, what);
const bad = (what) => new HttpError(400, what);

// A path piece, percent-decoded byte by byte; the bytes are windows-1251.
function decodePiece(piece) {
  const bytes = [];
  for (let i = 0; i < piece.length; i++) {
    if (piece[i] === '%') {
      const hex = piece.slice(i + 1, i + 3);
      if (!/^[0-9A-Fa-f]{2}$/.test(hex)) throw bad(`Bad escape in "${piece}"`);
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(piece.charCodeAt(i) & 0xff);
    }
  }
  return cp1251.decode(bytes);
}

// Query parameters; values are percent-escaped UTF-8 (a raw blank is taken as it is).
function parseQuery(text) {
  const params = new Map();
  if (!text) return params;
  for (const part of text.split('&')) {
    if (!part) continue;
    const eq = part.indexOf('=');
    const name = eq < 0 ? part : part.slice(0, eq);
    const raw = eq < 0 ? '' : part.slice(eq + 1);
    let value;
    try {
      value = decodeURIComponent(raw);
    } catch {
      throw bad(`Bad escape in parameter "${name}"`);
    }
    params.set(name, value);
  }
  return params;
}

function intParam(params, name, def) {
  if (!params.has(name)) return def;
  const v = params.get(name);
  if (!/^-?\d+$/.test(v)) throw bad(`Parameter "${name}" must be a whole number`);
  return Number(v);
}

function dateParam(params, name) {
  const v = params.get(name);
  if (!/^\d{4}-\d\d-\d\d$/.test(v || '') || Number.isNaN(Date.parse(`${v}T00:00:00Z`))) throw bad(`Parameter "${name}" must be a date yyyy-mm-dd`);
  return Date.parse(`${v}T00:00:00Z`);
}

function dateTimeParam(params, name) {
  const v = (params.get(name) || '').trim();
  const m = /^(\d{4}-\d\d-\d\d)(?:[ T](\d\d:\d\d(?::\d\d)?))?$/.exec(v);
  const ms = m ? Date.parse(`${m[1]}T${m[2] ? (m[2].length === 5 ? `${m[2]}:00` : m[2]) : '00:00:00'}Z`) : NaN;
  if (Number.isNaN(ms)) throw bad(`Parameter "${name}" must be a date and time yyyy-mm-dd hh:mm:ss`);
  return ms;
}

function langOf(params) {
  const lang = params.get('lang') || 'ru';
  if (!['ru', 'en', 'ua'].includes(lang)) throw bad(`Unknown language "${lang}"`);
  return lang === 'en' ? 'en' : 'ru';
}

// "engines/E/markets/M" at the head of the pieces.
function takeMarket(ctx, pieces) {
  if (pieces[0] !== 'engines' || pieces[2] !== 'markets' || pieces.length < 4) throw notFound('Unknown path');
  const market = ctx.universe.markets.find((m) => m.engine.name === pieces[1] && m.name === pieces[3]);
  if (!market) throw notFound(`Unknown market "${pieces[1]}/${pieces[3]}"`);
  return market;
}

// "boards/B" or "boardgroups/G" of the market: its boards.
function takeBoards(market, pieces) {
  if (pieces[0] === 'boards' && pieces[1]) {
    const board = market.groups.flatMap((g) => g.boards).find((b) => b.boardid === pieces[1]);
    if (!board) throw notFound(`Unknown board "${pieces[1]}"`);
    return [board];
  }
  if (pieces[0] === 'boardgroups' && pieces[1]) {
    const group = market.groups.find((g) => String(g.id) === pieces[1]);
    if (!group) throw notFound(`Unknown board group "${pieces[1]}"`);
    return group.boards;
  }
  throw notFound('Unknown path');
}

function takeSecurity(boards, secid) {
  for (const board of boards) {
    const security = board.bySecid.get(secid);
    if (security) return { board, security };
  }
  throw notFound(`Unknown security "${secid}"`);
}

function stripJson(piece) {
  return piece.endsWith('.json') ? piece.slice(0, -5) : null;
}

// Splits "/avk/..." into a kind and what it names; throws 404 or 400.
function route(ctx, path, params) {
  const pieces = path.split('/').map(decodePiece);
  const n = pieces.length;
  const last = pieces[n - 1];
  if (n === 1 && last === 'index.xml') return { kind: 'tree' };
  if (n === 1 && last === 'securities.json') return { kind: 'search' };
  if (n === 1 && last === 'turnovers.json') return { kind: 'turnovers', markets: ctx.universe.markets };
  if (n === 2 && pieces[0] === 'securities' && stripJson(last)) return { kind: 'secboards', secid: stripJson(last) };
  if (n === 3 && pieces[0] === 'engines' && last === 'turnovers.json') {
    const engine = ctx.universe.engines.find((e) => e.name === pieces[1]);
    if (!engine) throw notFound(`Unknown engine "${pieces[1]}"`);
    return { kind: 'turnovers', markets: engine.markets };
  }
  if (last === 'columns.json') {
    const history = pieces[0] === 'history';
    const rest = history ? pieces.slice(1) : pieces;
    const table = rest[rest.length - 2];
    // the table under a market, under an engine (turnovers) or at the root
    if (rest.length === 4 && (rest[0] !== 'engines' || !ctx.universe.engines.some((e) => e.name === rest[1]))) throw notFound('Unknown path');
    if (![2, 4, 6].includes(rest.length)) throw notFound('Unknown path');
    const market = rest.length === 6 ? takeMarket(ctx, rest) : null;
    const known = history ? ['securities', 'listing'] : ['securities', 'trades', 'orderbook', 'turnovers'];
    if (!known.includes(table)) throw notFound(`Unknown table "${table}"`);
    return { kind: 'columns', table, history, market };
  }
  if (pieces[0] === 'history') {
    const market = takeMarket(ctx, pieces.slice(1));
    const boards = takeBoards(market, pieces.slice(5));
    const tail = pieces.slice(7);
    if (tail.length === 1 && tail[0] === 'dates.json') return { kind: 'dates', market, boards };
    if (tail.length === 1 && tail[0] === 'listing.json') return { kind: 'listing', market, boards };
    if (tail.length === 1 && tail[0] === 'securities.json') return { kind: 'history', market, boards };
    if (tail.length === 2 && tail[0] === 'securities' && stripJson(tail[1])) return { kind: 'history', market, boards, ...takeSecurity(boards, stripJson(tail[1])) };
    if (tail.length === 3 && tail[0] === 'securities' && tail[2] === 'dates.json') return { kind: 'dates', market, boards, ...takeSecurity(boards, tail[1]) };
    throw notFound('Unknown path');
  }
  const market = takeMarket(ctx, pieces);
  if (n === 5 && last === 'turnovers.json') return { kind: 'turnovers', markets: [market] };
  const boards = takeBoards(market, pieces.slice(4));
  const tail = pieces.slice(6);
  if (tail.length === 1 && tail[0] === 'securities.json') return { kind: 'securities', market, boards };
  if (tail.length === 1 && tail[0] === 'trades.json') return { kind: 'trades', market, boards };
  if (tail.length === 3 && tail[0] === 'securities') {
    const found = takeSecurity(boards, tail[1]);
    const kinds = { 'trades.json': 'trades', 'orderbook.json': 'orderbook', 'candleborders.json': 'borders', 'candles.json': 'candles' };
    const kind = kinds[tail[2]];
    if (!kind || (kind === 'orderbook' && pieces[4] !== 'boards')) throw notFound('Unknown path');
    return { kind, market, boards: [found.board], ...found };
  }
  throw notFound('Unknown path');
}

// --- values of rows ---------------------------------------------------------------------------

function secType(s) {
  if (s.kind === 'shares') return s.secid.endsWith('P') && s.latname.endsWith('pref') ? '2' : '1';
  return { bonds: s.isin.startsWith('QG') ? '3' : '6', currency: 'C', futures: 'F', index: 'I' }[s.kind] || '1';
}

function searchType(s) {
  if (s.kind === 'shares') return secType(s) === '2' ? 'preferred_share' : 'common_share';
  if (s.kind === 'bonds') return s.isin.startsWith('QG') ? 'state_bond' : 'corporate_bond';
  return { currency: 'currency', futures: 'futures', index: 'stock_index' }[s.kind] || s.kind;
}

function staticRow(board, s, bonds) {
  const row = [s.secid, board.boardid, s.shortname, s.secname, s.latname, s.isin || null, s.regnumber || null, s.lotsize, s.decimals,
    price(s.minstep, s.decimals), price(s.prevprice, s.decimals), s.facevalue, s.faceunit || null, s.currencyid, s.issuesize,
    board.isTraded ? 'A' : 'N', secType(s)];
  if (bonds) row.push(s.couponpercent ?? null, s.couponperiod ?? null, s.matdate ?? null);
  return row;
}

// times: per-answer cache of the time texts of steps.
function marketDataRow(ctx, board, s, times) {
  const m = ctx.market;
  const data = m.marketData(board, s);
  const dec = s.decimals;
  const book = board.hasBook ? m.books.get(`${board.boardid}|${s.secid}`) : null;
  const lastTrade = book && book.trades.length ? book.trades[book.trades.length - 1] : null;
  const prevTrade = book && book.trades.length > 1 ? book.trades[book.trades.length - 2] : null;
  const change = data.last === null ? null : data.last - s.prevprice;
  const face = s.kind === 'bonds' ? s.facevalue / 100 : 1;
  const wap = data.volToday ? Math.round((data.valToday / (data.volToday * s.lotsize * face)) * 10 ** dec) : null;
  return [s.secid, board.boardid, price(data.bid, dec), price(data.offer, dec), price(data.open, dec), price(data.high, dec), price(data.low, dec),
    price(data.last, dec), lastTrade && prevTrade ? price(lastTrade.price - prevTrade.price, dec) : null,
    change === null ? null : round((change / s.prevprice) * 100), lastTrade ? lastTrade.quantity : null, lastTrade ? lastTrade.value : null,
    data.volToday, data.valToday, data.numTrades, wap === null ? null : price(wap, dec), price(change, dec),
    change === null ? null : round((change / s.prevprice) * 100), board.hasBook ? 'T' : 'N',
    times.time(data.changedAt), times.now, ctx.seqnumOf(board, data.changedAt)];
}

function tradeRow(ctx, board, s, t) {
  const timeMs = ctx.market.timeOfStep(t.stepNo);
  return [t.tradeno, timeOf(timeMs, ctx.tz), board.boardid, s.secid, price(t.price, s.decimals), t.quantity, t.value, 'N', t.buysell, dateTime(timeMs, ctx.tz), s.decimals];
}

// --- the kinds --------------------------------------------------------------------------------

function versionBlock(ctx, boards, withMeta) {
  const version = Math.max(...boards.map((b) => ctx.boardVersion(b).version));
  const seqnum = Math.max(...boards.map((b) => ctx.seqnumOf(b, ctx.market.stepNo)));
  return block(TABLES.dataversion, [[version, seqnum]], withMeta);
}

function pageOf(rows, start, size) {
  return rows.slice(Math.max(0, start), Math.max(0, start) + size);
}

const KINDS = {
  search(ctx, r, params) {
    const q = (params.get('q') || '').trim().toLowerCase();
    if (!q) throw bad('Parameter "q" is empty');
    const start = intParam(params, 'start', 0);
    const found = [];
    let id = 0;
    for (const s of ctx.universe.securities.values()) {
      id++;
      if (![s.secid, s.shortname, s.secname, s.isin, s.regnumber].some((v) => v && v.toLowerCase().includes(q))) continue;
      const traded = s.boards.some((b) => ctx.universe.board(b).isTraded);
      found.push([id, s.secid, s.shortname, s.regnumber || null, s.secname, s.isin || null, traded ? 1 : 0, searchType(s), s.boards[0]]);
    }
    return { securities: block(TABLES.search, pageOf(found, start, ctx.pages.search), ctx.meta) };
  },

  secboards(ctx, r) {
    const s = ctx.universe.security(r.secid);
    if (!s) throw notFound(`Unknown security "${r.secid}"`);
    const desc = [['SECID', 'Код ценной бумаги', s.secid], ['NAME', 'Полное наименование', s.secname], ['SHORTNAME', 'Краткое наименование', s.shortname],
      ['LATNAME', 'Английское наименование', s.latname], ['ISIN', 'ISIN код', s.isin], ['REGNUMBER', 'Номер государственной регистрации', s.regnumber],
      ['ISSUESIZE', 'Объем выпуска', String(s.issuesize)], ['FACEVALUE', 'Номинальная стоимость', String(s.facevalue)],
      ['TYPE', 'Тип бумаги', searchType(s)]].filter((row) => row[2]);
    const from = isoDay(ctx.history.first());
    const till = isoDay(ctx.history.today);
    const boards = s.boards.map((boardid, i) => {
      const b = ctx.universe.board(boardid);
      return [s.secid, b.boardid, b.title, b.group.id, b.market.id, b.market.name, b.engine.name, b.isTraded ? 1 : 0, s.decimals, from, till, i === 0 ? 1 : 0];
    });
    return { description: block(TABLES.description, desc, ctx.meta), boards: block(TABLES.boards, boards, ctx.meta) };
  },

  columns(ctx, r, params) {
    const lang = langOf(params);
    const tables = {
      securities: r.history ? { history: TABLES.history } : { securities: [...TABLES.securities, ...(r.market && r.market.kind === 'bonds' ? TABLES.bondSecurities : [])], marketdata: TABLES.marketdata },
      listing: { securities: TABLES.listing },
      trades: { trades: tradeColumns(r.market) },
      orderbook: { orderbook: TABLES.orderbook },
      turnovers: { turnovers: TABLES.turnovers },
    }[r.table];
    const out = {};
    for (const [name, columns] of Object.entries(tables)) {
      const rows = columns.map((c, i) => [i + 1, c.name, c[lang], c[lang], c.type, c.type === 'double' ? c.precision : 0, c.hidden ? 1 : 0]);
      out[name] = block(TABLES.columns, rows, ctx.meta);
    }
    return out;
  },

  dates(ctx) {
    const from = isoDay(ctx.history.first());
    const till = isoDay(ctx.history.last());
    return { dates: block(TABLES.dates, [[from, till]], ctx.meta) };
  },

  history(ctx, r, params) {
    let from;
    let till;
    if (params.has('date')) {
      from = dateParam(params, 'date');
      till = from;
    } else if (params.has('from') || params.has('till')) {
      from = dateParam(params, 'from');
      till = dateParam(params, 'till');
    } else {
      throw bad('Give "date" or "from" and "till"');
    }
    const start = intParam(params, 'start', 0);
    // Local midnights of the history are UTC midnights of the same calendar day.
    const rows = [];
    const pairs = r.security ? [[r.board, r.security]] : r.boards.flatMap((b) => b.securities.map((s) => [b, s]));
    for (const [board, s] of pairs) {
      for (const bar of ctx.history.dailyBars(board, s)) {
        if (bar.date < from || bar.date > till) continue;
        const d = s.decimals;
        rows.push({ date: bar.date, row: [board.boardid, isoDay(bar.date), s.shortname, s.secid, bar.numtrades, bar.value,
          price(bar.open, d), price(bar.low, d), price(bar.high, d), price(bar.close, d), price(bar.waprice, d), bar.volume, d] });
      }
    }
    rows.sort((a, b) => a.date - b.date);
    return { history: block(TABLES.history, pageOf(rows.map((x) => x.row), start, ctx.pages.history), ctx.meta), dataversion: versionBlock(ctx, r.boards, ctx.meta) };
  },

  listing(ctx, r, params) {
    if (params.get('status') !== 'nottraded') throw bad('Parameter "status" must be "nottraded"');
    const start = intParam(params, 'start', 0);
    const rows = r.boards.flatMap((b) => ctx.history.delistedOf(b).map((x) => [x.secid, x.shortname, x.name, b.boardid, x.decimals, isoDay(x.from), isoDay(x.till)]));
    return { securities: block(TABLES.listing, pageOf(rows, start, ctx.pages.listing), ctx.meta), dataversion: versionBlock(ctx, r.boards, ctx.meta) };
  },

  securities(ctx, r, params) {
    const seqnum = intParam(params, 'seqnum', 0);
    const out = {};
    const bonds = r.market.kind === 'bonds';
    if (ctx.wants('securities')) {
      const rows = ctx.takeEmptyStatic() ? [] : r.boards.flatMap((b) => b.securities.map((s) => staticRow(b, s, bonds)));
      out.securities = block(bonds ? [...TABLES.securities, ...TABLES.bondSecurities] : TABLES.securities, rows, ctx.meta);
    }
    if (ctx.wants('marketdata')) {
      const m = ctx.market;
      const cache = new Map();
      const times = {
        now: dateTime(m.timeOfStep(m.stepNo), ctx.tz),
        time: (step) => cache.get(step) ?? cache.set(step, timeOf(m.timeOfStep(step), ctx.tz)).get(step),
      };
      const rows = r.boards.flatMap((b) => b.securities.map((s) => marketDataRow(ctx, b, s, times))).filter((row) => row[row.length - 1] >= seqnum);
      out.marketdata = block(TABLES.marketdata, rows, ctx.meta);
    }
    out.dataversion = versionBlock(ctx, r.boards, ctx.meta);
    return out;
  },

  trades(ctx, r, params) {
    // Futures trades are numbered by RECNO; a first request that does not know it yet asks by
    // tradeno and learns the numbering from the columns.
    const after = params.has('recno') ? intParam(params, 'recno', 0) + 1 : intParam(params, 'tradeno', 0);
    const pairs = r.security ? [[r.board, r.security]] : r.boards.flatMap((b) => b.securities.map((s) => [b, s]));
    const rows = [];
    for (const [board, s] of pairs) {
      const book = ctx.market.book(board.boardid, s.secid);
      if (!book) continue;
      for (const t of book.trades) if (t.tradeno >= after) rows.push({ no: t.tradeno, row: tradeRow(ctx, board, s, t) });
    }
    rows.sort((a, b) => a.no - b.no);
    return { trades: block(tradeColumns(r.market), rows.slice(0, ctx.pages.trades).map((x) => x.row), ctx.meta), dataversion: versionBlock(ctx, r.boards, ctx.meta) };
  },

  orderbook(ctx, r) {
    const { board, security: s } = r;
    const book = ctx.market.book(board.boardid, s.secid);
    if (!book) throw notFound(`No order book on board "${board.boardid}"`);
    const { bids, offers } = book.levels();
    const seq = ctx.seqnumOf(board, book.changedAt);
    const time = timeOf(ctx.market.timeOfStep(book.changedAt), ctx.tz);
    const rows = [...[...offers].reverse().map((l) => ['S', l]), ...bids.map((l) => ['B', l])]
      .map(([side, [p, q]]) => [board.boardid, s.secid, side, price(p, s.decimals), q, seq, time, s.decimals]);
    return { orderbook: block(TABLES.orderbook, rows, ctx.meta), dataversion: versionBlock(ctx, [board], ctx.meta) };
  },

  turnovers(ctx, r, params) {
    const lang = langOf(params);
    const m = ctx.market;
    const rows = [];
    const allBoards = [];
    for (const market of r.markets) {
      const boards = market.groups.flatMap((g) => g.boards);
      if (!boards.length) continue;
      allBoards.push(...boards);
      let value = 0;
      let trades = 0;
      for (const b of boards) {
        if (!b.hasBook) continue;
        for (const s of b.securities) {
          const book = m.book(b.boardid, s.secid);
          value += book.valToday;
          trades += book.numTrades;
        }
      }
      rows.push([market.name, market.id, round(value), round(value / 92.5), trades, dateTime(m.timeOfStep(m.stepNo), ctx.tz), lang === 'en' ? `${market.engine.name}/${market.name}` : market.title]);
    }
    return { turnovers: block(TABLES.turnovers, rows, ctx.meta), dataversion: versionBlock(ctx, allBoards.length ? allBoards : [...ctx.universe.boards.values()], ctx.meta) };
  },

  borders(ctx, r) {
    const rows = ctx.history.borders(r.board, r.security).map((b) => [localText(b.begin), localText(b.end), b.interval, r.board.group.id]);
    return { borders: block(TABLES.borders, rows, ctx.meta) };
  },

  candles(ctx, r, params) {
    const interval = intParam(params, 'interval', NaN);
    if (!CANDLE_INTERVALS.includes(interval)) throw bad('Parameter "interval" must be one of 1, 5, 10, 15, 30, 60, 24, 7, 31, 4');
    const from = dateTimeParam(params, 'from');
    const till = params.has('till') ? dateTimeParam(params, 'till') : Infinity;
    const rows = [];
    for (const c of ctx.history.candles(r.board, r.security, interval)) {
      if (c.begin < from || c.begin > till) continue;
      const d = r.security.decimals;
      rows.push([price(c.open, d), price(c.close, d), price(c.high, d), price(c.low, d), c.value, c.volume, localText(c.begin), localText(c.end)]);
      if (rows.length >= ctx.pages.candles) break;
    }
    return { candles: block(TABLES.candles, rows, ctx.meta) };
  },
};

function tradeColumns(market) {
  if (!market || market.kind !== 'futures') return TABLES.trades;
  return [{ ...TABLES.trades[0], name: 'RECNO', en: 'Record no.', ru: 'Номер записи' }, ...TABLES.trades.slice(1)];
}

// Local ms as "yyyy-mm-dd hh:mm:ss" and "yyyy-mm-dd".
function localText(localMs) {
  return new Date(localMs).toISOString().slice(0, 19).replace('T', ' ');
}
function isoDay(localMs) {
  return localText(localMs).slice(0, 10);
}

module.exports = { route, KINDS, HttpError, parseQuery, decodePiece };
