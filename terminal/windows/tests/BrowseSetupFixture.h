#pragma once
// Fixtures of the setup dialog tests: a table window over a small store, framed, with the table style
// scheme and a styler, a window kind that adds a page of its own, and a driver of the modal dialogs.
#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/controls/MDI.h"
#include "controls/forms/ModalAnswer.h"
#include "grid/VornaGridStyle.h"
#include "grid/action/VekGroup.h"
#include "platform/vcl/OffscreenHarness.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "terminal/foundation/wdNamedDocuments.h"
#include "terminal/foundation/wdSettings.h"
#include "terminal/windows/wdBaseBrowseFrame.h"
#include "terminal/windows/wdBrowseSetupDialog.h"
#include "WindowsFixture.h"

// The settings in a fresh folder for one test, with an empty "template.xml" of our own (so the
// built-in templates stay out of what the tests compare).
struct TPrivateSettings {
  std::string Dir;
  TPrivateSettings() {
    char tmpl[] = "/tmp/wdsetupXXXXXX";
    Dir = mkdtemp(tmpl);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(v, (Dir + "/" + v).c_str(), 1);
    FreeSettings();
    const std::string file = Settings().GetTemplates()->FullFileName();
    FreeSettings();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<templates/>\n";
  }
  ~TPrivateSettings() {
    FreeSettings();
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      unsetenv(v);
    std::filesystem::remove_all(Dir);
  }
};

// A table window whose kind adds a page "Quotes" with a mode box, and that counts the sheet calls.
class TSetupTestWindow : public TfrBaseBrowse {
public:
  using TfrBaseBrowse::TfrBaseBrowse;
  bool Customizable = true;
  bool WithPage = false;
  int Makes = 0, Inits = 0, Saves = 0, Drops = 0;
  int Mode = 0;
  int Defaults = 0;
  void SetDefaultLayout() override { ++Defaults; }
  std::unique_ptr<QComboBox> Page;
  IVornaPropertySheets* Sheets = nullptr;
  bool DefaultActionCustomizable() override { return Customizable; }
  void MakePropertySheets(IVornaPropertySheets* s) override {
    ++Makes;
    Sheets = s;
    if (!WithPage) return;
    if (!Page) {
      Page = std::make_unique<QComboBox>();
      Page->setObjectName("cbQuotesMode");
      Page->addItems({"Classic", "Alternative", "Simple"});
      QObject::connect(Page.get(), &QComboBox::activated, [this] {
        if (Sheets) Sheets->CustomSheetChanged();
      });
    }
    s->AddCustomSheet("Quotes", "Quotes", Page.get());
  }
  void InitPropertySheets() override {
    ++Inits;
    if (Page) Page->setCurrentIndex(Mode);
  }
  void SavePropertySheets() override {
    ++Saves;
    if (Page) Mode = Page->currentIndex();
  }
  void DropPropertySheets() override {
    ++Drops;
    Sheets = nullptr;
    if (Page) Page->setParent(nullptr);
  }
  bool CanSwitchFromSheet(QWidget* p) override {
    return !(Page && p == Page.get() && Page->currentIndex() != Mode);
  }
};

class TItemsContext : public TTestBrowseContext {
public:
  using TTestBrowseContext::TTestBrowseContext;
  TVekActionItems* Items = nullptr;
  TVekActionItems* GetItems() override { return Items; }
};

struct BrowseSetupFixture : ::testing::Test {
  static void SetUpTestSuite() { InitOffscreenApplication(); }
  TSourcesScope scope;
  std::unique_ptr<TVekStore> store = std::make_unique<TVekStore>("SetupStore");
  TVekTable* boards = new TVekTable("ENUM_BOARDS");
  TVekTable* secs = new TVekTable("SECS");
  IRef<TItemsContext> ctx;
  TVornaGridScheme scheme;
  TVornaGridStyler styler;
  std::unique_ptr<QWidget> desk = std::make_unique<QWidget>();
  std::unique_ptr<TSetupTestWindow> frame;
  // task dialogs seen (main instruction) and their answers, first to last
  std::vector<std::string> messages;
  std::vector<int> answers;
  TModalAnswerHook oldHook;
  std::function<TVornaCustomScheme*()> oldScheme;

  void SetUp() override {
    store->AddTable(boards);
    store->AddTable(secs);
    boards->Columns()->Add("CODE", dtAnsiString)->SetLength(8);
    boards->Columns()->Add("TITLE", dtAnsiString)->SetLength(30);
    boards->SetPrimaryKey("CODE");
    boards->Insert({"TQBR", "Shares"});
    secs->Columns()->Add("BOARDID", dtAnsiString)->SetLength(8);
    for (const char* n : {"SECID", "SHORTNAME", "ISIN"})
      secs->Columns()->Add(n, dtAnsiString)->SetLength(12);
    for (const char* n : {"PRICE", "VOLUME", "LOTSIZE"})
      secs->Columns()->Add(n, dtDouble);
    secs->Columns()->Add("BoardTitle", "ENUM_BOARDS", "BOARDID", "CODE", "TITLE");
    secs->Insert({"TQBR", "SBER", "Sberbank", "RU0009029540", 250.5, 1000.0, 10.0});
    secs->Insert({"TQBR", "GAZP", "Gazprom", "RU0007661625", 160.25, 2000.0, 10.0});
    ctx = new TItemsContext("Secs", secs);
    ctx->Caption = "Securities";
    ctx->Styler = &styler;
    for (const char* f : {"SECID", "SHORTNAME", "PRICE", "VOLUME", "LOTSIZE"})
      ctx->Fields.Add(f);
    scheme.Name = "Browse";
    scheme.SetCaption("Tables");
    scheme.GetStyles().SetColor(clWindow);
    oldScheme = TfrBaseBrowse::BrowseScheme;
    TfrBaseBrowse::BrowseScheme = [this] { return &scheme; };
    oldHook = SetModalAnswerHook([this](TModalQuestion& q) -> int {
      // a copy runs: the answer may replace Other while it runs
      if (auto other = Other)
        if (int r = other(q)) return r;
      if (q.ObjectName == "TTaskDialog") {
        messages.push_back(q.MainInstruction + "|" + q.Content);
        if (answers.empty()) return mrClose;
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
      }
      if (auto* d = dynamic_cast<TdlgBrowseSetup*>(q.Form)) {
        d->show();
        QApplication::processEvents();
        int r = Drive ? Drive(*d) : mrCancel;
        Shown = d->Client->currentWidget()->objectName().toStdString();
        return r;
      }
      return mrCancel;
    });
    desk->resize(900, 600);
  }
  void TearDown() override {
    SetModalAnswerHook(oldHook);
    TfrBaseBrowse::BrowseScheme = oldScheme;
    frame.reset();
    ctx.reset();
    store.reset();
  }
  TSetupTestWindow& Open(bool FixColumns = true) {
    frame = NewWindow(ctx.get());
    frame->FixColumns = FixColumns;
    return *frame;
  }
  // A framed, displayed window over the context.
  std::unique_ptr<TSetupTestWindow> NewWindow(IVekBrowseContext* Context) {
    auto w = std::make_unique<TSetupTestWindow>(desk.get());
    auto* mdi = new TMDIFrame(desk.get());
    mdi->SetChild(IRef<IMDIChild>(w.get()));
    mdi->SetBounds(0, 0, 700, 400);
    w->SetBrowseContext(Context);
    w->Display();
    return w;
  }
  // Answers modal questions before the fixture does (0: the fixture answers).
  std::function<int(TModalQuestion&)> Other;
  // Opens the window's setup dialog on Page; Drive works it and answers its modal result.
  std::function<int(TdlgBrowseSetup&)> Drive;
  std::string Shown;
  void RunSetup(const std::string& Page, std::function<int(TdlgBrowseSetup&)> Work) {
    Drive = std::move(Work);
    SetupDisplay(frame.get(), Page);
    Drive = nullptr;
  }
  std::vector<std::string> GridColumns() {
    std::vector<std::string> r;
    for (int i = 0; i < frame->Grid->ColCount(); ++i)
      r.push_back(frame->Grid->ColumnByCell(i)->Mapping());
    return r;
  }
};
