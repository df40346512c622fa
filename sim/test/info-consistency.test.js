'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestClient, startTestSimulator, control, packetOf } = require('./helpers/client');
const { avkJson, rowsOf } = require('./helpers/http');

// A STOMP fixed-point value [unscaled, scale] as a number.
const number = (v) => (Array.isArray(v) ? Number((v[0] / 10 ** v[1]).toFixed(v[1])) : v);

test('one security and book through STOMP and through the information service at the same step', async (t) => {
  const sim = await startTestSimulator();
  const c = await TestClient.open(sim, 'tcp');
  t.after(async () => {
    c.close();
    await sim.close();
  });
  assert.equal((await c.logon()).command, 'CONNECTED');
  await control(sim, '/step', { count: 120 });
  const cases = [
    ['KBMN', 'engines/stock/markets/shares', 0],
    ['KBMN', 'engines/stock/markets/shares', 'URAL.B'],
    ['VXSY', 'engines/currency/markets/pindo', 1],
    ['KCCP', 'engines/stock/markets/ccp', 0],
  ];
  for (const [boardid, market, which] of cases) {
    await t.test(`${boardid} ${which}`, async () => {
      const board = sim.universe.board(boardid);
      const sec = typeof which === 'string' ? sim.universe.security(which) : board.securities[which];
      const ticker = sim.universe.tickerOf(board, sec);
      const id = `r-${boardid}-${which}`;
      c.send('REQUEST', [['destination', `${board.market.scope}.orderbook`], ['selector', `TICKER='${ticker}' and DEPTH='50'`], ['id', id], ['receipt', id]]);
      const reply = packetOf(await c.next((f) => f.header('request-id') === id));
      const code = [...Buffer.from(sec.secid, 'latin1')].map((b) => `%${b.toString(16).toUpperCase()}`).join('');
      const text = /^[0-9A-Za-z_]+$/.test(sec.secid) ? sec.secid : code;
      const { json } = await avkJson(sim, `${market}/boards/${boardid}/securities/${text}/orderbook.json`);
      const streamed = reply.data.map((r) => `${r[2]} ${number(r[3])} ${r[4]}`).sort();
      const served = rowsOf(json.orderbook).map((r) => `${r.BUYSELL} ${r.PRICE} ${r.QUANTITY}`).sort();
      assert.deepEqual(served, streamed);
      assert.ok(served.length >= 20);

      // the day's figures agree with the streamed securities
      c.send('REQUEST', [['destination', `${board.market.scope}.securitylist`], ['selector', `BOARDID='${boardid}'`], ['id', `${id}-l`], ['receipt', `${id}-l`]]);
      await c.next((f) => f.header('request-id') === `${id}-l`);
      const md = rowsOf((await avkJson(sim, `${market}/boards/${boardid}/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0`)).json.marketdata).find((r) => r.SECID === sec.secid);
      const data = sim.market.marketData(board, sec);
      assert.equal(md.NUMTRADES, data.numTrades);
      assert.equal(md.BID, number([data.bid, sec.decimals]));
      assert.equal(md.LAST, data.last === null ? null : number([data.last, sec.decimals]));
    });
  }
});

test('the information service moves with the market', async (t) => {
  const sim = await startTestSimulator({ tick: 20 });
  t.after(() => sim.close());
  const text = 'engines/stock/markets/shares/boards/KBMN/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0';
  const before = (await avkJson(sim, text)).json.dataversion.data[0][1];
  await new Promise((r) => setTimeout(r, 200));
  const after = (await avkJson(sim, text)).json;
  assert.ok(after.dataversion.data[0][1] > before, 'the sequence moves on by itself');
  assert.ok(rowsOf(after.marketdata).some((r) => r.NUMTRADES > 0));
});
