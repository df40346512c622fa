'use strict';
// Answer blocks of the information service: columns with the service's type names and sizes,
// the JSON answer ({block: {metadata, columns, data}}), and the value forms of cells.

// A string column's size counts characters; its "bytes" are three per character.
function col(name, type, chars = 0, en = '', ru = '', extra = {}) {
  return { name, type, chars, en: en || name, ru: ru || en || name, ...extra };
}

const S = (name, chars, en, ru, extra) => col(name, 'string', chars, en, ru, extra);
const I = (name, en, ru, extra) => col(name, 'int32', 0, en, ru, extra);
const L = (name, en, ru, extra) => col(name, 'int64', 0, en, ru, extra);
const D = (name, en, ru, extra) => col(name, 'double', 0, en, ru, { precision: 2, ...extra });
// A price of a table whose rows carry DECIMALS: no precision of its own, the row's decimals show.
const P = (name, en, ru, extra) => D(name, en, ru, { precision: -1, ...extra });

const SECID = S('SECID', 12, 'Security code', 'Код бумаги');
const BOARDID = S('BOARDID', 4, 'Board', 'Режим торгов');
const SHORTNAME = S('SHORTNAME', 30, 'Short name', 'Краткое наименование');

const TABLES = {
  securities: [
    SECID, BOARDID, SHORTNAME,
    S('SECNAME', 90, 'Full name', 'Полное наименование'),
    S('LATNAME', 90, 'Latin name', 'Наименование (лат.)', { hidden: true }),
    S('ISIN', 12, 'ISIN', 'ISIN'),
    S('REGNUMBER', 30, 'Registration number', 'Номер регистрации', { hidden: true }),
    I('LOTSIZE', 'Lot size', 'Размер лота'),
    I('DECIMALS', 'Decimals', 'Точность', { hidden: true }),
    P('MINSTEP', 'Price step', 'Шаг цены'),
    P('PREVPRICE', 'Previous price', 'Цена пред. дня'),
    D('FACEVALUE', 'Face value', 'Номинал'),
    S('FACEUNIT', 4, 'Face unit', 'Валюта номинала'),
    S('CURRENCYID', 4, 'Currency', 'Валюта расчетов'),
    L('ISSUESIZE', 'Issue size', 'Объем выпуска'),
    S('STATUS', 1, 'Status', 'Статус'),
    S('SECTYPE', 1, 'Security type', 'Тип бумаги'),
  ],
  bondSecurities: [
    D('COUPONPERCENT', 'Coupon, %', 'Купон, %'),
    I('COUPONPERIOD', 'Coupon period', 'Купонный период'),
    col('MATDATE', 'date', 0, 'Maturity', 'Дата погашения'),
  ],
  marketdata: [
    SECID, BOARDID,
    P('BID', 'Bid', 'Спрос'), P('OFFER', 'Offer', 'Предложение'),
    P('OPEN', 'Open', 'Открытие'), P('HIGH', 'High', 'Максимум'), P('LOW', 'Low', 'Минимум'),
    P('LAST', 'Last', 'Последняя'), P('LASTCHANGE', 'Last change', 'Изм. посл.'),
    D('LASTCHANGEPRCNT', 'Last change, %', 'Изм. посл., %'),
    I('QTY', 'Last quantity', 'Лотов посл.'), D('VALUE', 'Last value', 'Объем посл.'),
    L('VOLTODAY', 'Volume today', 'Объем за день'), D('VALTODAY', 'Value today', 'Оборот за день'),
    I('NUMTRADES', 'Trades', 'Сделок'), P('WAPRICE', 'Weighted price', 'Средневзвешенная'),
    P('CHANGE', 'Change', 'Изменение'), D('LASTTOPREVPRICE', 'Change to previous, %', 'Изм. к пред., %'),
    S('TRADINGSTATUS', 1, 'Trading status', 'Состояние торгов'),
    col('UPDATETIME', 'time', 0, 'Updated', 'Время обновления'),
    col('SYSTIME', 'datetime', 0, 'System time', 'Системное время', { hidden: true }),
    L('SEQNUM', 'Sequence number', 'Номер изменения', { hidden: true }),
  ],
  trades: [
    L('TRADENO', 'Trade no.', 'Номер сделки'),
    col('TRADETIME', 'time', 0, 'Time', 'Время'),
    BOARDID, SECID,
    P('PRICE', 'Price', 'Цена'), I('QUANTITY', 'Quantity', 'Лотов'), D('VALUE', 'Value', 'Объем'),
    S('PERIOD', 1, 'Period', 'Период'), S('BUYSELL', 1, 'Buy/sell', 'Купля/продажа'),
    col('SYSTIME', 'datetime', 0, 'System time', 'Системное время', { hidden: true }),
    I('DECIMALS', 'Decimals', 'Точность', { hidden: true }),
  ],
  orderbook: [
    BOARDID, SECID, S('BUYSELL', 1, 'Buy/sell', 'Купля/продажа'),
    P('PRICE', 'Price', 'Цена'), I('QUANTITY', 'Quantity', 'Лотов'),
    L('SEQNUM', 'Sequence number', 'Номер изменения', { hidden: true }),
    col('UPDATETIME', 'time', 0, 'Updated', 'Время обновления'),
    I('DECIMALS', 'Decimals', 'Точность', { hidden: true }),
  ],
  history: [
    BOARDID, col('TRADEDATE', 'date', 0, 'Date', 'Дата торгов'), SHORTNAME, SECID,
    I('NUMTRADES', 'Trades', 'Сделок'), D('VALUE', 'Value', 'Оборот'),
    P('OPEN', 'Open', 'Открытие'), P('LOW', 'Low', 'Минимум'), P('HIGH', 'High', 'Максимум'),
    P('CLOSE', 'Close', 'Закрытие'), P('WAPRICE', 'Weighted price', 'Средневзвешенная'),
    L('VOLUME', 'Volume', 'Объем'),
    I('DECIMALS', 'Decimals', 'Точность', { hidden: true }),
  ],
  listing: [
    SECID, SHORTNAME, S('NAME', 90, 'Name', 'Наименование'), BOARDID,
    I('DECIMALS', 'Decimals', 'Точность', { hidden: true }),
    col('HISTORY_FROM', 'date', 0, 'History from', 'История с'),
    col('HISTORY_TILL', 'date', 0, 'History till', 'История по'),
  ],
  turnovers: [
    S('NAME', 30, 'Market', 'Рынок', { hidden: true }), I('ID', 'Id', 'Код', { hidden: true }),
    D('VALTODAY', 'Value today', 'Оборот за день'), D('VALTODAY_USD', 'Value today, USD', 'Оборот за день, USD'),
    I('NUMTRADES', 'Trades', 'Сделок'), col('UPDATETIME', 'datetime', 0, 'Updated', 'Время обновления'),
    S('TITLE', 90, 'Title', 'Название'),
  ],
  search: [
    I('id'), S('secid', 12), S('shortname', 30), S('regnumber', 30), S('name', 90), S('isin', 12),
    I('is_traded'), S('type', 30), S('primary_boardid', 4),
  ],
  description: [S('name', 30), S('title', 90), S('value', 300)],
  boards: [
    S('secid', 12), S('boardid', 4), S('title', 90), I('board_group_id'), I('market_id'), S('market', 30),
    S('engine', 30), I('is_traded'), I('decimals'), col('listed_from', 'date'), col('listed_till', 'date'), I('is_primary'),
  ],
  dates: [col('from', 'date'), col('till', 'date')],
  borders: [col('begin', 'datetime'), col('end', 'datetime'), I('interval'), I('board_group_id')],
  candles: [D('open'), D('close'), D('high'), D('low'), D('value'), L('volume'), col('begin', 'datetime'), col('end', 'datetime')],
  columns: [I('id'), S('name', 30), S('short_title', 60), S('title', 150), S('type', 10), I('precision'), I('is_hidden')],
  dataversion: [I('data_version'), L('seqnum')],
};

function metadataOf(columns) {
  const meta = {};
  for (const c of columns) meta[c.name] = c.type === 'string' ? { type: 'string', bytes: c.chars * 3, max_size: 0 } : { type: c.type };
  return meta;
}

// rows: arrays in column order.
function block(columns, rows, withMeta) {
  const out = {};
  if (withMeta) out.metadata = metadataOf(columns);
  out.columns = columns.map((c) => c.name);
  out.data = rows;
  return out;
}

const POW10 = [1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000];

// A price of `decimals` places from its whole unscaled digits; null stays null. Dividing a whole
// number by a power of ten gives the double nearest to the decimal, which prints as written.
function price(unscaled, decimals) {
  if (unscaled === null || unscaled === undefined) return null;
  return unscaled / POW10[decimals];
}

function round(value, places = 2) {
  return value === null || value === undefined ? null : Math.round(value * POW10[places]) / POW10[places];
}

function pad(n, width = 2) {
  return String(n).padStart(width, '0');
}

// "yyyy-mm-dd hh:mm:ss" (and its parts) in the exchange's zone.
function dateTime(ms, tzMinutes) {
  return new Date(ms + tzMinutes * 60000).toISOString().slice(0, 19).replace('T', ' ');
}
function dateOf(ms, tzMinutes) {
  return dateTime(ms, tzMinutes).slice(0, 10);
}
function timeOf(ms, tzMinutes) {
  return dateTime(ms, tzMinutes).slice(11);
}

module.exports = { TABLES, block, metadataOf, price, round, dateTime, dateOf, timeOf, pad };
