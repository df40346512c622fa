/*
 * Drives the ADO export wizard through its real dialog pages, against SQLite and PostgreSQL
 * databases, and checks what the pages show, which settings come out and which rows the export
 * then writes. Most tests pass a script to Run.Execute, which calls it with the open dialog and
 * takes its return value as the dialog's result. The script picks the source and the ADO type,
 * gives a connection, then a destination, and reads the column bindings; each page must be
 * satisfied before Next leads on. Messages the wizard raises collect in Run.Messages and are
 * checked after the dialog closes. Two table-like tests at the level of single functions cover the
 * type texts and the file name parsing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTreeView>

#include "RtdFakes.h"
#include "RtdTestTable.h"
#include "RtdWizardHarness.h"
#include "export/RTADOWiz.h"
#include "export/RtdWizControls.h"
#include "export/wfConnection.h"
#include "export/wfFinalInfo.h"
#include "export/wfMappings.h"
#include "export/wfSelectType.h"
#include "platform/ado/DataLinks.h"
#include "platform/ado/DataSourceDialog.h"
#include "platform/ado/tests/DbServers.h"
#include "platform/rtl/DateTime.h"

namespace {

// Fixture with one source dataset, one SQLite file and a private data directory per test. Members
// are destroyed in reverse order, so Lite and Manager go before Table, whose view the dataset
// factory was given.
struct RtdAdoWizard : ::testing::Test {
  std::string DataHome = dbtest::TempDir();
  TWizardRun Run;
  TFakeClock Clock;
  // Only three columns are declared, yet rows carry four values and the mapping page shows four
  // source columns: the key column No comes first, ahead of these.
  TRtdTestTable Table{{{"Qty", dtInt64}, {"Price", dtDouble}, {"Name", dtAnsiString}}};
  TRtdManager Manager;
  dbtest::SqliteFile Lite;

  RtdAdoWizard() {
    // Has to precede any call of DataLinkDir, which answers a path below this directory. Without
    // it the data-link tests would work in the data directory of whoever runs them.
    setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
    Manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Quotes", Table.View));
    // Qty is three times the key and Price 1.25 times, so row 4 is 4, 12, 5.0, "Issue 4". The sum
    // of Qty is checked after the export.
    for (int i = 0; i < 20; ++i)
      Table.Add({i, (long long)(i * 3), 1.25 * i, "Issue " + std::to_string(i)});
    // The destination matches the source by name and has one column more, Extra, which stays free
    // for the binding editor to offer. The second table and the view are there for the destination
    // list.
    Lite.Sql(
        "CREATE TABLE \"Quotes\" (\"No\" INTEGER PRIMARY KEY, \"Qty\" BIGINT, \"Price\" DOUBLE PRECISION, "
        "\"Name\" VARCHAR(400), \"Extra\" INTEGER); CREATE TABLE \"Other\" (a INTEGER); "
        "CREATE VIEW \"V\" AS SELECT * FROM \"Quotes\"");
  }
  ~RtdAdoWizard() override {
    // Publishers go first, while the SQLite file and the source table they work with are still
    // alive; the members are destroyed only after this body.
    Manager.ClearPublishers();
    std::filesystem::remove_all(DataHome);
    unsetenv("XDG_DATA_HOME");
  }

  // Without a dataset the wizard makes a new export, and the source has to be listed so that
  // SetBinding can choose it. With a dataset and publisher it edits that export and starts on the
  // connection page.
  std::unique_ptr<TRealTimeExportWizard> NewWizard(TRtdDataset* ds = nullptr, TRtdPublisher* p = nullptr) {
    auto w = std::make_unique<TRealTimeExportWizard>(&Manager, ds, p);
    if (!ds) w->Sources().Add("Quotes", "Quotes");
    return w;
  }
  // The cast is unchecked: it relies on the name "ADO" belonging to a TRtdAdoConfigurator.
  static TRtdAdoConfigurator* Ado(TRealTimeExportWizard& w) {
    return static_cast<TRtdAdoConfigurator*>(w.FindConfigurator("ADO"));
  }
  // The binding and the type are both chosen before Next, since page 0 asks for both. A failed
  // ASSERT leaves only this helper, so the calling script runs on.
  static void ToConnectionPage(TRealTimeExportWizard& w, TWizardDialog& d) {
    w.SetBinding("Quotes");
    w.TypeFrame->SetSelected("ADO");
    TWizardRun::Next(d);
    ASSERT_EQ(d.Current(), Ado(w)->ConnectionFrame);
  }
  static void TypeConnection(TConnectionFrame* c, const std::string& text) {
    // The click lands near the left edge, on the radio button's indicator, because the middle of a
    // stretched button can lie outside the area that reacts.
    QTest::mouseClick(c->UseConnectionString, Qt::LeftButton, {},
                      QPoint(8, c->UseConnectionString->height() / 2));
    // Key clicks insert into what is there, so the old text has to go first. An empty text
    // therefore just switches to the string and clears it.
    c->ConnectionString->clear();
    QTest::keyClicks(c->ConnectionString, QString::fromStdString(text));
  }
  // Page 0 and the connection page passed with Connection typed; the mapping page.
  static TMappingsFrame* ToMappingsPage(TRealTimeExportWizard& w, TWizardDialog& d, const std::string& Connection) {
    ToConnectionPage(w, d);
    TypeConnection(Ado(w)->ConnectionFrame, Connection);
    TWizardRun::Next(d);
    // ASSERT needs a function returning void, so a wrong page is recorded here and the frame is
    // returned all the same.
    EXPECT_EQ(d.Current(), Ado(w)->MappingsFrame);
    return Ado(w)->MappingsFrame;
  }
  // Setting the text from code does not emit editingFinished, which is what makes the page read
  // the destination, so the signal is sent by hand as if the user had left the field.
  static void Destination(TMappingsFrame* m, const std::string& text) {
    m->cbDestination->setEditText(QString::fromStdString(text));
    emit m->cbDestination->lineEdit()->editingFinished();
  }
  static std::vector<std::string> Items(QComboBox* c) {
    std::vector<std::string> out;
    for (int i = 0; i < c->count(); ++i)
      out.push_back(c->itemText(i).toStdString());
    return out;
  }
};

TEST_F(RtdAdoWizard, NewSqliteExportScripted) {
  auto w = NewWizard();
  // The script returns int, which rules out ASSERT inside it; where a null would be dereferenced
  // it checks and returns mrCancel instead.
  bool ok = Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToConnectionPage(*w, d);
    TConnectionFrame* c = Ado(*w)->ConnectionFrame;
    // A new export has no connection: the string is chosen, empty.
    EXPECT_TRUE(c->UseConnectionString->isChecked());
    EXPECT_FALSE(c->DataLinkFile->isEnabled());
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    TypeConnection(c, Lite.ConnectionString());
    EXPECT_FALSE(c->DataLinkFile->isEnabled());
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    TWizardRun::Grab(d, "connection");
    TWizardRun::Next(d);
    TMappingsFrame* m = Ado(*w)->MappingsFrame;
    EXPECT_EQ(d.Current(), m);
    EXPECT_TRUE(c->Connection()->Connected());
    EXPECT_FALSE(m->ColumnsRead());
    // Being connected is not enough: Next stays off until a destination has been read and the key
    // is bound.
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    // The destinations of the file, read on the first drop-down only.
    m->cbDestination->showPopup();
    // Opening the list is what fetches the names; it is closed at once because the open popup
    // itself is not needed. The view is listed along with the tables.
    m->cbDestination->hidePopup();
    EXPECT_EQ(Items(m->cbDestination), (std::vector<std::string>{"Other", "Quotes", "V"}));
    EXPECT_TRUE(m->TablesListed());
    Destination(m, "Quotes");
    EXPECT_EQ(m->cbDestination->currentText().toStdString(), "Quotes");
    EXPECT_TRUE(m->ColumnsRead());
    // Bindings has one entry per source column, in source order, holding the destination column's
    // name. Extra has no source column of its name and so does not appear.
    EXPECT_EQ(m->Bindings(), (std::vector<std::string>{"No", "Qty", "Price", "Name"}));
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    QAbstractItemModel* model = m->vtColumns->model();
    EXPECT_EQ(model->index(1, 2).data().toString().toStdString(), "int(8)");
    EXPECT_EQ(model->index(3, 2).data().toString().toStdString(), "string(400)");
    // The key's row is set in bold, the others are not.
    EXPECT_TRUE(model->index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model->index(1, 0).data(Qt::FontRole).value<QFont>().bold());

    // The key's editor offers its own column and the unbound compatible ones, sorted, after the empty one.
    m->EditBinding(0);
    TFieldEditLink* link = m->EditLink();
    EXPECT_NE(link, nullptr);
    if (!link) return int(mrCancel);
    EXPECT_TRUE(link->Editing());
    std::vector<std::string> labels = Items(link->Editor());
    EXPECT_EQ(labels.front(), "");
    // Fields and the editor's labels run in parallel, both with the empty entry at index 0, so an
    // index into one is valid for the other.
    EXPECT_EQ(link->Fields().front(), "");
    EXPECT_NE(std::find(link->Fields().begin(), link->Fields().end(), "No"), link->Fields().end());
    EXPECT_NE(std::find(link->Fields().begin(), link->Fields().end(), "Extra"), link->Fields().end());
    EXPECT_EQ(std::find(link->Fields().begin(), link->Fields().end(), "Qty"), link->Fields().end()); // taken
    // Each label starts with its field name and a colon; rfind from position 0 tests just that
    // prefix. The order is compared from index 2 on, as the entry before index 1 is the empty one,
    // and without regard to case.
    for (size_t i = 1; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].rfind(link->Fields()[i] + ": ", 0), 0u) << labels[i];
      if (i > 1) {
        EXPECT_LT(QString::fromStdString(link->Fields()[i - 1]).toLower(),
                  QString::fromStdString(link->Fields()[i]).toLower());
      }
    }
    // The editor opens on the present binding, at the same index the name has in Fields.
    EXPECT_EQ(link->Editor()->currentIndex(),
              int(std::find(link->Fields().begin(), link->Fields().end(), "No") - link->Fields().begin()));
    // The empty entry unbinds: the key is unbound and Next goes off.
    link->Editor()->view()->setCurrentIndex(link->Editor()->model()->index(0, 0));
    // Return on the popup's view takes the view's current row, here the empty entry, the way a
    // user would choose it.
    QTest::keyClick(link->Editor()->view(), Qt::Key_Return);
    EXPECT_FALSE(link->Editing());
    EXPECT_EQ(m->Bindings()[0], "");
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    // Escape cancels without storing.
    m->EditBinding(0);
    link = m->EditLink();
    // Another row is made current first, so that Escape has a change to discard; the binding must
    // stay empty.
    link->Editor()->view()->setCurrentIndex(link->Editor()->model()->index(1, 0));
    QTest::keyClick(link->Editor()->view(), Qt::Key_Escape);
    EXPECT_FALSE(link->Editing());
    EXPECT_EQ(m->Bindings()[0], "");
    // Bind the key again through a click on its cell, after the edit delay.
    QRect cell = m->vtColumns->visualRect(model->index(0, 3));
    QTest::mouseClick(m->vtColumns->viewport(), Qt::LeftButton, {}, cell.center());
    // Editing starts from a timer after the click, so the event loop has to run until the editor
    // is there, for at most 2000 ms.
    EXPECT_TRUE(PumpUntil([&] { return m->EditLink() && m->EditLink()->Editing(); }, 2000));
    link = m->EditLink();
    int no = int(std::find(link->Fields().begin(), link->Fields().end(), "No") - link->Fields().begin());
    link->Editor()->setCurrentIndex(no);
    // A combo box emits activated for user choices only, not for setCurrentIndex, so the signal
    // that stores the binding is sent by hand.
    emit link->Editor()->activated(no);
    EXPECT_EQ(m->Bindings()[0], "No");
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    // An editor replaced by the next one goes later, through the event loop.
    QPointer<QComboBox> old = link->Editor();
    m->EditBinding(1);
    EXPECT_FALSE(old.isNull());
    Pump();
    EXPECT_TRUE(old.isNull());
    // Leaves the Qty row as it was, so the summary below still shows all four bindings.
    m->EditLink()->CancelEdit();
    QTest::mouseClick(m->ClearBeforeExport, Qt::LeftButton, {},
                      QPoint(8, m->ClearBeforeExport->height() / 2));
    TWizardRun::Grab(d, "mappings");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), w->FinalInfo);
    // The bar is as long as the heading "ADO (Active Data Objects) Export:", 33 characters.
    std::string bar(33, '=');
    EXPECT_EQ(w->FinalInfo->Memo->toPlainText().toStdString(),
              "ADO (Active Data Objects) Export:\n" + bar + "\nConnection String: \"" +
                  Lite.ConnectionString() +
                  "\"\nDestination: Quotes\nColumns:\n  No => No\n  Qty => Qty\n  Price => Price\n  Name => "
                  "Name\n" +
                  bar);
    TWizardRun::Grab(d, "final-ado");
    return int(mrOk);
  });
  ASSERT_TRUE(ok);
  EXPECT_TRUE(Run.Messages.empty()) << Run.Messages.front();
  auto* s = dynamic_cast<TRtdAdoSettings*>(w->Settings());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Connection(), Lite.ConnectionString());
  EXPECT_EQ(s->TableName(), "Quotes");
  EXPECT_TRUE(s->ClearBefore());
  // Each entry reads source column, equals sign, destination column, in the order of the source
  // columns.
  EXPECT_EQ(s->ColumnMap().ToVector(),
            (std::vector<std::string>{"No=No", "Qty=Qty", "Price=Price", "Name=Name"}));
  // Binding and settings are taken from the wizard while it exists. It is destroyed before
  // Activate, which shows that the publisher does not depend on it for the export.
  auto* p = TRtdPublisher::Create<TRtdAdoPublisher>(&Manager, w->GetBinding());
  p->SetSettings(*w->Settings());
  w.reset();
  p->Activate(true);
  ASSERT_EQ(p->Status(), stActive) << p->Reason();
  // All 20 rows arrive, and the Qty sum is 3 * (0 + ... + 19) = 3 * 190 = 570.
  EXPECT_EQ(Lite.Sql("SELECT count(*), sum(\"Qty\") FROM \"Quotes\""), "20|570\n");
}

// Both directions of the type column's wording, case by case. Integer texts give the size in
// bytes, so a 64-bit column reads int(8).
TEST_F(RtdAdoWizard, TypeTexts) {
  struct Src {
    TVekDataType type;
    const char* text;
  } sources[] = {
      {dtInt32, "int(4)"},   {dtInt8, "int(1)"},     {dtUInt64, "int(8)"},  {dtAnsiString, "string(400)"},
      {dtChar, "string(1)"}, {dtBoolean, "logical"}, {dtCurrency, "money"}, {dtDateTime, "datetime"},
      {dtDate, "date"},      {dtTime, "time"},       {dtDouble, "float"},   {dtFixed, "float"}};
  TRtdTestTable t{{}, false};
  int n = 0;
  for (auto& c : sources) {
    TVekColumn* col = t.Table->Columns()->Add("C" + std::to_string(n++), c.type);
    // Only the two character types get a length, since their text quotes it: 400 gives
    // string(400), 1 gives string(1).
    if (c.type == dtAnsiString) col->SetLength(400);
    if (c.type == dtChar) col->SetLength(1);
    EXPECT_EQ(SourceTypeText(col), c.text) << int(c.type);
  }
  // Length counts for strings only, precision and scale for numerics only. Type 129 with length
  // 255 gives string(255), while type 130 with precision 40 and length 0 gives string(0); type 131
  // with 18 and 4 gives numeric(18,4). A type without a wording of its own gives "(no support)".
  struct Dst {
    int32_t type;
    int64_t length;
    int32_t precision, scale;
    const char* text;
  } destinations[] = {{2, 0, 0, 0, "int(2)"},          {19, 0, 0, 0, "int(4)"},
                      {3, 0, 0, 0, "int(4)"},          {5, 0, 0, 0, "float"},
                      {6, 0, 0, 0, "money"},           {7, 0, 0, 0, "datetime"},
                      {11, 0, 0, 0, "logical"},        {131, 0, 18, 4, "numeric(18,4)"},
                      {14, 0, 9, 2, "numeric(9,2)"},   {17, 0, 0, 0, "int(1)"},
                      {20, 0, 0, 0, "int(8)"},         {130, 0, 40, 0, "string(0)"},
                      {129, 255, 0, 0, "string(255)"}, {133, 0, 0, 0, "date"},
                      {134, 0, 0, 0, "time"},          {135, 0, 0, 0, "timestamp"},
                      {139, 0, 0, 0, "numeric(...)"},  {72, 0, 0, 0, "(no support)"}};
  for (auto& d : destinations)
    EXPECT_EQ(DestinationTypeText(d.type, d.length, d.precision, d.scale), d.text) << d.type;
}

// A destination with too few columns, then one that does not exist: in both cases no editor opens,
// and each raises a single message.
TEST_F(RtdAdoWizard, NoColumnLeftToBindSaysSo) {
  Lite.Sql("CREATE TABLE \"Narrow\" (\"No\" INTEGER PRIMARY KEY, \"Name\" VARCHAR(400))");
  auto w = NewWizard();
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    TMappingsFrame* m = ToMappingsPage(*w, d, Lite.ConnectionString());
    // A key stroke in the destination lists the tables, once per show.
    EXPECT_FALSE(m->TablesListed());
    QTest::keyClick(m->cbDestination->lineEdit(), Qt::Key_N);
    EXPECT_TRUE(m->TablesListed());
    // Narrow, Other, Quotes and V: the table added above is in the list because it is read only
    // now.
    EXPECT_EQ(m->cbDestination->count(), 4);
    Destination(m, "Narrow");
    EXPECT_EQ(m->Bindings(), (std::vector<std::string>{"No", "", "", "Name"}));
    // No and Name are already bound and therefore not offered, so the editor would hold nothing
    // but the empty entry. A message appears in its place.
    m->EditBinding(2); // Price: a double for which nothing is left
    EXPECT_EQ(m->EditLink(), nullptr);
    // A destination the database does not have: the error, the bindings as they were, no editing.
    Destination(m, "Nowhere");
    EXPECT_FALSE(m->ColumnsRead());
    EXPECT_EQ(m->Bindings(), (std::vector<std::string>{"No", "", "", "Name"}));
    m->EditBinding(0);
    EXPECT_EQ(m->EditLink(), nullptr);
    return int(mrCancel);
  });
  // One message for Price and one for the unknown destination. The last EditBinding, with no
  // columns read, must add none.
  ASSERT_EQ(Run.Messages.size(), 2u);
  EXPECT_EQ(Run.Messages[0], "No destination column is left that can be bound to Price.");
  EXPECT_NE(Run.Messages[1].find("Nowhere"), std::string::npos) << Run.Messages[1];
}

// Saved bindings are restored as they are, without binding further columns by name. The loop's
// first round only drops a stale entry, the second adds a binding, and a third wizard changes
// nothing.
TEST_F(RtdAdoWizard, EditModeRestoresTheSavedBindingsExactly) {
  auto* p = TRtdPublisher::Create<TRtdAdoPublisher>(&Manager, "Quotes");
  TRtdAdoSettings saved;
  saved.SetConnection(Lite.ConnectionString());
  saved.SetTableName("Quotes");
  TStringList map;
  map.Add("No=No");
  // Qty and Price are missing from the usable entries although the destination has columns of
  // those names, so any automatic binding would show up as a filled entry.
  map.Add("Name=Name");
  map.Add("Qty=Gone"); // no longer there: dropped
  saved.SetColumnMap(map);
  p->SetSettings(saved);
  for (int change = 0; change < 2; ++change) {
    // Editing begins on the connection page with Back disabled, as the source and the export type
    // are already settled.
    auto w = NewWizard(p->DataSet(), p);
    bool ok = Run.Execute(*w, [&](TWizardDialog& d) -> int {
      TConnectionFrame* c = Ado(*w)->ConnectionFrame;
      EXPECT_EQ(d.Current(), c);
      EXPECT_FALSE(d.GoBackButton()->isEnabled());
      EXPECT_TRUE(c->UseConnectionString->isChecked());
      EXPECT_EQ(c->ConnectionString->text().toStdString(), Lite.ConnectionString());
      TWizardRun::Next(d);
      TMappingsFrame* m = Ado(*w)->MappingsFrame;
      EXPECT_EQ(m->cbDestination->currentText().toStdString(), "Quotes");
      EXPECT_EQ(m->Bindings(), (std::vector<std::string>{"No", "", "", "Name"}));
      // Goes straight to the handler that receives a finished edit, for row 2, Price, without
      // opening an editor.
      if (change) m->vtColumnsNewText(2, "Price");
      TWizardRun::Next(d);
      return int(mrOk);
    });
    ASSERT_TRUE(ok);
    // The dropped entry counts as a change; the extra binding too.
    auto* s = dynamic_cast<TRtdAdoSettings*>(w->Settings());
    std::vector<std::string> want = {"No=No", "Name=Name"};
    // The new entry lands between the other two, because the map follows the source columns and
    // not the order in which bindings were made.
    if (change) want = {"No=No", "Price=Price", "Name=Name"};
    EXPECT_EQ(s->ColumnMap().ToVector(), want);
    EXPECT_TRUE(w->Modified());
    // The settings belong to the wizard, which ends with this round, so they are stored now. The
    // next round then starts from a map without the dropped entry.
    p->SetSettings(*s);
  }
  // Finishing with nothing changed leaves the export unmodified.
  auto w = NewWizard(p->DataSet(), p);
  ASSERT_TRUE(Run.Execute(*w, [&](TWizardDialog& d) -> int {
    TWizardRun::Next(d);
    TWizardRun::Next(d);
    return int(mrOk);
  }));
  EXPECT_FALSE(w->Modified());
}

// The PostgreSQL path: a connection kept in a data-link file, connections that are refused, and
// the password hidden in the summary.
TEST_F(RtdAdoWizard, PostgresPasswordsDataLinkFilesAndRefusedConnections) {
  dbtest::PgServer& pg = dbtest::Pg();
  // The table can be left on the server from an earlier run, so it is dropped before being
  // created.
  pg.Psql(
      "DROP TABLE IF EXISTS \"Quotes\"; CREATE TABLE \"Quotes\" (\"No\" INTEGER PRIMARY KEY, \"Qty\" BIGINT, "
      "\"Price\" DOUBLE PRECISION, \"Name\" VARCHAR(400))");
  std::string dir = DataLinkDir();
  EXPECT_EQ(dir, DataHome + "/quellbar/DataLinks");
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the wizard lists or opens it.
  std::ofstream(dir + "/pg.dsn") << "[ODBC]\nDRIVER=PostgreSQL Unicode\nSERVER=127.0.0.1\nPORT=" << pg.Port
                                 << "\nDATABASE=postgres\nUID=" << pg.User << "\nPWD=" << pg.Password << "\n";
  auto w = NewWizard();
  TRtdAdoConfigurator* ado = Ado(*w);
  // Set before the page is shown, so that the page comes up with the file chosen instead of an
  // empty connection string.
  ado->Settings()->SetConnection("FILE NAME=" + dir + "/pg.dsn");
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToConnectionPage(*w, d);
    TConnectionFrame* c = ado->ConnectionFrame;
    EXPECT_EQ(Items(c->DataLinkFile), std::vector<std::string>{"pg.dsn"});
    EXPECT_EQ(c->DataLinkFile->currentText().toStdString(), "pg.dsn"); // shown by its bare name
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    // A name with no file behind it turns Next off; the existing name turns it on again.
    c->DataLinkFile->setEditText("missing.dsn");
    EXPECT_FALSE(TWizardRun::NextEnabled(d));
    c->DataLinkFile->setEditText("pg.dsn");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), ado->MappingsFrame);
    EXPECT_EQ(ado->Settings()->Connection(), "FILE NAME=" + dir + "/pg.dsn"); // the same path again
    TMappingsFrame* m = ado->MappingsFrame;
    m->cbDestination->showPopup();
    m->cbDestination->hidePopup();
    std::vector<std::string> items = Items(m->cbDestination);
    // PostgreSQL tables are listed with their schema, and the same qualified form is what the
    // destination field takes.
    EXPECT_NE(std::find(items.begin(), items.end(), "public.Quotes"), items.end());
    Destination(m, "public.Quotes");
    EXPECT_EQ(m->cbDestination->currentText().toStdString(), "public.Quotes");
    EXPECT_EQ(m->Bindings(), (std::vector<std::string>{"No", "Qty", "Price", "Name"}));
    TWizardRun::Back(d);
    EXPECT_EQ(d.Current(), c);
    // A failing connection and a library path keep the page, each with its error.
    TypeConnection(c, pg.ConnectionString() + "x");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), c);
    // A driver given as a path to a library is refused with an error naming the path; it is the
    // second message checked below.
    TypeConnection(c, "DRIVER=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so;SERVER=127.0.0.1");
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), c);
    TypeConnection(c, pg.ConnectionString());
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), ado->MappingsFrame);
    Destination(m, "public.Quotes");
    TWizardRun::Next(d);
    // The summary masks the password; the edit keeps what was typed.
    std::string memo = w->FinalInfo->Memo->toPlainText().toStdString();
    EXPECT_EQ(memo.find(pg.Password), std::string::npos) << memo;
    // One asterisk for each character of the password, so a password of three characters would
    // read PWD=***.
    EXPECT_NE(memo.find("PWD=" + std::string(pg.Password.size(), '*')), std::string::npos) << memo;
    EXPECT_EQ(c->ConnectionString->text().toStdString(), pg.ConnectionString());
    return int(mrCancel);
  });
  ASSERT_EQ(Run.Messages.size(), 2u);
  EXPECT_NE(Run.Messages[1].find("/usr/lib"), std::string::npos) << Run.Messages[1];
  // A data-link file summary names the file.
  ado->Settings()->SetConnection("FILE NAME=" + dir + "/pg.dsn");
  TStringList lines;
  ado->GetSummary(lines);
  // Index 2 is the third line, after the heading and the bar.
  EXPECT_EQ(lines.Strings(2), "Data Link File: \"" + dir + "/pg.dsn\"");
}

// Both buttons open modal dialogs, which the harness hands to FormAnswer and FileAnswer. Browse
// leads to a data-link file, Build to a connection string.
TEST_F(RtdAdoWizard, BuildAndBrowseUseTheDataLinkDialogs) {
  std::string dir = DataLinkDir();
  std::ofstream(dir + "/lite.dsn") << "[ODBC]\nDRIVER=SQLite3\nDatabase=" << Lite.Path << "\n";
  auto w = NewWizard();
  bool tested = false;
  Run.FormAnswer = [&](TModalQuestion& q) {
    auto* dialog = dynamic_cast<TDataSourceDialog*>(q.Form);
    if (!dialog) return int(mrCancel);
    int sqlite = dialog->cbSource->findText("Driver: SQLite3");
    EXPECT_GE(sqlite, 0);
    dialog->cbSource->setCurrentIndex(sqlite);
    QTableWidget* g = dialog->grKeywords;
    // The keywords depend on the driver, so the row is looked up by name once the driver is
    // chosen. The table takes ownership of the new item.
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0) && g->item(r, 0)->text() == "Database")
        g->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(Lite.Path)));
    QTest::mouseClick(dialog->btTest, Qt::LeftButton);
    tested = true;
    return int(mrOk);
  };
  Run.FileAnswer = [&](QFileDialog& f) {
    EXPECT_EQ(f.directory().absolutePath().toStdString(), dir);
    return dir + "/lite.dsn";
  };
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    ToConnectionPage(*w, d);
    TConnectionFrame* c = Ado(*w)->ConnectionFrame;
    QTest::mouseClick(c->Browse, Qt::LeftButton);
    EXPECT_EQ(c->DataLinkFile->currentText().toStdString(), "lite.dsn");
    // The field shows the bare name, while ConstructFileName puts the data-link directory back in
    // front of it.
    EXPECT_EQ(c->ConstructFileName(), dir + "/lite.dsn");
    // Browse has switched the page to the file; this switches it back to an empty string, so the
    // text found after Build comes from the dialog alone.
    TypeConnection(c, "");
    QTest::mouseClick(c->Build, Qt::LeftButton);
    EXPECT_EQ(c->ConnectionString->text().toStdString(), "DRIVER=SQLite3;Database=" + Lite.Path);
    TWizardRun::Next(d);
    EXPECT_EQ(d.Current(), Ado(*w)->MappingsFrame);
    return int(mrCancel);
  });
  EXPECT_TRUE(tested);
  EXPECT_EQ(Run.Messages, std::vector<std::string>{"Test connection succeeded."});
}

// The binding editor offers exactly the destination columns that hold every value of the source
// column, on both providers; a source column binds by itself the column the provider takes its name
// for (SQLite: any case; PostgreSQL: a plain name folded to lower case), and the export then writes.
TEST_F(RtdAdoWizard, BindingsOfferedByTypeAndName) {
  TRtdTestTable typed{{{"QUANTITY", dtInt64},
                       {"PRICE", dtDouble},
                       {"FLAG", dtBoolean},
                       {"SECID", dtAnsiString},
                       {"TRADETIME", dtTime}}};
  // Twelve characters make the one-character column too short and leave s12 and s25 as the columns
  // offered.
  typed.Column("SECID")->SetLength(12);
  // Quantities run from -10000000000 to 10000000000 in steps of 5000000000, beyond 32 bits on both
  // sides, so a narrowed value would show in the rows read back. Flags alternate, starting with
  // true.
  for (int i = 0; i < 5; ++i)
    typed.Add({i, (long long)(i - 2) * 5000000000LL, 10.5 * i, i % 2 == 0, "SEC" + std::to_string(i),
               Variant::FromDate(EncodeTime(10, i, 0, 0))});
  // Replaces the fixture's factory, so from here on the manager serves the dataset Typed.
  Manager.DatasetFactory = IRef<IRtdDatasetFactory>(new TTestDatasetFactory("Typed", typed.View));
  // No name here matches a source column, so nothing binds by itself and every row's offers can be
  // seen complete.
  const std::string columns = "(\"s1\" VARCHAR(1), \"s12\" VARCHAR(12), \"s25\" VARCHAR(25), \"i\" INTEGER, "
                              "\"b\" BIGINT, \"d\" DOUBLE PRECISION, \"t\" TIMESTAMP)";
  using TOffers = std::vector<std::vector<std::string>>; // per source column, after the empty entry
  // One provider each. A 64-bit integer can take 20 characters with its sign, hence QUANTITY is
  // offered s25 but not s12. The flag is written as one letter, so even s1 will do.
  struct Case {
    bool pg;
    std::string named; // a table whose columns bind by name
    TOffers offers;    // No, QUANTITY, PRICE, FLAG, SECID, TRADETIME
  } cases[] = {
      {false,
       "CREATE TABLE \"Named\" (no INTEGER PRIMARY KEY, Quantity BIGINT, price DOUBLE PRECISION, FLAG "
       "VARCHAR(1), secid VARCHAR(12), tradetime VARCHAR(8))",
       {{"b", "d", "i", "s12", "s25"},
        {"b", "d", "i", "s25"}, // SQLite's INTEGER is 64-bit
        {"d", "s25"},
        {"s1", "s12", "s25"},
        {"s12", "s25"},
        {"s12", "s25", "t"}}},
      {true,
       "DROP TABLE IF EXISTS named; CREATE TABLE named (no integer PRIMARY KEY, quantity bigint, price double "
       "precision, flag varchar(1), secid varchar(12), tradetime time)",
       {{"b", "d", "i", "s12", "s25"},
        {"b", "d", "s25"}, // PostgreSQL's integer is 32-bit
        {"d", "s25"},
        {"s1", "s12", "s25"},
        {"s12", "s25"},
        {"s12", "s25", "t"}}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.pg ? "PostgreSQL" : "SQLite");
    const std::string connection = k.pg ? dbtest::Pg().ConnectionString() : Lite.ConnectionString();
    auto sql = [&](const std::string& text) { k.pg ? dbtest::Pg().Psql(text) : Lite.Sql(text); };
    // The server keeps its tables between runs, and CREATE would fail on a table left there.
    sql("DROP TABLE IF EXISTS \"Targets\"");
    sql("CREATE TABLE \"Targets\" " + columns);
    sql(k.named);
    // Built directly, because NewWizard would list Quotes as the source.
    auto w = std::make_unique<TRealTimeExportWizard>(&Manager, nullptr, nullptr);
    w->Sources().Add("Typed", "Typed");
    bool ok = Run.Execute(*w, [&](TWizardDialog& d) -> int {
      w->SetBinding("Typed");
      w->TypeFrame->SetSelected("ADO");
      TWizardRun::Next(d);
      TypeConnection(Ado(*w)->ConnectionFrame, connection);
      TWizardRun::Next(d);
      TMappingsFrame* m = Ado(*w)->MappingsFrame;
      Destination(m, "Targets");
      EXPECT_TRUE(m->ColumnsRead());
      EXPECT_EQ(m->Bindings(), std::vector<std::string>(6));
      TOffers offers;
      for (int row = 0; row < 6; ++row) {
        m->EditBinding(row);
        TFieldEditLink* link = m->EditLink();
        EXPECT_NE(link, nullptr) << row;
        if (!link) return int(mrCancel);
        // Skips the empty entry that heads each list.
        offers.emplace_back(link->Fields().begin() + 1, link->Fields().end());
        // Cancelling leaves the row unbound. A stored choice would take its column out of the
        // offers for the rows after it.
        link->CancelEdit();
      }
      EXPECT_EQ(offers, k.offers);
      Destination(m, k.pg ? "named" : "Named");
      const std::vector<std::string> byName =
          k.pg ? std::vector<std::string>{"no", "quantity", "price", "flag", "secid", "tradetime"}
               : std::vector<std::string>{"no", "Quantity", "price", "FLAG", "secid", "tradetime"};
      // Bindings carry the destination's own spelling: SQLite keeps the names as written in CREATE
      // TABLE, PostgreSQL has folded them to lower case.
      EXPECT_EQ(m->Bindings(), byName);
      TWizardRun::Next(d);
      EXPECT_EQ(d.Current(), w->FinalInfo);
      return int(mrOk);
    });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Run.Messages.empty()) << Run.Messages.front();
    auto* p = TRtdPublisher::Create<TRtdAdoPublisher>(&Manager, "Typed");
    p->SetSettings(*w->Settings());
    w.reset();
    p->Activate(true);
    ASSERT_EQ(p->Status(), stActive) << p->Reason();
    // Doubling the price makes it a whole number, 10.5 * 3 * 2 = 63, so both databases print it
    // alike.
    const std::string read = "SELECT no, quantity, CAST(price * 2 AS INTEGER), flag, secid FROM " +
                             std::string(k.pg ? "named" : "\"Named\"") + " ORDER BY no";
    EXPECT_EQ(k.pg ? dbtest::Pg().Psql(read) : Lite.Sql(read),
              "0|-10000000000|0|Y|SEC0\n1|-5000000000|21|N|SEC1\n2|0|42|Y|SEC2\n3|5000000000|63|N|SEC3\n"
              "4|10000000000|84|Y|SEC4\n");
    // Removes the publisher before the next provider's round creates another one for the same
    // binding.
    TRtdPublisher::Free(p);
  }
}

// "Target table ... not found": once the table is made, choosing the name again reads it, and the
// list shows it; one choice shows the error once.
TEST_F(RtdAdoWizard, AMissingTableMadeMeanwhileIsReadWhenChosenAgain) {
  Lite.Sql("DROP TABLE IF EXISTS \"Later\"");
  auto w = NewWizard();
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    TMappingsFrame* m = ToMappingsPage(*w, d, Lite.ConnectionString());
    QLineEdit* edit = m->cbDestination->lineEdit();
    edit->setFocus();
    m->cbDestination->setEditText("Later");
    // Return already finishes the edit. The signal sent after it repeats that for the same choice
    // and must not bring a second message.
    QTest::keyClick(edit, Qt::Key_Return);
    emit edit->editingFinished(); // the focus leaving within the same choice
    EXPECT_EQ(Run.Messages, std::vector<std::string>{"Target table Later not found"});
    EXPECT_FALSE(m->ColumnsRead());
    // Lets the event loop run, so that the next Return counts as a new choice and not as a repeat
    // of the first.
    Pump();
    Lite.Sql("CREATE TABLE \"Later\" (\"No\" INTEGER PRIMARY KEY, \"Qty\" BIGINT)");
    // Opening the list again fetches the names again, although the failed choice came before the
    // table existed.
    m->cbDestination->showPopup();
    m->cbDestination->hidePopup();
    std::vector<std::string> items = Items(m->cbDestination);
    EXPECT_NE(std::find(items.begin(), items.end(), "Later"), items.end());
    m->cbDestination->setEditText("Later");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Run.Messages.size(), 1u);
    EXPECT_TRUE(m->ColumnsRead());
    // Price and Name have no column to go to and stay empty. Next is on all the same, as the key
    // is bound.
    EXPECT_EQ(m->Bindings(), (std::vector<std::string>{"No", "Qty", "", ""}));
    EXPECT_TRUE(TWizardRun::NextEnabled(d));
    return int(mrCancel);
  });
}

// "Build..." opens the data-source dialog centred over the wizard, listing the chosen driver's keywords
// only; values typed carry over where the other driver has the keyword too.
TEST_F(RtdAdoWizard, TheDataSourceDialogOpensOverTheWizardWithItsDriversKeywords) {
  // Reads the grid as "keyword=value" lines. Rows without a keyword are skipped, and a missing
  // value cell counts as an empty value.
  auto keywords = [](TDataSourceDialog* dialog) {
    std::vector<std::string> out;
    for (int r = 0; r < dialog->grKeywords->rowCount(); ++r)
      if (QTableWidgetItem* k = dialog->grKeywords->item(r, 0); k && !k->text().isEmpty())
        out.push_back(k->text().toStdString() + "=" +
                      (dialog->grKeywords->item(r, 1) ? dialog->grKeywords->item(r, 1)->text().toStdString() : ""));
    return out;
  };
  auto choose = [](TDataSourceDialog* dialog, const char* item) {
    int i = dialog->cbSource->findText(item);
    EXPECT_GE(i, 0) << item;
    dialog->cbSource->setCurrentIndex(i);
  };
  // Set once the script runs and captured by reference, so FormAnswer can compare positions; while
  // it is null, a form is simply cancelled.
  TWizardDialog* wizard = nullptr;
  bool asked = false;
  Run.FormAnswer = [&](TModalQuestion& q) {
    auto* dialog = dynamic_cast<TDataSourceDialog*>(q.Form);
    if (!dialog || !wizard) return int(mrCancel);
    asked = true;
    dialog->show();
    // The position of the window frame is reliable only after the show events have been handled.
    Pump();
    const QRect over = wizard->frameGeometry(), shown = dialog->frameGeometry();
    EXPECT_TRUE(over.contains(shown)) << over.x() << "," << over.y() << " " << shown.x() << "," << shown.y();
    // Integer rectangles of odd and even size can have centres one pixel apart, so a difference of
    // 1 is allowed.
    EXPECT_LE(std::abs(over.center().x() - shown.center().x()), 1);
    EXPECT_LE(std::abs(over.center().y() - shown.center().y()), 1);
    // the screen as a user sees it: the dialog over the wizard
    const std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
    std::filesystem::create_directories(dir);
    // Window 0 stands for the whole screen. The picture is saved for viewing and not compared with
    // anything.
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(dir + "/exportWizard-datasource.png"));
    dialog->hide();
    EXPECT_EQ(keywords(dialog), (std::vector<std::string>{"Database=/tmp/x.db", "Timeout=", "SyncPragma=", "NoTXN="}));
    choose(dialog, "Driver: PostgreSQL Unicode");
    // Database belongs to both drivers and keeps its value; the SQLite-only keywords vanish and
    // those of the new driver come up empty.
    EXPECT_EQ(keywords(dialog), (std::vector<std::string>{"Database=/tmp/x.db", "Server=", "Port=", "UID=", "PWD=",
                                                          "SSLmode="}));
    choose(dialog, "Driver: SQLite3");
    EXPECT_EQ(keywords(dialog), (std::vector<std::string>{"Database=/tmp/x.db", "Timeout=", "SyncPragma=", "NoTXN="}));
    return int(mrCancel);
  };
  auto w = NewWizard();
  Run.Execute(*w, [&](TWizardDialog& d) -> int {
    wizard = &d;
    // Moved away from the default place, so that a dialog merely centred on the screen would be
    // unlikely to pass as centred on the wizard.
    d.move(60, 40);
    Pump();
    ToConnectionPage(*w, d);
    TConnectionFrame* c = Ado(*w)->ConnectionFrame;
    TypeConnection(c, "DRIVER=SQLite3;Database=/tmp/x.db");
    QTest::mouseClick(c->Build, Qt::LeftButton);
    EXPECT_EQ(c->ConnectionString->text().toStdString(), "DRIVER=SQLite3;Database=/tmp/x.db"); // cancelled
    return int(mrCancel);
  });
  // The checks on the dialog sit inside FormAnswer; had it not been called with the dialog, they
  // would be skipped without a failure.
  EXPECT_TRUE(asked);
}

// The prefix counts only at the very start of the string, anything else gives an empty name. The
// name is cut at 260 characters, so 300 come back as 260.
TEST(RtdAdoWizardUnits, ExtractFileName) {
  EXPECT_EQ(ExtractFileName("FILE NAME=/a/b.dsn"), "/a/b.dsn");
  EXPECT_EQ(ExtractFileName("DSN=x;FILE NAME=/a"), "");
  EXPECT_EQ(ExtractFileName("FILE NAME=" + std::string(300, 'x')).size(), 260u);
}

} // namespace
