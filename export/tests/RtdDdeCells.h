/*
 * Reduces a view and a test server's grid to the same kind of map, from 1-based (row, column) to a
 * text with a type prefix, so that tests can compare them. ExpectedCells works out the wanted side
 * from the view and the settings, ServerCells reads the other side back, and Diff returns an empty
 * string when both agree. A cell that should stay empty has no entry, so a blank string on the
 * server counts as an extra cell.
 */
#pragma once
// What a DDE sheet should show of a view under DDE settings, and what the test server's grid holds.
#include <cstdio>
#include <map>
#include <string>

#include "export/RTDDE.h"
#include "platform/dde/tests/DdeTestServer.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

using TCells = std::map<std::pair<int, int>, std::string>;

// Fifteen significant digits drop binary rounding noise: 0.1 + 0.2 gives "d:0.3".
inline std::string DoubleText(double v) {
  char b[40];
  snprintf(b, sizeof b, "d:%.15g", v);
  return b;
}

// What the sheet should show of a view: titles and cells placed as the publisher places them.
inline TCells ExpectedCells(TVekView* view, const TRtdDdeSettings& s) {
  TCells cells;
  int x0 = s.OffsetX() + 1, y = s.OffsetY() + 1;
  auto text = [](const std::string& t) {
    // The cut counts characters, not bytes, and comes before the ANSI round trip.
    std::string cut = Utf8Length(t) > 255 ? Utf8Copy(t, 0, 255) : t;
    return AnsiToUtf8(Utf8ToAnsi(cut));
  };
  const TStringList& names = s.Columns();
  std::vector<TVekColumn*> cols;
  for (int j = 0; j < names.Count(); ++j)
    cols.push_back(view->Table()->Columns()->Names(names.Strings(j)));
  if (s.Headers() != hsNone) {
    for (size_t j = 0; j < cols.size(); ++j) {
      std::string t = s.Headers() == hsCaption ? cols[j]->DisplayLabel() : cols[j]->Name();
      if (!t.empty()) cells[{y, x0 + int(j)}] = "s:" + text(t);
    }
    // With OffsetY 3 and Spacing 1 the titles are on row 4 and the first record on row 6.
    y += 1 + s.Spacing();
  }
  for (int32_t i = 0; i < view->Count(); ++i, ++y) {
    TVekRecord* r = view->Records()[i];
    for (size_t j = 0; j < cols.size(); ++j) {
      TVekColumn* c = cols[j];
      std::string v;
      if (r->IsNullC(c)) continue;
      if (c->DataType() == dtBoolean)
        v = r->ValueC(c).AsBoolean() ? "b:1" : "b:0";
      else if (IsNumericType(c->DataType())) {
        double d = r->ValueC(c).AsDouble();
        // A zero in such a column must leave no cell, like a null.
        if (d == 0 && c->Attributes().Contains(caZeroEmpty)) continue;
        v = DoubleText(d);
      } else {
        std::string t = text(r->Format(c));
        if (t.empty()) continue;
        v = "s:" + t;
      }
      cells[{y, x0 + int(j)}] = v;
    }
  }
  return cells;
}

inline TCells ServerCells(TDdeTestServer& server, const std::string& topic) {
  TCells cells;
  ISuperObject grid = server.Grid(topic)->O("grid");
  auto g = grid->AsArray();
  for (int i = 0; i < g->Length(); ++i) {
    auto e = g->GetO(i)->AsArray();
    const ISuperObject& v = e->GetO(2);
    std::string s;
    // The JSON type picks the prefix; integers go through DoubleText as well, matching
    // ExpectedCells.
    if (v->DataType() == stBoolean)
      s = v->AsBoolean() ? "b:1" : "b:0";
    else if (v->DataType() == stString)
      s = "s:" + v->AsString();
    else
      s = DoubleText(v->AsDouble());
    cells[{int(e->GetI(0)), int(e->GetI(1))}] = s;
  }
  return cells;
}

inline std::string Diff(const TCells& want, const TCells& got) {
  std::string d;
  for (auto& [k, v] : want) {
    auto it = got.find(k);
    if (it == got.end() || it->second != v)
      d += Format("R%dC%d want %s got %s\n",
                  {k.first, k.second, v, it == got.end() ? std::string("-") : it->second});
  }
  for (auto& [k, v] : got)
    if (!want.count(k)) d += Format("R%dC%d extra %s\n", {k.first, k.second, v});
  // Bounds the failure message when whole sheets differ.
  return d.substr(0, 2000);
}
