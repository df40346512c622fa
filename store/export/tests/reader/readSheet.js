// Prints the first sheet of a spreadsheet file as JSON, read by SheetJS with no code-page option:
// {"rows": R, "cols": C, "cells": [[{"t": type, "v": value} | null, ...], ...]}
// Dates come as ISO text ("t": "d"); numbers, booleans and texts as read.
'use strict';
const XLSX = require('xlsx');

const file = process.argv[2];
if (!file) {
  console.error('usage: node readSheet.js FILE');
  process.exit(2);
}
// Dense sheets and one JSON text per row keep a 65,536-row sheet to a few seconds.
const wb = XLSX.readFile(file, { cellDates: true, dense: true });
const ws = wb.Sheets[wb.SheetNames[0]];
const data = ws['!data'] || ws;
const ref = ws['!ref'];
let rows = 0, cols = 0;
const lines = [];
if (ref) {
  const range = XLSX.utils.decode_range(ref);
  rows = range.e.r + 1;
  cols = range.e.c + 1;
  for (let r = 0; r < rows; ++r) {
    const src = data[r] || [];
    const row = new Array(cols);
    for (let c = 0; c < cols; ++c) {
      const cell = src[c];
      if (!cell || cell.t === 'z') row[c] = null;
      else if (cell.t === 'd') row[c] = { t: 'd', v: cell.v.toISOString() };
      else row[c] = { t: cell.t, v: cell.v };
    }
    lines.push(JSON.stringify(row));
  }
}
process.stdout.write('{"rows":' + rows + ',"cols":' + cols + ',"cells":[' + lines.join(',') + ']}');
