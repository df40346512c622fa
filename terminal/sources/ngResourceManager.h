#pragma once
// The resource manager: every open resource of both data sources, one owning list per resource class,
// created with the first resource and dropped with the last. A resource freed by anyone leaves its
// list (its destructor tells the manager). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "terminal/sources/ngResource.h"

class TResList {
public:
  TResList(std::type_index Class) : fClass(Class) {}
  std::type_index Class() const { return fClass; }
  TResourceType Kind() const;
  int Count() const { return int(fItems.size()); }
  TAVKBaseResource* Items(int Index) const { return fItems[size_t(Index)].get(); }
  std::vector<std::unique_ptr<TAVKBaseResource>>& List() { return fItems; }

private:
  std::type_index fClass;
  std::vector<std::unique_ptr<TAVKBaseResource>> fItems;
};

class TNGResourceManager {
public:
  TNGResourceManager();
  ~TNGResourceManager();
  TNGResourceManager(const TNGResourceManager&) = delete;
  TNGResourceManager& operator=(const TNGResourceManager&) = delete;

  // The first list whose first resource is of that type; nullptr when none.
  TResList* GetResList(TResourceType Type) const;
  int GetResListCount(TResourceType Type) const;
  bool NoResources() const { return fLists.empty(); }
  // Frees every resource, then drops the lists.
  void UnregisterAll();
  // Frees the resource; its destructor takes it out of its list.
  void UnregisterResource(TAVKBaseResource* Res);
  // Whether the resource is still registered (a job coming back checks its resource this way).
  bool IsRegistered(const TAVKBaseResource* Res) const;
  TAVKBaseResource* ResourceById(int32_t ResId) const;

  // Takes ownership; the list of the resource's class is created when missing.
  template <class T> T* RegisterResource(std::unique_ptr<T> Res) {
    T* raw = Res.get();
    TResList* l = ResListOf(typeid(T));
    if (!l) l = NewResList(typeid(T));
    l->List().push_back(std::move(Res));
    return raw;
  }
  template <class T> TResList* ResListOf() const { return ResListOf(typeid(T)); }
  // The first resource of the class that fits the context.
  template <class T> T* FindResource(IVekContext* Context) const {
    for (TAVKBaseResource* r : Snapshot<T>())
      if (r->FitsContext(Context)) {
        Logger().Send(LOG_LEVEL_TRACE, "Found resource \"" + r->MyNameIs() + "\"");
        return static_cast<T*>(r);
      }
    return nullptr;
  }
  // Every resource of the class, in list order, over a snapshot; a resource freed meanwhile is skipped.
  template <class T> void ForEachResource(const std::function<void(T*)>& Proc) {
    for (TAVKBaseResource* r : Snapshot<T>())
      if (IsRegistered(r)) Proc(static_cast<T*>(r));
  }
  template <class T> bool NoResourceMatches(const std::function<bool(T*)>& Pred) const {
    for (TAVKBaseResource* r : Snapshot<T>())
      if (Pred(static_cast<T*>(r))) return false;
    return true;
  }
  template <class T> std::vector<TAVKBaseResource*> Snapshot() const {
    std::vector<TAVKBaseResource*> v;
    if (TResList* l = ResListOf(typeid(T)))
      for (auto& r : l->List())
        v.push_back(r.get());
    return v;
  }
  const std::vector<std::unique_ptr<TResList>>& Lists() const { return fLists; }

  std::string SmartResourceTitle(const TAVKTableResource* Res) const;
  std::string TurnoverName(const TAVKTurnover* Res) const;
  std::string TurnoverPath(const TAVKTurnover* Res) const;
  TAVKTableResource* ResourceByImage(const std::string& Name) const;
  bool CanRTDEExport(const TAVKTableResource* Res) const;
  bool HasDataForRTDEExport() const;
  bool IsDefectiveResource(TAVKTableResource* Res, bool Silent) const;
  bool DravResource(const TAVKBaseResource* Res) const;
  // Told of every resource being freed, from its base destructor (only the base part is left), before it
  // leaves its list; one handler per owner.
  void AddRemovalListener(const void* Owner, std::function<void(TAVKBaseResource*)> Handler);
  void RemoveRemovalListener(const void* Owner);

private:
  TResList* ResListOf(std::type_index Class) const;
  TResList* NewResList(std::type_index Class);
  void Removed(TAVKBaseResource* Res);
  std::vector<std::unique_ptr<TResList>> fLists;
  bool fClearing = false;
  std::vector<std::pair<const void*, std::function<void(TAVKBaseResource*)>>> fRemovalListeners;
};

// The singleton: created by wdInfo's initialisation (CreateResourceManager), freed at its finalisation.
TNGResourceManager& ResourceManager();
void CreateResourceManager();
// Whether the caller runs on the thread that created the manager (jobs freed elsewhere leave resources
// alone).
bool OnMainThread();
void FreeResourceManager();

// The error box of the sources (section "AvkConst"): the task dialog with an OK button.
void ShowResourceError(const std::string& Text);
// The edition number of "StockExchange%d"; the shell sets it.
void SetQuellbarEdition(int Edition);
