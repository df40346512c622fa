'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestClient, startTestSimulator, control, packetOf } = require('./helpers/client');

async function setup(t, options = {}) {
  const sim = await startTestSimulator(options);
  t.after(() => sim.close());
  return sim;
}

async function subscribed(t, sim, kind = 'tcp') {
  const c = await TestClient.open(sim, kind);
  t.after(() => c.close());
  assert.equal((await c.logon()).command, 'CONNECTED');
  const board = sim.universe.board('KBMN');
  const first = await c.subscribe('s', 'ZRSE.orderbooks', `TICKER='ZRSE.KBMN.${board.securities[0].secid}'`);
  assert.equal(first.command, 'MESSAGE');
  return c;
}

test('refusing log-ons, by option and by control', async (t) => {
  const sim = await setup(t, { refuseLogons: true, refuseMessage: 'Service closed' });
  let c = await TestClient.open(sim, 'tcp');
  let reply = await c.logon();
  assert.equal(reply.command, 'ERROR');
  assert.equal(reply.header('message'), 'Service closed');
  await c.waitClosed();
  assert.equal((await control(sim, '/refuse-logons', { on: false })).body.refuseLogons, '');
  c = await TestClient.open(sim, 'hub');
  assert.equal((await c.logon()).command, 'CONNECTED');
  c.close();
  await control(sim, '/refuse-logons', { on: true, message: 'Maintenance' });
  c = await TestClient.open(sim, 'ws');
  reply = await c.logon();
  assert.equal(reply.header('message'), 'Maintenance');
  assert.equal(reply.header('receipt-id'), 'connect');
  await c.waitClosed();
});

test('a silent server sends nothing; what it generated meanwhile is lost', async (t) => {
  const sim = await setup(t);
  const c = await subscribed(t, sim);
  await control(sim, '/silent', { on: true });
  await control(sim, '/step', { count: 50 });
  const late = await TestClient.open(sim, 'tcp');
  t.after(() => late.close());
  late.send('CONNECT', [['login', 'x'], ['passcode', 'plovy'], ['domain', 'DEMO'], ['receipt', 'connect']]);
  for (let i = 0; i < 500; i++) {
    const { sessions } = (await control(sim, '/status')).body;
    if (sessions.length === 2 && sessions.every((x) => x.connected)) break;
  }
  await control(sim, '/silent', { on: false });
  await control(sim, '/step', { count: 50 });
  const p = await c.packet('s');
  // packets 2.. were produced while silent and never sent
  assert.ok(p.properties.seqnum > 2, `seqnum ${p.properties.seqnum}`);
  // the log-on made while silent was never answered, but it holds: a subscription now works
  late.send('SUBSCRIBE', [['destination', 'ZRSE.securities'], ['id', 'q'], ['receipt', 'q']]);
  await late.command('MESSAGE');
  assert.ok(!late.frames.some((f) => f.command === 'CONNECTED'));
});

test('delayed answers keep their order', async (t) => {
  const sim = await setup(t);
  const c = await TestClient.open(sim, 'ws');
  t.after(() => c.close());
  await c.logon();
  await control(sim, '/delay', { ms: 300 });
  const started = Date.now();
  c.send('SUBSCRIBE', [['destination', 'ZRSE.securities'], ['id', 'q'], ['receipt', 'q']]);
  // answers sent after the delay is lifted still come after the delayed ones
  await control(sim, '/delay', { ms: 0 });
  c.send('UNSUBSCRIBE', [['id', 'q'], ['receipt', 'u']]);
  await c.until(() => c.frames.length >= 3, 'three answers');
  assert.ok(Date.now() - started >= 290, `answered after ${Date.now() - started} ms`);
  assert.deepEqual(c.frames.map((f) => [f.command, f.header('receipt-id')]), [['RECEIPT', 'q'], ['MESSAGE', ''], ['RECEIPT', 'u']]);
  assert.equal((await control(sim, '/delay', { ms: -1 })).status, 400);
});

test('dropping connections', async (t) => {
  const cases = [
    ['abort over tcp', 'tcp', 'abort', (info) => assert.equal(info.transport, 'tcp')],
    ['abort over ws', 'ws', 'abort', (info) => assert.equal(info.code, 1006)],
    ['orderly close over ws', 'ws', 'close', (info) => assert.equal(info.code, 1000)],
    ['error close over hub', 'hub', 'error', (info) => assert.equal(info.code, 1011)],
  ];
  const sim = await setup(t);
  for (const [name, kind, mode, check] of cases) {
    await t.test(name, async () => {
      const c = await subscribed(t, sim, kind);
      const id = (await control(sim, '/status')).body.sessions.at(-1).id;
      const res = await control(sim, '/drop', { mode, session: id });
      assert.deepEqual(res.body.dropped, [id]);
      check(await c.waitClosed());
    });
  }
  assert.equal((await control(sim, '/drop', { mode: 'gently' })).status, 400);
  assert.equal((await control(sim, '/drop', { session: 'S999' })).status, 400);
});

test('connections are cut a while after log-on with --drop-after', async (t) => {
  const sim = await setup(t, { dropAfter: 100 });
  const c = await TestClient.open(sim, 'tcp');
  await c.logon();
  await c.waitClosed();
});

test('restarting sequence numbers sends a new snapshot numbered 1', async (t) => {
  const sim = await setup(t, { bookPackets: 'updates' });
  const c = await subscribed(t, sim);
  await control(sim, '/step', { count: 20 });
  const last = (await control(sim, '/status')).body.sessions[0].subscriptions[0].seqnum;
  while ((await c.packet('s')).properties.seqnum < last);
  await control(sim, '/restart-seq');
  const p = await c.next((f) => f.command === 'MESSAGE' && packetOf(f).properties.seqnum === 1);
  assert.equal(packetOf(p).properties.type, 'snapshot');
  await control(sim, '/step', { count: 20 });
  assert.equal((await c.packet('s')).properties.seqnum, 2);
});

test('packets that break the rules', async (t) => {
  const sim = await setup(t);
  await t.test('stomp: a content-length that is no number', async () => {
    const c = await subscribed(t, sim, 'tcp');
    await control(sim, '/bad-packet', { kind: 'stomp' });
    await c.until(() => c.parseError, 'parse error');
    assert.match(c.parseError.message, /content-length/);
  });
  await t.test('json and packet: bodies the packet reader refuses', async () => {
    const c = await subscribed(t, sim, 'ws');
    await control(sim, '/bad-packet', { kind: 'json' });
    const bad = await c.next((f) => f.command === 'MESSAGE');
    assert.throws(() => JSON.parse(bad.text()), SyntaxError);
    await control(sim, '/bad-packet', { kind: 'packet' });
    const noProps = packetOf(await c.next((f) => f.command === 'MESSAGE'));
    assert.equal(noProps.properties, undefined);
  });
  await t.test('error and error-connect: ERROR frames nobody asked for', async () => {
    const c = await subscribed(t, sim, 'tcp');
    await control(sim, '/bad-packet', { kind: 'error' });
    assert.equal((await c.command('ERROR')).header('receipt-id'), '');
    await control(sim, '/bad-packet', { kind: 'error-connect' });
    assert.equal((await c.command('ERROR')).header('receipt-id'), 'connect');
  });
  await t.test('seq: a number below the last one', async () => {
    const c = await subscribed(t, sim, 'tcp');
    await control(sim, '/step', { count: 30 });
    const before = (await c.packet('s')).properties.seqnum;
    await control(sim, '/bad-packet', { kind: 'seq' });
    const p = await c.next((f) => f.command === 'MESSAGE' && packetOf(f).properties.seqnum < before);
    assert.equal(packetOf(p).properties.type, 'updates');
  });
  await t.test('ws-opcode: a reserved WebSocket opcode', async () => {
    const c = await subscribed(t, sim, 'ws');
    await control(sim, '/bad-packet', { kind: 'ws-opcode' });
    await c.waitClosed();
    assert.match(c.wsError.message, /opcode 3/);
  });
  await t.test('hub-seq and hub-header: broken chunks', async () => {
    for (const [kind, message] of [['hub-seq', /Invalid seqnum/], ['hub-header', /Unsupported header 0011/]]) {
      const c = await subscribed(t, sim, 'hub');
      const id = (await control(sim, '/status')).body.sessions.at(-1).id;
      assert.deepEqual((await control(sim, '/bad-packet', { kind, session: id })).body.sent, [id]);
      await c.until(() => c.hubError, kind);
      assert.match(c.hubError.message, message);
      c.close();
    }
  });
  await t.test('a kind that does not apply to a transport is not sent', async () => {
    const c = await subscribed(t, sim, 'tcp');
    const id = (await control(sim, '/status')).body.sessions.at(-1).id;
    assert.deepEqual((await control(sim, '/bad-packet', { kind: 'hub-seq', session: id })).body.sent, []);
    c.close();
  });
});

test('control calls check what they are given', async (t) => {
  const sim = await setup(t);
  const cases = [
    ['/bad-packet', { kind: 'nope' }, 400],
    ['/step', { count: 0 }, 400],
    ['/set', { nope: 1 }, 400],
    ['/set', { bookPackets: 'sometimes' }, 400],
    ['/nowhere', {}, 404],
    ['/set', { bookPackets: 'updates', snapshotEvery: 5 }, 200],
    ['/step', { count: 3 }, 200],
  ];
  for (const [path, body, status] of cases) {
    const res = await control(sim, path, body);
    assert.equal(res.status, status, `${path} ${JSON.stringify(body)}: ${JSON.stringify(res.body)}`);
    assert.equal(res.body.ok, status === 200);
  }
  const res = await fetch(`http://127.0.0.1:${sim.ports.control}/set?hubChunkMax=64`, { method: 'POST' });
  assert.equal((await res.json()).hubChunkMax, 64);
  const bad = await fetch(`http://127.0.0.1:${sim.ports.control}/step`, { method: 'POST', body: '{oops' });
  assert.equal(bad.status, 400);
  const status = await control(sim, '/status');
  assert.equal(status.body.step, 3);
  assert.equal(status.body.options.snapshotEvery, 5);
  assert.equal((await fetch(`http://127.0.0.1:${sim.ports.control}/status`, { method: 'POST' })).status, 405);
});
