'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('zlib');
const { startTestSimulator, control } = require('./helpers/client');
const { avk, infoLog, request } = require('./helpers/http');

const M = 'engines/stock/markets/shares';
const SECS = `${M}/boards/KBMN/securities.json?avk.only=securities,dataversion&lang=ru&seqnum=0`;

async function started(t, options) {
  const sim = await startTestSimulator(options);
  t.after(() => sim.close());
  return sim;
}

test('latency delays answers of a kind', async (t) => {
  const sim = await started(t);
  // a delay far above a loaded machine's answer time, so the undelayed bound holds under load
  assert.equal((await control(sim, '/info/latency', { kind: 'trades', ms: 2000 })).status, 200);
  const share = sim.universe.board('KBMN').securities[0].secid;
  let start = Date.now();
  await avk(sim, `${M}/boards/KBMN/securities/${share}/trades.json?tradeno=0`);
  assert.ok(Date.now() - start >= 1990, 'trades delayed');
  start = Date.now();
  await avk(sim, 'turnovers.json?lang=ru');
  assert.ok(Date.now() - start < 1500, 'other kinds not');
  await control(sim, '/info/latency', { kind: '*', ms: 200 });
  start = Date.now();
  await avk(sim, 'turnovers.json?lang=ru');
  assert.ok(Date.now() - start >= 190);
  for (const body of [{ kind: 'nosuch', ms: 1 }, { kind: 'trades', ms: -1 }, { kind: 'trades' }]) {
    assert.equal((await control(sim, '/info/latency', body)).status, 400, JSON.stringify(body));
  }
});

test('failures on command answer the next requests of a kind', async (t) => {
  const sim = await started(t);
  for (const status of [401, 403, 404, 407, 500, 503]) {
    await t.test(String(status), async () => {
      await control(sim, '/info/fail', { kind: 'turnovers', status, count: 2 });
      const statuses = [];
      for (let i = 0; i < 3; i++) statuses.push((await avk(sim, 'turnovers.json?lang=ru')).status);
      assert.deepEqual(statuses, [status, status, 200]);
      assert.equal((await avk(sim, 'index.xml?lang=ru')).status, 200, 'another kind passes');
    });
  }
  await t.test('proxy and sign-on challenges carry their headers', async () => {
    await control(sim, '/info/fail', { kind: '*', status: 407 });
    assert.match((await avk(sim, 'turnovers.json?lang=ru')).headers['proxy-authenticate'], /^Basic /);
    await control(sim, '/info/fail', { kind: 'signon', status: 503 });
    assert.equal((await request(sim, 'signon', '/authenticate')).status, 503);
  });
  await t.test('409 with a key, cleared by the resend headers', async () => {
    await control(sim, '/info/fail', { kind: 'tree', status: 409, count: 5, key: 'k1' });
    const res = await avk(sim, 'index.xml?lang=ru');
    assert.equal(res.status, 409);
    assert.deepEqual(JSON.parse(res.body), { key: 'k1' });
    const resent = await avk(sim, 'index.xml?lang=ru', { headers: { 'Vorna-Kordent-Conflict-Resolution': 'change', 'Vorna-Kordent-Conflict-Key': 'k1' } });
    assert.equal(resent.status, 200);
    await control(sim, '/info/reset');
    assert.equal((await avk(sim, 'index.xml?lang=ru')).status, 200, 'reset drops the failures');
  });
  for (const body of [{ status: 302 }, { status: 500, count: 0 }, { kind: 'x', status: 500 }]) {
    assert.equal((await control(sim, '/info/fail', body)).status, 400, JSON.stringify(body));
  }
});

test('empty static answers, then full ones', async (t) => {
  const sim = await started(t);
  await control(sim, '/info/empty-static', { count: 2 });
  assert.equal((await control(sim, '/status')).body.info.controls.emptyStatic, 2, 'the status shows the controls');
  const lengths = [];
  for (let i = 0; i < 3; i++) lengths.push(JSON.parse((await avk(sim, SECS)).body).securities.data.length);
  assert.deepEqual(lengths.map((n) => n > 0), [false, false, true]);
  // market data are never emptied
  await control(sim, '/info/empty-static', {});
  assert.ok(JSON.parse((await avk(sim, `${M}/boards/KBMN/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0`)).body).marketdata.data.length > 0);
  assert.equal(JSON.parse((await avk(sim, SECS)).body).securities.data.length, 0);
});

test('gzip modes', async (t) => {
  const sim = await started(t);
  const plain = (await avk(sim, SECS, { headers: { 'Accept-Encoding': 'identity' } })).raw;
  assert.equal(JSON.parse(plain).securities.data.length > 0, true);
  const cases = [
    ['auto', (res) => {
      assert.equal(res.headers['content-encoding'], 'gzip');
      assert.deepEqual(zlib.gunzipSync(res.raw), plain);
    }],
    ['off', (res) => {
      assert.equal(res.headers['content-encoding'], undefined);
      assert.deepEqual(res.raw, plain);
    }],
    ['damaged', (res) => {
      assert.equal(res.headers['content-encoding'], 'gzip');
      assert.throws(() => zlib.gunzipSync(res.raw));
      // the part before the damage still decodes
      const chunks = [];
      const inflate = zlib.createGunzip({ chunkSize: 256 });
      inflate.on('data', (d) => chunks.push(d));
      return new Promise((resolve) => {
        inflate.on('error', () => {
          const got = Buffer.concat(chunks);
          assert.ok(got.length > 0 && got.length <= plain.length / 2, `decoded ${got.length} of ${plain.length}`);
          assert.deepEqual(got, plain.subarray(0, got.length));
          resolve();
        });
        inflate.end(res.raw);
      });
    }],
    ['unsigned', (res) => {
      assert.equal(res.headers['content-encoding'], 'gzip');
      assert.deepEqual(res.raw, plain, 'labelled gzip, sent plain');
    }],
    ['deflate', (res) => {
      assert.equal(res.headers['content-encoding'], 'deflate');
      assert.deepEqual(zlib.inflateRawSync(res.raw), plain);
    }],
  ];
  for (const [mode, check] of cases) {
    await t.test(mode, async () => {
      assert.equal((await control(sim, '/info/gzip', { mode })).status, 200);
      const res = await avk(sim, SECS);
      assert.equal(Number(res.headers['content-length']), res.raw.length);
      await check(res);
    });
  }
  await t.test('a request that does not accept gzip gets plain text in every mode', async () => {
    await control(sim, '/info/gzip', { mode: 'damaged' });
    assert.deepEqual((await avk(sim, SECS, { headers: { 'Accept-Encoding': '' } })).raw, plain);
  });
  assert.equal((await control(sim, '/info/gzip', { mode: 'brotli' })).status, 400);
});

test('the Date header: normal, skewed, missing', async (t) => {
  const sim = await started(t);
  const dateOf = async () => (await avk(sim, 'turnovers.json?lang=ru')).headers.date;
  assert.ok(Math.abs(Date.parse(await dateOf()) - Date.now()) < 5000);
  await control(sim, '/info/date', { mode: 'normal', skewMs: 3600000 });
  assert.ok(Math.abs(Date.parse(await dateOf()) - Date.now() - 3600000) < 5000);
  await control(sim, '/info/date', { mode: 'missing' });
  assert.equal(await dateOf(), undefined);
  await control(sim, '/info/reset');
  assert.ok(await dateOf());
  assert.equal((await control(sim, '/info/date', { mode: 'late' })).status, 400);
});

test('the request log: since, clear', async (t) => {
  const sim = await started(t);
  await avk(sim, 'index.xml?lang=ru');
  await avk(sim, 'nothing.json');
  const log = await infoLog(sim);
  assert.deepEqual(log.requests.map((r) => [r.seq, r.kind, r.status, r.listener]), [[1, 'tree', 200, 'info'], [2, '', 404, 'info']]);
  assert.equal(log.last, 2);
  for (const r of log.requests) {
    assert.ok(Date.parse(r.time) > 0);
    assert.match(r.host, /^127\.0\.0\.1:\d+$/);
  }
  assert.deepEqual((await infoLog(sim, 1)).requests.map((r) => r.seq), [2]);
  assert.equal((await control(sim, '/info/log/clear')).status, 200);
  assert.deepEqual((await infoLog(sim)).requests, []);
  await avk(sim, 'index.xml?lang=ru');
  assert.deepEqual((await infoLog(sim)).requests.map((r) => r.seq), [3], 'numbers go on after a clear');
});
