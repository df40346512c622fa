#!/usr/bin/env node
'use strict';
// Starts the exchange simulator; prints one JSON line with the ports once it listens.

const { parseArgs, helpText, UsageError } = require('./lib/options');
const { startSimulator } = require('./simulator');
const { hashPasscode } = require('./streaming/service');

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (e) {
    if (!(e instanceof UsageError)) throw e;
    process.stderr.write(`sim: ${e.message}\nTry --help.\n`);
    process.exit(2);
  }
  if (options.help) {
    process.stdout.write(helpText());
    return;
  }
  if (options.hashPasscode) {
    process.stdout.write(`${hashPasscode(options.hashPasscode)}\n`);
    return;
  }
  let sim;
  try {
    sim = await startSimulator(options);
  } catch (e) {
    process.stderr.write(`sim: cannot start: ${e.message}\n`);
    process.exit(1);
  }
  process.stdout.write(`${JSON.stringify({
    event: 'listening', pid: process.pid, host: sim.host, tls: sim.tls, seed: sim.universe.seed, ...sim.ports,
  })}\n`);
  const stop = () => {
    sim.close().then(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main();
