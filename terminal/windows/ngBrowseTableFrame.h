#pragma once
// TfrBrowseTable: the table window of every table the market-data sources deliver. It acquires its
// resource by the context's code when first displayed, binds a live view of the resource's table once
// the table is built, names security and board in its caption and can show number columns without
// their decimals.
#include <string>
#include <vector>

#include "terminal/windows/wdBaseBrowseFrame.h"

class TfrBrowseTable : public TfrBaseBrowse {
public:
  explicit TfrBrowseTable(QWidget* owner);
  ~TfrBrowseTable() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }

  QAction* miRTDE;
  QAction* HideDecimals;

  void Display() override;
  std::string PrepareCaptionTemplate(bool Rebuild) override;
  std::string BoardName() override;
  void BuildColumns(TVekTable* Table) override;
  std::string LayoutCode() override;
  std::string LayoutCodeShort() override;
  void ClosedByResource() override;
  void ResourceSwitched() override;
  void SwitchResource() override;

  ITableResource* Resource() const { return fRes.get(); }
  const std::vector<std::string>& HideDecDigits() const { return fHideDecDigits; }
  bool NotToReopen() const { return fNotToReopen; }
  // Hide Decimals for the target column
  void HeaderMenuPopup(TPoint Cell) override;
  void HideDecimalsClick();
  // the cell text without decimals for a column tagged 1
  void GridGetText(TVekGridColumn* Column, std::string& Text);
  // Codes this window acquires resources for ("HistByDate" ... "News").
  static bool KnownCode(const std::string& Code);

protected:
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;

private:
  void BindTable();
  void ForgetResource();
  std::vector<std::string> fHideDecDigits;
  bool fNotToReopen = false;
  IRef<ITableResource> fRes;
};
