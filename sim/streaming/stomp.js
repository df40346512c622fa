'use strict';
// STOMP frames: encoding of the frames the server sends and an incremental parser for the byte
// stream a client sends. Header values are escaped on both sides (\\ \c \n \r).

class StompError extends Error {}

function escapeHeader(text) {
  return String(text).replace(/[\\:\n\r]/g, (c) => ({ '\\': '\\\\', ':': '\\c', '\n': '\\n', '\r': '\\r' })[c]);
}

function unescapeHeader(text) {
  return text.replace(/\\(.?)/gs, (m, c) => ({ '\\': '\\', c: ':', n: '\n', r: '\r' })[c] ?? '');
}

// headers: array of [name, value] pairs or an object; an empty value leaves the header out.
// "content-length" is always written from the body.
function encodeFrame(command, headers = [], body = Buffer.alloc(0)) {
  const content = Buffer.isBuffer(body) ? body : Buffer.from(String(body), 'utf8');
  const pairs = Array.isArray(headers) ? headers : Object.entries(headers);
  let head = `${command}\n`;
  for (const [name, value] of pairs) {
    if (value === undefined || value === null || value === '') continue;
    if (name.toLowerCase() === 'content-length') continue;
    head += `${escapeHeader(name)}:${escapeHeader(value)}\n`;
  }
  head += `content-length:${content.length}\n\n`;
  return Buffer.concat([Buffer.from(head, 'utf8'), content, Buffer.from([0])]);
}

class Frame {
  constructor(command, headers, body) {
    this.command = command;
    this.headerList = headers; // [name, value] in arrival order
    this.body = body;
  }

  // first header of the name, letter case ignored; '' when absent
  header(name) {
    const lower = name.toLowerCase();
    const found = this.headerList.find(([n]) => n.toLowerCase() === lower);
    return found ? found[1] : '';
  }

  has(name) {
    const lower = name.toLowerCase();
    return this.headerList.some(([n]) => n.toLowerCase() === lower);
  }

  text() {
    return this.body.toString('utf8');
  }
}

// Cuts frames out of a byte stream delivered in pieces of any size. Limits guard against a peer
// that never ends a line or announces a huge body.
class StompParser {
  constructor(limits = {}) {
    this.buffer = Buffer.alloc(0);
    this.maxLine = limits.maxLine ?? 8192;
    this.maxHeaders = limits.maxHeaders ?? 64;
    this.maxBody = limits.maxBody ?? 4 * 1024 * 1024;
  }

  push(chunk) {
    this.buffer = this.buffer.length ? Buffer.concat([this.buffer, chunk]) : Buffer.from(chunk);
  }

  // The next complete frame, or null. Throws StompError on a stream that breaks the rules.
  next() {
    // heart-beats: empty lines before a command
    let start = 0;
    while (start < this.buffer.length && (this.buffer[start] === 0x0a || (this.buffer[start] === 0x0d && this.buffer[start + 1] === 0x0a))) {
      start += this.buffer[start] === 0x0d ? 2 : 1;
    }
    if (start) this.buffer = this.buffer.subarray(start);
    if (!this.buffer.length) return null;

    let pos = 0;
    const readLine = () => {
      const lf = this.buffer.indexOf(0x0a, pos);
      if (lf < 0) {
        if (this.buffer.length - pos > this.maxLine) throw new StompError('Frame line too long');
        return null;
      }
      if (lf - pos > this.maxLine) throw new StompError('Frame line too long');
      let end = lf;
      if (end > pos && this.buffer[end - 1] === 0x0d) end--;
      const line = this.buffer.toString('utf8', pos, end);
      pos = lf + 1;
      return line;
    };

    const command = readLine();
    if (command === null) return null;
    const headers = [];
    for (;;) {
      const line = readLine();
      if (line === null) return null;
      if (line === '') break;
      if (headers.length >= this.maxHeaders) throw new StompError('Too many headers');
      const colon = line.indexOf(':');
      if (colon < 0) throw new StompError(`Malformed header line "${line}"`);
      headers.push([unescapeHeader(line.slice(0, colon)), unescapeHeader(line.slice(colon + 1))]);
    }
    const lengthHeader = headers.find(([n]) => n.toLowerCase() === 'content-length');
    let body;
    if (lengthHeader) {
      if (!/^\d+$/.test(lengthHeader[1].trim())) throw new StompError(`Invalid content-length "${lengthHeader[1]}"`);
      const length = Number(lengthHeader[1].trim());
      if (length > this.maxBody) throw new StompError('Frame body too large');
      if (this.buffer.length < pos + length + 1) return null;
      body = Buffer.from(this.buffer.subarray(pos, pos + length));
      if (this.buffer[pos + length] !== 0) throw new StompError('Frame not terminated by NUL');
      pos += length + 1;
    } else {
      const nul = this.buffer.indexOf(0, pos);
      if (nul < 0) {
        if (this.buffer.length - pos > this.maxBody) throw new StompError('Frame body too large');
        return null;
      }
      body = Buffer.from(this.buffer.subarray(pos, nul));
      pos = nul + 1;
    }
    this.buffer = this.buffer.subarray(pos);
    return new Frame(command, headers, body);
  }
}

module.exports = { StompParser, StompError, Frame, encodeFrame, escapeHeader, unescapeHeader };
