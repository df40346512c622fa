#pragma once
#include <gtest/gtest.h>

#include "controls/forms/tests/FormsTestUtil.h"
#include "controls/taskdialogs/TaskDialogs.h"
#include "support/locale/Translate.h"

// The resource translator with the dialogs' texts, English, the pinned font; no hook left behind.
class TaskDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitFormsTestApp();
    InitializeVornaForms();
    InitializeTaskDialogs();
    if (!Configured) {
      TranslatorClass = &TVornaResourceTranslator::Create;
      FreeTranslator();
      Configured = true;
    }
    Translator().SetLanguage("English");
    TaskDialogDefaultCaption.clear();
  }
  void TearDown() override {
    SetModalAnswerHook(nullptr);
    Translator().SetLanguage("English");
  }
  static inline bool Configured = false;
};
