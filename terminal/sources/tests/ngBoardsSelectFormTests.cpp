/*
 * Drives the board chooser both through its entry functions and as a form built by hand. Small
 * market trees are made in memory, and an answer hook stands in for the modal loop: it receives
 * the form, works it as a user would and returns the modal result. The tests then compare the
 * returned flag and the ids text. Every test calls InitOffscreenApplication first, since widgets
 * need a running application. The hook and the application font are global, so both are put back
 * after use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/sources/ngBoardsSelectForm.h"
#include "terminal/sources/ngMarketsTree.h"

namespace {

// A group with the boards given as (code, traded).
struct TGroup {
  // Nests three levels below Root and hangs the boards under the third, which is the node the
  // chooser takes. The second argument runs on from 2, 3 and 4 to 5 and up, so no two nodes share
  // it.
  TGroup(std::initializer_list<std::pair<const char*, bool>> boards) {
    TMarketEntity* e = Root.AddChild(1, 2, "stock", "Stocks", 0, true, false);
    TMarketEntity* m = e->AddChild(1, 3, "shares", "Shares", 0, true, false);
    Group = m->AddChild(100, 4, "main", "Main boards", 0, true, false);
    int id = 5;
    for (auto [code, traded] : boards)
      Group->AddChild(0, id++, code, std::string("Board ") + code, 0, traded, false);
  }
  TMarketEntity Root{etRoot, nullptr};
  // A plain pointer to a node hung below Root; it owns nothing.
  TMarketEntity* Group;
};

// Keeps the hook installed for one scope. The hooks here capture locals by reference, so they must
// be gone before those locals are. The destructor sets an empty hook and not the earlier one, so
// two of these must not be nested.
struct THook {
  explicit THook(TModalAnswerHook hook) { SetModalAnswerHook(std::move(hook)); }
  ~THook() { SetModalAnswerHook({}); }
};

// The centre is in the coordinates of the list's viewport, which is why the mouse events below go
// to viewport() and not to the list itself.
QPoint RowCenter(TdlgSelectBoards* d, int row) {
  return d->BoardList->visualItemRect(d->BoardList->item(row)).center();
}

} // namespace

// The number of traded boards picks the path: with none the call fails, a single one is taken
// without asking, and with several the All flag decides between "ALL" and the dialog.
TEST(SelectBoards, ByTradedCount) {
  InitOffscreenApplication();
  int asked = 0;
  THook hook([&](TModalQuestion&) {
    ++asked;
    return int(mrCancel);
  });
  struct Case {
    const char* What;
    TGroup Group;
    bool All;
    bool Result;
    const char* Ids;
    int Asked;
  };
  Case cases[] = {{"none traded", TGroup{{"A", false}}, false, false, "", 0},
                  {"one of three", TGroup{{"A", false}, {"B", true}, {"C", false}}, false, true, "B", 0},
                  {"several, all", TGroup{{"A", true}, {"B", true}}, true, true, "ALL", 0},
                  {"several, dialog cancelled", TGroup{{"A", true}, {"B", true}}, false, false, "", 1}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.What);
    asked = 0;
    // Starting from "junk" shows that ids is overwritten in failing cases too, where an empty text
    // is expected.
    std::string ids = "junk";
    EXPECT_EQ(SelectBoards(c.Group.Group, c.All, ids), c.Result);
    EXPECT_EQ(ids, c.Ids);
    EXPECT_EQ(asked, c.Asked);
  }
}

TEST(SelectBoards, DialogRules) {
  InitOffscreenApplication();
  // SMAL is not traded, so the list rows are 0 TQBR, 1 TQBS and 2 TQDE. A press on row 1 therefore
  // has to give TQBS.
  TGroup g{{"TQBR", true}, {"SMAL", false}, {"TQBS", true}, {"TQDE", true}};
  struct Case {
    const char* What;
    std::function<void(TdlgSelectBoards*)> Drive;
    int Answer;
    bool Result;
    const char* Ids;
  } cases[] = {
      {"all as opened", [](TdlgSelectBoards*) {}, mrOk, true, "ALL"},
      {"press on a board",
       [](TdlgSelectBoards* d) { QTest::mousePress(d->BoardList->viewport(), Qt::LeftButton, {}, RowCenter(d, 1)); },
       mrOk, true, "TQBS"},
      {"two selected give the last",
       [](TdlgSelectBoards* d) {
         // The custom state allows one row only, so multiple selection is set by hand, and after
         // the radio button, which would otherwise reset it. Rows 0 and 2 are then selected and
         // the later one, TQDE, is the answer.
         d->rbCustom->setChecked(true);
         d->BoardList->setSelectionMode(QAbstractItemView::MultiSelection);
         d->BoardList->item(0)->setSelected(true);
         d->BoardList->item(2)->setSelected(true);
       },
       mrOk, true, "TQDE"},
      {"cancelled", [](TdlgSelectBoards*) {}, mrCancel, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    THook hook([&](TModalQuestion& q) {
      auto* d = dynamic_cast<TdlgSelectBoards*>(q.Form);
      // ASSERT_TRUE returns without a value, which a lambda returning int cannot do, so the check
      // is followed by a return of its own.
      EXPECT_TRUE(d);
      if (!d)
        return int(mrCancel);
      EXPECT_EQ(d->windowTitle(), "Main boards");
      EXPECT_EQ(d->BoardList->count(), 3); // the untraded board is not offered
      EXPECT_EQ(d->BoardList->item(1)->text(), "Board TQBS");
      d->show();
      c.Drive(d);
      return c.Answer;
    });
    std::string ids = "junk";
    EXPECT_EQ(SelectBoardsDialog(g.Group, ids), c.Result);
    EXPECT_EQ(ids, c.Ids);
  }
}

TEST(SelectBoards, RadioButtonsListAndDoubleClick) {
  InitOffscreenApplication();
  TGroup g{{"TQBR", true}, {"TQBS", true}};
  TdlgSelectBoards d;
  d.Prepare(g.Group);
  d.show();
  QCoreApplication::processEvents();
  // findChild looks a widget up by its object name, so these lines tie each name to the member
  // that holds the widget.
  EXPECT_EQ(d.findChild<QWidget*>("rbAll"), d.rbAll);
  EXPECT_EQ(d.findChild<QWidget*>("rbCustom"), d.rbCustom);
  EXPECT_EQ(d.findChild<QWidget*>("BoardList"), d.BoardList);
  EXPECT_EQ(d.findChild<QWidget*>("Ok"), d.Ok);
  EXPECT_EQ(d.findChild<QWidget*>("Cancel"), d.Cancel);
  QDir().mkpath(QUELLBAR_BINARY_DIR "/test-artifacts");
  QImage shot = d.grab().toImage();
  EXPECT_TRUE(shot.save(QUELLBAR_BINARY_DIR "/test-artifacts/SelectBoards.png"));
  // the selected rows are drawn in the highlight colour
  QColor high = d.BoardList->palette().color(QPalette::Active, QPalette::Highlight);
  // Goes from viewport to list coordinates by adding the viewport's position, and then to those of
  // the form, which are the pixels of the shot as long as the device pixel ratio is 1.
  QPoint inList = d.BoardList->mapTo(&d, RowCenter(&d, 0) + d.BoardList->viewport()->pos());
  EXPECT_EQ(shot.pixelColor(inList.x() - 60, inList.y()).rgb(), high.rgb());
  EXPECT_TRUE(d.rbAll->isChecked());
  EXPECT_EQ(d.BoardList->selectionMode(), QAbstractItemView::MultiSelection);
  EXPECT_EQ(d.BoardList->selectedItems().size(), 2);
  EXPECT_TRUE(d.Ok->isEnabled());
  d.rbCustom->click();
  EXPECT_EQ(d.BoardList->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_TRUE(d.BoardList->selectedItems().isEmpty());
  EXPECT_FALSE(d.Ok->isEnabled());
  // a double click with Ok disabled does nothing; after a press on a board it accepts
  d.BoardList->setCurrentItem(nullptr);
  d.BoardListDblClick();
  EXPECT_EQ(d.ModalResult(), mrNone);
  d.rbAll->click();
  QTest::mousePress(d.BoardList->viewport(), Qt::LeftButton, {}, RowCenter(&d, 0));
  EXPECT_TRUE(d.rbCustom->isChecked());
  EXPECT_TRUE(d.Ok->isEnabled());
  EXPECT_EQ(d.ResultIds(), "TQBR");
  // Counting clicks shows that the double click accepts by way of the Ok button, and does so once.
  int clicked = 0;
  QObject::connect(d.Ok, &QPushButton::clicked, [&] { ++clicked; });
  QTest::mouseDClick(d.BoardList->viewport(), Qt::LeftButton, {}, RowCenter(&d, 0));
  EXPECT_EQ(clicked, 1);
}

// Whatever the font, every control of the chooser lies whole inside its client area, none over
// another, and buttons and radio buttons are at least as tall as their text needs.
TEST(SelectBoards, ControlsInsideTheClientAreaAtEveryFontSize) {
  InitOffscreenApplication();
  const QFont saved = QApplication::font();
  TGroup g{{"TQBR", true}, {"TQBS", true}};
  for (int points : {8, 9, 12, 16}) {
    SCOPED_TRACE(points);
    QFont f = saved;
    f.setPointSize(points);
    QApplication::setFont(f);
    THook hook([&](TModalQuestion& q) {
      auto* d = dynamic_cast<TdlgSelectBoards*>(q.Form);
      EXPECT_TRUE(d);
      if (!d)
        return int(mrCancel);
      d->show();
      // The show and layout events must be handled before the geometry is read.
      QCoreApplication::processEvents();
      const QWidget* controls[] = {d->rbAll, d->rbCustom, d->BoardList, d->Bevel, d->Ok, d->Cancel};
      for (const QWidget* w : controls) {
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        // geometry() is relative to the parent, so this comparison holds for direct children of
        // the form.
        EXPECT_TRUE(d->rect().contains(w->geometry()))
            << w->objectName().toStdString() << " lies outside the client area at " << points << " points";
        for (const QWidget* other : controls)
          if (other != w)
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << w->objectName().toStdString() << " over " << other->objectName().toStdString();
      }
      // The list and the bevel are left out, as the rule about text height concerns buttons and
      // radio buttons.
      for (const QWidget* w : {static_cast<QWidget*>(d->rbAll), static_cast<QWidget*>(d->rbCustom),
                               static_cast<QWidget*>(d->Ok), static_cast<QWidget*>(d->Cancel)})
        EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString() << " cuts its text";
      if (points == 16)
        d->grab().save(QUELLBAR_BINARY_DIR "/test-artifacts/SelectBoards16pt.png");
      return int(mrCancel);
    });
    std::string ids;
    SelectBoardsDialog(g.Group, ids);
  }
  // The font belongs to the whole application and would otherwise carry over into later tests.
  QApplication::setFont(saved);
}
