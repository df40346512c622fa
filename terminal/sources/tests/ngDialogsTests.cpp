// The go-online and sign-on conflict dialogs: their texts, buttons, keys, layout and the rule that a
// second question while one is open gets 0.
#include "terminal/sources/tests/ClientOwner.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QTest>
#include <QTimer>

#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/sources/ngGoOnlineDialog.h"
#include "terminal/sources/ngKordentConflictDialog.h"
#include "terminal/sources/ngAVK.h"
#include "terminal/sources/ngMainStandIn.h"

namespace {

// The hook is global and answers the program's modal questions in place of a user. The destructor
// removes it even when an assertion leaves the test early, so it never outlives the locals it
// captured.
struct THook {
  explicit THook(TModalAnswerHook H) { SetModalAnswerHook(std::move(H)); }
  ~THook() { SetModalAnswerHook(nullptr); }
};

void SaveArtifact(const QImage& Image, const char* Name) {
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  Image.save(QString(QUELLBAR_BINARY_DIR "/test-artifacts/") + Name + ".png");
}

} // namespace

TEST(ngGoOnlineDialog, OffersSwitchAndContinueAndAsksOnlyOnce) {
  InitOffscreenApplication();
  // Starts at -1 so that a 0 afterwards proves the inner call was made and returned 0.
  int inner = -1;
  THook hook([&](TModalQuestion& q) {
    EXPECT_EQ(q.ObjectName, "dlgGoOnline");
    EXPECT_EQ(q.Caption, "Online mode switching");
    EXPECT_EQ(q.Buttons, (std::vector<int>{mrOk, mrCancel}));
    // The inner call has to return without reaching the hook; if it asked again, the hook would
    // call itself without end.
    inner = GoOnlineDialog(nullptr); // a second question while this one is open
    return int(mrOk);
  });
  EXPECT_EQ(GoOnlineDialog(nullptr), mrOk);
  EXPECT_EQ(inner, 0);
}

TEST(ngKordentConflictDialog, KeysButtonsAndLayout) {
  InitOffscreenApplication();
  // Here 0 means that the hook gives no answer, so the real window opens and its keys and buttons
  // can be tried.
  THook hook([](TModalQuestion&) { return 0; }); // let the dialog show itself
  struct {
    const char* what;
    std::function<void(TdlgKordentConflict&)> act;
    int result;
  } cases[] = {
      {"Escape means Data with delay", [](TdlgKordentConflict& d) { QTest::keyClick(&d, Qt::Key_Escape); }, mrNo},
      {"Enter means Switch to active", [](TdlgKordentConflict& d) { QTest::keyClick(&d, Qt::Key_Return); }, mrYes},
      {"Logout", [](TdlgKordentConflict& d) { d.btnLogout->click(); }, mrCancel},
      {"closing the window means Logout", [](TdlgKordentConflict& d) { d.close(); }, mrCancel},
  };
  for (auto& c : cases) {
    bool probed = false;
    // KordentConflictDialog does not return until the dialog is closed, so the timer is started
    // first and fires inside the dialog's own event loop.
    QTimer::singleShot(50, [&] {
      TdlgKordentConflict* d = dynamic_cast<TdlgKordentConflict*>(QApplication::activeModalWidget());
      // The dialog isn't necessarily reported as the active modal widget, so the visible top-level
      // windows are searched as a second way to find it.
      if (!d)
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* k = dynamic_cast<TdlgKordentConflict*>(w); k && k->isVisible()) d = k;
      ASSERT_NE(d, nullptr);
      if (!probed) {
        probed = true;
        // The picture and the checks on it come before the action, because the action closes the
        // dialog. Colours are read three pixels inside each pane, away from its edge.
        QImage shot = d->grab().toImage();
        SaveArtifact(shot, "KordentConflictDialog");
        // window-coloured content pane above a button panel of the dialog colour
        QColor pane = shot.pixelColor(d->ContentPane->x() + 3, d->ContentPane->y() + 3);
        QColor panel = shot.pixelColor(d->ButtonPanel->x() + 3, d->ButtonPanel->y() + 3);
        EXPECT_EQ(pane, d->palette().color(QPalette::Base));
        EXPECT_NE(pane, panel);
        EXPECT_EQ(d->MainInstruction->text(), "Autorization error");
        EXPECT_EQ(d->MainInstruction->palette().color(QPalette::WindowText), MainInstructionColor());
        EXPECT_GT(d->MainInstruction->font().pointSizeF(), d->ContentText->font().pointSizeF());
        EXPECT_FALSE(d->MainIcon->pixmap().isNull()) << "the warning icon is set on show";
      }
      // Escape and closing the window are different answers: Escape keeps the delayed data, mrNo,
      // while closing logs out, mrCancel.
      c.act(*d);
    });
    EXPECT_EQ(KordentConflictDialog(nullptr), c.result) << c.what;
  }
}

namespace {

// Looks like a finished version check: the answer code is set in the constructor and the version
// details come through IVersionAnswer, so no request is needed.
class TVersionJob : public TAVKJob, public IVersionAnswer {
public:
  TVersionJob(uint32_t Code, bool Newer) : fNewer(Newer) {
    fType = qjtCheckVersion;
    SetAnswerCode(Code);
  }
  std::string ClassName() const override { return "TVersionJob"; }
  bool HasNewVersion() const override { return fNewer; }
  std::string LatestVersion() const override { return "4.2.0.315"; }
  std::string DownloadPath() const override { return "download/quellbar/setup.exe"; }

private:
  bool fNewer;
};

} // namespace

TEST(ngAVKClientVersion, ANewerVersionOffersTheDownloadPage) {
  InitOffscreenApplication();
  TMainStandIn main;
  TNoDiskCache cache;
  TTestClientOwner owner;
  TAVKClient client(main.Handle(), cache, owner);
  client.GetProfile = [](TAVKProfile& p) {
    p.httpHost = "data.quellbar.test";
    // The update host differs from the data host, so the opened address shows which of the two was
    // used.
    p.httpAppUpdateHost = "update.quellbar.test";
    p.Port = 1;
    return true;
  };
  ASSERT_TRUE(client.Connect("", ""));
  std::vector<std::string> opened;
  // Collects the address instead of opening a browser.
  client.OnOpenUrl = [&](const std::string& u) { opened.push_back(u); };
  std::vector<TModalQuestion> asked;
  int answer = 1;
  THook hook([&](TModalQuestion& q) {
    asked.push_back(q);
    return answer;
  });
  // asked and opened are running totals over the cases. The first asks and opens; the second asks,
  // but mrClose opens nothing, so the totals are 2 and 1. No newer version, or a 404 even with one
  // claimed, asks nothing and leaves them there.
  struct {
    uint32_t code;
    bool newer;
    int answer;
    size_t asked, opened;
  } cases[] = {{200, true, 1, 1, 1}, {200, true, mrClose, 2, 1}, {200, false, 1, 2, 1}, {404, true, 1, 2, 1}};
  for (auto& c : cases) {
    answer = c.answer;
    TVersionJob job(c.code, c.newer);
    client.OnAvkReadyCheckVersion(&job);
    EXPECT_EQ(asked.size(), c.asked);
    EXPECT_EQ(opened.size(), c.opened);
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].MainInstruction, "The software installed on your computer is out of date");
  // the task dialog collapses the display form's two blanks when it shows the text
  EXPECT_EQ(asked[0].Content, "A new distributive of Quellbar 4.2 (build 315) is available on official site.");
  EXPECT_EQ(asked[0].Buttons, (std::vector<int>{1, mrClose}));
  // The address is put together from https, the update host of the profile and the path the job
  // delivered.
  EXPECT_EQ(opened[0], "https://update.quellbar.test/download/quellbar/setup.exe");
}
