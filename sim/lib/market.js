'use strict';
// The moving part of the universe: order books, trades and the day's figures of every security on
// every board with a book. Time is counted in steps; the state of a book at step n depends only on
// the seed, the board, the security and n, because every book draws from its own random stream and
// is brought forward lazily when it is read.

const { Rng } = require('./rng');

const MIN_DEPTH = 10;
const MAX_DEPTH = 50;
const TRADE_HISTORY = 500;
// trade numbers a book may use in one market step (more where the load options add trades)
const TRADES_PER_BOOK_STEP = 1000;

class Book {
  constructor(market, board, security) {
    this.market = market;
    this.board = board;
    this.security = security;
    this.rng = new Rng(market.universe.seed, 'book', board.boardid, security.secid);
    this.stepNo = 0;
    this.tradeCount = 0; // trades of the current step
    this.tradeStep = -1;
    this.bookIndex = market.bookIndex(board, security);
    this.tradeBase = 0; // below every trade number
    this.trades = [];
    const step = security.minstep;
    // A fixed depth (a size option for benchmarks) replaces the drawn one.
    const fixedDepth = market.bookDepth;
    this.maxDepth = Math.max(MAX_DEPTH, fixedDepth);
    const depthBids = fixedDepth || this.rng.int(MIN_DEPTH, MAX_DEPTH);
    const depthOffers = fixedDepth || this.rng.int(MIN_DEPTH, MAX_DEPTH);
    const mid = Math.max(step * (depthBids + 4), security.prevprice);
    const bestBid = Math.floor(mid / step) * step - step * this.rng.int(0, 1);
    const bestOffer = bestBid + step * this.rng.int(1, 3);
    this.bids = []; // [price, quantity], best (highest) first
    this.offers = []; // [price, quantity], best (lowest) first
    let price = bestBid;
    for (let i = 0; i < depthBids && price > 0; i++) {
      this.bids.push([price, this.randomQuantity(i)]);
      price -= step * this.rng.int(1, 3);
    }
    price = bestOffer;
    for (let i = 0; i < depthOffers; i++) {
      this.offers.push([price, this.randomQuantity(i)]);
      price += step * this.rng.int(1, 3);
    }
    // The day's figures.
    this.open = null;
    this.high = null;
    this.low = null;
    this.last = null;
    this.numTrades = 0;
    this.volToday = 0;
    this.valToday = 0;
    this.changedAt = 0;
  }

  randomQuantity(level) {
    return Math.max(1, Math.round(this.rng.logUniform(1, 200) * (1 + level / 10)));
  }

  // Brings the book forward to the market's step.
  catchUp() {
    while (this.stepNo < this.market.stepNo) {
      this.stepNo++;
      if (this.rng.chance(0.7)) {
        const ops = this.rng.int(1, 3);
        for (let i = 0; i < ops; i++) this.change();
        this.changedAt = this.stepNo;
      }
      if (this.market.tradesPerStep) {
        for (let i = 0; i < this.market.tradesPerStep; i++) {
          this.trade(this.rng.chance(0.5) ? 'B' : 'S');
          this.keepSpread();
        }
        this.changedAt = this.stepNo;
      }
    }
    return this;
  }

  change() {
    const r = this.rng.next();
    const side = this.rng.chance(0.5) ? this.bids : this.offers;
    if (r < 0.4) {
      // a quantity changes, most often near the top
      const i = Math.min(side.length - 1, Math.floor(this.rng.logUniform(1, side.length + 1)) - 1);
      side[i][1] = this.rng.chance(0.5) ? Math.max(1, side[i][1] + this.rng.int(-side[i][1] + 1, side[i][1])) : this.randomQuantity(i);
    } else if (r < 0.6) {
      for (let tries = 0; tries < 3 && !this.addLevel(side); tries++);
    } else if (r < 0.7) {
      if (side.length > MIN_DEPTH) side.splice(this.rng.int(1, side.length - 1), 1);
    } else {
      this.trade(side === this.offers ? 'B' : 'S');
    }
    this.keepSpread();
  }

  addLevel(side) {
    if (side.length >= this.maxDepth) return true;
    const step = this.security.minstep;
    const isBid = side === this.bids;
    // a new price one to three steps beyond a random level, unless it is taken
    const i = this.rng.int(0, side.length - 1);
    const price = side[i][0] + (isBid ? -1 : 1) * step * this.rng.int(1, 3);
    if (price <= 0 || side.some((l) => l[0] === price)) return false;
    side.push([price, this.randomQuantity(i + 1)]);
    side.sort(isBid ? (a, b) => b[0] - a[0] : (a, b) => a[0] - b[0]);
    return true;
  }

  // An aggressive order of the given direction meets the best level of the other side.
  trade(buysell) {
    const side = buysell === 'B' ? this.offers : this.bids;
    const best = side[0];
    const quantity = this.rng.chance(0.2) ? best[1] : this.rng.int(1, best[1]);
    const price = best[0];
    best[1] -= quantity;
    if (best[1] <= 0) side.shift();
    if (this.tradeStep !== this.stepNo) {
      this.tradeStep = this.stepNo;
      this.tradeCount = 0;
    }
    this.tradeCount++;
    const sec = this.security;
    const priceValue = price / 10 ** sec.decimals;
    const value = priceValue * quantity * sec.lotsize * (sec.kind === 'bonds' ? sec.facevalue / 100 : 1);
    const trade = {
      tradeno: this.market.tradeNumber(this.stepNo, this.bookIndex, this.tradeCount),
      stepNo: this.stepNo,
      boardid: this.board.boardid,
      secid: sec.secid,
      price,
      quantity,
      value: Math.round(value * 100) / 100,
      buysell,
    };
    this.trades.push(trade);
    if (this.trades.length > TRADE_HISTORY) this.trades.shift();
    if (this.open === null) this.open = price;
    this.high = this.high === null ? price : Math.max(this.high, price);
    this.low = this.low === null ? price : Math.min(this.low, price);
    this.last = price;
    this.numTrades++;
    this.volToday += quantity;
    this.valToday = Math.round((this.valToday + trade.value) * 100) / 100;
  }

  // Keeps both sides between MIN_DEPTH and MAX_DEPTH levels and the spread within a few steps.
  keepSpread() {
    const step = this.security.minstep;
    while (this.bids.length < MIN_DEPTH) {
      const deepest = this.bids.length ? this.bids[this.bids.length - 1][0] : this.offers[0][0] - step;
      const price = deepest - step * this.rng.int(1, 2);
      if (price <= 0) break;
      this.bids.push([price, this.randomQuantity(this.bids.length)]);
    }
    while (this.offers.length < MIN_DEPTH) {
      const deepest = this.offers.length ? this.offers[this.offers.length - 1][0] : this.bids[0][0] + step;
      this.offers.push([deepest + step * this.rng.int(1, 2), this.randomQuantity(this.offers.length)]);
    }
    const spread = (this.offers[0][0] - this.bids[0][0]) / step;
    if (spread > 4) {
      // a new best quote inside the spread
      const isBid = this.rng.chance(0.5);
      const price = isBid ? this.bids[0][0] + step * this.rng.int(1, spread - 1) : this.offers[0][0] - step * this.rng.int(1, spread - 1);
      const side = isBid ? this.bids : this.offers;
      if (side.length >= this.maxDepth) side.pop();
      side.unshift([price, this.randomQuantity(0)]);
    }
  }

  // Copies of both sides, best first.
  levels(depth = this.maxDepth) {
    return {
      bids: this.bids.slice(0, depth).map((l) => [l[0], l[1]]),
      offers: this.offers.slice(0, depth).map((l) => [l[0], l[1]]),
    };
  }

  tradesAfter(tradeno) {
    return this.trades.filter((t) => t.tradeno > tradeno);
  }
}

class Market {
  // clock: { startMs, stepMs } maps steps to times; bookDepth (levels per side, 0: drawn) and
  // tradesPerStep (trades of every book in each step on top of the drawn ones) size the load.
  constructor(universe, clock = {}) {
    this.universe = universe;
    this.stepNo = 0;
    this.startMs = clock.startMs ?? Date.now();
    this.stepMs = clock.stepMs ?? 200;
    this.bookDepth = clock.bookDepth || 0;
    this.tradesPerStep = clock.tradesPerStep || 0;
    this.tradeSlots = Math.max(TRADES_PER_BOOK_STEP, 10 * this.tradesPerStep + TRADES_PER_BOOK_STEP);
    this.books = new Map();
  }

  step(count = 1) {
    this.stepNo += count;
    return this.stepNo;
  }

  timeOfStep(stepNo) {
    return this.startMs + stepNo * this.stepMs;
  }

  // The book of a security on a board, at the current step; null where the board keeps no book.
  book(boardid, secid) {
    const board = this.universe.board(boardid);
    if (!board || !board.hasBook) return null;
    const security = board.bySecid.get(secid);
    if (!security) return null;
    const key = `${boardid}|${secid}`;
    let book = this.books.get(key);
    if (!book) {
      book = new Book(this, board, security);
      this.books.set(key, book);
    }
    return book.catchUp();
  }

  // Trade numbers are unique across the exchange: each book numbers its trades from its own base.
  // Every book's place in the universe, fixed by the seed.
  bookIndex(board, security) {
    const u = this.universe;
    return u.securityIndex.get(security.secid) * u.boardIndex.size + u.boardIndex.get(board.boardid);
  }

  // Trade numbers grow with the market step across every book, as the exchange's do, so that a
  // client asking for the trades after the last number it saw gets every later trade of every book;
  // within a step they follow the books' places (books catch up lazily, so no other order is fixed).
  tradeNumber(stepNo, bookIndex, n) {
    const u = this.universe;
    return ((stepNo + 1) * u.securityIndex.size * u.boardIndex.size + bookIndex) * this.tradeSlots + n;
  }

  // The day's figures of a security on a board (book and trades where the board has a book).
  marketData(board, security) {
    const data = {
      boardid: board.boardid,
      secid: security.secid,
      prevprice: security.prevprice,
      bid: null,
      offer: null,
      open: null,
      high: null,
      low: null,
      last: null,
      numTrades: 0,
      volToday: 0,
      valToday: 0,
      changedAt: 0,
    };
    if (security.kind === 'index') {
      data.last = this.indexValue(security);
      data.changedAt = this.stepNo;
      return data;
    }
    const book = this.book(board.boardid, security.secid);
    if (!book) return data;
    Object.assign(data, {
      bid: book.bids.length ? book.bids[0][0] : null,
      offer: book.offers.length ? book.offers[0][0] : null,
      open: book.open,
      high: book.high,
      low: book.low,
      last: book.last,
      numTrades: book.numTrades,
      volToday: book.volToday,
      valToday: book.valToday,
      changedAt: book.changedAt,
    });
    return data;
  }

  // Unscaled value (2 decimals) of an index from its members' last prices.
  indexValue(index) {
    let ratio = 0;
    for (const c of index.constituents) {
      const sec = this.universe.security(c.secid);
      const book = this.book(c.boardid, c.secid);
      const last = book && book.last !== null ? book.last : sec.prevprice;
      ratio += c.weight * (last / sec.prevprice);
    }
    return Math.round(index.prevprice * ratio);
  }
}

module.exports = { Market, Book, MIN_DEPTH, MAX_DEPTH };
