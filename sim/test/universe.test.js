'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { createUniverse, isinCheckDigit } = require('../lib/universe');
const { Market, MIN_DEPTH, MAX_DEPTH } = require('../lib/market');

function summary(seed) {
  const u = createUniverse({ seed });
  const m = new Market(u, { startMs: 0 });
  m.step(300);
  const book = m.book('KBMN', [...u.board('KBMN').securities][0].secid);
  return { secids: [...u.securities.keys()], levels: book.levels(), trades: book.trades.map((t) => [t.tradeno, t.price, t.quantity]) };
}

test('one seed gives one universe and one history', () => {
  assert.deepEqual(summary(7), summary(7));
  assert.notDeepEqual(summary(7).secids, summary(8).secids);
});

test('a book read late equals a book followed step by step', () => {
  const u = createUniverse({ seed: 3 });
  const late = new Market(u, { startMs: 0 });
  const eager = new Market(u, { startMs: 0 });
  const secid = u.board('KBMN').securities[2].secid;
  for (let i = 0; i < 200; i++) {
    eager.step();
    eager.book('KBMN', secid);
  }
  late.step(200);
  assert.deepEqual(late.book('KBMN', secid).levels(), eager.book('KBMN', secid).levels());
});

test('the tree holds engines, markets, groups and boards with unique codes', () => {
  const u = createUniverse({ seed: 1 });
  assert.deepEqual(u.engines.map((e) => e.name), ['stock', 'currency', 'futures']);
  assert.equal(u.board('ADEP').isTraded, false);
  assert.equal(u.board('KBMN').market.scope, 'ZRSE');
  assert.equal(u.board('VXSY').market.scope, 'ZRCX');
  assert.equal(u.board('KIDX').market.scope, 'INDICES');
  assert.equal(u.board('FUTK').market.scope, '');
  for (const b of u.boards.values()) assert.ok(b.boardid.length <= 4, b.boardid);
  assert.equal(new Set(u.boardGroups.map((g) => g.id)).size, u.boardGroups.length);
  for (const s of u.securities.values()) {
    assert.ok(s.prevprice > 0 && Number.isInteger(s.prevprice), s.secid);
    assert.equal(s.prevprice % s.minstep, 0, s.secid);
    if (s.isin) assert.equal(isinCheckDigit(s.isin.slice(0, 11)), s.isin[11], s.isin);
  }
  assert.ok(u.board('KBMN').securities.length >= 30);
  assert.ok(u.board('KBMN').securities.some((s) => /[А-я]/.test(s.shortname)), 'Cyrillic names');
});

test('tickers resolve within their engine only', () => {
  const u = createUniverse({ seed: 1 });
  const sec = u.board('KBMN').securities[0];
  assert.equal(u.resolveTicker('ZRSE', `ZRSE.KBMN.${sec.secid}`).security, sec);
  assert.equal(u.resolveTicker('zrse', `ZRSE.KBMN.${sec.secid}`).security, sec);
  assert.equal(u.resolveTicker('ZRCX', `ZRSE.KBMN.${sec.secid}`), null);
  assert.equal(u.resolveTicker('ZRSE', `ZRSE.VXSY.USDK0TD`), null);
  assert.equal(u.resolveTicker('ZRSE', 'ZRSE.KBMN.NOSUCH'), null);
  assert.equal(u.resolveTicker('ZRSE', 'garbage'), null);
  assert.equal(u.tickerOf(u.board('VXSY'), u.security('USDK0TD')), 'ZRCX.VXSY.USDK0TD');
});

test('books stay plausible as they move', () => {
  const u = createUniverse({ seed: 5 });
  const m = new Market(u, { startMs: 0 });
  const keys = [];
  for (const boardid of ['KBMN', 'KGOV', 'VXSY', 'FUTK']) for (const s of u.board(boardid).securities.slice(0, 3)) keys.push([boardid, s]);
  let trades = 0;
  for (let i = 0; i < 400; i++) {
    m.step();
    for (const [boardid, s] of keys) {
      const book = m.book(boardid, s.secid);
      const { bids, offers } = book.levels();
      assert.ok(bids.length >= MIN_DEPTH - 1 && bids.length <= MAX_DEPTH, `${s.secid} bids ${bids.length}`);
      assert.ok(offers.length >= MIN_DEPTH && offers.length <= MAX_DEPTH, `${s.secid} offers ${offers.length}`);
      assert.ok(bids[0][0] < offers[0][0], `${s.secid} crossed`);
      for (let k = 1; k < bids.length; k++) assert.ok(bids[k][0] < bids[k - 1][0]);
      for (let k = 1; k < offers.length; k++) assert.ok(offers[k][0] > offers[k - 1][0]);
      for (const [p, q] of [...bids, ...offers]) {
        assert.ok(p > 0 && q > 0 && p % s.minstep === 0);
      }
      trades = Math.max(trades, book.numTrades);
    }
  }
  assert.ok(trades > 50, 'trades happen');
});

test('trade numbers rise and are unique across books', () => {
  const u = createUniverse({ seed: 2 });
  const m = new Market(u, { startMs: 0 });
  m.step(300);
  const seen = new Set();
  for (const s of u.board('KBMN').securities.slice(0, 5)) {
    const trades = m.book('KBMN', s.secid).trades;
    for (let i = 1; i < trades.length; i++) assert.ok(trades[i].tradeno > trades[i - 1].tradeno);
    for (const t of trades) {
      assert.ok(!seen.has(t.tradeno));
      seen.add(t.tradeno);
    }
  }
});

test('index values follow their members', () => {
  const u = createUniverse({ seed: 1 });
  const m = new Market(u, { startMs: 0 });
  const index = u.security('QBIX');
  assert.equal(m.indexValue(index), index.prevprice);
  m.step(500);
  assert.notEqual(m.indexValue(index), index.prevprice);
});

test('tree rows refer to each other', () => {
  const u = createUniverse({ seed: 1 });
  const { markets, boardgroups, boards } = u.treeRows();
  const marketIds = new Set(markets.map((m) => m.market_id));
  assert.equal(marketIds.size, markets.length);
  for (const g of boardgroups) assert.ok(marketIds.has(g.market_id));
  for (const b of boards) {
    const group = boardgroups.find((g) => g.board_group_id === b.board_group_id);
    assert.equal(group.market_id, b.market_id, b.boardid);
  }
  const empty = markets.filter((m) => !boardgroups.some((g) => g.market_id === m.market_id));
  assert.deepEqual(empty.map((m) => m.market_name), ['standard'], 'one market without groups');
  for (const m of markets.filter((x) => !empty.includes(x))) {
    assert.equal(boardgroups.filter((g) => g.market_id === m.market_id && g.is_default).length, 1, m.market_name);
  }
  const codes = new Map();
  for (const b of boards) {
    const engine = markets.find((m) => m.market_id === b.market_id).trade_engine_name;
    assert.ok(!codes.has(`${engine}/${b.boardid}`), `board ${b.boardid} repeated in ${engine}`);
    codes.set(`${engine}/${b.boardid}`, b);
  }
  const flagsOf = (name) => markets.find((m) => m.market_name === name);
  assert.equal(flagsOf('otc').has_trades, false);
  assert.equal(flagsOf('otc').has_orderbook, false);
  assert.equal(flagsOf('ccp').has_orderbook, true);
  assert.equal(boards.find((b) => b.boardid === 'ADEP').is_traded, false);
  assert.equal(markets.find((m) => m.market_name === 'index').has_orderbook, false);
});

test('every streaming scope of the terminal has boards with securities', () => {
  const u = createUniverse({ seed: 1 });
  for (const name of ['shares', 'bonds', 'ndm', 'otc', 'ccp', 'repo', 'qnv']) {
    const market = u.markets.find((m) => m.engine.name === 'stock' && m.name === name);
    assert.equal(market.scope, 'ZRSE', name);
    const boards = market.groups.flatMap((g) => g.boards);
    assert.ok(boards.length && boards.every((b) => b.securities.length > 0), name);
  }
  assert.equal(u.markets.find((m) => m.name === 'pindo').scope, 'ZRCX');
  assert.ok(u.board('KCCP').hasBook && u.board('KQNV').hasBook && !u.board('KOTC').hasBook);
});

test('codes that travel escaped are securities of their own', () => {
  const plain = createUniverse({ seed: 1 });
  assert.ok(plain.security('KAMA-A') && plain.security('URAL.B'));
  const sec = plain.security('URAL.B');
  assert.equal(plain.resolveTicker('ZRSE', 'ZRSE.KBMN.URAL.B').security, sec);
});

test('size options grow the universe and the books', () => {
  const u = createUniverse({ seed: 1, shares: 3000, bonds: 200 });
  const shares = [...u.securities.values()].filter((s) => s.kind === 'shares');
  assert.ok(shares.length >= 3000, `${shares.length} shares`);
  assert.equal(new Set(shares.map((s) => s.secid)).size, shares.length);
  const m = new Market(u, { startMs: 0, bookDepth: 50, tradesPerStep: 3 });
  const secid = u.board('KBMN').securities[0].secid;
  m.step();
  const book = m.book('KBMN', secid);
  assert.ok(book.numTrades >= 3);
  assert.ok(book.levels().offers.length >= 45);
  // the defaults keep the universe as it was: the first codes of seed 1 do not move
  assert.deepEqual([...createUniverse({ seed: 1, shares: 40 }).securities.keys()].slice(0, 5), [...createUniverse({ seed: 1 }).securities.keys()].slice(0, 5));
});
