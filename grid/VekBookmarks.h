#pragma once
// Marked rows of a view-bound grid kept as a set of store rows, so that marks stay on their rows while
// the view is re-sorted and rows come and go around them.
#include <cstdint>

#include "grid/VornaBookmarks.h"
#include "store/containers/SmartList.h"

class TVekRecord;
class TVekView;
class TVekViewLink;

class TVekGridBookmarks : public IVornaBookmarks {
public:
  explicit TVekGridBookmarks(TVekViewLink* aLink) : Link(aLink) {}
  ~TVekGridBookmarks() override { List.Clear(); }
  TVekGridBookmarks(const TVekGridBookmarks&) = delete;
  TVekGridBookmarks& operator=(const TVekGridBookmarks&) = delete;

  void Clear() override { List.Clear(); }
  int Count() const override { return List.Count(); }
  bool Contains(TVekRecord* R) const { return List.Contains(R); }
  bool Contains(int Index) const override;
  void Append(TVekRecord* R) { List.Append(R); }
  void Append(int Index) override;
  void Remove(void* Item) { List.Remove(Item); }
  void Remove(int Index) override;
  void Update() override;
  void Reserve(int HintSize) override { List.SetSize(HintSize); }
  // The Index-th marked row in the set's slot order.
  TVekRecord* GetItem(int32_t Index) { return static_cast<TVekRecord*>(List.GetItem(Index)); }

  TVekViewLink* const Link;
  TPointerSet List;

private:
  // the row at a position of an actual view, else null
  TVekRecord* RowAt(int Index) const;
  TVekView* GetView() const;
};
