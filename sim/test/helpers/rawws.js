'use strict';
// A WebSocket client written out by hand, as the terminal's transport speaks it: the upgrade
// request with its headers, masked frames out, frames in read with their RSV1 bit.

const net = require('net');
const crypto = require('crypto');

const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

function encodeFrame(opcode, payload) {
  const mask = crypto.randomBytes(4);
  const len = payload.length;
  const head = len <= 125 ? Buffer.from([0x80 | opcode, 0x80 | len])
    : len <= 65535 ? Buffer.from([0x80 | opcode, 0xfe, len >> 8, len & 0xff])
      : Buffer.concat([Buffer.from([0x80 | opcode, 0xff]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(len)); return b; })()]);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= mask[i % 4];
  return Buffer.concat([head, mask, body]);
}

function connectRaw(port, extensions = 'permessage-deflate; client_no_context_takeover') {
  return new Promise((resolve, reject) => {
    const key = crypto.randomBytes(16).toString('base64');
    const socket = net.connect({ host: '127.0.0.1', port });
    const client = { socket, frames: [], waiters: [], key, expect: crypto.createHash('sha1').update(key + GUID).digest('base64') };
    let buffer = Buffer.alloc(0);
    let upgraded = false;
    socket.on('error', reject);
    socket.on('connect', () => {
      const lines = ['GET / HTTP/1.1', 'User-Agent: test', 'Upgrade: websocket', 'Connection: upgrade', 'Host: 127.0.0.1',
        'Origin: http://127.0.0.1', `Sec-WebSocket-Key: ${key}`, 'Sec-WebSocket-Version: 13'];
      if (extensions) lines.push(`Sec-WebSocket-Extensions: ${extensions}`);
      socket.write(`${lines.join('\r\n')}\r\n\r\n`);
    });
    socket.on('data', (d) => {
      buffer = Buffer.concat([buffer, d]);
      if (!upgraded) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const [status, ...headerLines] = buffer.toString('latin1', 0, end).split('\r\n');
        client.status = status;
        client.headers = Object.fromEntries(headerLines.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
        buffer = buffer.subarray(end + 4);
        upgraded = true;
        resolve(client);
      }
      for (;;) {
        if (buffer.length < 2) return;
        let len = buffer[1] & 0x7f;
        let at = 2;
        if (len === 126) {
          if (buffer.length < 4) return;
          len = buffer.readUInt16BE(2);
          at = 4;
        } else if (len === 127) {
          if (buffer.length < 10) return;
          len = Number(buffer.readBigUInt64BE(2));
          at = 10;
        }
        if (buffer.length < at + len) return;
        client.frames.push({ fin: !!(buffer[0] & 0x80), rsv1: !!(buffer[0] & 0x40), opcode: buffer[0] & 0x0f, payload: Buffer.from(buffer.subarray(at, at + len)) });
        buffer = buffer.subarray(at + len);
        for (const w of [...client.waiters]) w();
      }
    });
  });
}

// Waits for n frames in all; bounded.
function waitFrames(client, n, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const check = () => {
      if (client.frames.length >= n) {
        clearTimeout(timer);
        client.waiters = client.waiters.filter((w) => w !== check);
        resolve(client.frames.slice(0, n));
      }
    };
    const timer = setTimeout(() => reject(new Error(`only ${client.frames.length} of ${n} frames`)), timeoutMs);
    client.waiters.push(check);
    check();
  });
}

module.exports = { connectRaw, encodeFrame, waitFrames };
