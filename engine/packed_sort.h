// Sorting a tag's entries held as items: the differing bits of the key packed into one word
// (engine/key_bits.h) and the record number, 12 bytes an entry whatever the key's width.
// Internal to the engine.
//
// The packing is known before the first item is made, from the values every key byte takes
// in the table, so that items are made straight from the records and the items of all sorted
// runs pack alike. Beyond the budget, runs of items go to temporary files (each item as its
// word and record number big-endian, so that they merge in memcmp order) and are merged;
// the entries are made again from the items as they are handed on. Equal keys keep the
// order in which they were added, which is record number order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/entry_sort.h"
#include "engine/item_sort.h"
#include "engine/key_bits.h"
#include "engine/large_memory.h"

namespace kx::engine {

class PackedSorter {
 public:
  // `bits` packs the keys into one word; entries are `width` bytes, the last 4 the record
  // number. `expected` items are likely to come (0 when unknown): it sizes the memory taken
  // at first, which grows up to the budget. Run files are named from `temp_base` and removed
  // when the sorter ends.
  PackedSorter(KeyBits bits, uint32_t width, size_t budget, const std::string& temp_base,
               uint64_t expected);
  ~PackedSorter();
  PackedSorter(const PackedSorter&) = delete;
  PackedSorter& operator=(const PackedSorter&) = delete;

  const KeyBits& Bits() const { return bits_; }
  // Room for the next `count` items, `count` at most MaxHeld(); valid until the next call.
  Item<1>* Slots(size_t count);
  size_t MaxHeld() const { return max_items_; }
  // Hands every entry in order to `out`; call once, after the last Slots().
  void Drain(EntryOut& out);
  uint64_t Count() const { return count_; }
  size_t RunCount() const { return runs_.size(); }

  // Bytes of memory the sorter needs for each item it holds: beyond half the budget the items
  // are sorted in place.
  static size_t BytesPerEntry() { return sizeof(Item<1>); }

 private:
  void Reserve(size_t items);
  // Sorts the items held; returns where they are, in order.
  SortedItems SortHeld(SideThread* side);
  void Spill();

  KeyBits bits_;
  uint32_t width_;
  size_t budget_;
  std::string run_base_;
  size_t max_items_;
  LargeBlock memory_;  // the items, and as many again where the budget has room
  Item<1>* items_ = nullptr;
  size_t capacity_ = 0;
  bool two_arrays_ = false;  // the memory holds a second array of the capacity
  size_t used_ = 0;
  uint64_t count_ = 0;
  std::vector<SortedRun> runs_;
};

}  // namespace kx::engine
