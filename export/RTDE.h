#pragma once
// The real-time export model: datasets (a binding, a live view, hidden and naming lists, the
// publishers using it), publishers (one export of a dataset to a target, with its settings), the
// manager that owns both and reads and writes the configuration, the publisher registry and the texts of
// section "RTDE". Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/RtdTimer.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/StringList.h"
#include "platform/xml/zrXML.h"
#include "store/tables/VekData.Views.h"
#include "store/values/Progress.h"

class TRtdManager;
class TRtdDataset;
class TRtdPublisher;

enum TRtdStatus : uint8_t { stClosed = 0, stActive = 1, stFailed = 2 };

// The translated text of Key in section "RTDE".
std::string Translation(const std::string& Key, const std::string& Default);
// "%s: %s" of the exception's class name and message (the current exception when none is given).
std::string ExceptionReason(std::exception_ptr e = std::current_exception());

// One string per child element Tag with a non-empty "value": name=value when it has a "name".
void LoadStrings(const IXmlNode* Node, TStrings& List, const std::string& Tag);
void SaveStrings(IXmlNode* Node, const TStrings& List, const std::string& Tag);

class TRtdSettings : public TObject {
public:
  ~TRtdSettings() override = default;
  // Raises OnChange, or counts the change while frozen.
  void Change();
  void Freeze() { ++FLockCount; }
  void Unlock();
  // Runs Body between Freeze and Unlock (Unlock also when it throws), so its changes count as one.
  template <class F> void Frozen(F&& Body) {
    Freeze();
    try {
      Body();
    } catch (...) {
      Unlock();
      throw;
    }
    Unlock();
  }
  std::function<void(TRtdSettings*)> OnChange;

  // Copies another settings object of the same kind (inside Freeze/Unlock of this one); raises
  // EConvertError for another kind.
  virtual void Assign(const TRtdSettings& Source);
  // A new, default object of the same class (no OnChange).
  virtual std::unique_ptr<TRtdSettings> NewInstance() const;
  virtual void Load(const IXmlNode* Source) = 0;
  virtual void Save(IXmlNode* Target) const = 0;
  virtual bool Valid() const { return true; }
  virtual std::string Describe() const = 0;
  virtual const char* ClassName() const = 0;

private:
  int32_t FLockCount = 0;
  int32_t FChangeCount = 0;
};

class TRtdDataset : public TObject {
public:
  explicit TRtdDataset(const std::string& Binding);
  ~TRtdDataset() override;

  const std::string& Binding() const { return FBinding; }
  std::string Caption;
  TVekView* Source() const { return FHandler.View(); }
  void SetSource(TVekView* View) { FHandler.SetView(View); }
  // Nothing when absent or empty.
  const TStrings* Hidden() const { return FHidden && FHidden->Count() ? FHidden.get() : nullptr; }
  const TStrings* Naming() const { return FNaming && FNaming->Count() ? FNaming.get() : nullptr; }
  void SetHidden(const TStrings* List);
  void SetNaming(const TStrings* List);
  bool Ready() const;
  virtual TDateTime Today() const;

  void Acquire() { ++FUsage; }
  // Frees the dataset (and it leaves its manager's list) when the count falls to 0 or below.
  void Release();
  void Attach(TRtdPublisher* Publisher);
  void Detach(TRtdPublisher* Publisher);
  const std::vector<TRtdPublisher*>& Publishers() const { return FPublishers; }
  int32_t Usage() const { return FUsage; }
  // Handler called when the dataset is freed; one per owner (a later one replaces it).
  void FreeNotification(const void* Owner, std::function<void(TRtdDataset*)> Handler);
  void RemoveFreeNotification(const void* Owner);

private:
  friend class TRtdManager;
  void Handle(TVekView* View, PVekEvent Event);

  std::string FBinding;
  std::vector<TRtdPublisher*> FPublishers;
  int32_t FUsage = 0;
  TVekViewHandler FHandler;
  std::unique_ptr<TStringList> FHidden, FNaming;
  TRtdManager* FManager = nullptr;
  std::vector<std::pair<const void*, std::function<void(TRtdDataset*)>>> FFreeNotifies;
};

class IRtdDatasetFactory : public virtual IInterface {
public:
  // A new dataset for the binding (the caller owns it), or nothing.
  virtual TRtdDataset* CreateDataset(const std::string& Binding) = 0;
};

class TRtdDatasetFactory : public TInterfacedObject, public IRtdDatasetFactory {};

class TRtdPublisher {
public:
  virtual ~TRtdPublisher();
  TRtdPublisher(const TRtdPublisher&) = delete;
  TRtdPublisher& operator=(const TRtdPublisher&) = delete;

  // Constructs a publisher of class T over the manager and binding: T's constructor makes its settings
  // and target objects, then the common steps run; "Unsupported binding: %s" frees it again.
  template <class T> static T* Create(TRtdManager* Manager, const std::string& Binding) {
    T* p = new T(Manager);
    try {
      p->Construct(Binding);
    } catch (...) {
      Free(p);
      throw;
    }
    return p;
  }
  // Shuts the publisher down, detaches it, takes it out of its manager's list and deletes it.
  static void Free(TRtdPublisher* Publisher);

  TRtdManager* Manager() const { return FManager; }
  TRtdDataset* DataSet() const { return FDataSet; }
  TRtdStatus Status() const { return FStatus; }
  const std::string& Reason() const { return FReason; }
  int32_t MaxRow() const { return FMaxRow; }
  bool DataOK() const { return FDataOK; }
  TRtdTimer* Timer() const { return FTimer.get(); }
  std::string Code;
  bool AutoStart() const { return FAutoStart; }
  void SetAutoStart(bool Value) { FAutoStart = Value; }
  int32_t AutoDelay = 0;
  std::function<void(TRtdPublisher*)> OnChange;
  std::function<void(TRtdPublisher*)> OnUpdate;

  void Activate(bool Force);
  void Shutdown();
  void Reactivate();
  void SetSettings(const TRtdSettings& Value) { GetSettings()->Assign(Value); }

  virtual void Process(PVekEvent Event);
  virtual void Load(const IXmlNode* Source);
  virtual void Save(IXmlNode* Target) const;
  virtual std::string Describe(bool Actual) const;
  virtual TRtdSettings* GetSettings() const = 0;
  virtual std::string PublisherName() const = 0;

protected:
  explicit TRtdPublisher(TRtdManager* Manager);
  // The common construction steps (timer, dataset, manager's list, settings' OnChange).
  void Construct(const std::string& Binding);
  void SetStatus(TRtdStatus Status, const std::string& Reason);
  void Updated();

  virtual void DoActivate() = 0;
  virtual void DoShutdown() = 0;
  virtual void DoInsertAll(int32_t& Count) = 0;
  virtual void DoDeleteAll() = 0;
  virtual void DoReloadAll();
  virtual void DoInsertRow(int32_t Index, TVekRecord* Row, bool Immediate) = 0;
  virtual void DoUpdateRow(int32_t OldIndex, int32_t NewIndex, TVekRecord* Row, bool Immediate) = 0;
  virtual void DoDeleteRow(int32_t Index, TVekRecord* Row, bool Immediate) = 0;
  virtual void DoCommit() = 0;

  int32_t FMaxRow = -1;
  bool FDataOK = false;

private:
  friend class TRtdManager;
  void SetDataset(TRtdDataset* Value);
  void TimerTick();

  TRtdManager* FManager;
  TRtdDataset* FDataSet = nullptr;
  TRtdStatus FStatus = stClosed;
  std::string FReason;
  std::unique_ptr<TRtdTimer> FTimer;
  bool FAutoStart = true;
};

using TRtdPublisherClass = std::function<TRtdPublisher*(TRtdManager* Manager, const std::string& Binding)>;

class TRtdManager : public TObject, public IOwnedObject {
public:
  explicit TRtdManager(TObject* Owner = nullptr);
  ~TRtdManager() override;
  TObject* GetOwner() const override { return FOwner; }

  IRef<IRtdDatasetFactory> DatasetFactory;

  TRtdDataset* GetDataset(const std::string& Binding);
  TRtdPublisher* Find(const std::string& Code) const;
  const std::vector<TRtdDataset*>& Datasets() const { return FDatasets; }
  const std::vector<TRtdPublisher*>& Publishers() const { return FPublishers; }
  // Frees every publisher (each shuts down first).
  void ClearPublishers();

  void Load(const IXmlNode* Node) {
    if (Node) DoLoad(Node);
  }
  void Save(IXmlNode* Node) const {
    if (Node) DoSave(Node);
  }

protected:
  virtual void DoLoad(const IXmlNode* Node);
  virtual void DoSave(IXmlNode* Node) const;

private:
  friend class TRtdPublisher;
  friend class TRtdDataset;
  TObject* FOwner;
  std::vector<TRtdDataset*> FDatasets;     // owned
  std::vector<TRtdPublisher*> FPublishers; // owned, in creation order
};

// Orders names as the registries do: case-blind.
struct TRtdNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class TRtdPublisherFactory {
public:
  static TRtdPublisherFactory& Instance();
  // Keeps the first class registered under a name.
  void Register(const std::string& Name, TRtdPublisherClass Class);
  // The class of the name (case-blind), or nothing.
  TRtdPublisherClass GetClass(const std::string& Name) const;
  // The registered names, sorted without regard to case.
  std::vector<std::string> Names() const;

private:
  std::map<std::string, TRtdPublisherClass, TRtdNameLess> FItems;
};

// The library's start-up: language texts and the publisher kinds; safe to call twice.
void InitializeRtde();
