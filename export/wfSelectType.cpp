/*
 * Builds the wizard page on which the user picks a source and a publisher type, and hands both
 * choices to the wizard as plain strings. Each type item shows a translated text but carries the
 * untranslated name as item data, so selection and lookup don't depend on the language. Both combo
 * boxes feed one handler that refreshes the information text. DoSave keeps the chosen index in a
 * process-wide variable and DoShow restores it, so a later page opens on the last choice.
 */
#include "export/wfSelectType.h"
#include "platform/rtl/RtlString.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "export/RTWiz.h"
#include "support/locale/Translate.h"

int& SelectTypeLastIndex() {
  // The static lives as long as the process, so the choice outlasts the page that stored it.
  static int index = -1;
  return index;
}

int& SelectTypeDefaultIndex() {
  static int index = -1;
  return index;
}

TSelectTypeFrame::TSelectTypeFrame(TRealTimeExportWizard* Process) : TWizardFrame(Process) {
  AddClassName("TSelectTypeFrame");
  setObjectName("SelectTypeFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* l1 = new QLabel("Source table:", this);
  l1->setObjectName("lbSource");
  cbSource = new QComboBox(this);
  cbSource->setObjectName("cbSource");
  l1->setBuddy(cbSource);
  auto* l2 = new QLabel("Select type:", this);
  l2->setObjectName("lbConfigurator");
  cbConfigurator = new QComboBox(this);
  cbConfigurator->setObjectName("cbConfigurator");
  l2->setBuddy(cbConfigurator);
  Information = new QLabel(this);
  Information->setObjectName("Information");
  Information->setWordWrap(true);
  Information->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  for (QWidget* w : {static_cast<QWidget*>(l1), static_cast<QWidget*>(cbSource), static_cast<QWidget*>(l2),
                     static_cast<QWidget*>(cbConfigurator)})
    layout->addWidget(w);
  layout->addSpacing(8);
  layout->addWidget(Information, 1);

  // The variable outlives the page, so an index left by an earlier page must go before the list is
  // built again.
  SelectTypeDefaultIndex() = -1;
  for (const std::string& name : TRtdPublisherFactory::Instance().Names()) {
    // A publisher without a configurator class is left out, so combo positions can differ from
    // positions in the factory's list.
    if (!TRtdConfiguratorFactory::Instance().GetClass(name)) continue;
    // The count before addItem is the index the new item gets: with two items present, DDE becomes
    // 2.
    if (AnsiSameText(name, "DDE")) SelectTypeDefaultIndex() = cbConfigurator->count();
    cbConfigurator->addItem(QString::fromStdString(Translator().Translate(name, "Description", name)),
                            QString::fromStdString(name));
  }
  // Qt selects the first item added to an empty combo box; this undoes it, before the signals are
  // connected.
  cbConfigurator->setCurrentIndex(-1);
  QObject::connect(cbSource, &QComboBox::currentIndexChanged, this, [this] { cbConfiguratorChange(); });
  QObject::connect(cbConfigurator, &QComboBox::currentIndexChanged, this, [this] { cbConfiguratorChange(); });
}

bool TSelectTypeFrame::CanGoNext() {
  return cbSource->currentIndex() >= 0 && cbConfigurator->currentIndex() >= 0;
}

std::string TSelectTypeFrame::GetBinding() const {
  int i = cbSource->currentIndex();
  return i < 0 ? std::string() : cbSource->itemData(i).toString().toStdString();
}

std::string TSelectTypeFrame::GetSelected() const {
  int i = cbConfigurator->currentIndex();
  return i < 0 ? std::string() : cbConfigurator->itemData(i).toString().toStdString();
}

void TSelectTypeFrame::SetSelected(const std::string& PublisherName) {
  // Names are compared without regard to case; an unknown or empty name ends the loop and clears
  // the selection.
  for (int i = 0; i < cbConfigurator->count(); ++i)
    if (AnsiSameText(cbConfigurator->itemData(i).toString().toStdString(), PublisherName)) {
      cbConfigurator->setCurrentIndex(i);
      return;
    }
  cbConfigurator->setCurrentIndex(-1);
}

void TSelectTypeFrame::DoShow() {
  TWizardFrame::DoShow();
  int last = SelectTypeLastIndex(), def = SelectTypeDefaultIndex();
  // The stored index is used only while it fits the list; otherwise the default applies, and with
  // neither the selection stays as it is.
  if (last >= 0 && last < cbConfigurator->count())
    cbConfigurator->setCurrentIndex(last);
  else if (def >= 0)
    cbConfigurator->setCurrentIndex(def);
  // Setting an index that is already current emits no signal, so the text is refreshed explicitly.
  UpdateInformation();
  // The drop-down shows at least 8 rows and more for a longer list, but no more than fit the
  // parent's height: 20 sources, a 300 pixel parent and 20 pixel rows give 15.
  int rows = std::max(8, cbSource->count());
  int item = std::max(1, cbSource->fontMetrics().height() + 4);
  if (QWidget* p = parentWidget()) rows = std::max(1, std::min(rows, p->height() / item));
  cbSource->setMaxVisibleItems(rows);
}

void TSelectTypeFrame::DoSave() {
  SelectTypeLastIndex() = cbConfigurator->currentIndex();
}

void TSelectTypeFrame::cbConfiguratorChange() {
  UpdateInformation();
}

void TSelectTypeFrame::UpdateInformation() {
  std::string name = GetSelected();
  Information->setText(
      name.empty() ? QString() : QString::fromStdString(Translator().Translate(name, "Information", "")));
}
