'use strict';
// Puts the simulator together: universe, market, streaming service, its listeners and the control
// channel. Used by index.js and by the tests, which start it in-process.

const fs = require('fs');
const { createUniverse } = require('./lib/universe');
const { Market } = require('./lib/market');
const { StreamingService } = require('./streaming/service');
const { startTcp, startWebSocket } = require('./streaming/transports');
const { startControl } = require('./control');
const { InfoService } = require('./info/service');
const { startHttp } = require('./info/http');
const { makeTestCa } = require('./info/tlsca');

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
    infoPort: 0, signonPort: 0, infoTls: false, caOut: '', pageTrades: 50, pageCandles: 50, pageHistory: 100, pageListing: 100,
    pageSearch: 50, anonymousDelayed: 'on', latestVersion: '1.0.0.0', newsEvery: 300, newsEncoding: 'windows-1251',
    shares: 40, bonds: 18, bookDepth: 0, tradesPerStep: 0, flood: false, sentLog: false,
    ...options,
  };
  const log = o.log ? (text) => process.stderr.write(`sim: ${text}\n`) : () => {};
  const universe = createUniverse({ seed: o.seed, shares: o.shares, bonds: o.bonds });
  const market = new Market(universe, {
    startMs: o.startTime ? Date.parse(o.startTime) : Date.now(), stepMs: o.stepMs, bookDepth: o.bookDepth, tradesPerStep: o.tradesPerStep,
  });
  const users = Array.isArray(o.users) ? o.users : loadUsers(o.users);
  const service = new StreamingService({
    universe,
    market,
    users,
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
      flood: o.flood,
    },
  });
  if (o.sentLog) service.sent = [];
  service.controls.refuseLogons = o.refuseLogons ? o.refuseMessage : '';
  service.controls.silent = o.silent;
  service.controls.delayMs = o.delay;

  const tlsOptions = tlsOptionsOf(o);
  const info = new InfoService({
    universe,
    market,
    users,
    log,
    options: {
      pages: { trades: o.pageTrades, candles: o.pageCandles, history: o.pageHistory, listing: o.pageListing, search: o.pageSearch },
      anonymousDelayed: o.anonymousDelayed === true || o.anonymousDelayed === 'on',
      latestVersion: o.latestVersion,
      newsEvery: o.newsEvery,
      newsEncoding: o.newsEncoding,
      tzOffsetMinutes: o.tzOffset,
      // a Secure cookie would never reach a plain data port
      secureCookie: !!o.infoTls,
    },
  });
  const sim = { universe, market, service, info, log, listeners: [], ca: null };
  try {
    // The sign-on is always secure: with no certificate given, a test CA is made for it.
    let infoTlsOptions = tlsOptions;
    if (!infoTlsOptions) {
      sim.ca = await makeTestCa();
      sim.listeners.push({ close: async () => sim.ca.close() });
      infoTlsOptions = { cert: sim.ca.cert, key: sim.ca.key, minVersion: 'TLSv1.2' };
      if (o.caOut) fs.copyFileSync(sim.ca.caPath, o.caOut);
    }
    const handler = (req) => info.handle(req);
    const infoListener = await startHttp({ host: o.host, port: o.infoPort, tlsOptions: o.infoTls ? infoTlsOptions : null, listener: 'info' }, handler);
    sim.listeners.push(infoListener);
    const signon = await startHttp({ host: o.host, port: o.signonPort, tlsOptions: infoTlsOptions, listener: 'signon' }, handler);
    sim.listeners.push(signon);
    const tcp = await startTcp(service, { host: o.host, port: o.tcpPort, tlsOptions });
    sim.listeners.push(tcp);
    const ws = await startWebSocket(service, { host: o.host, port: o.wsPort, tlsOptions, hub: false });
    sim.listeners.push(ws);
    const hub = await startWebSocket(service, { host: o.host, port: o.hubPort, tlsOptions, hub: true });
    sim.listeners.push(hub);
    const control = await startControl(sim, { port: o.controlPort });
    sim.listeners.push(control);
    sim.ports = { tcp: tcp.port, ws: ws.port, hub: hub.port, control: control.port, info: infoListener.port, signon: signon.port };
  } catch (e) {
    await Promise.all(sim.listeners.map((l) => l.close()));
    throw e;
  }
  sim.tls = !!tlsOptions;
  sim.infoTls = !!o.infoTls;
  sim.host = o.host;
  service.start(o.tick);
  sim.close = async () => {
    service.stop();
    await Promise.all(sim.listeners.map((l) => l.close()));
  };
  return sim;
}

module.exports = { startSimulator, loadUsers };
