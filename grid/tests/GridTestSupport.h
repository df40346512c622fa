/*
 * Lets grid tests run the layout and marking logic with or without a real widget. The surface
 * answers size and font questions with fixed numbers, so expected geometry can be worked out by
 * hand, and records the repaint and scroll requests it receives. A template adds selection and
 * check sets to either the bare model, which is handed such a surface, or the widget grid, and
 * logs when those sets are created and deleted.
 */
#pragma once
// Fixtures of the grid tests: a recording surface, a bookmark set, a model and a widget grid with marks.
#include <set>
#include <string>
#include <vector>

#include "grid/VornaGrid.h"
#include "grid/VornaGridModel.h"

struct TScrollCall {
  TRect Region;
  int Dx, Dy;
  bool operator==(const TScrollCall&) const = default;
};

class TTestSurface : public IVornaGridSurface {
public:
  bool HasWindow() const override { return Window; }
  TSize ClientSize() const override { return Client; }
  // Seven pixels a byte whatever the font: "Last" measures 28 by 13. Bytes are counted, not
  // characters, so a two-byte UTF-8 letter takes 14.
  TSize TextExtent(const TFont&, const std::string& text) override { return {int(text.size()) * 7, TextHeight}; }
  int WrappedTextHeight(const TFont&, const std::string&, int, uint32_t) override { return TextHeight; }
  int ScrollBarMetric(bool) override { return 17; }
  TSize CheckboxSize() override { return {13, 13}; }
  void Invalidate(const TRect& r) override { Invalidated.push_back(r); }
  void ScrollRect(const TRect& r, int dx, int dy) override { Scrolled.push_back({r, dx, dy}); }
  bool Focused() const override { return HasFocus; }
  // Forgets the recorded calls but keeps the window, focus, size and text height settings, so a
  // test can set up first and then record one action.
  void Reset() {
    Invalidated.clear();
    Scrolled.clear();
  }
  bool Window = true;
  bool HasFocus = false;
  TSize Client{300, 200};
  int TextHeight = 13;
  std::vector<TRect> Invalidated;
  std::vector<TScrollCall> Scrolled;
};

class TTestMarks : public IVornaBookmarks {
public:
  explicit TTestMarks(std::vector<std::string>* log = nullptr, const char* name = "") : fLog(log), fName(name) {}
  void Clear() override { Rows.clear(); }
  bool Contains(int i) const override { return Rows.count(i) != 0; }
  int Count() const override { return int(Rows.size()); }
  // Appends counts calls, not rows: adding row 3 twice leaves Appends at 2 and Count at 1.
  void Append(int i) override {
    ++Appends;
    Rows.insert(i);
  }
  void Remove(int i) override { Rows.erase(i); }
  void Update() override { ++Updates; }
  void Reserve(int) override {}
  std::set<int> Rows;
  int Appends = 0;
  int Updates = 0;

private:
  std::vector<std::string>* fLog;
  const char* fName;
};

// Marks for a grid class: the sets exist while their options are on.
template <class Base>
class TWithMarks : public Base {
public:
  using Base::Base;
  // The sets belong to this class and die before Base does, so they are released while the
  // overrides still work. The this-> is needed because Base is a template parameter.
  ~TWithMarks() override { this->DestroyMarks(); }
  void CreateSelection() override {
    Log.push_back("CreateSelection");
    Sel = std::make_unique<TTestMarks>();
  }
  void DeleteSelection() override {
    Log.push_back("DeleteSelection");
    Sel.reset();
  }
  void CreateCheckList() override {
    Log.push_back("CreateCheckList");
    Checks = std::make_unique<TTestMarks>();
  }
  void DeleteCheckList() override {
    Log.push_back("DeleteCheckList");
    Checks.reset();
  }
  IVornaBookmarks* GetSelection() const override { return Sel.get(); }
  IVornaBookmarks* GetCheckList() const override { return Checks.get(); }
  // Counts the layout passes and still runs the real one, so a test can tell how many a change
  // caused.
  void HandleLayout() override {
    ++Layouts;
    Base::HandleLayout();
  }
  std::unique_ptr<TTestMarks> Sel, Checks;
  std::vector<std::string> Log;
  int Layouts = 0;
};

class TBareModel : public TVornaGridModel {
public:
  explicit TBareModel(IVornaGridSurface* s) : TVornaGridModel(s) {}
};
using TTestModel = TWithMarks<TBareModel>;
using TTestGrid = TWithMarks<TVornaGrid>;

// A model with columns of the widths, rows of height 20 (text 13 + 2 raised by the event).
inline void AddColumns(TVornaGridModel& m, const std::vector<int>& widths) {
  // New columns go after those already there, all within one layout bracket; an empty list adds
  // none.
  m.LaunchLayout();
  for (int w : widths)
    m.Columns().Add()->SetWidth(w);
  m.FinishLayout();
}
