#pragma once
// Trees of untyped pointers: the implicit treap TCartesianTree (a sequence addressed by position) and
// the red-black search tree TRedBlackTree ordered by a comparison callback.
#include <cstdint>
#include <functional>

#include "platform/rtl/StringList.h" // TDuplicates

using TBinaryTreeCompare = std::function<int32_t(void* Item1, void* Item2)>;
// Receives each node (not the stored pointer).
using TBinaryTreeHandler = std::function<void(void* Node)>;
// Frees a stored item when the tree owns its items.
using TBinaryTreeFreeItem = std::function<void(void* Item)>;

class TBinaryTree {
public:
  // With OwnsObjects, FreeItem is called for every item whose node is freed.
  explicit TBinaryTree(bool OwnsObjects = false, TBinaryTreeFreeItem FreeItem = nullptr)
      : fOwns(OwnsObjects), fFreeItem(std::move(FreeItem)) {}
  virtual ~TBinaryTree() = default;
  TBinaryTree(const TBinaryTree&) = delete;
  TBinaryTree& operator=(const TBinaryTree&) = delete;

  virtual int32_t Compare(void* Item1, void* Item2) { return fOnCompare ? fOnCompare(Item1, Item2) : 0; }
  virtual int32_t GetCount() const = 0;
  int32_t Count() const { return GetCount(); }
  virtual void Clear() = 0;

  bool OwnsObjects() const noexcept { return fOwns; }
  TBinaryTreeCompare OnCompare() const { return fOnCompare; }
  void SetOnCompare(TBinaryTreeCompare Value) { fOnCompare = std::move(Value); }

protected:
  void FreeItem(void* Item) {
    if (fOwns && fFreeItem && Item) fFreeItem(Item);
  }

  bool fOwns;
  TBinaryTreeFreeItem fFreeItem;
  TBinaryTreeCompare fOnCompare;
};

struct TCartesianNode {
  TCartesianNode* Parent = nullptr;
  TCartesianNode* Left = nullptr;
  TCartesianNode* Right = nullptr;
  int32_t Weight = 0;
  int32_t Count = 1;
  void* Value = nullptr;
};

// Implicit treap: positional insert, delete and lookup, and a node's position, in expected
// logarithmic time. Index errors raise EListError.
class TCartesianTree : public TBinaryTree {
public:
  explicit TCartesianTree(bool OwnsObjects = false, TBinaryTreeFreeItem FreeItem = nullptr);
  ~TCartesianTree() override;

  TCartesianNode* Insert(int32_t Index, void* Value);
  // With OwnsObjects the item has been freed and the result is not to be used.
  void* Delete(int32_t Index);
  TCartesianNode* ByIndex(int32_t Index);
  void* ValueOf(int32_t Index) { return ByIndex(Index)->Value; }
  int32_t IndexOf(TCartesianNode* Node);
  static int32_t CountOf(const TCartesianNode* Node) noexcept { return Node ? Node->Count : 0; }
  void Handle(const TBinaryTreeHandler& Handler);
  void Clear() override;
  int32_t GetCount() const override { return fCount; }
  void InvalidateCache() noexcept { CacheIndexOfValid = CacheByIndexValid = false; }
  TCartesianNode* Root() const noexcept { return fRoot; }

private:
  void Split(TCartesianNode* T, int32_t k, TCartesianNode*& L, TCartesianNode*& R);
  TCartesianNode* Merge(TCartesianNode* A, TCartesianNode* B);
  [[noreturn]] void IndexError(int32_t Index) const;

  TCartesianNode* fRoot = nullptr;
  int32_t fCount = 0;
  bool CacheIndexOfValid = false;
  int32_t CacheIndexOfIndex = 0;
  TCartesianNode* CacheIndexOfValue = nullptr;
  bool CacheByIndexValid = false;
  int32_t CacheByIndexIndex = 0;
  TCartesianNode* CacheByIndexValue = nullptr;
};

enum TRedBlackNodeColor : int32_t { ncBlack = 0, ncRed = 1 };

struct TRedBlackNode {
  TRedBlackNode* Parent = nullptr;
  TRedBlackNode* Left = nullptr;
  TRedBlackNode* Right = nullptr;
  TRedBlackNodeColor Color = ncBlack;
  void* Value = nullptr;
};

// Search tree ordered by Compare; balanced unless Balanced is switched off (an ordinary search tree).
class TRedBlackTree : public TBinaryTree {
public:
  explicit TRedBlackTree(bool OwnsObjects = false, TBinaryTreeFreeItem FreeItem = nullptr);
  ~TRedBlackTree() override;

  // Equal items go to the right of the items they equal (under dupAccept).
  TRedBlackNode* Insert(void* Value);
  TRedBlackNode* Search(void* Value);
  void Remove(void* Value);
  void Delete(TRedBlackNode* Node);
  // In-order walk over the nodes.
  void Handle(const TBinaryTreeHandler& Handler);
  void Clear() override;
  int32_t GetCount() const override { return fCount; }

  bool Balanced() const noexcept { return fBalanced; }
  void SetBalanced(bool Value);
  TDuplicates Duplicates() const noexcept { return fDuplicates; }
  void SetDuplicates(TDuplicates Value) noexcept { fDuplicates = Value; }
  // The node standing for an absent child.
  TRedBlackNode* Nil() noexcept { return &fNil; }
  TRedBlackNode* Root() const noexcept { return fRoot; }

private:
  void RotateLeft(TRedBlackNode* x);
  void RotateRight(TRedBlackNode* x);
  void InsertFixup(TRedBlackNode* z);
  void DeleteFixup(TRedBlackNode* x);
  void Transplant(TRedBlackNode* u, TRedBlackNode* v);
  void FreeSubtree(TRedBlackNode* n);

  bool fBalanced = true;
  TDuplicates fDuplicates = dupError;
  int32_t fCount = 0;
  // One sentinel per tree: the delete fix-up writes to it, so trees on different threads never share it.
  TRedBlackNode fNil;
  TRedBlackNode* fRoot;
};
