'use strict';
// The simulated exchange: engines, markets, board groups, boards and securities. Built once from a
// seed and never changed; the moving parts (books, trades) live in market.js. Both services of the
// simulator read the same universe, so a security streamed here is the one the information service
// lists.

const { Rng } = require('./rng');

// Name parts of generated issuers: [Latin, Cyrillic].
const PLACES = [
  ['Nord', 'Норд'], ['Volga', 'Волга'], ['Ural', 'Урал'], ['Baltic', 'Балтик'], ['Sever', 'Север'],
  ['Kama', 'Кама'], ['Altai', 'Алтай'], ['Amur', 'Амур'], ['Taiga', 'Тайга'], ['Yenisei', 'Енисей'],
  ['Don', 'Дон'], ['Oka', 'Ока'], ['Lena', 'Лена'], ['Irtysh', 'Иртыш'], ['Pechora', 'Печора'],
  ['Onega', 'Онега'], ['Ladoga', 'Ладога'], ['Vyatka', 'Вятка'], ['Tver', 'Тверь'], ['Sayan', 'Саян'],
];
const TRADES = [
  ['Energy', 'Энерго'], ['Steel', 'Сталь'], ['Telecom', 'Телеком'], ['Bank', 'Банк'], ['Oil', 'Нефть'],
  ['Gas', 'Газ'], ['Mining', 'Руда'], ['Retail', 'Торг'], ['Chem', 'Химпром'], ['Trans', 'Транс'],
  ['Power', 'Сети'], ['Grain', 'Зерно'], ['Pharm', 'Фарм'], ['Aero', 'Авиа'], ['Ship', 'Флот'],
  ['Soft', 'Софт'], ['Gold', 'Золото'], ['Paper', 'Бумпром'], ['Cement', 'Цемент'], ['Motors', 'Мотор'],
];

// Streaming engine of each market that has one, keyed by "engine/market".
const STREAMING_SCOPES = {
  'stock/shares': 'ZRSE',
  'stock/bonds': 'ZRSE',
  'stock/ndm': 'ZRSE',
  'stock/repo': 'ZRSE',
  'currency/pindo': 'ZRCX',
  'stock/index': 'INDICES',
};

// The fixed tree. Securities are attached to boards by the generators below.
const TREE = [
  { id: 1, name: 'stock', title: 'Фондовый рынок и рынок депозитов', markets: [
    { id: 1, name: 'shares', title: 'Рынок акций', kind: 'shares', groups: [
      { id: 57, name: 'stock_tplus', title: 'Т+: Акции и ДР', isDefault: true, boards: [
        { boardid: 'EQBR', title: 'Т+: Акции и ДР - безадрес.', primary: true },
        { boardid: 'SMAL', title: 'Т+: Неполные лоты (акции)' },
      ] },
      { id: 58, name: 'stock_nelist', title: 'Т+: Внесписочные', boards: [
        { boardid: 'EQNE', title: 'Т+: Внесписочные - безадрес.' },
      ] },
    ] },
    { id: 2, name: 'bonds', title: 'Рынок облигаций', kind: 'bonds', groups: [
      { id: 7, name: 'stock_bonds_gov', title: 'Т0: Гособлигации', isDefault: true, boards: [
        { boardid: 'EQOB', title: 'Т0: Гособлигации - безадрес.', primary: true },
      ] },
      { id: 59, name: 'stock_bonds_corp', title: 'Т+: Облигации', boards: [
        { boardid: 'EQCB', title: 'Т+: Облигации - безадрес.', primary: true },
      ] },
    ] },
    { id: 4, name: 'ndm', title: 'Режим переговорных сделок', kind: 'ndm', groups: [
      { id: 9, name: 'stock_ndm', title: 'Переговорные сделки', isDefault: true, boards: [
        { boardid: 'PSEQ', title: 'РПС: Акции' },
      ] },
    ] },
    { id: 3, name: 'repo', title: 'Рынок сделок РЕПО', kind: 'repo', groups: [
      { id: 10, name: 'stock_repo', title: 'РЕПО с акциями', isDefault: true, boards: [
        { boardid: 'EQRP', title: 'РЕПО: Акции - адрес.' },
      ] },
    ] },
    { id: 5, name: 'index', title: 'Индексы фондового рынка', kind: 'index', groups: [
      { id: 12, name: 'stock_index', title: 'Индексы', isDefault: true, boards: [
        { boardid: 'SNDX', title: 'Индексы фондового рынка', primary: true },
      ] },
    ] },
    { id: 6, name: 'deposit', title: 'Депозиты', kind: 'deposit', groups: [
      { id: 13, name: 'stock_deposit', title: 'Депозиты', isDefault: true, boards: [
        { boardid: 'ADEP', title: 'Депозиты с ЦК', isTraded: false },
      ] },
    ] },
  ] },
  { id: 3, name: 'currency', title: 'Валютный рынок', markets: [
    { id: 10, name: 'pindo', title: 'Биржевые сделки', kind: 'currency', groups: [
      { id: 30, name: 'currency_selt', title: 'Системные сделки', isDefault: true, boards: [
        { boardid: 'CETS', title: 'Системные сделки - безадрес.', primary: true },
      ] },
    ] },
  ] },
  { id: 4, name: 'futures', title: 'Срочный рынок', markets: [
    { id: 20, name: 'main', title: 'Фьючерсы', kind: 'futures', groups: [
      { id: 45, name: 'futures_main', title: 'Фьючерсы', isDefault: true, boards: [
        { boardid: 'RFUD', title: 'Фьючерсы', primary: true },
      ] },
    ] },
  ] },
];

const ISIN_ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';

function isinCheckDigit(body) {
  let digits = '';
  for (const ch of body) digits += String(ISIN_ALPHABET.indexOf(ch));
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 0) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return String((10 - (sum % 10)) % 10);
}

function makeIsin(rng, country) {
  let body = country;
  for (let i = 0; i < 9; i++) body += ISIN_ALPHABET[rng.int(0, 35)];
  return body + isinCheckDigit(body);
}

// Price format of a share by its price level: decimals and the minimum step in units of the last
// decimal.
function shareFormat(rng, price) {
  if (price < 1) return { decimals: 4, step: rng.pick([1, 5]) };
  if (price < 20) return { decimals: 3, step: rng.pick([1, 5]) };
  if (price < 1000) return { decimals: 2, step: rng.pick([1, 1, 5]) };
  return { decimals: 1, step: rng.pick([1, 5]) };
}

function roundToStep(value, decimals, step) {
  const unscaled = Math.round(value * 10 ** decimals);
  return Math.max(step, Math.round(unscaled / step) * step);
}

function createShares(rng, count) {
  const shares = [];
  const used = new Set();
  for (let i = 0; shares.length < count && i < count * 10; i++) {
    const place = rng.pick(PLACES);
    const trade = rng.pick(TRADES);
    const latname = `${place[0]}${trade[0]}`;
    if (used.has(latname)) continue;
    used.add(latname);
    let secid = (place[0].slice(0, 2) + trade[0].slice(0, 2)).toUpperCase();
    while (shares.some((s) => s.secid === secid)) {
      secid = secid.slice(0, 3) + ISIN_ALPHABET[10 + rng.int(0, 25)];
    }
    const price = rng.logUniform(0.05, 8000);
    const fmt = shareFormat(rng, price);
    const security = {
      secid,
      kind: 'shares',
      shortname: `${place[1]}${trade[1]}`,
      secname: `ПАО "${place[1]}${trade[1]}"`,
      latname: `${latname} PJSC`,
      isin: makeIsin(rng, 'QB'),
      regnumber: `1-0${rng.int(1000, 9999)}-A`,
      lotsize: price < 1 ? rng.pick([1000, 10000]) : price < 100 ? rng.pick([10, 100]) : 1,
      decimals: fmt.decimals,
      minstep: fmt.step,
      prevprice: roundToStep(price, fmt.decimals, fmt.step),
      facevalue: rng.pick([0.01, 0.1, 1, 10]),
      faceunit: 'RUB',
      currencyid: 'RUB',
      issuesize: rng.int(10, 5000) * 1000000,
      boards: ['EQBR', 'SMAL', 'PSEQ', 'EQRP'],
    };
    shares.push(security);
    // Some issuers have preferred shares too.
    if (shares.length < count && rng.chance(0.15)) {
      const pref = { ...security };
      pref.secid = `${secid}P`;
      pref.shortname = `${security.shortname}-п`;
      pref.secname = `${security.secname} ап`;
      pref.latname = `${latname} PJSC pref`;
      pref.isin = makeIsin(rng, 'QB');
      pref.prevprice = roundToStep((security.prevprice / 10 ** fmt.decimals) * rng.logUniform(0.5, 1.1), fmt.decimals, fmt.step);
      pref.boards = ['EQBR', 'SMAL', 'PSEQ'];
      shares.push(pref);
    }
  }
  // A few unlisted issues trade on their own board only.
  for (let i = 0; i < 3; i++) {
    const place = PLACES[(i * 7 + 3) % PLACES.length];
    const price = rng.logUniform(1, 300);
    const fmt = shareFormat(rng, price);
    shares.push({
      secid: `NE${place[0].slice(0, 2).toUpperCase()}${i}`,
      kind: 'shares',
      shortname: `${place[1]}Инвест`,
      secname: `АО "${place[1]}Инвест"`,
      latname: `${place[0]}Invest JSC`,
      isin: makeIsin(rng, 'QB'),
      regnumber: `1-0${rng.int(1000, 9999)}-B`,
      lotsize: 1,
      decimals: fmt.decimals,
      minstep: fmt.step,
      prevprice: roundToStep(price, fmt.decimals, fmt.step),
      facevalue: 1,
      faceunit: 'RUB',
      currencyid: 'RUB',
      issuesize: rng.int(1, 100) * 1000000,
      boards: ['EQNE'],
    });
  }
  return shares;
}

function isoDate(ms) {
  return new Date(ms).toISOString().slice(0, 10);
}

function createBonds(rng, count, baseDateMs) {
  const bonds = [];
  for (let i = 0; i < count; i++) {
    const gov = i < Math.ceil(count / 3);
    const place = rng.pick(PLACES);
    const years = rng.int(1, 15);
    const matdate = isoDate(baseDateMs + years * 365 * 86400000 + rng.int(0, 364) * 86400000);
    const coupon = gov ? rng.int(60, 120) / 10 : rng.int(80, 180) / 10;
    const isin = makeIsin(rng, gov ? 'QG' : 'QC');
    const price = 100 + (coupon - 10) * 1.5 + rng.normal() * 3;
    bonds.push({
      secid: isin,
      kind: 'bonds',
      shortname: gov ? `ОФЗ ${26200 + i * 7}` : `${place[1]}Б${rng.int(1, 9)}`,
      secname: gov ? `ОФЗ-ПД ${26200 + i * 7}` : `${place[1]} БО-0${rng.int(1, 9)}`,
      latname: gov ? `OFZ ${26200 + i * 7}` : `${place[0]} BO-0${i % 9 + 1}`,
      isin,
      regnumber: gov ? `${26200 + i * 7}RMFS` : `4B02-0${rng.int(1000, 9999)}-Q`,
      lotsize: 1,
      decimals: 3,
      minstep: 1,
      prevprice: roundToStep(Math.max(60, price), 3, 1),
      facevalue: 1000,
      faceunit: 'RUB',
      currencyid: 'RUB',
      couponpercent: coupon,
      couponperiod: rng.pick([91, 182]),
      matdate,
      issuesize: rng.int(5, 350) * 1000000,
      boards: [gov ? 'EQOB' : 'EQCB'],
    });
  }
  return bonds;
}

function createCurrencies(rng) {
  const pairs = [
    ['USD', 'Доллар США', 'US Dollar', 92.5],
    ['EUR', 'Евро', 'Euro', 100.2],
    ['CNY', 'Юань', 'Yuan Renminbi', 12.7],
  ];
  const out = [];
  for (const [code, name, latname, rate] of pairs) {
    for (const term of ['TOD', 'TOM']) {
      const secid = term === 'TOD' ? `${code}000TOD` : `${code}000UTSTOM`;
      const price = rate * (1 + rng.normal() * 0.01);
      out.push({
        secid,
        kind: 'currency',
        shortname: `${code}RUB_${term}`,
        secname: `${name}/Рубль ${term}`,
        latname: `${latname}/Rouble ${term}`,
        isin: '',
        regnumber: '',
        lotsize: 1000,
        decimals: 4,
        minstep: 25,
        prevprice: roundToStep(price, 4, 25),
        facevalue: 1,
        faceunit: code,
        currencyid: 'RUB',
        issuesize: 0,
        boards: ['CETS'],
      });
    }
  }
  return out;
}

function createFutures(rng, baseDateMs) {
  const bases = [
    ['US', 'USDRUB', 'Доллар-рубль', 92500, 0, 1],
    ['IX', 'QBIX', 'Индекс QBIX', 3200, 1, 5],
    ['BR', 'BRENT', 'Нефть Brent', 82.5, 2, 1],
    ['GL', 'GOLD', 'Золото', 2350.0, 1, 1],
  ];
  const monthCodes = 'FGHJKMNQUVXZ';
  const now = new Date(baseDateMs);
  const out = [];
  for (const [prefix, asset, name, price, decimals, step] of bases) {
    for (let k = 0; k < 2; k++) {
      // quarterly contracts: the next two of March, June, September and December
      const m = Math.floor(now.getUTCMonth() / 3) * 3 + 2 + 3 * k;
      const year = now.getUTCFullYear() + Math.floor(m / 12);
      const month = m % 12;
      const secid = `${prefix}${monthCodes[month]}${year % 10}`;
      out.push({
        secid,
        kind: 'futures',
        shortname: `${asset}-${month + 1}.${String(year).slice(2)}`,
        secname: `Фьючерсный контракт ${name} ${month + 1}.${year}`,
        latname: `${asset} futures ${month + 1}.${year}`,
        isin: '',
        regnumber: '',
        assetcode: asset,
        lotsize: 1,
        decimals,
        minstep: step,
        prevprice: roundToStep(price * (1 + 0.01 * k + rng.normal() * 0.005), decimals, step),
        facevalue: 1,
        faceunit: 'RUB',
        currencyid: 'RUB',
        issuesize: 0,
        lasttradedate: isoDate(Date.UTC(year, month, 15)),
        boards: ['RFUD'],
      });
    }
  }
  return out;
}

function createIndices(rng, shares, bonds) {
  const blue = shares.filter((s) => s.boards.includes('EQBR')).slice(0, 15);
  const defs = [
    ['QBIX', 'Индекс QB', 'QB Index', blue, 3200],
    ['QBTR', 'Индекс QB полной доходности', 'QB Total Return Index', blue, 7400],
    ['QBBC', 'Индекс голубых фишек', 'QB Blue Chip Index', blue.slice(0, 8), 21000],
    ['QBGB', 'Индекс гособлигаций', 'QB Government Bond Index', bonds.filter((b) => b.boards.includes('EQOB')), 610],
  ];
  return defs.map(([secid, name, latname, members, base]) => ({
    secid,
    kind: 'index',
    shortname: secid,
    secname: name,
    latname,
    isin: '',
    regnumber: '',
    lotsize: 1,
    decimals: 2,
    minstep: 1,
    prevprice: Math.round(base * (1 + rng.normal() * 0.02) * 100),
    facevalue: 0,
    faceunit: '',
    currencyid: 'RUB',
    issuesize: 0,
    constituents: members.map((m) => ({ secid: m.secid, boardid: m.boards[0], weight: 1 / members.length })),
    boards: ['SNDX'],
  }));
}

class Universe {
  constructor(options = {}) {
    this.seed = options.seed ?? 1;
    // Dates of the universe (maturities, contract months) count from a fixed day so that one seed
    // always gives the same securities.
    this.baseDateMs = Date.UTC(2026, 0, 12);
    const rng = new Rng(this.seed, 'universe');
    this.engines = [];
    this.markets = [];
    this.boardGroups = [];
    this.boards = new Map();
    for (const e of TREE) {
      const engine = { id: e.id, name: e.name, title: e.title, markets: [] };
      this.engines.push(engine);
      for (const m of e.markets) {
        const key = `${e.name}/${m.name}`;
        const market = {
          id: m.id, name: m.name, title: m.title, kind: m.kind, engine,
          scope: STREAMING_SCOPES[key] || '', groups: [],
        };
        engine.markets.push(market);
        this.markets.push(market);
        for (const g of m.groups) {
          const group = { id: g.id, name: g.name, title: g.title, isDefault: !!g.isDefault, market, boards: [] };
          market.groups.push(group);
          this.boardGroups.push(group);
          for (const b of g.boards) {
            const board = {
              boardid: b.boardid, title: b.title, isTraded: b.isTraded !== false, primary: !!b.primary,
              group, market, engine, securities: [],
            };
            group.boards.push(board);
            this.boards.set(board.boardid, board);
          }
        }
      }
    }
    const shares = createShares(rng, options.shares ?? 40);
    const bonds = createBonds(rng, options.bonds ?? 18, this.baseDateMs);
    const all = [
      ...shares,
      ...bonds,
      ...createCurrencies(rng),
      ...createFutures(rng, this.baseDateMs),
      ...createIndices(rng, shares, bonds),
    ];
    this.securities = new Map();
    for (const s of all) {
      this.securities.set(s.secid, s);
      for (const boardid of s.boards) this.boards.get(boardid).securities.push(s);
    }
    // Books are kept on boards of order-driven markets only.
    for (const board of this.boards.values()) {
      board.hasBook = board.isTraded && ['shares', 'bonds', 'currency', 'futures'].includes(board.market.kind);
    }
  }

  board(boardid) {
    return this.boards.get(boardid);
  }

  security(secid) {
    return this.securities.get(secid);
  }

  // Streaming engine names, in a stable order.
  streamingEngines() {
    return [...new Set(Object.values(STREAMING_SCOPES))];
  }

  // Boards whose market streams through the engine.
  boardsOfScope(scope) {
    return [...this.boards.values()].filter((b) => b.market.scope.toUpperCase() === String(scope).toUpperCase());
  }

  // "ENGINE.BOARD.SECID" -> { board, security }, or null when the ticker names nothing in the scope.
  resolveTicker(scope, ticker) {
    const parts = String(ticker).split('.');
    if (parts.length < 3) return null;
    const [engine, boardid] = parts;
    const secid = parts.slice(2).join('.');
    if (engine.toUpperCase() !== String(scope).toUpperCase()) return null;
    const board = this.boards.get(boardid);
    if (!board || board.market.scope.toUpperCase() !== engine.toUpperCase()) return null;
    const security = board.securities.find((s) => s.secid === secid);
    return security ? { board, security } : null;
  }

  // The tree as rows of three blocks (markets, board groups, boards), for the markets tree that the
  // information service sends.
  treeRows() {
    const flags = (kind) => ({
      has_trades: !['index', 'deposit'].includes(kind),
      has_orderbook: ['shares', 'bonds', 'currency', 'futures'].includes(kind),
      has_candles: kind !== 'deposit',
      has_history: kind !== 'deposit',
    });
    const markets = this.markets.map((m) => ({
      trade_engine_id: m.engine.id, trade_engine_name: m.engine.name, trade_engine_title: m.engine.title,
      market_id: m.id, market_name: m.name, market_title: m.title, ...flags(m.kind),
    }));
    const boardgroups = this.boardGroups.map((g) => ({
      market_id: g.market.id, board_group_id: g.id, name: g.name, title: g.title, is_default: g.isDefault, ...flags(g.market.kind),
    }));
    const boards = [...this.boards.values()].map((b) => ({
      market_id: b.market.id, board_group_id: b.group.id, boardid: b.boardid, board_title: b.title, is_traded: b.isTraded, ...flags(b.market.kind),
    }));
    return { markets, boardgroups, boards };
  }

  tickerOf(board, security) {
    return `${board.market.scope}.${board.boardid}.${security.secid}`;
  }
}

function createUniverse(options) {
  return new Universe(options);
}

module.exports = { createUniverse, Universe, STREAMING_SCOPES, isinCheckDigit };
