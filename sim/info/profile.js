'use strict';
// A connection profile (config.xml) that points the terminal at a running simulator. The terminal
// keeps port 443 and https for the sign-on (and for the data host when it is secure), so the
// profile names the simulator's hosts and the connect-to entries that route them to its ports.

const fs = require('fs');
const path = require('path');
const { escapeXml } = require('./tree');

const HOSTS = { data: 'data.quellbar.test', signon: 'signon.quellbar.test', news: 'news.quellbar.test' };

// ports: { info, signon, ws }; infoTls: the data listener speaks HTTPS. The streaming end point is
// the WebSocket listener: the terminal's transports speak ws and wss.
function profileOf(ports, { infoTls, host = '127.0.0.1', domain = 'DEMO', tls = false }) {
  const port = infoTls ? 443 : ports.info;
  const connectTo = [
    `${HOSTS.signon}:443:${host}:${ports.signon}`,
    `${HOSTS.data}:${port}:${host}:${ports.info}`,
    `${HOSTS.news}:${port}:${host}:${ports.info}`,
  ];
  const endpoint = `${tls ? 'wss' : 'ws'}://${host}:${ports.ws}/`;
  const xml = `<?xml version="1.0" encoding="utf-8"?>
<config>
  <options/>
  <Connections>
    <connection name="Quellbar simulator" version="1" active="true">
      <adapter code="AVK" host="${HOSTS.data}" authhost="${HOSTS.signon}" newshost="${HOSTS.news}" port="${port}"/>
      <adapter code="ZLK" endpoint="${escapeXml(endpoint)}" domain="${escapeXml(domain)}"/>
    </connection>
  </Connections>
</config>
`;
  return { xml, connectTo };
}

class ProfileExists extends Error {}

// Written beside the target and renamed over it, so a reader never sees half a file.
function writeProfile(file, xml, { force = false } = {}) {
  if (!force && fs.existsSync(file)) throw new ProfileExists(`${file} exists (use --force to replace it)`);
  const tmp = path.join(path.dirname(file), `.${path.basename(file)}.${process.pid}.tmp`);
  const fd = fs.openSync(tmp, 'w', 0o644);
  try {
    fs.writeSync(fd, xml);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  try {
    if (force) fs.renameSync(tmp, file);
    else {
      // link fails when the file appeared meanwhile, so an existing file is never replaced
      fs.linkSync(tmp, file);
      fs.unlinkSync(tmp);
    }
  } catch (e) {
    fs.rmSync(tmp, { force: true });
    if (e.code === 'EEXIST') throw new ProfileExists(`${file} exists (use --force to replace it)`);
    throw e;
  }
}

module.exports = { profileOf, writeProfile, ProfileExists, HOSTS };
