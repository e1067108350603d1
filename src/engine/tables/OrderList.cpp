/*
 * Keeps an ordered sequence of entries in a tree whose inner nodes store, for each child, the
 * number of entries below it and the first of them. Reads turn a position into a leaf slot by
 * subtracting counts on the way down. Insert and Erase take the same way, make each node on it the
 * list's own, then go back up to refresh first entries; Erase also joins small nodes there. A list
 * with a record map keeps parent pointers and a vector from record index to leaf in step with
 * these changes, so a position can be counted upwards from a leaf.
 */
#include "engine/tables/OrderList.h"

#include <algorithm>
#include <array>

#include "algorithms/Errors.h"

namespace vdb {

namespace {
constexpr int kLeafCapacity = 128;
constexpr int kInnerCapacity = 64;
// A node below a quarter of its capacity is joined with a neighbour after an erase.
constexpr int kLeafMinimum = kLeafCapacity / 4;
// An inner node counts as small below 16 children, a leaf below 32 entries. Only Erase tests these
// limits, so an append or a bulk fill may leave smaller nodes at the right end.
constexpr int kInnerMinimum = kInnerCapacity / 4;
}  // namespace

// Leaf is what tells the derived type of a node, and the casts below rely on it. There is no
// virtual destructor: nodes are created by make_shared of the derived type, so the shared pointer
// destroys the right type even when held as TOrderNode.
struct TOrderNode {
  explicit TOrderNode(bool leaf) : Leaf(leaf) {}
  bool Leaf;
  // Entries used in a leaf, children used in an inner node. Slots from Size on may hold leftovers
  // of a split or an erase and must not be read.
  int Size = 0;
  // The node above, kept only by the list with a record map (whose walk up it serves); copies
  // that share the node never read it.
  TOrderInner* Parent = nullptr;
};

struct TOrderLeaf : TOrderNode {
  TOrderLeaf() : TOrderNode(true) {}
  std::array<TOrderEntry, kLeafCapacity> Entries;
};

struct TOrderInner : TOrderNode {
  TOrderInner() : TOrderNode(false) {}
  // A child may be held by inner nodes of several lists at once; MakeOwn tells this from the use
  // count.
  std::array<std::shared_ptr<TOrderNode>, kInnerCapacity> Children;
  std::array<int, kInnerCapacity> Counts{};  // entries below each child
  // The first entry below each child: a search picks its child here without going down the
  // others. Kept on every node a change copies, like Counts.
  std::array<TOrderEntry, kInnerCapacity> Firsts{};
};

namespace {

TOrderLeaf* AsLeaf(TOrderNode* node) { return static_cast<TOrderLeaf*>(node); }
const TOrderLeaf* AsLeaf(const TOrderNode* node) { return static_cast<const TOrderLeaf*>(node); }
TOrderInner* AsInner(TOrderNode* node) { return static_cast<TOrderInner*>(node); }
const TOrderInner* AsInner(const TOrderNode* node) { return static_cast<const TOrderInner*>(node); }

bool Full(const TOrderNode& node) {
  return node.Size == (node.Leaf ? kLeafCapacity : kInnerCapacity);
}

// Looks one level down only, so the counts of an inner node must be right before its parent asks
// for the total.
int EntriesBelow(const TOrderNode& node) {
  if (node.Leaf) return node.Size;
  const TOrderInner& inner = static_cast<const TOrderInner&>(node);
  int total = 0;
  for (int child = 0; child < inner.Size; ++child) total += inner.Counts[child];
  return total;
}

// Cloning an inner node copies the pointers to its children, not the children, so each child gains
// a holder. That higher use count makes MakeOwn clone the child in turn when a change goes further
// down.
std::shared_ptr<TOrderNode> CloneNode(const TOrderNode& node) {
  if (node.Leaf) return std::make_shared<TOrderLeaf>(static_cast<const TOrderLeaf&>(node));
  return std::make_shared<TOrderInner>(static_cast<const TOrderInner&>(node));
}

std::shared_ptr<TOrderNode> NewNodeLike(const TOrderNode& node) {
  if (node.Leaf) return std::make_shared<TOrderLeaf>();
  return std::make_shared<TOrderInner>();
}

// Slot 0 is read even when Size is 0. A newly made node has a default entry there, which stands
// until Insert refreshes its path.
const TOrderEntry& FirstOf(const TOrderNode& node) {
  return node.Leaf ? static_cast<const TOrderLeaf&>(node).Entries[0]
                   : static_cast<const TOrderInner&>(node).Firsts[0];
}

// Relies on the child's own slot 0, so when several levels change, the lower one has to be brought
// up to date first.
void RefreshFirst(TOrderInner& inner, int child) {
  inner.Firsts[static_cast<std::size_t>(child)] = FirstOf(*inner.Children[child]);
}

// Inserts a child into an inner node with room at a slot.
void InsertChild(TOrderInner& inner, int slot, std::shared_ptr<TOrderNode> child, int count) {
  // Runs from the right end so that no slot is overwritten before it has moved. Slot Size is
  // written, so the caller must have made sure the node is not full.
  for (int k = inner.Size; k > slot; --k) {
    inner.Children[k] = std::move(inner.Children[k - 1]);
    inner.Counts[k] = inner.Counts[k - 1];
    inner.Firsts[k] = inner.Firsts[k - 1];
  }
  inner.Children[slot] = std::move(child);
  inner.Counts[slot] = count;
  ++inner.Size;
  RefreshFirst(inner, slot);
}

// The child holding position rest of the node, which becomes the position within the child.
int ChildAt(const TOrderInner& inner, int& rest) {
  // With six children of 10 entries each and rest 45, the first four are skipped at once (rest 5,
  // child 4) and the single steps stop there. Both loops leave at least one child ahead, so the
  // result is a valid child even when rest is too large.
  int child = 0;
  // Four children at a time first: the counts of a full node are many short steps otherwise.
  while (child + 4 < inner.Size) {
    const int four = inner.Counts[child] + inner.Counts[child + 1] + inner.Counts[child + 2] +
                     inner.Counts[child + 3];
    if (rest < four) break;
    rest -= four;
    child += 4;
  }
  while (child + 1 < inner.Size && rest >= inner.Counts[child]) rest -= inner.Counts[child++];
  return child;
}

void RemoveChild(TOrderInner& inner, int slot) {
  for (int k = slot; k + 1 < inner.Size; ++k) {
    inner.Children[k] = std::move(inner.Children[k + 1]);
    inner.Counts[k] = inner.Counts[k + 1];
    inner.Firsts[k] = inner.Firsts[k + 1];
  }
  --inner.Size;
  // When the last child is removed the loop above does not run, and this reset is what releases
  // it. In other cases the slot was already emptied by the move.
  inner.Children[inner.Size].reset();
  inner.Counts[inner.Size] = 0;
}

}  // namespace

TOrderList::TOrderList() = default;
TOrderList::~TOrderList() = default;

// The map and the parent pointers describe the source list's own tree, so a copy cannot take them
// over.
TOrderList::TOrderList(const TOrderList& other) : root_(other.root_), count_(other.count_) {}

TOrderList& TOrderList::operator=(const TOrderList& other) {
  if (this == &other) return *this;
  root_ = other.root_;
  count_ = other.count_;
  // A list that had a record map loses it by this assignment and needs KeepRecordMap again.
  keepMap_ = false;
  map_.clear();
  mapOwed_ = false;
  // The cached leaf may have been freed with the old root.
  ForgetLeafCache();
  return *this;
}

// The nodes stay where they are on the heap, so the map's leaf pointers and the nodes' parent
// pointers remain valid under the new owner.
TOrderList::TOrderList(TOrderList&& other) noexcept
    : root_(std::move(other.root_)),
      count_(other.count_),
      keepMap_(other.keepMap_),
      map_(std::move(other.map_)),
      mapOwed_(other.mapOwed_) {
  // Moving leaves an int unchanged, so the count is cleared by hand to match the empty root.
  other.count_ = 0;
  other.mapOwed_ = false;
  other.ForgetLeafCache();
}

TOrderList& TOrderList::operator=(TOrderList&& other) noexcept {
  if (this == &other) return *this;
  root_ = std::move(other.root_);
  count_ = other.count_;
  keepMap_ = other.keepMap_;
  map_ = std::move(other.map_);
  mapOwed_ = other.mapOwed_;
  other.count_ = 0;
  other.mapOwed_ = false;
  other.ForgetLeafCache();
  ForgetLeafCache();
  return *this;
}

const TOrderEntry& TOrderList::operator[](int position) const {
  if (position < 0 || position >= count_) DatabaseError("List index out of bounds (%d)", position);
  // A walk over neighbouring positions descends once per leaf. The test does not look at the tree,
  // so a change to the nodes must drop the cache first.
  if (cacheLeaf_ != nullptr && position >= cacheStart_ && position < cacheStart_ + cacheLeaf_->Size)
    return cacheLeaf_->Entries[static_cast<std::size_t>(position - cacheStart_)];
  const TOrderNode* node = root_.get();
  int rest = position;
  while (!node->Leaf) {
    const TOrderInner* inner = AsInner(node);
    const int child = ChildAt(*inner, rest);
    node = inner->Children[child].get();
  }
  cacheLeaf_ = AsLeaf(node);
  // The descent has turned rest into the slot within the leaf: position 300 found at slot 44 means
  // the leaf starts at 256.
  cacheStart_ = position - rest;
  return cacheLeaf_->Entries[static_cast<std::size_t>(rest)];
}

// While the map is owed nothing is written, as MakeMap will read all leaves anyway.
void TOrderList::Place(TOrderLeaf* leaf, int from) {
  if (!keepMap_ || mapOwed_) return;
  for (int k = from; k < leaf->Size; ++k) {
    if (leaf->Entries[k].RecIndex < 0) continue;  // no record's: never looked up
    const auto recIndex = static_cast<std::size_t>(leaf->Entries[k].RecIndex);
    GrowMap(recIndex);
    map_[recIndex] = leaf;
  }
}

void TOrderList::GrowMap(std::size_t recIndex) const {
  // New records come with ever higher record indexes: grow by a quarter, not by double.
  if (recIndex >= map_.size())
    map_.resize(std::max(recIndex + 1, map_.size() + map_.size() / 4 + 64), nullptr);
}

// Only a list with a map may write Parent: other lists can share these children, and their writes
// would break its walk up.
void TOrderList::Adopt(TOrderInner* inner, int from) {
  if (!keepMap_) return;
  for (int k = from; k < inner->Size; ++k) inner->Children[k]->Parent = inner;
}

// Must be called from the root downwards. A child of a shared inner node can have a use count of 1
// although two lists reach it, and only cloning that inner node first raises the count.
void TOrderList::MakeOwn(TNodePtr& node, TOrderInner* parent) {
  if (node.use_count() > 1) {
    node = CloneNode(*node);
    if (node->Leaf) {
      // The map slots still name the leaf that now stays with the other holders, so they are
      // turned to the clone.
      Place(AsLeaf(node.get()), 0);
    } else {
      Adopt(AsInner(node.get()), 0);
    }
  }
  if (keepMap_) node->Parent = parent;
}

// Both inner and the child are changed in place, so they must already be the list's own, and inner
// needs a free slot.
void TOrderList::SplitChild(TOrderInner* inner, int child, bool appending) {
  TOrderNode& left = *inner->Children[child];
  TNodePtr right = NewNodeLike(left);
  // An append leaves the full node as it is, so that lists built by appending stay full.
  const int keep = appending ? left.Size : left.Size / 2;
  const int moved = left.Size - keep;
  if (left.Leaf) {
    TOrderLeaf& from = *AsLeaf(&left);
    std::copy_n(from.Entries.begin() + keep, moved, AsLeaf(right.get())->Entries.begin());
  } else {
    TOrderInner& from = *AsInner(&left);
    TOrderInner& to = *AsInner(right.get());
    for (int k = 0; k < moved; ++k) {
      to.Children[k] = std::move(from.Children[keep + k]);
      to.Counts[k] = from.Counts[keep + k];
      to.Firsts[k] = from.Firsts[keep + k];
      from.Counts[keep + k] = 0;
    }
  }
  left.Size = keep;
  right->Size = moved;
  const int rightCount = EntriesBelow(*right);
  // What leaves the child's count goes to the new node's, so the total of inner stays the same.
  inner->Counts[child] -= rightCount;
  if (keepMap_) right->Parent = inner;
  if (right->Leaf) {
    // Only the moved entries need new map slots; those that stayed are still in the left leaf.
    Place(AsLeaf(right.get()), 0);
  } else {
    Adopt(AsInner(right.get()), 0);
  }
  InsertChild(*inner, child + 1, std::move(right), rightCount);
}

// One descent is enough: full nodes are split before they are entered, so the leaf reached has a
// free slot and no split has to travel back up. Counts are raised on the way down, first entries
// refreshed on the way back.
void TOrderList::Insert(int position, const TOrderEntry& entry) {
  if (position < 0 || position > count_) DatabaseError("List index out of bounds (%d)", position);
  ForgetLeafCache();
  if (!root_) root_ = std::make_shared<TOrderLeaf>();
  MakeOwn(root_, nullptr);
  if (Full(*root_)) {
    // Split from the top down: every node split below has room in its parent.
    auto top = std::make_shared<TOrderInner>();
    top->Children[0] = root_;
    top->Counts[0] = count_;
    top->Size = 1;
    RefreshFirst(*top, 0);
    if (keepMap_) root_->Parent = top.get();
    // This drops root_'s hold on the old root, leaving top as its one holder. Otherwise MakeOwn
    // would clone it again in the descent.
    root_ = std::move(top);
  }
  const bool appending = position == count_;
  // Nodes below a quarter of their capacity are joined, so 32 levels hold more than any list.
  std::array<std::pair<TOrderInner*, int>, 32> path;
  std::size_t depth = 0;
  TOrderNode* node = root_.get();
  int rest = position;
  while (!node->Leaf) {
    TOrderInner* inner = AsInner(node);
    if (inner->Size == 0) {
      // The empty right half of an appending split.
      InsertChild(*inner, 0, std::make_shared<TOrderLeaf>(), 0);
      Adopt(inner, 0);
    }
    // A position on the border of two children goes to the end of the left one. With counts 5 and
    // 7, position 5 gives child 0 and rest 5, while ChildAt, which looks for an existing entry,
    // gives child 1 and rest 0.
    int child = 0;
    if (appending) {
      child = inner->Size - 1;
    } else {
      while (child + 1 < inner->Size && rest > inner->Counts[child]) rest -= inner->Counts[child++];
    }
    MakeOwn(inner->Children[child], inner);
    if (Full(*inner->Children[child])) {
      SplitChild(inner, child, appending);
      // An even split of a full leaf leaves 64 on each side: rest 64 stays at the end of the left
      // leaf, rest 70 becomes 6 in the right one. An append moves on to the new node.
      if (appending || rest > inner->Counts[child]) {
        rest -= inner->Counts[child];
        ++child;
      }
    }
    // An append did not subtract the counts of the children it passed, so its place is taken from
    // the chosen child's count, before that is raised.
    if (appending) rest = inner->Counts[child];
    ++inner->Counts[child];
    if (depth == path.size()) DatabaseError("List index out of bounds (%d)", position);
    path[depth++] = {inner, child};
    node = inner->Children[child].get();
  }
  TOrderLeaf* leaf = AsLeaf(node);
  std::copy_backward(leaf->Entries.begin() + rest, leaf->Entries.begin() + leaf->Size,
                     leaf->Entries.begin() + leaf->Size + 1);
  leaf->Entries[static_cast<std::size_t>(rest)] = entry;
  ++leaf->Size;
  ++count_;
  // Splits and a new first entry change the first entries of the nodes on the path only.
  while (depth > 0) {
    auto [inner, child] = path[--depth];
    RefreshFirst(*inner, child);
  }
  // The other entries shifted within the same leaf, so only the new one needs a map slot.
  if (keepMap_ && !mapOwed_ && entry.RecIndex >= 0) {
    const auto recIndex = static_cast<std::size_t>(entry.RecIndex);
    GrowMap(recIndex);
    map_[recIndex] = leaf;
  }
}

// The neighbour is the one to the right, or the left one for the last child, so inner needs at
// least two children. Leaves of 31 and 80 entries become one of 111; 31 and 100 exceed 128 and are
// shared out as 65 and 66.
void TOrderList::JoinChild(TOrderInner* inner, int child) {
  const int left = child + 1 < inner->Size ? child : child - 1;
  const int right = left + 1;
  MakeOwn(inner->Children[left], inner);
  MakeOwn(inner->Children[right], inner);
  TOrderNode& first = *inner->Children[left];
  TOrderNode& second = *inner->Children[right];
  const int total = first.Size + second.Size;
  const int capacity = first.Leaf ? kLeafCapacity : kInnerCapacity;
  // Everything into the left node when it fits, else half and half.
  const int leftSize = total <= capacity ? total : total / 2;
  if (first.Leaf) {
    TOrderLeaf& to = *AsLeaf(&first);
    TOrderLeaf& from = *AsLeaf(&second);
    std::array<TOrderEntry, 2 * kLeafCapacity> all;
    std::copy_n(to.Entries.begin(), to.Size, all.begin());
    std::copy_n(from.Entries.begin(), from.Size, all.begin() + to.Size);
    std::copy_n(all.begin(), leftSize, to.Entries.begin());
    std::copy_n(all.begin() + leftSize, total - leftSize, from.Entries.begin());
    to.Size = leftSize;
    from.Size = total - leftSize;
    // Done before an emptied right leaf is dropped, so that no map slot is left naming a freed
    // leaf.
    Place(&to, 0);
    Place(&from, 0);
  } else {
    TOrderInner& to = *AsInner(&first);
    TOrderInner& from = *AsInner(&second);
    std::array<TNodePtr, 2 * kInnerCapacity> children;
    std::array<int, 2 * kInnerCapacity> counts{};
    std::array<TOrderEntry, 2 * kInnerCapacity> firsts;
    std::size_t all = 0;
    for (TOrderInner* node : {&to, &from}) {
      for (int k = 0; k < node->Size; ++k, ++all) {
        children[all] = std::move(node->Children[k]);
        counts[all] = node->Counts[k];
        firsts[all] = node->Firsts[k];
        node->Counts[k] = 0;
      }
    }
    for (int k = 0; k < total; ++k) {
      TOrderInner& into = k < leftSize ? to : from;
      const int slot = k < leftSize ? k : k - leftSize;
      into.Children[slot] = std::move(children[static_cast<std::size_t>(k)]);
      into.Counts[slot] = counts[static_cast<std::size_t>(k)];
      into.Firsts[slot] = firsts[static_cast<std::size_t>(k)];
    }
    to.Size = leftSize;
    from.Size = total - leftSize;
    // Children that changed sides need their new parent, or IndexOfRecord would climb through the
    // wrong node.
    Adopt(&to, 0);
    Adopt(&from, 0);
  }
  inner->Counts[left] = EntriesBelow(first);
  inner->Counts[right] = EntriesBelow(second);
  RefreshFirst(*inner, left);
  // Happens when everything went into the left node.
  if (second.Size == 0) {
    RemoveChild(*inner, right);
  } else {
    RefreshFirst(*inner, right);
  }
}

// Goes down lowering counts, removes the entry, then repairs the nodes on the path from the bottom
// up.
void TOrderList::Erase(int position) {
  if (position < 0 || position >= count_) DatabaseError("List index out of bounds (%d)", position);
  ForgetLeafCache();
  MakeOwn(root_, nullptr);
  // Nodes below a quarter of their capacity are joined, so 32 levels hold more than any list.
  std::array<std::pair<TOrderInner*, int>, 32> path;
  std::size_t depth = 0;
  TOrderNode* node = root_.get();
  int rest = position;
  while (!node->Leaf) {
    TOrderInner* inner = AsInner(node);
    const int child = ChildAt(*inner, rest);
    MakeOwn(inner->Children[child], inner);
    --inner->Counts[child];
    if (depth == path.size()) DatabaseError("List index out of bounds (%d)", position);
    path[depth++] = {inner, child};
    node = inner->Children[child].get();
  }
  TOrderLeaf* leaf = AsLeaf(node);
  // A negative record index becomes a huge unsigned value here, so the bounds test on the map
  // below rejects it. An owed map is empty and rejects every index the same way.
  const auto recIndex =
      static_cast<std::size_t>(leaf->Entries[static_cast<std::size_t>(rest)].RecIndex);
  std::copy(leaf->Entries.begin() + rest + 1, leaf->Entries.begin() + leaf->Size,
            leaf->Entries.begin() + rest);
  --leaf->Size;
  --count_;
  // The slot is cleared only if it names this leaf. This comes before any join, which rewrites the
  // slots of the entries that remain.
  if (keepMap_ && recIndex < map_.size() && map_[recIndex] == leaf) map_[recIndex] = nullptr;
  if (count_ == 0) {
    root_.reset();
    return;
  }
  while (depth > 0) {
    auto [inner, child] = path[--depth];
    // The level below is final already: its first entry is the one to keep here.
    if (inner->Counts[child] > 0) RefreshFirst(*inner, child);
    // A lone child has no neighbour to join. If it is empty, its parent's count is 0 too, and the
    // level above removes the parent.
    if (inner->Size < 2) continue;
    const TOrderNode& below = *inner->Children[child];
    if (inner->Counts[child] == 0) {
      RemoveChild(*inner, child);
    } else if (below.Size < (below.Leaf ? kLeafMinimum : kInnerMinimum)) {
      JoinChild(inner, child);
    }
  }
  while (!root_->Leaf && root_->Size == 1) {
    // Held separately so that the child outlives the old root, which is freed by the assignment
    // below.
    TNodePtr only = AsInner(root_.get())->Children[0];
    root_ = std::move(only);
    // IndexOfRecord ends its climb at a null parent.
    if (keepMap_) root_->Parent = nullptr;
  }
}

void TOrderList::Assign(const std::vector<TOrderEntry>& entries) {
  std::size_t next = 0;
  AssignFrom([&](TOrderEntry* out, int room) {
    // 300 entries go out in calls of 128, 128 and 44, and the next call returns 0, which ends the
    // fill.
    const std::size_t count = std::min(static_cast<std::size_t>(room), entries.size() - next);
    std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(next), count, out);
    next += count;
    return static_cast<int>(count);
  });
}

void TOrderList::AssignFilled(TFillFunction fill, void* context) {
  // The list is empty while fill runs, so fill cannot take its entries from this same list.
  Clear();
  // Its writes jump all over a map as large as the list: they wait for the first lookup.
  mapOwed_ = keepMap_;
  std::vector<TNodePtr> level;
  std::vector<int> counts;
  std::size_t total = 0;
  for (bool more = true; more;) {
    auto leaf = std::make_shared<TOrderLeaf>();
    int size = 0;
    while (size < kLeafCapacity) {
      const int written = fill(context, leaf->Entries.data() + size, kLeafCapacity - size);
      if (written <= 0) {
        more = false;
        break;
      }
      // The clamp keeps size within the leaf even if fill reports more than the room it was given.
      size += std::min(written, kLeafCapacity - size);
    }
    // Reached when the entries ended exactly at a leaf border, or when there were none.
    if (size == 0) break;
    leaf->Size = size;
    Place(leaf.get(), 0);
    counts.push_back(size);
    total += static_cast<std::size_t>(size);
    level.push_back(std::move(leaf));
  }
  if (level.empty()) {
    mapOwed_ = false;
    return;
  }
  // Builds one level of inner nodes per round until a single node is left. 10000 entries make 79
  // leaves, then inner nodes of 64 and 15 children, then a root with the counts 8192 and 1808.
  while (level.size() > 1) {
    std::vector<TNodePtr> upper;
    std::vector<int> upperCounts;
    for (std::size_t from = 0; from < level.size(); from += kInnerCapacity) {
      auto inner = std::make_shared<TOrderInner>();
      const auto size = std::min<std::size_t>(kInnerCapacity, level.size() - from);
      int sum = 0;
      for (std::size_t k = 0; k < size; ++k) {
        inner->Children[k] = std::move(level[from + k]);
        inner->Counts[k] = counts[from + k];
        RefreshFirst(*inner, static_cast<int>(k));
        sum += counts[from + k];
      }
      inner->Size = static_cast<int>(size);
      Adopt(inner.get(), 0);
      upperCounts.push_back(sum);
      upper.push_back(std::move(inner));
    }
    level = std::move(upper);
    counts = std::move(upperCounts);
  }
  root_ = std::move(level.front());
  count_ = static_cast<int>(total);
}

// keepMap_ stays set, so a list with a record map goes on keeping one when it is filled again.
void TOrderList::Clear() {
  root_.reset();
  count_ = 0;
  map_.clear();
  mapOwed_ = false;
  ForgetLeafCache();
}

void TOrderList::KeepRecordMap() {
  keepMap_ = true;
  map_.clear();
  mapOwed_ = false;
  if (!root_) return;
  // Every node of this list learns its parent here, also those it shares with copies.
  std::vector<TOrderNode*> pending{root_.get()};
  root_->Parent = nullptr;
  while (!pending.empty()) {
    TOrderNode* node = pending.back();
    pending.pop_back();
    if (node->Leaf) {
      Place(AsLeaf(node), 0);
      continue;
    }
    TOrderInner* inner = AsInner(node);
    Adopt(inner, 0);
    for (int k = 0; k < inner->Size; ++k) pending.push_back(inner->Children[k].get());
  }
}

int TOrderList::IndexOfRecord(std::int32_t recIndex) const {
  if (!keepMap_) {
    // The leaf cache keeps this scan cheap, with one descent per leaf.
    for (int position = 0; position < count_; ++position)
      if ((*this)[position].RecIndex == recIndex) return position;
    return -1;
  }
  if (mapOwed_) MakeMap();
  // Negative record indexes are never entered in the map.
  if (recIndex < 0 || static_cast<std::size_t>(recIndex) >= map_.size()) return -1;
  const TOrderLeaf* leaf = map_[static_cast<std::size_t>(recIndex)];
  if (leaf == nullptr) return -1;
  int position = -1;
  for (int k = 0; k < leaf->Size; ++k) {
    if (leaf->Entries[static_cast<std::size_t>(k)].RecIndex == recIndex) {
      position = k;
      break;
    }
  }
  if (position < 0) return -1;
  const TOrderNode* node = leaf;
  // Adds the entries of all children to the left on each level. Slot 5 of the third leaf, after
  // two leaves of 128, gives 261 at the first step.
  for (const TOrderInner* inner = node->Parent; inner != nullptr; inner = inner->Parent) {
    int child = 0;
    while (child < inner->Size && inner->Children[child].get() != node)
      position += inner->Counts[child++];
    node = inner;
  }
  return position;
}

void TOrderList::MakeMap() const {
  mapOwed_ = false;
  map_.clear();
  if (!root_) return;
  // The leaves left to right, and the largest record index for the map's size.
  std::vector<const TOrderLeaf*> leaves;
  std::int32_t last = -1;
  std::vector<const TOrderNode*> pending{root_.get()};
  while (!pending.empty()) {
    const TOrderNode* node = pending.back();
    pending.pop_back();
    if (node->Leaf) {
      const TOrderLeaf* leaf = AsLeaf(node);
      leaves.push_back(leaf);
      for (int k = 0; k < leaf->Size; ++k) last = std::max(last, leaf->Entries[k].RecIndex);
      continue;
    }
    const TOrderInner* inner = AsInner(node);
    // Pushed right to left, since the stack hands them back in reverse.
    for (int k = inner->Size - 1; k >= 0; --k) pending.push_back(inner->Children[k].get());
  }
  // With no record index of 0 or more, last stays -1 and the map is empty.
  map_.assign(static_cast<std::size_t>(last) + 1, nullptr);
  TOrderLeaf** map = map_.data();
  // In key order the record indexes jump all over the map: the places of the next leaf are
  // fetched while this one's are written, else every write waits for its page.
  for (std::size_t l = 0; l < leaves.size(); ++l) {
    if (l + 1 < leaves.size()) {
      const TOrderLeaf* next = leaves[l + 1];
      for (int k = 0; k < next->Size; ++k) {
        if (next->Entries[k].RecIndex >= 0) __builtin_prefetch(&map[next->Entries[k].RecIndex], 1);
      }
    }
    const TOrderLeaf* leaf = leaves[l];
    for (int k = 0; k < leaf->Size; ++k) {
      const std::int32_t recIndex = leaf->Entries[k].RecIndex;
      if (recIndex >= 0) map[recIndex] = const_cast<TOrderLeaf*>(leaf);
    }
  }
}

int TOrderList::IndexOfSortedRecord(std::int32_t recIndex) const {
  // The record itself ends the descent; otherwise the point is where it would be.
  const int position = PartitionPoint([recIndex](const TOrderEntry& entry) {
    return entry.RecIndex < recIndex ? -1 : entry.RecIndex > recIndex ? 1 : 0;
  });
  // The end test comes first, because a record that would follow all others gives position
  // Count(), which holds no entry.
  if (position >= count_ || (*this)[position].RecIndex != recIndex) return -1;
  return position;
}

int TOrderList::PartitionPointOf(TPlaceFunction place, void* context, TPrefetchFunction prefetch,
                                 void* prefetchContext) const {
  if (count_ == 0) return 0;
  const auto ahead = [&](const std::array<TOrderEntry, kLeafCapacity>& entries, int from, int to,
                         int upper) {
    if (prefetch == nullptr) return;
    if (from < upper) prefetch(prefetchContext, entries[static_cast<std::size_t>(from)]);
    if (to < upper) prefetch(prefetchContext, entries[static_cast<std::size_t>(to)]);
  };
  const auto aheadInner = [&](const TOrderInner& inner, int from, int to) {
    if (prefetch == nullptr) return;
    if (from < inner.Size) prefetch(prefetchContext, inner.Firsts[static_cast<std::size_t>(from)]);
    if (to < inner.Size) prefetch(prefetchContext, inner.Firsts[static_cast<std::size_t>(to)]);
  };
  const TOrderNode* node = root_.get();
  int position = 0;
  while (!node->Leaf) {
    const TOrderInner* inner = AsInner(node);
    // The last child whose first entry still comes before (the first child when none does).
    int low = 0, high = inner->Size - 1;
    while (low < high) {
      // Rounds up because low may be set to mid: with low 0 and high 1, rounding down would probe
      // 0 and never advance.
      const int mid = (low + high + 1) / 2;
      // These are the two values mid can take next, with Size standing for no further probe. From
      // low 0 and high 63, mid is 32 and the next is 48 or 16.
      aheadInner(*inner, mid < high ? (mid + high + 1) / 2 : inner->Size,
                 low < mid - 1 ? (low + mid) / 2 : inner->Size);
      const int order = place(context, inner->Firsts[static_cast<std::size_t>(mid)]);
      if (order < 0) {
        low = mid;
      } else if (order > 0) {
        high = mid - 1;
      } else {
        // The matching entry is the first one below child mid, so its position is the count of all
        // children before it.
        for (int child = 0; child < mid; ++child) position += inner->Counts[child];
        return position;
      }
    }
    for (int child = 0; child < low; ++child) position += inner->Counts[child];
    node = inner->Children[low].get();
  }
  const TOrderLeaf* leaf = AsLeaf(node);
  // The caller mostly reads the entry found next.
  cacheLeaf_ = leaf;
  // If the point lies just past this leaf, the next read misses the cache and descends again.
  cacheStart_ = position;
#if defined(__GNUC__)
  if (prefetch != nullptr) {
    // Every probe of the halving waits for its part of the leaf otherwise, one after another.
    constexpr int kEntriesPerLine = 64 / static_cast<int>(sizeof(TOrderEntry));
    // Entries of 8 bytes give 8 per step, so a full leaf takes 16 prefetches.
    for (int k = 0; k < leaf->Size; k += kEntriesPerLine)
      __builtin_prefetch(&leaf->Entries[static_cast<std::size_t>(k)]);
  }
#endif
  // Here high is one past the last candidate, so the result may be the leaf's Size when all its
  // entries come before the point.
  int low = 0, high = leaf->Size;
  while (low < high) {
    const int mid = (low + high) / 2;
    // The next probe is the middle of one side or the other.
    ahead(leaf->Entries, mid + 1 < high ? (mid + 1 + high) / 2 : leaf->Size,
          low < mid ? (low + mid) / 2 : leaf->Size, leaf->Size);
    const int order = place(context, leaf->Entries[static_cast<std::size_t>(mid)]);
    if (order < 0) {
      low = mid + 1;
    } else if (order > 0) {
      high = mid;
    } else {
      return position + mid;
    }
  }
  return position + low;
}

bool TOrderList::operator==(const TOrderList& other) const {
  if (SharesWith(other)) return true;
  if (count_ != other.count_) return false;
  // Each list reads through its own leaf cache, so walking both side by side needs one descent per
  // leaf in each.
  for (int position = 0; position < count_; ++position) {
    if (!((*this)[position] == other[position])) return false;
  }
  return true;
}

}  // namespace vdb
