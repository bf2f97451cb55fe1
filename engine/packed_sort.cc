#include "engine/packed_sort.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_coding.h"
#include "engine/error_codes.h"
#include "engine/os_file.h"
#include "engine/run_merge.h"
#include "engine/side_thread.h"

namespace kx::engine {
namespace {

// An item in a run file: its word and record number, big-endian, so that runs merge in
// memcmp order, which is the order of (key, record number).
constexpr uint32_t kRunItemWidth = 12;

}  // namespace

PackedSorter::PackedSorter(KeyBits bits, uint32_t width, size_t budget,
                           const std::string& temp_base, uint64_t expected)
    : bits_(std::move(bits)), width_(width), budget_(budget), run_base_(RunFileBase(temp_base)) {
  // The sort's room for its parts comes out of the budget too.
  max_items_ = std::max<size_t>(64, (budget - InPlaceSortBytes(budget)) / BytesPerEntry());
  if (expected > 0) Reserve(static_cast<size_t>(std::min<uint64_t>(expected, max_items_)));
}

PackedSorter::~PackedSorter() {
  for (const SortedRun& run : runs_) RemoveFileIfPresent(run.path);
}

void PackedSorter::Reserve(size_t items) {
  items = std::max<size_t>(items, 16);
  // Room for as many again, for a sort that moves them to a second array, where the budget
  // has room for it: that sort is faster than the one in place.
  const size_t bytes = items * sizeof(Item<1>);
  two_arrays_ = 2 * bytes <= budget_;
  LargeBlock block = LargeBlock::Take(two_arrays_ ? 2 * bytes : bytes);
  if (used_ > 0) std::memcpy(block.data(), items_, used_ * sizeof(Item<1>));
  memory_ = std::move(block);
  items_ = reinterpret_cast<Item<1>*>(memory_.data());
  capacity_ = items;
}

Item<1>* PackedSorter::Slots(size_t count) {
  if (used_ + count > capacity_) {
    if (capacity_ < max_items_) {
      Reserve(std::min(max_items_, std::max({used_ + count, size_t(1024), capacity_ * 2})));
    }
    if (used_ + count > capacity_) Spill();
    if (count > capacity_) Fail(kErrIo, "a sort was asked to hold more entries than it can");
  }
  count_ += count;
  Item<1>* at = items_ + used_;
  used_ += count;
  return at;
}

SortedItems PackedSorter::SortHeld(SideThread* side) {
  const size_t n = used_;
  const unsigned used = bits_.Words() == 0 ? 0 : bits_.Used(0);
  if (two_arrays_) {
    Item<1>* second = items_ + capacity_;
    if (side->Running()) {
      // The items move to the second array in the order of the top bits of their keys; the
      // first is then the room for the passes within each part.
      return SortedItems(RadixSortInTwoParts(ItemHalves{{items_, items_ + n / 2}, n / 2}, second,
                                             items_, n, used, side));
    }
    Item<1>* sorted = RadixSort<1>(items_, second, n, &used);
    return SortedItems(ItemHalves{{sorted, sorted + n / 2}, n / 2});
  }
  return SortItemsInPlace(items_, n, used, side, InPlaceSortBytes(budget_));
}

void PackedSorter::Spill() {
  runs_.push_back(SortedRun{RunFilePath(run_base_, runs_.size()), 0});
  auto file = OpenUnlocked(runs_.back().path, OsFile::Mode::kTruncate);
  SideThread side(WorthTwoThreads(used_));
  const SortedItems sorted = SortHeld(&side);
  RunFileOut out(file.get(), kRunItemWidth);
  out.MakeEntries(used_, kRunItemWidth, &side, [&](size_t first, size_t end, char* at) {
    sorted.ForRange(first, end, [&](const Item<1>& item) {
      PutBE64(at, item.key[0]);
      PutBE32(at + 8, item.ref);
      at += kRunItemWidth;
    });
  });
  out.Finish();
  runs_.back().entries = used_;
  used_ = 0;
}

void PackedSorter::Drain(EntryOut& out) {
  if (runs_.empty()) {
    if (used_ == 0) return;
    SideThread side(WorthTwoThreads(used_));
    MakeEntriesFromItems(SortHeld(&side), used_, width_, bits_, &side, out);
    return;
  }
  if (used_ > 0) Spill();
  // The merge takes the memory the items had.
  items_ = nullptr;
  capacity_ = 0;
  const size_t least = RunMergeMinimumBytes(runs_.size(), kRunItemWidth);
  if (memory_.size() < least) memory_ = LargeBlock::Take(least);
  SideThread side(WorthTwoThreads(count_));
  const uint32_t key_width = width_ - 4;
  MergeRunFiles(runs_, kRunItemWidth, memory_.data(), memory_.size(), &side,
                [&](const char* merged, size_t n) {
                  out.MakeEntries(n, width_, &side, [&](size_t first, size_t end, char* at) {
                    for (size_t i = first; i < end; ++i, at += width_) {
                      const char* item = merged + i * kRunItemWidth;
                      const uint64_t word = GetBE64(item);
                      bits_.Rebuild(reinterpret_cast<const char*>(&word), at);
                      std::memcpy(at + key_width, item + 8, 4);  // big-endian as in entries
                    }
                  });
                });
}

}  // namespace kx::engine
