/*
 * Translates grid positions into records of the linked view and keeps the marks by record.
 * Positions resolve only while the view is actual; Update drops marks whose records have left it.
 */
#include "grid/VekBookmarks.h"

#include "store/tables/VekData.Views.h"

TVekView* TVekGridBookmarks::GetView() const { return Link ? Link->View() : nullptr; }

TVekRecord* TVekGridBookmarks::RowAt(int Index) const {
  TVekView* v = GetView();
  if (Index < 0 || !v || !v->Actual())
    return nullptr;
  return v->Records().Items(Index);
}

bool TVekGridBookmarks::Contains(int Index) const {
  TVekRecord* r = RowAt(Index);
  return r && List.Contains(r);
}

void TVekGridBookmarks::Append(int Index) {
  if (TVekRecord* r = RowAt(Index))
    List.Append(r);
}

void TVekGridBookmarks::Remove(int Index) {
  if (TVekRecord* r = RowAt(Index))
    List.Remove(r);
}

void TVekGridBookmarks::Update() {
  TVekView* v = GetView();
  if (!v || !v->Actual()) {
    // Without an actual view no mark can be checked, so none is kept.
    List.Clear();
    return;
  }
  List.ForEach([&](void* p) {
    if (v->IndexOf(static_cast<TVekRecord*>(p)) < 0)
      List.Remove(p);
  });
}
