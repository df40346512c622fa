#pragma once
// A desktop of test windows with its sheet tabs: the fixture of the desktop's navigation and dialog tests.
#include <gtest/gtest.h>

#include <memory>

#include "terminal/shell/tests/ShellFixture.h"

class TDesktopTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    UseTemporaryXdgFolders(); // the dialogs read and write the profile
    InitOffscreenApplication();
    TfrBaseChild::RegisterFactory(&TTestChild::Class());
  }
  void SetUp() override {
    host = std::make_unique<TTestHost>(true);
    m = host->Manager.get();
    m->Empty();
    m->Snapping().Switch(false);
  }
  void TearDown() override { host.reset(); }
  TMDIBoard* Board() { return m->GetActiveBoard(); }
  std::unique_ptr<TTestHost> host;
  TMDIManager* m = nullptr;
};
