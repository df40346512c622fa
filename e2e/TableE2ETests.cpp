// A table window worked as a user works it: sorted from its header, filtered through the filter
// dialog, searched by typed characters, a column hidden from the header menu, and that setup kept
// across a restart. The securities window of the simulator (84 rows: 42 securities on two boards).
#include <QJsonArray>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/E2EFixture.h"

namespace {

class E2ETable : public E2EFixture {
protected:
  // The terminal with the securities window open and its rows in; false on failure.
  bool OpenSecurities() {
    T = Start();
    if (!T->WaitForSession()) return false;
    if (!T->Fire("tbxi_grp17_Secs")) return false;
    W = T->WaitForWindow("TfrBrowseTable", 80);
    return W >= 0;
  }
  std::string Win() const { return std::to_string(W); }
  QJsonObject Rows() { return T->Command("rows " + Win() + " 1000"); }
  // The cells of one column (by mapping) of every row, in the grid's order.
  static std::vector<std::string> Column(const QJsonObject& Rows, const QString& Mapping) {
    const int at = int(Rows.value("columns").toArray().toVariantList().indexOf(Mapping));
    std::vector<std::string> out;
    if (at < 0) return out;
    for (const QJsonValue r : Rows.value("rows").toArray()) out.push_back(r.toArray().at(at).toString().toStdString());
    return out;
  }
  // The columns the grid shows, in its order.
  QJsonArray Shown() { return T->Command("current " + Win()).value("shown").toArray(); }
  // The grid's column index of a mapping as the grid shows it, -1.
  int GridColumn(const QString& Mapping) { return int(Shown().toVariantList().indexOf(Mapping)); }
  static double Number(const std::string& Cell) {
    std::string digits;
    for (char c : Cell)
      if (c != ',' && c != ' ') digits += c;
    return digits.empty() ? 0 : std::stod(digits);
  }
  static std::vector<double> Numbers(const std::vector<std::string>& Cells) {
    std::vector<double> out;
    for (const std::string& c : Cells) out.push_back(Number(c));
    return out;
  }
  // Right click on a header cell, then the header menu's item chosen; true when it ran.
  bool HeaderMenu(int Column, const std::string& Item) {
    const QJsonObject c = T->Command("click " + Win() + " " + std::to_string(Column) + " -1 right");
    if (c.value("popup").toObject().value("name").toString() != "HeaderMenu") return false;
    const bool ok = T->Command("pick " + Item).value("ok").toBool();
    T->Command("ping");
    return ok;
  }
  void TearDown() override {
    if (T) {
      EXPECT_TRUE(Unanswered(*T).empty()) << Text(T->Command("questions"));
      EXPECT_EQ(T->Quit(), 0) << T->Output();
    }
  }
  std::unique_ptr<TE2ETerminal> T;
  int W = -1;
};

// A click on a column's header sorts by it, the next one the other way, the third one not at all;
// the rows follow each time (static columns, so the market cannot move them meanwhile).
TEST_F(E2ETable, HeaderClicksSortAscendingDescendingAndOff) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const std::vector<std::string> unsorted = Column(Rows(), "SECID");
  const int col = GridColumn("PREVPRICE");
  ASSERT_GE(col, 0);
  ASSERT_TRUE(T->Command("click " + Win() + " " + std::to_string(col) + " -1").value("ok").toBool());
  std::vector<double> v = Numbers(Column(Rows(), "PREVPRICE"));
  ASSERT_EQ(v.size(), 84u);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << "not ascending";
  EXPECT_LT(v.front(), v.back());
  T->Command("click " + Win() + " " + std::to_string(col) + " -1");
  v = Numbers(Column(Rows(), "PREVPRICE"));
  EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << "not descending";
  EXPECT_GT(v.front(), v.back());
  T->Command("click " + Win() + " " + std::to_string(col) + " -1");
  const std::vector<double> off = Numbers(Column(Rows(), "PREVPRICE"));
  EXPECT_FALSE(std::is_sorted(off.begin(), off.end()) || std::is_sorted(off.rbegin(), off.rend()))
      << "still sorted by the column";
  EXPECT_EQ(Column(Rows(), "SECID").size(), unsorted.size());
}

// The header menu's "Sort Descending" and "Sort Ascending" act on the column under the menu.
TEST_F(E2ETable, HeaderMenuSortsTheColumnUnderIt) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const int col = GridColumn("ISSUESIZE");
  ASSERT_GE(col, 0);
  ASSERT_TRUE(HeaderMenu(col, "SortDescending")) << Text(T->Command("current " + Win()));
  std::vector<double> v = Numbers(Column(Rows(), "ISSUESIZE"));
  ASSERT_EQ(v.size(), 84u);
  EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << "not descending";
  EXPECT_GT(v.front(), v.back());
  // the menu shows the column's order checked the next time
  const QJsonObject again = T->Command("click " + Win() + " " + std::to_string(col) + " -1 right");
  bool descChecked = false;
  for (const QJsonValue i : again.value("popup").toObject().value("items").toArray())
    if (i.toObject().value("name") == "SortDescending") descChecked = i.toObject().value("checked").toBool();
  EXPECT_TRUE(descChecked) << Text(again);
  ASSERT_TRUE(T->Command("pick SortAscending").value("ok").toBool());
  T->Command("ping");
  v = Numbers(Column(Rows(), "ISSUESIZE"));
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << "not ascending";
  EXPECT_LT(v.front(), v.back());
}

// The filter dialog with one criterion on the security code: fewer rows, every one matching; the
// filter switched off gives every row again, switched on the filtered rows again.
TEST_F(E2ETable, FilterBuilderNarrowsTheRowsAndFilterOffRestoresThem) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  T->Answer({{"match", "dlgFilterBuilder"},
             {"result", 1},
             {"once", true},
             {"steps", QJsonArray{QJsonObject{{"choose", "Security code"}}, QJsonObject{{"type", QJsonObject{{"Input", "AL"}}}},
                                  QJsonObject{{"click", "Ok"}}}}});
  ASSERT_TRUE(T->Fire("FilterBuilder"));
  const QJsonArray questions = T->Questions();
  ASSERT_FALSE(questions.isEmpty());
  EXPECT_TRUE(questions.last().toObject().value("missing").toArray().isEmpty()) << Text(questions.last().toObject());
  const std::vector<std::string> codes = Column(Rows(), "SECID");
  ASSERT_FALSE(codes.empty());
  EXPECT_LT(codes.size(), 84u);
  for (const std::string& c : codes) EXPECT_NE(c.find("AL"), std::string::npos) << c;
  // ALBA, ALRE and URAL.B on both boards
  EXPECT_EQ(codes.size(), 6u);
  const QJsonObject w = T->Windows().at(W).toObject();
  EXPECT_TRUE(w.value("caption").toString().contains("* ")) << Text(w);
  ASSERT_TRUE(T->Fire("FilterActive"));
  EXPECT_EQ(Rows().value("count").toInt(), 84);
  EXPECT_FALSE(T->Windows().at(W).toObject().value("caption").toString().contains("* "));
  ASSERT_TRUE(T->Fire("FilterActive"));
  EXPECT_EQ(Column(Rows(), "SECID"), codes);
}

// The column filter popup ("Column Filter..." of the header menu) worked as a user works it: the
// previous price above a threshold, then on top the security code containing a text; every row left
// matches both, and the rows are exactly those of the unfiltered window that match. "Turn off column
// filter" in the price's popup leaves the code's criterion alone.
TEST_F(E2ETable, ColumnFilterPopupNarrowsTheRowsToTheMatches) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const QJsonObject all = Rows();
  const std::vector<std::string> codes = Column(all, "SECID");
  const std::vector<double> prices = Numbers(Column(all, "PREVPRICE"));
  ASSERT_EQ(codes.size(), 84u);
  std::vector<double> sorted = prices;
  std::sort(sorted.begin(), sorted.end());
  const long threshold = long(sorted[sorted.size() / 2]);
  auto containsA = [](const std::string& c) { return c.find('A') != std::string::npos; };
  // the rows (code, price) of the unfiltered window that pass
  auto expected = [&](bool byPrice, bool byCode) {
    std::multiset<std::string> out;
    for (size_t i = 0; i < codes.size(); ++i)
      if ((!byPrice || prices[i] > double(threshold)) && (!byCode || containsA(codes[i])))
        out.insert(codes[i] + "@" + std::to_string(prices[i]));
    return out;
  };
  auto shown = [&] {
    const QJsonObject r = Rows();
    const std::vector<std::string> c = Column(r, "SECID");
    const std::vector<double> p = Numbers(Column(r, "PREVPRICE"));
    std::multiset<std::string> out;
    for (size_t i = 0; i < c.size() && i < p.size(); ++i) out.insert(c[i] + "@" + std::to_string(p[i]));
    return out;
  };
  // the popup of a column opened from its header menu, then worked by Steps; the popup command's answer
  auto work = [&](const QString& Mapping, const QJsonArray& Steps) {
    EXPECT_TRUE(HeaderMenu(GridColumn(Mapping), "HeaderColumnFilter")) << Mapping.toStdString();
    const QJsonObject open =
        T->WaitFor("popup", [](const QJsonObject& o) { return !o.value("popups").toArray().isEmpty(); }, 10000);
    EXPECT_EQ(open.value("popups").toArray().at(0).toObject().value("object").toString(), "dlgColumnFilter")
        << Text(T->Command("popup"));
    const QJsonObject done = T->Command(
        "popup " + Text(QJsonObject{{"match", "dlgColumnFilter"}, {"read", QJsonArray{"cOperator", "Input"}}, {"steps", Steps}}));
    EXPECT_TRUE(done.value("ok").toBool()) << Text(done);
    EXPECT_TRUE(done.value("missing").toArray().isEmpty()) << Text(done);
    EXPECT_TRUE(done.value("closed").toBool()) << Text(done);
    T->Command("ping");
    return done;
  };

  const QJsonObject price =
      work("PREVPRICE", QJsonArray{QJsonObject{{"set", QJsonObject{{"cOperator", ">"}}}},
                                   QJsonObject{{"type", QJsonObject{{"Input", QString::number(threshold)}}}},
                                   QJsonObject{{"click", "Ok"}}});
  EXPECT_EQ(price.value("values").toObject().value("Input").toString(), "") << "a header's popup starts empty";
  const std::multiset<std::string> byPrice = expected(true, false);
  ASSERT_GT(byPrice.size(), 2u);
  ASSERT_LT(byPrice.size(), 84u);
  EXPECT_EQ(shown(), byPrice);
  for (double p : Numbers(Column(Rows(), "PREVPRICE"))) EXPECT_GT(p, double(threshold));
  EXPECT_TRUE(T->Windows().at(W).toObject().value("caption").toString().contains("* ")) << Text(T->Windows().at(W).toObject());

  // the code's popup: a text column offers "contains" first; typed in small letters
  const QJsonObject code = work("SECID", QJsonArray{QJsonObject{{"type", QJsonObject{{"Input", "a"}}}}, QJsonObject{{"click", "Ok"}}});
  EXPECT_EQ(code.value("values").toObject().value("cOperator").toString(), "contains") << Text(code);
  const std::multiset<std::string> both = expected(true, true);
  ASSERT_LT(both.size(), byPrice.size());
  EXPECT_EQ(shown(), both);
  for (const std::string& c : Column(Rows(), "SECID")) EXPECT_TRUE(containsA(c)) << c;

  // the price's popup shows its criterion; turned off, the code's criterion alone is left
  const QJsonObject off = work("PREVPRICE", QJsonArray{QJsonObject{{"click", "TurnOff"}}});
  EXPECT_EQ(off.value("values").toObject().value("cOperator").toString(), ">") << Text(off);
  EXPECT_EQ(shown(), expected(false, true));
}

// A filter dialog cancelled changes nothing, even with a criterion typed.
TEST_F(E2ETable, FilterBuilderCancelledChangesNothing) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  T->Answer({{"match", "dlgFilterBuilder"},
             {"result", 2},
             {"once", true},
             {"steps", QJsonArray{QJsonObject{{"choose", "Security code"}}, QJsonObject{{"type", QJsonObject{{"Input", "AL"}}}},
                                  QJsonObject{{"click", "Cancel"}}}}});
  ASSERT_TRUE(T->Fire("FilterBuilder"));
  EXPECT_EQ(Rows().value("count").toInt(), 84);
  EXPECT_FALSE(T->Windows().at(W).toObject().value("caption").toString().contains("* "));
}

// Typed characters on a column start the incremental search: the current row moves to the first
// code that starts with them; Down goes to the next match, Escape closes the box.
TEST_F(E2ETable, TypedCharactersMoveTheCurrentRowToTheMatch) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const int col = GridColumn("SECID");
  ASSERT_GE(col, 0);
  ASSERT_TRUE(T->Command("click " + Win() + " " + std::to_string(col) + " 0").value("ok").toBool());
  const QJsonObject typed = T->Command("key " + Win() + " SE");
  ASSERT_TRUE(typed.value("ok").toBool()) << Text(typed);
  EXPECT_EQ(typed.value("search").toObject().value("text").toString(), "SE") << Text(typed);
  const std::vector<std::string> codes = Column(Rows(), "SECID");
  const int first = int(std::find_if(codes.begin(), codes.end(), [](const std::string& c) { return c.rfind("SE", 0) == 0; }) -
                        codes.begin());
  ASSERT_LT(first, int(codes.size()));
  const QJsonObject found = T->WaitFor("current " + Win(), [&](const QJsonObject& o) { return o.value("row").toInt() == first; }, 10000);
  ASSERT_FALSE(found.isEmpty()) << Text(T->Command("current " + Win()));
  EXPECT_EQ(found.value("text").toString().toStdString(), codes[size_t(first)]);
  const QJsonObject next = T->Command("key " + Win() + " {Down}");
  EXPECT_GT(next.value("row").toInt(), first) << Text(next);
  EXPECT_TRUE(next.value("text").toString().startsWith("SE")) << Text(next);
  const QJsonObject closed = T->Command("key " + Win() + " {Escape}");
  EXPECT_FALSE(closed.value("search").toObject().value("visible").toBool()) << Text(closed);
  EXPECT_EQ(closed.value("row").toInt(), next.value("row").toInt());
}

// A text that nowhere matches leaves the current row where it was.
TEST_F(E2ETable, ASearchWithoutAMatchKeepsTheRow) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const int col = GridColumn("SECID");
  ASSERT_TRUE(T->Command("click " + Win() + " " + std::to_string(col) + " 5").value("ok").toBool());
  const QJsonObject typed = T->Command("key " + Win() + " QQ{Return}");
  EXPECT_EQ(typed.value("row").toInt(), 5) << Text(typed);
  EXPECT_FALSE(typed.value("search").toObject().value("visible").toBool(false)) << Text(typed);
}

// "Hide Column" from the header menu: the grid no longer shows it.
TEST_F(E2ETable, HideColumnFromTheHeaderMenu) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const int col = GridColumn("ISIN");
  ASSERT_GE(col, 0);
  QJsonArray before = Shown();
  ASSERT_TRUE(HeaderMenu(col, "ColumnRemove"));
  const QJsonArray after = Shown();
  before.removeAt(col);
  EXPECT_EQ(after, before) << Text(QJsonObject{{"shown", after}});
}

// "Properties...": on its "Columns" page a column removed from the shown ones and another moved to the
// top; the grid shows the columns so. The dialog lists what the grid shows as it opens.
TEST_F(E2ETable, PropertiesDialogHidesAndReordersColumns) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  QJsonArray shown = Shown();
  T->Answer({{"match", "dlgBrowseSetup"},
             {"result", 1},
             {"once", true},
             {"read", QJsonArray{"tvSelection"}},
             {"steps", QJsonArray{QJsonObject{{"set", QJsonObject{{"tvSelection", "ISIN"}}}}, QJsonObject{{"click", "btRemove"}},
                                  QJsonObject{{"set", QJsonObject{{"tvSelection", "Previous price"}}}},
                                  QJsonObject{{"click", "btTop"}}}}});
  ASSERT_TRUE(T->Fire("SetupStyles"));
  const QJsonObject q = T->Questions().last().toObject();
  EXPECT_TRUE(q.value("missing").toArray().isEmpty()) << Text(q);
  EXPECT_EQ(q.value("values").toObject().value("tvSelection").toArray().size(), shown.size()) << Text(q);
  shown.removeAt(int(shown.toVariantList().indexOf("ISIN")));
  shown.removeAt(int(shown.toVariantList().indexOf("PREVPRICE")));
  shown.prepend("PREVPRICE");
  EXPECT_EQ(Shown(), shown);
}

// The same changes in a cancelled dialog leave the grid as it was.
TEST_F(E2ETable, PropertiesDialogCancelledChangesNothing) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const QJsonArray shown = Shown();
  T->Answer({{"match", "dlgBrowseSetup"},
             {"result", 2},
             {"once", true},
             {"steps", QJsonArray{QJsonObject{{"set", QJsonObject{{"tvSelection", "ISIN"}}}}, QJsonObject{{"click", "btRemove"}}}}});
  ASSERT_TRUE(T->Fire("SetupStyles"));
  EXPECT_EQ(Shown(), shown);
}

// A filter saved under a name ("Filters" > "Save..."), the filter switched off, then chosen again from
// the window's "Filters" menu: the same rows; the name is still offered after a restart.
TEST_F(E2ETable, ASavedFilterIsChosenFromTheFiltersMenu) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  T->Answer({{"match", "dlgFilterBuilder"},
             {"result", 1},
             {"once", true},
             {"steps", QJsonArray{QJsonObject{{"choose", "Security code"}}, QJsonObject{{"type", QJsonObject{{"Input", "AL"}}}},
                                  QJsonObject{{"click", "Ok"}}}}});
  ASSERT_TRUE(T->Fire("FilterBuilder"));
  const std::vector<std::string> filtered = Column(Rows(), "SECID");
  ASSERT_EQ(filtered.size(), 6u);
  T->Answer({{"match", "dlgBrowseFilters"},
             {"result", 1},
             {"once", true},
             {"steps", QJsonArray{QJsonObject{{"type", QJsonObject{{"Preset", "AL codes"}}}}, QJsonObject{{"click", "Append"}}}}});
  ASSERT_TRUE(T->Command("click " + Win() + " 0 0 right").value("popup").toObject().value("name") == "ContentMenu");
  ASSERT_TRUE(T->Command("pick FilterSave").value("ok").toBool());
  T->Command("ping");
  ASSERT_TRUE(T->Fire("FilterActive"));
  ASSERT_EQ(Rows().value("count").toInt(), 84);
  ASSERT_TRUE(T->Command("click " + Win() + " 0 0 right").value("ok").toBool());
  const QJsonObject chosen = T->Command("pick AL codes");
  ASSERT_TRUE(chosen.value("ok").toBool()) << Text(chosen);
  T->Command("ping");
  EXPECT_EQ(Column(Rows(), "SECID"), filtered);
  // off again, then the restart: the saved filter is still in the menu and gives the same rows
  ASSERT_TRUE(T->Fire("FilterActive"));
  EXPECT_TRUE(Unanswered(*T).empty()) << Text(T->Command("questions"));
  ASSERT_EQ(T->Quit(), 0) << T->Output();
  T.reset();
  T = Start();
  ASSERT_TRUE(T->WaitForSession()) << T->Output();
  W = T->WaitForWindow("TfrBrowseTable", 80);
  ASSERT_GE(W, 0) << Text(T->Command("windows"));
  ASSERT_TRUE(T->Command("click " + Win() + " 0 0 right").value("ok").toBool());
  ASSERT_TRUE(T->Command("pick AL codes").value("ok").toBool());
  T->Command("ping");
  // the same rows
  std::vector<std::string> after = Column(Rows(), "SECID"), before = filtered;
  std::sort(after.begin(), after.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(after, before);
}

// The window's order kept across a restart without the user sorting: the layout keeps "BOARDID,SECID"
// and the restored window validates it against its columns, where BOARDID shows through its lookup.
TEST_F(E2ETable, TheOrderOfAWindowIsKeptAcrossARestart) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  const std::vector<std::string> before = Column(Rows(), "SECID");
  ASSERT_EQ(T->Quit(), 0) << T->Output();
  T.reset();
  T = Start();
  ASSERT_TRUE(T->WaitForSession()) << T->Output();
  W = T->WaitForWindow("TfrBrowseTable", 80);
  ASSERT_GE(W, 0) << Text(T->Command("windows"));
  EXPECT_EQ(Column(Rows(), "SECID"), before);
}

// The window's setup (a hidden column, the order by a column) and its filter come back with the
// session's desktop at the next start.
TEST_F(E2ETable, SetupSortAndFilterKeptAcrossARestart) {
  ASSERT_TRUE(OpenSecurities()) << T->Output();
  ASSERT_TRUE(HeaderMenu(GridColumn("ISIN"), "ColumnRemove"));
  ASSERT_TRUE(HeaderMenu(GridColumn("PREVPRICE"), "SortDescending"));
  T->Answer({{"match", "dlgFilterBuilder"},
             {"result", 1},
             {"once", true},
             {"steps", QJsonArray{QJsonObject{{"choose", "Security code"}}, QJsonObject{{"type", QJsonObject{{"Input", "A"}}}},
                                  QJsonObject{{"click", "Ok"}}}}});
  ASSERT_TRUE(T->Fire("FilterBuilder"));
  const QJsonObject before = Rows();
  const QJsonArray shown = Shown();
  ASSERT_FALSE(shown.contains("ISIN"));
  ASSERT_LT(before.value("count").toInt(), 84);
  ASSERT_GT(before.value("count").toInt(), 2);
  EXPECT_TRUE(Unanswered(*T).empty()) << Text(T->Command("questions"));
  ASSERT_EQ(T->Quit(), 0) << T->Output();
  T.reset();

  T = Start();
  ASSERT_TRUE(T->WaitForSession()) << T->Output();
  W = T->WaitForWindow("TfrBrowseTable", 1);
  ASSERT_GE(W, 0) << Text(T->Command("windows"));
  const QJsonObject after = T->WaitFor("rows " + Win() + " 1000", [&](const QJsonObject& o) {
    return o.value("count").toInt() == before.value("count").toInt();
  });
  ASSERT_FALSE(after.isEmpty()) << Text(Rows()) << " wanted " << before.value("count").toInt();
  EXPECT_EQ(Shown(), shown);
  EXPECT_EQ(Column(after, "SECID"), Column(before, "SECID"));
  const std::vector<double> v = Numbers(Column(after, "PREVPRICE"));
  EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend())) << "the order was not kept";
}

} // namespace
