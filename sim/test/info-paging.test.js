'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestSimulator, control } = require('./helpers/client');
const { avkJson, rowsOf } = require('./helpers/http');

const M = 'engines/stock/markets/shares';

async function started(t, options) {
  const sim = await startTestSimulator(options);
  t.after(() => sim.close());
  return sim;
}

// Pages through trades as the terminal does: next number after the last, until a short page.
async function allTrades(sim, path, numbering) {
  const pages = [];
  let next = 0;
  for (let guard = 0; guard < 100; guard++) {
    const query = numbering === 'RECNO' ? `recno=${next}&next_trade=1` : `tradeno=${next}`;
    const rows = rowsOf((await avkJson(sim, `${path}?${query}`)).json.trades);
    pages.push(rows);
    if (rows.length < 50) break;
    const last = rows[rows.length - 1][numbering];
    next = numbering === 'RECNO' ? last : last + 1;
  }
  return pages;
}

test('trades come in pages of 50 until a short page', async (t) => {
  const sim = await started(t, { tradesPerStep: 1 });
  sim.market.step(150);
  for (const [boardid, market, numbering] of [['KBMN', M, 'TRADENO'], ['FUTK', 'engines/futures/markets/main', 'RECNO']]) {
    await t.test(boardid, async () => {
      const sec = sim.universe.board(boardid).securities[0];
      const book = sim.market.book(boardid, sec.secid);
      const pages = await allTrades(sim, `${market}/boards/${boardid}/securities/${sec.secid}/trades.json`, numbering);
      assert.ok(pages.length >= 3, `${pages.length} pages`);
      for (const page of pages.slice(0, -1)) assert.equal(page.length, 50);
      assert.ok(pages[pages.length - 1].length < 50);
      const numbers = pages.flat().map((r) => r[numbering]);
      assert.deepEqual(numbers, book.trades.map((x) => x.tradeno), 'every trade once, in order');
    });
  }
  await t.test('a board without a security merges its books in number order', async () => {
    const rows = rowsOf((await avkJson(sim, `${M}/boards/KBMN/trades.json?tradeno=0`)).json.trades);
    assert.equal(rows.length, 50);
    for (let i = 1; i < rows.length; i++) assert.ok(rows[i].TRADENO > rows[i - 1].TRADENO);
  });
});

test('history, listing and search page by start until an empty page', async (t) => {
  const sim = await started(t, { pageListing: 4, pageSearch: 5 });
  const pageAll = async (text, block) => {
    const pages = [];
    for (let start = 0; ; ) {
      const rows = (await avkJson(sim, `${text}&start=${start}`)).json[block].data;
      pages.push(rows.length);
      if (!rows.length) break;
      start += rows.length;
    }
    return pages;
  };
  await t.test('history of a board over a month', async () => {
    const { json } = await avkJson(sim, `history/${M}/boards/KBMN/dates.json`);
    const till = json.dates.data[0][1];
    const from = `${till.slice(0, 8)}01`;
    const pages = await pageAll(`history/${M}/boards/KBMN/securities.json?from=${from}&till=${till}`, 'history');
    const days = new Set();
    const all = [];
    for (let start = 0; ; start += 100) {
      const rows = rowsOf((await avkJson(sim, `history/${M}/boards/KBMN/securities.json?from=${from}&till=${till}&start=${start}`)).json.history);
      if (!rows.length) break;
      all.push(...rows);
    }
    for (const r of all) days.add(r.TRADEDATE);
    assert.equal(all.length, days.size * sim.universe.board('KBMN').securities.length);
    assert.deepEqual(pages.slice(0, -2).filter((n) => n !== 100), [], 'full pages of 100');
    assert.equal(pages[pages.length - 1], 0);
    assert.ok([...days].every((d) => d >= from && d <= till && ![0, 6].includes(new Date(`${d}T00:00:00Z`).getUTCDay())), 'business days only');
  });
  await t.test('history of one day', async () => {
    const { json } = await avkJson(sim, `history/${M}/boards/KBMN/dates.json`);
    const day = json.dates.data[0][1];
    const rows = rowsOf((await avkJson(sim, `history/${M}/boards/KBMN/securities.json?date=${day}&start=0`)).json.history);
    assert.equal(rows.length, sim.universe.board('KBMN').securities.length);
    assert.ok(rows.every((r) => r.TRADEDATE === day && r.LOW <= r.HIGH));
    // the last day closes at the previous price of the day's securities
    const sec = sim.universe.board('KBMN').securities[0];
    assert.equal(rows.find((r) => r.SECID === sec.secid).CLOSE, sec.prevprice / 10 ** sec.decimals);
  });
  await t.test('listing of a board group', async () => {
    assert.deepEqual(await pageAll(`history/${M}/boardgroups/7/listing.json?status=nottraded`, 'securities'), [4, 2, 0]);
  });
  await t.test('search for a Cyrillic name', async () => {
    // the terminal escapes every byte of the UTF-8 text
    const escape = (text) => [...Buffer.from(text, 'utf8')].map((b) => `%${b.toString(16).toUpperCase()}`).join('');
    const pages = await pageAll(`securities.json?q=${escape('пао')}`, 'securities');
    assert.ok(pages.length >= 4 && pages.slice(0, -2).every((n) => n === 5), pages.join(','));
    const rows = rowsOf((await avkJson(sim, `securities.json?q=${escape('УРАЛ')}&start=0`)).json.securities);
    const expected = [...sim.universe.securities.values()].filter((x) => [x.shortname, x.secname].some((v) => v.toLowerCase().includes('урал')));
    assert.deepEqual(rows.map((r) => r.secid).sort(), expected.map((x) => x.secid).sort());
    assert.ok(rows.length >= 2);
  });
});

test('seqnum gives only changed rows; a data version raise restarts the numbering', async (t) => {
  const sim = await started(t);
  const text = (seqnum) => `${M}/boards/KBMN/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=${seqnum}`;
  sim.market.step(5);
  const first = (await avkJson(sim, text(0))).json;
  const all = rowsOf(first.marketdata);
  assert.equal(all.length, sim.universe.board('KBMN').securities.length);
  const [version, seqnum] = first.dataversion.data[0];
  assert.equal(version, 1);
  assert.equal(seqnum, Math.max(...all.map((r) => r.SEQNUM)));

  assert.equal((await avkJson(sim, text(seqnum + 1))).json.marketdata.data.length, 0, 'nothing changed yet');
  sim.market.step();
  const changed = rowsOf((await avkJson(sim, text(seqnum + 1))).json.marketdata);
  const expected = sim.universe.board('KBMN').securities.filter((s) => sim.market.book('KBMN', s.secid).changedAt === sim.market.stepNo);
  assert.ok(changed.length > 0 && changed.length < all.length);
  assert.deepEqual(changed.map((r) => r.SECID).sort(), expected.map((s) => s.secid).sort());
  assert.ok(changed.every((r) => r.SEQNUM > seqnum));

  const raised = await control(sim, '/info/dataversion', { board: 'KBMN' });
  assert.deepEqual(raised.body.versions, { KBMN: 2 });
  const last = Math.max(...changed.map((r) => r.SEQNUM));
  const after = (await avkJson(sim, text(last + 1))).json;
  assert.equal(after.marketdata.data.length, 0, 'an old seqnum gets nothing in the new version');
  assert.deepEqual(after.dataversion.data[0], [2, 1]);
  const restarted = rowsOf((await avkJson(sim, text(0))).json.marketdata);
  assert.equal(restarted.length, all.length);
  assert.ok(restarted.every((r) => r.SEQNUM === 1));
  // other boards keep theirs
  const other = (await avkJson(sim, 'engines/stock/markets/bonds/boards/KGOV/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0')).json;
  assert.equal(other.dataversion.data[0][0], 1);
});

test('candles: borders of the kept intervals, pages of 50 from "from", coarser candles from finer ones', async (t) => {
  const sim = await started(t, { tradesPerStep: 1 });
  sim.market.step(100);
  const sec = sim.universe.board('KBMN').securities[2];
  const base = `${M}/boards/KBMN/securities/${sec.secid}`;
  const borders = rowsOf((await avkJson(sim, `${base}/candleborders.json?avk.only=borders`)).json.borders);
  assert.deepEqual(borders.map((b) => b.interval), [1, 10, 60, 24, 7, 31, 4]);
  assert.ok(borders.every((b) => b.board_group_id === 7 && b.begin < b.end));
  const candles = async (interval, from) => rowsOf((await avkJson(sim, `${base}/candles.json?interval=${interval}&from=${from.replace(' ', '%20')}&till=2099-12-31%2000:00:00&start=0`)).json.candles);

  // page on from the last candle's begin, as the terminal does, until a short page
  const minutes = [];
  let from = borders[0].begin;
  for (let guard = 0; guard < 200; guard++) {
    const page = await candles(1, from);
    assert.ok(page.length <= 50);
    assert.ok(page.every((c) => c.begin >= from));
    minutes.push(...(minutes.length ? page.slice(1) : page));
    if (page.length < 50) break;
    from = page[page.length - 1].begin;
  }
  assert.ok(minutes.length > 3 * 520, `${minutes.length} minute candles`);
  assert.equal(new Set(minutes.map((c) => c.begin)).size, minutes.length);

  const fives = await candles(5, borders[0].begin);
  const first = fives[0];
  const inside = minutes.filter((c) => c.begin >= first.begin && c.begin <= first.end);
  assert.equal(inside.length, 5);
  assert.equal(first.high, Math.max(...inside.map((c) => c.high)));
  assert.equal(first.low, Math.min(...inside.map((c) => c.low)));
  assert.equal(first.open, inside[0].open);
  assert.equal(first.close, inside[4].close);
  assert.equal(first.volume, inside.reduce((a, c) => a + c.volume, 0));
  assert.match(first.end, / \d\d:\d4:59$/);

  const days = await candles(24, '2000-01-01 00:00:00');
  assert.equal(days.length, 50, 'a full page of days');
  const today = (await candles(24, borders[3].end.slice(0, 10) + ' 00:00:00'));
  assert.equal(today.length, 1, "today's candle from the book");
  assert.equal(today[0].close, sim.market.book('KBMN', sec.secid).last / 10 ** sec.decimals);
});

test('size options load both services', async (t) => {
  const sim = await started(t, { shares: 300, bookDepth: 50 });
  const { json } = await avkJson(sim, `${M}/boards/KBMN/securities.json?avk.only=securities,dataversion&lang=ru&seqnum=0`);
  assert.ok(json.securities.data.length >= 300);
  const sec = sim.universe.board('KBMN').securities[250];
  const book = rowsOf((await avkJson(sim, `${M}/boards/KBMN/securities/${sec.secid}/orderbook.json`)).json.orderbook);
  assert.equal(book.filter((r) => r.BUYSELL === 'S').length, 50);
  assert.equal(book.filter((r) => r.BUYSELL === 'B').length, 50);
});
