#!/usr/bin/env node
// Hub session peer: greets with a session name, then answers binary commands with numbered chunks cut
// across binary frames at given sizes.
//   node hubPeer.js  -> {"event":"listening","port":N}
// Commands (binary messages from the client):
//   chunks:CUTS:BODY|BODY|...   the bodies as chunks 1.., their bytes cut into frames of CUTS sizes
//                               ("7,13,5"; the rest goes in one last frame)
//   skip                        a chunk numbered two past the last one sent
//   ping:TEXT                   a ping with payload TEXT; the pong comes back as chunk text "pong:TEXT"
'use strict';
const { WebSocketServer } = require('ws');

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
const hex8 = n => n.toString(16).padStart(8, '0');

wss.on('connection', (ws, req) => {
  let seq = 0;
  const chunk = (body, number) => Buffer.concat([Buffer.from('0010' + hex8(number) + hex8(body.length)), body]);
  const next = body => chunk(Buffer.from(body), ++seq);
  ws.on('error', () => {});
  ws.send(JSON.stringify({ 'X-Ostrel-Session': 'S-' + req.url.replace(/\W/g, '') + 'abc' }));
  ws.on('pong', data => ws.send(next('pong:' + data.toString())));
  ws.on('message', data => {
    const msg = data.toString();
    const [cmd, ...rest] = msg.split(':');
    if (cmd === 'chunks') {
      const cuts = rest[0] ? rest[0].split(',').map(Number) : [];
      const stream = Buffer.concat(rest.slice(1).join(':').split('|').map(next));
      let at = 0;
      for (const c of cuts) {
        if (at >= stream.length) break;
        ws.send(stream.subarray(at, at + c));
        at += c;
      }
      if (at < stream.length) ws.send(stream.subarray(at));
    } else if (cmd === 'skip') {
      seq += 2;
      ws.send(chunk(Buffer.from('skipped'), seq));
    } else if (cmd === 'ping') {
      ws.ping(rest.join(':'));
    }
  });
});

wss.on('listening', () => process.stdout.write(JSON.stringify({ event: 'listening', port: wss.address().port }) + '\n'));
process.on('SIGTERM', () => process.exit(0));
