'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestClient, startTestSimulator, control, packetOf } = require('./helpers/client');

const DOMAINS = ['BOOL', 'STRING', 'INTEGER', 'FLOAT', 'FIXED', 'TIME', 'DATE', 'DATETIME', 'ENUM'];

async function online(t, options = {}, kind = 'tcp') {
  const sim = await startTestSimulator(options);
  const c = await TestClient.open(sim, kind);
  t.after(async () => {
    c.close();
    await sim.close();
  });
  assert.equal((await c.logon()).command, 'CONNECTED');
  return { sim, c };
}

function tickerOf(sim, boardid = 'KBMN', n = 0) {
  const board = sim.universe.board(boardid);
  return `${board.market.scope}.${boardid}.${board.securities[n].secid}`;
}

// Checks a packet as the terminal's reader would: properties, known columns, primary columns
// present, one value per column.
function checkPacket(sim, engine, sourceName, packet) {
  const src = sim.service.engines[engine].streams.concat(sim.service.engines[engine].queries).find((s) => s.name === sourceName);
  assert.ok(packet.properties && Number.isInteger(packet.properties.seqnum));
  assert.ok(['snapshot', 'updates', 'removal'].includes(packet.properties.type));
  assert.ok(Number.isInteger(packet.properties.timestamp));
  const fields = packet.columns.map((c) => src.output.find((f) => f.name.toUpperCase() === c.toUpperCase()));
  assert.ok(fields.every(Boolean), `unknown column in ${packet.columns}`);
  assert.equal(fields.filter((f) => f.primary).length, src.output.filter((f) => f.primary).length);
  for (const record of packet.data) {
    assert.equal(record.length, packet.columns.length);
    record.forEach((v, i) => {
      const f = fields[i];
      if (v === null) return assert.ok(!f.primary, `null primary ${f.name}`);
      if (f.type === 'FIXED') return assert.ok(Array.isArray(v) && Number.isInteger(v[0]) && Number.isInteger(v[1]), `${f.name} ${v}`);
      if (f.type === 'INTEGER') return assert.ok(Number.isInteger(v), `${f.name} ${v}`);
      if (f.type === 'FLOAT') return assert.equal(typeof v, 'number');
      if (f.type === 'BOOL') return assert.equal(typeof v, 'boolean');
      if (['TIME', 'DATETIME', 'DATE'].includes(f.type)) return assert.ok(!Number.isNaN(Date.parse(v)), `${f.name} ${v}`);
      return assert.equal(typeof v, 'string');
    });
  }
}

test('the metadata follows the reader rules of the terminal', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'tcp');
  t.after(() => c.close());
  const { structure } = JSON.parse((await c.logon()).text());
  for (const [name, engine] of Object.entries(structure)) {
    const enums = new Set((engine.enums || []).map((e) => e.name.toUpperCase()));
    for (const e of engine.enums) {
      assert.ok(e.caption.en && e.caption.ru, e.name);
      for (const v of e.values) assert.ok(typeof v.id === 'string' && v.caption.en, `${name}.${e.name}`);
    }
    for (const list of ['streams', 'queries', 'actions']) {
      for (const s of engine[list]) {
        assert.ok(s.name && s.caption.en && s.caption.ru, `${name}.${s.name}`);
        assert.ok(!s.kind, 'internal members stay inside');
        if (s.access) assert.ok(['GENERAL', 'PRIVATE', 'STEALTH'].includes(s.access));
        for (const typed of [...s.params, ...s.output]) {
          assert.ok(DOMAINS.includes(typed.type), `${name}.${s.name}.${typed.name} ${typed.type}`);
          assert.ok(typed.caption && typed.caption.en, `${name}.${s.name}.${typed.name} caption`);
          if (typed.type === 'ENUM') assert.ok(enums.has(typed.enum.toUpperCase()), `${typed.name} enum ${typed.enum}`);
        }
      }
    }
  }
  const books = structure.ZRSE.streams.find((s) => s.name === 'orderbooks');
  assert.deepEqual(books.params.map((p) => [p.name, !!p.optional]), [['TICKER', false]]);
  for (const f of ['BOARDID', 'SECID', 'BUYSELL', 'PRICE', 'QUANTITY', 'UPDATETIME', 'DECIMALS']) {
    assert.ok(books.output.some((o) => o.name === f), f);
  }
});

test('an order-book subscription gets a snapshot, then packets with rising sequence numbers', async (t) => {
  for (const [mode, kind] of [['snapshots', 'tcp'], ['updates', 'ws'], ['snapshots', 'hub']]) {
    await t.test(`${mode} over ${kind}`, async (tt) => {
      const { sim, c } = await online(tt, { bookPackets: mode }, kind);
      const ticker = tickerOf(sim);
      const first = await c.subscribe('zrse.orderbooks.x', 'ZRSE.orderbooks', `TICKER='${ticker}'`);
      assert.equal(first.command, 'MESSAGE');
      assert.equal(first.header('destination'), 'ZRSE.orderbooks');
      const snap = packetOf(first);
      checkPacket(sim, 'ZRSE', 'orderbooks', snap);
      assert.equal(snap.properties.type, 'snapshot');
      assert.equal(snap.properties.seqnum, 1);
      const bids = snap.data.filter((r) => r[2] === 'B').length;
      const offers = snap.data.filter((r) => r[2] === 'S').length;
      assert.ok(bids >= 10 && bids <= 50 && offers >= 10 && offers <= 50, `${bids}/${offers}`);
      let seq = 1;
      const types = new Set();
      for (let i = 0; i < 10; i++) {
        await control(sim, '/step', { count: 3 });
      }
      // every step of the market reaches the book within a few packets
      for (let n = 0; n < 5; n++) {
        const p = await c.packet('zrse.orderbooks.x');
        checkPacket(sim, 'ZRSE', 'orderbooks', p);
        assert.equal(p.properties.seqnum, ++seq);
        types.add(p.properties.type);
      }
      if (mode === 'snapshots') assert.deepEqual([...types], ['snapshot']);
      else assert.ok(types.has('updates') && !types.has('snapshot'), [...types].join());
    });
  }
});

test('updates applied to the snapshot give the book the next snapshot shows', async (t) => {
  const { sim, c } = await online(t, { bookPackets: 'updates' });
  const ticker = tickerOf(sim, 'KBMN', 3);
  const first = packetOf(await c.subscribe('b', 'ZRSE.orderbooks', `TICKER='${ticker}'`));
  const book = new Map(first.data.map((r) => [`${r[2]}|${r[3][0]}`, r[4]]));
  for (let i = 0; i < 20; i++) await control(sim, '/step');
  const status = await control(sim, '/status');
  const last = status.body.sessions[0].subscriptions.find((x) => x.id === 'b').seqnum;
  assert.ok(last > 2);
  for (let seq = 2; seq <= last; seq++) {
    const p = await c.packet('b');
    assert.equal(p.properties.seqnum, seq);
    for (const r of p.data) {
      const key = `${r[2]}|${r[3][0]}`;
      if (p.properties.type === 'removal') book.delete(key);
      else book.set(key, r[4]);
    }
  }
  const again = await c.subscribe('b2', 'ZRSE.orderbooks', `TICKER='${ticker}'`);
  const fresh = new Map(packetOf(again).data.map((r) => [`${r[2]}|${r[3][0]}`, r[4]]));
  assert.deepEqual([...book.entries()].sort(), [...fresh.entries()].sort());
});

test('other streams: trades, securities and index values', async (t) => {
  const sim = await startTestSimulator({ users: [{ login: 'u', passcode: 'p' }] });
  const c = await TestClient.open(sim, 'tcp');
  t.after(async () => {
    c.close();
    await sim.close();
  });
  await c.logon('u', 'p', '');
  const cases = [
    ['ZRSE.trades', 'ZRSE', 'trades', `TICKER='${tickerOf(sim)}'`],
    ['ZRSE.securities', 'ZRSE', 'securities', "BOARDID='KBMN'"],
    ['ZRCX.securities', 'ZRCX', 'securities', ''],
    ['INDICES.indexvalues', 'INDICES', 'indexvalues', ''],
  ];
  for (const [destination, engine, source, selector] of cases) {
    const first = await c.subscribe(destination, destination, selector);
    assert.equal(first.command, 'MESSAGE', first.header('message'));
    checkPacket(sim, engine, source, packetOf(first));
  }
  await control(sim, '/step', { count: 20 });
  for (const [destination, engine, source] of cases) {
    const p = await c.packet(destination);
    assert.equal(p.properties.type, 'updates');
    assert.equal(p.properties.seqnum, 2);
    assert.ok(p.data.length > 0);
    checkPacket(sim, engine, source, p);
  }
});

test('SUBSCRIBE errors name the subscription and leave the session up', async (t) => {
  const { sim, c } = await online(t);
  const ticker = tickerOf(sim);
  const cases = [
    ['unknown engine', 'NOPE.orderbooks', `TICKER='${ticker}'`, /Unknown destination/],
    ['unknown source', 'ZRSE.nope', `TICKER='${ticker}'`, /Unknown destination/],
    ['a query is no stream', 'ZRSE.orderbook', `TICKER='${ticker}'`, /not a stream/],
    ['bad selector', 'ZRSE.orderbooks', `TICKER=${ticker}`, /Bad selector/],
    ['missing parameter', 'ZRSE.orderbooks', '', /Missing required parameter "TICKER"/],
    ['unknown parameter', 'ZRSE.orderbooks', `TICKER='${ticker}' and X='1'`, /Unknown parameter/],
    ['unknown ticker', 'ZRSE.orderbooks', "TICKER='ZRSE.KBMN.NOSUCH'", /Unknown ticker/],
    ['ticker of another engine', 'ZRCX.orderbooks', `TICKER='${ticker}'`, /Unknown ticker/],
    ['board without a book', 'ZRSE.orderbooks', `TICKER='${tickerOf(sim, 'KNGT')}'`, /No order book/],
    ['private source for the anonymous login', 'ZRSE.trades', `TICKER='${ticker}'`, /denied/],
  ];
  for (const [name, destination, selector, message] of cases) {
    await t.test(name, async () => {
      const reply = await c.subscribe(`id-${name}`, destination, selector);
      assert.equal(reply.command, 'ERROR');
      assert.equal(reply.header('receipt-id'), `id-${name}`);
      assert.match(reply.header('message'), message);
    });
  }
  const ok = await c.subscribe('ok', 'zrse.ORDERBOOKS', `TICKER='${ticker}'`);
  assert.equal(ok.command, 'MESSAGE');
  const dup = await c.subscribe('ok', 'ZRSE.orderbooks', `TICKER='${ticker}'`);
  assert.equal(dup.command, 'ERROR');
  assert.match(dup.header('message'), /exists already/);
});

test('UNSUBSCRIBE stops the packets of that subscription only', async (t) => {
  const { sim, c } = await online(t);
  await c.subscribe('a', 'ZRSE.orderbooks', `TICKER='${tickerOf(sim, 'KBMN', 0)}'`);
  await c.subscribe('b', 'ZRSE.orderbooks', `TICKER='${tickerOf(sim, 'KBMN', 1)}'`);
  c.send('UNSUBSCRIBE', [['id', 'a']]);
  c.send('UNSUBSCRIBE', [['id', 'never'], ['receipt', 'u1']]);
  assert.match((await c.command('ERROR')).header('message'), /Unknown subscription/);
  await control(sim, '/step', { count: 30 });
  await c.packet('b');
  await control(sim, '/step', { count: 30 });
  await c.packet('b');
  assert.ok(!c.frames.some((f) => f.header('subscription') === 'a'));
  const status = await control(sim, '/status');
  assert.deepEqual(status.body.sessions[0].subscriptions.map((s) => s.id), ['b']);
});

test('REQUEST is answered by one REPLY; errors name the request', async (t) => {
  const { sim, c } = await online(t);
  const ticker = tickerOf(sim);
  c.send('REQUEST', [['destination', 'ZRSE.orderbook'], ['selector', `TICKER='${ticker}' and DEPTH='5'`], ['id', 'request-1'], ['receipt', 'request-1']]);
  const reply = await c.command('REPLY');
  assert.equal(reply.header('request-id'), 'request-1');
  const p = packetOf(reply);
  checkPacket(sim, 'ZRSE', 'orderbook', p);
  assert.equal(p.data.filter((r) => r[2] === 'B').length, 5);
  assert.equal(p.data.filter((r) => r[2] === 'S').length, 5);

  c.send('REQUEST', [['destination', 'ZRSE.securitylist'], ['selector', "BOARDID='VXSY'"], ['id', 'request-2'], ['receipt', 'request-2']]);
  assert.match((await c.command('ERROR')).header('message'), /Unknown board/);
  c.send('REQUEST', [['destination', 'ZRCX.securitylist'], ['id', 'request-3'], ['receipt', 'request-3']]);
  const list = packetOf(await c.command('REPLY'));
  assert.deepEqual(list.data.map((r) => r[1]).sort(), sim.universe.board('VXSY').securities.map((s) => s.secid).sort());
  c.send('REQUEST', [['destination', 'ZRSE.orderbooks'], ['selector', `TICKER='${ticker}'`], ['id', 'request-4'], ['receipt', 'request-4']]);
  const err = await c.command('ERROR');
  assert.equal(err.header('receipt-id'), 'request-4');
  assert.match(err.header('message'), /not a query/);
});

test('two simulators with one seed serve the same books after the same steps', async (t) => {
  const books = [];
  for (const seed of [11, 11, 12]) {
    const { sim, c } = await online(t, { seed, startTime: '2026-03-02T07:00:00Z' });
    await control(sim, '/step', { count: 40 });
    const board = sim.universe.board('VXSY');
    const p = packetOf(await c.subscribe('s', 'ZRCX.orderbooks', `TICKER='ZRCX.VXSY.${board.securities[0].secid}'`));
    books.push(p.data);
  }
  assert.deepEqual(books[0], books[1]);
  assert.notDeepEqual(books[0], books[2]);
});

test('one-shot queries of trades and indices', async (t) => {
  const { sim, c } = await online(t);
  await control(sim, '/step', { count: 50 });
  const ticker = tickerOf(sim);
  const cases = [
    ['ZRSE.lasttrades', `TICKER='${ticker}' and COUNT='3'`, 'ZRSE', 'lasttrades', (p) => assert.equal(p.data.length, 3)],
    ['INDICES.indexlist', '', 'INDICES', 'indexlist', (p) => assert.deepEqual(p.data.map((r) => r[1]), ['QBIX', 'QBTR', 'QBBC', 'QBGB'])],
  ];
  let n = 0;
  for (const [destination, selector, engine, source, check] of cases) {
    const id = `request-${++n}`;
    c.send('REQUEST', [['destination', destination], ['selector', selector], ['id', id], ['receipt', id]]);
    const reply = await c.next((f) => f.header('request-id') === id || f.header('receipt-id') === id);
    assert.equal(reply.command, 'REPLY', reply.header('message'));
    const p = packetOf(reply);
    checkPacket(sim, engine, source, p);
    check(p);
  }
});
