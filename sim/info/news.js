'use strict';
// The news feed: RSS 2.0, in windows-1251 unless told otherwise. A few fixed items carry the
// cases the terminal must handle (the members' phrase, tags and numeric entities in titles, a
// relative link, an empty source, a repeated guid); a new item appears every few market steps.

const cp1251 = require('./cp1251');
const { escapeXml } = require('./tree');

const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// "Mon, 12 Jan 2026 10:15:00 +0300" in the exchange's zone.
function rfc822(ms, tzMinutes) {
  const d = new Date(ms + tzMinutes * 60000);
  const p = (n) => String(n).padStart(2, '0');
  const abs = Math.abs(tzMinutes);
  const zone = `${tzMinutes < 0 ? '-' : '+'}${p(Math.floor(abs / 60))}${p(abs % 60)}`;
  return `${DAYS[d.getUTCDay()]}, ${p(d.getUTCDate())} ${MONTHS[d.getUTCMonth()]} ${d.getUTCFullYear()} ${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:${p(d.getUTCSeconds())} ${zone}`;
}

// Titles are given as the terminal reads them after XML parsing: tags and entities are text.
const FIXTURES = [
  { guid: '101', minutesBefore: 30, title: 'Информация для участников торгов. Изменение параметров режима KBMN', source: 'Корденская биржа', link: 'https://news.quellbar.test/n/101', description: 'С завтрашнего дня меняется шаг цены по ряду бумаг.' },
  { guid: '102', minutesBefore: 60, title: '<b>Итоги торгов</b> &#8211; акции выросли', source: '', link: '/n/102', description: '<p>Индекс QBIX прибавил 0,8%.</p>' },
  { guid: '103', minutesBefore: 90, title: 'Индекс QBIX &#8212; новый максимум, &#8221;рекорд&#8221;', source: '<i>Пресс-служба</i>', link: '/n/103', description: 'Индекс обновил исторический максимум.' },
  { guid: '102', minutesBefore: 120, title: 'Повтор: итоги торгов', source: 'Корденская биржа', link: '/n/102', description: 'Повтор новости с тем же guid.' },
];

function items(market, newsEvery) {
  const live = [];
  const count = newsEvery > 0 ? Math.floor(market.stepNo / newsEvery) : 0;
  for (let k = count; k >= 1 && live.length < 50; k--) {
    live.push({ guid: `live-${k}`, timeMs: market.timeOfStep(k * newsEvery), title: `Сводка торгов №${k}`, source: 'Корденская биржа', link: `/n/live-${k}`, description: `Обзор торгов на шаге ${k * newsEvery}.` });
  }
  const fixed = FIXTURES.map((f) => ({ ...f, timeMs: market.startMs - f.minutesBefore * 60000 }));
  return [...live, ...fixed];
}

function rss(market, { tzMinutes, newsEvery, encoding, english }) {
  const body = items(market, newsEvery).map((it) => `<item><pubDate>${rfc822(it.timeMs, tzMinutes)}</pubDate>`
    + `<title>${escapeXml(english ? `[en] ${it.title}` : it.title)}</title><source>${escapeXml(it.source)}</source>`
    + `<link>${escapeXml(it.link)}</link><description>${escapeXml(it.description)}</description><guid>${escapeXml(it.guid)}</guid></item>`).join('\n');
  const text = `<?xml version="1.0" encoding="${encoding}"?>\n<rss version="2.0"><channel><title>Новости биржи</title>\n${body}\n</channel></rss>\n`;
  return encoding === 'windows-1251' ? cp1251.encode(text, (cp) => `&#${cp};`) : Buffer.from(text, 'utf8');
}

module.exports = { rss, rfc822, FIXTURES };
