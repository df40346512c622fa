#!/usr/bin/env node
'use strict';
// Time from spawning index.js to its listening line, and the market's step rate with many books.
//   node sim/bench/startup.js [runs]

const path = require('path');
const { spawn } = require('child_process');
const { createUniverse } = require('../lib/universe');
const { Market } = require('../lib/market');

function startOnce() {
  return new Promise((resolve, reject) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(process.execPath, [path.join(__dirname, '..', 'index.js'), '--tick', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
    child.stdout.once('data', () => {
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      child.kill('SIGTERM');
      child.once('exit', () => resolve(ms));
    });
    child.once('error', reject);
  });
}

async function main() {
  const runs = Number(process.argv[2] || 10);
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await startOnce());
  times.sort((a, b) => a - b);
  console.log(`startup to listening line: median ${times[Math.floor(runs / 2)].toFixed(1)} ms, max ${times[runs - 1].toFixed(1)} ms over ${runs} runs`);

  const universe = createUniverse({ seed: 1 });
  const market = new Market(universe, { startMs: 0 });
  const books = [];
  for (const board of universe.boards.values()) if (board.hasBook) for (const s of board.securities) books.push([board.boardid, s.secid]);
  const steps = 2000;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < steps; i++) {
    market.step();
    for (const [b, s] of books) market.book(b, s);
  }
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  console.log(`market: ${books.length} books x ${steps} steps in ${ms.toFixed(0)} ms (${((books.length * steps) / ms).toFixed(0)} book-steps/ms)`);
}

main();
