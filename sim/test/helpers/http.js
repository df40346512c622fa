'use strict';
// A small HTTP client for the information-service tests: both schemes (HTTPS trusts the
// simulator's test CA), keep-alive, raw bodies (nothing is decompressed behind the test's back),
// and a raw mode that sends a request line exactly as given.

const fs = require('fs');
const net = require('net');
const tls = require('tls');
const http = require('http');
const https = require('https');
const zlib = require('zlib');

const TERMINAL_HEADERS = {
  Accept: 'application/x-d2s, application/x-d3s, text/plain',
  'Accept-Language': 'ru, en',
  'Accept-Encoding': 'gzip, deflate',
  'User-Agent': 'Quellbar, 1.0.0.0',
};

// sim: the startSimulator result; listener 'info' or 'signon'.
function request(sim, listener, target, { headers = {}, method = 'GET', host, servername } = {}) {
  const secure = listener === 'signon' || sim.infoTls;
  const lib = secure ? https : http;
  const options = {
    host: '127.0.0.1', port: sim.ports[listener], path: target, method, headers: { ...headers },
    agent: sim.agents?.[listener] ?? false,
  };
  if (host) options.headers.Host = host;
  if (secure) {
    options.ca = fs.readFileSync(sim.ca.caPath);
    options.servername = servername || '127.0.0.1';
  }
  return new Promise((resolve, reject) => {
    const req = lib.request(options, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => {
        const raw = Buffer.concat(parts);
        resolve({ status: res.statusCode, headers: res.headers, raw, body: decoded(res.headers, raw) });
      });
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
}

function decoded(headers, raw) {
  if (headers['content-encoding'] === 'gzip') {
    try {
      return zlib.gunzipSync(raw);
    } catch {
      return null;
    }
  }
  return raw;
}

// A data request as the terminal sends it: "/avk/" + text + the metadata switch.
function avk(sim, text, { meta = 'on', headers = {}, ...rest } = {}) {
  const target = meta === null ? `/avk/${text}` : `/avk/${text}${text.includes('?') ? '&' : '?'}avk.meta=${meta}`;
  return request(sim, 'info', target, { headers: { ...TERMINAL_HEADERS, ...headers }, ...rest });
}

async function avkJson(sim, text, options) {
  const res = await avk(sim, text, options);
  if (res.status !== 200) throw new Error(`${text}: ${res.status} ${res.body}`);
  return { ...res, json: JSON.parse(res.body.toString('utf8')) };
}

// Rows of a block as objects by column name.
function rowsOf(block) {
  return block.data.map((row) => Object.fromEntries(block.columns.map((c, i) => [c, row[i]])));
}

// Sends bytes on a fresh connection and resolves with everything that came back until close.
function raw(sim, listener, text) {
  return new Promise((resolve, reject) => {
    const secure = listener === 'signon' || sim.infoTls;
    const socket = secure
      ? tls.connect({ host: '127.0.0.1', port: sim.ports[listener], ca: fs.readFileSync(sim.ca.caPath), servername: '127.0.0.1' })
      : net.connect(sim.ports[listener], '127.0.0.1');
    const parts = [];
    socket.on(secure ? 'secureConnect' : 'connect', () => socket.write(text));
    socket.on('data', (d) => parts.push(d));
    socket.on('end', () => resolve(Buffer.concat(parts).toString('latin1')));
    socket.on('error', reject);
    socket.setTimeout(5000, () => {
      socket.destroy();
      resolve(Buffer.concat(parts).toString('latin1'));
    });
  });
}

function basic(login, password) {
  return `Basic ${Buffer.from(`${login}:${password}`).toString('base64')}`;
}

// Signs on and returns the Cookie header value.
async function signOn(sim, login, password) {
  const res = await request(sim, 'signon', '/authenticate', { headers: { Authorization: basic(login, password) } });
  if (res.status !== 200) throw new Error(`sign-on: ${res.status}`);
  return res.headers['set-cookie'][0].split(';')[0];
}

// The request log of the information service.
async function infoLog(sim, since = 0) {
  const res = await fetch(`http://127.0.0.1:${sim.ports.control}/info/log?since=${since}`);
  return res.json();
}

module.exports = { infoLog, request, avk, avkJson, rowsOf, raw, basic, signOn, TERMINAL_HEADERS };
