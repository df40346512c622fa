#pragma once
// Runs the export wizard in its dialog offscreen: the answer hook shows the wizard dialog and hands it to
// the test's script; task dialogs on the way are recorded and closed; pages are grabbed for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>

#include "base/WizDlg.h"
#include "controls/controls/CommonDialogs.h"
#include "controls/forms/ModalAnswer.h"
#include "controls/forms/VornaForms.h"
#include "controls/forms/tests/FormsTestUtil.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "export/RTWiz.h"
#include "support/locale/Translate.h"

struct TWizardRun {
  // Task dialogs (main instruction) seen while the script ran.
  std::vector<std::string> Messages;
  // Answers file dialogs: the file name to return (empty: cancel); the dialog is there to inspect.
  std::function<std::string(QFileDialog&)> FileAnswer;
  // Answers other forms (the data-source dialog): the result to close with.
  std::function<int(TModalQuestion&)> FormAnswer;

  TWizardRun() {
    InitFormsTestApp();
    InitializeVornaForms();
    InitializeTaskDialogs();
    InitializeRtde(); // its texts before the translator scans them
    static bool configured = false;
    if (!configured) {
      TranslatorClass = &TVornaResourceTranslator::Create;
      FreeTranslator();
      configured = true;
    }
    Translator().SetLanguage("English");
    SetModalAnswerHook([this](TModalQuestion& q) { return Answer(q); });
    SetFileDialogHook([this](QFileDialog& d) {
      std::string name = FileAnswer ? FileAnswer(d) : std::string();
      if (name.empty()) return int(QDialog::Rejected);
      d.selectFile(QString::fromStdString(name));
      return int(QDialog::Accepted);
    });
  }
  ~TWizardRun() {
    SetModalAnswerHook(nullptr);
    SetFileDialogHook(nullptr);
  }

  int Answer(TModalQuestion& q) {
    if (auto* dialog = dynamic_cast<TWizardDialog*>(q.Form)) {
      dialog->show();
      Pump();
      int r = fScript ? fScript(*dialog) : int(mrCancel);
      return r;
    }
    if (q.ObjectName == "TTaskDialog") {
      Messages.push_back(q.MainInstruction.empty() ? q.Content : q.MainInstruction);
      return q.Buttons.empty() ? int(mrClose) : q.Buttons.front();
    }
    return FormAnswer ? FormAnswer(q) : int(mrCancel);
  }

  // Shows the wizard; Script drives the dialog and returns the result to close with.
  bool Execute(TRealTimeExportWizard& Wizard, std::function<int(TWizardDialog&)> Script) {
    fScript = std::move(Script);
    bool ok = Wizard.Execute();
    fScript = nullptr;
    return ok;
  }

  static void Next(TWizardDialog& d) {
    d.UpdateActions();
    ASSERT_TRUE(d.GoNextButton()->isEnabled());
    QTest::mouseClick(d.GoNextButton(), Qt::LeftButton);
    Pump();
  }
  static void Back(TWizardDialog& d) {
    d.UpdateActions();
    ASSERT_TRUE(d.GoBackButton()->isEnabled());
    QTest::mouseClick(d.GoBackButton(), Qt::LeftButton);
    Pump();
  }
  static bool NextEnabled(TWizardDialog& d) {
    d.UpdateActions();
    return d.GoNextButton()->isEnabled();
  }
  // The display texts of a view's column, row by row.
  static std::vector<std::string> ColumnTexts(QAbstractItemView* view, int column = 0) {
    std::vector<std::string> out;
    for (int i = 0; i < view->model()->rowCount(); ++i)
      out.push_back(view->model()->index(i, column).data().toString().toStdString());
    return out;
  }
  // build/test-artifacts/exportWizard-<page>.png
  static void Grab(TWizardDialog& d, const std::string& page) {
    std::string dir = std::string(QUELLBAR_BINARY_DIR) + "/test-artifacts";
    std::filesystem::create_directories(dir);
    Pump();
    d.grab().save(QString::fromStdString(dir + "/exportWizard-" + page + ".png"));
  }

private:
  std::function<int(TWizardDialog&)> fScript;
};
