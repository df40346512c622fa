'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestSimulator, control } = require('./helpers/client');
const { avk, avkJson, rowsOf, raw, infoLog } = require('./helpers/http');

const TYPES = ['int32', 'int64', 'double', 'string', 'date', 'time', 'datetime'];
const FORMS = { date: /^\d{4}-\d\d-\d\d$/, time: /^\d\d:\d\d:\d\d$/, datetime: /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/ };

// Every percent-escaped byte of a code, as the terminal sends a code with other characters.
function escaped(code) {
  return [...Buffer.from(code, 'latin1')].map((b) => `%${b.toString(16).toUpperCase().padStart(2, '0')}`).join('');
}

async function started(t, options) {
  const sim = await startTestSimulator(options);
  t.after(() => sim.close());
  sim.market.step(400);
  return sim;
}

// Checks a block as the terminal's readers take it.
function checkBlock(name, b, withMeta = true) {
  assert.ok(Array.isArray(b.columns) && Array.isArray(b.data), name);
  if (withMeta) {
    assert.deepEqual(Object.keys(b.metadata), b.columns, `${name}: metadata of every column`);
    for (const [col, m] of Object.entries(b.metadata)) {
      assert.ok(TYPES.includes(m.type), `${name}.${col}: type ${m.type}`);
      if (m.type === 'string') assert.ok(m.bytes > 0 && m.bytes % 3 === 0, `${name}.${col}: bytes ${m.bytes}`);
    }
  } else {
    assert.equal(b.metadata, undefined, `${name}: no metadata with avk.meta=off`);
  }
  for (const row of b.data) {
    assert.equal(row.length, b.columns.length, name);
    if (!withMeta) continue;
    row.forEach((cell, i) => {
      const { type } = b.metadata[b.columns[i]];
      if (cell === null) return;
      if (type === 'string') assert.equal(typeof cell, 'string', `${name}.${b.columns[i]}`);
      else if (FORMS[type]) assert.match(cell, FORMS[type], `${name}.${b.columns[i]}`);
      else assert.equal(typeof cell, 'number', `${name}.${b.columns[i]} is a number`);
      if (type === 'int32' || type === 'int64') assert.ok(Number.isInteger(cell), `${name}.${b.columns[i]}`);
    });
  }
}

test('every request kind answers its blocks with typed columns', async (t) => {
  const sim = await started(t);
  const share = sim.universe.board('KBMN').securities[0].secid;
  const fut = sim.universe.board('FUTK').securities[0].secid;
  const M = 'engines/stock/markets/shares';
  const cases = [
    ['search', `securities.json?q=${encodeURIComponent(share.slice(0, 3))}&start=0`, { securities: ['secid', 'shortname', 'regnumber', 'name', 'isin', 'is_traded', 'type', 'primary_boardid'] }],
    ['secboards', `securities/${share}.json`, { description: ['name', 'title', 'value'], boards: ['secid', 'boardid', 'board_group_id', 'market_id', 'engine', 'is_primary'] }],
    ['columns of securities', `${M}/securities/columns.json?lang=en`, { securities: ['id', 'name', 'short_title', 'title', 'type', 'precision', 'is_hidden'], marketdata: ['name'] }],
    ['columns of history', `history/${M}/securities/columns.json?lang=ru`, { history: ['name'] }],
    ['columns of listing', `history/${M}/listing/columns.json?lang=ua`, { securities: ['name'] }],
    ['columns of trades', `${M}/trades/columns.json?lang=ru`, { trades: ['name'] }],
    ['columns of turnovers', 'turnovers/columns.json?lang=ru', { turnovers: ['name'] }],
    ['columns of an engine\'s turnovers', 'engines/stock/turnovers/columns.json?lang=en', { turnovers: ['name'] }],
    ['dates', `history/${M}/boards/KBMN/dates.json`, { dates: ['from', 'till'] }],
    ['dates of a security', `history/${M}/boards/KBMN/securities/${share}/dates.json`, { dates: ['from', 'till'] }],
    ['history', `history/${M}/boards/KBMN/securities/${share}.json?from=2025-06-01&till=2026-12-31&start=0`,
      { history: ['BOARDID', 'TRADEDATE', 'SHORTNAME', 'SECID', 'NUMTRADES', 'VALUE', 'OPEN', 'LOW', 'HIGH', 'CLOSE', 'WAPRICE', 'VOLUME'], dataversion: ['data_version', 'seqnum'] }],
    ['listing', `history/${M}/boards/KBMN/listing.json?status=nottraded&start=0`, { securities: ['SECID', 'SHORTNAME', 'NAME', 'BOARDID', 'DECIMALS', 'HISTORY_FROM', 'HISTORY_TILL'], dataversion: [] }],
    ['securities', `${M}/boards/KBMN/securities.json?lang=ru&seqnum=0`,
      { securities: ['SECID', 'BOARDID', 'SHORTNAME', 'SECNAME', 'LATNAME', 'ISIN', 'REGNUMBER', 'LOTSIZE', 'DECIMALS', 'MINSTEP', 'PREVPRICE', 'FACEVALUE', 'FACEUNIT', 'CURRENCYID', 'ISSUESIZE', 'STATUS', 'SECTYPE'],
        marketdata: ['SECID', 'BOARDID', 'BID', 'OFFER', 'OPEN', 'HIGH', 'LOW', 'LAST', 'LASTCHANGE', 'LASTCHANGEPRCNT', 'QTY', 'VALUE', 'VOLTODAY', 'VALTODAY', 'NUMTRADES', 'WAPRICE', 'CHANGE', 'LASTTOPREVPRICE', 'TRADINGSTATUS', 'UPDATETIME', 'SYSTIME', 'SEQNUM'],
        dataversion: ['data_version', 'seqnum'] }],
    ['bonds', 'engines/stock/markets/bonds/boardgroups/17/securities.json?avk.only=securities,dataversion&lang=ru&seqnum=0', { securities: ['COUPONPERCENT', 'COUPONPERIOD', 'MATDATE'], dataversion: [] }],
    ['trades', `${M}/boards/KBMN/securities/${share}/trades.json?tradeno=0`, { trades: ['TRADENO', 'TRADETIME', 'BOARDID', 'SECID', 'PRICE', 'QUANTITY', 'VALUE', 'PERIOD', 'BUYSELL', 'SYSTIME', 'DECIMALS'], dataversion: [] }],
    ['trades of a board', `${M}/boards/KBMN/trades.json?tradeno=0`, { trades: ['TRADENO'], dataversion: [] }],
    ['futures trades', `engines/futures/markets/main/boards/FUTK/securities/${fut}/trades.json?recno=0&next_trade=1`, { trades: ['RECNO'], dataversion: [] }],
    ['futures trades asked by tradeno first', `engines/futures/markets/main/boards/FUTK/securities/${fut}/trades.json?tradeno=0`, { trades: ['RECNO'], dataversion: [] }],
    ['orderbook', `${M}/boards/KBMN/securities/${share}/orderbook.json`, { orderbook: ['BOARDID', 'SECID', 'BUYSELL', 'PRICE', 'QUANTITY', 'SEQNUM', 'UPDATETIME', 'DECIMALS'], dataversion: [] }],
    ['turnovers', 'turnovers.json?lang=ru', { turnovers: ['NAME', 'ID', 'VALTODAY', 'VALTODAY_USD', 'NUMTRADES', 'UPDATETIME', 'TITLE'], dataversion: [] }],
    ['turnovers of an engine', 'engines/stock/turnovers.json?lang=en', { turnovers: ['NAME'], dataversion: [] }],
    ['turnovers of a market', `${M}/turnovers.json?lang=en`, { turnovers: ['NAME'], dataversion: [] }],
    ['borders', `${M}/boards/KBMN/securities/${share}/candleborders.json?avk.only=borders`, { borders: ['begin', 'end', 'interval', 'board_group_id'] }],
    ['candles', `${M}/boards/KBMN/securities/${share}/candles.json?interval=24&from=2026-01-01%2000:00:00&till=2099-12-31%2000:00:00&start=0`,
      { candles: ['open', 'close', 'high', 'low', 'value', 'volume', 'begin', 'end'] }],
  ];
  for (const [name, text, blocks] of cases) {
    await t.test(name, async () => {
      const on = await avkJson(sim, text);
      assert.match(on.headers['content-type'], /^application\/json; charset=utf-8$/);
      assert.deepEqual(Object.keys(on.json).sort(), Object.keys(blocks).sort());
      for (const [blockName, columns] of Object.entries(blocks)) {
        checkBlock(`${name}/${blockName}`, on.json[blockName]);
        for (const c of columns) assert.ok(on.json[blockName].columns.includes(c), `${blockName} has ${c}`);
        assert.ok(on.json[blockName].data.length > 0, `${blockName} has rows`);
      }
      const off = await avkJson(sim, text, { meta: 'off' });
      for (const blockName of Object.keys(blocks)) {
        checkBlock(`${name}/${blockName}`, off.json[blockName], false);
        assert.deepEqual(off.json[blockName].columns, on.json[blockName].columns);
      }
    });
  }
});

test('the answer details the terminal depends on', async (t) => {
  const sim = await started(t);
  const M = 'engines/stock/markets/shares';
  const share = sim.universe.board('KBMN').securities[0];

  await t.test('string sizes and null cells', async () => {
    const { json } = await avkJson(sim, `${M}/boards/KBMN/securities.json?avk.only=securities,dataversion&lang=ru&seqnum=0`);
    const meta = json.securities.metadata;
    assert.deepEqual([meta.SECID.bytes, meta.BOARDID.bytes, meta.SHORTNAME.bytes, meta.SECNAME.bytes, meta.STATUS.bytes], [36, 12, 90, 270, 3]);
    assert.deepEqual(json.dataversion.metadata, { data_version: { type: 'int32' }, seqnum: { type: 'int64' } });
    const md = await avkJson(sim, `engines/stock/markets/ndm/boards/KNGT/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0`);
    assert.ok(rowsOf(md.json.marketdata).every((r) => r.BID === null && r.LAST === null), 'a board without a book has null prices');
  });

  await t.test('avk.only limits the blocks', async () => {
    const { json } = await avkJson(sim, `${M}/boards/KBMN/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0`);
    assert.deepEqual(Object.keys(json), ['marketdata', 'dataversion']);
  });

  await t.test('escaped codes', async () => {
    for (const code of ['KAMA-A', 'URAL.B']) {
      const boards = await avkJson(sim, `securities/${escaped(code)}.json`);
      assert.equal(rowsOf(boards.json.boards)[0].secid, code);
      const book = await avkJson(sim, `${M}/boards/KBMN/securities/${escaped(code)}/orderbook.json`);
      assert.ok(rowsOf(book.json.orderbook).every((r) => r.SECID === code));
    }
    // every byte escaped, plain letters included
    assert.equal((await avkJson(sim, `securities/${escaped(share.secid)}.json`)).json.boards.data[0][0], share.secid);
  });

  await t.test('a blank in from= arrives escaped or raw', async () => {
    const path = `/avk/${M}/boards/KBMN/securities/${share.secid}/candles.json?interval=60&from=2026-01-01`;
    const escapedAnswer = await avkJson(sim, `${M}/boards/KBMN/securities/${share.secid}/candles.json?interval=60&from=2026-01-01%2000:00:00&till=2099-12-31%2000:00:00&start=0`);
    const text = await raw(sim, 'info', `GET ${path} 00:00:00&till=2099-12-31 00:00:00&start=0&avk.meta=on HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    assert.match(text, /^HTTP\/1\.1 200 /);
    assert.deepEqual(JSON.parse(text.slice(text.indexOf('\r\n\r\n') + 4)), escapedAnswer.json);
    assert.ok(escapedAnswer.json.candles.data.length > 0);
  });

  await t.test('a request without avk.meta is answered with metadata and logged as a fault', async () => {
    const res = await avk(sim, 'turnovers.json?lang=ru', { meta: null });
    assert.equal(res.status, 200);
    assert.ok(JSON.parse(res.body).turnovers.metadata);
    const log = await infoLog(sim);
    assert.ok(log.requests.some((r) => r.fault === 'avk.meta missing'));
  });

  await t.test('orderbook rows: offers then bids, each from the highest price down', async () => {
    const { json } = await avkJson(sim, `${M}/boards/KBMN/securities/${share.secid}/orderbook.json`);
    const rows = rowsOf(json.orderbook);
    const sides = rows.map((r) => r.BUYSELL).join('');
    assert.match(sides, /^S+B+$/);
    for (let i = 1; i < rows.length; i++) assert.ok(rows[i].PRICE < rows[i - 1].PRICE, 'prices fall down the table');
  });
});

test('bad requests get clear statuses', async (t) => {
  const sim = await started(t);
  const M = 'engines/stock/markets/shares';
  const share = sim.universe.board('KBMN').securities[0].secid;
  const cases = [
    ['unknown market', 'engines/stock/markets/nosuch/boards/KBMN/securities.json', 404],
    ['unknown board', `${M}/boards/ZZZZ/securities.json`, 404],
    ['board of another market', `${M}/boards/KGOV/securities.json`, 404],
    ['unknown security', `${M}/boards/KBMN/securities/NOSUCH/trades.json?tradeno=0`, 404],
    ['unknown path', 'nothing/here.json', 404],
    ['columns of an unknown engine', 'engines/nosuch/turnovers/columns.json?lang=ru', 404],
    ['bad interval', `${M}/boards/KBMN/securities/${share}/candles.json?interval=2&from=2026-01-01%2000:00:00`, 400],
    ['bad date', `history/${M}/boards/KBMN/securities.json?date=yesterday&start=0`, 400],
    ['bad number', `${M}/boards/KBMN/trades.json?tradeno=x`, 400],
    ['bad escape', 'securities/%ZZ.json', 400],
    ['bad avk.meta', 'turnovers.json', 400, 'maybe'],
  ];
  for (const [name, text, status, meta = 'on'] of cases) {
    await t.test(name, async () => {
      const res = await avk(sim, text, { meta });
      assert.equal(res.status, status);
      assert.equal(typeof JSON.parse(res.body).error, 'string');
      assert.ok(res.headers.date);
    });
  }
  await t.test('methods other than GET', async () => {
    const res = await avk(sim, 'turnovers.json', { method: 'POST' });
    assert.equal(res.status, 405);
  });
  await t.test('never a proxy', async () => {
    const absolute = await raw(sim, 'info', 'GET http://example.com/avk/index.xml?avk.meta=on HTTP/1.1\r\nHost: example.com\r\nConnection: close\r\n\r\n');
    assert.match(absolute, /^HTTP\/1\.1 404 /);
    const tunnel = await raw(sim, 'info', 'CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n');
    assert.match(tunnel, /^HTTP\/1\.1 405 /);
  });
  await t.test('size caps', async () => {
    const long = await raw(sim, 'info', `GET /avk/${'a'.repeat(70 * 1024)} HTTP/1.1\r\nHost: x\r\n\r\n`);
    assert.match(long, /^HTTP\/1\.1 414 /);
    const big = await raw(sim, 'info', `GET /avk/turnovers.json HTTP/1.1\r\nHost: x\r\n${'X-Filler: '.padEnd(1000, 'y')}\r\n`.repeat(1) + `${'X-Filler: y'.padEnd(1000, 'y')}\r\n`.repeat(1100) + '\r\n');
    assert.match(big, /^HTTP\/1\.1 431 /);
  });
  await t.test('a client that half-closes after its request still gets the answer', async () => {
    await control(sim, '/info/latency', { kind: 'turnovers', ms: 100 });
    const text = await new Promise((resolve, reject) => {
      const socket = require('net').connect(sim.ports.info, '127.0.0.1', () => socket.end('GET /avk/turnovers.json?lang=ru&avk.meta=off HTTP/1.1\r\nHost: x\r\n\r\n'));
      const parts = [];
      socket.on('data', (d) => parts.push(d));
      socket.on('end', () => resolve(Buffer.concat(parts).toString('latin1')));
      socket.on('error', reject);
    });
    await control(sim, '/info/reset');
    assert.match(text, /^HTTP\/1\.1 200 OK/);
  });
  await t.test('keep-alive serves several requests on one connection', async () => {
    const one = `GET /avk/turnovers.json?lang=ru&avk.meta=off HTTP/1.1\r\nHost: x\r\n\r\n`;
    const text = await raw(sim, 'info', `${one}${one}GET /avk/index.xml?lang=ru&avk.meta=on HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    assert.equal(text.match(/HTTP\/1\.1 200 OK/g).length, 3);
    // many pipelined requests at once are all answered, in order
    const many = `${one.repeat(150)}GET /avk/nothing.json?avk.meta=on HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`;
    const answers = (await raw(sim, 'info', many)).match(/HTTP\/1\.1 \d+/g);
    assert.equal(answers.length, 151);
    assert.deepEqual([answers[149], answers[150]], ['HTTP/1.1 200', 'HTTP/1.1 404']);
  });
});
