'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { TestClient } = require('./helpers/client');
const { checkPasscode } = require('../streaming/service');

const INDEX = path.join(__dirname, '..', 'index.js');

// Starts index.js and resolves with the process and its first line, parsed.
function start(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [INDEX, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no listening line within 10 s; stderr: ${err}`));
    }, 10000);
    child.stderr.on('data', (d) => {
      err += d;
    });
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve({ child, info: JSON.parse(out.slice(0, nl)) });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`exited with ${code}: ${err}`));
    });
  });
}

function exited(child) {
  return new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
}

test('index.js prints its ports as one JSON line and serves STOMP on TCP and WebSocket', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sim-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const hash = spawnSync(process.execPath, [INDEX, '--hash-passcode', 'pw'], { encoding: 'utf8' }).stdout.trim();
  assert.match(hash, /^scrypt\$[0-9a-f]{32}\$[0-9a-f]{64}$/);
  assert.ok(checkPasscode({ passcodeHash: hash }, 'pw'));
  assert.ok(!checkPasscode({ passcodeHash: hash }, 'pW'));
  const users = path.join(dir, 'users.json');
  fs.writeFileSync(users, JSON.stringify({ users: [{ login: 'ann', passcodeHash: hash }] }));

  const { child, info } = await start(['--seed', '4', '--users', users, '--tick', '50']);
  const gone = exited(child);
  t.after(() => child.kill('SIGKILL'));
  assert.equal(info.event, 'listening');
  assert.equal(info.seed, 4);
  assert.equal(info.tls, false);
  for (const k of ['tcp', 'ws', 'hub', 'control']) assert.ok(Number.isInteger(info[k]) && info[k] > 0, k);
  const sim = { ports: info, tls: false };
  for (const kind of ['tcp', 'ws']) {
    const c = await TestClient.open(sim, kind);
    assert.equal((await c.logon('ann', 'pw', '')).command, 'CONNECTED');
    const first = await c.subscribe('s', 'ZRSE.securities', "BOARDID='KBMN'");
    assert.equal(first.command, 'MESSAGE');
    // the market moves by itself with --tick
    await c.packet('s');
    c.close();
  }
  child.kill('SIGTERM');
  assert.deepEqual(await gone, { code: 0, signal: null });
});

test('the command line is checked', async (t) => {
  const cases = [
    [['--help'], 0, /--tcp-port N[\s\S]*--book-packets snapshots\|updates[\s\S]*--help/],
    [['--nope'], 2, /Unknown option --nope/],
    [['--seed', 'x'], 2, /whole number/],
    [['--deflate', 'max'], 2, /must be one of on, off, no-context-takeover/],
    [['--tcp-port', '70000'], 2, /port number/],
    [['--users', '/nonexistent/users.json'], 1, /cannot start/],
    [['--latest-version', '1.2'], 2, /A\.B\.C\.D/],
    [['--news-encoding', 'koi8-r'], 2, /must be one of windows-1251, utf-8/],
    [['--page-trades', '0'], 2, /at least 1/],
    [['--help'], 0, /--info-port N[\s\S]*--write-profile TEXT/],
  ];
  for (const [args, code, text] of cases) {
    await t.test(args.join(' '), () => {
      const r = spawnSync(process.execPath, [INDEX, ...args], { encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, code, r.stderr);
      assert.match(code === 0 ? r.stdout : r.stderr, text);
    });
  }
});

// curl as an outside client; "--connect-to" entries as the profile prints them.
function curl(args) {
  const r = spawnSync('curl', ['-sS', '--max-time', '10', ...args], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

test('index.js serves the information service and writes a connection profile', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sim-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const profile = path.join(dir, 'config.xml');
  const caOut = path.join(dir, 'ca.pem');
  const { child, info } = await start(['--tick', '0', '--info-tls', '--write-profile', profile, '--ca-out', caOut]);
  const gone = exited(child);
  t.after(() => child.kill('SIGKILL'));
  for (const k of ['info', 'signon']) assert.ok(Number.isInteger(info[k]) && info[k] > 0, k);
  assert.equal(info.infoTls, true);
  assert.equal(info.ca, caOut);
  assert.match(fs.readFileSync(caOut, 'utf8'), /^-----BEGIN CERTIFICATE-----/);
  assert.equal(info.profile, profile);

  const xml = fs.readFileSync(profile, 'utf8');
  assert.match(xml, /^<\?xml version="1\.0" encoding="utf-8"\?>\n<config>/);
  const conn = /<Connections>\s*<connection ([^>]*)>\s*<adapter ([^>]*)\/>\s*<adapter ([^>]*)\/>\s*<\/connection>\s*<\/Connections>/.exec(xml);
  assert.ok(conn, xml);
  const attrs = (text) => Object.fromEntries([...text.matchAll(/(\w+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
  assert.deepEqual(attrs(conn[1]), { name: 'Quellbar simulator', version: '1', active: 'true' });
  assert.deepEqual(attrs(conn[2]), { code: 'AVK', host: 'data.quellbar.test', authhost: 'signon.quellbar.test', newshost: 'news.quellbar.test', port: '443' });
  assert.deepEqual(attrs(conn[3]), { code: 'ZLK', endpoint: `ws://127.0.0.1:${info.ws}/`, domain: 'DEMO' });
  assert.deepEqual(info.connectTo, [`signon.quellbar.test:443:127.0.0.1:${info.signon}`, `data.quellbar.test:443:127.0.0.1:${info.info}`, `news.quellbar.test:443:127.0.0.1:${info.info}`]);

  // the names reach the listeners through the connect-to entries, verified against the test CA
  const route = info.connectTo.flatMap((e) => ['--connect-to', e]);
  const tree = curl([...route, '--cacert', caOut, '--compressed', 'https://data.quellbar.test/avk/index.xml?lang=ru&avk.meta=on']);
  assert.match(tree, /<data id="markets">/);
  const secs = JSON.parse(curl([...route, '--cacert', caOut, '--compressed', 'https://data.quellbar.test/avk/engines/stock/markets/shares/boards/KBMN/securities.json?avk.only=securities,dataversion&lang=ru&seqnum=0&avk.meta=on']));
  assert.ok(secs.securities.data.length > 30);
  const auth = curl([...route, '--cacert', caOut, '-o', '/dev/null', '-w', '%{http_code}', 'https://signon.quellbar.test/authenticate']);
  assert.equal(auth, '401');

  // an existing profile is never overwritten without --force
  const again = spawnSync(process.execPath, [INDEX, '--tick', '0', '--write-profile', profile], { encoding: 'utf8', timeout: 10000 });
  assert.equal(again.status, 1);
  assert.match(again.stderr, /exists \(use --force/);
  assert.equal(fs.readFileSync(profile, 'utf8'), xml);
  assert.deepEqual(fs.readdirSync(dir).sort(), ['ca.pem', 'config.xml'], 'no temporary file left');
  child.kill('SIGTERM');
  assert.deepEqual(await gone, { code: 0, signal: null });

  const forced = await start(['--tick', '0', '--write-profile', profile, '--force']);
  t.after(() => forced.child.kill('SIGKILL'));
  const plain = fs.readFileSync(profile, 'utf8');
  assert.match(plain, new RegExp(`port="${forced.info.info}"`), 'a plain data port is named as it is');
  assert.equal(forced.info.infoTls, false);
  assert.ok(fs.existsSync(forced.info.ca), 'a test CA for the sign-on');
  const ca = forced.info.ca;
  forced.child.kill('SIGTERM');
  await exited(forced.child);
  assert.ok(!fs.existsSync(ca), 'the test CA goes at close');
});
