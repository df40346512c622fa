/*
 * Displays compiled help files in a window with a contents tree, a keyword index and a page
 * browser. HtmlHelp is the entry point: it finds the window already showing a file or opens the
 * file, then carries out the command on that window. Pages are addressed by URLs with a private
 * scheme, and the browser loads each page and its resources from the open file. Clicked links pass
 * through Follow, which separates web addresses from topics. Open windows are kept in a shared
 * list of guarded pointers, because they delete themselves on closing.
 */
#include "base/wdHtmlHelpWindow.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "support/locale/Translate.h"

namespace {

constexpr const char* kScheme = "chm";

std::vector<QPointer<THtmlHelpWindow>>& Windows() {
  static std::vector<QPointer<THtmlHelpWindow>> list;
  return list;
}

std::function<void(const QUrl&)>& UrlOpener() {
  static std::function<void(const QUrl&)> opener;
  return opener;
}

// the part of a link inside a help file: "x.chm::/a.htm" and "ms-its:x.chm::/a.htm" give "/a.htm"
QString InsidePart(const QString& link) {
  const int sep = link.indexOf(QLatin1String("::"));
  // A link without "::" gives an empty string, which callers take to mean that it does not point
  // into a help file.
  return sep >= 0 ? link.mid(sep + 2) : QString();
}

QString Lower(const std::string& s) {
  return QString::fromStdString(s).toLower();
}

} // namespace

TChmBrowser::TChmBrowser(const TChmFile& File, QWidget* parent) : QTextBrowser(parent), fFile(File) {
  setObjectName("HelpBrowser");
  // With Qt's own navigation off, a click only emits anchorClicked, and Follow decides what
  // happens.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { Follow(link); });
}

bool TChmBrowser::ShowTopic(const std::string& Topic) {
  const QString topic = QString::fromStdString(Topic);
  // The fragment is taken from the requested topic because the URL's path comes from Resolve:
  // "a.htm#s2" loads the resolved page and then scrolls to "s2".
  const int hash = topic.indexOf('#');
  const std::string path = fFile.Resolve(Topic);
  // An unknown topic leaves the current page in place.
  if (path.empty())
    return false;
  QUrl url;
  url.setScheme(kScheme);
  url.setPath(QString::fromStdString(path));
  if (hash >= 0)
    url.setFragment(topic.mid(hash + 1));
  // Setting the source makes the browser ask loadResource for the page. The type is given
  // explicitly, so it is not guessed from the file name.
  setSource(url, QTextDocument::HtmlResource);
  return true;
}

std::string TChmBrowser::CurrentTopic() const {
  // Before the first page the source has no scheme, so the result is empty; HtmlHelp uses this to
  // see whether the window is still blank.
  return source().scheme() == kScheme ? source().path().toStdString() : std::string();
}

QVariant TChmBrowser::loadResource(int type, const QUrl& name) {
  // nothing from outside the file: no network, no local files
  QUrl url = name;
  // Relative names count from the current page: on /guide/a.htm, "img/x.png" becomes
  // /guide/img/x.png.
  if (url.isRelative())
    url = source().resolved(url);
  QString path;
  if (url.scheme() == kScheme)
    path = url.path();
  else if (const QString inside = InsidePart(name.toString()); !inside.isEmpty())
    path = inside;
  else
    return {};
  const std::string stored = fFile.Resolve(path.toStdString());
  const auto bytes = stored.empty() ? std::nullopt : fFile.Read(stored);
  if (!bytes)
    return {};
  (void)type;
  // This constructor copies the bytes, so the result outlives the local buffer.
  return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

void TChmBrowser::Follow(const QUrl& link) {
  const QString scheme = link.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    // An installed opener takes the link in place of the desktop's browser.
    if (UrlOpener())
      UrlOpener()(link);
    else
      QDesktopServices::openUrl(link);
    return;
  }
  std::string topic;
  if (link.isRelative() || scheme == kScheme) {
    // A link of only "#part" is relative as well and resolves to the current page with that
    // fragment.
    const QUrl target = link.isRelative() ? source().resolved(link) : link;
    // Without a current page a relative link has nothing to resolve against and ends here.
    if (target.scheme() != kScheme)
      return;
    topic = target.path().toStdString();
    if (target.hasFragment())
      topic += "#" + target.fragment().toStdString();
  } else if (const QString inside = InsidePart(link.toString()); !inside.isEmpty()) {
    topic = inside.toStdString();
  } else {
    return; // javascript:, file:, mailto: and the rest are not followed
  }
  ShowTopic(topic);
}

THtmlHelpWindow::THtmlHelpWindow(std::unique_ptr<TChmFile> File, QWidget* owner)
    : QWidget(owner, Qt::Window), fFile(std::move(File)) {
  setObjectName("HtmlHelpWindow");
  // Closing destroys the window, so pointers to it must be guarded or fetched afresh.
  setAttribute(Qt::WA_DeleteOnClose);
  const std::string title = fFile->Title();
  setWindowTitle(QString::fromStdString(title.empty() ? fFile->FileName() : title));
  auto* splitter = new QSplitter(this);
  fTabs = new QTabWidget(splitter);
  fContents = new QTreeWidget;
  fContents->setObjectName("HelpContents");
  fContents->setHeaderHidden(true);
  auto* indexPage = new QWidget;
  auto* indexLayout = new QVBoxLayout(indexPage);
  indexLayout->setContentsMargins(2, 2, 2, 2);
  fKeyword = new QLineEdit(indexPage);
  fKeyword->setObjectName("HelpKeyword");
  fIndex = new QListWidget(indexPage);
  fIndex->setObjectName("HelpIndex");
  indexLayout->addWidget(fKeyword);
  indexLayout->addWidget(fIndex);
  fTabs->addTab(fContents, tr("Contents"));
  fTabs->addTab(indexPage, tr("Index"));
  fBrowser = new TChmBrowser(*fFile, splitter);
  splitter->setStretchFactor(1, 3);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);
  resize(820, 600);
  FillContents();
  FillIndex();
  connect(fContents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    ShowTopic(item->data(0, Qt::UserRole).toString().toStdString());
  });
  // Contents entries open on a single click too, while index rows open on activation or with
  // Return in the keyword field.
  connect(fContents, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    ShowTopic(item->data(0, Qt::UserRole).toString().toStdString());
  });
  connect(fIndex, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    ShowTopic(item->data(Qt::UserRole).toString().toStdString());
  });
  connect(fKeyword, &QLineEdit::textEdited, this, [this](const QString& t) { IndexTyped(t); });
  connect(fKeyword, &QLineEdit::returnPressed, this, [this] {
    if (QListWidgetItem* item = fIndex->currentItem())
      ShowTopic(item->data(Qt::UserRole).toString().toStdString());
  });
}

// Builds the tree from a flat list of items with levels. parents holds the path to the last node
// added, and cutting it to the item's level leaves the new node's ancestors. For levels 0, 1, 1, 0
// the second and third items go under the first, and the fourth is again at the top.
void THtmlHelpWindow::FillContents() {
  std::vector<QTreeWidgetItem*> parents;
  for (const TChmSitemapItem& item : fFile->Contents()) {
    // A level that skips ahead is capped: after a single top item, level 3 becomes 1 and the node
    // hangs under that item.
    const int level = std::min<int>(item.Level, int(parents.size()));
    parents.resize(size_t(level));
    auto* node = parents.empty() ? new QTreeWidgetItem(fContents) : new QTreeWidgetItem(parents.back());
    node->setText(0, QString::fromStdString(item.Name));
    node->setData(0, Qt::UserRole, QString::fromStdString(item.Local));
    parents.push_back(node);
  }
  fContents->expandAll();
}

// Rows are added in the order of fIndexItems, and IndexTyped relies on row i being item i. The
// indent of two spaces per level is only for display; searches use the stored names.
void THtmlHelpWindow::FillIndex() {
  fIndexItems = fFile->Index();
  for (const TChmSitemapItem& item : fIndexItems) {
    auto* row = new QListWidgetItem(QString(item.Level * 2, ' ') + QString::fromStdString(item.Name), fIndex);
    row->setData(Qt::UserRole, QString::fromStdString(item.Local));
  }
}

// Selects the first entry that starts with the text, ignoring case and outer spaces. It scans from
// the top, so the index need not be sorted. Empty text matches the first entry, and text without a
// match leaves the selection alone.
void THtmlHelpWindow::IndexTyped(const QString& text) {
  const QString wanted = text.trimmed().toLower();
  for (int i = 0; i < int(fIndexItems.size()); ++i)
    if (Lower(fIndexItems[size_t(i)].Name).startsWith(wanted)) {
      fIndex->setCurrentRow(i);
      fIndex->scrollToItem(fIndex->item(i));
      return;
    }
}

void THtmlHelpWindow::ShowContents() {
  fTabs->setCurrentIndex(0);
}

void THtmlHelpWindow::ShowIndex(const std::string& Keyword) {
  fTabs->setCurrentIndex(1);
  fKeyword->setText(QString::fromStdString(Keyword));
  // setText does not emit textEdited, so the search is started by hand.
  IndexTyped(fKeyword->text());
  const QString wanted = QString::fromStdString(Keyword).trimmed().toLower();
  // Only a full match opens a page; a mere prefix is just selected in the list. When an entry's
  // topic cannot be shown, the next entry of the same name is tried.
  for (const TChmSitemapItem& item : fIndexItems)
    if (Lower(item.Name) == wanted && ShowTopic(item.Local))
      return;
}

std::vector<THtmlHelpWindow*> HtmlHelpWindows() {
  auto& list = Windows();
  // Entries of destroyed windows are removed first, so the returned pointers are not null. They
  // are plain pointers, valid only until their windows are deleted.
  std::erase_if(list, [](const QPointer<THtmlHelpWindow>& w) { return w.isNull(); });
  std::vector<THtmlHelpWindow*> out;
  for (const auto& w : list)
    out.push_back(w.data());
  return out;
}

void SetHelpUrlOpener(std::function<void(const QUrl&)> Opener) {
  UrlOpener() = std::move(Opener);
}

QWidget* HtmlHelp(QWidget* Caller, const std::string& File, unsigned Command, uintptr_t Data) {
  if (Command == HH_CLOSE_ALL) {
    // The loop runs over a copy, so closing windows cannot disturb the shared list.
    for (THtmlHelpWindow* w : HtmlHelpWindows())
      w->close();
    return nullptr;
  }
  if (Command != HH_DISPLAY_TOPIC && Command != HH_DISPLAY_TOC && Command != HH_DISPLAY_INDEX &&
      Command != HH_HELP_CONTEXT)
    return nullptr;
  std::string fileName = File, topic;
  // "x.chm::/a.htm" is split into the file "x.chm" and the topic "/a.htm"; without "::" the whole
  // text is the file.
  if (const size_t sep = File.find("::"); sep != std::string::npos) {
    fileName = File.substr(0, sep);
    topic = File.substr(sep + 2);
  }
  THtmlHelpWindow* window = nullptr;
  for (THtmlHelpWindow* w : HtmlHelpWindows())
    if (w->File().FileName() == fileName)
      window = w;
  std::unique_ptr<TChmFile> opened;
  if (!window) {
    opened = TChmFile::Open(fileName);
    if (!opened) {
      // the user asked for help: a help file that is not there says so
      TaskDialog(Caller, Application().Title(),
                 Format(Translator().Translate("Consts", "HelpFileMissing", "The help file %s is missing or cannot be read."),
                        {fileName}),
                 {mrOk}, {}, nullptr, nullptr, Translator().Translate("Consts", "HelpNotAvailable", "Help is not available"),
                 {}, TDialogIcon(mtWarning));
      return nullptr;
    }
  }
  // a context the file does not map shows nothing
  const TChmFile& file = window ? window->File() : *opened;
  if (Command == HH_HELP_CONTEXT) {
    // Looked up before any window is created, so an unmapped context neither opens a new window
    // nor raises an existing one.
    topic = file.ContextTopic(uint32_t(Data));
    if (topic.empty())
      return nullptr;
  }
  if (!window) {
    // The caller's top-level window becomes the owner. The new window takes over the opened file,
    // so opened is empty from here on.
    window = new THtmlHelpWindow(std::move(opened), Caller ? Caller->window() : nullptr);
    Windows().push_back(window);
  }
  switch (Command) {
  case HH_DISPLAY_TOC:
    window->ShowContents();
    break;
  case HH_DISPLAY_INDEX:
    // For this command Data is a pointer to a NUL-terminated keyword, or null for none; for a
    // context it is the number itself.
    window->ShowIndex(Data ? reinterpret_cast<const char*>(Data) : "");
    break;
  default:
    break;
  }
  // The default page is a last resort for a blank browser. With a topic, it is shown only if that
  // topic fails and nothing is displayed yet; without one, only if ShowIndex or an earlier call
  // has not already loaded a page. A failed topic in a reused window thus keeps the page the user
  // was reading.
  if (!topic.empty() ? !window->ShowTopic(topic) && window->Browser()->CurrentTopic().empty()
                     : window->Browser()->CurrentTopic().empty())
    window->ShowTopic(window->File().DefaultTopic());
  window->show();
  // A reused window may lie behind others, and show alone would not bring it forward.
  window->raise();
  return window;
}
