'use strict';
// What each kind of source serves: a snapshot, the changes since the last look, and one-shot
// answers. A feed belongs to one subscription or one request and keeps what it last sent.

const { fixed, exchangeTime, exchangeDate } = require('./packets');

class FeedError extends Error {}

function resolveTicker(ctx) {
  const found = ctx.universe.resolveTicker(ctx.engine, ctx.params.TICKER);
  if (!found) throw new FeedError(`Unknown ticker "${ctx.params.TICKER}"`);
  return found;
}

function columnsOf(source) {
  return source.output.map((f) => f.name);
}

// Order book of one security on one board.
class BookFeed {
  constructor(ctx) {
    this.ctx = ctx;
    const { board, security } = resolveTicker(ctx);
    if (!board.hasBook) throw new FeedError(`No order book on board "${board.boardid}"`);
    this.board = board;
    this.security = security;
    this.depth = ctx.params.DEPTH !== undefined ? Math.max(1, Math.min(50, Number(ctx.params.DEPTH))) : 50;
    this.sentStep = -1;
    this.sent = null; // Map "B|price" -> quantity, as last sent
  }

  book() {
    return this.ctx.market.book(this.board.boardid, this.security.secid);
  }

  record(side, [price, quantity], timeMs) {
    const dec = this.security.decimals;
    return [this.board.boardid, this.security.secid, side, fixed(price, dec), quantity, exchangeTime(timeMs, this.ctx.tzOffset), dec];
  }

  snapshot() {
    const book = this.book();
    const timeMs = this.ctx.market.timeOfStep(book.changedAt);
    const { bids, offers } = book.levels(this.depth);
    this.sent = new Map();
    for (const l of bids) this.sent.set(`B|${l[0]}`, l[1]);
    for (const l of offers) this.sent.set(`S|${l[0]}`, l[1]);
    this.sentStep = book.changedAt;
    return {
      columns: columnsOf(this.ctx.source),
      records: [...bids.map((l) => this.record('B', l, timeMs)), ...offers.map((l) => this.record('S', l, timeMs))],
      timestampMs: timeMs,
    };
  }

  changed() {
    return this.book().changedAt !== this.sentStep;
  }

  // Levels added or changed as updates, levels gone as a removal.
  changes() {
    if (!this.changed()) return [];
    const book = this.book();
    const timeMs = this.ctx.market.timeOfStep(book.changedAt);
    const { bids, offers } = book.levels(this.depth);
    const now = new Map();
    for (const l of bids) now.set(`B|${l[0]}`, l[1]);
    for (const l of offers) now.set(`S|${l[0]}`, l[1]);
    const updates = [];
    for (const [key, quantity] of now) {
      if (this.sent.get(key) !== quantity) {
        const [side, price] = key.split('|');
        updates.push(this.record(side, [Number(price), quantity], timeMs));
      }
    }
    const removals = [];
    for (const key of this.sent.keys()) {
      if (!now.has(key)) {
        const [side, price] = key.split('|');
        removals.push([this.board.boardid, this.security.secid, side, fixed(Number(price), this.security.decimals)]);
      }
    }
    this.sent = now;
    this.sentStep = book.changedAt;
    const out = [];
    if (updates.length) out.push({ type: 'updates', columns: columnsOf(this.ctx.source), records: updates, timestampMs: timeMs });
    if (removals.length) out.push({ type: 'removal', columns: ['BOARDID', 'SECID', 'BUYSELL', 'PRICE'], records: removals, timestampMs: timeMs });
    return out;
  }
}

// Trades of one security on one board.
class TradesFeed {
  constructor(ctx) {
    this.ctx = ctx;
    const { board, security } = resolveTicker(ctx);
    if (!board.hasBook) throw new FeedError(`No trades on board "${board.boardid}"`);
    this.board = board;
    this.security = security;
    this.count = ctx.params.COUNT !== undefined ? Math.max(1, Math.min(500, Number(ctx.params.COUNT))) : 100;
    this.lastTradeNo = 0;
  }

  book() {
    return this.ctx.market.book(this.board.boardid, this.security.secid);
  }

  record(t) {
    const m = this.ctx.market;
    const timeMs = m.timeOfStep(t.stepNo);
    return [t.tradeno, exchangeTime(timeMs, this.ctx.tzOffset), t.boardid, t.secid, fixed(t.price, this.security.decimals),
      t.quantity, t.value, t.buysell, exchangeTime(timeMs, this.ctx.tzOffset)];
  }

  snapshot() {
    const trades = this.book().trades.slice(-this.count);
    if (trades.length) this.lastTradeNo = trades[trades.length - 1].tradeno;
    else this.lastTradeNo = this.book().tradeBase;
    return { columns: columnsOf(this.ctx.source), records: trades.map((t) => this.record(t)), timestampMs: this.ctx.market.timeOfStep(this.ctx.market.stepNo) };
  }

  changes() {
    const trades = this.book().tradesAfter(this.lastTradeNo);
    if (!trades.length) return [];
    this.lastTradeNo = trades[trades.length - 1].tradeno;
    return [{ type: 'updates', columns: columnsOf(this.ctx.source), records: trades.map((t) => this.record(t)), timestampMs: this.ctx.market.timeOfStep(trades[trades.length - 1].stepNo) }];
  }
}

function scopedBoards(ctx) {
  let boards = ctx.universe.boardsOfScope(ctx.engine);
  if (ctx.params.BOARDID !== undefined) {
    boards = boards.filter((b) => b.boardid === ctx.params.BOARDID);
    if (!boards.length) throw new FeedError(`Unknown board "${ctx.params.BOARDID}"`);
  }
  return boards;
}

// The day's figures of every security of the engine's boards (or of one board).
class SecuritiesFeed {
  constructor(ctx) {
    this.ctx = ctx;
    this.boards = scopedBoards(ctx).filter((b) => b.market.kind !== 'index');
    this.sentSteps = new Map();
  }

  record(board, security, data) {
    const dec = security.decimals;
    const m = this.ctx.market;
    const change = data.last === null ? null : data.last - security.prevprice;
    return [board.boardid, security.secid, security.shortname, security.lotsize, dec,
      fixed(data.bid, dec), fixed(data.offer, dec), fixed(data.last, dec), fixed(change, dec),
      change === null ? null : Math.round((change / security.prevprice) * 10000) / 100,
      data.volToday, data.valToday, data.numTrades, board.hasBook ? 'T' : 'N', board.isTraded,
      exchangeDate(m.startMs - 86400000, this.ctx.tzOffset), exchangeTime(m.timeOfStep(data.changedAt), this.ctx.tzOffset)];
  }

  collect(onlyChanged) {
    const records = [];
    for (const board of this.boards) {
      for (const security of board.securities) {
        const data = this.ctx.market.marketData(board, security);
        const key = `${board.boardid}|${security.secid}`;
        if (onlyChanged && this.sentSteps.get(key) === data.changedAt) continue;
        this.sentSteps.set(key, data.changedAt);
        records.push(this.record(board, security, data));
      }
    }
    return records;
  }

  snapshot() {
    const m = this.ctx.market;
    return { columns: columnsOf(this.ctx.source), records: this.collect(false), timestampMs: m.timeOfStep(m.stepNo) };
  }

  changes() {
    const records = this.collect(true);
    const m = this.ctx.market;
    return records.length ? [{ type: 'updates', columns: columnsOf(this.ctx.source), records, timestampMs: m.timeOfStep(m.stepNo) }] : [];
  }
}

// The static list of securities of the engine's boards (or of one board).
class SecurityListFeed {
  constructor(ctx) {
    this.ctx = ctx;
    this.boards = scopedBoards(ctx);
  }

  snapshot() {
    const records = [];
    for (const board of this.boards) {
      for (const s of board.securities) {
        records.push([board.boardid, s.secid, s.shortname, s.secname, s.latname, s.isin, s.lotsize, s.decimals,
          fixed(s.prevprice, s.decimals), s.facevalue, s.currencyid]);
      }
    }
    return { columns: columnsOf(this.ctx.source), records, timestampMs: this.ctx.market.timeOfStep(0) };
  }

  changes() {
    return [];
  }
}

// Index values, from their members' last prices.
class IndicesFeed {
  constructor(ctx) {
    this.ctx = ctx;
    this.indices = [];
    for (const board of ctx.universe.boardsOfScope(ctx.engine)) {
      for (const s of board.securities) {
        if (s.kind === 'index' && (ctx.params.SECID === undefined || s.secid === ctx.params.SECID)) this.indices.push([board, s]);
      }
    }
    if (!this.indices.length) throw new FeedError(`Unknown index "${ctx.params.SECID}"`);
    this.sent = new Map();
  }

  record(board, s, value) {
    const m = this.ctx.market;
    const change = value - s.prevprice;
    return [board.boardid, s.secid, s.secname, fixed(value, 2), fixed(s.prevprice, 2), fixed(change, 2),
      Math.round((change / s.prevprice) * 10000) / 100, exchangeTime(m.timeOfStep(m.stepNo), this.ctx.tzOffset)];
  }

  collect(onlyChanged) {
    const records = [];
    for (const [board, s] of this.indices) {
      const value = this.ctx.market.indexValue(s);
      if (onlyChanged && this.sent.get(s.secid) === value) continue;
      this.sent.set(s.secid, value);
      records.push(this.record(board, s, value));
    }
    return records;
  }

  snapshot() {
    const m = this.ctx.market;
    return { columns: columnsOf(this.ctx.source), records: this.collect(false), timestampMs: m.timeOfStep(m.stepNo) };
  }

  changes() {
    const records = this.collect(true);
    const m = this.ctx.market;
    return records.length ? [{ type: 'updates', columns: columnsOf(this.ctx.source), records, timestampMs: m.timeOfStep(m.stepNo) }] : [];
  }
}

class IndexListFeed extends IndicesFeed {
  snapshot() {
    const columns = columnsOf(this.ctx.source);
    return { columns, records: this.indices.map(([board, s]) => [board.boardid, s.secid, s.secname]), timestampMs: this.ctx.market.timeOfStep(0) };
  }

  changes() {
    return [];
  }
}

const FEEDS = {
  book: BookFeed,
  trades: TradesFeed,
  securities: SecuritiesFeed,
  securitylist: SecurityListFeed,
  indices: IndicesFeed,
  indexlist: IndexListFeed,
};

function createFeed(ctx) {
  const Feed = FEEDS[ctx.source.kind];
  if (!Feed) throw new FeedError(`Source "${ctx.source.name}" cannot be served`);
  return new Feed(ctx);
}

module.exports = { createFeed, FeedError };
