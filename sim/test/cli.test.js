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
  ];
  for (const [args, code, text] of cases) {
    await t.test(args.join(' '), () => {
      const r = spawnSync(process.execPath, [INDEX, ...args], { encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, code, r.stderr);
      assert.match(code === 0 ? r.stdout : r.stderr, text);
    });
  }
});
