/*
 * Builds and runs a modal message dialog. TaskDialog creates the form, moves the caller's
 * parameters into it, fills in texts, icon and buttons, and runs it modally. FormShow, reached
 * through PrepareModal, does the layout once: LayoutContent places the texts and leaves the height
 * it reached in a property of the content pane, and LayoutParameters continues from there, so they
 * must run in that order. FormClose frees the parameters, which is when bound variables get their
 * values unless the answer was a cancelling one. UpdateActions keeps the active button in step
 * with the input.
 */
#include "controls/taskdialogs/TaskDialogs.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Screens.h"
#include "support/locale/Translate.h"

// Title for dialogs started without a caption; when this is empty too, the application's title is
// used.
std::string TaskDialogDefaultCaption;
// When true, the active form becomes the popup parent only if it is itself modal; otherwise the
// main form is taken.
bool TaskDialogModalPopupParent = true;

void RegisterTaskDialogTexts(); // generated from lang/*.lng

namespace {

const char* const kSection = "Dialog_Default_Constants";
const char* const CRLF = "\r\n";

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string Tr(const char* key, const char* def) {
  return Translator().Translate(kSection, key, def);
}

// The typographised text as a label shows it: no accelerators, so a doubled ampersand is one.
QString Shown(const std::string& typographized) {
  return Q(StringReplace(typographized, "&&", "&", rfReplaceAll));
}

// Only the height of this sample is used, to derive the button height in the constructor.
const char* const kAverageChars =
    "\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0418\u0419\u041A\u041B\u041C\u041D\u041E\u041F"
    "\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042A\u042B\u042C\u042D\u042E\u042F"
    "\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E\u043F"
    "\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E\u044F"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A plain child widget does not paint its palette's window colour by itself, so automatic
// background filling has to be switched on as well.
void SetPaneColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// Plain text format keeps a message that contains markup characters from being rendered as rich
// text.
QLabel* MakeText(QWidget* parent, const char* name, QRect geometry) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setContentsMargins(0, 0, 0, 0);
  l->setGeometry(geometry);
  return l;
}

} // namespace

// --- images

namespace {
// Four numeric names are mapped to the style's message box icons. Any other name is looked up in
// the icon theme, which may yield a null icon.
QIcon SystemIcon(const std::string& name) {
  static const struct {
    const char* Number;
    QStyle::StandardPixmap Pixmap;
  } kIcons[] = {{"32513", QStyle::SP_MessageBoxCritical},
                {"32514", QStyle::SP_MessageBoxQuestion},
                {"32515", QStyle::SP_MessageBoxWarning},
                {"32516", QStyle::SP_MessageBoxInformation}};
  for (const auto& i : kIcons)
    if (name == i.Number) return QApplication::style()->standardIcon(i.Pixmap);
  return QIcon::fromTheme(Q(name));
}
} // namespace

// Returns false and leaves the label as it was when the name yields no icon.
bool ImageFromIcon(QLabel* image, const std::string& iconName) {
  QIcon icon = SystemIcon(iconName);
  if (icon.isNull()) return false;
  ImageFromIcon(image, icon);
  return true;
}

void ImageFromIcon(QLabel* image, const QIcon& icon) {
  image->setPixmap(icon.pixmap(image->size()));
}

// An existing bitmap keeps its size and the icon is drawn to fit; an empty one becomes 32 by 32.
// Painting ends before the image is handed over, so no painter is still active on it.
void BitmapFromIcon(TBitmap& bitmap, const QIcon& icon) {
  QSize size = bitmap.Image().isNull() ? QSize(32, 32) : bitmap.Image().size();
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.paint(&painter, QRect(QPoint(0, 0), size));
  painter.end();
  bitmap.Assign(image);
}

QPixmap TTaskDialogImages::FootnoteIcon() {
  // Loaded on first use and kept. If loading fails the pixmap stays null, and the next call tries
  // again.
  if (fFootnote.isNull()) fFootnote.load(":/taskdialogs/FOOTNOTE.png", "PNG");
  return fFootnote;
}

QPixmap TTaskDialogImages::ShowHideImage(int index) {
  if (fShowHide.isNull()) fShowHide.load(":/taskdialogs/SHOWHIDE.png", "PNG");
  if (fShowHide.isNull()) return {};
  int h = fShowHide.height();
  // The picture is a horizontal strip of square cells, so the height is also the cell width: at
  // height 16, index 1 copies the columns 16 to 31. The dialog uses cell 0 for collapsed and cell
  // 1 for expanded.
  return fShowHide.copy(index * h, 0, h, h);
}

// Shared by all dialogs and created on the first call rather than at program start, when pixmaps
// could not be made yet.
TTaskDialogImages& TTaskDialog::GetResources() {
  static TTaskDialogImages images;
  return images;
}

// --- the form

TTaskDialog::TTaskDialog(QWidget* owner, QWidget* popupParent, bool alarmMode)
    : TVornaForm(owner, nullptr), fAlarmMode(alarmMode) {
  InitializeNewForm(popupParent);
  setObjectName("TTaskDialog");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  KeyPreview = true;
  SetPaneColour(this, palette().color(QPalette::Button));
  QFont font = this->font();
  font.setFamily(Q(MessageFontName()));
  setFont(font);

  ContentPane = new QWidget(this);
  ContentPane->setObjectName("ContentPane");
  ContentPane->setGeometry(0, 0, 314, 59);
  SetPaneColour(ContentPane, palette().color(QPalette::Base));
  MainIcon = new QLabel(ContentPane);
  MainIcon->setObjectName("MainIcon");
  MainIcon->setGeometry(16, 16, 32, 32);
  MainIcon->setScaledContents(true);
  MainInstruction = MakeText(ContentPane, "MainInstruction", QRect(64, 16, 89, 13));
  MainInstruction->setWordWrap(false);
  ContentText = MakeText(ContentPane, "ContentText", QRect(64, 30, 249, 13));
  pAlwaysVisibleParams = new QWidget(ContentPane);
  pAlwaysVisibleParams->setObjectName("pAlwaysVisibleParams");
  pAlwaysVisibleParams->setGeometry(64, 67, 249, 10);

  CommandPane = new QWidget(this);
  CommandPane->setObjectName("CommandPane");
  CommandPane->setGeometry(0, 59, 314, 41);
  CommandLine = new QFrame(CommandPane);
  CommandLine->setObjectName("CommandLine");
  CommandLine->setFrameShape(QFrame::HLine);
  CommandLine->setFrameShadow(QFrame::Sunken);
  CommandLine->setGeometry(0, 0, 314, 3);
  cbMore = new QToolButton(CommandPane);
  cbMore->setObjectName("cbMore");
  cbMore->setAutoRaise(true);
  cbMore->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  cbMore->setGeometry(12, 9, 154, 21);
  cbMore->setText(Q(Tr("More", "More options")));
  cbDntShowAgain = new QCheckBox(CommandPane);
  cbDntShowAgain->setObjectName("cbDntShowAgain");
  cbDntShowAgain->setGeometry(16, 13, 160, 17);
  cbDntShowAgain->hide();
  panelForButtons = new QWidget(CommandPane);
  panelForButtons->setObjectName("panelForButtons");
  panelForButtons->setGeometry(172, 3, 142, 38);

  FootnotePane = new QWidget(this);
  FootnotePane->setObjectName("FootnotePane");
  FootnotePane->setGeometry(0, 100, 314, 41);
  FootnotePane->hide();
  FootnoteLine = new QFrame(FootnotePane);
  FootnoteLine->setObjectName("FootnoteLine");
  FootnoteLine->setFrameShape(QFrame::HLine);
  FootnoteLine->setFrameShadow(QFrame::Sunken);
  FootnoteLine->setGeometry(0, 0, 314, 2);
  FootnoteIcon = new QLabel(FootnotePane);
  FootnoteIcon->setObjectName("FootnoteIcon");
  FootnoteIcon->setGeometry(16, 12, 16, 16);
  FootnoteText = MakeText(FootnotePane, "FootnoteText", QRect(36, 13, 275, 14));
  FootnoteText->installEventFilter(this);
  FootnoteIcon->installEventFilter(this);
  resize(314, 141);

  QObject::connect(cbMore, &QToolButton::clicked, this, [this] { cbMoreClick(true); });
  QObject::connect(cbDntShowAgain, &QCheckBox::toggled, this, [this] { UpdateActions(); });

  // The instruction's font: larger, in the highlight or the alarm colour.
  QFont mi = MainInstruction->font();
  // pointSizeF is -1 for a font set in pixels. In that case two points are converted first, which
  // at 96 dpi is MulDiv(2, 96, 72) = 3 pixels.
  if (mi.pointSizeF() > 0)
    mi.setPointSizeF(mi.pointSizeF() + 2);
  else
    mi.setPixelSize(mi.pixelSize() + MulDiv(2, logicalDpiY(), 72));
  MainInstruction->setFont(mi);
  QPalette p = MainInstruction->palette();
  p.setColor(QPalette::WindowText, fAlarmMode ? QColor(222, 53, 11) : palette().color(QPalette::Highlight));
  MainInstruction->setPalette(p);

  // Texts may take up to half the work area less 100 pixels, 860 on a screen 1920 wide.
  // LayoutContent relies on this limit to decide where the instruction wraps.
  int maxWidth = MonitorFromRect(BoundsRect()).WorkareaRect.Width() / 2 - 100;
  MainInstruction->setMaximumWidth(std::max(1, maxWidth));
  ContentText->setMaximumWidth(std::max(1, maxWidth));

  // The one-line heights are remembered as lower limits for later measuring, because the labels
  // themselves are resized during layout.
  fInitialContentTextHeight = ContentText->height();
  fInitialFooterTextHeight = FootnoteText->height();
  fPanelHeightStep = CommandPane->height() / 2;

  // AverageCharSize: the extent of the Cyrillic and Latin alphabets; the buttons take its height.
  int textHeight = QFontMetrics(font).size(Qt::TextSingleLine, QString::fromUtf8(kAverageChars)).height();
  // A text height of 16 gives buttons 28 high and gaps of 14 between them.
  fButtonHeight = MulDiv(14, textHeight, 8);
  cSpaceBetweenButtons = fButtonHeight / 2;
  fDefMargin = MainIcon->x();
}

// Whatever FormClose has not freed yet goes here, while the form's child widgets still exist and
// can be read. After a normal close both pointers are already null.
TTaskDialog::~TTaskDialog() {
  fDP.reset();
  fVDP.reset();
}

// A parent given by the caller is used as it is. Otherwise the active or the main form is chosen,
// and if that turns out to be a task dialog its own popup parent replaces it, so dialogs do not
// hang on one another.
void TTaskDialog::InitializeNewForm(QWidget* popupParent) {
  QWidget* parent = popupParent;
  if (!parent) {
    parent = Application().ActiveForm();
    auto* form = dynamic_cast<TVornaForm*>(parent);
    if (!parent || (TaskDialogModalPopupParent && !(form && form->IsModal())))
      parent = Application().MainForm();
    if (auto* dlg = dynamic_cast<TTaskDialog*>(parent)) parent = dlg->PopupParent();
  }
  if (parent) SetPopupParent(parent);
}

// Applies the change in width to everything anchored on the right, so right margins stay the same:
// going from 314 to 414 widens a text of 249 to 349. FpMore is read directly because calling
// pMore() here would create the pane.
void TTaskDialog::SetFormWidth(int width) {
  int delta = width - this->width();
  if (delta == 0) return;
  resize(width, height());
  for (QWidget* pane : {ContentPane, CommandPane, FootnotePane})
    pane->resize(width, pane->height());
  CommandLine->resize(width, CommandLine->height());
  FootnoteLine->resize(width, FootnoteLine->height());
  // Anchored left and right: they follow the width.
  for (QWidget* w : {static_cast<QWidget*>(ContentText), pAlwaysVisibleParams, panelForButtons,
                     static_cast<QWidget*>(FootnoteText), FpMore})
    if (w) w->resize(std::max(0, w->width() + delta), w->height());
  for (QPushButton* b : fAllButtons)
    b->move(b->x() + delta, b->y()); // anchored right
}

// Stacks the visible panes (aligned to the top) and fits the form's height to them (auto-size).
void TTaskDialog::Realign() {
  int y = 0;
  for (QWidget* pane : {ContentPane, FpMore, CommandPane, FootnotePane}) {
    // isHidden reports only widgets that were hidden explicitly. isVisible would be false for
    // every pane before the form is shown, and the stack would collapse to zero height.
    if (!pane || pane->isHidden()) continue;
    if (pane == FpMore) continue; // lies on the content pane's area, not stacked
    pane->move(0, y);
    y += pane->height();
  }
  // The expandable pane is a sibling that overlaps the content pane, so it has to be brought to
  // the front to be seen.
  if (FpMore && !FpMore->isHidden()) FpMore->raise();
  resize(width(), y);
}

// Moves the left edges and shrinks the widths by the same distance, which keeps the right edges in
// place; this makes room for a wide icon.
void TTaskDialog::MoveAllRight(int distance) {
  for (QWidget* w : {static_cast<QWidget*>(MainInstruction), static_cast<QWidget*>(ContentText), FpMore,
                     pAlwaysVisibleParams})
    if (w) w->setGeometry(w->x() + distance, w->y(), std::max(0, w->width() - distance), w->height());
}

// With aWidth 0 it measures the text as a single line. Otherwise it wraps at aWidth and returns
// the width really used, with aHeight as the least height.
TPoint TTaskDialog::FindoutReqTextExtent(QWidget* control, int aWidth, int aHeight, const std::string& s) {
  QFontMetrics fm(control ? control->font() : font());
  QString text = Q(s);
  if (aWidth == 0) {
    QString line = text;
    line.replace(QLatin1Char('\r'), QString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Rounded up, so that wrapping at this width keeps the line whole.
    return {int(std::ceil(QFontMetricsF(control ? control->font() : font()).horizontalAdvance(line))),
            fm.height()};
  }
  // The rectangle is made extremely tall so that its height does not limit the wrapped text.
  QRect r =
      fm.boundingRect(QRect(0, 0, aWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  return {r.width(), std::max(r.height(), aHeight)};
}

// Rounds a height up to whole steps so that the footnote pane grows in even amounts: 45 with a
// step of 20 is Round(2.75) = 3 steps, or 60. A step of 0 is replaced by 1 to avoid dividing by
// zero.
int TTaskDialog::FootnoteStepHeight(int textHeight, int step) {
  if (step == 0) step = 1;
  return step * int(Round(double(textHeight) / step + 0.5));
}

// Creates the expandable pane on first use and expands its parameters then, exactly once. The pane
// starts hidden below the content, and without parameters it stays empty.
QWidget* TTaskDialog::pMore() {
  if (!FpMore) {
    FpMore = new QWidget(this);
    FpMore->setObjectName("pMore");
    FpMore->hide();
    if (fDP) {
      FpMore->setGeometry(ContentText->x(), ContentPane->height(), ParametersMinWidth(), fDP->MinHeight());
      SetPaneColour(FpMore, ContentPane->palette().color(QPalette::Window));
      int pos = 0;
      fDP->ExpandControlsOn(FpMore, FpMore->height(), pos, 0);
    }
  }
  return FpMore;
}

// Adds up the buttons with a gap on both sides of each, plus the part of the form outside the
// button panel. At 96 dpi, two buttons of 75 with gaps of 14 need 192, and a form of 314 with a
// panel of 142 adds 172, giving 364.
int TTaskDialog::MinWidthCausedByButtons() {
  int need = cSpaceBetweenButtons;
  for (QPushButton* b : fAllButtons)
    need += b->width() + cSpaceBetweenButtons;
  return need + width() - panelForButtons->width() * 96 / std::max(1, logicalDpiX());
}

// The width of the text column that satisfies the visible texts, both sets of parameters and the
// buttons. The last term turns a form width into a column width by taking off the left offset and
// the right margin: 364 becomes 364 - 64 - 16 = 284.
int TTaskDialog::ParametersMinWidth() {
  int w = pAlwaysVisibleParams->isHidden() ? 0 : pAlwaysVisibleParams->width();
  if (!ContentText->isHidden()) w = std::max(w, ContentText->width());
  if (fDP) w = std::max(w, fDP->MinWidth());
  if (fVDP) w = std::max(w, fVDP->MinWidth());
  if (!MainInstruction->isHidden()) w = std::max(w, MainInstruction->width());
  return std::max(w, MinWidthCausedByButtons() + ContentPane->width() - width() - pAlwaysVisibleParams->x() -
                         fDefMargin);
}

void TTaskDialog::LayoutContent() {
  int y = MainInstruction->y();
  if (!MainInstruction->isHidden()) {
    std::string text = fMainInstructionText;
    TPoint one = FindoutReqTextExtent(MainInstruction, 0, 0, StringReplace(text, "&&", "&", rfReplaceAll));
    // resize is limited by the label's maximum width. A short instruction therefore keeps one
    // line, while a longer one is cut to the limit and wrapped by the second measurement.
    MainInstruction->resize(one.X, one.Y);
    TPoint wrapped =
        FindoutReqTextExtent(MainInstruction, MainInstruction->width(), MainInstruction->height(),
                             StringReplace(text, "&&", "&", rfReplaceAll));
    MainInstruction->setWordWrap(true);
    MainInstruction->resize(wrapped.X, wrapped.Y);
    y += MainInstruction->height();
  }
  if (!ContentText->isHidden()) {
    ContentText->move(ContentText->x(), y + fDefMargin);
    int width = ContentPane->width() - ContentText->x() - fDefMargin;
    if (fCustomizer) {
      ContentText->setMaximumWidth(std::max(1, width));
      ContentText->resize(width, ContentText->height());
    } else {
      // Fill the column first: ParametersMinWidth reads this label's width, so the following call
      // can widen the text but not make it narrower than the column.
      ContentText->resize(width, ContentText->height());
      ContentText->resize(ParametersMinWidth(), ContentText->height());
    }
    // Measured with single ampersands, as the label shows them; the doubled ones would make the
    // text appear too wide.
    TPoint h = FindoutReqTextExtent(ContentText, ContentText->width(), fInitialContentTextHeight,
                                    StringReplace(fContentTextText, "&&", "&", rfReplaceAll));
    ContentText->resize(ContentText->width(), h.Y);
    y += ContentText->height() + fDefMargin;
  }
  // LayoutParameters reads this as the bottom of the texts, so it must be set before that method
  // runs.
  ContentPane->setProperty("LayoutY", y);
}

// Continues below the texts with the parameters and the footnote. With recalculate set, existing
// controls are only fitted to new widths. Without it they are created, unless the expanded flag
// shows that an earlier pass has done so.
void TTaskDialog::LayoutParameters(bool recalculate) {
  int y = ContentPane->property("LayoutY").toInt();
  if (fVDP) {
    pAlwaysVisibleParams->move(pAlwaysVisibleParams->x(), y + fDefMargin);
    y = pAlwaysVisibleParams->y() + fVDP->MinHeight();
    if (pAlwaysVisibleParams->height() < fVDP->MinHeight())
      pAlwaysVisibleParams->resize(pAlwaysVisibleParams->width(), fVDP->MinHeight());
    if (recalculate) {
      fVDP->RecalcWidth();
    } else if (!fVDP->Expanded()) {
      int pos = 0;
      fVDP->ExpandControlsOn(pAlwaysVisibleParams, pAlwaysVisibleParams->height(), pos, 0);
    }
  }
  y += fDefMargin;
  // The requirement only grows here, so the content pane is never lower than the icon needs even
  // when the text is short.
  fVertNeedToExpand = std::max(fVertNeedToExpand, y);
  // A customised dialog has a fixed height, which FormShow has already given to the content pane.
  if (!fCustomizer) ContentPane->resize(ContentPane->width(), fVertNeedToExpand);
  if (fDP) {
    QWidget* more = pMore();
    more->move(more->x(), ContentPane->height());
    if (recalculate) {
      more->resize(ParametersMinWidth(), more->height());
      fDP->RecalcWidth();
    }
    // Each layout ends collapsed; flag and pane are reset together so that the next click on the
    // toggle opens it.
    more->hide();
    fExpandedMore = false;
  }
  // Footnote.
  FootnoteText->resize(FootnotePane->width() - FootnoteText->x() - fDefMargin, FootnoteText->height());
  int h = FindoutReqTextExtent(FootnoteText, FootnoteText->width(), fInitialFooterTextHeight,
                               FootnoteText->text().toStdString())
              .Y +
          8;
  // The pane is only ever enlarged here, in steps. The 8 pixels added to the text height leave
  // some room around it.
  if (FootnotePane->height() < h)
    FootnotePane->resize(FootnotePane->width(), FootnoteStepHeight(h, fPanelHeightStep));
  FootnoteText->resize(FootnoteText->width(), h - 8);
  int top = (FootnotePane->height() - FootnoteText->height()) / 2 + 1;
  FootnoteText->move(FootnoteText->x(), top);
  FootnoteIcon->move(FootnoteIcon->x(), top);
  Realign();
}

// Narrows a dialog that came out too wide for its height. It gives up when a parameter pane is
// already at its minimum width, or when the required width would not make the content narrower.
void TTaskDialog::Reproportion() {
  // Go back to the height needed before the layout, since LayoutParameters only raises this value
  // and would keep the old one.
  fVertNeedToExpand = property("VertNeedAtShow").toInt();
  int a = 0;
  if (fDP) {
    if (pMore()->width() == fDP->MinWidth()) return;
    a = fDP->MinWidth();
  }
  if (fVDP) {
    if (pAlwaysVisibleParams->width() == fVDP->MinWidth()) return;
    a = std::max(a, fVDP->MinWidth());
  }
  a += pAlwaysVisibleParams->x() + fDefMargin;
  if (a >= ContentPane->width()) return;
  int W = width(), H = std::max(1, height()), m = fDefMargin;
  int d = a + W - ContentPane->width();
  // A form this narrow would be too tall, so take a width that keeps the inner area at a ratio of
  // 2.3: 700 by 200 with margins of 16 gives sqrt(668 * 2.3 * 168) + 32 = 540.
  if (double(d) / H < 2.3) d = int(Round(std::sqrt(double(W - 2 * m) * 2.3 * double(H - 2 * m)))) + 2 * m;
  d = std::max(d, MinWidthCausedByButtons());
  SetFormWidth(d);
  int w = ContentPane->width() - MainInstruction->x() - fDefMargin;
  // Equal lower and upper limits fix the width, so LayoutContent wraps the instruction at exactly
  // this value.
  MainInstruction->setMinimumWidth(std::max(0, w));
  MainInstruction->setMaximumWidth(std::max(1, w));
  LayoutContent();
  LayoutParameters(true);
}

void TTaskDialog::RealignButtons() {
  if (fAllButtons.empty()) return;
  QPushButton* last = fAllButtons.back();
  // Buttons that already end one gap before the panel's right edge are left alone; otherwise they
  // are placed again from the right, with the dialog margin at the end.
  if (last->x() + last->width() + cSpaceBetweenButtons == panelForButtons->width()) return;
  int x = cSpaceBetweenButtons + panelForButtons->width() - fDefMargin;
  int top = (CommandPane->height() - fButtonHeight) / 2 + CommandLine->height() / 2 - CommandLine->height();
  for (size_t i = fAllButtons.size(); i-- > 0;) {
    QPushButton* b = fAllButtons[i];
    int left = x - cSpaceBetweenButtons - b->width();
    b->move(left, top);
    x = left;
  }
}

void TTaskDialog::FormShow() {
  // The layout creates controls and consumes the customizer, so a second call must do nothing.
  if (fLaidOut) return;
  fLaidOut = true;
  if (fDP && fHasMoreToggle) {
    cbMore->setText(Q(Tr("More", "More options")));
    cbMore->setIcon(QIcon(GetResources().ShowHideImage(0)));
  }
  if (fActiveButton) SetDefaultButton(fActiveButton);
  if (fCancelButton) SetCancelButton(fCancelButton);
  // Kept for Reproportion, which restarts from this value after the first layout has raised it.
  setProperty("VertNeedAtShow", fVertNeedToExpand);
  if (fCustomizer) {
    if (fCustomizer->MainInstFont) fCustomizer->MainInstFont->Update(MainInstruction);
    if (fCustomizer->BodyTextFont) {
      // A font set on the form also reaches its child widgets. The command pane gets its former
      // font back because the buttons were sized with it.
      QFont keep = CommandPane->font();
      fCustomizer->BodyTextFont->Update(this);
      CommandPane->setFont(keep);
    }
    SetPaneColour(ContentPane, ToQColor(fCustomizer->Color));
    SetFormWidth(fCustomizer->DialogWidth);
    Qt::Alignment al = fCustomizer->Alignment == taCenter         ? Qt::AlignHCenter
                       : fCustomizer->Alignment == taRightJustify ? Qt::AlignRight
                                                                  : Qt::AlignLeft;
    MainInstruction->setAlignment(al | Qt::AlignTop);
    ContentText->setAlignment(al | Qt::AlignTop);
    int h = fCustomizer->DialogHeight;
    // DialogHeight covers the whole form, so the content pane gets what the visible lower panes
    // leave over.
    for (QWidget* w : {CommandPane, static_cast<QWidget*>(FootnotePane)})
      if (!w->isHidden()) h -= w->height();
    ContentPane->resize(ContentPane->width(), std::max(0, h));
    LayoutContent();
    LayoutParameters(false);
    RealignButtons();
  } else {
    // The first pass finds the natural size and may change the proportions; the second lays
    // everything out at the resulting width.
    for (int pass = 0; pass < 2; ++pass) {
      LayoutContent();
      while (pAlwaysVisibleParams->width() != ParametersMinWidth()) {
        // The form width at which the column reaches its minimum: for a form and pane of 314, an
        // offset of 64, a minimum of 400 and a margin of 16, this is 480.
        int need =
            width() + pAlwaysVisibleParams->x() + ParametersMinWidth() + fDefMargin - ContentPane->width();
        if (need < MinWidthCausedByButtons()) break;
        int before = width();
        SetFormWidth(std::max(need, MinWidthCausedByButtons()));
        pAlwaysVisibleParams->resize(ContentPane->width() - pAlwaysVisibleParams->x() - fDefMargin,
                                     pAlwaysVisibleParams->height());
        LayoutContent();
        // The column's minimum itself depends on the form's width, so without this check the loop
        // might never end.
        if (width() == before) break; // nothing more to gain
      }
      LayoutParameters(false);
      if (pass == 0) {
        if (double(width()) / std::max(1, height()) > 2.3) Reproportion();
        RealignButtons();
      }
    }
  }
  Realign();
  // The first choice is an input among the always visible parameters, then the active button.
  QWidget* focus = fVDP ? fVDP->FocusableControl() : nullptr;
  if (!focus) focus = fActiveButton;
  if (focus) focus->setFocus();
  // All settings have been applied by now. Later code that tests fCustomizer takes the ordinary
  // path.
  fCustomizer.reset();
  UpdateActions();
}

void TTaskDialog::PrepareModal() {
  FormShow();
}

// fExpandedMore still holds the old state while the panes are changed. The content pane is resized
// to cover or release the extra area, and Realign then moves the lower panes. Only a call from the
// control flips the flag and changes the icon.
void TTaskDialog::cbMoreClick(bool fromControl) {
  if (!fDP) return;
  QWidget* more = pMore();
  if (fExpandedMore) {
    ContentPane->resize(ContentPane->width(), more->y() - ContentPane->y());
    more->hide();
    cbMore->setText(Q(Tr("More", "More options")));
  } else {
    ContentPane->resize(ContentPane->width(), more->y() + more->height() + fDefMargin - ContentPane->y());
    more->show();
    cbMore->setText(Q(Tr("Less", "Less options")));
  }
  if (fromControl) {
    fExpandedMore = !fExpandedMore;
    cbMore->setIcon(QIcon(GetResources().ShowHideImage(fExpandedMore ? 1 : 0)));
  }
  Realign();
  if (!fExpandedMore && fromControl) return;
  TRect area = MonitorFromRect(BoundsRect()).WorkareaRect;
  TRect b = BoundsRect();
  // Expanding may push the form below the work area; it is then centred vertically and keeps its
  // horizontal position.
  if (b.Bottom > area.Bottom) move(x(), (area.Bottom + area.Top - b.Height()) / 2);
}

// The active button needs acceptable input and, in alarm mode, the confirming check box as well.
// Call this after anything that changes either of them.
void TTaskDialog::UpdateActions() {
  if (!fActiveButton) return;
  bool allowed = !fVDP || fVDP->InputAllowed();
  if (fAlarmMode) allowed = allowed && cbDntShowAgain->isChecked();
  fActiveButton->setEnabled(allowed);
}

// Builds the text for the clipboard from what is shown, with parts separated by a line of 27
// dashes. Hidden texts are left out, and button captions lose their accelerator marks.
std::string TTaskDialog::GetFormText() {
  const std::string L = std::string(27, '-') + CRLF;
  std::string s = L + Caption() + CRLF;
  if (!MainInstruction->isHidden()) {
    for (const std::string& line : SplitLines(MainInstruction->text().toStdString()))
      s += line + CRLF;
    s += CRLF;
  }
  if (!ContentText->isHidden()) {
    for (const std::string& line : SplitLines(ContentText->text().toStdString()))
      s += line + CRLF;
    s += CRLF;
  }
  if (fVDP) s += fVDP->ToText() + L;
  if (fDP) s += fDP->ToText() + L;
  if (!FootnotePane->isHidden()) s += FootnoteText->text().toStdString() + CRLF + L;
  for (QPushButton* b : fAllButtons)
    s += StringReplace(b->text().toStdString(), "&", "", rfReplaceAll) + "   ";
  return s;
}

void TTaskDialog::WriteToClipBoard(const std::string& text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(Q(text));
}

void TTaskDialog::ShowHelp() {
  Application().HelpContext(HelpContext());
}

bool TTaskDialog::PreviewKey(QKeyEvent* event) {
  // The keypad modifier is ignored, while any other extra modifier, such as Shift, keeps the key
  // from matching.
  Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_C && mods == Qt::ControlModifier) {
    WriteToClipBoard(GetFormText());
    return true;
  }
  return false;
}

bool TTaskDialog::HelpRequested() {
  // The help icon is set by TaskDialog only for a nonzero help context, so it also tells whether
  // there is help to show.
  if (!(BorderIcons() & biHelp)) return false;
  ShowHelp();
  return true;
}

bool TTaskDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FootnoteText || watched == FootnoteIcon) {
    if (event->type() == QEvent::MouseButtonRelease && HelpContext() != 0) {
      ShowHelp();
      return true;
    }
    // Acts like a link: underlined while the mouse is over it. The event is not consumed and still
    // goes on to the base class.
    if (watched == FootnoteText && HelpContext() != 0 &&
        (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
      QFont f = FootnoteText->font();
      f.setUnderline(event->type() == QEvent::Enter);
      FootnoteText->setFont(f);
    }
  }
  return TVornaForm::eventFilter(watched, event);
}

void TTaskDialog::FormClose() {
  // Only these three results discard the input. Any other answer, mrNo and mrClose included, lets
  // the parameters write back.
  bool cancelled = ModalResult() == mrNone || ModalResult() == mrCancel || ModalResult() == mrAbort;
  for (auto* p : {&fDP, &fVDP}) {
    if (!*p) continue;
    // The flags must be cleared before the reset, since the destructors look at them to decide
    // about writing.
    if (cancelled) (*p)->ClearExpanded();
    p->reset();
  }
}

void TTaskDialog::DescribeModal(TModalQuestion& question) {
  TVornaForm::DescribeModal(question);
  question.Buttons.clear();
  for (QPushButton* b : fAllButtons)
    question.Buttons.push_back(ButtonModalResult(b));
  question.MainInstruction =
      MainInstruction->isHidden() ? std::string() : MainInstruction->text().toStdString();
  question.Content = ContentText->isHidden() ? std::string() : ContentText->text().toStdString();
  question.HasCheckBox = !cbDntShowAgain->isHidden();
  question.CheckBox = cbDntShowAgain->isChecked();
  // Only a line edit offered as the focusable control is reported as text. The cast gives null for
  // other controls and for a null pointer.
  if (auto* edit = qobject_cast<QLineEdit*>(fVDP ? fVDP->FocusableControl() : nullptr)) {
    question.HasEdit = true;
    question.Edit = edit->text().toStdString();
  }
}

void TTaskDialog::ApplyModalAnswer(TModalQuestion& question, int result) {
  if (question.HasCheckBox) cbDntShowAgain->setChecked(question.CheckBox);
  if (auto* edit = qobject_cast<QLineEdit*>(fVDP ? fVDP->FocusableControl() : nullptr);
      edit && question.HasEdit)
    edit->setText(Q(question.Edit));
  // The check box and text just applied may enable or disable the active button, so refresh it
  // before testing whether the answer can be given.
  UpdateActions();
  for (QPushButton* b : fAllButtons)
    if (ButtonModalResult(b) == result && !b->isEnabled())
      throw EInvalidOperation(Format("The answer %d cannot be given: its button is disabled", {result}));
}

// Closing the window counts as pressing the cancel button. With only Yes and No that is mrNo, and
// with a single OK it is mrOk, which lets the parameters write back.
int TTaskDialog::CloseModalResult() const {
  return fCancelButton ? ButtonModalResult(fCancelButton) : mrCancel;
}

int TTaskDialog::SessionEndModalResult() const {
  return CloseModalResult();
}

// --- the operations

int TaskDialog(QWidget* owner, const std::string& caption, const std::string& content,
               const std::vector<int>& buttons, const std::vector<std::string>& customCaptions,
               TDialogParameter* visibleParams, TDialogParameter* moreParams,
               const std::string& mainInstruction, const std::string& footnote, const TDialogIcon& icon,
               bool* checkBox, int helpContext, int defaultButton, const QPixmap* footnoteIcon) {
  // The dialog owns the parameters from here on, whatever happens.
  std::unique_ptr<TDialogParameter> visible(visibleParams), more(moreParams);
  // Checked after the parameters are in unique pointers, so the exception does not leak them.
  if (buttons.empty()) throw EArgumentException("A task dialog needs at least one button");
  const bool alarm = !icon.IsGraphic && icon.Kind == mtDoubleConfirm;
  auto dlg = std::make_unique<TTaskDialog>(nullptr, owner, alarm);
  const bool english = SameText(Translator().Language(), "English");

  dlg->fMIcon = icon;
  if (visible) {
    visible->SetOwnerForm(dlg.get());
    dlg->fVDP = std::move(visible);
  }
  dlg->pAlwaysVisibleParams->setVisible(bool(dlg->fVDP));
  if (auto* customizer = dynamic_cast<TdpCustomizer*>(more.get())) {
    // Released from the parameter pointer and held as settings instead; fDP stays null, so the
    // dialog gets no toggle for more options.
    more.release();
    dlg->fCustomizer.reset(customizer);
  } else if (more) {
    more->SetOwnerForm(dlg.get());
    dlg->fDP = std::move(more);
  }

  bool localCheck = false;
  bool* bound = checkBox;
  if (!dlg->fDP) {
    dlg->cbMore->hide();
    // An alarm dialog needs its confirming box even when the caller passed no variable, so a local
    // one stands in.
    if (alarm && !bound) bound = &localCheck;
    if (bound) {
      *bound = false;
      dlg->cbDntShowAgain->setChecked(false);
      dlg->cbDntShowAgain->show();
      const char* key;
      const char* def;
      if (alarm) {
        key = "IAgreed", def = "&I confirm the action";
      } else if (buttons.size() <= 1 ||
                 (icon.Kind != mtConfirmation &&
                  IndexOfAnyButton({mrYes, mrNo, mrYesToAll, mrNoToAll}, buttons) < 0)) {
        key = "DontShow", def = "&Don't show again";
      } else {
        key = "DontAsk", def = "&Don't ask again";
      }
      dlg->cbDntShowAgain->setText(Q(Tr(key, def)));
    }
  } else {
    dlg->fHasMoreToggle = true;
  }

  // Icon.
  dlg->fVertNeedToExpand = dlg->MainIcon->y();
  if (icon.IsGraphic) {
    // Divided by the device pixel ratio to get the size in layout units; otherwise a
    // high-resolution picture would take up too much room.
    QSize size = icon.Picture.size() / icon.Picture.devicePixelRatio();
    // The texts start beside a 32 pixel icon, so only a wider picture moves them: 48 shifts them
    // by 16.
    if (size.width() > dlg->MainIcon->width()) {
      dlg->MoveAllRight(size.width() - dlg->MainIcon->width());
      dlg->MainIcon->resize(size);
    }
    dlg->MainIcon->setPixmap(icon.Picture);
  } else if (icon.Kind >= mtWarning && icon.Kind <= mtDoubleConfirm) {
    // The system icons of the kinds: warning, error, information, question, warning.
    static const char* const kIcons[] = {"32515", "32513", "32516", "32514", "32515"};
    // The kind less one is the index, so the table must keep the order of the kinds.
    dlg->MainIcon->setPixmap(SystemIcon(kIcons[icon.Kind - 1]).pixmap(32, 32));
  }
  dlg->fVertNeedToExpand += dlg->MainIcon->y() + dlg->MainIcon->height();

  std::string title = caption;
  if (title.empty()) title = TaskDialogDefaultCaption;
  if (title.empty()) title = Application().Title();
  dlg->SetCaption(title);

  // The typographised text is stored with its doubled ampersands, and the label gets the form with
  // single ones. Measuring applies the same replacement.
  dlg->fContentTextText = Typographize(content, english, 60);
  dlg->ContentText->setText(Shown(dlg->fContentTextText));
  dlg->ContentText->setVisible(!dlg->fContentTextText.empty());

  // Buttons.
  int need = dlg->cSpaceBetweenButtons;
  for (size_t i = 0; i < buttons.size(); ++i) {
    int id = buttons[i] & ~ShieldButtonFlag;
    auto* b = new QPushButton(dlg->panelForButtons);
    b->setObjectName(QString("Button%1").arg(id));
    b->setAutoDefault(false);
    // Custom captions are matched by position. The list may be shorter than the buttons, and an
    // empty entry keeps the standard caption.
    std::string text =
        i < customCaptions.size() && !customCaptions[i].empty() ? customCaptions[i] : ButtonCaption(id);
    b->setText(Q(text));
    SetButtonModalResult(b, id);
    QFontMetrics fm(b->font());
    int textWidth = fm.horizontalAdvance(Q(StringReplace(text, "&", "", rfReplaceAll)));
    // At least 75 wide, otherwise the text plus one gap on each side: with a gap of 14, a text of
    // 60 gives 88.
    b->resize(std::max(75, textWidth + 2 * dlg->cSpaceBetweenButtons), dlg->fButtonHeight);
    b->show();
    dlg->fAllButtons.push_back(b);
    need += b->width() + dlg->cSpaceBetweenButtons;
  }
  int def = -1;
  if (buttons.size() == 1)
    def = 0;
  else {
    // An unset or unknown default falls back to the first match among OK, Yes and Retry. If none
    // of them is there, the dialog has no active button.
    def = defaultButton ? IndexOfButton(defaultButton & ~ShieldButtonFlag, buttons) : -1;
    if (def < 0) def = IndexOfAnyButton({mrOk, mrYes, mrRetry}, buttons);
  }
  if (def >= 0) dlg->fActiveButton = dlg->fAllButtons[size_t(def)];
  // Sought in this order of preference. Without any match, the system menu is removed so that the
  // window offers no way to close it without an answer.
  int cancel = IndexOfAnyButton({mrCancel, mrClose, mrNo, mrOk}, buttons);
  if (cancel >= 0)
    dlg->fCancelButton = dlg->fAllButtons[size_t(cancel)];
  else
    dlg->SetBorderIcons(dlg->BorderIcons() & ~biSystemMenu);
  if (dlg->panelForButtons->width() < need)
    dlg->SetFormWidth(dlg->width() + need - dlg->panelForButtons->width());
  int x = dlg->panelForButtons->width();
  int top = (dlg->CommandPane->height() - dlg->fButtonHeight) / 2 + dlg->CommandLine->height() / 2 -
            dlg->CommandLine->height();
  // Placed from the last button backwards, so the row ends at the right edge and keeps the
  // caller's order from left to right.
  for (size_t i = dlg->fAllButtons.size(); i-- > 0;) {
    QPushButton* b = dlg->fAllButtons[i];
    x -= dlg->cSpaceBetweenButtons + b->width();
    b->move(x, top);
  }

  // Help and footnote.
  dlg->SetHelpContext(helpContext);
  std::string note = footnote;
  if (helpContext != 0) {
    // A help context without a footnote gets a standard hint, so there is always something to
    // click for help.
    if (note.empty()) note = Tr("ClickHere", "Press F1 for help");
    dlg->FootnoteText->setCursor(Qt::PointingHandCursor);
    dlg->SetBorderIcons(dlg->BorderIcons() | biHelp);
  }
  if (!note.empty()) {
    dlg->FootnoteText->setText(Q(note));
    dlg->FootnotePane->show();
    dlg->FootnoteIcon->setPixmap(footnoteIcon ? *footnoteIcon : TTaskDialog::GetResources().FootnoteIcon());
  }

  if (!mainInstruction.empty()) {
    dlg->fMainInstructionText = Typographize(mainInstruction, english, 60);
    dlg->MainInstruction->setText(Shown(dlg->fMainInstructionText));
  } else {
    dlg->MainInstruction->hide();
    // Without an instruction the content takes its place: from 30 it moves up to 16, and the
    // difference of 14 is added to its height.
    int shift = dlg->ContentText->y() - dlg->MainInstruction->y();
    dlg->ContentText->setGeometry(dlg->ContentText->x(), dlg->MainInstruction->y(), dlg->ContentText->width(),
                                  dlg->ContentText->height() + shift);
  }
  dlg->Realign();

  // The parameters are freed on closing, so from here on the caller's variables, not the parameter
  // objects, hold the input.
  int result = dlg->ShowModal();
  if (bound) *bound = !dlg->fDP && dlg->cbDntShowAgain->isChecked();
  return result;
}

int TaskDialog(const std::string& caption, const std::string& content, const std::vector<int>& buttons,
               const std::vector<std::string>& customCaptions, TDialogParameter* visibleParams,
               TDialogParameter* moreParams, const std::string& mainInstruction, const std::string& footnote,
               const TDialogIcon& icon, bool* checkBox, int helpContext, int defaultButton,
               const QPixmap* footnoteIcon) {
  // Without an owner, InitializeNewForm looks for a suitable popup parent.
  return TaskDialog(nullptr, caption, content, buttons, customCaptions, visibleParams, moreParams,
                    mainInstruction, footnote, icon, checkBox, helpContext, defaultButton, footnoteIcon);
}

int MessageDlg(QWidget* owner, const std::string& message, TMsgDlgTypeEx kind,
               const std::vector<int>& buttons, int helpContext, int defaultButton, bool* checkBox,
               const std::string& details) {
  // The message becomes the main instruction and the details become the smaller content text.
  return TaskDialog(owner, {}, details, buttons, {}, nullptr, nullptr, message, {}, TDialogIcon(int(kind)),
                    checkBox, helpContext, defaultButton, nullptr);
}

bool InputQuery(QWidget* owner, const std::string& caption, const std::string& prompt, std::string& value) {
  // TaskDialog takes over this object and frees it. The arguments limit the text to 64 characters
  // and refuse an empty one. After Cancel, value keeps its old content because the parameter's
  // flag is cleared before it is freed.
  auto* edit = new TdpEdit(&value, true, 64, false);
  return TaskDialog(owner, caption, {}, {mrOk, mrCancel}, {}, edit, nullptr, prompt, {},
                    TDialogIcon(mtConfirmation), nullptr, 0, mrOk, nullptr) == mrOk;
}

void InitializeTaskDialogs() {
  // Makes repeated calls harmless: the texts are registered only by the first one.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterTaskDialogTexts();
}
