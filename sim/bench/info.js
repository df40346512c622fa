#!/usr/bin/env node
'use strict';
// Answers per second of the information service: the markets tree and the answers of a board
// with 3,000 securities, with gzip on and off, against a reference server that sends the same
// bytes ready-made (so the ratio is the cost of building the answer), and the single-request
// latency that a terminal waits for.
//   node sim/bench/info.js [seconds per case]

const http = require('http');
const zlib = require('zlib');
const { startSimulator } = require('../simulator');

const SECONDS = Number(process.argv[2] || 2);
const IN_FLIGHT = 4;

function get(agent, port, path, gzip) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path, agent, headers: gzip ? { 'Accept-Encoding': 'gzip, deflate' } : {} }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(parts), encoding: res.headers['content-encoding'] }));
    });
    req.on('error', reject);
  });
}

// Answers per second with IN_FLIGHT requests kept going on keep-alive connections.
async function rate(port, path, gzip) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: IN_FLIGHT });
  let count = 0;
  let bytes = 0;
  const end = Date.now() + SECONDS * 1000;
  const t0 = process.hrtime.bigint();
  await Promise.all(Array.from({ length: IN_FLIGHT }, async () => {
    while (Date.now() < end) {
      const res = await get(agent, port, path, gzip);
      if (res.status !== 200) throw new Error(`${path}: ${res.status}`);
      count++;
      bytes += res.body.length;
    }
  }));
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  agent.destroy();
  return { perSecond: count / s, bytesPer: bytes / count };
}

async function latency(port, path) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const times = [];
  for (let i = 0; i < 20; i++) {
    const t0 = process.hrtime.bigint();
    await get(agent, port, path, true);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  agent.destroy();
  times.sort((a, b) => a - b);
  return times[10];
}

// The reference: a plain server with the answer's bytes prepared once.
function reference(bodies) {
  const server = http.createServer((req, res) => {
    const body = bodies.get(req.url);
    const gzip = /gzip/.test(req.headers['accept-encoding'] || '');
    res.writeHead(200, { 'Content-Type': 'application/json', ...(gzip ? { 'Content-Encoding': 'gzip' } : {}) });
    res.end(gzip ? body.gz : body.plain);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const sim = await startSimulator({ tick: 0, shares: 3000, hubPingMs: 0 });
  sim.market.step(50);
  const M = '/avk/engines/stock/markets/shares/boards/KBMN';
  const cases = [
    ['markets tree', '/avk/index.xml?lang=ru&avk.meta=on'],
    ['3,000 securities, static', `${M}/securities.json?avk.only=securities,dataversion&lang=ru&seqnum=0&avk.meta=on`],
    ['3,000 securities, market data', `${M}/securities.json?avk.only=marketdata,dataversion&lang=ru&seqnum=0&avk.meta=off`],
  ];
  const bodies = new Map();
  for (const [, path] of cases) {
    const plain = (await get(undefined, sim.ports.info, path, false)).body;
    bodies.set(path, { plain, gz: zlib.gzipSync(plain) });
  }
  const ref = await reference(bodies);
  console.log(`securities on the board: ${sim.universe.board('KBMN').securities.length}`);
  for (const [name, path] of cases) {
    for (const gzip of [false, true]) {
      const ours = await rate(sim.ports.info, path, gzip);
      const theirs = await rate(ref.address().port, path, gzip);
      console.log(`${name.padEnd(32)} gzip ${gzip ? 'on ' : 'off'}  ${ours.perSecond.toFixed(0).padStart(6)} answers/s  `
        + `${(ours.bytesPer / 1024).toFixed(0).padStart(5)} KiB each  reference ${theirs.perSecond.toFixed(0).padStart(6)}/s  ratio ${(ours.perSecond / theirs.perSecond).toFixed(3)}`);
    }
    console.log(`${name.padEnd(32)} one request, gzip on: median ${(await latency(sim.ports.info, path)).toFixed(1)} ms`);
  }
  ref.close();
  await sim.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
