/*
 * Checks the data link folder functions and the data source dialog while XDG_DATA_HOME points at a
 * temporary folder. The dialog test drives one dialog through a chain of steps against a temporary
 * SQLite file; values set early are still present for later checks, so the order of steps matters.
 * A second dialog then covers a refused driver.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "DbServers.h"
#include "controls/forms/tests/FormsTestUtil.h"
#include "platform/ado/ADODB.h"
#include "platform/ado/DataLinks.h"
#include "platform/ado/DataSourceDialog.h"

namespace {

struct DataLinks : ::testing::Test {
  std::string Home = dbtest::TempDir();
  // Home is initialised before this body runs, so the folder already exists when the variable
  // starts to name it.
  DataLinks() { setenv("XDG_DATA_HOME", Home.c_str(), 1); }
  ~DataLinks() override {
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(Home);
  }
};

TEST_F(DataLinks, FolderMadePrivateOnFirstUseAndFilesListedSorted) {
  std::string dir = DataLinkDir();
  EXPECT_EQ(dir, Home + "/quellbar/DataLinks");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Two names match despite the case of their extension; "c.dsn.bak" has .dsn in the middle, so a
  // plain substring search would wrongly list it.
  for (const char* name : {"b.dsn", "A.DSN", "notes.txt", "c.dsn.bak"})
    std::ofstream(dir + "/" + name) << "[ODBC]\n";
  std::filesystem::create_directory(dir + "/folder.dsn");
  EXPECT_EQ(GetDataLinkFiles(), (std::vector<std::string>{"A.DSN", "b.dsn"}));
  EXPECT_TRUE(GetDataLinkFiles(Home + "/none").empty());
}

TEST_F(DataLinks, DataSourceDialogRoundTripsAndTestsTheConnection) {
  InitFormsTestApp();
  dbtest::SqliteFile lite;
  TDataSourceDialog d(nullptr);
  ASSERT_GE(d.cbSource->findText("Driver: SQLite3"), 0);
  // The braces around 10;000 must survive the round trip, since its semicolon would otherwise end
  // the value; SQLite3 needs none and comes back bare.
  d.SetConnectionString("DRIVER={SQLite3};Database=" + lite.Path + ";Timeout={10;000}");
  EXPECT_EQ(d.cbSource->currentText().toStdString(), "Driver: SQLite3");
  EXPECT_EQ(d.ConnectionString(), "DRIVER=SQLite3;Database=" + lite.Path + ";Timeout={10;000}");
  d.SetConnectionString("Timeout=1000");
  EXPECT_EQ(d.TestConnection(), "");
  // The driver's keywords are offered, empty ones are left out, a spare row takes more.
  QTableWidget* g = d.grKeywords;
  bool database = false;
  for (int r = 0; r < g->rowCount(); ++r)
    database |= g->item(r, 0) && g->item(r, 0)->text() == "Database";
  EXPECT_TRUE(database);
  EXPECT_TRUE(!g->item(g->rowCount() - 1, 0) || g->item(g->rowCount() - 1, 0)->text().isEmpty());
  // A password is shown masked and kept as typed.
  d.SetValue("PWD", "s3cret");
  d.resize(420, 600);
  d.show();
  int pwd = -1;
  for (int r = 0; r < g->rowCount(); ++r)
    if (g->item(r, 0) && g->item(r, 0)->text() == "PWD") pwd = r;
  ASSERT_GE(pwd, 0);
  QStyleOptionViewItem option;
  option.initFrom(g);
  QModelIndex cell = g->model()->index(pwd, 1);
  auto* delegate = static_cast<QStyledItemDelegate*>(g->itemDelegateForColumn(1));
  QWidget* editor = delegate->createEditor(g->viewport(), option, cell);
  ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
  EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->echoMode(), QLineEdit::Password);
  delete editor;
  // The cell looks like one holding six stars, not like one holding the password.
  d.SetValue("X", "******");
  // Both texts are six characters long, so a difference between the images comes from masking and
  // not from length.
  d.SetValue("Y", "s3cret");
  // Selection or current cell highlighting would colour one of the cells and spoil the image
  // comparison.
  g->clearSelection();
  g->setCurrentItem(nullptr);
  auto cellImage = [&](const std::string& key) {
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->item(r, 0) && g->item(r, 0)->text().toStdString() == key) {
        // Scrolling comes first because visualRect depends on the scroll position.
        g->scrollToItem(g->item(r, 0));
        QRect rect = g->visualRect(g->model()->index(r, 1));
        return g->viewport()->grab(rect).toImage();
      }
    return QImage();
  };
  QImage shown = cellImage("PWD");
  // A null image means the keyword row was not found; two such misses would compare equal below.
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown, cellImage("X"));
  EXPECT_NE(shown, cellImage("Y"));
  EXPECT_NE(d.ConnectionString().find("PWD=s3cret"), std::string::npos);
  // A library path in place of a registered driver is refused.
  TDataSourceDialog bad(nullptr);
  bad.SetConnectionString("DRIVER=/tmp/evil.so;Database=x");
  bad.cbSource->setCurrentIndex(-1);
  bad.SetValue("DRIVER", "/tmp/evil.so");
  EXPECT_NE(bad.TestConnection(), "");
}

} // namespace
