/*
 * Lets the export module run without the terminal around it. RTDEBench owns a store, a host and
 * the module: SetUp builds the first two, and a test then calls Ready for the module before it
 * uses NewExport or Source. The module reaches the store, the browser, the signals and the shader
 * through TTestHost, whose recorders keep what it did for the test to read. Exports get their rows
 * from TStoreDatasets and do nothing with them, so what a test sees is the module's and the
 * manager's own work.
 */
#pragma once
// The export module's test bench: a main store with the system tables, a host that shows one table
// window (a fake browser with current row and selection), a signal manager and shader that record,
// and an export kind "TEST" whose activation fails while its target is "down".
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/wdShader.h"
#include "controls/forms/ModalAnswer.h"
#include "export/RTDE.h"
#include "export/RTWiz.h"
#include "grid/VekBookmarks.h"
#include "grid/action/VekAction.Display.h"
#include "platform/rtl/Exception.h"
#include "platform/vcl/OffscreenHarness.h"
#include "platform/win/Messages.h"
#include "store/tables/VekData.Records.h"
#include "store/tables/VekData.Stores.h"
#include "store/tables/VekData.Tables.h"
#include "store/tables/VekData.Views.h"
#include "terminal/foundation/wdInterfaces.h"
#include "terminal/shell/wdRTDEModule.h"
#include "terminal/sources/ngStorage.h"
#include "terminal/sources/tests/ResourceTestSupport.h"

namespace rtde_test {

// The settings of the TEST kind. Target is the one value they keep, and it decides whether the
// export can start: "down" makes activation fail, an empty text makes the settings invalid.
class TTestSettings : public TRtdSettings {
public:
  std::string Target = "sink";
  void Assign(const TRtdSettings& Source) override {
    auto* s = dynamic_cast<const TTestSettings*>(&Source);
    if (!s) TRtdSettings::Assign(Source);
    Target = s->Target;
    // Called after the copy, so that whoever reacts to the change reads the new Target.
    Change();
  }
  std::unique_ptr<TRtdSettings> NewInstance() const override { return std::make_unique<TTestSettings>(); }
  // A saved element without the attribute loads as "sink", a target that activates.
  void Load(const IXmlNode* Source) override { Target = Source->GetAttr("target", "sink"); }
  void Save(IXmlNode* Target_) const override { Target_->SetAttr("target", Target); }
  bool Valid() const override { return !Target.empty(); }
  std::string Describe() const override { return "Target=" + Target + ";Password=***"; }
  const char* ClassName() const override { return "TTestSettings"; }
};

// An export that writes nowhere: apart from activation its operations are empty, so rows can be
// sent to it without any outside target.
class TTestPublisher : public TRtdPublisher {
public:
  explicit TTestPublisher(TRtdManager* Manager) : TRtdPublisher(Manager) {}
  TRtdSettings* GetSettings() const override { return &fSettings; }
  std::string PublisherName() const override { return "TEST"; }
  // Lets the factory make the kind from its name, with the same Create call that NewExport uses.
  static void Register() {
    TRtdPublisherFactory::Instance().Register("TEST",
                                              [](TRtdManager* m, const std::string& b) -> TRtdPublisher* {
                                                return TRtdPublisher::Create<TTestPublisher>(m, b);
                                              });
  }

protected:
  void DoActivate() override {
    // The text holds a tab and a line break, so tests can see what becomes of such a message where
    // it is stored or shown.
    if (fSettings.Target == "down") throw Exception("target\tgone\r\nfor good");
  }
  void DoShutdown() override {}
  void DoInsertAll(int32_t&) override {}
  void DoDeleteAll() override {}
  void DoInsertRow(int32_t, TVekRecord*, bool) override {}
  void DoUpdateRow(int32_t, int32_t, TVekRecord*, bool) override {}
  void DoDeleteRow(int32_t, TVekRecord*, bool) override {}
  void DoCommit() override {}

private:
  // Mutable because the const GetSettings hands out a pointer through which the settings are
  // changed.
  mutable TTestSettings fSettings;
};

// Datasets over the store's tables named by the binding ("SECS", "TRADES").
class TStoreDatasets : public TRtdDatasetFactory {
public:
  explicit TStoreDatasets(TVekStore* Store) : fStore(Store) {}
  // Null for a binding that names no table in the store.
  TRtdDataset* CreateDataset(const std::string& Binding) override {
    TVekTable* t = fStore->FindTable(Binding);
    if (!t) return nullptr;
    auto* d = new TRtdDataset(Binding);
    d->Caption = Binding;
    // The dataset gets only a raw pointer to its view, so the factory keeps the view, and must
    // live as long as the datasets it made. The vector may grow, as it moves the owning pointers
    // and not the views.
    fViews.emplace_back(t->Select(""));
    d->SetSource(fViews.back().get());
    return d;
  }

private:
  TVekStore* fStore;
  std::vector<std::unique_ptr<TVekView>> fViews;
};

// Writes each append, signal and clear as one line of text, so a test can compare calls and their
// order. Deleting or removing an event leaves no line.
class TRecordingSignals : public TInterfacedObject, public ISignalManager {
public:
  bool AppendEvent(TVekBrowseAction* Action, TCaptionStyle Style, TSignalItemSettings*, int Position,
                   TSignalSeparator Separator, bool AutoReset) override {
    // Name, style, position, separator and reset mode, with the enums as numbers: "append Trades 1
    // 0 2 auto" is style 1, position 0, separator 2.
    Log.push_back("append " + Action->Name() + " " + std::to_string(int(Style)) + " " +
                  std::to_string(Position) + " " + std::to_string(int(Separator)) + " " +
                  (AutoReset ? "auto" : "manual"));
    return true;
  }
  void DeleteEvent(TVekBrowseAction*) override {}
  void SignalEvent(TVekBrowseAction* Action, TVekRecord* Row, bool Silent) override {
    // The row is noted by its STATUS value, read during the call, so a later change of the row
    // does not alter the log.
    Log.push_back("signal " + Action->Name() + " " + VarToStrDef(Row->ValueN("STATUS"), "") +
                  (Silent ? " silent" : ""));
  }
  void RemoveEvent(TVekBrowseAction*, TVekRecord*, bool) override {}
  void ClearEvents(TVekBrowseAction* Action) override { Log.push_back("clear " + Action->Name()); }
  void ClearEvents() override { Log.push_back("clear all"); }
  // Counting is switched off: the object is a plain member of TTestHost, and letting go of the
  // last reference must not delete it.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  std::vector<std::string> Log;
};

class TRecordingShader : public TInterfacedObject, public IShaderManager {
public:
  void Highlight(TVekRecord* Row) override {
    Rows.push_back(VarToStrDef(Row->ValueN("NUMBER"), ""));
    // Adds the flag to those the row has, so a test can check the row itself as well as the list.
    Row->SetRowFlags(Row->RowFlags() + TVekRecordFlags{rfHighlight});
  }
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  std::vector<std::string> Rows;
};

// A browse context of a given code.
class TCodeContext : public resource_test::TFakeBrowseContext {
public:
  explicit TCodeContext(std::string Code) : TFakeBrowseContext({}), fCode(std::move(Code)) {}
  std::string GetCode() override { return fCode; }

private:
  std::string fCode;
};

// A table window as the module reads it.
class TFakeBrowser : public TInterfacedObject, public IVekBrowser {
public:
  // The context is counted and held by the browser, while the view stays the caller's and must
  // outlive it. There is no current row until a test sets Current.
  TFakeBrowser(std::string Code, TVekView* View)
      : Context(new TCodeContext(std::move(Code))), View(View), Selection(nullptr) {}
  void CopyToClipboard(bool) override {}
  IRef<IVekContext> GetContext() override { return IRef<IVekContext>(Context.get()); }
  void SetContext(IVekContext*) override {}
  void CopyParams(TVekParams*) override {}
  void FillParams(TVekParams*) override {}
  uint64_t GetMethods() override { return 0; }
  std::string LayoutCode() override { return {}; }
  IRef<IVekBrowseContext> GetBrowseContext() override { return IRef<IVekBrowseContext>(Context.get()); }
  TVekRecord* GetCurrent() override { return Current; }
  TVekView* GetDataSet() override { return View; }
  bool CanFilter(TVekColumn*) override { return false; }
  TVekView* GetGridView() override { return View; }
  TPoint GetFocused() override { return {}; }
  TVekGridBookmarks* GetSelection() override { return &Selection; }
  void SetFocused(TPoint) override {}
  // Not counted, so references do not free the browser; the test that makes it has to.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  IRef<TCodeContext> Context;
  TVekView* View;
  TVekRecord* Current = nullptr;
  TVekGridBookmarks Selection;
};

// The host as the module sees it. Store and Browser are plain pointers that the bench or the test
// sets and keeps alive; without a Browser there is no active table window.
class TTestHost : public QObject, public TComponentInterface, public IActionsModuleHost {
public:
  // Reports the update as not handled, which leaves the decision to the caller.
  void ContextActionUpdate(TVekCustomAction*, TActionEnabledFunc, bool& Handled) override { Handled = false; }
  bool IsAdministrator() override { return false; }
  void VekExecuteActionUpdate(QObject*) override {}
  bool ActionAccessible(TVekContextAction*) override { return true; }
  IVekBrowser* GetActiveBrowser() override { return Browser; }
  ISignalManager* GetSignalManager() override { return &Signals; }
  IShaderManager* GetShaderManager() override { return &Shader; }
  // There is no broadcast manager here, so a test that needs a broadcast has to pass it to the
  // module itself.
  TBroardcastManager* GetBroadcastManager() override { return nullptr; }
  TVekStore* GetMainStore() override { return Store; }
  void UpdateStatusText(const std::string& Text) override { Status.push_back(Text); }
  void SignalManagerBeginUpdate() override {}
  void NotifySettingsChanged() override {}

  TVekStore* Store = nullptr;
  IVekBrowser* Browser = nullptr;
  TRecordingSignals Signals;
  TRecordingShader Shader;
  std::vector<std::string> Status;
};

// A source that is enabled as told.
class TTestSource : public TRTDEDataSource {
public:
  TTestSource(std::string Name, std::string Caption, bool Enabled = true)
      : TRTDEDataSource(std::move(Name), std::move(Caption)), Enabled(Enabled) {}
  bool GetEnabled() const override { return Enabled; }
  bool Enabled;
};

// The store "AVK" with the system tables of the built-in configuration and two tables to export.
class RTDEBench : public ::testing::Test {
protected:
  void SetUp() override {
    InitOffscreenApplication();
    InitializeRtde();
    TTestPublisher::Register();
    // UseRTDE is global; the old value is put back in TearDown for the tests that follow.
    fWasUsed = UseRTDE;
    UseRTDE = true;
    // the base classes, whatever an earlier test of the process registered
    RegisterRTDEModule([](QObject* Owner) { return new TmdlRTDE(Owner); });
    RegisterVEKManager([](TObject* Owner) { return new TRtdVekManager(Owner); });
    Store = std::make_unique<TVekStore>("AVK");
    Builder = std::make_unique<TVornaIface>(Store.get());
    // The tables have to exist before PopulateEnumTables can fill them.
    Builder->BuildSystemTables();
    Builder->PopulateEnumTables();
    // These names are also the bindings that TStoreDatasets accepts. The tables start empty, with
    // ID as the key.
    for (const char* name : {"SECS", "TRADES"}) {
      TVekTable* t = Store->Tables()->Add(name);
      t->Columns()->Add("ID", dtInt32);
      t->SetPrimaryKey("ID");
    }
    Host = std::make_unique<TTestHost>();
    Host->Store = Store.get();
    fOldHook = SetModalAnswerHook([this](TModalQuestion& q) {
      // Keeps the main instruction, or the content when there is none. Answer is read at each
      // question, so a test can change it between two of them.
      Questions.push_back(q.MainInstruction.empty() ? q.Content : q.MainInstruction);
      return Answer;
    });
  }
  // Takes things down against the order they were built in: the module goes first, as it works
  // with the host and the store, and the store last, as the builder was made over it. The hook is
  // restored after the module is gone, so a question asked while it closes is still answered.
  void TearDown() override {
    Module.reset();
    SetModalAnswerHook(fOldHook);
    UseRTDE = fWasUsed;
    Host.reset();
    Builder.reset();
    Store.reset();
  }
  // A ready module over the store; its exports take datasets from the store's tables.
  TmdlRTDE* Ready() {
    Module.reset(CreateRTDEModule(Host.get()));
    Module->Prepare();
    // Set after Prepare and before any export exists, so that the exports a test creates find the
    // store's tables.
    Module->Manager()->DatasetFactory = IRef<IRtdDatasetFactory>(new TStoreDatasets(Store.get()));
    return Module.get();
  }
  // A new export of kind TEST over a binding with a code from the manager.
  TRtdPublisher* NewExport(const std::string& Binding, bool AutoStart = false,
                           const std::string& Target = "sink") {
    // Needs a module from Ready. The export is made stopped, with its target set last, so a test
    // can prepare a failing start by passing "down".
    TRtdPublisher* p = TRtdPublisher::Create<TTestPublisher>(Module->Manager(), Binding);
    p->Code = Module->Manager()->GenerateCode();
    p->SetAutoStart(AutoStart);
    p->AutoDelay = 2;
    // The cast holds because the publisher was created just above as a TTestPublisher.
    static_cast<TTestSettings*>(p->GetSettings())->Target = Target;
    return p;
  }
  // A registered source with its SYS_RTDESOURCES row, as the terminal registers them.
  TRTDEDataSource* Source(const std::string& Name, const std::string& Caption, bool Enabled = true) {
    // Handed to the module and not freed here; tests may use the returned pointer while the module
    // keeps the source.
    auto* s = new TTestSource(Name, Caption, Enabled);
    Module->AddRTDEDataSource(s);
    Module->StoreToSourcesTable(s);
    return s;
  }
  TVekTable* Table(const char* Name) { return Store->FindTable(Name); }
  // The display text of a cell (a lookup column's too).
  std::string Cell(const char* TableName, int Row, const char* Column) {
    // Row counts from 0 in the view's order and must exist, as it is not checked here.
    TVekView* v = Table(TableName)->GetDefaultView(1);
    return v->Records()[Row]->Format(std::string_view(Column));
  }

  std::unique_ptr<TVekStore> Store;
  std::unique_ptr<TVornaIface> Builder;
  std::unique_ptr<TTestHost> Host;
  std::unique_ptr<TmdlRTDE> Module;
  std::vector<std::string> Questions;
  int Answer = 6; // Yes

private:
  bool fWasUsed = false;
  TModalAnswerHook fOldHook;
};

} // namespace rtde_test
