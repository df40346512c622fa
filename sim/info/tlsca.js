'use strict';
// A test CA and a server certificate for loopback and the simulator's host names, made with the
// openssl command line into a temporary folder that close() removes.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');

const NAMES = ['localhost', 'data.quellbar.test', 'signon.quellbar.test', 'news.quellbar.test'];

function openssl(args, cwd) {
  return new Promise((resolve, reject) => {
    execFile('openssl', args, { cwd }, (err, stdout, stderr) => (err ? reject(new Error(`openssl ${args[0]}: ${stderr || err.message}`)) : resolve(stdout)));
  });
}

async function makeTestCa() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quellbar-sim-ca-'));
  try {
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
    await openssl(['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '30', '-subj', '/CN=Quellbar simulator test CA',
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
    await openssl(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1'], dir);
    const san = ['IP:127.0.0.1', 'IP:::1', ...NAMES.map((n) => `DNS:${n}`)].join(',');
    fs.writeFileSync(path.join(dir, 'server.ext'), `subjectAltName=${san}\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n`);
    await openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-set_serial', `0x${Date.now().toString(16)}`,
      '-days', '30', '-out', 'server.pem', '-extfile', 'server.ext'], dir);
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return {
    dir,
    caPath: path.join(dir, 'ca.pem'),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
    key: fs.readFileSync(path.join(dir, 'server.key')),
    close: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

module.exports = { makeTestCa, NAMES };
