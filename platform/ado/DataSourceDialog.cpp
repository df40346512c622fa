/*
 * Builds an ODBC connection string from a source picked in a combo box and a two-column grid of
 * keywords and values. The widgets hold the state: SetConnectionString writes into them, and
 * ConnectionString reads them back each time it is called, for the test button as well as for the
 * final result. Each change of the source goes through SourceChange, which swaps the suggested
 * keyword rows, with fShownKeywords remembering which ones the previous source brought.
 * PromptDataSource runs the whole sequence modally.
 */
#include "platform/ado/DataSourceDialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "controls/taskdialogs/TaskDialogs.h"
#include "platform/ado/ADODB.h"
#include "platform/ado/DataLinks.h"
#include "platform/rtl/RtlString.h"

namespace {
// Each combo item carries its connection keyword ("DRIVER" or "DSN") and its bare name in these
// roles, because the visible label has a prefix and, for a DSN, the driver added.
constexpr int KindRole = Qt::UserRole, NameRole = Qt::UserRole + 1;
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

bool IsPasswordKey(const QString& key) {
  return key.compare("PWD", Qt::CaseInsensitive) == 0 || key.compare("Password", Qt::CaseInsensitive) == 0;
}

// Password values are shown as "*" and typed into a password edit.
class TValueDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the painted text is replaced; the item keeps the real value, which ConnectionString
  // reads.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (Secret(index)) option->text = QString(option->text.size(), '*');
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* e = qobject_cast<QLineEdit*>(w); e && Secret(index)) e->setEchoMode(QLineEdit::Password);
    return w;
  }
  // Decided by the keyword in column 0 of the same row, so masking follows when that keyword is
  // edited.
  static bool Secret(const QModelIndex& index) {
    return index.column() == 1 && IsPasswordKey(index.siblingAtColumn(0).data().toString());
  }
};
} // namespace

TDataSourceDialog::TDataSourceDialog(QWidget* owner) : TVornaForm(owner, owner ? owner->window() : nullptr) {
  setObjectName("TDataSourceDialog");
  SetPosition(poOwnerFormCenter);
  SetCaption("Data Source");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Driver or data source:", this);
  cbSource = new QComboBox(this);
  cbSource->setObjectName("cbSource");
  label->setBuddy(cbSource);
  for (const std::string& d : OdbcDrivers()) {
    cbSource->addItem(Q("Driver: " + d));
    cbSource->setItemData(cbSource->count() - 1, "DRIVER", KindRole);
    cbSource->setItemData(cbSource->count() - 1, Q(d), NameRole);
  }
  for (auto& [name, driver] : OdbcDataSources()) {
    cbSource->addItem(Q("DSN: " + name + " (" + driver + ")"));
    cbSource->setItemData(cbSource->count() - 1, "DSN", KindRole);
    cbSource->setItemData(cbSource->count() - 1, Q(name), NameRole);
  }
  grKeywords = new QTableWidget(0, 2, this);
  grKeywords->setObjectName("grKeywords");
  grKeywords->setHorizontalHeaderLabels({"Keyword", "Value"});
  grKeywords->horizontalHeader()->setStretchLastSection(true);
  grKeywords->verticalHeader()->hide();
  // The grid does not take ownership of a delegate set for a column; the parent passed here
  // deletes it.
  grKeywords->setItemDelegateForColumn(1, new TValueDelegate(grKeywords));
  btTest = new QPushButton("&Test Connection", this);
  btTest->setObjectName("btTest");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btOK");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btCancel");
  SetButtonModalResult(ok, mrOk);
  SetButtonModalResult(cancel, mrCancel);
  SetDefaultButton(ok);
  SetCancelButton(cancel);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btTest);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addWidget(label);
  layout->addWidget(cbSource);
  layout->addWidget(grKeywords, 1);
  layout->addLayout(buttons);
  resize(420, 360);
  // Connected only after the combo box is filled, so adding the items does not run SourceChange on
  // a half-built dialog. The explicit call at the end of the constructor handles the initial
  // selection instead.
  QObject::connect(cbSource, &QComboBox::currentIndexChanged, this, [this] { SourceChange(); });
  QObject::connect(grKeywords, &QTableWidget::cellChanged, this, [this] { EnsureSpareRow(); });
  QObject::connect(btTest, &QPushButton::clicked, this, [this] {
    std::string error = TestConnection();
    if (error.empty())
      MessageDlg(this, "Test connection succeeded.", mtInformation, {mrOk});
    else
      MessageDlg(this, "Test connection failed.", mtError, {mrClose}, 0, 0, nullptr, error);
  });
  SourceChange();
}

// Centres on the owner's top-level window, frame included. The edges are computed as left + width
// because QRect::right() is one less: left 100 and width 400 give 500, not 499. Without a visible
// owner window the base class decides.
bool TDataSourceDialog::GetCenterRect(TRect& rect) {
  QWidget* over = Owner() ? Owner()->window() : nullptr;
  if (!over || !over->isVisible()) return TVornaForm::GetCenterRect(rect);
  const QRect g = over->frameGeometry();
  rect = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  return true;
}

// Replaces the rows suggested for the previous source by those of the new one. Going from a SQLite
// to a PostgreSQL driver removes Timeout, SyncPragma and NoTXN, keeps Database with its typed
// value, and adds Server, Port, UID, PWD and SSLmode. A DSN suggests no keywords, so the rows of
// the former driver simply go.
void TDataSourceDialog::SourceChange() {
  int i = cbSource->currentIndex();
  std::vector<std::string> keys;
  if (i >= 0 && cbSource->itemData(i, KindRole).toString() == "DRIVER")
    keys = DriverKeywords(cbSource->itemData(i, NameRole).toString().toStdString());
  auto among = [](const std::vector<std::string>& list, const std::string& key) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& k) { return AnsiSameText(k, key); });
  };
  {
    QSignalBlocker block(grKeywords);
    // Runs from the last row up, since removing a row shifts the ones below it.
    for (int r = grKeywords->rowCount() - 1; r >= 0; --r) {
      QTableWidgetItem* k = grKeywords->item(r, 0);
      const std::string key = k ? Trim(k->text().toStdString()) : std::string();
      if (!key.empty() && among(fShownKeywords, key) && !among(keys, key)) grKeywords->removeRow(r);
    }
  }
  fShownKeywords = keys;
  // The empty value adds the missing rows without clearing a value that was carried over.
  for (const std::string& k : keys)
    SetValue(k, {});
  EnsureSpareRow();
}

// Finds the row by keyword without regard to case. The signals are blocked so that filling cells
// does not call EnsureSpareRow midway; callers do that once when they are finished.
void TDataSourceDialog::SetValue(const std::string& Key, const std::string& Value) {
  QSignalBlocker block(grKeywords);
  for (int r = 0; r < grKeywords->rowCount(); ++r) {
    QTableWidgetItem* k = grKeywords->item(r, 0);
    if (k && AnsiSameText(k->text().toStdString(), Key)) {
      if (!Value.empty()) grKeywords->setItem(r, 1, new QTableWidgetItem(Q(Value)));
      return;
    }
  }
  int r = grKeywords->rowCount();
  // Before the spare row when there is one.
  if (r > 0 && (!grKeywords->item(r - 1, 0) || grKeywords->item(r - 1, 0)->text().isEmpty())) --r;
  grKeywords->insertRow(r);
  grKeywords->setItem(r, 0, new QTableWidgetItem(Q(Key)));
  grKeywords->setItem(r, 1, new QTableWidgetItem(Q(Value)));
}

// The last row is spare while its keyword cell is missing or empty. Typing a keyword there fires
// cellChanged, which leads here and appends the next one.
void TDataSourceDialog::EnsureSpareRow() {
  int n = grKeywords->rowCount();
  if (n > 0 && (!grKeywords->item(n - 1, 0) || grKeywords->item(n - 1, 0)->text().isEmpty())) return;
  QSignalBlocker block(grKeywords);
  grKeywords->insertRow(n);
}

// Goes over the items twice. Selecting a source runs SourceChange at once through the signal, so
// for a SQLite driver the Database row already exists when the second pass fills it in. Other
// keywords get rows of their own.
void TDataSourceDialog::SetConnectionString(const std::string& Text) {
  const auto items = ParseConnectionString(Text);
  // the source first, so that its keywords are there before the values
  for (auto& [key, value] : items) {
    std::string k = UpperCase(key);
    if (k == "DRIVER" || k == "DSN")
      for (int i = 0; i < cbSource->count(); ++i)
        if (cbSource->itemData(i, KindRole).toString().toStdString() == k &&
            AnsiSameText(cbSource->itemData(i, NameRole).toString().toStdString(), value))
          cbSource->setCurrentIndex(i);
  }
  for (auto& [key, value] : items) {
    std::string k = UpperCase(key);
    if (k != "DRIVER" && k != "DSN") SetValue(key, value);
  }
  EnsureSpareRow();
}

// Rows without a keyword or without a value are left out, which covers the spare row and
// suggestions nobody filled in. Values pass through BraceValue, so that ParseConnectionString can
// read them back.
std::string TDataSourceDialog::ConnectionString() const {
  std::string out;
  int i = cbSource->currentIndex();
  if (i >= 0)
    out = cbSource->itemData(i, KindRole).toString().toStdString() + "=" +
          BraceValue(cbSource->itemData(i, NameRole).toString().toStdString());
  for (int r = 0; r < grKeywords->rowCount(); ++r) {
    QTableWidgetItem* k = grKeywords->item(r, 0);
    QTableWidgetItem* v = grKeywords->item(r, 1);
    std::string key = k ? Trim(k->text().toStdString()) : std::string();
    std::string value = v ? v->text().toStdString() : std::string();
    if (key.empty() || value.empty()) continue;
    out += (out.empty() ? "" : ";") + key + "=" + BraceValue(value);
  }
  return out;
}

// Tries the string as the widgets give it now, on a connection of its own that ends with this
// call.
std::string TDataSourceDialog::TestConnection() const {
  try {
    TADOConnection c;
    c.ConnectionString = ConnectionString();
    c.Open();
    c.Close();
    return {};
  } catch (const Exception& e) {
    return e.Message;
  }
}

std::string PromptDataSource(QWidget* Owner, const std::string& Initial) {
  TDataSourceDialog dialog(Owner);
  dialog.SetConnectionString(Initial);
  if (dialog.ShowModal() != mrOk) return Initial;
  return dialog.ConnectionString();
}
