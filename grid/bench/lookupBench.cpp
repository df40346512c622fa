// Typing into a lookup combo over a 100,000-row live view: the cost per keystroke of a 6-character
// prefix (locate, choose, text rebuilt), with the list closed and open, over a view sorted by the
// listed column (binary search) and one sorted by the key (scan). The reference in the same run is a
// QLineEdit with a QCompleter over a QStringListModel of the same texts, sorted and unsorted, given the
// same key events: inline completion for the closed list, its popup for the open one. "ratio" =
// reference time / combo time per keystroke (above 1: the combo is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QCompleter>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>

#include "grid/VekLookup.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Tables.h"

namespace {

constexpr int kRows = 100'000, kPrefix = 6;
using Clock = std::chrono::steady_clock;

struct Data {
  std::unique_ptr<TVekTable> table;
  TVekView* byName = nullptr;
  TVekView* byCode = nullptr;
  QStringList names;
  std::vector<QString> prefixes;
};

Data& Shared() {
  static Data d = [] {
    Data d;
    InitOffscreenApplication();
    d.table = std::make_unique<TVekTable>("Issuers");
    d.table->Columns()->Add("Code", dtInt32)->SetAllowNull(false);
    d.table->Columns()->Add("Name", dtAnsiString)->SetLength(40);
    d.table->SetPrimaryKey("Code");
    const QString letters = QString::fromUtf8("АБВГДЕЖЗИКЛМНОПРСТУФ");
    std::mt19937 rnd(11);
    for (int i = 0; i < kRows; ++i) {
      QString name;
      for (int k = 0; k < 10; ++k)
        name += letters[int(rnd() % letters.size())];
      d.names << name;
      d.table->Insert({i, name.toStdString()});
    }
    d.byName = d.table->Views()->Add("ByName", "Name", "");
    d.byCode = d.table->Views()->Add("ByCode", "Code", "");
    for (int i = 0; i < 64; ++i)
      d.prefixes.push_back(d.names[int(rnd() % kRows)].left(kPrefix));
    return d;
  }();
  return d;
}

// seconds per keystroke of the reference
double CompleterPerKey(bool sorted, bool open) {
  Data& d = Shared();
  QStringList list = d.names;
  if (sorted)
    list.sort();
  QStringListModel model(list);
  QCompleter completer(&model);
  completer.setModelSorting(sorted ? QCompleter::CaseSensitivelySortedModel : QCompleter::UnsortedModel);
  completer.setCompletionMode(open ? QCompleter::PopupCompletion : QCompleter::InlineCompletion);
  QLineEdit edit;
  edit.setCompleter(&completer);
  edit.setGeometry(10, 10, 200, 24);
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  QApplication::processEvents();
  int keys = 0;
  double seconds = 0;
  for (const QString& p : d.prefixes) {
    edit.clear();
    auto start = Clock::now();
    for (QChar ch : p) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(&edit, &press);
      ++keys;
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (completer.currentCompletion().isEmpty()) std::fprintf(stderr, "the completer found nothing for a prefix\n");
    if (open) completer.popup()->hide();
  }
  return seconds / keys;
}

void BM_Typing(benchmark::State& state) {
  const bool sorted = state.range(0) != 0, open = state.range(1) != 0;
  Data& d = Shared();
  TVekLookupCombo combo;
  combo.SetListSource(sorted ? d.byName : d.byCode);
  combo.SetKeyField("Code");
  combo.SetListFields("Name");
  combo.setGeometry(10, 10, 200, 24);
  combo.show();
  combo.setFocus();
  size_t next = 0;
  int64_t keys = 0;
  double seconds = 0;
  for (auto _ : state) {
    combo.SetKeyValue(Unassigned());
    combo.clear();
    if (open)
      combo.DropDown();
    const QString& p = d.prefixes[next++ % d.prefixes.size()];
    auto start = Clock::now();
    for (QChar ch : p) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(&combo, &press);
    }
    auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    keys += kPrefix;
    if (combo.CurrentRow() == nullptr)
      state.SkipWithError("a typed prefix chose no row");
    if (open)
      combo.CloseUp(false);
  }
  const double perKey = seconds / double(keys);
  const double reference = CompleterPerKey(sorted, open);
  state.counters["us_per_key"] = perKey * 1e6;
  state.counters["completer_us_per_key"] = reference * 1e6;
  state.counters["ratio"] = reference / perKey;
}

} // namespace

BENCHMARK(BM_Typing)
    ->ArgNames({"sorted", "open"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
