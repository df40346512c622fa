#pragma once
// Our help window for compiled help files, standing in for the desktop's HTML Help control: contents,
// index and the topic in a QTextBrowser. Topics, pictures and style sheets come only from inside the
// file; links out of it open only for http and https, through the URL opener; nothing runs scripts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTextBrowser>
#include <QWidget>

#include "base/ChmFile.h"

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeWidget;

// The commands of HtmlHelp.
enum : unsigned {
  HH_DISPLAY_TOPIC = 0,
  HH_DISPLAY_TOC = 1,
  HH_DISPLAY_INDEX = 2,
  HH_HELP_CONTEXT = 15,
  HH_CLOSE_ALL = 18,
  HH_GET_LAST_ERROR = 20,
};

class TChmBrowser : public QTextBrowser {
public:
  explicit TChmBrowser(const TChmFile& File, QWidget* parent = nullptr);
  // Shows a topic of the file ("/intro.htm", with an optional "#anchor"); false when it has none.
  bool ShowTopic(const std::string& Topic);
  // The topic shown, as the file stores its path; "" before any.
  std::string CurrentTopic() const;
  QVariant loadResource(int type, const QUrl& name) override;

private:
  void Follow(const QUrl& link);
  const TChmFile& fFile;
};

class THtmlHelpWindow : public QWidget {
public:
  explicit THtmlHelpWindow(std::unique_ptr<TChmFile> File, QWidget* owner = nullptr);
  const TChmFile& File() const { return *fFile; }
  TChmBrowser* Browser() const { return fBrowser; }
  QTabWidget* Tabs() const { return fTabs; }
  QTreeWidget* ContentsTree() const { return fContents; }
  QListWidget* IndexList() const { return fIndex; }
  QLineEdit* IndexKeyword() const { return fKeyword; }
  bool ShowTopic(const std::string& Topic) { return fBrowser->ShowTopic(Topic); }
  void ShowContents();
  // The index at Keyword: the first entry starting with it (ignoring case) is selected; an entry equal
  // to it is also shown.
  void ShowIndex(const std::string& Keyword);

private:
  void FillContents();
  void FillIndex();
  void IndexTyped(const QString& text);
  std::unique_ptr<TChmFile> fFile;
  std::vector<TChmSitemapItem> fIndexItems;
  TChmBrowser* fBrowser;
  QTabWidget* fTabs;
  QTreeWidget* fContents;
  QListWidget* fIndex;
  QLineEdit* fKeyword;
};

// The stand-in of the help control's entry point. File is "<file.chm>" or "<file.chm>::/<topic>";
// Data is the context number for HH_HELP_CONTEXT and the keyword (UTF-8 text) for HH_DISPLAY_INDEX.
// Gives the window that shows the request, or null: a file that is missing, unreadable or no compiled
// help file shows a warning that names it; a context the file does not map shows nothing.
QWidget* HtmlHelp(QWidget* Caller, const std::string& File, unsigned Command, uintptr_t Data);
// The open help windows, one per help file.
std::vector<THtmlHelpWindow*> HtmlHelpWindows();
// Opens a link that leaves the help file (http and https only); the desktop's opener unless replaced.
void SetHelpUrlOpener(std::function<void(const QUrl&)> Opener);
