/*
 * Shows one log row as a status picture, three bold values and a read-only text, inside the Back
 * and Next dialog it derives from. The constructor puts the widgets into Body, then sets the
 * captions and fills the contents once, before a row has been given. Later the base dialog calls
 * UpdateContents when the shown row changes or is lost; that call derives ImageIndex from the
 * status, and the picture widget reads ImageIndex back when it paints. Instance and Existing share
 * one guarded pointer, so they agree on whether a viewer is alive.
 */
#include "terminal/shell/wdViewRTDEDialog.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>

#include "platform/rtl/Variant.h"
#include "platform/vcl/MainForm.h"
#include "store/tables/VekData.Records.h"
#include "support/locale/Translate.h"

namespace {

// QPointer turns null by itself when the dialog is destroyed, so the next Instance call builds a
// new one instead of returning a dead pointer.
QPointer<TdlgViewRTDE> gInstance;

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), int(s.size()));
}

// The paint box of the status picture.
class TStateImage : public QWidget {
public:
  TStateImage(TdlgViewRTDE* Owner) : QWidget(Owner), fOwner(Owner) { setFixedSize(48, 48); }

protected:
  void paintEvent(QPaintEvent*) override {
    // Without this return an index of -1 would still be drawn, since RtdeStatePicture gives it the
    // first colour and its last branch, the cross.
    if (fOwner->ImageIndex < 0) return;
    QPainter p(this);
    p.drawPixmap(0, 0, RtdeStatePicture(fOwner->ImageIndex));
  }

private:
  TdlgViewRTDE* fOwner;
};

} // namespace

QPixmap RtdeStatePicture(int Index) {
  QPixmap pm(48, 48);
  // A new QPixmap has undefined content, so it is cleared before painting to keep the corners
  // around the circle transparent.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colours[] = {QColor(128, 128, 0), QColor(0, 170, 0), QColor(200, 0, 0)};
  p.setPen(QPen(QColor(40, 40, 40), 2));
  p.setBrush(colours[Index < 0 || Index > 2 ? 0 : Index]);
  p.drawEllipse(QRectF(4, 4, 40, 40));
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  if (Index == 0) { // paused: two bars
    p.drawLine(19, 15, 19, 33);
    p.drawLine(29, 15, 29, 33);
  } else if (Index == 1) { // running: a triangle
    QPainterPath t;
    t.moveTo(19, 14);
    t.lineTo(34, 24);
    t.lineTo(19, 34);
    t.closeSubpath();
    p.drawPath(t);
  } else { // failed: a cross
    p.drawLine(17, 17, 31, 31);
    p.drawLine(31, 17, 17, 31);
  }
  return pm;
}

TdlgViewRTDE::TdlgViewRTDE(QWidget* Owner) : TdlgViewRecord(Owner) {
  AddClassName("TdlgViewRTDE");
  setObjectName("dlgViewRTDE");
  SetCaption("RTDE Event");
  SaveCaption = "RTDE Event";
  auto* top = new QHBoxLayout();
  StateImage = new TStateImage(this);
  StateImage->setObjectName("StateImage");
  top->addWidget(StateImage, 0, Qt::AlignTop);
  auto* grid = new QGridLayout();
  QFont bold = font();
  bold.setBold(true);
  // Adds one caption and value row to the grid; the value label goes out through the reference,
  // and the caption is returned so that Localize can retext it.
  auto pair = [&](int Row, const char* CaptionName, const char* Caption, const char* ValueName,
                  QLabel*& Value) {
    auto* c = new QLabel(Caption, this);
    c->setObjectName(CaptionName);
    Value = new QLabel(this);
    Value->setObjectName(ValueName);
    Value->setFont(bold);
    grid->addWidget(c, Row, 0);
    grid->addWidget(Value, Row, 1);
    return c;
  };
  fNumberCaption = pair(0, "Label1", "Number:", "laNumber", laNumber);
  fTimeCaption = pair(1, "Label2", "Time:", "laTIme", laTIme);
  fStatusCaption = pair(2, "Label3", "Status:", "laStatus", laStatus);
  grid->setColumnStretch(1, 1);
  top->addLayout(grid, 1);
  Body->addLayout(top);
  fDescriptionCaption = new QLabel("Description:", this);
  fDescriptionCaption->setObjectName("Label4");
  Body->addWidget(fDescriptionCaption);
  meDescription = new QPlainTextEdit(this);
  meDescription->setObjectName("meDescription");
  meDescription->setReadOnly(true);
  Body->addWidget(meDescription, 1);
  resize(420, 300);
  // Must come after all four caption labels exist, because Localize dereferences them.
  Localize();
  UpdateContents();
}

TdlgViewRTDE::~TdlgViewRTDE() = default;

TdlgViewRTDE* TdlgViewRTDE::Instance() {
  if (!gInstance) gInstance = new TdlgViewRTDE(::MainForm());
  return gInstance;
}

TdlgViewRTDE* TdlgViewRTDE::Existing() {
  return gInstance;
}

void TdlgViewRTDE::Localize() {
  TdlgViewRecord::Localize();
  auto& t = Translator();
  SaveCaption = t.Translate("ViewRTDE", "Caption", "RTDE Event");
  fNumberCaption->setText(Q(t.Translate("ViewRTDE", "Number.Caption", "Number:")));
  fTimeCaption->setText(Q(t.Translate("ViewRTDE", "Time.Caption", "Time:")));
  fStatusCaption->setText(Q(t.Translate("ViewRTDE", "Status.Caption", "Status:")));
  fDescriptionCaption->setText(Q(t.Translate("ViewRTDE", "Description.Caption", "Description:")));
}

void TdlgViewRTDE::UpdateContents() {
  TdlgViewRecord::UpdateContents();
  // Cleared before the row is looked up, so the branch without a row leaves no old text behind.
  meDescription->clear();
  TVekRecord* r = CurrentRow();
  if (!r) {
    ImageIndex = -1;
    StateImage->hide();
    laNumber->clear();
    laTIme->clear();
    laStatus->clear();
    return;
  }
  const std::string status = VarToStrDef(r->ValueN("STATUS"), "");
  // The position in "CAF" is the picture index: "A" gives 1 and "F" gives 2, while an empty,
  // longer or unknown status gives -1 and hides the picture.
  const size_t i = status.size() == 1 ? std::string("CAF").find(status[0]) : std::string::npos;
  ImageIndex = i == std::string::npos ? -1 : int(i);
  StateImage->setVisible(ImageIndex >= 0);
  // Moving from one visible status to another doesn't change visibility, so the repaint has to be
  // asked for.
  StateImage->update();
  laNumber->setText(Q(r->Format("NUMBER")));
  laTIme->setText(Q(r->Format("TIME")));
  laStatus->setText(Q(r->Format("STATUS.TEXT")));
  meDescription->setPlainText(Q(r->Format("REASON")));
}
