// The print preview and the about box as a user sees them, on an X server without a compositor (Xvfb,
// started by the test): the about box falls back to its dialog. Screenshots go to
// build/test-artifacts/printPreview.png and aboutBox.png.
#include "terminal/shell/wdPrintPreview.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QTimer>

#include "controls/forms/ModalAnswer.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/shell/wdAboutDialog.h"
#include "terminal/shell/wdLayeredWindow.h"
#include "terminal/shell/wdPrintReport.h"
#include "terminal/shell/wdPrintableReportModule.h"
#include "tests/support/XvfbChild.h"

namespace {

// The report reads its texts from the caller's vector, which must therefore outlive the report and
// stay unchanged while it is in use.
TTableReport SampleReport(std::vector<std::string>& cells) {
  TTableReport r;
  TPrintTable& t = r.Table;
  const char* names[] = {"SECID", "SHORTNAME", "LAST", "CHANGE", "VOLUME", "TIME"};
  for (int c = 0; c < 6; ++c)
    t.Columns.push_back({names[c], c == 1 ? 150.0 : 90.0, c >= 2 && c <= 4 ? taRightJustify : taLeftJustify});
  t.RowCount = 80;
  // Fills the cells row by row, six to a row, the order the Text callback relies on. Row 14 gives
  // 14 * 7 % 91 = 7, so its number columns read "107.40".
  for (int row = 0; row < t.RowCount; ++row)
    for (int c = 0; c < 6; ++c)
      cells.push_back(c == 0   ? "SEC" + std::to_string(row)
                      : c == 1 ? "Security number " + std::to_string(row)
                      : c == 5 ? "12:00:0" + std::to_string(row % 10)
                               : std::to_string(100 + row * 7 % 91) + "." + std::to_string(row % 10) + "0");
  // Captures the vector and not the local report, so the callback still works after the report is
  // returned by value. Row 2, column 3 is cell 15.
  t.Text = [&cells](int row, int c) { return cells[size_t(row) * 6 + c]; };
  t.RowHeight = 18;
  t.HeaderHeight100 = 18;
  t.HiliteStep = 2;
  t.HiliteColor = QColor(232, 240, 250);
  t.Title = "120 - Shares: main board - Securities";
  t.TimeStamp = "Quellbar, 17.12.2026 12:00:00";
  t.CellFont = QFont("DejaVu Sans");
  t.HeaderFont = t.CellFont;
  t.Logo = LoadLogo("PrintingLogo", "English");
  // Comes last, once the rows, sizes and fonts it lays out are set.
  r.Prepare();
  return r;
}

void ShootInChild() {
  InitOffscreenApplication();
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  const std::string out = QUELLBAR_BINARY_DIR "/test-artifacts/";
  std::vector<std::string> cells;
  TTableReport report = SampleReport(cells);
  {
    // The preview holds a pointer to the report; the inner block destroys it first.
    TfmPrintPreview preview(nullptr, &report);
    preview.resize(900, 700);
    preview.show();
    // A grab makes sense only once the window is really on the display.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.Refresh();
    QTest::qWait(300);
    EXPECT_EQ(preview.Preview()->zoomMode(), QPrintPreviewWidget::FitInView);
    EXPECT_EQ(preview.PageCount(), report.PageCount());
    EXPECT_TRUE(preview.grab().save(QString::fromStdString(out + "printPreview.png")));
  }
  // the about box from the host's own pictures
  HostPictureLoader() = [](const std::string& name) {
    return QImage(QString::fromStdString(std::string(QUELLBAR_SOURCE_DIR) + "/host/resources/" + name + ".png"));
  };
  // Both stay false if the about box never reaches the hook, so the checks below fail in that case
  // too.
  bool fallback = false, shot = false;
  // The hook runs inside Display in place of the modal loop, so the picture has to be taken here,
  // before the answer ends the dialog.
  TModalAnswerHook old = SetModalAnswerHook([&](TModalQuestion& q) {
    if (auto* about = dynamic_cast<TdlgAbout*>(q.Form)) {
      fallback = !about->LayeredMode();
      about->show();
      if (QTest::qWaitForWindowExposed(about)) {
        QTest::qWait(200);
        shot = about->grab().save(QString::fromStdString(out + "aboutBox.png"));
      }
      about->hide();
    }
    return int(mrCancel);
  });
  TdlgAbout::Display(nullptr, "1.0  (build 1)", "trader");
  // The hook refers to local variables and must be gone before this function returns.
  SetModalAnswerHook(old);
  EXPECT_TRUE(fallback) << "no compositor: the fallback dialog";
  EXPECT_TRUE(shot);
  HostPictureLoader() = nullptr;
}

} // namespace

// Runs in two processes: the parent starts the test program again under Xvfb, and the variable
// tells the child to take the pictures instead of starting another child. The filter names this
// suite, so the two must be renamed together.
TEST(ScreenshotsUnderXvfb, PrintPreviewAndAboutBox) {
  if (std::getenv("QUELLBAR_SHOTS_CHILD")) {
    ShootInChild();
    return;
  }
  const std::string error = testfiles::RunUnderXvfb("QUELLBAR_SHOTS_CHILD", "wdInfoTests", "ScreenshotsUnderXvfb.*");
  EXPECT_EQ(error, "") << "the screenshots on the X display";
}
