#include "terminal/shell/wdTestDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontMetrics>
#include <QJsonArray>
#include <QMimeData>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QToolBar>
#include <QTreeWidget>
#include <QTimer>
#include <QToolButton>

#include "base/wdHtmlHelpWindow.h"
#include "controls/controls/CommonDialogs.h"
#include "controls/forms/Instances.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "grid/VekGrid.h"
#include "grid/action/VekActionBase.h"
#include "store/tables/VekData.Views.h"
#include "terminal/charts/wdBaseChartFrame.h"
#include "terminal/charts/wdBaseHLOCChartFrame.h"
#include "terminal/shell/wdBaseChildFrame.h"
#include "terminal/shell/wdBaseMainForm.h"
#include "terminal/shell/ngMainDisplaySources.h"
#include "terminal/sources/ngResource.h"
#include "terminal/windows/ngBrowseTableFrame.h"
#include "terminal/shell/wdMDI.h"
#include "terminal/shell/wdProgress.h"
#include "terminal/shell/wdSessionSource.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdSearcher.h"

namespace {

struct TAnswerRule {
  std::string Match;
  int Result = mrCancel;
  bool Once = false;
  bool HasEdit = false;
  std::string Edit;
  int Check = -1; // -1 leaves the check box as it is
  QJsonObject Set;
  QJsonArray Read; // children whose shown values the question records, as the dialog opened
  // then these in order: {"set":{...}} or {"click":NAME} (a button or an action of the form);
  // "click" and "press" [NAMES] of the rule come first
  QJsonArray Steps;
  // a form with pages walked as a user walks it: the form shown, values typed, each step's page and
  // button logged; OK only where its Finish button is enabled
  bool Wizard = false;
  // the form as it shows, saved as a PNG before the answer
  QString Shot;
};

struct TDriver {
  std::vector<TAnswerRule> Rules;
  QJsonArray Questions;
  std::string Input;
  std::unique_ptr<QSocketNotifier> Notifier;
  int Raised = 0; // requests of other instances to come to the front
  int FiresQueued = 0; // fired actions not started yet: the next commands wait for them
};

TDriver& Driver() {
  static TDriver* d = new TDriver; // lives to the process's end: the hook may run at teardown
  return *d;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Reply(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

std::string Error(const std::string& text) { return Reply({{"ok", false}, {"error", Q(text)}}); }

// False when the form has no such child.
bool SetChildText(QWidget* form, const QString& name, const QJsonValue& value) {
  QWidget* w = form->findChild<QWidget*>(name);
  if (!w) return false;
  const QString text = value.isString() ? value.toString() : QString::number(value.toDouble());
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(text);
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (c->isEditable())
      c->setEditText(text);
    else
      c->setCurrentText(text);
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    // the item of that text chosen, as a click on it chooses it
    const QList<QListWidgetItem*> found = l->findItems(text, Qt::MatchFixedString);
    if (found.isEmpty()) return false;
    l->setCurrentItem(found.first());
    found.first()->setSelected(true);
  } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
    const QList<QTreeWidgetItem*> found = t->findItems(text, Qt::MatchFixedString | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    t->setCurrentItem(found.first());
    found.first()->setSelected(true);
  } else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model() && v->selectionModel()) {
    // any other view: the row of that text in its first column, as a click on it chooses it
    const QModelIndexList found = v->model()->match(v->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                    Qt::MatchFixedString | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    v->setCurrentIndex(found.first());
    v->selectionModel()->select(found.first(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else if (auto* s = qobject_cast<QSpinBox*>(w))
    s->setValue(text.toInt());
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setChecked(value.isBool() ? value.toBool() : text == "1");
  return true;
}

// A value given to a child as a user gives it: typed text ends its editing, a list item is chosen
// (by text or by item data), a check box or radio button clicked when it is not as wanted.
bool TypeChild(QWidget* form, const QString& name, const QJsonValue& value) {
  QWidget* w = form->findChild<QWidget*>(name);
  if (!w || !w->isVisible()) return false;
  const QString text = value.isString() ? value.toString() : QString::number(value.toDouble());
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setFocus();
    e->setText(text);
    emit e->editingFinished();
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (c->isEditable()) {
      c->setEditText(text);
      if (c->lineEdit()) emit c->lineEdit()->editingFinished();
    } else {
      int i = c->findText(text, Qt::MatchExactly);
      if (i < 0) i = c->findData(text);
      if (i < 0) return false;
      c->setCurrentIndex(i);
      emit c->activated(i);
    }
  } else if (auto* s = qobject_cast<QSpinBox*>(w))
    s->setValue(text.toInt());
  else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    const bool want = value.isBool() ? value.toBool() : text == "1";
    if (b->isCheckable() && b->isChecked() != want) b->click();
  } else
    return false;
  QApplication::processEvents();
  return true;
}

// The visible page of a form: its first shown child frame with an object name.
QString PageName(QWidget* form) {
  for (QWidget* f : form->findChildren<QWidget*>())
    if (f->isVisible() && !f->objectName().isEmpty() && f->objectName().endsWith("Frame")) return f->objectName();
  return {};
}

// The rows of the page's visible lists as text, for the log.
QJsonObject PageLists(QWidget* form) {
  QJsonObject out;
  for (QAbstractItemView* v : form->findChildren<QAbstractItemView*>()) {
    if (!v->isVisible() || v->objectName().isEmpty() || !v->model()) continue;
    QJsonArray rows;
    const QAbstractItemModel* m = v->model();
    for (int r = 0; r < m->rowCount() && r < 100; ++r) {
      QJsonArray row;
      for (int c = 0; c < m->columnCount(); ++c) row.append(m->index(r, c).data().toString());
      rows.append(row);
    }
    out[v->objectName()] = rows;
  }
  return out;
}

// Presses a button (or a tool button's action) of the form as the user does, after the update pass
// a waiting dialog runs; false when there is none or it is disabled.
bool Click(QWidget* form, const QString& name) {
  if (auto* f = dynamic_cast<TVornaForm*>(form)) f->UpdateActions();
  if (auto* b = form->findChild<QAbstractButton*>(name); b && b->isEnabled()) {
    b->click();
    return true;
  }
  if (auto* a = form->findChild<QAction*>(name); a && a->isEnabled()) {
    a->trigger();
    return true;
  }
  return false;
}

bool TypeChildText(QWidget* form, const QString& name, const QString& text);
bool ChooseItem(QWidget* form, const QString& text);
bool PressKeys(QWidget* form, const QString& name, const QString& keys);
QJsonValue ChildValue(QWidget* form, const QString& name);

// One step of a rule on its form: set (as a user gives values when AsUser, else set in place), click,
// type, choose, keys; what it could not find or press goes to Missing.
void RunStep(QWidget* Form, const QJsonObject& Step, bool AsUser, QJsonArray& Missing) {
  const QJsonObject set = Step.value("set").toObject();
  for (auto s = set.begin(); s != set.end(); ++s)
    if (!(AsUser ? TypeChild(Form, s.key(), s.value()) : SetChildText(Form, s.key(), s.value()))) Missing.append(s.key());
  if (Step.contains("click") && !Click(Form, Step.value("click").toString())) Missing.append(Step.value("click").toString());
  const QJsonObject typed = Step.value("type").toObject();
  for (auto s = typed.begin(); s != typed.end(); ++s)
    if (!TypeChildText(Form, s.key(), s.value().toString())) Missing.append(s.key());
  if (Step.contains("choose") && !ChooseItem(Form, Step.value("choose").toString()))
    Missing.append(Step.value("choose").toString());
  const QJsonObject keys = Step.value("keys").toObject();
  for (auto s = keys.begin(); s != keys.end(); ++s)
    if (!PressKeys(Form, s.key(), s.value().toString())) Missing.append(s.key());
}

// The shown form as the window manager frames it: its frame margins and whether it keeps its
// size, with the screen saved to File when one is named.
QJsonObject Look(QWidget* form, const QString& file) {
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 50);
  const QRect f = form->frameGeometry(), g = form->geometry();
  QJsonObject o{{"margins", QJsonArray{g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()}},
                {"fixed", form->minimumSize() == form->maximumSize()}};
  if (!file.isEmpty())
    if (QScreen* screen = form->screen()) o["saved"] = screen->grabWindow(0).save(file, "PNG");
  return o;
}

// A wizard rule's steps on its shown form; the log of each step, the answer corrected.
QJsonArray WalkWizard(const TAnswerRule& rule, QWidget* shown, int& result) {
  QPointer<QWidget> form = shown;
  form->show();
  QApplication::processEvents();
  QJsonArray done;
  for (const QJsonValue v : rule.Steps) {
    if (!form) break;
    const QJsonObject step = v.toObject();
    QJsonObject report{{"page", PageName(form)}};
    QJsonArray missing;
    RunStep(form, step, true, missing);
    if (!form) break;
    if (step.contains("look")) report["look"] = Look(form, step.value("look").toString());
    QApplication::processEvents();
    if (step.contains("click")) report["clicked"] = !missing.contains(step.value("click"));
    if (!missing.isEmpty()) report["missing"] = missing;
    done.append(report);
  }
  if (form && !PageName(form).isEmpty()) done.append(QJsonObject{{"page", PageName(form)}, {"lists", PageLists(form)}});
  // a wizard finishes only where a user could press Finish
  if (auto* finish = form ? form->findChild<QAbstractButton*>("Finish") : nullptr;
      finish && result == mrOk && !finish->isEnabled()) {
    result = mrCancel;
    done.append(QJsonObject{{"refused", "Finish is disabled"}});
  }
  return done;
}

int Answer(TModalQuestion& q) {
  TDriver& d = Driver();
  const std::string all = q.ObjectName + "\n" + q.Caption + "\n" + q.MainInstruction + "\n" + q.Content;
  int result = mrCancel;
  bool matched = false;
  QJsonArray missing; // children a rule names that the form lacks, or a button it could not press
  QJsonArray walked;  // a wizard rule's steps
  TAnswerRule rule;
  // a wizard rule for a form first, then the first plain rule
  for (int pass = 0; pass < 2 && !matched; ++pass)
    for (auto it = d.Rules.begin(); it != d.Rules.end(); ++it) {
      if (it->Wizard != (pass == 0) || (it->Wizard && !q.Form) || all.find(it->Match) == std::string::npos) continue;
      matched = true;
      rule = *it;
      if (it->Once) d.Rules.erase(it);
      break;
    }
  // after the rules' loop: what a click opens is asked in turn
  QJsonObject values;
  if (matched && q.Form)
    for (const QJsonValue name : rule.Read) values[name.toString()] = ChildValue(q.Form, name.toString());
  if (matched && q.Form && !rule.Shot.isEmpty()) {
    q.Form->show();
    QApplication::processEvents();
    q.Form->grab().save(rule.Shot, "PNG");
  }
  if (matched) {
    result = rule.Result;
    if (rule.HasEdit) q.Edit = rule.Edit;
    if (rule.Check >= 0) q.CheckBox = rule.Check != 0;
    if (rule.Wizard) {
      walked = WalkWizard(rule, q.Form, result);
    } else if (q.Form) {
      RunStep(q.Form, QJsonObject{{"set", rule.Set}}, false, missing);
      for (const QJsonValue step : rule.Steps) RunStep(q.Form, step.toObject(), false, missing);
    }
  }
  QJsonArray buttons;
  for (int b : q.Buttons) buttons.append(b);
  QJsonObject asked{{"object", Q(q.ObjectName)},
                    {"caption", Q(q.Caption)},
                    {"instruction", Q(q.MainInstruction)},
                    {"content", Q(q.Content)},
                    {"buttons", buttons},
                    {"matched", matched},
                    {"missing", missing},
                    {"steps", walked},
                    {"answer", result}};
  if (!values.isEmpty()) asked["values"] = values;
  // windows that stay on top of the question (a splash): a user would not see it
  QJsonArray over;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != q.Form && w->isVisible() &&
        (w->windowType() == Qt::SplashScreen || (w->windowFlags() & Qt::WindowStaysOnTopHint)) &&
        w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
      over.append(w->objectName());
  asked["over"] = over;
  d.Questions.append(asked);
  return result;
}

TfmBaseMain* Main() { return TfmBaseMain::MainForm(); }

std::vector<TMDIFrame*> Frames() {
  TfmBaseMain* m = Main();
  if (!m || !m->MDIManager()) return {};
  return m->MDIManager()->Frames();
}

TfrBaseChild* Window(const std::string& index, TMDIFrame** frame = nullptr) {
  char* end = nullptr;
  const long i = std::strtol(index.c_str(), &end, 10);
  std::vector<TMDIFrame*> all = Frames();
  if (index.empty() || *end || i < 0 || i >= long(all.size())) return nullptr;
  if (frame) *frame = all[size_t(i)];
  return ChildByFrame(all[size_t(i)]);
}

long RssKb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, rss = 0;
  f >> pages >> rss;
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

// Whether a user can click the action in the main window: an item of the menu bar's menus (every menu
// up the chain shown), or a button of a shown toolbar of the main window.
bool Reachable(QAction* a) {
  TfmBaseMain* m = Main();
  if (!m || !a->isVisible()) return false;
  for (QObject* o : a->associatedObjects()) {
    if (auto* b = qobject_cast<QToolButton*>(o)) {
      auto* bar = qobject_cast<QToolBar*>(b->parentWidget());
      if (bar && bar->window() == m && !bar->isHidden()) return true;
    }
    for (auto* menu = qobject_cast<QMenu*>(o); menu;) {
      QAction* item = menu->menuAction();
      if (!item->isVisible()) break;
      QMenu* up = nullptr;
      bool inBar = false;
      for (QObject* p : item->associatedObjects()) {
        if (auto* parent = qobject_cast<QMenu*>(p)) up = parent;
        if (p == m->menuBar()) inBar = true;
      }
      if (inBar) return true;
      menu = up;
    }
  }
  return false;
}

QJsonObject ActionJson(QAction* a) {
  return {{"name", a->objectName()},
          {"reachable", Reachable(a)},
          {"submenu", a->menu() != nullptr},
          {"text", a->text()},
          {"enabled", a->isEnabled()},
          {"visible", a->isVisible()},
          {"checked", a->isChecked()},
          {"shortcut", a->shortcut().toString(QKeySequence::PortableText)}};
}

std::string State() {
  TfmBaseMain* m = Main();
  if (!m) return Error("no main window");
  QJsonObject o{{"ok", true}, {"title", m->windowTitle()}, {"visible", m->isVisible()}, {"session", m->SessionOpened()},
                {"tables", m->AllowedToOpenTables()}};
  if (IShellDataManager* dm = m->DataManager()) {
    static const char* states[] = {"open", "fail", "close", "connecting", "disconnecting"};
    const int s = int(dm->State());
    o["state"] = s >= 0 && s < 5 ? states[s] : "unknown";
    o["user"] = Q(dm->Login());
  }
  QJsonArray sheets;
  if (TMDIManager* mdi = m->MDIManager()) {
    TMDILayer* active = mdi->GetActiveLayer();
    for (QAction* tab : mdi->Tabs())
      if (TMDILayer* l = mdi->TabLayer(tab))
        sheets.append(QJsonObject{{"caption", Q(l->Caption())}, {"windows", l->Count()}, {"active", l == active}});
  }
  o["sheets"] = sheets;
  o["windows"] = int(Frames().size());
  o["questions"] = Driver().Questions.size();
  o["raised"] = Driver().Raised;
  // a dialog the answer rules never saw, waiting for a user
  if (QWidget* modal = QApplication::activeModalWidget())
    o["modal"] = QJsonObject{{"object", modal->objectName()}, {"class", modal->metaObject()->className()},
                             {"caption", modal->windowTitle()}};
  o["rssKb"] = double(RssKb());
  // the main window as the screen shows it, and the rectangle it returns to from maximised
  const QRect g = m->geometry(), n = m->normalGeometry();
  o["geometry"] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
  o["normal"] = QJsonArray{n.x(), n.y(), n.width(), n.height()};
  o["maximized"] = m->isMaximized();
  o["fullScreen"] = m->FullScreenMode();
  if (QWidget* desk = m->centralWidget()) o["desktop"] = QJsonArray{desk->width(), desk->height()};
  // what a command leaves besides windows and dialogs: the focus, the cursor, the help windows, the
  // clipboard's text (its size and start)
  if (QWidget* f = QApplication::focusWidget()) o["focus"] = f->objectName();
  o["busy"] = m->cursor().shape() == Qt::BusyCursor;
  QJsonArray help;
  for (THtmlHelpWindow* w : HtmlHelpWindows())
    if (w->isVisible())
      help.append(QJsonObject{{"file", Q(w->File().FileName())}, {"topic", Q(w->Browser()->CurrentTopic())},
                              {"title", w->windowTitle()}});
  o["help"] = help;
  const QString clip = QApplication::clipboard()->text();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  o["clipboard"] = QJsonObject{{"size", int(clip.size())}, {"start", clip.left(200)}, {"image", data && data->hasImage()}};
  return Reply(o);
}

std::string Actions(const std::string& prefix) {
  TfmBaseMain* m = Main();
  if (!m) return Error("no main window");
  QJsonArray list;
  for (QAction* a : m->findChildren<QAction*>())
    if (!a->objectName().isEmpty() && a->objectName().startsWith(Q(prefix))) list.append(ActionJson(a));
  return Reply({{"ok", true}, {"actions", list}});
}

QAction* FindNamedAction(const std::string& name) {
  TfmBaseMain* m = Main();
  if (!m) return nullptr;
  if (QAction* a = m->Action(name)) return a;
  // a markets toolbar item, a module's action, then the active window's own
  TfrBaseChild* active = m->MDIManager() ? m->MDIManager()->GetActiveChild() : nullptr;
  QAction* inWindow = nullptr;
  for (QAction* a : m->findChildren<QAction*>(Q(name))) {
    bool ofWindow = false;
    for (QObject* p = a->parent(); p && !ofWindow; p = p->parent()) ofWindow = dynamic_cast<TfrBaseChild*>(p) != nullptr;
    if (!ofWindow) return a;
    if (!inWindow && active && active->isAncestorOf(qobject_cast<QWidget*>(a->parent()))) inWindow = a;
    if (!inWindow && a->parent() == active) inWindow = a;
  }
  return inWindow;
}

std::string Fire(const std::string& name) {
  TfmBaseMain* m = Main();
  if (!m) return Error("no main window");
  m->UpdateWindowActions();
  m->UpdateContextActions();
  QAction* a = FindNamedAction(name);
  if (!a) return Error("no action " + name);
  if (auto* v = dynamic_cast<TVekCustomAction*>(a)) v->Update();
  if (!a->isEnabled()) return Reply({{"ok", false}, {"error", "disabled"}, {"action", ActionJson(a)}});
  // as a click does: from the menu or tool button that shows it; after the answer, so that a dialog
  // it opens leaves the driver answering (its own loop reads the next commands)
  QObject* component = nullptr;
  for (QObject* o : a->associatedObjects())
    if (qobject_cast<QMenu*>(o) || qobject_cast<QToolButton*>(o)) {
      component = o;
      break;
    }
  ++Driver().FiresQueued;
  QTimer::singleShot(0, a, [a, component = QPointer<QObject>(component)] {
    --Driver().FiresQueued;
    if (auto* v = dynamic_cast<TVekCustomAction*>(a); v && component)
      v->Fire(component);
    else
      a->trigger();
  });
  return Reply({{"ok", true}, {"action", ActionJson(a)}});
}

std::string Windows() {
  TfmBaseMain* m = Main();
  if (!m) return Error("no main window");
  TfrBaseChild* active = m->MDIManager() ? m->MDIManager()->GetActiveChild() : nullptr;
  QJsonArray list;
  std::vector<TMDIFrame*> all = Frames();
  for (size_t i = 0; i < all.size(); ++i) {
    TfrBaseChild* w = ChildByFrame(all[i]);
    if (!w) continue;
    QJsonObject o{{"index", int(i)},
                  {"id", QString::number(quintptr(w), 16)}, // the same window while it lives
                  {"class", Q(w->ClassType().ClassName())},
                  {"layout", Q(w->ClassType().LayoutName())},
                  {"caption", Q(w->Caption())},
                  {"sheet", all[i]->Layer() ? Q(all[i]->Layer()->Caption()) : QString()},
                  {"geometry", QJsonArray{all[i]->x(), all[i]->y(), all[i]->width(), all[i]->height()}},
                  {"active", w == active}};
    // where the frame lies on its desktop area, for the layouts' clamping
    const QRect g = all[i]->geometry();
    o["geometry"] = QJsonArray{g.x(), g.y(), g.width(), g.height()};
    if (const QWidget* area = all[i]->parentWidget()) o["area"] = QJsonArray{area->width(), area->height()};
    // where the frame lies in the main window (as grab main shows it) and its state
    const QPoint at = all[i]->mapTo(m, QPoint(0, 0));
    o["place"] = QJsonObject{{"x", at.x()}, {"y", at.y()}, {"width", all[i]->width()}, {"height", all[i]->height()}};
    o["state"] = all[i]->Status() == wsMaximized ? "maximized" : all[i]->Status() == wsMinimized ? "minimized" : "normal";
    if (auto* b = dynamic_cast<TfrBaseBrowse*>(w)) {
      TVekView* v = b->Grid->GetView();
      o["rows"] = v ? v->Count() : -1;
      o["columns"] = b->Grid->VekColumns().Count();
    }
    // the information-service resource behind a table window, by its class (TZLKQuotes: streamed)
    if (auto* t = dynamic_cast<TfrBrowseTable*>(w))
      if (auto* h = dynamic_cast<TResourceHandle*>(t->Resource()))
        if (TAVKTableResource* r = h->Resource()) {
          o["resource"] = Q(r->ClassName());
          o["market"] = h->MarketId();
          o["board"] = Q(h->BoardId());
          o["security"] = Q(h->SecCode());
        }
    if (auto* c = dynamic_cast<TfrBaseChart*>(w))
      o["candles"] = c->Resource() ? int(c->Resource()->Candles().size()) : -1;
    list.append(o);
  }
  return Reply({{"ok", true}, {"windows", list}});
}

std::string Focus(const std::string& index) {
  TMDIFrame* frame = nullptr;
  if (!Window(index, &frame)) return Error("no window " + index);
  Main()->MDIManager()->SelectFrame(frame);
  QApplication::processEvents();
  return Reply({{"ok", true}});
}

std::string Rows(const std::string& index, int max) {
  auto* b = dynamic_cast<TfrBaseBrowse*>(Window(index));
  if (!b) return Error("no table window " + index);
  TVekView* v = b->Grid->GetView();
  TVekGridColumns& cols = b->Grid->VekColumns();
  QJsonArray names;
  for (int c = 0; c < cols.Count(); ++c) names.append(Q(cols[c]->Mapping()));
  QJsonArray rows;
  const int count = v ? v->Count() : 0;
  for (int r = 0; r < count && r < max; ++r) {
    QJsonArray row;
    for (int c = 0; c < cols.Count(); ++c) row.append(Q(b->Grid->GetCellText({c, r})));
    rows.append(row);
  }
  // the shown columns as the header paints them: width and whether the title fits its header cell
  QJsonArray shown;
  const QFontMetrics fm(b->Grid->Header().Font().ToQFont());
  const bool wrap = b->Grid->Header().Has(vhoWordWrap);
  const int titleHeight = b->Grid->AxisY.BodyOffset - 6;
  for (int i = 0; i < b->Grid->ColCount(); ++i)
    if (TVekGridColumn* c = b->Grid->ColumnByCell(i)) {
      const QString title = Q(c->ActualCaption());
      const int room = c->ActualWidth() + b->Grid->AxisX.LineExtent - 6;
      const QRect need = fm.boundingRect(QRect(0, 0, std::max(room, 1), 10000), wrap ? Qt::TextWordWrap : 0, title);
      const bool fits = need.width() <= room && (!wrap || need.height() <= titleHeight);
      shown.append(QJsonObject{{"name", Q(c->Mapping())}, {"title", title}, {"width", c->ActualWidth()}, {"fits", fits}});
    }
  return Reply({{"ok", true}, {"count", count}, {"columns", names}, {"rows", rows}, {"shown", shown},
                {"extent", b->Grid->AxisX.FullExtent}, {"client", b->Grid->AxisX.ClientSize}});
}

std::string Grab(const std::string& index, const std::string& path) {
  QWidget* w = nullptr;
  TMDIFrame* frame = nullptr;
  if (index == "main")
    w = Main();
  else if (Window(index, &frame))
    w = frame;
  if (!w && index != "screen") return Error("no window " + index);
  if (path.empty()) return Error("grab needs a file");
  // the screen as the window manager shows it: frames and floating tool windows too
  QScreen* screen = Main() ? Main()->screen() : QGuiApplication::primaryScreen();
  const QImage shot = w ? w->grab().toImage() : screen ? screen->grabWindow(0).toImage() : QImage();
  if (!shot.save(Q(path), "PNG")) return Error("cannot write " + path);
  return Reply({{"ok", true}, {"width", shot.width()}, {"height", shot.height()}});
}

// A widget's rectangle on the screen, its window frame included: [x, y, width, height].
QJsonArray GlobalRect(QWidget* w) {
  if (!w) return {};
  const QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
  return QJsonArray{r.x(), r.y(), r.width(), r.height()};
}

// Its rectangle on the screen without the window frame.
QJsonArray ClientRect(QWidget* w) {
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return QJsonArray{at.x(), at.y(), w->width(), w->height()};
}

std::string Toolbars() {
  TfmBaseMain* m = Main();
  if (!m) return Error("no main window");
  QJsonArray list;
  for (QToolBar* bar : m->findChildren<QToolBar*>()) {
    if (bar->objectName().isEmpty()) continue;
    QJsonArray items;
    for (QAction* a : bar->actions())
      if (!a->isSeparator()) items.append(a->objectName().isEmpty() ? a->text() : a->objectName());
    list.append(QJsonObject{{"name", bar->objectName()}, {"title", bar->windowTitle()}, {"visible", bar->isVisible()},
                            {"items", items}, {"floating", bar->isWindow()}, {"frame", GlobalRect(bar)},
                            {"client", ClientRect(bar)}});
  }
  return Reply({{"ok", true},
                {"toolbars", list},
                {"main", GlobalRect(m)},
                {"menubar", GlobalRect(m->menuBar())},
                {"desktop", GlobalRect(m->centralWidget())}});
}

std::string AddRule(const std::string& json, bool wizard = false) {
  QJsonParseError e{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &e);
  if (!doc.isObject()) return Error("answer wants a JSON object: " + e.errorString().toStdString());
  const QJsonObject o = doc.object();
  TAnswerRule r;
  r.Match = o.value("match").toString().toStdString();
  r.Result = o.value("result").toInt(mrCancel);
  r.Once = o.value("once").toBool(false);
  r.HasEdit = o.contains("edit");
  r.Edit = o.value("edit").toString().toStdString();
  if (o.contains("check")) r.Check = o.value("check").toBool() ? 1 : 0;
  r.Set = o.value("set").toObject();
  for (const QJsonValue name : o.value("press").toArray()) r.Steps.append(QJsonObject{{"click", name}});
  if (o.contains("click")) r.Steps.prepend(QJsonObject{{"click", o.value("click")}});
  for (const QJsonValue step : o.value("steps").toArray()) r.Steps.append(step);
  r.Wizard = wizard;
  if (wizard && (r.Match.empty() || r.Steps.isEmpty())) return Error("wizard wants match and steps");
  r.Read = o.value("read").toArray();
  r.Shot = o.value("shot").toString();
  Driver().Rules.push_back(std::move(r));
  return Reply({{"ok", true}, {"rules", int(Driver().Rules.size())}});
}

std::string Questions(const std::string& arg) {
  QJsonObject o{{"ok", true}, {"questions", Driver().Questions}};
  if (arg == "clear") Driver().Questions = {};
  return Reply(o);
}

void RunBufferedCommands() {
  TDriver& d = Driver();
  size_t nl;
  while ((nl = d.Input.find('\n')) != std::string::npos) {
    // a command waits until the action fired before it has started
    if (d.FiresQueued > 0) {
      QTimer::singleShot(0, [] { RunBufferedCommands(); });
      return;
    }
    std::string line = d.Input.substr(0, nl);
    d.Input.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string reply = RunTestDriverCommand(line);
    std::printf("driver: %s\n", reply.c_str());
    std::fflush(stdout);
  }
}

void ReadInput() {
  TDriver& d = Driver();
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      d.Input.append(buf, size_t(n));
      continue;
    }
    if (n == 0) d.Notifier->setEnabled(false); // the test went away: no more commands
    break;
  }
  RunBufferedCommands();
}

// A file dialog asked as a question: "TSaveDialog" or "TOpenDialog", its title, the file name as the
// edit; the form is a stand-in holding the file type list ("fileTypeCombo") for set (the dialog
// makes its own widgets only as it shows). OK takes the edit as the file.
int AnswerFileDialog(QFileDialog& dialog) {
  QWidget form;
  form.setObjectName(dialog.acceptMode() == QFileDialog::AcceptSave ? "TSaveDialog" : "TOpenDialog");
  auto* types = new QComboBox(&form);
  types->setObjectName("fileTypeCombo");
  types->addItems(dialog.nameFilters());
  types->setCurrentText(dialog.selectedNameFilter());
  TModalQuestion q;
  q.Form = &form;
  q.ObjectName = form.objectName().toStdString();
  q.Caption = dialog.windowTitle().toStdString();
  q.Buttons = {mrOk, mrCancel};
  q.HasEdit = true;
  const QStringList chosen = dialog.selectedFiles();
  q.Edit = chosen.isEmpty() ? std::string() : chosen.front().toStdString();
  if (Answer(q) != mrOk) return QDialog::Rejected;
  if (!types->currentText().isEmpty()) dialog.selectNameFilter(types->currentText());
  if (!q.Edit.empty()) dialog.selectFile(Q(q.Edit));
  return QDialog::Accepted;
}

// A candle chart's candles: those its resource holds and those it shows (aggregated).
std::string ChartState(const std::string& index) {
  auto* c = dynamic_cast<TfrBaseHLOCChart*>(Window(index));
  if (!c) return Error("no candle chart " + index);
  // the chart toolbar's checked tools and the candles' width the zoom sets
  QJsonArray tools;
  for (QAction* a : c->findChildren<QAction*>())
    if (a->isCheckable() && a->isChecked() && a->objectName().startsWith("ti")) tools.append(a->objectName());
  return Reply({{"ok", true},
                {"candles", c->Resource() ? int(c->Resource()->Candles().size()) : -1},
                {"shown", c->GetAggregator().fCount},
                {"tools", tools},
                {"itemSize", c->Chart ? c->Chart->ItemSize() : 0.0}});
}

// What the main window shows of the link: the stalled flag and the status line's text.
std::string Link() {
  TfmBaseMain* m = Main();
  if (!m) return Error("no main window");
  IShellDataManager* dm = m->DataManager();
  QJsonObject o{{"ok", true},
                {"stalled", dm && dm->Stalled()},
                {"status", m->StatusIndicator() ? Q(m->StatusIndicator()->GetStatusText()) : QString()}};
  if (QLabel* clock = m->SysTimePanel()) o["clock"] = clock->palette().color(QPalette::Window).name();
  return Reply(o);
}

// A window (or the main window) moved and sized, as the user drags it; shown on the active sheet.
std::string Place(const std::string& args) {
  std::istringstream in(args);
  std::string index;
  int x = 0, y = 0, w = 0, h = 0;
  if (!(in >> index >> x >> y >> w >> h) || w <= 0 || h <= 0) return Error("place wants INDEX|main X Y W H");
  QWidget* target = nullptr;
  TMDIFrame* frame = nullptr;
  if (index == "main")
    target = Main();
  else if (Window(index, &frame)) {
    if (frame->Status() != wsNormal) frame->Restore();
    target = frame;
  }
  if (!target) return Error("no window " + index);
  target->setGeometry(x, y, w, h);
  QApplication::processEvents();
  const QRect r = target->geometry();
  return Reply({{"ok", true}, {"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

// A caption button of a window clicked as the user clicks it.
std::string CaptionButton(const std::string& index, const std::string& name) {
  TMDIFrame* frame = nullptr;
  if (!Window(index, &frame)) return Error("no window " + index);
  const THeaderButton kind = name == "close" ? hbClose : name == "minimize" ? hbMinimize : hbMaximize;
  if (name != "close" && name != "minimize" && name != "maximize") return Error("caption wants maximize|minimize|close");
  TCaptionButton* b = frame->Button(kind);
  if (!b || !b->isVisible()) return Error("no " + name + " button");
  const QPointF at(b->width() / 2.0, b->height() / 2.0), global = b->mapToGlobal(at);
  for (auto [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton}, std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
    QMouseEvent e(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(b, &e);
  }
  QApplication::processEvents();
  return Reply({{"ok", true}});
}

// A menu of the main menu bar opened as a click on its title opens it; pick chooses its items.
std::string OpenMenu(const std::string& name) {
  TfmBaseMain* m = Main();
  QMenu* menu = m ? m->findChild<QMenu*>(Q(name)) : nullptr;
  if (!menu || !m->menuBar()->actions().contains(menu->menuAction())) return Error("no menu " + name);
  m->menuBar()->setActiveAction(menu->menuAction());
  QApplication::processEvents();
  QJsonArray items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->isVisible()) items.append(ActionJson(a));
  return Reply({{"ok", menu->isVisible()}, {"items", items}});
}

// ---- the grid as a user works it: mouse clicks on cells, typed keys, the current cell

TfrBaseBrowse* Browse(const std::string& index) { return dynamic_cast<TfrBaseBrowse*>(Window(index)); }

QJsonObject CurrentJson(TfrBaseBrowse* b) {
  const TPoint cur = b->Grid->Current();
  QJsonArray shown; // the columns the grid shows, in its order
  for (int c = 0; c < b->Grid->ColCount(); ++c) shown.append(Q(b->Grid->ColumnByCell(c)->Mapping()));
  QJsonObject o{{"ok", true}, {"column", cur.X}, {"row", cur.Y}, {"shown", shown}};
  if (cur.X >= 0 && cur.X < b->Grid->ColCount()) o["mapping"] = Q(b->Grid->ColumnByCell(cur.X)->Mapping());
  if (cur.Y >= 0 && cur.X >= 0) o["text"] = Q(b->Grid->GetCellText(cur));
  if (TfmSearch* s = b->Searcher())
    o["search"] = QJsonObject{{"visible", s->isVisible()}, {"text", Q(s->GetSearchText())}, {"prompt", Q(s->GetPrompt())}};
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    QJsonArray items;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible()) items.append(ActionJson(a));
    o["popup"] = QJsonObject{{"name", menu->objectName()}, {"items", items}};
  }
  return o;
}

// A mouse click on a grid cell (row -1: the header; COLUMN as the grid shows the columns), as the
// window system sends it: a move there, press and release (and the double click, or the context
// menu of a right click).
std::string ClickCell(const std::string& args) {
  std::istringstream in(args);
  std::string index, how;
  int col = 0, row = 0;
  if (!(in >> index >> col >> row)) return Error("click wants INDEX COLUMN ROW [right|double]");
  in >> how;
  if (!how.empty() && how != "right" && how != "double") return Error("click: unknown button " + how);
  TfrBaseBrowse* b = Browse(index);
  if (!b) return Error("no table window " + index);
  TVekGrid* g = b->Grid;
  if (col < 0 || col >= g->ColCount() || row < -1 || row >= g->RowCount()) return Error("no such cell");
  if (row >= 0) g->ScrollIntoView({col, row});
  QApplication::processEvents();
  const TRect r = g->GetActualCellBounds({col, row});
  // left of the middle: clear of the header's combo button and the sizing edges
  const TPoint c = g->ClientToWidget({r.Left + std::max(4, (r.Right - r.Left) / 3), (r.Top + r.Bottom) / 2});
  const QPointF at(c.X, c.Y), global = g->mapToGlobal(QPointF(at));
  const Qt::MouseButton button = how == "right" ? Qt::RightButton : Qt::LeftButton;
  auto send = [&](QEvent::Type type, Qt::MouseButton changed, Qt::MouseButtons held) {
    QMouseEvent e(type, at, global, changed, held, Qt::NoModifier);
    QApplication::sendEvent(g, &e);
  };
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, button, button);
  send(QEvent::MouseButtonRelease, button, Qt::NoButton);
  if (how == "double") {
    send(QEvent::MouseButtonDblClick, button, button);
    send(QEvent::MouseButtonRelease, button, Qt::NoButton);
  }
  if (how == "right") {
    QContextMenuEvent e(QContextMenuEvent::Mouse, at.toPoint(), global.toPoint());
    QApplication::sendEvent(g, &e);
  }
  QApplication::processEvents();
  return Reply(CurrentJson(b));
}

// Typed keys: characters, and {Return} {Escape} {Up} {Down} {Home} {End} {PgUp} {PgDown} {Tab}
// {Backspace}. Each goes to the incremental search box while it shows, else where the keyboard focus
// is when it is in the window, else to the grid.
std::string TypeKeys(const std::string& index, const std::string& text) {
  TfrBaseBrowse* b = Browse(index);
  if (!b) return Error("no table window " + index);
  static const std::pair<const char*, Qt::Key> named[] = {
      {"Return", Qt::Key_Return}, {"Escape", Qt::Key_Escape}, {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
      {"Home", Qt::Key_Home},     {"End", Qt::Key_End},       {"PgUp", Qt::Key_PageUp},   {"PgDown", Qt::Key_PageDown},
      {"Tab", Qt::Key_Tab},       {"Backspace", Qt::Key_Backspace}, {"F1", Qt::Key_F1}};
  const QString all = Q(text);
  for (int i = 0; i < all.size();) {
    int key = 0;
    QString typed;
    if (all[i] == '{' && all.indexOf('}', i) > i) {
      const int end = all.indexOf('}', i);
      const std::string name = all.mid(i + 1, end - i - 1).toStdString();
      for (const auto& [n, k] : named)
        if (name == n) key = k;
      if (!key) return Error("unknown key {" + name + "}");
      if (key == Qt::Key_Return) typed = "\r";
      if (key == Qt::Key_Escape) typed = QString(QChar(27));
      i = end + 1;
    } else {
      typed = all.mid(i, 1);
      key = typed[0].toUpper().unicode();
      ++i;
    }
    // the search box, shown, has taken the keyboard (it hides when it loses it)
    QWidget* to = QApplication::focusWidget();
    TfmSearch* box = b->Searcher();
    if (box && box->isVisible())
      to = box->focusWidget() ? box->focusWidget() : box->Edit;
    else if (!to || !b->isAncestorOf(to)) {
      b->Grid->setFocus(Qt::OtherFocusReason);
      to = b->Grid;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, typed);
    if (QPointer<QWidget> alive(to); alive) QApplication::sendEvent(to, &release);
    QApplication::processEvents();
  }
  return Reply(CurrentJson(b));
}

std::string Current(const std::string& index) {
  TfrBaseBrowse* b = Browse(index);
  if (!b) return Error("no table window " + index);
  return Reply(CurrentJson(b));
}

// The open popup menu's item (by object name or its text without "&"; in a submenu too) chosen as a
// click on it: the menu closes, then the item runs after the answer.
std::string Pick(const std::string& name) {
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return Error("no menu is open");
  // an item of the menu, else of a submenu (opened on the way, as the pointer does)
  std::function<QAction*(QMenu*)> find = [&](QMenu* in) -> QAction* {
    for (QAction* a : in->actions())
      if (!a->isSeparator() && a->isVisible() && (a->objectName() == Q(name) || a->text().remove('&') == Q(name)))
        return a;
    for (QAction* a : in->actions())
      if (a->menu() && a->isVisible() && a->isEnabled())
        if (QAction* found = find(a->menu())) return found;
    return nullptr;
  };
  QAction* item = find(menu);
  if (!item) return Error("the menu has no item " + name);
  if (!item->isEnabled()) return Reply({{"ok", false}, {"error", "disabled"}, {"action", ActionJson(item)}});
  menu->hide();
  ++Driver().FiresQueued;
  QTimer::singleShot(0, item, [item] {
    --Driver().FiresQueued;
    item->trigger();
  });
  return Reply({{"ok", true}, {"action", ActionJson(item)}});
}

// The forms that are open without being modal (a column's filter popup): shown top-level forms
// other than the main window, no modal dialog among them.
std::vector<TVornaForm*> OpenPopups() {
  std::vector<TVornaForm*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TVornaForm*>(w); f && f->isVisible() && w != Main() && !w->isModal()) out.push_back(f);
  return out;
}

QJsonObject PopupJson(TVornaForm* f) {
  const QRect r = f->frameGeometry();
  return {{"object", f->objectName()},
          {"class", f->metaObject()->className()},
          {"caption", Q(f->Caption())},
          {"active", f->isActiveWindow()},
          {"x", r.x()},
          {"y", r.y()},
          {"width", r.width()},
          {"height", r.height()}};
}

// "popup": the open forms that are not modal. "popup {json}": the first of them whose object name or
// caption holds match worked at once as a user works it: read [names] first, then the steps of an
// answer rule (set as a user gives values, click, type, choose, keys); what it could not find or press
// is missing, "close": true closes it afterwards; closed tells whether the form went away.
std::string Popup(const std::string& json) {
  if (json.empty()) {
    QJsonArray list;
    for (TVornaForm* f : OpenPopups()) list.append(PopupJson(f));
    return Reply({{"ok", true}, {"popups", list}});
  }
  QJsonParseError e{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &e);
  if (!doc.isObject()) return Error("popup wants a JSON object: " + e.errorString().toStdString());
  const QJsonObject o = doc.object();
  const QString match = o.value("match").toString();
  QPointer<TVornaForm> form;
  for (TVornaForm* f : OpenPopups())
    if (f->objectName().contains(match) || Q(f->Caption()).contains(match)) {
      form = f;
      break;
    }
  if (!form) return Error("no open form matches " + match.toStdString());
  QJsonObject reply{{"ok", true}, {"form", PopupJson(form)}};
  QJsonObject values;
  for (const QJsonValue name : o.value("read").toArray()) values[name.toString()] = ChildValue(form, name.toString());
  if (!values.isEmpty()) reply["values"] = values;
  QJsonArray missing;
  for (const QJsonValue step : o.value("steps").toArray()) {
    if (!form || !form->isVisible()) {
      missing.append(QJsonDocument(step.toObject()).toJson(QJsonDocument::Compact).constData());
      continue;
    }
    RunStep(form, step.toObject(), true, missing);
    QApplication::processEvents();
  }
  reply["missing"] = missing;
  if (form && o.value("close").toBool()) {
    form->close(); // as the user closes it with its title bar's button
    QApplication::processEvents();
  }
  reply["closed"] = !form || !form->isVisible();
  return Reply(reply);
}

// A rule's "type" step: the text typed into a line edit (or an editable combo box) of the form over
// what it held, as a user types it (the edit is modified, textEdited follows).
bool TypeChildText(QWidget* form, const QString& name, const QString& text) {
  QWidget* w = form->findChild<QWidget*>(name);
  auto* e = qobject_cast<QLineEdit*>(w);
  if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable()) e = c->lineEdit();
  if (!e || !e->isEnabled()) return false;
  e->selectAll();
  e->insert(text);
  return true;
}

// A rule's "choose" step: the form's menu item of that text (without "&") chosen as a click on it.
bool ChooseItem(QWidget* form, const QString& text) {
  if (auto* f = dynamic_cast<TVornaForm*>(form)) f->UpdateActions();
  for (QAction* a : form->findChildren<QAction*>())
    if (!a->isSeparator() && a->isVisible() && a->isEnabled() && a->text().remove('&') == text) {
      a->trigger();
      return true;
    }
  return false;
}

// A rule's "keys" step: a key combination ("Ctrl+Shift+F9", portable text) pressed and released in a
// child of the form, as the user presses it there.
bool PressKeys(QWidget* form, const QString& name, const QString& keys) {
  QWidget* w = form->findChild<QWidget*>(name);
  const QKeySequence seq = QKeySequence::fromString(keys, QKeySequence::PortableText);
  if (!w || seq.isEmpty() || !w->isEnabled()) return false;
  for (int i = 0; i < seq.count(); ++i) {
    const QKeyCombination k = seq[i];
    QKeyEvent press(QEvent::KeyPress, k.key(), k.keyboardModifiers());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key(), k.keyboardModifiers());
    QApplication::sendEvent(w, &release);
  }
  return true;
}

// What a child of the form shows: a check box's state, an edit's, combo box's or label's text, a list's
// or tree widget's current item, another view's rows (first column); null when the form has no such
// child.
QJsonValue ChildValue(QWidget* form, const QString& name) {
  QWidget* w = form->findChild<QWidget*>(name);
  if (!w) return QJsonValue::Null;
  if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) return b->isChecked();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* l = qobject_cast<QListWidget*>(w)) return l->currentItem() ? l->currentItem()->text() : QString();
  if (auto* t = qobject_cast<QTreeWidget*>(w)) {
    QJsonArray cells;
    if (QTreeWidgetItem* i = t->currentItem())
      for (int c = 0; c < t->columnCount(); ++c) cells.append(i->text(c));
    return cells;
  }
  if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
    QJsonArray rows; // every row's first column, in order
    for (int r = 0; r < v->model()->rowCount(); ++r) rows.append(v->model()->index(r, 0).data().toString());
    return rows;
  }
  return QJsonValue::Null;
}

} // namespace

std::string RunTestDriverCommand(const std::string& Line) {
  const size_t sp = Line.find(' ');
  const std::string cmd = Line.substr(0, sp);
  const std::string rest = sp == std::string::npos ? std::string() : Line.substr(sp + 1);
  const size_t sp2 = rest.find(' ');
  const std::string arg1 = rest.substr(0, sp2);
  const std::string arg2 = sp2 == std::string::npos ? std::string() : rest.substr(sp2 + 1);
  try {
    if (cmd == "ping") return Reply({{"ok", true}});
    if (cmd == "state") return State();
    if (cmd == "actions") return Actions(rest);
    if (cmd == "fire") return Fire(rest);
    if (cmd == "windows") return Windows();
    if (cmd == "focus") return Focus(rest);
    if (cmd == "rows") return Rows(arg1, arg2.empty() ? 50 : std::atoi(arg2.c_str()));
    if (cmd == "grab") return Grab(arg1, arg2);
    if (cmd == "answer") return AddRule(rest);
    if (cmd == "toolbars") return Toolbars();
    if (cmd == "closemodal") {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return Error("no dialog waits");
      const QString name = modal->metaObject()->className();
      modal->close();
      return Reply({{"ok", true}, {"closed", name}});
    }
    if (cmd == "questions") return Questions(rest);
    if (cmd == "quit") {
      // after the reply, as the user's close: the quit question goes to the rules
      QTimer::singleShot(0, [] {
        if (TfmBaseMain* m = Main()) m->close();
      });
      return Reply({{"ok", true}});
    }
    if (cmd == "chart") return ChartState(rest);
    if (cmd == "link") return Link();
    if (cmd == "place") return Place(rest);
    if (cmd == "caption") return CaptionButton(arg1, arg2);
    if (cmd == "menu") return OpenMenu(rest);
    if (cmd == "wizard") return AddRule(rest, true);
    if (cmd == "click") return ClickCell(rest);
    if (cmd == "key") return TypeKeys(arg1, arg2);
    if (cmd == "current") return Current(rest);
    if (cmd == "pick") return Pick(rest);
    if (cmd == "popup") return Popup(rest);
    return Error("unknown command " + cmd);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

bool InstallTestDriver() {
  const char* on = std::getenv("QUELLBAR_TEST_DRIVER");
  if (!on || std::string(on) != "1") return false;
  TDriver& d = Driver();
  SetModalAnswerHook(Answer);
  SetFileDialogHook(AnswerFileDialog);
  // rules for the questions asked before the first command can come (a second instance's)
  if (const char* rules = std::getenv("QUELLBAR_TEST_ANSWERS")) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(rules));
    for (const QJsonValue v : doc.array())
      AddRule(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString());
  }
  std::function<void()> raise = TInstances::OnRaise;
  TInstances::OnRaise = [raise] {
    ++Driver().Raised;
    if (raise) raise();
  };
  ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  d.Notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(d.Notifier.get(), &QSocketNotifier::activated, [] { ReadInput(); });
  std::printf("driver: {\"ok\":true,\"ready\":true}\n");
  std::fflush(stdout);
  return true;
}
