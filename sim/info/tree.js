'use strict';
// The markets tree document: three blocks of rows (markets, board groups, boards), every value an
// attribute, booleans as 1 and 0.

function escapeXml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' })[c]);
}

function rowXml(row) {
  const attrs = Object.entries(row).map(([k, v]) => `${k}="${escapeXml(typeof v === 'boolean' ? (v ? 1 : 0) : v)}"`);
  return `<row ${attrs.join(' ')}/>`;
}

function treeXml(universe) {
  const rows = universe.treeRows();
  const blocks = ['markets', 'boardgroups', 'boards'].map((id) => `<data id="${id}"><rows>${rows[id].map(rowXml).join('')}</rows></data>`);
  return `<?xml version="1.0" encoding="utf-8"?>\n<document>${blocks.join('')}</document>\n`;
}

function versionXml(latest) {
  return `<?xml version="1.0" encoding="utf-8"?><Quellbar><Version_x64>${escapeXml(latest)}</Version_x64><URL_x64>download/quellbar/quellbar-${escapeXml(latest)}-x64.tar.gz</URL_x64></Quellbar>`;
}

module.exports = { treeXml, versionXml, escapeXml };
