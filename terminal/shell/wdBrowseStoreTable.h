#pragma once
// TfrBrowseStoreTable: a table window over the store table its browse context names, without a
// market-data resource (the export manager and the export log).
#include "terminal/windows/wdBaseBrowseFrame.h"

class TfrBrowseStoreTable : public TfrBaseBrowse {
public:
  explicit TfrBrowseStoreTable(QWidget* owner);
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }
};
