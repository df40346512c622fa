'use strict';
// Packet bodies of MESSAGE and REPLY frames: properties, columns and records.

// "YYYY-MM-DDTHH:MM:SS+HH:MM" in the exchange's time zone
function exchangeTime(ms, offsetMinutes) {
  const local = new Date(ms + offsetMinutes * 60000);
  const sign = offsetMinutes < 0 ? '-' : '+';
  const abs = Math.abs(offsetMinutes);
  const zone = `${sign}${String(Math.floor(abs / 60)).padStart(2, '0')}:${String(abs % 60).padStart(2, '0')}`;
  return `${local.toISOString().slice(0, 19)}${zone}`;
}

function exchangeDate(ms, offsetMinutes) {
  return new Date(ms + offsetMinutes * 60000).toISOString().slice(0, 10);
}

// A fixed-point value travels as [unscaled digits, scale], so trailing zeros of a price survive.
function fixed(unscaled, decimals) {
  return unscaled === null || unscaled === undefined ? null : [unscaled, decimals];
}

function packetBody({ seqnum, type, timestampMs, publishedMs, columns, data, extra }) {
  const published = publishedMs ?? Date.now();
  const properties = {
    seqnum,
    type,
    published,
    timestamp: timestampMs ?? published,
    expires: new Date((timestampMs ?? published) + 86400000).toISOString(),
    ...extra,
  };
  return JSON.stringify({ properties, columns, data });
}

module.exports = { packetBody, fixed, exchangeTime, exchangeDate };
