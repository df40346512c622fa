/*
 * Defines a table window class that adds only its own class descriptor and class name to the base
 * browse frame.
 */
#include "terminal/shell/wdBrowseStoreTable.h"

const TChildClass& TfrBrowseStoreTable::Class() {
  static const TChildClass cls("TfrBrowseStoreTable", &TfrBaseBrowse::Class(),
                               [](QWidget* o) { return new TfrBrowseStoreTable(o); });
  return cls;
}

TfrBrowseStoreTable::TfrBrowseStoreTable(QWidget* owner) : TfrBaseBrowse(owner) {
  AddClassName("TfrBrowseStoreTable");
}
