'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startTestSimulator, control } = require('./helpers/client');
const { avk, request } = require('./helpers/http');

// Rows of the markets tree by block: attribute maps of every <row/>.
function parseTree(xml) {
  const blocks = {};
  for (const m of xml.matchAll(/<data id="(\w+)"><rows>(.*?)<\/rows><\/data>/gs)) {
    blocks[m[1]] = [...m[2].matchAll(/<row ([^>]*)\/>/g)].map((r) => Object.fromEntries([...r[1].matchAll(/(\w+)="([^"]*)"/g)].map((a) => [a[1], a[2]])));
  }
  return blocks;
}

function unescapeXml(text) {
  return text.replace(/&(lt|gt|quot|apos|amp);/g, (m, e) => ({ lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' })[e]);
}

function parseItems(xml) {
  return [...xml.matchAll(/<item>(.*?)<\/item>/gs)].map((m) => Object.fromEntries(
    ['pubDate', 'title', 'source', 'link', 'description', 'guid'].map((tag) => [tag, unescapeXml((new RegExp(`<${tag}>(.*?)</${tag}>`, 's').exec(m[1]) || [])[1] ?? '')]),
  ));
}

test('the markets tree names every board of the universe', async (t) => {
  const sim = await startTestSimulator();
  t.after(() => sim.close());
  const res = await avk(sim, 'index.xml?lang=ru');
  assert.equal(res.status, 200);
  const xml = res.body.toString('utf8');
  assert.match(xml, /^<\?xml version="1\.0" encoding="utf-8"\?>/);
  const tree = parseTree(xml);
  assert.deepEqual(Object.keys(tree), ['markets', 'boardgroups', 'boards']);
  assert.equal(tree.markets.length, sim.universe.markets.length, 'one row per market');
  assert.ok(tree.markets.filter((m) => m.trade_engine_name === 'stock').length > 1, 'an engine repeats');
  assert.deepEqual(tree.boards.map((b) => b.boardid).sort(), [...sim.universe.boards.keys()].sort());
  const engineOf = (marketId) => tree.markets.find((m) => m.market_id === marketId).trade_engine_name;
  const codes = tree.boards.map((b) => `${engineOf(b.market_id)}/${b.boardid}`);
  assert.equal(new Set(codes).size, codes.length, 'board codes unique within an engine');
  const withoutGroups = tree.markets.filter((m) => !tree.boardgroups.some((g) => g.market_id === m.market_id));
  assert.deepEqual(withoutGroups.map((m) => m.market_name), ['standard']);
  for (const row of [...tree.markets, ...tree.boardgroups, ...tree.boards]) {
    for (const flag of ['has_trades', 'has_orderbook', 'has_candles', 'has_history']) assert.match(row[flag], /^[01]$/);
  }
  assert.equal(tree.boards.find((b) => b.boardid === 'ADEP').is_traded, '0');
  const otc = tree.markets.find((m) => m.market_name === 'otc');
  assert.deepEqual([otc.has_trades, otc.has_orderbook], ['0', '0']);
  assert.equal(tree.markets.find((m) => m.market_name === 'ccp').has_orderbook, '1');
  assert.ok(tree.markets.some((m) => m.trade_engine_name === 'currency' && m.market_name === 'pindo'));
});

test('news come in windows-1251 with the cases the terminal handles', async (t) => {
  const sim = await startTestSimulator({ newsEvery: 10 });
  t.after(() => sim.close());
  const res = await request(sim, 'info', '/export/news.aspx?cat=100', { host: 'news.quellbar.test', headers: { 'Accept-Encoding': 'gzip' } });
  assert.equal(res.status, 200);
  assert.match(res.headers['content-type'], /charset=windows-1251/);
  const text = new TextDecoder('windows-1251').decode(res.body);
  assert.match(text, /^<\?xml version="1\.0" encoding="windows-1251"\?>\n<rss version="2\.0"><channel>/);
  assert.ok(res.body.includes(Buffer.from([0xc8, 0xed, 0xf4, 0xee])), 'Cyrillic as single bytes ("Инфо")');
  const items = parseItems(text);
  assert.ok(items.some((i) => i.title.startsWith('Информация для участников торгов.')));
  assert.ok(items.some((i) => i.title.includes('<b>') && i.title.includes('&#8211;')));
  assert.ok(items.some((i) => i.title.includes('&#8212;') && i.title.includes('&#8221;')));
  assert.ok(items.some((i) => i.link.startsWith('/n/')) && items.some((i) => /^https:\/\//.test(i.link)));
  assert.ok(items.some((i) => i.source === ''));
  const guids = items.map((i) => i.guid);
  assert.ok(guids.length > new Set(guids).size, 'a repeated guid');
  for (const i of items) assert.match(i.pubDate, /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d \+0300$/);

  sim.market.step(25);
  const later = parseItems(new TextDecoder('windows-1251').decode((await request(sim, 'info', '/export/news.aspx?cat=200')).body));
  assert.equal(later.length, items.length + 2, 'an item every 10 steps');
  assert.equal(later[0].guid, 'live-2');
  const log = await (await fetch(`http://127.0.0.1:${sim.ports.control}/info/log`)).json();
  assert.equal(log.requests[0].host, 'news.quellbar.test');
  assert.equal(log.requests[0].kind, 'news');
  assert.equal((await request(sim, 'info', '/export/news.aspx?cat=7')).status, 400);
});

test('news in UTF-8 on request', async (t) => {
  const sim = await startTestSimulator({ newsEncoding: 'utf-8' });
  t.after(() => sim.close());
  const res = await request(sim, 'info', '/export/news.aspx?cat=100');
  const text = res.body.toString('utf8');
  assert.match(text, /encoding="utf-8"/);
  assert.ok(text.includes('Информация для участников торгов.'));
});

test('the version document offers the configured version', async (t) => {
  const sim = await startTestSimulator({ latestVersion: '3.1.10.0' });
  t.after(() => sim.close());
  const get = async () => (await request(sim, 'info', '/download/quellbar/info/version.xml')).body.toString('utf8');
  assert.equal(await get(), '<?xml version="1.0" encoding="utf-8"?><Quellbar><Version_x64>3.1.10.0</Version_x64><URL_x64>download/quellbar/quellbar-3.1.10.0-x64.tar.gz</URL_x64></Quellbar>');
  assert.equal((await control(sim, '/info/version', { latest: '4.0.0.1' })).status, 200);
  assert.match(await get(), /<Version_x64>4\.0\.0\.1<\/Version_x64><URL_x64>download\/quellbar\/quellbar-4\.0\.0\.1-x64\.tar\.gz</);
  assert.equal((await control(sim, '/info/version', { latest: '4.0' })).status, 400);
});
