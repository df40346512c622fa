#!/usr/bin/env node
'use strict';
// Starts the exchange simulator; prints one JSON line with the ports once it listens.

const { parseArgs, helpText, UsageError } = require('./lib/options');
const { startSimulator } = require('./simulator');
const { hashPasscode } = require('./streaming/service');
const { profileOf, writeProfile } = require('./info/profile');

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
  // before the listening line, so that a signal right after it still closes in order
  const stop = () => {
    sim.close().then(() => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  const line = {
    event: 'listening', pid: process.pid, host: sim.host, tls: sim.tls, seed: sim.universe.seed, ...sim.ports, infoTls: sim.infoTls,
  };
  if (sim.ca) line.ca = options.caOut || sim.ca.caPath;
  if (options.writeProfile) {
    const { xml, connectTo } = profileOf(sim.ports, { infoTls: sim.infoTls, host: sim.host, domain: options.anonymousDomain, tls: sim.tls });
    try {
      writeProfile(options.writeProfile, xml, { force: options.force });
    } catch (e) {
      process.stderr.write(`sim: cannot write the profile: ${e.message}\n`);
      await sim.close();
      process.exit(1);
    }
    line.profile = options.writeProfile;
    line.connectTo = connectTo;
  }
  process.stdout.write(`${JSON.stringify(line)}\n`);
}

main();
