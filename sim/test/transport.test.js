'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { execFileSync } = require('child_process');
const { TestClient, startTestSimulator, control, packetOf } = require('./helpers/client');
const { connectRaw, encodeFrame, waitFrames } = require('./helpers/rawws');
const { encodeFrame: stompFrame } = require('../streaming/stomp');

const TAIL = Buffer.from([0x00, 0x00, 0xff, 0xff]);

function connectBytes() {
  return stompFrame('CONNECT', [['login', 'guest'], ['passcode', 'plovy'], ['domain', 'DEMO'], ['receipt', 'connect']]);
}

// Logs on over a raw WebSocket, subscribes to a book and collects n data frames.
async function rawSession(sim, n) {
  const ws = await connectRaw(sim.ports.ws);
  ws.socket.write(encodeFrame(1, connectBytes()));
  await waitFrames(ws, 1);
  const ticker = `ZRSE.KBMN.${sim.universe.board('KBMN').securities[0].secid}`;
  ws.socket.write(encodeFrame(1, stompFrame('SUBSCRIBE', [['destination', 'ZRSE.orderbooks'], ['selector', `TICKER='${ticker}'`], ['id', 's']])));
  for (let i = 0; i < n; i++) {
    await waitFrames(ws, 2 + i);
    await control(sim, '/step', { count: 5 });
  }
  return ws;
}

function inflateOne(payload) {
  return zlib.inflateRawSync(Buffer.concat([payload, TAIL]), { finishFlush: zlib.constants.Z_SYNC_FLUSH });
}

// Inflates messages in order through one stream, as a peer with context takeover must.
async function inflateAll(payloads) {
  const inflater = zlib.createInflateRaw();
  const out = [];
  for (const p of payloads) {
    out.push(await new Promise((resolve, reject) => {
      const parts = [];
      const onData = (d) => parts.push(d);
      inflater.on('data', onData);
      inflater.once('error', reject);
      inflater.write(Buffer.concat([p, TAIL]));
      inflater.flush(zlib.constants.Z_SYNC_FLUSH, () => {
        inflater.off('data', onData);
        resolve(Buffer.concat(parts));
      });
    }));
  }
  inflater.close();
  return out;
}

test('the upgrade answers the terminal\'s request and negotiates deflate', async (t) => {
  const cases = [
    ['on', 'permessage-deflate; client_no_context_takeover', (ext) => assert.ok(ext.includes('permessage-deflate') && !ext.includes('server_no_context_takeover'), ext)],
    ['no-context-takeover', 'permessage-deflate; client_no_context_takeover', (ext) => assert.ok(ext.includes('server_no_context_takeover'), ext)],
    ['off', 'permessage-deflate; client_no_context_takeover', (ext) => assert.equal(ext, undefined)],
    ['on', '', (ext) => assert.equal(ext, undefined)],
  ];
  for (const [deflate, offer, check] of cases) {
    await t.test(`${deflate}, offer "${offer}"`, async () => {
      const sim = await startTestSimulator({ deflate });
      try {
        const ws = await connectRaw(sim.ports.ws, offer);
        assert.match(ws.status, /^HTTP\/1.1 101/);
        assert.equal(ws.headers.upgrade.toLowerCase(), 'websocket');
        assert.equal(ws.headers['sec-websocket-accept'], ws.expect);
        check(ws.headers['sec-websocket-extensions']);
        ws.socket.destroy();
      } finally {
        await sim.close();
      }
    });
  }
});

test('compressed messages, with and without context takeover', async (t) => {
  await t.test('no context takeover: every message inflates on its own', async () => {
    const sim = await startTestSimulator({ deflate: 'no-context-takeover' });
    try {
      const ws = await rawSession(sim, 4);
      const frames = ws.frames.slice(0, 5);
      for (const f of frames) {
        assert.equal(f.rsv1, true);
        assert.match(inflateOne(f.payload).toString('utf8'), /^(CONNECTED|MESSAGE)\n/);
      }
      ws.socket.destroy();
    } finally {
      await sim.close();
    }
  });
  await t.test('context takeover: messages refer back to earlier ones', async () => {
    const sim = await startTestSimulator({ deflate: 'on' });
    try {
      const ws = await rawSession(sim, 4);
      const frames = ws.frames.slice(0, 5);
      assert.ok(frames.every((f) => f.rsv1));
      const texts = (await inflateAll(frames.map((f) => f.payload))).map((b) => b.toString('utf8'));
      assert.ok(texts.every((x) => /^(CONNECTED|MESSAGE)\n/.test(x)));
      const standalone = frames.slice(1).map((f) => {
        try {
          return inflateOne(f.payload).toString('utf8');
        } catch (e) {
          return null;
        }
      });
      assert.ok(standalone.some((x, i) => x !== texts[i + 1]), 'a later message needs the shared window');
      ws.socket.destroy();
    } finally {
      await sim.close();
    }
  });
  await t.test('deflate off: plain text frames', async () => {
    const sim = await startTestSimulator({ deflate: 'off' });
    try {
      const ws = await rawSession(sim, 1);
      assert.ok(ws.frames.every((f) => !f.rsv1 && f.opcode === 1 && f.fin));
      assert.match(ws.frames[0].payload.toString('utf8'), /^CONNECTED\n/);
      ws.socket.destroy();
    } finally {
      await sim.close();
    }
  });
});

test('a plain HTTP request to a WebSocket port is told to upgrade', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const res = await fetch(`http://127.0.0.1:${sim.ports.ws}/`);
  assert.equal(res.status, 426);
  await res.text();
});

test('hub framing: chunks in whole, split and packed frames carry the same stream', async (t) => {
  for (const framing of ['whole', 'split', 'packed']) {
    await t.test(framing, async () => {
      const sim = await startTestSimulator({ hubFraming: framing, hubChunkMax: 700 });
      const c = await TestClient.open(sim, 'hub');
      try {
        assert.equal((await c.logon()).command, 'CONNECTED');
        const ticker = `ZRSE.KBMN.${sim.universe.board('KBMN').securities[0].secid}`;
        const first = await c.subscribe('s', 'ZRSE.orderbooks', `TICKER='${ticker}'`);
        checkBook(packetOf(first));
        await control(sim, '/step', { count: 5 });
        assert.equal((await c.packet('s')).properties.seqnum, 2);
        // the CONNECTED body alone is far longer than one chunk
        assert.ok(c.chunks.seq > 10, `chunks ${c.chunks.seq}`);
        assert.equal(c.hubError, null);
      } finally {
        c.close();
        await sim.close();
      }
    });
  }
});

function checkBook(p) {
  assert.equal(p.properties.type, 'snapshot');
  assert.ok(p.data.length >= 20);
}

test('hub greetings and round-trip pings', async (t) => {
  await t.test('pings carry the last round trip as JSON', async () => {
    const sim = await startTestSimulator({ hubPingMs: 20 });
    const c = await TestClient.open(sim, 'hub');
    try {
      await c.logon();
      const sample = (p) => JSON.parse(p)['X-Ostrel-Roundtrip'];
      // the first ping carries 0; once a pong is back, the measured time (at least 1 ms)
      await c.until(() => c.pings.some((p) => sample(p) >= 1), 'a ping with a round-trip sample');
      assert.equal(sample(c.pings[0]), 0);
      assert.ok(c.pings.map(sample).every(Number.isInteger));
    } finally {
      c.close();
      await sim.close();
    }
  });
  for (const [greeting, check] of [
    ['no-session', (g) => assert.deepEqual([g.isBinary, JSON.parse(g.data)], [false, {}])],
    ['binary', (g) => assert.equal(g.isBinary, true)],
  ]) {
    await t.test(`greeting ${greeting}`, async () => {
      const sim = await startTestSimulator({ hubGreeting: greeting });
      const c = await TestClient.open(sim, 'hub');
      try {
        await c.until(() => c.greeting, 'greeting');
        check(c.greeting);
      } finally {
        c.close();
        await sim.close();
      }
    });
  }
});

test('TLS on every listener with --cert', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'sim-tls-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2',
    '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1'], { stdio: 'ignore' });
  const sim = await startTestSimulator({ cert, key });
  t.after(() => sim.close());
  const ca = fs.readFileSync(cert);
  for (const kind of ['tcp', 'ws', 'hub']) {
    await t.test(kind, async () => {
      const c = await TestClient.open(sim, kind, { ca });
      try {
        assert.equal((await c.logon()).command, 'CONNECTED');
      } finally {
        c.close();
      }
    });
  }
  await t.test('a client that does not trust the certificate is refused', async () => {
    await assert.rejects(TestClient.open(sim, 'tcp'), /self-signed|certificate/);
  });
});

test('broken upgrade answers on request', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const cases = [
    ['refuse', (ws) => assert.match(ws.status, /^HTTP\/1.1 403/)],
    ['bad-accept', (ws) => assert.notEqual(ws.headers['sec-websocket-accept'], ws.expect)],
    ['bad-upgrade', (ws) => assert.equal(ws.headers.upgrade, 'h2c')],
    ['normal', (ws) => assert.equal(ws.headers['sec-websocket-accept'], ws.expect)],
  ];
  for (const [mode, check] of cases) {
    await t.test(mode, async () => {
      assert.equal((await control(sim, '/set', { wsHandshake: mode })).status, 200);
      for (const port of [sim.ports.ws, sim.ports.hub]) {
        const ws = await connectRaw(port);
        check(ws);
        ws.socket.destroy();
      }
    });
  }
});
