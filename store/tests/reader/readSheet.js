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
const wb = XLSX.readFile(file, { cellDates: true, dense: false });
const ws = wb.Sheets[wb.SheetNames[0]];
const ref = ws['!ref'];
const out = { rows: 0, cols: 0, cells: [] };
if (ref) {
  const range = XLSX.utils.decode_range(ref);
  out.rows = range.e.r + 1;
  out.cols = range.e.c + 1;
  for (let r = 0; r <= range.e.r; ++r) {
    const row = [];
    for (let c = 0; c <= range.e.c; ++c) {
      const cell = ws[XLSX.utils.encode_cell({ r, c })];
      if (!cell || cell.t === 'z') row.push(null);
      else if (cell.t === 'd') row.push({ t: 'd', v: cell.v.toISOString() });
      else row.push({ t: cell.t, v: cell.v });
    }
    out.cells.push(row);
  }
}
process.stdout.write(JSON.stringify(out));
