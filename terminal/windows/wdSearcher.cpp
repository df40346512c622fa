/*
 * Collects a search text and asks the owner, through OnSearch, to look for it. Typing restarts a
 * single-shot timer whose timeout runs DoSearch, while the Back and Next buttons run it at once
 * through Step with the direction flags set. The answer enables or disables both buttons. Hiding
 * the box stops a pending search and then calls OnHide.
 */
#include "terminal/windows/wdSearcher.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/rtl/SysUtils.h"

TfmSearch::TfmSearch(QWidget* owner) : TfmBase(owner) {
  AddClassName("TfmSearch");
  setObjectName("fmSearch");
  SetBorderStyle(bsToolWindow);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  SetCaption("Search");
  setFixedSize(289, 58);
  KeyPreview = true;
  Edit = new QLineEdit(this);
  Edit->setObjectName("Edit");
  Edit->setGeometry(8, 6, 273, 21);
  StartsWith = new QCheckBox("Text starts with", this);
  StartsWith->setObjectName("StartsWith");
  StartsWith->setGeometry(8, 33, 130, 19);
  StartsWith->setChecked(true);
  FindBack = new QPushButton("Back", this);
  FindBack->setObjectName("FindBack");
  FindBack->setGeometry(146, 31, 65, 23);
  FindNext = new QPushButton("Next", this);
  FindNext->setObjectName("FindNext");
  FindNext->setGeometry(216, 31, 65, 23);
  FindBack->setEnabled(false);
  FindNext->setEnabled(false);
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setSingleShot(true);
  Timer->setInterval(400);
  // Kept as the base of later captions, so SetPropmt does not stack one prompt on another.
  fOriginal = Caption();
  Edit->installEventFilter(this);
  QObject::connect(Timer, &QTimer::timeout, this, [this] { DoSearch(); });
  QObject::connect(Edit, &QLineEdit::textChanged, this, [this](const QString& t) {
    // Text set while the box is hidden, or cleared, starts no search from here.
    if (isVisible() && !t.isEmpty()) Timer->start();
  });
  QObject::connect(FindBack, &QPushButton::clicked, this, [this] { FindBackClick(); });
  QObject::connect(FindNext, &QPushButton::clicked, this, [this] { FindNextClick(); });
  QObject::connect(StartsWith, &QCheckBox::clicked, this, [this] {
    if (isVisible()) DoSearch();
  });
}

TfmSearch::~TfmSearch() = default;

void TfmSearch::Popup(int X, int Y) {
  // shown first: the frame's margins are known only then
  show();
  QPoint edit = Edit->mapTo(this, QPoint(0, 0));
  QRect frame = frameGeometry();
  int frameLeft = geometry().left() - frame.left();
  // For X = 100, an edit at x = 8 and a frame border of 1, the window goes to 91, so the edit
  // starts at 91 + 1 + 8 = 100.
  int left = X - edit.x() - frameLeft;
  int top = Y - 1 - frame.height();
  TRect r = StayOnScreen({left, top, left + frame.width(), top + frame.height()}, {X, Y}, false);
  move(r.Left, r.Top);
  raise();
  activateWindow();
  Edit->setFocus();
}

void TfmSearch::SetPropmt(const std::string& Prompt) {
  if (Prompt == fPrompt) return;
  fPrompt = Prompt;
  SetCaption(Prompt.empty() ? fOriginal : Format("%s \"%s\"", {fOriginal, Prompt}));
}

std::string TfmSearch::GetSearchText() const {
  return Edit->text().toStdString();
}

void TfmSearch::SetSearchText(const std::string& Text) {
  Edit->setText(QString::fromUtf8(Text));
  Edit->deselect();
  Edit->setCursorPosition(Edit->text().size());
}

bool TfmSearch::IsStartsWith() const {
  return StartsWith->isChecked();
}

void TfmSearch::DoSearch() {
  // A direct call replaces the pending one; otherwise the timer would repeat the same search.
  Timer->stop();
  bool found = false;
  if (OnSearch) OnSearch(this, found);
  FindBack->setEnabled(found);
  FindNext->setEnabled(found);
  fSearchPerformed = true;
}

// Sets the flags that OnSearch reads through Backward and FromNext. They are valid only during the
// call and are reset even when the handler throws, so the next typed search starts plain.
void TfmSearch::Step(bool Backward) {
  fBackward = Backward;
  fFromNext = true;
  try {
    DoSearch();
  } catch (...) {
    fBackward = fFromNext = false;
    throw;
  }
  fBackward = fFromNext = false;
}

void TfmSearch::FindBackClick() {
  Step(true);
}
void TfmSearch::FindNextClick() {
  Step(false);
}

bool TfmSearch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    Timer->stop();
    switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Enter searches first if none has run since the box was shown; Escape just closes.
      if (k->key() != Qt::Key_Escape && !fSearchPerformed) DoSearch();
      hide();
      return true;
    case Qt::Key_Up:
      // Going through the button means the key does nothing after a search without a hit, when the
      // button is disabled. The key is consumed either way.
      if (FindBack->isEnabled()) FindBack->click();
      return true;
    case Qt::Key_Down:
      if (FindNext->isEnabled()) FindNext->click();
      return true;
    default:
      Timer->start();
      break;
    }
  }
  return TfmBase::eventFilter(watched, event);
}

// Applies the edit's closing rule to keys that arrive through the form's preview; other keys pass
// on.
bool TfmSearch::PreviewKey(QKeyEvent* event) {
  int key = event->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
  if (key != Qt::Key_Escape && !fSearchPerformed) DoSearch();
  hide();
  return true;
}

void TfmSearch::showEvent(QShowEvent* event) {
  TfmBase::showEvent(event);
  // Each showing starts afresh, so the first Enter searches even if an earlier showing did.
  fSearchPerformed = false;
  SnapToDefaultButton(FindNext);
}

void TfmSearch::hideEvent(QHideEvent* event) {
  // Without this a pending timeout would still search after the box is gone.
  Timer->stop();
  TfmBase::hideEvent(event);
  if (OnHide) OnHide(this);
}

void TfmSearch::changeEvent(QEvent* event) {
  TfmBase::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
    // Hidden before clearing, so the textChanged handler finds the box invisible. The nested
    // hideEvent has already called OnHide with the text still in place.
    hide();
    Edit->clear();
  }
}
