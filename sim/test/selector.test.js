'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseSelector, bindParams, SelectorError } = require('../streaming/selector');

test('selectors parse into terms', async (t) => {
  const cases = [
    ['', []],
    ["TICKER='ZRSE.KBMN.NORE'", [['TICKER', 'ZRSE.KBMN.NORE']]],
    ["a='x' and b='y'", [['a', 'x'], ['b', 'y']]],
    ["a = 'it''s'  AND  b='' ", [['a', "it's"], ['b', '']]],
  ];
  for (const [text, terms] of cases) {
    await t.test(JSON.stringify(text), () => assert.deepEqual(parseSelector(text), terms));
  }
});

test('bad selectors are refused', async (t) => {
  for (const text of ["a='x", "a=x", "='x'", "a='x' or b='y'", "a='x' b='y'", "a='x' and a='y'", "a='x' and"]) {
    await t.test(text, () => assert.throws(() => parseSelector(text), SelectorError));
  }
});

test('parameters are checked against the source and defaults filled in', () => {
  const source = {
    name: 'orderbook',
    params: [{ name: 'TICKER', type: 'STRING' }, { name: 'DEPTH', type: 'INTEGER', optional: true, default: '10' }, { name: 'X', type: 'STRING', optional: true }],
  };
  assert.deepEqual(bindParams(source, [['ticker', 'T']]), { TICKER: 'T', DEPTH: '10' });
  assert.throws(() => bindParams(source, []), /Missing required parameter "TICKER"/);
  assert.throws(() => bindParams(source, [['TICKER', 'T'], ['NOPE', '1']]), /Unknown parameter "NOPE"/);
  assert.throws(() => bindParams(source, [['TICKER', 'T'], ['DEPTH', 'ten']]), /must be an integer/);
});
