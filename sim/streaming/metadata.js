'use strict';
// The streaming service's engines and their sources, and the "structure" JSON sent with CONNECTED.

function caption(en, ru) {
  return { en, ru };
}

// [name, type, options, caption en, caption ru, description en, description ru]
function field(name, type, options, en, ru, descEn, descRu) {
  return { name, type, ...options, caption: caption(en, ru), description: descEn ? caption(descEn, descRu) : undefined };
}

const ENUMS = {
  BUYSELL: {
    name: 'BUYSELL',
    caption: caption('Direction', 'Направление'),
    values: [
      { id: 'B', caption: caption('Buy', 'Купля') },
      { id: 'S', caption: caption('Sell', 'Продажа') },
    ],
  },
  TRADINGSTATUS: {
    name: 'TRADINGSTATUS',
    caption: caption('Trading status', 'Состояние торгов'),
    description: caption('Trading session status of a security', 'Состояние торговой сессии по бумаге'),
    values: [
      { id: 'T', caption: caption('Trading', 'Торги идут') },
      { id: 'N', caption: caption('Not available', 'Недоступна для торгов') },
      { id: 'O', caption: caption('Opening period', 'Период открытия') },
      { id: 'C', caption: caption('Closing period', 'Период закрытия') },
    ],
  },
};

const TICKER = field('TICKER', 'STRING', { length: 60 }, 'Ticker', 'Инструмент', 'Engine, board and security: ENGINE.BOARD.SECID', 'Движок, режим и бумага: ENGINE.BOARD.SECID');
const BOARDID = field('BOARDID', 'STRING', { length: 12, primary: true }, 'Board', 'Режим', 'Trading board code', 'Код режима торгов');
const SECID = field('SECID', 'STRING', { length: 36, primary: true }, 'Security', 'Код бумаги', 'Security code', 'Код ценной бумаги');

const BOOK_OUTPUT = [
  BOARDID,
  SECID,
  field('BUYSELL', 'ENUM', { enum: 'BUYSELL', primary: true }, 'B/S', 'К/П', 'Bid or offer', 'Покупка или продажа'),
  field('PRICE', 'FIXED', { primary: true }, 'Price', 'Цена', 'Price of the level', 'Цена уровня'),
  field('QUANTITY', 'INTEGER', { length: 12 }, 'Qty', 'Объем', 'Quantity in lots', 'Объем в лотах'),
  field('UPDATETIME', 'TIME', { isSystem: true }, 'Time', 'Время', 'Time of the last change', 'Время последнего изменения'),
  field('DECIMALS', 'INTEGER', { length: 2, isHidden: true }, 'Decimals', 'Точность', 'Decimals of the price', 'Число знаков в цене'),
];

const TRADE_OUTPUT = [
  field('TRADENO', 'INTEGER', { length: 19, primary: true }, 'Trade no.', 'Номер сделки', 'Exchange trade number', 'Биржевой номер сделки'),
  field('TRADETIME', 'TIME', {}, 'Time', 'Время', 'Time of the trade', 'Время заключения сделки'),
  { ...BOARDID, primary: false },
  { ...SECID, primary: false },
  field('PRICE', 'FIXED', {}, 'Price', 'Цена', 'Trade price', 'Цена сделки'),
  field('QUANTITY', 'INTEGER', { length: 12 }, 'Qty', 'Кол-во', 'Quantity in lots', 'Количество в лотах'),
  field('VALUE', 'FLOAT', { scale: 2 }, 'Value', 'Объем', 'Value in currency', 'Объем в валюте'),
  field('BUYSELL', 'ENUM', { enum: 'BUYSELL' }, 'B/S', 'К/П', 'Direction of the aggressor', 'Направление инициатора'),
  field('SYSTIME', 'DATETIME', { isSystem: true, isHidden: true }, 'System time', 'Системное время', 'Time the trade was published', 'Время публикации сделки'),
];

const SECURITY_OUTPUT = [
  BOARDID,
  SECID,
  field('SHORTNAME', 'STRING', { length: 30 }, 'Name', 'Краткое наим.', 'Short name', 'Краткое наименование'),
  field('LOTSIZE', 'INTEGER', { length: 10, isStatic: true }, 'Lot', 'Лот', 'Lot size', 'Размер лота'),
  field('DECIMALS', 'INTEGER', { length: 2, isStatic: true, isHidden: true }, 'Decimals', 'Точность', 'Decimals of prices', 'Число знаков в ценах'),
  field('BID', 'FIXED', {}, 'Bid', 'Спрос', 'Best bid', 'Лучшая цена спроса'),
  field('OFFER', 'FIXED', {}, 'Offer', 'Предл.', 'Best offer', 'Лучшая цена предложения'),
  field('LAST', 'FIXED', { trendBy: 'CHANGE' }, 'Last', 'Посл.', 'Last trade price', 'Цена последней сделки'),
  field('CHANGE', 'FIXED', {}, 'Change', 'Изм.', 'Last price against the previous close', 'Изменение к цене закрытия'),
  field('LASTCHANGEPRCNT', 'FLOAT', { scale: 2, hasPercent: true }, 'Change, %', 'Изм., %', 'Change in per cent', 'Изменение в процентах'),
  field('VOLTODAY', 'INTEGER', { length: 16 }, 'Volume', 'Объем', 'Volume today in lots', 'Объем за день в лотах'),
  field('VALTODAY', 'FLOAT', { scale: 2 }, 'Value', 'Оборот', 'Value today', 'Оборот за день'),
  field('NUMTRADES', 'INTEGER', { length: 10 }, 'Trades', 'Сделок', 'Number of trades today', 'Число сделок за день'),
  field('TRADINGSTATUS', 'ENUM', { enum: 'TRADINGSTATUS' }, 'Status', 'Статус', 'Trading status', 'Состояние торгов'),
  field('ISTRADED', 'BOOL', {}, 'Traded', 'Торгуется', 'The security is traded', 'Бумага торгуется'),
  field('PREVDATE', 'DATE', { isStatic: true }, 'Prev. date', 'Пред. дата', 'Date of the previous session', 'Дата предыдущих торгов'),
  field('UPDATETIME', 'TIME', { isSystem: true }, 'Time', 'Время', 'Time of the last change', 'Время последнего изменения'),
];

const SECURITY_LIST_OUTPUT = [
  BOARDID,
  SECID,
  field('SHORTNAME', 'STRING', { length: 30 }, 'Name', 'Краткое наим.'),
  field('SECNAME', 'STRING', { length: 120 }, 'Full name', 'Наименование'),
  field('LATNAME', 'STRING', { length: 120 }, 'Latin name', 'Англ. наименование'),
  field('ISIN', 'STRING', { length: 12 }, 'ISIN', 'ISIN'),
  field('LOTSIZE', 'INTEGER', { length: 10 }, 'Lot', 'Лот'),
  field('DECIMALS', 'INTEGER', { length: 2 }, 'Decimals', 'Точность'),
  field('PREVPRICE', 'FIXED', {}, 'Prev. price', 'Пред. цена'),
  field('FACEVALUE', 'FLOAT', { scale: 2 }, 'Face value', 'Номинал'),
  field('CURRENCYID', 'STRING', { length: 4 }, 'Currency', 'Валюта'),
];

const INDEX_OUTPUT = [
  BOARDID,
  SECID,
  field('NAME', 'STRING', { length: 120 }, 'Name', 'Наименование'),
  field('CURRENTVALUE', 'FIXED', { scale: 2 }, 'Value', 'Значение', 'Current value', 'Текущее значение'),
  field('LASTVALUE', 'FIXED', { scale: 2 }, 'Prev. value', 'Пред. значение', 'Value at the previous close', 'Значение на закрытие'),
  field('LASTCHANGE', 'FIXED', { scale: 2 }, 'Change', 'Изм.', 'Change against the previous close', 'Изменение к закрытию'),
  field('LASTCHANGEPRC', 'FLOAT', { scale: 2, hasPercent: true }, 'Change, %', 'Изм., %'),
  field('UPDATETIME', 'TIME', { isSystem: true }, 'Time', 'Время'),
];

function source(name, en, ru, options) {
  return { name, caption: caption(en, ru), ...options };
}

// kind tells the service how to serve the source (see service.js).
function orderDrivenEngine() {
  return {
    enums: [ENUMS.BUYSELL, ENUMS.TRADINGSTATUS],
    streams: [
      source('orderbooks', 'Order book', 'Стакан котировок', {
        kind: 'book', description: caption('Bids and offers of one security', 'Заявки на покупку и продажу по бумаге'),
        params: [TICKER], output: BOOK_OUTPUT,
      }),
      source('trades', 'Trades', 'Сделки', {
        kind: 'trades', access: 'PRIVATE', params: [TICKER], output: TRADE_OUTPUT,
      }),
      source('securities', 'Securities', 'Инструменты', {
        kind: 'securities',
        params: [field('BOARDID', 'STRING', { length: 12, optional: true }, 'Board', 'Режим')],
        output: SECURITY_OUTPUT,
      }),
    ],
    queries: [
      source('orderbook', 'Order book once', 'Стакан (разово)', {
        kind: 'book',
        params: [TICKER, field('DEPTH', 'INTEGER', { optional: true, default: '10' }, 'Depth', 'Глубина')],
        output: BOOK_OUTPUT,
      }),
      source('securitylist', 'Security list', 'Список инструментов', {
        kind: 'securitylist',
        params: [field('BOARDID', 'STRING', { length: 12, optional: true }, 'Board', 'Режим')],
        output: SECURITY_LIST_OUTPUT,
      }),
      source('lasttrades', 'Last trades', 'Последние сделки', {
        kind: 'trades',
        params: [TICKER, field('COUNT', 'INTEGER', { optional: true, default: '20' }, 'Count', 'Количество')],
        output: TRADE_OUTPUT,
      }),
    ],
    actions: [source('ping', 'Ping', 'Проверка связи', { kind: 'action', access: 'STEALTH', params: [], output: [] })],
  };
}

function indexEngine() {
  return {
    enums: [],
    streams: [
      source('indexvalues', 'Index values', 'Значения индексов', {
        kind: 'indices',
        params: [field('SECID', 'STRING', { length: 36, optional: true }, 'Index', 'Индекс')],
        output: INDEX_OUTPUT,
      }),
    ],
    queries: [
      source('indexlist', 'Index list', 'Список индексов', {
        kind: 'indexlist', params: [], output: INDEX_OUTPUT.slice(0, 3),
      }),
    ],
    actions: [],
  };
}

function buildEngines(universe) {
  const engines = {};
  for (const name of universe.streamingEngines()) {
    engines[name] = name === 'INDICES' ? indexEngine() : orderDrivenEngine();
  }
  return engines;
}

const ITEM_MEMBERS = ['name', 'caption', 'description'];
const TYPED_MEMBERS = ['type', 'enum', 'length', 'scale'];
const PARAM_MEMBERS = ['optional', 'default'];
const FIELD_MEMBERS = ['primary', 'isSystem', 'isHidden', 'isStatic', 'hasPercent', 'trendBy'];

function pick(object, members) {
  const out = {};
  for (const m of members) if (object[m] !== undefined) out[m] = object[m];
  return out;
}

// The "structure" member of the CONNECTED body.
function structureJson(engines) {
  const structure = {};
  for (const [name, engine] of Object.entries(engines)) {
    const sourceJson = (s) => ({
      ...pick(s, ITEM_MEMBERS),
      ...(s.access ? { access: s.access } : {}),
      params: s.params.map((p) => pick(p, [...ITEM_MEMBERS, ...TYPED_MEMBERS, ...PARAM_MEMBERS])),
      output: s.output.map((f) => pick(f, [...ITEM_MEMBERS, ...TYPED_MEMBERS, ...FIELD_MEMBERS])),
    });
    structure[name] = {
      enums: engine.enums.map((e) => ({ ...pick(e, ITEM_MEMBERS), values: e.values.map((v) => pick(v, ['id', 'caption', 'description'])) })),
      streams: engine.streams.map(sourceJson),
      queries: engine.queries.map(sourceJson),
      actions: engine.actions.map(sourceJson),
    };
  }
  return structure;
}

// Finds "ENGINE.source" among the engines (letter case ignored, streams first); null when absent.
function findSource(engines, destination) {
  const dot = String(destination).indexOf('.');
  if (dot < 0) return null;
  const engineName = destination.slice(0, dot).toUpperCase();
  const sourceName = destination.slice(dot + 1).toLowerCase();
  const engineKey = Object.keys(engines).find((k) => k.toUpperCase() === engineName);
  if (!engineKey) return null;
  const engine = engines[engineKey];
  for (const [method, list] of [['stream', engine.streams], ['query', engine.queries], ['action', engine.actions]]) {
    const s = list.find((x) => x.name.toLowerCase() === sourceName);
    if (s) return { engine: engineKey, source: s, method };
  }
  return null;
}

module.exports = { buildEngines, structureJson, findSource };
