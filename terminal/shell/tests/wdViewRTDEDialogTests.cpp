/*
 * Drives the RTDE event dialog against a small SYS_RTDELOG table and checks its caption, buttons,
 * texts and pictures. The fixture adds five records and opens its own view by TIME. The dialog
 * tests then display a record through the single dialog instance, pump the queued events and read
 * the widgets. Dialog and view both work on the bench's table, so tear-down deletes the dialog,
 * then the view, and only then the bench.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "platform/rtl/DateTime.h"
#include "terminal/foundation/wdProfile.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/shell/tests/RTDEModuleFixture.h"
#include "terminal/shell/wdViewRTDEDialog.h"

using namespace rtde_test;

namespace {

class RTDEEventViewer : public RTDEBench {
protected:
  void SetUp() override {
    RTDEBench::SetUp();
    Log = Table("SYS_RTDELOG");
    // Numbers 001 to 005 get the statuses C, A, F, C, A. The picture indexes expected below rest
    // on this: Row(2) is an F and Row(4) an A.
    for (int i = 0; i < 5; ++i)
      Add("00" + std::to_string(i + 1), "CAFCA"[i], "reason " + std::to_string(i + 1));
    View.reset(Log->Select("TIME"));
  }
  void TearDown() override {
    // Existing() does not create a dialog, so this also works after a test in which the dialog has
    // already freed itself.
    if (TdlgViewRTDE* v = TdlgViewRTDE::Existing()) delete v;
    View.reset();
    RTDEBench::TearDown();
  }
  TVekRecord* Add(const std::string& Number, char Status, const std::string& Reason) {
    TVekRecord* r = Log->NewRow(true);
    r->SetValueN("NUMBER", Number);
    // Each record is 0.001 day, about 86 seconds, later than the one before, so TIME order equals
    // insertion order and a record added by a test sorts last.
    r->SetValueN("TIME", Variant::FromDate(45000.5 + 0.001 * ++fTick));
    r->SetValueN("STATUS", std::string(1, Status));
    r->SetValueN("REASON", Reason);
    return Log->Records()->Add(r);
  }
  TVekRecord* Row(int i) { return View->Records()[i]; }
  // The posted show request and Qt's events.
  static void Pump() {
    for (int i = 0; i < 5; ++i) {
      ProcessMessages();
      QApplication::processEvents();
    }
  }
  TdlgViewRTDE* Show(TVekRecord* r) {
    TdlgViewRTDE* v = TdlgViewRTDE::Instance();
    // The dialog must walk in the same order as View; only then does Row(i) appear as position i +
    // 1 in the caption.
    v->SetOrderBy("TIME");
    v->Display(r, true);
    Pump();
    return v;
  }
  TVekTable* Log = nullptr;
  std::unique_ptr<TVekView> View;
  int fTick = 0;
};

TEST_F(RTDEEventViewer, CaptionAndButtonsFollowThePosition) {
  TdlgViewRTDE* v = Show(Row(2));
  EXPECT_TRUE(v->isVisible()); // modeless by default
  EXPECT_EQ(v->Caption(), "RTDE Event - 3/5");
  EXPECT_TRUE(v->Back->isEnabled());
  EXPECT_TRUE(v->Next->isEnabled());
  EXPECT_EQ(v->laNumber->text().toStdString(), "003");
  EXPECT_EQ(v->laStatus->text().toStdString(), Row(2)->Format("STATUS.TEXT"));
  EXPECT_EQ(v->laTIme->text().size(), 8); // hh:mm:ss
  EXPECT_EQ(v->meDescription->toPlainText().toStdString(), "reason 3");
  EXPECT_EQ(v->ImageIndex, 2);
  QTest::mouseClick(v->Next, Qt::LeftButton);
  QTest::mouseClick(v->Next, Qt::LeftButton);
  EXPECT_EQ(v->Caption(), "RTDE Event - 5/5");
  EXPECT_FALSE(v->Next->isEnabled());
  EXPECT_EQ(v->ImageIndex, 1); // the fifth row is active
}

TEST_F(RTDEEventViewer, AnInsertedRowUpdatesTheCountOnly) {
  TdlgViewRTDE* v = Show(Row(4));
  EXPECT_FALSE(v->Next->isEnabled());
  // Nothing is pumped after this insertion, so the dialog has to follow the table's change at
  // once. The new record sorts after 005: the position stays 5, the count becomes 6 and Next has
  // somewhere to go.
  Add("006", 'C', "later");
  EXPECT_EQ(v->Caption(), "RTDE Event - 5/6");
  EXPECT_TRUE(v->Next->isEnabled());
  EXPECT_EQ(v->laNumber->text().toStdString(), "005");
}

TEST_F(RTDEEventViewer, ClearingTheLogForgetsTheRowShown) {
  TdlgViewRTDE* v = Show(Row(2));
  Row(0)->Delete(); // another row: the position moves
  EXPECT_EQ(v->Caption(), "RTDE Event - 2/4");
  EXPECT_EQ(v->laNumber->text().toStdString(), "003");
  Log->Clear();
  EXPECT_EQ(v->CurrentRow(), nullptr);
  EXPECT_EQ(v->Caption(), "RTDE Event");
  EXPECT_FALSE(v->Back->isEnabled());
  EXPECT_FALSE(v->Next->isEnabled());
  EXPECT_TRUE(v->laNumber->text().isEmpty());
  QTest::mouseClick(v->Next, Qt::LeftButton); // nothing to walk to
  EXPECT_EQ(v->CurrentRow(), nullptr);
}

TEST_F(RTDEEventViewer, ARowOutsideTheViewAndAnUnknownLetter) {
  TdlgViewRTDE* v = TdlgViewRTDE::Instance();
  // The filter keeps the X record out of the dialog's rows, hence index -1 and no position in the
  // caption.
  v->SetFilter("STATUS = 'C'");
  TVekRecord* odd = Add("007", 'X', "odd");
  v->Display(odd, true);
  Pump();
  EXPECT_EQ(v->IndexOfRow(), -1);
  EXPECT_EQ(v->Caption(), "RTDE Event");
  EXPECT_FALSE(v->Back->isEnabled());
  EXPECT_FALSE(v->Next->isEnabled());
  EXPECT_EQ(v->ImageIndex, -1);
  EXPECT_FALSE(v->StateImage->isVisibleTo(v));
}

TEST_F(RTDEEventViewer, ModalWhenTheProfileSaysSoAndCloseClosesModeless) {
  TdlgViewRTDE* v = Show(Row(0));
  ASSERT_TRUE(v->isVisible());
  QTest::mouseClick(v->Close, Qt::LeftButton);
  Pump();
  // Qt does not run deferred deletions from a bare processEvents() call outside an event loop, so
  // they are sent explicitly.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TdlgViewRTDE::Existing(), nullptr); // freed when closed

  Settings().GetProfile()->ModalDialogs = true;
  int asked = 0;
  // The hook answers in place of a user; its counter proves that the dialog was shown modally
  // exactly once.
  SetModalAnswerHook([&](TModalQuestion& q) {
    ++asked;
    EXPECT_EQ(q.Caption, "RTDE Event - 2/5");
    return 2;
  });
  TdlgViewRTDE* m = TdlgViewRTDE::Instance();
  m->SetOrderBy("TIME");
  m->Display(Row(1), true);
  Pump();
  Settings().GetProfile()->ModalDialogs = false;
  EXPECT_EQ(asked, 1);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TdlgViewRTDE::Existing(), nullptr);
}

TEST_F(RTDEEventViewer, PicturesByStatus) {
  const QColor expected[] = {QColor(128, 128, 0), QColor(0, 170, 0), QColor(200, 0, 0)};
  for (int i = 0; i < 3; ++i) {
    QImage img = RtdeStatePicture(i).toImage();
    EXPECT_EQ(img.size(), QSize(48, 48));
    EXPECT_EQ(img.pixelColor(10, 24), expected[i]) << i;
  }
}

} // namespace
