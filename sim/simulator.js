'use strict';
// Puts the simulator together: universe, market, streaming service, its listeners and the control
// channel. Used by index.js and by the tests, which start it in-process.

const fs = require('fs');
const { createUniverse } = require('./lib/universe');
const { Market } = require('./lib/market');
const { StreamingService } = require('./streaming/service');
const { startTcp, startWebSocket } = require('./streaming/transports');
const { startControl } = require('./control');

function loadUsers(file) {
  if (!file) return [];
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  const users = Array.isArray(doc) ? doc : doc.users;
  if (!Array.isArray(users)) throw new Error(`${file}: "users" must be an array`);
  for (const u of users) {
    if (!u || typeof u.login !== 'string' || !u.login) throw new Error(`${file}: every user needs a login`);
    if (u.passcode === undefined && u.passcodeHash === undefined) throw new Error(`${file}: user "${u.login}" has no passcode`);
  }
  return users;
}

function tlsOptionsOf(options) {
  if (!options.cert) return null;
  const cert = fs.readFileSync(options.cert);
  return { cert, key: options.key ? fs.readFileSync(options.key) : cert, minVersion: 'TLSv1.2' };
}

// options: the camel-case names of lib/options.js; users may be given as an array instead of a file.
async function startSimulator(options = {}) {
  const o = {
    host: '127.0.0.1', tcpPort: 0, wsPort: 0, hubPort: 0, controlPort: 0, seed: 1, tick: 200, stepMs: 200,
    startTime: '', tzOffset: 180, deflate: 'on', deflateThreshold: 0, bookPackets: 'snapshots', snapshotEvery: 0,
    hubFraming: 'whole', hubChunkMax: 16384, hubPingMs: 5000, hubGreeting: 'normal', refuseLogons: false,
    refuseMessage: 'Log-on refused', silent: false, delay: 0, dropAfter: 0, heartbeat: 0, wsHandshake: 'normal', anonymousDomain: 'DEMO',
    anonymousLogin: '', anonymousPasscode: 'plovy', log: false,
    ...options,
  };
  const log = o.log ? (text) => process.stderr.write(`sim: ${text}\n`) : () => {};
  const universe = createUniverse({ seed: o.seed });
  const market = new Market(universe, { startMs: o.startTime ? Date.parse(o.startTime) : Date.now(), stepMs: o.stepMs });
  const service = new StreamingService({
    universe,
    market,
    users: Array.isArray(o.users) ? o.users : loadUsers(o.users),
    log,
    options: {
      anonymousDomain: o.anonymousDomain,
      anonymousLogin: o.anonymousLogin,
      anonymousPasscode: o.anonymousPasscode,
      bookPackets: o.bookPackets,
      snapshotEvery: o.snapshotEvery,
      tzOffsetMinutes: o.tzOffset,
      dropAfterMs: o.dropAfter,
      heartbeatMs: o.heartbeat,
      wsHandshake: o.wsHandshake,
      deflate: o.deflate,
      deflateThreshold: o.deflateThreshold,
      hubFraming: o.hubFraming,
      hubChunkMax: o.hubChunkMax,
      hubPingMs: o.hubPingMs,
      hubGreeting: o.hubGreeting,
    },
  });
  service.controls.refuseLogons = o.refuseLogons ? o.refuseMessage : '';
  service.controls.silent = o.silent;
  service.controls.delayMs = o.delay;

  const tlsOptions = tlsOptionsOf(o);
  const sim = { universe, market, service, log, listeners: [] };
  try {
    const tcp = await startTcp(service, { host: o.host, port: o.tcpPort, tlsOptions });
    sim.listeners.push(tcp);
    const ws = await startWebSocket(service, { host: o.host, port: o.wsPort, tlsOptions, hub: false });
    sim.listeners.push(ws);
    const hub = await startWebSocket(service, { host: o.host, port: o.hubPort, tlsOptions, hub: true });
    sim.listeners.push(hub);
    const control = await startControl(sim, { port: o.controlPort });
    sim.listeners.push(control);
    sim.ports = { tcp: tcp.port, ws: ws.port, hub: hub.port, control: control.port };
  } catch (e) {
    await Promise.all(sim.listeners.map((l) => l.close()));
    throw e;
  }
  sim.tls = !!tlsOptions;
  sim.host = o.host;
  service.start(o.tick);
  sim.close = async () => {
    service.stop();
    await Promise.all(sim.listeners.map((l) => l.close()));
  };
  return sim;
}

module.exports = { startSimulator, loadUsers };
