'use strict';
// The flood (market steps back to back, each once the last one's frames are written) and the sent log
// (when each MESSAGE frame was handed to its socket), as the streaming benchmark uses them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestClient, startTestSimulator, control } = require('./helpers/client');

async function sentLog(sim, since = 0) {
  const res = await fetch(`http://127.0.0.1:${sim.ports.control}/sent?since=${since}`);
  return { status: res.status, body: await res.json() };
}

test('the flood steps the market back to back; the sent log notes every MESSAGE once written', async (t) => {
  for (const kind of ['tcp', 'ws']) {
    await t.test(kind, async () => {
      const sim = await startTestSimulator({ sentLog: true });
      const c = await TestClient.open(sim, kind);
      try {
        assert.equal((await c.logon()).command, 'CONNECTED');
        const board = sim.universe.board('KBMN');
        const ticker = `${board.market.scope}.KBMN.${board.securities[0].secid}`;
        const first = await c.subscribe('b', 'ZRSE.orderbooks', `TICKER='${ticker}'`);
        assert.equal(first.command, 'MESSAGE');
        const stepBefore = sim.market.stepNo;
        assert.deepEqual((await control(sim, '/set', { flood: true })).body, { ok: true, flood: true });
        const received = [];
        for (let seq = 2; seq <= 40; seq++) {
          const p = await c.packet('b', 5000);
          received.push([p.properties.seqnum, performance.timeOrigin + performance.now()]);
          assert.equal(p.properties.seqnum, seq);
        }
        await control(sim, '/set', { flood: false });
        assert.ok(sim.market.stepNo > stepBefore + 30, `${sim.market.stepNo - stepBefore} steps`);
        // frames of the last step may still be on their way to the socket: the log settles first
        let settled = await sentLog(sim);
        for (let i = 0; i < 100; i++) {
          await new Promise((r) => setTimeout(r, 50));
          const again = await sentLog(sim);
          if (again.body.next === settled.body.next) break;
          settled = again;
        }
        const { status, body } = settled;
        assert.equal(status, 200);
        const mine = body.sent.filter(([, sub]) => sub === 'b');
        assert.deepEqual(mine.slice(0, 40).map((e) => e[3]), Array.from({ length: 40 }, (_, i) => i + 1));
        for (const [session, , name] of mine) assert.deepEqual([typeof session, name], ['string', ticker]);
        for (let i = 1; i < mine.length; i++) assert.ok(mine[i][4] >= mine[i - 1][4]);
        // a frame is noted before it arrives
        for (const [seq, at] of received) assert.ok(mine[seq - 1][4] <= at, `packet ${seq}`);
        // paging: what came after a given entry
        const later = await sentLog(sim, 10);
        assert.equal(later.body.next, body.next);
        assert.deepEqual(later.body.sent[0], body.sent[10]);
        // off again, and no tick: the market stands still
        const standing = sim.market.stepNo;
        await new Promise((r) => setTimeout(r, 50));
        assert.equal(sim.market.stepNo, standing);
      } finally {
        c.close();
        await sim.close();
      }
    });
  }
});

test('without the sent log GET /sent says so; the flood setting takes booleans only', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const { status, body } = await sentLog(sim);
  assert.equal(status, 400);
  assert.match(body.error, /sent log is off/);
  assert.equal((await control(sim, '/set', { flood: 3 })).status, 400);
  assert.equal((await control(sim, '/set', { flood: false })).status, 200);
  assert.equal((await sentLog(sim, -1)).status, 400);
});

test('a flood with nobody subscribed keeps stepping, and a session that goes away does not stop it', async (t) => {
  const sim = await startTestSimulator({ flood: true });
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'ws');
  assert.equal((await c.logon()).command, 'CONNECTED');
  const board = sim.universe.board('KBMN');
  await c.subscribe('b', 'ZRSE.orderbooks', `TICKER='${board.market.scope}.KBMN.${board.securities[0].secid}'`);
  c.close(); // frames in flight never get written
  await new Promise((r) => setTimeout(r, 100));
  const step = sim.market.stepNo;
  await new Promise((r) => setTimeout(r, 100));
  assert.ok(sim.market.stepNo > step, 'the flood stopped');
});
