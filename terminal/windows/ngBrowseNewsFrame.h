#pragma once
// TfrBrowseNews: the exchange's news, one window at most. The grid of news items stands above an
// article pane with the focused item's title and text and a link to its web page; a search box keeps
// the items whose title or text holds every word of the search.
#include <string>
#include <vector>

#include "terminal/windows/ngBrowseTableFrame.h"

class QLabel;
class QLineEdit;
class QSplitter;
class QTextBrowser;

class TfrBrowseNews : public TfrBrowseTable {
public:
  // A second creation returns the window that exists.
  explicit TfrBrowseNews(QWidget* owner);
  ~TfrBrowseNews() override;
  static const TChildClass& Class();
  const TChildClass& ClassType() const override { return Class(); }
  static TfrBrowseNews* Singleton() { return fInstance; }

  QSplitter* Splitter;
  QWidget* Panel;
  QTextBrowser* Browser;
  QLabel* Link;
  QWidget* SearchPanel;
  QLabel* lSearch;
  QLineEdit* eSearch;

  bool CanBePrinted() override { return false; }
  void ApplyFilter(TVekView* View, TVekRecord* Row, bool& Accept) override;
  std::string FormatCaption(bool Rebuild) override;

  void SetFilterString(const std::string& Text);
  void GridFocusCell(TPoint Cell);
  void GridRowNoChange();
  void GridOptimize(TVekGridColumn* Column, int& Size);
  void LinkClick();
  // The pane from a row, or empty without one.
  void SetBrowserText(TVekRecord* Row);

  // Words of a search text: split at tab, blank and no-break space.
  static std::vector<std::string> SearchWords(const std::string& Text);
  // Every word occurs in Text, with case.
  static bool HasAllWords(const std::string& Text, const std::vector<std::string>& Words);
  // The pane's RTF: the title bold, then the plain text of the item's HTML, both escaped.
  static std::string ArticleRtf(const std::string& Title, const std::string& Html);
  // A column width widened while unread items exist.
  static int UnreadWidth(int Size);

  const std::string& URLToOpen() const { return fURLToOpen; }
  TPoint OldCell() const { return fOldCell; }
  bool AnyUnread() const;

protected:
  void DoLoadLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;
  void DoSaveLayout(const IRef<IXmlNode>& Node, TLayoutMode Mode) override;

private:
  static inline TfrBrowseNews* fInstance = nullptr;
  int PanelHeight() const;
  void SearchColumns(TVekTable* Table);
  void SetPanelHeight(int Height);
  TPoint fOldCell{-1, -1};
  std::string fURLToOpen;
  std::string fFilterString, fOldFilterString;
  std::vector<std::string> fWords;
  TVekColumn* fTitleColumn = nullptr;
  TVekColumn* fTextColumn = nullptr;
  TVekTable* fColumnsTable = nullptr;
  int fPanelHeight = 150;
};
