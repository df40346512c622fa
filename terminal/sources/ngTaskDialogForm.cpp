/*
 * Lays out a question dialog as a content pane, a line and a button panel stacked without gaps.
 * Derived dialogs fill the icon and labels and append their buttons through AddButton. The
 * instruction's font and colour are set only when the dialog is shown.
 */
#include "terminal/sources/ngTaskDialogForm.h"

#include <QFrame>
#include <QVBoxLayout>

TdlgTaskForm::TdlgTaskForm(QWidget* owner) : TdlgBase(owner) {
  AddClassName("TdlgTaskForm");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  ContentPane = new QWidget(this);
  ContentPane->setObjectName("ContentPane");
  ContentPane->setAutoFillBackground(true);
  // The automatic fill paints with the Window role, so that role is given the Base colour.
  QPalette pal = ContentPane->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  ContentPane->setPalette(pal);
  auto* content = new QHBoxLayout(ContentPane);
  content->setContentsMargins(12, 12, 12, 16);
  content->setSpacing(10);
  MainIcon = new QLabel(ContentPane);
  MainIcon->setObjectName("MainIcon");
  MainIcon->setFixedSize(32, 32);
  content->addWidget(MainIcon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  MainInstruction = new QLabel(ContentPane);
  MainInstruction->setObjectName("MainInstruction");
  MainInstruction->setWordWrap(true);
  ContentText = new QLabel(ContentPane);
  ContentText->setObjectName("ContentText");
  ContentText->setWordWrap(true);
  texts->addWidget(MainInstruction);
  texts->addWidget(ContentText);
  texts->addStretch(1);
  content->addLayout(texts, 1);
  outer->addWidget(ContentPane, 1);

  auto* bevel = new QFrame(this);
  bevel->setObjectName("Bevel");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  outer->addWidget(bevel);

  ButtonPanel = new QWidget(this);
  ButtonPanel->setObjectName("ButtonPanel");
  fButtons = new QHBoxLayout(ButtonPanel);
  fButtons->setContentsMargins(12, 8, 12, 8);
  // The stretch must come before the first button: it takes the spare width and pushes the buttons
  // to the right edge.
  fButtons->addStretch(1);
  outer->addWidget(ButtonPanel);
  resize(440, 140);
}

QPushButton* TdlgTaskForm::AddButton(const char* Name, const char* Text, int ModalResult) {
  auto* b = new QPushButton(QString::fromUtf8(Text), ButtonPanel);
  b->setObjectName(Name);
  // Qt dialogs let Enter press an auto-default button, so it is turned off for these.
  b->setAutoDefault(false);
  b->setMinimumWidth(100);
  SetButtonModalResult(b, ModalResult);
  fButtons->addWidget(b);
  return b;
}

void TdlgTaskForm::showEvent(QShowEvent* Event) {
  // the message font's face, two points larger, in the main-instruction colour
  QFont f = font();
  // A font sized in pixels reports -1 points; 9 then stands in and gives 11. The size starts from
  // the form's font, not the label's, so showing the dialog again does not enlarge it further.
  f.setPointSizeF((f.pointSizeF() > 0 ? f.pointSizeF() : 9) + 2);
  MainInstruction->setFont(f);
  QPalette p = MainInstruction->palette();
  p.setColor(QPalette::WindowText, MainInstructionColor());
  MainInstruction->setPalette(p);
  TdlgBase::showEvent(Event);
}

QColor MainInstructionColor() {
  return QColor(0, 102, 204);
}
