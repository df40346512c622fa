'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { TestClient, startTestSimulator, control } = require('./helpers/client');
const { hashPasscode } = require('../streaming/service');

const USERS = [
  { login: 'trader', passcodeHash: hashPasscode('s3cret') },
  { login: 'broker', passcode: 'plain', domain: 'FIRM' },
];

test('log-on over every transport', async (t) => {
  const sim = await startTestSimulator({ users: USERS });
  t.after(() => sim.close());
  for (const kind of ['tcp', 'ws', 'hub']) {
    await t.test(kind, async () => {
      const c = await TestClient.open(sim, kind);
      try {
        const reply = await c.logon();
        assert.equal(reply.command, 'CONNECTED');
        assert.equal(reply.header('receipt-id'), 'connect');
        const body = JSON.parse(reply.text());
        assert.deepEqual(Object.keys(body.structure).sort(), ['INDICES', 'ZRCX', 'ZRSE']);
        if (kind === 'hub') {
          assert.equal(c.greeting.isBinary, false);
          assert.match(JSON.parse(c.greeting.data)['X-Ostrel-Session'], /^[0-9a-f-]{36}$/);
        }
      } finally {
        c.close();
      }
    });
  }
});

test('log-on rules', async (t) => {
  const sim = await startTestSimulator({ users: USERS });
  t.after(() => sim.close());
  const cases = [
    ['anonymous login in DEMO', ['anyone', 'plovy', 'DEMO'], true],
    ['anonymous domain in another letter case', ['anyone', 'plovy', 'demo'], true],
    ['anonymous with a wrong passcode', ['anyone', 'nope', 'DEMO'], false],
    ['named user with a hashed passcode, no domain', ['trader', 's3cret', ''], true],
    ['named user with a wrong passcode', ['trader', 's3cre', ''], false],
    ['user bound to a domain, in that domain', ['broker', 'plain', 'FIRM'], true],
    ['user bound to a domain, in another one', ['broker', 'plain', 'OTHER'], false],
    ['unknown user', ['nobody', 'x', ''], false],
    ['empty login', ['', 'plovy', 'DEMO'], false],
  ];
  for (const [name, [login, passcode, domain], accepted] of cases) {
    await t.test(name, async () => {
      const c = await TestClient.open(sim, 'tcp');
      try {
        const reply = await c.logon(login, passcode, domain);
        if (accepted) {
          assert.equal(reply.command, 'CONNECTED');
        } else {
          assert.equal(reply.command, 'ERROR');
          assert.equal(reply.header('receipt-id'), 'connect');
          assert.ok(reply.header('message'));
          await c.waitClosed();
        }
      } finally {
        c.close();
      }
    });
  }
});

test('the anonymous login can be pinned to one name', async (t) => {
  const sim = await startTestSimulator({ anonymousLogin: 'guest' });
  t.after(() => sim.close());
  for (const [login, command] of [['guest', 'CONNECTED'], ['other', 'ERROR']]) {
    const c = await TestClient.open(sim, 'tcp');
    assert.equal((await c.logon(login)).command, command);
    c.close();
  }
});

test('frames before CONNECT are refused and end the connection', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'tcp');
  c.send('SUBSCRIBE', [['destination', 'ZRSE.orderbooks'], ['id', 'x'], ['receipt', 'x']]);
  const err = await c.command('ERROR');
  assert.equal(err.header('message'), 'Not connected');
  assert.equal(err.header('receipt-id'), 'x');
  await c.waitClosed();
});

test('a second CONNECT and an unknown command get ERROR, the session stays', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'ws');
  t.after(() => c.close());
  await c.logon();
  assert.equal((await c.logon()).header('message'), 'Already connected');
  c.send('FROB', [['receipt', 'r1']]);
  const err = await c.command('ERROR');
  assert.equal(err.header('receipt-id'), 'r1');
  assert.match(err.header('message'), /Unknown command/);
  const status = await control(sim, '/status');
  assert.equal(status.body.sessions.length, 1);
  assert.equal(status.body.sessions[0].connected, true);
});

test('DISCONNECT with a receipt is answered and closes', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'tcp');
  await c.logon();
  c.send('DISCONNECT', [['receipt', 'bye']]);
  assert.equal((await c.command('RECEIPT')).header('receipt-id'), 'bye');
  await c.waitClosed();
});

test('a broken frame from the client is answered with ERROR and the connection ends', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'tcp');
  c.write(Buffer.from('CONNECT\ncontent-length:zz\n\n\0'));
  assert.match((await c.command('ERROR')).header('message'), /content-length/);
  await c.waitClosed();
});

test('garbage from clients never takes the service down', async (t) => {
  const { Rng } = require('../lib/rng');
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const rng = new Rng(1, 'garbage');
  const pieces = ['CONNECT\n', 'SUBSCRIBE\n', 'content-length:', '\\', ':', '\n', '\r\n', '\0', 'x', '999999999999', 'id:a\n', 'é'];
  for (let n = 0; n < 30; n++) {
    const c = await TestClient.open(sim, n % 2 ? 'tcp' : 'ws');
    let text = '';
    for (let i = 0; i < rng.int(1, 60); i++) text += rng.pick(pieces);
    c.write(Buffer.from(text, 'utf8'));
    c.send('DISCONNECT');
    await c.waitClosed().catch(() => {});
    c.close();
  }
  const c = await TestClient.open(sim, 'tcp');
  t.after(() => c.close());
  assert.equal((await c.logon()).command, 'CONNECTED');
});

test('heart-beats are bare line feeds between frames', async (t) => {
  const sim = await startTestSimulator({ heartbeat: 10 });
  t.after(() => sim.close());
  const c = await TestClient.open(sim, 'tcp');
  t.after(() => c.close());
  const connected = await c.logon();
  assert.equal(connected.header('heart-beat'), '10,0');
  await c.until(() => c.received.toString('latin1').endsWith('\0\n\n\n'), 'three heart-beats');
  c.send('SUBSCRIBE', [['destination', 'ZRSE.securities'], ['id', 's']]);
  assert.equal((await c.command('MESSAGE')).header('subscription'), 's');
});
