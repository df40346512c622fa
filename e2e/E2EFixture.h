#pragma once
// A test's own home folder and simulator, and the terminal started in it.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "e2e/E2ETerminal.h"

#include <unistd.h>

class E2EFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ClearProxyEnvironment();
    Dir = std::make_unique<TTempDir>();
    Home = MakeE2EHome(Dir->Path(), "home");
    Sim = std::make_unique<TE2ESim>(Home, SimOptions());
    ASSERT_TRUE(Sim->Started()) << "the simulator did not start";
  }
  virtual std::vector<std::string> SimOptions() { return {}; }
  // The terminal, logged on anonymously without the version check; every board choice answered OK,
  // then Rules (given with the environment, so they answer the questions of the start too).
  std::unique_ptr<TE2ETerminal> Start(std::vector<std::string> Args = {"-nocheckupdate", "/LOGON", "ANONYMOUS"},
                                      QJsonArray Rules = {}) {
    Rules.prepend(QJsonObject{{"match", "dlgSelectBoards"}, {"result", 1}});
    return std::make_unique<TE2ETerminal>(
        Home, *Sim, std::move(Args),
        std::vector<std::string>{"QUELLBAR_TEST_ANSWERS=" + QJsonDocument(Rules).toJson(QJsonDocument::Compact).toStdString()});
  }
  // The questions no rule answered.
  static std::vector<std::string> Unanswered(TE2ETerminal& T) {
    std::vector<std::string> out;
    for (const QJsonValue v : T.Questions())
      if (!v.toObject().value("matched").toBool())
        out.push_back(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString());
    return out;
  }
  static std::string Text(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
  }
  std::unique_ptr<TTempDir> Dir;
  std::string Home;
  std::unique_ptr<TE2ESim> Sim;
};

// Makes a folder and its files unwritable until destroyed. chmod does not stop root, so as root the
// files and the folder are made immutable (chattr +i, ext4 and most Linux file systems) instead.
class TReadOnlyFolder {
public:
  explicit TReadOnlyFolder(std::string Folder) : fFolder(std::move(Folder)) {
    fDone = ::geteuid() == 0 ? Run("chattr -R +i '" + fFolder + "'") : Run("chmod -R a-w '" + fFolder + "'");
  }
  ~TReadOnlyFolder() { ::geteuid() == 0 ? Run("chattr -R -i '" + fFolder + "'") : Run("chmod -R u+w '" + fFolder + "'"); }
  bool Done() const { return fDone; }

private:
  static bool Run(const std::string& Command) { return std::system((Command + " 2>&1").c_str()) == 0; }
  std::string fFolder;
  bool fDone = false;
};
