'use strict';
// The past of the universe: daily bars of every security on every board for the business days
// before today, a few delisted securities per board, and candles of every interval. All of it is
// drawn from the seed alone, so one seed always tells the same past. Times here are exchange
// wall-clock milliseconds ("local ms": the exchange's clock read as if it were UTC).

const { Rng } = require('../lib/rng');

const DAY = 86400000;
const MINUTE = 60000;
const HISTORY_DAYS = 300; // business days kept
const INTRADAY_DAYS = 3; // business days before today with minute bars
const SESSION_START = 10 * 60; // minutes after midnight
const SESSION_MINUTES = 520; // 10:00 to 18:40
const DELISTED_PER_BOARD = 3;
const INTERVALS = { 1: 1, 5: 5, 10: 10, 15: 15, 30: 30, 60: 60 }; // minutes of the intraday ones
const CANDLE_INTERVALS = [1, 5, 10, 15, 30, 60, 24, 7, 31, 4];
const BORDER_INTERVALS = [1, 10, 60, 24, 7, 31, 4];

function isBusinessDay(localMs) {
  const d = new Date(localMs).getUTCDay();
  return d !== 0 && d !== 6;
}

function midnight(localMs) {
  return Math.floor(localMs / DAY) * DAY;
}

class History {
  constructor(universe, market, tzMinutes) {
    this.universe = universe;
    this.market = market;
    this.tz = tzMinutes;
    this.today = midnight(market.startMs + tzMinutes * MINUTE);
    this.days = []; // local midnights, oldest first
    for (let d = this.today - DAY; this.days.length < HISTORY_DAYS; d -= DAY) if (isBusinessDay(d)) this.days.unshift(d);
    this.bars = new Map();
    this.minutes = new Map();
    this.delisted = new Map();
  }

  first() {
    return this.days[0];
  }

  last() {
    return this.days[this.days.length - 1];
  }

  // Daily bars of a security on a board, oldest first, ending at its previous price.
  dailyBars(board, security) {
    const key = `${board.boardid}|${security.secid}`;
    let bars = this.bars.get(key);
    if (bars) return bars;
    const rng = new Rng(this.universe.seed, 'history', board.boardid, security.secid);
    const step = security.minstep;
    const toStep = (v) => Math.max(step, Math.round(v / step) * step);
    const scale = 10 ** security.decimals;
    bars = new Array(this.days.length);
    let close = security.prevprice;
    for (let i = this.days.length - 1; i >= 0; i--) {
      const open = toStep(close * Math.exp(rng.normal() * 0.012));
      const high = Math.max(open, close) + step * rng.int(0, 6);
      const low = Math.max(step, Math.min(open, close) - step * rng.int(0, 6));
      const volume = rng.int(50, 20000);
      const waprice = toStep((open + close + high + low) / 4);
      const value = Math.round((waprice / scale) * volume * security.lotsize * (security.kind === 'bonds' ? security.facevalue / 100 : 1) * 100) / 100;
      bars[i] = { date: this.days[i], open, high, low, close, waprice, volume, numtrades: Math.max(1, Math.round(volume / rng.int(5, 40))), value };
      close = toStep(open * Math.exp(rng.normal() * 0.004));
    }
    this.bars.set(key, bars);
    return bars;
  }

  // Delisted securities of a board: made up, never traded today.
  delistedOf(board) {
    let list = this.delisted.get(board.boardid);
    if (list) return list;
    const rng = new Rng(this.universe.seed, 'delisted', board.boardid);
    list = [];
    if (board.securities.length) {
      for (let i = 0; i < DELISTED_PER_BOARD; i++) {
        const from = rng.int(0, this.days.length / 2);
        const till = rng.int(from + 10, this.days.length - 5);
        list.push({
          secid: `X${board.boardid}${i}`,
          shortname: `Былое${i + 1}`,
          name: `АО "Былое-${board.boardid}-${i + 1}"`,
          decimals: rng.int(1, 3),
          from: this.days[from],
          till: this.days[till],
        });
      }
    }
    this.delisted.set(board.boardid, list);
    return list;
  }

  // Minute bars of one past day, [{ begin, open, high, low, close, volume, value }].
  minuteBars(board, security, day) {
    const key = `${board.boardid}|${security.secid}|${day}`;
    let bars = this.minutes.get(key);
    if (bars) return bars;
    const daily = this.dailyBars(board, security).find((b) => b.date === day);
    const rng = new Rng(this.universe.seed, 'minutes', board.boardid, security.secid, String(day));
    const step = security.minstep;
    const scale = 10 ** security.decimals;
    bars = [];
    let price = daily.open;
    for (let m = 0; m < SESSION_MINUTES; m++) {
      // drawn toward the day's close as the session ends
      const target = daily.open + ((daily.close - daily.open) * (m + 1)) / SESSION_MINUTES;
      const next = Math.max(step, Math.round((target + (price - target) * 0.7 + rng.normal() * step * 2) / step) * step);
      const volume = rng.int(1, 60);
      bars.push({
        begin: day + (SESSION_START + m) * MINUTE,
        open: price,
        close: next,
        high: Math.max(price, next) + step * rng.int(0, 2),
        low: Math.max(step, Math.min(price, next) - step * rng.int(0, 2)),
        volume,
        value: Math.round((next / scale) * volume * security.lotsize * 100) / 100,
      });
      price = next;
    }
    this.minutes.set(key, bars);
    return bars;
  }

  // Today's minute bars from the book's trades.
  todayMinutes(board, security) {
    const book = this.market.book(board.boardid, security.secid);
    if (!book) return [];
    const byMinute = new Map();
    for (const t of book.trades) {
      const local = this.market.timeOfStep(t.stepNo) + this.tz * MINUTE;
      const begin = Math.floor(local / MINUTE) * MINUTE;
      let bar = byMinute.get(begin);
      if (!bar) {
        bar = { begin, open: t.price, close: t.price, high: t.price, low: t.price, volume: 0, value: 0 };
        byMinute.set(begin, bar);
      }
      bar.close = t.price;
      bar.high = Math.max(bar.high, t.price);
      bar.low = Math.min(bar.low, t.price);
      bar.volume += t.quantity;
      bar.value = Math.round((bar.value + t.value) * 100) / 100;
    }
    return [...byMinute.values()].sort((a, b) => a.begin - b.begin);
  }

  // Candles of an interval, oldest first: [{ begin, end, open, high, low, close, volume, value }]
  // with local-ms begin and end (end is the last second of the candle).
  candles(board, security, interval) {
    if (INTERVALS[interval]) {
      const minutes = [];
      for (const day of this.days.slice(-INTRADAY_DAYS)) minutes.push(...this.minuteBars(board, security, day));
      minutes.push(...this.todayMinutes(board, security));
      return aggregate(minutes, (b) => Math.floor(b.begin / (INTERVALS[interval] * MINUTE)) * INTERVALS[interval] * MINUTE, (begin) => begin + INTERVALS[interval] * MINUTE - 1000);
    }
    const days = this.dailyBars(board, security).map((b) => ({ begin: b.date, open: b.open, high: b.high, low: b.low, close: b.close, volume: b.volume, value: b.value }));
    const book = this.market.book(board.boardid, security.secid);
    if (book && book.numTrades) days.push({ begin: this.today, open: book.open, high: book.high, low: book.low, close: book.last, volume: book.volToday, value: book.valToday });
    if (interval === 24) return aggregate(days, (b) => b.begin, (begin) => begin + DAY - 1000);
    const periodStart = {
      7: (ms) => ms - ((new Date(ms).getUTCDay() + 6) % 7) * DAY,
      31: (ms) => { const d = new Date(ms); return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), 1); },
      4: (ms) => { const d = new Date(ms); return Date.UTC(d.getUTCFullYear(), Math.floor(d.getUTCMonth() / 3) * 3, 1); },
    }[interval];
    const periodEnd = {
      7: (begin) => begin + 7 * DAY - 1000,
      31: (begin) => { const d = new Date(begin); return Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + 1, 1) - 1000; },
      4: (begin) => { const d = new Date(begin); return Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + 3, 1) - 1000; },
    }[interval];
    return aggregate(days, (b) => periodStart(b.begin), periodEnd);
  }

  // Candle borders: one per interval the service keeps (the others the terminal derives).
  borders(board, security) {
    return BORDER_INTERVALS.map((interval) => {
      const list = this.candles(board, security, interval);
      return list.length ? { interval, begin: list[0].begin, end: list[list.length - 1].end } : null;
    }).filter(Boolean);
  }
}

function aggregate(bars, keyOf, endOf) {
  const out = [];
  for (const b of bars) {
    const begin = keyOf(b);
    const last = out[out.length - 1];
    if (last && last.begin === begin) {
      last.close = b.close;
      last.high = Math.max(last.high, b.high);
      last.low = Math.min(last.low, b.low);
      last.volume += b.volume;
      last.value = Math.round((last.value + b.value) * 100) / 100;
    } else {
      out.push({ begin, end: endOf(begin), open: b.open, high: b.high, low: b.low, close: b.close, volume: b.volume, value: b.value });
    }
  }
  return out;
}

module.exports = { History, CANDLE_INTERVALS, BORDER_INTERVALS, isBusinessDay, DAY, MINUTE };
