#pragma once
// TOrderList: one order of a table's live records, as a sequence of order entries with
// positional access, insert and erase in O(log n). It is a counted B+-tree whose nodes are
// shared between copies: copying a list costs O(1), and a change to a list that shares nodes
// copies only the nodes on the path it changes, so the storage object's lists and the cursors'
// copies of them never cost O(n) per change. A list with a record map (the storage object's
// index lists) also finds the position of a record index in O(log n); other lists halve when
// they are sorted by record index and scan otherwise.
// Not thread-safe: a list and every copy of it belong to one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace vdb {

// One live record in an order list.
struct TOrderEntry {
  std::int32_t DataOffset = 0;  // file offset of the record's fixed part
  std::int32_t RecIndex = 0;    // the record's record index
  bool operator==(const TOrderEntry&) const = default;
};

struct TOrderNode;
struct TOrderLeaf;
struct TOrderInner;

class TOrderList {
 public:
  TOrderList();
  ~TOrderList();
  // A copy shares the nodes and keeps no record map.
  TOrderList(const TOrderList& other);
  TOrderList& operator=(const TOrderList& other);
  TOrderList(TOrderList&& other) noexcept;
  TOrderList& operator=(TOrderList&& other) noexcept;

  int Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  const TOrderEntry& operator[](int position) const;
  // position in 0..Count().
  void Insert(int position, const TOrderEntry& entry);
  void Erase(int position);
  void Add(const TOrderEntry& entry) { Insert(count_, entry); }
  // Replaces the whole list in O(n), leaves filled.
  void Assign(const std::vector<TOrderEntry>& entries);
  // The same with the entries that fill writes straight into the leaves, so that a caller need
  // not gather them in memory of their own first: given room for up to `room` entries at `out`,
  // it writes some and returns how many, 0 when there are no more.
  template <typename Fill>
  void AssignFrom(Fill&& fill) {
    AssignFilled(
        [](void* context, TOrderEntry* out, int room) {
          return static_cast<int>(
              (*static_cast<std::remove_reference_t<Fill>*>(context))(out, room));
        },
        const_cast<void*>(static_cast<const void*>(&fill)));
  }
  void Clear();
  // Position of the first entry with that record index, -1 when there is none.
  int IndexOfRecord(std::int32_t recIndex) const;
  // The same for a list sorted by ascending record index (the physical order and its copies).
  int IndexOfSortedRecord(std::int32_t recIndex) const;
  // For a list ordered so that place(entry) is negative for the entries before a point and
  // positive for those from it on: the position of that point (Count() when all are before).
  // place may return 0 for the entry at the point, which ends the search there. A probe never
  // goes down more than one node: each inner node keeps the first entry of each child.
  template <typename Place>
  int PartitionPoint(Place&& place) const {
    return PartitionPointOf(
        [](void* context, const TOrderEntry& entry) {
          return static_cast<int>((*static_cast<std::remove_reference_t<Place>*>(context))(entry));
        },
        const_cast<void*>(static_cast<const void*>(&place)), nullptr, nullptr);
  }
  // The same, told ahead of time which entries the next probe may take (both sides of the
  // current one), so that a caller whose probes miss the caches can fetch their data early.
  template <typename Place, typename Prefetch>
  int PartitionPoint(Place&& place, Prefetch&& prefetch) const {
    return PartitionPointOf(
        [](void* context, const TOrderEntry& entry) {
          return static_cast<int>((*static_cast<std::remove_reference_t<Place>*>(context))(entry));
        },
        const_cast<void*>(static_cast<const void*>(&place)),
        [](void* context, const TOrderEntry& entry) {
          (*static_cast<std::remove_reference_t<Prefetch>*>(context))(entry);
        },
        const_cast<void*>(static_cast<const void*>(&prefetch)));
  }
  // From now on the list keeps a map from record index to its place, so that IndexOfRecord
  // costs O(log n). Each record index may then appear once only. After an Assign the map is
  // made by the first IndexOfRecord: an order that only takes inserts and searches never
  // pays for it.
  void KeepRecordMap();
  bool KeepsRecordMap() const { return keepMap_; }
  // True when both hold the very same nodes, so the same entries, without comparing them.
  bool SharesWith(const TOrderList& other) const {
    return root_ == other.root_ && count_ == other.count_;
  }
  bool operator==(const TOrderList& other) const;

 private:
  using TNodePtr = std::shared_ptr<TOrderNode>;
  using TPlaceFunction = int (*)(void* context, const TOrderEntry& entry);
  using TPrefetchFunction = void (*)(void* context, const TOrderEntry& entry);
  using TFillFunction = int (*)(void* context, TOrderEntry* out, int room);
  void AssignFilled(TFillFunction fill, void* context);
  int PartitionPointOf(TPlaceFunction place, void* context, TPrefetchFunction prefetch,
                       void* prefetchContext) const;
  // Gives the list its own copy of a node that another list or node still holds.
  void MakeOwn(TNodePtr& node, TOrderInner* parent);
  void Place(TOrderLeaf* leaf, int from);
  void GrowMap(std::size_t recIndex) const;
  // Makes the map that Assign left owed.
  void MakeMap() const;
  void Adopt(TOrderInner* inner, int from);
  // Splits a full child of an inner node; the new node goes right of it.
  void SplitChild(TOrderInner* inner, int child, bool appending);
  // Joins a small child with a neighbour when both fit into one node.
  void JoinChild(TOrderInner* inner, int child);
  void ForgetLeafCache() const { cacheLeaf_ = nullptr; }

  TNodePtr root_;
  int count_ = 0;
  bool keepMap_ = false;
  // By record index: the leaf holding it (record-map lists). Made late (MakeMap) while mapOwed_.
  mutable std::vector<TOrderLeaf*> map_;
  mutable bool mapOwed_ = false;
  // The leaf of the last access and its first position: walks find their leaf without a descent.
  mutable const TOrderLeaf* cacheLeaf_ = nullptr;
  mutable int cacheStart_ = 0;
};

}  // namespace vdb
