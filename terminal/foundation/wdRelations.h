#pragma once
// Master-detail relations between data windows: a master window kind (a browse action) and detail kinds
// (context actions) are related through lists of field names; the master's selection, held as a filter,
// is copied into every open detail window of a related kind under the detail's field names.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "controls/controls/MDI.h"
#include "grid/action/VekContext.h"
#include "grid/action/VekFilter.h"
#include "grid/action/VekParams.h"
#include "platform/rtl/StringList.h"

class TVekContextAction;
class TVekBrowseAction;
class TVekTable;
class TMasterPeer;

enum TRelationKind { rkImplicit, rkExplicit };
enum TUpdateOption : uint8_t { uoRemove, uoForce, uoRename };

struct TUpdateOptions {
  uint8_t Bits = 0;
  TUpdateOptions() = default;
  TUpdateOptions(std::initializer_list<TUpdateOption> items) {
    for (auto o : items)
      Bits = uint8_t(Bits | (1u << o));
  }
  bool Contains(TUpdateOption o) const { return (Bits >> o) & 1u; }
  bool Empty() const { return Bits == 0; }
  TUpdateOptions& operator+=(TUpdateOptions o) {
    Bits = uint8_t(Bits | o.Bits);
    return *this;
  }
  bool operator==(const TUpdateOptions&) const = default;
};

class TPeer : public TObject {
public:
  // aFields: the related field names, comma-delimited.
  TPeer(TVekContextAction* aAction, const std::string& aFields);
  TVekContextAction* Action() const { return fAction; }
  std::string Code() const;
  TStringList& Fields() { return fFields; }

protected:
  TVekContextAction* fAction;
  TStringList fFields;
};

// One open detail window: the values last given to it and, for explicit relations, its own values of the
// related fields when it was linked.
// A window that is a QObject counts no reference: its link goes when it is destroyed.
class TDetailLink {
public:
  explicit TDetailLink(IVekDisplay* aTarget);
  ~TDetailLink();
  IVekDisplay* Target() const { return fTarget; }
  QObject* Component() const { return fComponent; }
  TVekParams& Actual() { return fActual; }
  TVekParams& Origin() { return fOrigin; }
  QMetaObject::Connection Destroyed;

private:
  IVekDisplay* fTarget;
  QObject* fComponent;
  IRef<IVekDisplay> fCounted;
  TVekParams fActual, fOrigin;
};

class TDetailPeer : public TPeer {
public:
  TDetailPeer(TMasterPeer* aMaster, TVekContextAction* aAction, const std::string& aFields, TRelationKind aMethod,
              TVekParamOptions aOptions, TVekRelation aRelation);
  ~TDetailPeer() override;
  void Append(IVekDisplay* aTarget);
  void Remove(IVekDisplay* aTarget);
  // Copies Filter's parameters into the linked windows (only Display when given).
  void Update(TUpdateOptions Options, TVekFilter* Filter, IVekDisplay* Display = nullptr);
  TVekParams& Fakers() { return fFakers; }
  TMasterPeer* Master() const { return fMaster; }
  TRelationKind Method() const { return fMethod; }
  int LinkCount() const { return int(fLinked.size()); }
  TDetailLink* Links(int Index) const { return fLinked.at(size_t(Index)).get(); }

  TVekParamOptions Options;
  TVekRelation Relation;
  TUpdateOptions Pending;

private:
  void FieldsChanged();
  void RemoveComponent(QObject* Component);
  void UpdateLink(TDetailLink& Link, TUpdateOptions Options, const TVekParams& Working);

  TVekParams fFakers;
  TMasterPeer* fMaster;
  TRelationKind fMethod;
  std::vector<std::unique_ptr<TDetailLink>> fLinked;
};

class TMasterPeer : public TPeer {
public:
  TMasterPeer(TVekContextAction* aAction, const std::string& aFields);
  ~TMasterPeer() override;
  // A detail owned by this master; a second detail of one code raises the list's duplicate error.
  TDetailPeer* Add(TVekContextAction* aAction, const std::string& aFields, TRelationKind aMethod,
                   TVekParamOptions aOptions, TVekRelation aRelation);
  TDetailPeer* Find(const std::string& aCode) const;
  TDetailPeer* GetDetail(int Index) const;
  int Count() const { return fItems.Count(); }
  void Update(TUpdateOptions Options);
  void ClearDetails() { fItems.Clear(); }
  TVekFilter& Filter() { return fFilter; }
  TStringList& Details() { return fItems; }

private:
  void Change();
  TStringList fItems{true};
  TVekFilter fFilter;
};

class TRelationsManager : public QObject, public IMDIObserver {
public:
  explicit TRelationsManager(QObject* aOwner = nullptr);
  ~TRelationsManager() override;

  // The master of the action's code, made with aFields when there is none.
  TMasterPeer* RegisterMaster(TVekBrowseAction* aAction, const std::string& aFields);
  TDetailPeer* RegisterRelation(TVekBrowseAction* MasterAction, const std::string& MasterFields,
                                TVekContextAction* DetailAction, const std::string& DetailFields,
                                TRelationKind RelationKind, TVekParamOptions RelatOptions);
  void ClearRelations();
  TMasterPeer* FindMaster(IVekContext* Context) const;
  // Params rewritten for a window of Context's kind that looks up values in Table; empty when no
  // relation applies.
  void MapLinkedParams(IVekContext* Context, TVekTable* Table, TVekParams* Params);
  void HandleEvent(const TMDIEvent& Event) override;
  int Count() const { return fMasters.Count(); }
  TMasterPeer* Masters(int Index) const;

private:
  TStringList fMasters{true};
};
