/*
 * Checks which windows CancelModalForms closes and how many it reports, both inside a running
 * modal loop and outside one. In the first test each table row opens one form, calls the function
 * from a timer while ShowModal is running, and compares the counts and the modal result. The
 * second test shows three windows without a modal loop and checks which of them stay visible.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/vcl/OffscreenHarness.h"
#include <QColorDialog>
#include <QTimer>

#include "base/wdBaseDialog.h"
#include "controls/forms/VornaForms.h"
#include "terminal/foundation/wdModalForms.h"

namespace {


class TOfflineDialog : public TdlgBase {
public:
  bool CanWorkOffline() const override { return true; }
};

// Shows Form modally and, from inside its loop, calls CancelModalForms with each pair of flags in turn.
std::vector<int> CountsInsideModal(TVornaForm& form, std::vector<std::pair<bool, bool>> calls, int& result) {
  std::vector<int> counts;
  // ShowModal blocks, so the calls are queued beforehand and run once its loop turns. The
  // references stay valid because this function returns only after the loop has ended.
  QTimer::singleShot(0, [&] {
    for (auto [messages, offline] : calls) counts.push_back(CancelModalForms(messages, offline));
    // A form that no call cancelled is closed here with mrOk, so a wrong count fails the test
    // instead of hanging it.
    if (form.ModalResult() == 0) form.SetModalResult(mrOk);
  });
  result = form.ShowModal();
  return counts;
}

} // namespace

// The last call of each row closes the form. A false first flag spares the forms named TTaskDialog
// and TMessageForm, and a false second flag spares a dialog whose CanWorkOffline is true.
TEST(CancelModalForms, ByKindOfForm) {
  InitOffscreenApplication();
  struct Case {
    const char* Kind;
    std::vector<std::pair<bool, bool>> Calls;
    std::vector<int> Counts;
  } cases[] = {
      {"form", {{false, false}}, {1}},
      {"TTaskDialog", {{false, true}, {true, false}}, {0, 1}},
      {"TMessageForm", {{false, false}, {true, true}}, {0, 1}},
      {"offline", {{true, false}, {false, true}}, {0, 1}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TVornaForm> form;
    if (std::string(c.Kind) == "offline")
      form = std::make_unique<TOfflineDialog>();
    else
      form = std::make_unique<TVornaForm>();
    // rfind with position 0 matches only at the start, so the kinds beginning with T become object
    // names while "form" and "offline" leave the name unset.
    if (std::string(c.Kind).rfind("T", 0) == 0) form->setObjectName(c.Kind);
    int result = 0;
    EXPECT_EQ(c.Counts, CountsInsideModal(*form, c.Calls, result)) << c.Kind;
    EXPECT_EQ(mrCancel, result) << c.Kind;
  }
}

TEST(CancelModalForms, StandardDialogsAndPlainForms) {
  InitOffscreenApplication();
  QColorDialog colours;
  colours.setOption(QColorDialog::DontUseNativeDialog);
  colours.show();
  TVornaForm plain; // neither modal nor a base dialog: stays
  plain.show();
  TdlgBase dialog; // a base dialog shown without a modal loop: closed
  dialog.show();
  EXPECT_EQ(2, CancelModalForms(false, false));
  EXPECT_FALSE(colours.isVisible());
  EXPECT_TRUE(plain.isVisible());
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(0, CancelModalForms(true, true));
}
