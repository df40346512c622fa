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
  'stock/otc': 'ZRSE',
  'stock/ccp': 'ZRSE',
  'stock/repo': 'ZRSE',
  'stock/qnv': 'ZRSE',
  'currency/pindo': 'ZRCX',
  'stock/index': 'INDICES',
};

// Kinds of market that keep order books.
const BOOK_KINDS = ['shares', 'bonds', 'currency', 'futures', 'ccp', 'qnv'];

// The fixed tree; codes and titles are made up. Securities are attached to boards by the
// generators below. `flags` overrides the availability the tree sends for a market.
const TREE = [
  { id: 1, name: 'stock', title: 'Фондовая секция Корденской биржи', markets: [
    { id: 1, name: 'shares', title: 'Акции', kind: 'shares', groups: [
      { id: 7, name: 'shares_main', title: 'Акции: основная сессия', isDefault: true, boards: [
        { boardid: 'KBMN', title: 'Акции: основной режим', primary: true },
        { boardid: 'KBOD', title: 'Акции: дробные лоты' },
      ] },
      { id: 8, name: 'shares_free', title: 'Акции вне котировальных списков', boards: [
        { boardid: 'KBNL', title: 'Акции вне списков: основной режим' },
      ] },
    ] },
    { id: 2, name: 'bonds', title: 'Облигации', kind: 'bonds', groups: [
      { id: 17, name: 'bonds_state', title: 'Казначейские облигации', isDefault: true, boards: [
        { boardid: 'KGOV', title: 'Казначейские облигации: основной режим', primary: true },
      ] },
      { id: 18, name: 'bonds_corp', title: 'Облигации компаний', boards: [
        { boardid: 'KCRP', title: 'Облигации компаний: основной режим', primary: true },
      ] },
    ] },
    { id: 4, name: 'ndm', title: 'Договорные сделки', kind: 'ndm', groups: [
      { id: 27, name: 'shares_deals', title: 'Договорные сделки с акциями', isDefault: true, boards: [
        { boardid: 'KNGT', title: 'Договорные сделки: акции' },
      ] },
    ] },
    { id: 3, name: 'repo', title: 'Сделки обратного выкупа', kind: 'repo', groups: [
      { id: 37, name: 'repo_shares', title: 'Обратный выкуп акций', isDefault: true, boards: [
        { boardid: 'KRPS', title: 'Обратный выкуп: акции' },
      ] },
    ] },
    { id: 5, name: 'index', title: 'Индексы фондовой секции', kind: 'index', groups: [
      { id: 47, name: 'index_main', title: 'Индексы', isDefault: true, boards: [
        { boardid: 'KIDX', title: 'Индексы фондовой секции', primary: true },
      ] },
    ] },
    { id: 6, name: 'deposit', title: 'Депозиты', kind: 'deposit', groups: [
      { id: 57, name: 'deposit_main', title: 'Депозиты', isDefault: true, boards: [
        { boardid: 'ADEP', title: 'Депозиты с контрагентом', isTraded: false },
      ] },
    ] },
    { id: 7, name: 'otc', title: 'Внебиржевые сделки', kind: 'otc', groups: [
      { id: 67, name: 'otc_shares', title: 'Внебиржевые сделки с акциями', isDefault: true, boards: [
        { boardid: 'KOTC', title: 'Внебиржевые сделки: акции' },
      ] },
    ] },
    { id: 8, name: 'ccp', title: 'Сделки с центральным контрагентом', kind: 'ccp', groups: [
      { id: 68, name: 'ccp_repo', title: 'Обратный выкуп с контрагентом', isDefault: true, boards: [
        { boardid: 'KCCP', title: 'Обратный выкуп с контрагентом: акции' },
      ] },
    ] },
    { id: 9, name: 'qnv', title: 'Бумаги для опытных инвесторов', kind: 'qnv', groups: [
      { id: 69, name: 'qnv_shares', title: 'Акции для опытных инвесторов', isDefault: true, boards: [
        { boardid: 'KQNV', title: 'Акции для опытных инвесторов: основной режим' },
      ] },
    ] },
    // A market without board groups: the terminal drops it from its tree.
    { id: 11, name: 'standard', title: 'Стандартный режим (закрыт)', kind: 'standard', groups: [] },
  ] },
  { id: 3, name: 'currency', title: 'Валютная секция', markets: [
    { id: 10, name: 'pindo', title: 'Валютные пары', kind: 'currency', groups: [
      { id: 30, name: 'currency_sys', title: 'Валютные пары: системные сделки', isDefault: true, boards: [
        { boardid: 'VXSY', title: 'Валютные пары: основной режим', primary: true },
      ] },
    ] },
  ] },
  { id: 4, name: 'futures', title: 'Срочная секция', markets: [
    { id: 20, name: 'main', title: 'Фьючерсы', kind: 'futures', groups: [
      { id: 45, name: 'futures_main', title: 'Фьючерсы', isDefault: true, boards: [
        { boardid: 'FUTK', title: 'Фьючерсы: основной режим', primary: true },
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
  const codes = new Set();
  for (let i = 0; shares.length < count && i < count * 10; i++) {
    const place = rng.pick(PLACES);
    const trade = rng.pick(TRADES);
    let latname = `${place[0]}${trade[0]}`;
    let suffix = '';
    if (used.has(latname)) {
      // Large universes run out of name pairs: a number then tells issuers apart.
      if (used.size < (PLACES.length * TRADES.length) / 2) continue;
      suffix = String(shares.length);
      latname += suffix;
    }
    used.add(latname);
    let secid = (place[0].slice(0, 2) + trade[0].slice(0, 2)).toUpperCase();
    for (let tries = 0; codes.has(secid); tries++) {
      secid = tries < 50 ? secid.slice(0, 3) + ISIN_ALPHABET[10 + rng.int(0, 25)] : `${secid.slice(0, 2)}${shares.length}`;
    }
    codes.add(secid);
    const price = rng.logUniform(0.05, 8000);
    const fmt = shareFormat(rng, price);
    const security = {
      secid,
      kind: 'shares',
      shortname: `${place[1]}${trade[1]}${suffix}`,
      secname: `ПАО "${place[1]}${trade[1]}${suffix}"`,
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
      boards: ['KBMN', 'KBOD', 'KNGT', 'KRPS'],
    };
    shares.push(security);
    // Some issuers have preferred shares too.
    if (shares.length < count && rng.chance(0.15)) {
      const pref = { ...security };
      pref.secid = `${secid}P`;
      codes.add(pref.secid);
      pref.shortname = `${security.shortname}-п`;
      pref.secname = `${security.secname} ап`;
      pref.latname = `${latname} PJSC pref`;
      pref.isin = makeIsin(rng, 'QB');
      pref.prevprice = roundToStep((security.prevprice / 10 ** fmt.decimals) * rng.logUniform(0.5, 1.1), fmt.decimals, fmt.step);
      pref.boards = ['KBMN', 'KBOD', 'KNGT'];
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
      boards: ['KBNL'],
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
      shortname: gov ? `КГО ${41100 + i * 7}` : `${place[1]}Б${rng.int(1, 9)}`,
      secname: gov ? `КГО-ПК ${41100 + i * 7}` : `${place[1]} БО-0${rng.int(1, 9)}`,
      latname: gov ? `KGO ${41100 + i * 7}` : `${place[0]} BO-0${i % 9 + 1}`,
      isin,
      regnumber: gov ? `${41100 + i * 7}KGOV` : `4B02-0${rng.int(1000, 9999)}-Q`,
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
      boards: [gov ? 'KGOV' : 'KCRP'],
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
      const secid = term === 'TOD' ? `${code}K0TD` : `${code}K1TM`;
      const price = rate * (1 + rng.normal() * 0.01);
      out.push({
        secid,
        kind: 'currency',
        shortname: `${code}/RUB ${term}`,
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
        boards: ['VXSY'],
      });
    }
  }
  return out;
}

function createFutures(rng, baseDateMs) {
  const bases = [
    ['KD', 'USDRUB', 'Доллар-рубль', 92500, 0, 1],
    ['KX', 'QBIX', 'Индекс QBIX', 3200, 1, 5],
    ['KO', 'LADOIL', 'Нефть Ладожская', 82.5, 2, 1],
    ['KG', 'GOLD', 'Золото', 2350.0, 1, 1],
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
        boards: ['FUTK'],
      });
    }
  }
  return out;
}

function createIndices(rng, shares, bonds) {
  const blue = shares.filter((s) => s.boards.includes('KBMN')).slice(0, 15);
  const defs = [
    ['QBIX', 'Индекс QB', 'QB Index', blue, 3200],
    ['QBTR', 'Индекс QB полной доходности', 'QB Total Return Index', blue, 7400],
    ['QBBC', 'Индекс голубых фишек', 'QB Blue Chip Index', blue.slice(0, 8), 21000],
    ['QBGB', 'Индекс гособлигаций', 'QB Government Bond Index', bonds.filter((b) => b.boards.includes('KGOV')), 610],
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
    boards: ['KIDX'],
  }));
}

// Two shares whose codes hold characters that travel percent-escaped.
function createOddCodes(rng) {
  return [['KAMA-A', 'Кама', 'Kama'], ['URAL.B', 'Урал', 'Ural']].map(([secid, ru, en]) => {
    const price = rng.logUniform(5, 500);
    const fmt = shareFormat(rng, price);
    return {
      secid,
      kind: 'shares',
      shortname: `${ru}Холд-${secid.slice(-1)}`,
      secname: `ПАО "${ru}Холдинг" класс ${secid.slice(-1)}`,
      latname: `${en}Holding PJSC class ${secid.slice(-1)}`,
      isin: makeIsin(rng, 'QB'),
      regnumber: `1-0${rng.int(1000, 9999)}-C`,
      lotsize: 10,
      decimals: fmt.decimals,
      minstep: fmt.step,
      prevprice: roundToStep(price, fmt.decimals, fmt.step),
      facevalue: 1,
      faceunit: 'RUB',
      currencyid: 'RUB',
      issuesize: rng.int(10, 500) * 1000000,
      boards: ['KBMN', 'KBOD'],
    };
  });
}

// The boards of the smaller stock markets take some of the shares, without drawing.
function attachSideBoards(shares) {
  const main = shares.filter((s) => s.boards[0] === 'KBMN');
  for (const s of main.slice(0, 10)) s.boards.push('KCCP');
  for (const s of main.slice(10, 15)) s.boards.push('KQNV');
  for (const s of [...shares.filter((x) => x.boards[0] === 'KBNL'), ...main.slice(15, 18)]) s.boards.push('KOTC');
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
      // from a stream of their own, so that the securities above keep their codes
      ...createOddCodes(new Rng(this.seed, 'odd-codes')),
    ];
    attachSideBoards(shares);
    this.securities = new Map();
    for (const s of all) {
      this.securities.set(s.secid, s);
      for (const boardid of s.boards) this.boards.get(boardid).securities.push(s);
    }
    this.securityIndex = new Map([...this.securities.keys()].map((secid, i) => [secid, i]));
    this.boardIndex = new Map([...this.boards.keys()].map((boardid, i) => [boardid, i]));
    for (const board of this.boards.values()) {
      board.bySecid = new Map(board.securities.map((sec) => [sec.secid, sec]));
      // Books are kept on boards of order-driven markets only.
      board.hasBook = board.isTraded && BOOK_KINDS.includes(board.market.kind);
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
    const security = board.bySecid.get(secid);
    return security ? { board, security } : null;
  }

  // The tree as rows of three blocks (markets, board groups, boards), for the markets tree that the
  // information service sends.
  treeRows() {
    const flags = (kind) => ({
      has_trades: !['index', 'deposit', 'otc'].includes(kind),
      has_orderbook: BOOK_KINDS.includes(kind),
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

module.exports = { createUniverse, Universe, STREAMING_SCOPES, BOOK_KINDS, isinCheckDigit };
