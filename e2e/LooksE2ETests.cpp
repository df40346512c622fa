// How the desktop's windows come forward, as a user sees them on an X display with a window manager
// (Xvfb and openbox started by the test): a window opened over a maximised one, a window chosen in the
// Window menu and every window after Tile are each in full view; the order book's columns fill its
// width. Pictures: build/test-artifacts/looks-*.png.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/E2EFixture.h"
#include "e2e/E2EXDisplay.h"

namespace {

class E2ELooks : public E2EFixture {
protected:
  void SetUp() override {
    E2EFixture::SetUp();
    ASSERT_TRUE(X.Managed()) << "no X display with a window manager (the xvfb, openbox and x11-utils packages)";
  }
  std::unique_ptr<TE2ETerminal> StartOnX() {
    QJsonArray rules{QJsonObject{{"match", "dlgSelectBoards"}, {"result", 1}}};
    auto t = std::make_unique<TE2ETerminal>(
        Home, *Sim, std::vector<std::string>{"-nocheckupdate", "/LOGON", "ANONYMOUS"},
        std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + X.Display,
                                 "QUELLBAR_TEST_ANSWERS=" + QJsonDocument(rules).toJson(QJsonDocument::Compact).toStdString()});
    return t;
  }
  // Opens a window from its action and waits for its rows; its index.
  int Open(TE2ETerminal& t, const std::string& Action, const std::string& Class, int Rows = 1) {
    const int before = int(t.Windows().size());
    if (!t.Fire(Action))
      return -1;
    const QJsonObject o = t.WaitFor("windows", [&](const QJsonObject& w) {
      const QJsonArray list = w.value("windows").toArray();
      return list.size() > before && list.last().toObject().value("class").toString().toStdString() == Class &&
             list.last().toObject().value("rows").toInt() >= Rows;
    });
    return o.isEmpty() ? -1 : int(o.value("windows").toArray().size()) - 1;
  }
  QImage Grab(TE2ETerminal& t, const std::string& What) {
    const std::string path = Dir->Path() + "/grab-" + What + ".png";
    if (!t.Command("grab " + What + " " + path).value("ok").toBool())
      return {};
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
  }
  static QJsonObject Window(TE2ETerminal& t, int Index) { return t.Windows().at(Index).toObject(); }
  // The window's title bar as the main window shows it equals the window's own: nothing lies over it.
  bool TitleInView(TE2ETerminal& t, int Index) {
    const QJsonObject g = Window(t, Index).value("place").toObject();
    const QImage main = Grab(t, "main"), own = Grab(t, std::to_string(Index));
    if (main.isNull() || own.isNull())
      return false;
    const int h = std::min(16, own.height()), x = g.value("x").toInt(), y = g.value("y").toInt();
    return main.copy(x, y, own.width(), h) == own.copy(0, 0, own.width(), h);
  }
  // Waits for the title to come into view (the caption flashes when a window is chosen).
  bool WaitTitleInView(TE2ETerminal& t, int Index) {
    for (int i = 0; i < 50; ++i) {
      if (TitleInView(t, Index))
        return true;
      ::usleep(100000);
    }
    return false;
  }
  void SaveShot(TE2ETerminal& t, const char* Name) {
    const QString dir = QString(QUELLBAR_BINARY_DIR) + "/test-artifacts";
    QDir().mkpath(dir);
    t.Command("grab main " + (dir + "/looks-" + Name + ".png").toStdString());
  }
  TXDisplay X;
};

// The news window lies above every sheet; maximised, it covers the sheet whole. Whatever covers it, a
// window the user opens or chooses in the Window menu is in full view and active.
TEST_F(E2ELooks, AWindowOpenedOrChosenOverAMaximisedOneComesToTheFront) {
  auto t = StartOnX();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Command("place main 0 0 1600 900").value("ok").toBool());
  const int secs = Open(*t, "tbxi_grp17_Secs", "TfrBrowseTable", 10);
  const int news = Open(*t, "News", "TfrBrowseNews", 1);
  ASSERT_GE(secs, 0) << t->Output();
  ASSERT_GE(news, 0) << t->Output();
  // the news window (above every sheet) out of the way of the windows the sheet cascades
  ASSERT_TRUE(t->Command("place " + std::to_string(news) + " 900 500 600 300").value("ok").toBool());
  auto maximise = [&](int Index) {
    ASSERT_TRUE(t->Command("caption " + std::to_string(Index) + " maximize").value("ok").toBool());
    ASSERT_EQ(Window(*t, Index).value("state").toString(), "maximized");
  };
  auto chooseInWindowMenu = [&](int Index) {
    const QJsonObject menu = t->Command("menu miWindow");
    EXPECT_TRUE(menu.value("ok").toBool()) << Text(menu);
    QString item;
    int goTo = 0;
    for (const QJsonValue v : menu.value("items").toArray()) {
      const QString text = v.toObject().value("text").toString();
      if (text.startsWith("&") && text.endsWith(" - " + Window(*t, Index).value("caption").toString().section(" - ", -1)))
        item = text;
      goTo += QString(text).remove('&') == "Go to Window...";
    }
    EXPECT_EQ(goTo, 1) << Text(menu);
    EXPECT_FALSE(item.isEmpty()) << Text(menu);
    const QJsonObject picked = t->Command("pick " + QString(item).remove('&').toStdString());
    EXPECT_TRUE(picked.value("ok").toBool()) << item.toStdString() << " " << Text(picked) << " " << Text(menu);
  };
  // opened while the securities window is maximised on the sheet
  maximise(secs);
  int trades = Open(*t, "tbxi_grp17_AllTrades", "TfrBrowseTable", 1);
  ASSERT_GE(trades, 0) << t->Output();
  EXPECT_TRUE(Window(*t, trades).value("active").toBool());
  EXPECT_TRUE(WaitTitleInView(*t, trades)) << "opened behind a maximised window of its sheet";
  ASSERT_TRUE(t->Command("caption " + std::to_string(secs) + " maximize").value("ok").toBool()); // restores it
  ASSERT_TRUE(t->Command("place " + std::to_string(secs) + " 0 0 700 500").value("ok").toBool());
  // opened while the news window is maximised above the sheet
  maximise(news);
  const int listing = Open(*t, "tbxi_grp17_Listing", "TfrBrowseTable", 1);
  ASSERT_GE(listing, 0) << t->Output();
  EXPECT_TRUE(Window(*t, listing).value("active").toBool());
  EXPECT_TRUE(WaitTitleInView(*t, listing)) << "opened behind the maximised news window";
  SaveShot(*t, "opened-over-maximised");
  // chosen in the Window menu while the news window is maximised
  maximise(news);
  ASSERT_FALSE(TitleInView(*t, secs));
  chooseInWindowMenu(secs);
  EXPECT_TRUE(WaitTitleInView(*t, secs)) << "the chosen window stays behind the news window";
  EXPECT_TRUE(Window(*t, secs).value("active").toBool()) << Text(t->Command("windows"));
  SaveShot(*t, "chosen-in-window-menu");
  // chosen while a window of its own sheet covers it
  ASSERT_TRUE(t->Command("focus " + std::to_string(trades)).value("ok").toBool());
  ASSERT_TRUE(t->Command("place " + std::to_string(trades) + " 0 0 900 600").value("ok").toBool());
  ASSERT_FALSE(TitleInView(*t, secs));
  chooseInWindowMenu(secs);
  EXPECT_TRUE(WaitTitleInView(*t, secs)) << "the chosen window stays behind one of its sheet";
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

TEST_F(E2ELooks, TileShowsEveryWindowInFull) {
  auto t = StartOnX();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Command("place main 0 0 1600 900").value("ok").toBool());
  std::vector<int> open;
  for (auto [action, cls] : {std::pair{"tbxi_grp17_Secs", "TfrBrowseTable"}, std::pair{"tbxi_grp17_AllTrades", "TfrBrowseTable"},
                             std::pair{"News", "TfrBrowseNews"}, std::pair{"tbxi_grp17_Listing", "TfrBrowseTable"}}) {
    open.push_back(Open(*t, action, cls, 1));
    ASSERT_GE(open.back(), 0) << action;
  }
  // one of them maximised, the others piled up
  ASSERT_TRUE(t->Command("caption " + std::to_string(open[1]) + " maximize").value("ok").toBool());
  ASSERT_TRUE(t->Fire("TileWindows"));
  const QJsonArray windows = t->Windows();
  ASSERT_EQ(windows.size(), qsizetype(open.size()));
  for (int i = 0; i < windows.size(); ++i) {
    const QJsonObject a = windows.at(i).toObject().value("place").toObject();
    EXPECT_EQ(windows.at(i).toObject().value("state").toString(), "normal") << i;
    for (int j = i + 1; j < windows.size(); ++j) {
      const QJsonObject b = windows.at(j).toObject().value("place").toObject();
      const bool apart = a.value("x").toInt() + a.value("width").toInt() <= b.value("x").toInt() ||
                         b.value("x").toInt() + b.value("width").toInt() <= a.value("x").toInt() ||
                         a.value("y").toInt() + a.value("height").toInt() <= b.value("y").toInt() ||
                         b.value("y").toInt() + b.value("height").toInt() <= a.value("y").toInt();
      EXPECT_TRUE(apart) << "windows " << i << " and " << j << " overlap: " << Text(a) << " " << Text(b);
    }
    EXPECT_TRUE(WaitTitleInView(*t, i)) << "window " << i << " is covered after Tile";
  }
  SaveShot(*t, "tiled");
  EXPECT_EQ(t->Quit(), 0);
}

// The order book's default template fits its columns to the window: at every width they fill it, with
// their titles whole.
TEST_F(E2ELooks, TheOrderBooksColumnsFillItsWidth) {
  auto t = StartOnX();
  ASSERT_TRUE(t->WaitForSession()) << t->Output();
  ASSERT_TRUE(t->Command("place main 0 0 1600 900").value("ok").toBool());
  const int secs = Open(*t, "tbxi_grp17_Secs", "TfrBrowseTable", 10);
  ASSERT_GE(secs, 0) << t->Output();
  // the order book of the current security (the first row)
  const int book = Open(*t, "Quotes", "TfrBrowseQuotes", 2);
  ASSERT_GE(book, 0) << Text(t->Command("windows")) << Text(t->Command("questions"));
  struct TWidth {
    int Width;
    const char* Shot;
  };
  QDir().mkpath(QString(QUELLBAR_BINARY_DIR) + "/test-artifacts");
  for (const TWidth& w : {TWidth{700, "orderbook-wide"}, TWidth{170, "orderbook-narrow"}}) {
    ASSERT_TRUE(t->Command("place " + std::to_string(book) + " 900 40 " + std::to_string(w.Width) + " 420").value("ok").toBool());
    const QJsonObject rows = t->Command("rows " + std::to_string(book) + " 5");
    const QJsonArray shown = rows.value("shown").toArray();
    QStringList names;
    for (const QJsonValue c : shown) {
      names << c.toObject().value("name").toString();
      EXPECT_TRUE(c.toObject().value("fits").toBool()) << w.Width << ": the title is cut " << Text(c.toObject());
    }
    EXPECT_EQ(names, (QStringList{"QUANTITYB", "PRICE", "QUANTITYS"})) << w.Width << " " << Text(rows);
    EXPECT_GT(rows.value("client").toInt(), 0) << Text(rows);
    EXPECT_NEAR(rows.value("extent").toInt(), rows.value("client").toInt(), 1)
        << w.Width << ": the columns do not fill the window " << Text(rows);
    t->Command("grab " + std::to_string(book) + " " + QUELLBAR_BINARY_DIR + "/test-artifacts/looks-" + w.Shot + ".png");
  }
  EXPECT_TRUE(Unanswered(*t).empty()) << Text(t->Command("questions"));
  EXPECT_EQ(t->Quit(), 0);
}

} // namespace
