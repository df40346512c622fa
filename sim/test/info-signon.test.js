'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestSimulator, control } = require('./helpers/client');
const { hashPasscode } = require('../streaming/service');
const { request, avk, basic, signOn, infoLog } = require('./helpers/http');

const USERS = [{ login: 'trader', passcodeHash: hashPasscode('s3cret') }, { login: 'other', passcode: 'pw2' }];
const DATA = 'engines/stock/markets/shares/boards/KBMN/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0';

async function started(t, options = {}) {
  const sim = await startTestSimulator({ users: USERS, ...options });
  t.after(() => sim.close());
  return sim;
}

test('sign-on: 401, then Basic credentials give the session cookie', async (t) => {
  const sim = await started(t);
  const challenge = await request(sim, 'signon', '/authenticate');
  assert.equal(challenge.status, 401);
  assert.equal(challenge.headers['www-authenticate'], 'Basic realm="Vorna Kordent"');
  assert.ok(challenge.headers.date);
  for (const [login, password] of [['trader', 'wrong'], ['nobody', 's3cret'], ['trader', '']]) {
    const res = await request(sim, 'signon', '/authenticate', { headers: { Authorization: basic(login, password) } });
    assert.equal(res.status, 401, `${login}:${password}`);
    assert.equal(res.headers['set-cookie'], undefined);
  }
  const ok = await request(sim, 'signon', '/authenticate', { headers: { Authorization: basic('trader', 's3cret') } });
  assert.equal(ok.status, 200);
  assert.equal(ok.raw.length, 0);
  assert.match(ok.headers['set-cookie'][0], /^VornaKordent=[0-9a-f]{48}; Path=\/; HttpOnly$/);
  const named = await request(sim, 'signon', '/authenticate', { host: 'signon.quellbar.test', servername: 'signon.quellbar.test', headers: { Authorization: basic('other', 'pw2') } });
  assert.match(named.headers['set-cookie'][0], /; HttpOnly; Domain=quellbar\.test$/);
  assert.equal((await request(sim, 'signon', '/other')).status, 404);
  assert.equal((await request(sim, 'signon', '/authenticate', { method: 'POST' })).status, 405);
});

test('with HTTPS on the data port the cookie is Secure and the data answers come over TLS', async (t) => {
  const sim = await started(t, { infoTls: true });
  const res = await request(sim, 'signon', '/authenticate', { headers: { Authorization: basic('trader', 's3cret') } });
  assert.match(res.headers['set-cookie'][0], /; HttpOnly; Secure$/);
  const cookie = res.headers['set-cookie'][0].split(';')[0];
  const data = await avk(sim, DATA, { headers: { Cookie: cookie }, servername: 'data.quellbar.test' });
  assert.equal(data.status, 200);
  assert.equal(data.headers['x-vornakordent-marker'], undefined);
});

test('a valid cookie takes the delayed marker off', async (t) => {
  const sim = await started(t);
  const anonymous = await avk(sim, DATA);
  assert.equal(anonymous.headers['x-vornakordent-marker'], 'denied');
  const unknown = await avk(sim, DATA, { headers: { Cookie: 'VornaKordent=0000' } });
  assert.equal(unknown.headers['x-vornakordent-marker'], 'denied');
  const cookie = await signOn(sim, 'trader', 's3cret');
  const named = await avk(sim, DATA, { headers: { Cookie: cookie } });
  assert.equal(named.status, 200);
  assert.equal(named.headers['x-vornakordent-marker'], undefined);
  // news and the version document never carry it
  assert.equal((await request(sim, 'info', '/export/news.aspx?cat=100')).headers['x-vornakordent-marker'], undefined);
  await control(sim, '/info/delayed', { on: false });
  assert.equal((await avk(sim, DATA)).headers['x-vornakordent-marker'], undefined);
  await control(sim, '/info/delayed', { on: true });
  assert.equal((await avk(sim, DATA)).headers['x-vornakordent-marker'], 'denied');
  const log = await infoLog(sim);
  assert.deepEqual(log.requests.filter((r) => r.kind === 'securities').map((r) => [r.session, r.delayed]),
    [['none', true], ['unknown', true], ['valid', false], ['none', false], ['none', true]]);
});

test('the delayed marker can be off from the start', async (t) => {
  const sim = await started(t, { anonymousDelayed: 'off' });
  assert.equal((await avk(sim, DATA)).headers['x-vornakordent-marker'], undefined);
});

test('a second sign-on puts the first session in conflict; the resend headers take it back', async (t) => {
  const sim = await started(t);
  const first = await signOn(sim, 'trader', 's3cret');
  const second = await signOn(sim, 'trader', 's3cret');
  const other = await signOn(sim, 'other', 'pw2');
  const conflict = await avk(sim, DATA, { headers: { Cookie: first } });
  assert.equal(conflict.status, 409);
  const { key } = JSON.parse(conflict.body);
  assert.match(key, /^k\d+-/);
  assert.equal((await avk(sim, DATA, { headers: { Cookie: second } })).status, 200);
  assert.equal((await avk(sim, DATA, { headers: { Cookie: other } })).status, 200, 'another login is untouched');
  const wrongKey = await avk(sim, DATA, { headers: { Cookie: first, 'Vorna-Kordent-Conflict-Resolution': 'change', 'Vorna-Kordent-Conflict-Key': 'nope' } });
  assert.equal(wrongKey.status, 409);
  assert.equal(JSON.parse(wrongKey.body).key, key);
  // a second 409 on the same request joins the values with commas: the last ones count
  const resend = await avk(sim, DATA, { headers: { Cookie: first, 'Vorna-Kordent-Conflict-Resolution': 'change, change', 'Vorna-Kordent-Conflict-Key': `old, ${key}` } });
  assert.equal(resend.status, 200);
  assert.equal((await avk(sim, DATA, { headers: { Cookie: first } })).status, 200, 'the first session is active again');
  const bounced = await avk(sim, DATA, { headers: { Cookie: second } });
  assert.equal(bounced.status, 409, 'and the other one meets the conflict');
  assert.notEqual(JSON.parse(bounced.body).key, key);
  // the tree is a data request too; news are not
  assert.equal((await request(sim, 'info', '/export/news.aspx?cat=100', { headers: { Cookie: second } })).status, 200);

  await t.test('the control makes a login conflict', async () => {
    const res = await control(sim, '/info/conflict', { login: 'other' });
    assert.equal(res.body.sessions, 1);
    assert.equal((await avk(sim, 'index.xml?lang=ru', { headers: { Cookie: other } })).status, 409);
    assert.equal((await control(sim, '/info/conflict', {})).status, 400);
  });
});

test('the request log masks credentials and cookies', async (t) => {
  const sim = await started(t);
  const cookie = await signOn(sim, 'trader', 's3cret');
  await avk(sim, DATA, { headers: { Cookie: `${cookie}; theme=dark`, 'X-Real-Ip': '10.0.0.7' } });
  const log = await infoLog(sim);
  const [signon, data] = log.requests;
  assert.equal(signon.listener, 'signon');
  assert.equal(signon.headers.find(([n]) => n.toLowerCase() === 'authorization')[1], 'Basic trader:***');
  assert.equal(signon.status, 200);
  const headers = Object.fromEntries(data.headers.map(([n, v]) => [n.toLowerCase(), v]));
  assert.equal(headers.cookie, 'VornaKordent=***; theme=***');
  assert.equal(headers['x-real-ip'], '10.0.0.7');
  assert.equal(headers['user-agent'], 'Quellbar, 1.0.0.0');
  assert.equal(data.session, 'valid');
  assert.equal(data.target, `/avk/${DATA}&avk.meta=on`);
  assert.equal(data.method, 'GET');
  assert.equal(data.kind, 'securities');
  assert.ok(data.gzip && data.bytes > 0 && data.unzipped > data.bytes);
  const text = JSON.stringify(log);
  assert.ok(!text.includes('s3cret') && !text.includes(cookie.split('=')[1]), 'no secret reaches the log');
  assert.deepEqual((await infoLog(sim, signon.seq)).requests.map((r) => r.seq), [data.seq]);
});
