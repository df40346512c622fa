/*
 * Lets the user choose a database connection and opens it. On the first show the saved connection
 * is sorted into one of two inputs: a value with the file prefix fills the data-link box, and one
 * without it fills the connection string. SourceButtonClick enables the half whose radio button is
 * checked, CanGoNext judges that half, and DoSave writes it to the settings and then tries to open
 * it. CanGoNext and DoSave both build the path with ConstructFileName, so the box may hold a bare
 * name.
 */
#include "export/wfConnection.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "export/RTADO.h"
#include "export/RTWiz.h"
#include "export/RtdWizControls.h"
#include "platform/ado/ADODB.h"
#include "platform/ado/DataLinks.h"
#include "platform/rtl/RtlString.h"

namespace {

constexpr const char* FilePrefix = "FILE NAME=";

} // namespace

std::string ExtractFileName(const std::string& Connection) {
  size_t n = std::char_traits<char>::length(FilePrefix);
  // The prefix is matched without regard to case, so file name=/a/b.udl also gives /a/b.udl.
  if (Connection.size() < n || !AnsiSameText(Connection.substr(0, n), FilePrefix)) return {};
  return Utf8Copy(Connection.substr(n), 0, 260);
}

TConnectionFrame::TConnectionFrame(TWizardProcess* Process, TRtdAdoSettings* Settings)
    : TWizardFrame(Process), fSettings(Settings), fConnection(std::make_unique<TADOConnection>()) {
  AddClassName("TConnectionFrame");
  setObjectName("ConnectionFrame");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  gbSource = new QGroupBox(" Source of connection ", this);
  gbSource->setObjectName("gbSource");
  outer->addWidget(gbSource);
  outer->addStretch(1);
  auto* grid = new QGridLayout(gbSource);
  UseDataLinkFile = new QRadioButton("Use data &link file", gbSource);
  UseDataLinkFile->setObjectName("UseDataLinkFile");
  DataLinkFile = new QComboBox(gbSource);
  DataLinkFile->setObjectName("DataLinkFile");
  DataLinkFile->setEditable(true);
  DataLinkFile->setInsertPolicy(QComboBox::InsertAlphabetically);
  Browse = new QPushButton("&Browse...", gbSource);
  Browse->setObjectName("Browse");
  UseConnectionString = new QRadioButton("Use &connection string", gbSource);
  UseConnectionString->setObjectName("UseConnectionString");
  ConnectionString = new QLineEdit(gbSource);
  ConnectionString->setObjectName("ConnectionString");
  Build = new QPushButton("B&uild...", gbSource);
  Build->setObjectName("Build");
  grid->addWidget(UseDataLinkFile, 0, 0, 1, 2);
  grid->addWidget(DataLinkFile, 1, 0);
  grid->addWidget(Browse, 1, 1);
  grid->addWidget(UseConnectionString, 2, 0, 1, 2);
  grid->addWidget(ConnectionString, 3, 0);
  grid->addWidget(Build, 3, 1);
  grid->setColumnStretch(0, 1);
  // The clicked signal reports the user's clicks but not setChecked, which is why DoShow calls
  // SourceButtonClick itself.
  for (QRadioButton* b : {UseDataLinkFile, UseConnectionString})
    QObject::connect(b, &QRadioButton::clicked, this, [this] { SourceButtonClick(); });
  QObject::connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  QObject::connect(Build, &QPushButton::clicked, this, [this] { BuildClick(); });
}

TConnectionFrame::~TConnectionFrame() {
  // The connected lambdas capture this, while Qt deletes the child widgets only in the base
  // destructor, when this class's own members are already gone.
  DisconnectChildren(this);
}

void TConnectionFrame::DoShow() {
  TWizardFrame::DoShow();
  // Later shows return here, so what the user typed survives leaving the page and coming back.
  if (WasInited) return;
  WasInited = true;
  DataLinkFile->clear();
  for (const std::string& f : GetDataLinkFiles())
    DataLinkFile->addItem(QString::fromStdString(f));
  UseDataLinkFile->setChecked(true);
  const std::string& c = fSettings->Connection();
  std::string file = ExtractFileName(c);
  if (!file.empty()) {
    std::string dir = DataLinkDir() + "/";
    // A file directly in the data-link folder is shown by its bare name: with the folder /links,
    // /links/a.udl appears as a.udl, while /links/sub/a.udl keeps its full path because of the
    // further slash. ConstructFileName puts the folder back.
    bool inDir = file.size() > dir.size() && file.compare(0, dir.size(), dir) == 0 &&
                 file.find('/', dir.size()) == std::string::npos;
    DataLinkFile->setEditText(QString::fromStdString(inDir ? file.substr(dir.size()) : file));
  } else {
    ConnectionString->setText(QString::fromStdString(c));
    UseConnectionString->setChecked(true);
  }
  SourceButtonClick();
}

void TConnectionFrame::SourceButtonClick() {
  bool file = UseDataLinkFile->isChecked(), text = UseConnectionString->isChecked();
  DataLinkFile->setEnabled(file);
  Browse->setEnabled(file);
  ConnectionString->setEnabled(text);
  Build->setEnabled(text);
  for (QWidget* w : {static_cast<QWidget*>(DataLinkFile), static_cast<QWidget*>(ConnectionString)}) {
    QPalette p = w->palette();
    // A disabled field takes the button colour. The colours come from the application palette
    // because an earlier call has already replaced the widget's own Base.
    p.setColor(QPalette::Base,
               QApplication::palette().color(w->isEnabled() ? QPalette::Base : QPalette::Button));
    w->setPalette(p);
  }
  if (file)
    DataLinkFile->setFocus();
  else if (text)
    ConnectionString->setFocus();
}

void TConnectionFrame::BrowseClick() {
  std::string chosen = PromptDataLinkFile(this, DataLinkFile->currentText().toStdString());
  if (!chosen.empty()) DataLinkFile->setEditText(QString::fromStdString(chosen));
}

void TConnectionFrame::BuildClick() {
  ConnectionString->setText(
      QString::fromStdString(PromptDataSource(this, ConnectionString->text().toStdString())));
}

std::string TConnectionFrame::ConstructFileName() const {
  std::string text = DataLinkFile->currentText().toStdString();
  if (text.find('/') != std::string::npos) return text;
  return DataLinkDir() + "/" + text;
}

bool TConnectionFrame::CanGoNext() {
  // A connection string need only be non-empty here; whether it works shows when DoSave opens it.
  if (UseConnectionString->isChecked()) return !ConnectionString->text().isEmpty();
  if (UseDataLinkFile->isChecked())
    return !DataLinkFile->currentText().isEmpty() &&
           QFileInfo(QString::fromStdString(ConstructFileName())).isFile();
  return false;
}

void TConnectionFrame::DoSave() {
  std::string c;
  if (UseConnectionString->isChecked())
    c = ConnectionString->text().toStdString();
  else if (UseDataLinkFile->isChecked() && !DataLinkFile->currentText().isEmpty())
    c = FilePrefix + ConstructFileName();
  fSettings->SetConnection(c);
  try {
    TBusyCursor busy;
    // Closed first because ADO takes a new connection string only on a closed connection. The
    // settings already hold the new value by now, and a failed open does not bring the old one
    // back.
    fConnection->Close();
    fConnection->ConnectionString = fSettings->Connection();
    fConnection->Open();
  } catch (...) {
    ShowWizardError(this);
    if (auto* w = dynamic_cast<TRealTimeExportWizard*>(Process())) w->StayOnPage();
  }
}
