/*
 * Keeps untyped pointers in two self-balancing trees. The treap has no keys: a node's position
 * follows from the subtree counts, and every insert or delete is done by splitting the tree at a
 * position and merging the pieces, with random weights keeping it shallow. The red-black tree
 * places items by Compare and restores its colours by rotations after a change, using its own
 * sentinel node in place of null. Both pass items to FreeItem as their nodes go, and both walk and
 * clear with an explicit stack instead of recursion.
 */
#include "store/containers/BinaryTree.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"

namespace {

// Node weights: a uniform generator seeded once per thread from the clock.
int32_t RandomWeight() {
  // An xorshift64* generator; each thread has its own state, so no lock is needed. The thread id
  // is mixed in so that threads starting on the same clock tick still differ.
  thread_local uint64_t state = [] {
    uint64_t s = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (uint64_t(std::hash<std::thread::id>()(std::this_thread::get_id())) << 7);
    // A zero state would stay zero for ever and give every node the same weight.
    return s ? s : 0x9E3779B97F4A7C15ull;
  }();
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  // The shift leaves 31 bits and the remainder gives 0 to 2147483646, so a weight is never
  // negative.
  return int32_t(((state * 0x2545F4914F6CDD1Dull) >> 33) % 2147483647u);
}

// Needs both children's counts to be right already, so Split and Merge call it on the way back up.
void Update(TCartesianNode* n) {
  n->Count = TCartesianTree::CountOf(n->Left) + TCartesianTree::CountOf(n->Right) + 1;
}

} // namespace

// ---- TCartesianTree -----------------------------------------------------------------------------

TCartesianTree::TCartesianTree(bool OwnsObjects, TBinaryTreeFreeItem FreeItem)
    : TBinaryTree(OwnsObjects, std::move(FreeItem)) {}

TCartesianTree::~TCartesianTree() {
  // Done here and not in the base class, whose destructor can no longer reach this class's nodes.
  Clear();
}

void TCartesianTree::IndexError(int32_t Index) const {
  throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

// Cuts T so that L holds its first k nodes and R the rest, both in order. With 3 nodes on the left
// and k = 5, the root and its left side go to L and the right subtree is split at 5 - 3 - 1 = 1.
void TCartesianTree::Split(TCartesianNode* T, int32_t k, TCartesianNode*& L, TCartesianNode*& R) {
  if (!T) {
    L = R = nullptr;
    return;
  }
  int32_t c = CountOf(T->Left);
  if (k <= c) {
    TCartesianNode* right;
    Split(T->Left, k, L, right);
    T->Left = right;
    if (right) right->Parent = T;
    Update(T);
    R = T;
  } else {
    TCartesianNode* left;
    Split(T->Right, k - c - 1, left, R);
    T->Right = left;
    if (left) left->Parent = T;
    Update(T);
    L = T;
  }
  // Both pieces are roots now. IndexOf climbs until Parent is null, so a stale link would spoil
  // its result.
  if (L) L->Parent = nullptr;
  if (R) R->Parent = nullptr;
}

// Joins two trees, everything in A coming before everything in B. The root with the larger weight
// stays on top, B on a tie, so weights never increase downwards.
TCartesianNode* TCartesianTree::Merge(TCartesianNode* A, TCartesianNode* B) {
  if (!A) return B;
  if (!B) return A;
  if (B->Weight < A->Weight) {
    A->Right = Merge(A->Right, B);
    A->Right->Parent = A;
    Update(A);
    A->Parent = nullptr;
    return A;
  }
  B->Left = Merge(A, B->Left);
  B->Left->Parent = B;
  Update(B);
  B->Parent = nullptr;
  return B;
}

TCartesianNode* TCartesianTree::Insert(int32_t Index, void* Value) {
  // Index may equal the count, which appends.
  if (Index < 0 || Index > fCount) IndexError(Index);
  auto* node = new TCartesianNode;
  node->Weight = RandomWeight();
  node->Value = Value;
  if (!fRoot) {
    fRoot = node;
  } else {
    TCartesianNode *L, *R;
    Split(fRoot, Index, L, R);
    // The left part, the new node and the right part are joined in that order, which puts the node
    // exactly at Index.
    fRoot = Merge(Merge(L, node), R);
  }
  fRoot->Parent = nullptr;
  fCount++;
  // Positions and nodes remembered by ByIndex and IndexOf may be out of date after any change of
  // shape.
  InvalidateCache();
  return node;
}

void* TCartesianTree::Delete(int32_t Index) {
  if (Index < 0 || Index >= fCount) IndexError(Index);
  TCartesianNode* M;
  if (fCount == 1) {
    M = fRoot;
    fRoot = nullptr;
  } else {
    TCartesianNode *L, *R, *rest;
    Split(fRoot, Index, L, R);
    // Cuts the first node off the right part, so M is the single node that stood at Index.
    Split(R, 1, M, rest);
    fRoot = Merge(L, rest);
    if (fRoot) fRoot->Parent = nullptr;
  }
  fCount--;
  InvalidateCache();
  void* value = M->Value;
  FreeItem(value);
  delete M;
  return value;
}

TCartesianNode* TCartesianTree::ByIndex(int32_t Index) {
  // An index is remembered only after it passed the range check, and changes to the tree drop it,
  // so a hit needs no check.
  if (CacheByIndexValid && CacheByIndexIndex == Index) return CacheByIndexValue;
  if (Index < 0 || Index >= fCount) IndexError(Index);
  TCartesianNode* n = fRoot;
  int32_t i = Index;
  for (;;) {
    int32_t c = CountOf(n->Left);
    if (i == c) break;
    if (i > c) {
      // Skips the left subtree and this node: looking for 5 with 3 nodes on the left continues to
      // the right with 1.
      i -= c + 1;
      n = n->Right;
    } else {
      n = n->Left;
    }
  }
  CacheByIndexValid = true;
  CacheByIndexIndex = Index;
  CacheByIndexValue = n;
  return n;
}

int32_t TCartesianTree::IndexOf(TCartesianNode* Node) {
  if (!Node) return -1;
  if (CacheIndexOfValid && CacheIndexOfValue == Node) return CacheIndexOfIndex;
  int32_t index = CountOf(Node->Left);
  // Climbs to the root; each step up from a right child adds the parent and its left subtree,
  // which all come earlier. The node has to belong to this tree.
  for (TCartesianNode* n = Node; n->Parent; n = n->Parent)
    if (n == n->Parent->Right) index += CountOf(n->Parent->Left) + 1;
  CacheIndexOfValid = true;
  CacheIndexOfValue = Node;
  CacheIndexOfIndex = index;
  return index;
}

void TCartesianTree::Handle(const TBinaryTreeHandler& Handler) {
  if (!Handler) return;
  std::vector<TCartesianNode*> stack;
  TCartesianNode* n = fRoot;
  while (n || !stack.empty()) {
    while (n) {
      stack.push_back(n);
      n = n->Left;
    }
    n = stack.back();
    stack.pop_back();
    // Read before the call, so the walk does not touch the node again after the handler returns.
    TCartesianNode* right = n->Right;
    Handler(n);
    n = right;
  }
}

void TCartesianTree::Clear() {
  std::vector<TCartesianNode*> stack;
  if (fRoot) stack.push_back(fRoot);
  // The tree is already empty when the first item is freed, so a FreeItem callback that looks at
  // it finds no nodes about to go.
  fRoot = nullptr;
  fCount = 0;
  InvalidateCache();
  while (!stack.empty()) {
    TCartesianNode* n = stack.back();
    stack.pop_back();
    if (n->Left) stack.push_back(n->Left);
    if (n->Right) stack.push_back(n->Right);
    FreeItem(n->Value);
    delete n;
  }
}

// ---- TRedBlackTree ------------------------------------------------------------------------------

TRedBlackTree::TRedBlackTree(bool OwnsObjects, TBinaryTreeFreeItem FreeItem)
    : TBinaryTree(OwnsObjects, std::move(FreeItem)) {
  fNil.Color = ncBlack;
  // The sentinel points to itself and is black, so the fix-ups can read the colour and links of an
  // absent child or parent without testing for it.
  fNil.Left = fNil.Right = fNil.Parent = &fNil;
  fRoot = &fNil;
}

TRedBlackTree::~TRedBlackTree() {
  Clear();
}

void TRedBlackTree::SetBalanced(bool Value) {
  // Nodes inserted without balancing do not follow the colour rules the fix-ups rely on, so
  // balancing can be switched back on only when the tree is empty.
  if (Value && !fBalanced && fCount > 0) throw EListError("Invalid operation on a non-empty tree");
  fBalanced = Value;
}

void TRedBlackTree::RotateLeft(TRedBlackNode* x) {
  TRedBlackNode* y = x->Right;
  x->Right = y->Left;
  // The sentinel's Parent is left alone on purpose: during DeleteFixup it may hold the way up from
  // x.
  if (y->Left != &fNil) y->Left->Parent = x;
  y->Parent = x->Parent;
  if (x->Parent == &fNil)
    fRoot = y;
  else if (x == x->Parent->Left)
    x->Parent->Left = y;
  else
    x->Parent->Right = y;
  y->Left = x;
  x->Parent = y;
}

void TRedBlackTree::RotateRight(TRedBlackNode* x) {
  TRedBlackNode* y = x->Left;
  x->Left = y->Right;
  if (y->Right != &fNil) y->Right->Parent = x;
  y->Parent = x->Parent;
  if (x->Parent == &fNil)
    fRoot = y;
  else if (x == x->Parent->Right)
    x->Parent->Right = y;
  else
    x->Parent->Left = y;
  y->Right = x;
  x->Parent = y;
}

TRedBlackNode* TRedBlackTree::Insert(void* Value) {
  TRedBlackNode* y = &fNil;
  TRedBlackNode* x = fRoot;
  int32_t c = 0;
  while (x != &fNil) {
    y = x;
    c = Compare(Value, x->Value);
    if (c == 0) {
      // Both duplicate cases leave before a node is made, so the tree is unchanged; a null result
      // means the value was not added.
      if (fDuplicates == dupIgnore) return nullptr;
      if (fDuplicates == dupError) {
        char text[64];
        std::snprintf(text, sizeof text, "List does not allow duplicates ($0%zx)", size_t(uintptr_t(Value)));
        throw EListError(text);
      }
    }
    x = c < 0 ? x->Left : x->Right;
  }
  auto* z = new TRedBlackNode;
  z->Value = Value;
  z->Parent = y;
  z->Left = z->Right = &fNil;
  z->Color = ncRed;
  if (y == &fNil)
    fRoot = z;
  else if (c < 0)
    y->Left = z;
  else
    y->Right = z;
  fCount++;
  if (fBalanced)
    InsertFixup(z);
  else
    fRoot->Color = ncBlack;
  return z;
}

// Only a red node under a red parent can be wrong after an insert. The loop ends at the root at
// the latest, because the sentinel above it is black.
void TRedBlackTree::InsertFixup(TRedBlackNode* z) {
  while (z->Parent->Color == ncRed) {
    TRedBlackNode* g = z->Parent->Parent;
    if (z->Parent == g->Left) {
      TRedBlackNode* y = g->Right;
      // Red uncle: parent and uncle turn black and the grandparent red, which keeps the black
      // count of each path but may move the clash two levels up.
      if (y->Color == ncRed) {
        z->Parent->Color = ncBlack;
        y->Color = ncBlack;
        g->Color = ncRed;
        z = g;
      } else {
        // An inner grandchild is first rotated outwards, so that the single rotation below can
        // finish the repair.
        if (z == z->Parent->Right) {
          z = z->Parent;
          RotateLeft(z);
        }
        z->Parent->Color = ncBlack;
        z->Parent->Parent->Color = ncRed;
        RotateRight(z->Parent->Parent);
      }
    } else {
      // The mirror image of the branch above, with left and right exchanged.
      TRedBlackNode* y = g->Left;
      if (y->Color == ncRed) {
        z->Parent->Color = ncBlack;
        y->Color = ncBlack;
        g->Color = ncRed;
        z = g;
      } else {
        if (z == z->Parent->Left) {
          z = z->Parent;
          RotateRight(z);
        }
        z->Parent->Color = ncBlack;
        z->Parent->Parent->Color = ncRed;
        RotateLeft(z->Parent->Parent);
      }
    }
  }
  fRoot->Color = ncBlack;
}

// Among equal items this returns the one nearest the root, which need not be the first in order.
TRedBlackNode* TRedBlackTree::Search(void* Value) {
  TRedBlackNode* x = fRoot;
  while (x != &fNil) {
    int32_t c = Compare(Value, x->Value);
    if (c == 0) return x;
    x = c < 0 ? x->Left : x->Right;
  }
  return nullptr;
}

void TRedBlackTree::Remove(void* Value) {
  if (TRedBlackNode* n = Search(Value)) Delete(n);
}

// With two children the node unlinked is the successor y, and its value moves into z. A pointer
// kept to y's node is then no longer valid, while z's node holds the successor's value.
void TRedBlackTree::Delete(TRedBlackNode* z) {
  if (!z || z == &fNil) return;
  TRedBlackNode* y = z;
  if (z->Left != &fNil && z->Right != &fNil) {
    y = z->Right;
    while (y->Left != &fNil)
      y = y->Left;
  }
  TRedBlackNode* x = y->Left != &fNil ? y->Left : y->Right;
  // Set even when x is the sentinel, because DeleteFixup climbs from x through Parent.
  x->Parent = y->Parent;
  if (y->Parent == &fNil)
    fRoot = x;
  else if (y == y->Parent->Left)
    y->Parent->Left = x;
  else
    y->Parent->Right = x;
  // Has to come before the next line overwrites the value with the successor's.
  FreeItem(z->Value);
  if (y != z) z->Value = y->Value;
  // Removing a red node changes no path's black count, so only a black one needs repair.
  if (fBalanced && y->Color == ncBlack) DeleteFixup(x);
  fNil.Parent = &fNil;
  delete y;
  fCount--;
}

// The paths through x are one black node short. The loop passes the shortage up or settles it by
// rotation; a red x, or the root, only has to turn black.
void TRedBlackTree::DeleteFixup(TRedBlackNode* x) {
  while (x != fRoot && x->Color == ncBlack) {
    if (x == x->Parent->Left) {
      TRedBlackNode* w = x->Parent->Right;
      // A red sibling is rotated above the parent, so that the cases below start with a black one.
      if (w->Color == ncRed) {
        w->Color = ncBlack;
        x->Parent->Color = ncRed;
        RotateLeft(x->Parent);
        w = x->Parent->Right;
      }
      if (w->Left->Color == ncBlack && w->Right->Color == ncBlack) {
        // Makes the sibling's side one short as well, so the whole subtree is short and the work
        // moves to the parent.
        w->Color = ncRed;
        x = x->Parent;
      } else {
        // Turns the sibling's red inner child into a red outer one, which the final rotation
        // needs.
        if (w->Right->Color == ncBlack) {
          w->Left->Color = ncBlack;
          w->Color = ncRed;
          RotateRight(w);
          w = x->Parent->Right;
        }
        w->Color = x->Parent->Color;
        x->Parent->Color = ncBlack;
        w->Right->Color = ncBlack;
        RotateLeft(x->Parent);
        // The rotation has made up the missing black node; moving x to the root ends the loop.
        x = fRoot;
      }
    } else {
      // The mirror image, for x on the right.
      TRedBlackNode* w = x->Parent->Left;
      if (w->Color == ncRed) {
        w->Color = ncBlack;
        x->Parent->Color = ncRed;
        RotateRight(x->Parent);
        w = x->Parent->Left;
      }
      if (w->Right->Color == ncBlack && w->Left->Color == ncBlack) {
        w->Color = ncRed;
        x = x->Parent;
      } else {
        if (w->Left->Color == ncBlack) {
          w->Right->Color = ncBlack;
          w->Color = ncRed;
          RotateLeft(w);
          w = x->Parent->Left;
        }
        w->Color = x->Parent->Color;
        x->Parent->Color = ncBlack;
        w->Left->Color = ncBlack;
        RotateRight(x->Parent);
        x = fRoot;
      }
    }
  }
  x->Color = ncBlack;
}

void TRedBlackTree::Handle(const TBinaryTreeHandler& Handler) {
  if (!Handler) return;
  std::vector<TRedBlackNode*> stack;
  TRedBlackNode* n = fRoot;
  while (n != &fNil || !stack.empty()) {
    while (n != &fNil) {
      stack.push_back(n);
      n = n->Left;
    }
    n = stack.back();
    stack.pop_back();
    TRedBlackNode* right = n->Right;
    Handler(n);
    n = right;
  }
}

// Uses a stack of its own because a tree with balancing off can be as deep as its count, for
// example after inserting sorted items.
void TRedBlackTree::FreeSubtree(TRedBlackNode* root) {
  std::vector<TRedBlackNode*> stack;
  if (root != &fNil) stack.push_back(root);
  while (!stack.empty()) {
    TRedBlackNode* n = stack.back();
    stack.pop_back();
    if (n->Left != &fNil) stack.push_back(n->Left);
    if (n->Right != &fNil) stack.push_back(n->Right);
    FreeItem(n->Value);
    delete n;
  }
}

void TRedBlackTree::Clear() {
  FreeSubtree(fRoot);
  fRoot = &fNil;
  fCount = 0;
}
