'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { StompParser, StompError, encodeFrame } = require('../streaming/stomp');

function parseAll(parser) {
  const out = [];
  for (let f = parser.next(); f; f = parser.next()) out.push(f);
  return out;
}

test('encodeFrame writes command, escaped headers, content-length, body and NUL', () => {
  const buf = encodeFrame('MESSAGE', [['subscription', 'a:b\\c\nd'], ['empty', '']], 'hi');
  assert.equal(buf.toString('utf8'), 'MESSAGE\nsubscription:a\\cb\\\\c\\nd\ncontent-length:2\n\nhi\0');
});

test('content-length counts bytes of UTF-8 bodies', () => {
  const buf = encodeFrame('MESSAGE', [], 'Сура');
  assert.match(buf.toString('utf8'), /content-length:8\n/);
});

test('a frame split into single bytes is returned once, after its NUL', () => {
  const bytes = encodeFrame('SEND', [['destination', 'x']], 'body');
  const parser = new StompParser();
  const seen = [];
  for (const b of bytes) {
    parser.push(Buffer.from([b]));
    seen.push(...parseAll(parser));
  }
  assert.equal(seen.length, 1);
  assert.equal(seen[0].text(), 'body');
  assert.equal(seen[0].header('DESTINATION'), 'x');
});

test('frames, heart-beats and line endings', async (t) => {
  const cases = [
    ['two frames in one piece', 'A\n\n\0B\n\n\0', ['A', 'B']],
    ['heart-beat lines between frames', '\n\nA\n\n\0\r\n\nB\n\n\0\n', ['A', 'B']],
    ['CR LF line endings', 'CONNECT\r\nlogin:u\r\n\r\n\0', ['CONNECT']],
    ['frame without content-length ends at NUL', 'A\nx:1\n\nabc\0', ['A']],
    ['incomplete frame', 'A\nx:1\n\nabc', []],
  ];
  for (const [name, text, commands] of cases) {
    await t.test(name, () => {
      const parser = new StompParser();
      parser.push(Buffer.from(text, 'utf8'));
      assert.deepEqual(parseAll(parser).map((f) => f.command), commands);
    });
  }
});

test('body with NUL bytes survives when content-length gives its length', () => {
  const parser = new StompParser();
  parser.push(Buffer.from('MESSAGE\ncontent-length:3\n\na\0b\0', 'latin1'));
  const [frame] = parseAll(parser);
  assert.deepEqual([...frame.body], [0x61, 0, 0x62]);
});

test('a frame with content-length 0 waits for its terminator', () => {
  const parser = new StompParser();
  parser.push(Buffer.from('RECEIPT\ncontent-length:0\n\n'));
  assert.equal(parser.next(), null);
  parser.push(Buffer.from([0]));
  assert.equal(parser.next().command, 'RECEIPT');
});

test('header escapes are decoded; the first of repeated headers wins', () => {
  const parser = new StompParser();
  parser.push(Buffer.from('A\nk:x\\cy\nk:second\nn:a\\\\n\n\n\0'));
  const [f] = parseAll(parser);
  assert.equal(f.header('k'), 'x:y');
  assert.equal(f.header('n'), 'a\\n');
});

test('streams that break the rules raise', async (t) => {
  const cases = [
    ['content-length is no number', 'A\ncontent-length:12x\n\n{}\0'],
    ['body not terminated by NUL', 'A\ncontent-length:1\n\nxy'],
    ['header line without colon', 'A\nnocolon\n\n\0'],
    ['line too long', `A\n${'h'.repeat(10000)}`],
  ];
  for (const [name, text] of cases) {
    await t.test(name, () => {
      const parser = new StompParser();
      parser.push(Buffer.from(text));
      assert.throws(() => parseAll(parser), StompError);
    });
  }
});
