/*
 * Builds the editors of real indicators on an offscreen panel, changes them as a user would, and
 * checks that the value reaches the indicator and the listener. PrepareEditors creates the widgets
 * and ties them to the properties, and ReleaseEditors unties them. The last test checks where
 * labels and editors land for a wide and a narrow panel.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <memory>

#include "controls/controls/VornaNumberEdit.h"
#include "platform/vcl/OffscreenHarness.h"
#include "terminal/charts/wdIndicators.Editors.h"
#include "terminal/charts/wdTechIndicators.h"

namespace {

struct TCountingListener : IPropertyListener {
  int changes = 0;
  void PropertyChanged() override { ++changes; }
  bool AllowExit() override { return true; }
};

struct IndicatorEditors : ::testing::Test {
  static void SetUpTestSuite() {
    InitOffscreenApplication();
    InitializeIndicators();
  }
  QWidget panel;
  TCountingListener listener;
  // Editors are laid out from the panel's width, so it needs a size before PrepareEditors runs.
  void SetUp() override { panel.resize(300, 400); }
  // Gives null for an unknown property, for one without an editor at the moment, and for a widget
  // of another type, so tests assert the result first.
  template <class T> T* EditorOf(TIndicator& i, const char* property) {
    TIndicatorProperty* p = i.GetProperties().Find(property);
    return p ? dynamic_cast<T*>(p->Control()) : nullptr;
  }
};

TEST_F(IndicatorEditors, PeriodIsClampedThroughTheEdit) {
  TMovingAverage ma(nullptr);
  ma.PrepareEditors(&panel, &listener);
  auto* edit = EditorOf<TVornaNumberEdit>(ma, "Period");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->AsInteger(), ma.Period);
  edit->selectAll();
  QTest::keyClicks(edit, "1000");
  EXPECT_EQ(edit->AsInteger(), 999);
  EXPECT_EQ(ma.Period, 999);
  // Typing may notify at each key, so counting starts only after it.
  const int before = listener.changes;
  edit->SetAsInteger(999); // the same value: nothing stored, nobody told
  EXPECT_EQ(listener.changes, before);
  edit->SetAsInteger(14);
  EXPECT_EQ(ma.Period, 14);
  EXPECT_EQ(listener.changes, before + 1);
  // leaving an edit with no number shows the stored value again
  edit->SetText("");
  // No focus is lost in the test, so the signal that ends editing is sent by hand.
  Q_EMIT edit->editingFinished();
  EXPECT_EQ(edit->AsInteger(), 14);
  ma.ReleaseEditors();
  EXPECT_EQ(ma.GetProperties().Items(0)->Control(), nullptr);
}

TEST_F(IndicatorEditors, TransparencySliderShowsTheComplement) {
  TMovingAverage ma(nullptr);
  ma.PrepareEditors(&panel, &listener);
  auto* slider = EditorOf<QSlider>(ma, "Transparency");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->minimum(), 15);
  EXPECT_EQ(slider->maximum(), 235);
  EXPECT_EQ(slider->tickInterval(), 5);
  // The slider shows 255 minus the stored value, so its range of 15 to 235 stands for
  // transparencies from 240 down to 20.
  EXPECT_EQ(slider->value(), 255 - ma.Transparency());
  slider->setValue(15);
  EXPECT_EQ(ma.Transparency(), 240);
  slider->setValue(235);
  EXPECT_EQ(ma.Transparency(), 20);
}

TEST_F(IndicatorEditors, PercentAndMethodEditors) {
  TEnvelope env(nullptr);
  TIndicatorProperty* dev = env.GetProperties().Find("Deviation");
  ASSERT_NE(dev, nullptr);
  auto* fp = dynamic_cast<TFloatProperty*>(dev);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fp->Decimals(), 2);
  env.PrepareEditors(&panel, &listener);
  // the caption carries the type's suffix
  bool labelled = false;
  for (QWidget* w : env.GetProperties().Edits())
    if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == "Deviation,%:") labelled = true;
  EXPECT_TRUE(labelled);
  auto* edit = EditorOf<TVornaNumberEdit>(env, "Deviation");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->MaxLength(), 2 + 3);
  edit->SetAsDouble(250);
  EXPECT_DOUBLE_EQ(env.Deviation, 100);
  edit->SetAsDouble(0.35);
  EXPECT_DOUBLE_EQ(env.Deviation, 0.35);

  TMovingAverage ma(nullptr);
  auto* method = dynamic_cast<TEnumerationProperty*>(ma.GetProperties().Find("Method"));
  ASSERT_NE(method, nullptr);
  // The names are shown without the "ma" prefix they share.
  EXPECT_EQ(method->Items(), (std::vector<std::string>{"Simple", "Weight", "Exponent"}));
  ma.PrepareEditors(&panel, &listener);
  auto* list = EditorOf<QComboBox>(ma, "Method");
  ASSERT_NE(list, nullptr);
  list->setCurrentIndex(2);
  EXPECT_EQ(ma.Method(), maExponent);
  // "Name" and "Tag" get no editor
  EXPECT_EQ(ma.GetProperties().Find("Name"), nullptr);
  EXPECT_EQ(ma.GetProperties().Find("Tag"), nullptr);
}

TEST_F(IndicatorEditors, LayoutByPanelWidth) {
  EXPECT_EQ(CommonEnumPrefix({"maSimple", "maWeight", "maExponent"}), "ma");
  EXPECT_EQ(CommonEnumPrefix({"ab", "ac"}), "");
  for (int width : {300, 120}) {
    SCOPED_TRACE(width);
    QWidget p;
    p.resize(width, 400);
    TMovingAverage ma(nullptr);
    ma.PrepareEditors(&p, nullptr);
    const auto& edits = ma.GetProperties().Edits();
    ASSERT_GE(edits.size(), 2u);
    auto* label = qobject_cast<QLabel*>(edits[0]);
    ASSERT_NE(label, nullptr);
    QWidget* editor = edits[1];
    EXPECT_EQ(label->x(), 16);
    // At width 300 the editor starts at 120 + 16 = 136 and is 180 - 32 = 148 wide; at 120 it
    // starts at 64 and is 40 wide.
    EXPECT_EQ(editor->x(), width * 2 / 5 + 16);
    EXPECT_EQ(editor->width(), std::max(width * 3 / 5 - 32, 1));
    // A label that fits its column shares the editor's row, 4 lower; otherwise it takes the row
    // and the editor moves down by 16.
    const bool fits = label->width() < width * 2 / 5 - 4;
    if (fits) {
      EXPECT_EQ(editor->y(), 24);
      EXPECT_EQ(label->y(), 28);
    } else {
      EXPECT_EQ(label->y(), 24);
      EXPECT_EQ(editor->y(), 40);
    }
    // the next row starts 4 below this editor
    auto* next = qobject_cast<QLabel*>(edits[2]);
    ASSERT_NE(next, nullptr);
    const bool nextFits = next->width() < width * 2 / 5 - 4;
    // QRect::bottom() is the last row inside the widget, so 1 is added to get past it. The 4 of a
    // fitting label is taken off to get the top of its row.
    EXPECT_EQ(next->y() - (nextFits ? 4 : 0), editor->geometry().bottom() + 1 + 4);
  }
}

} // namespace
