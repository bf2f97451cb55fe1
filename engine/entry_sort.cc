#include "engine/entry_sort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "engine/error_codes.h"
#include "engine/format.h"
#include "engine/item_sort.h"
#include "engine/key_bits.h"
#include "engine/os_file.h"
#include "engine/run_merge.h"
#include "engine/side_thread.h"

namespace kx::engine {
namespace {

bool ItemLess(const Item<1>& a, const Item<1>& b) {
  return a.key[0] < b.key[0] || (a.key[0] == b.key[0] && a.ref < b.ref);
}

// Orders each run of equal keys by the next word of the packed key bits, and so on.
void Refine(Item<1>* a, Item<1>* tmp, size_t n, size_t word, const KeyBits& bits, const char* data,
            uint32_t width) {
  if (word >= bits.Words()) return;
  for (size_t start = 0; start < n;) {
    size_t end = start + 1;
    while (end < n && a[end].key[0] == a[start].key[0]) ++end;
    const size_t len = end - start;
    if (len > 1) {
      Item<1>* run = a + start;
      for (size_t i = 0; i < len; ++i) {
        run[i].key[0] = bits.Word(data + size_t(run[i].ref) * width, word);
      }
      if (len >= 4096) {
        const unsigned used = bits.Used(word);
        Item<1>* sorted = RadixSort<1>(run, tmp + start, len, &used);
        if (sorted != run) std::memcpy(run, sorted, len * sizeof(Item<1>));
      } else {
        std::sort(run, run + len, ItemLess);
      }
      Refine(run, tmp + start, len, word + 1, bits, data, width);
    }
    start = end;
  }
}

size_t AlignUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The memory SortInWords<N> needs for n entries of `width` bytes: the items take the place of
// the entries, the radix sort's second array follows them (in the entries' room when it is
// free by then).
template <int N>
size_t InWordsBytes(size_t n, uint32_t width) {
  return std::max(n * width, 2 * n * sizeof(Item<N>));
}

// The items of entries [begin, end) made at `at`, front to back or back to front.
template <int N>
void MakeItems(const char* data, size_t begin, size_t end, uint32_t width, const KeyBits& bits,
               Item<N>* at, bool backwards) {
  auto make = [&](size_t i) {
    const char* e = data + i * width;
    uint64_t key[N];  // items are packed: their words may be out of alignment
    bits.Words<N>(e, key);
    Item<N> item;
    std::memcpy(item.key, key, sizeof key);
    item.ref = GetBE32(e + width - 4);
    at[i - begin] = item;
  };
  if (backwards) {
    for (size_t i = end; i-- > begin;) make(i);
  } else {
    for (size_t i = begin; i < end; ++i) make(i);
  }
}

// Sorts n entries whose keys fit N words: the items take the place of the entries in the
// buffer (front to back when an item is no larger than an entry, else back to front, so that
// no entry is overwritten before it is read), and the entries are rebuilt from them.
template <int N>
void SortInWords(char* data, size_t n, uint32_t width, const KeyBits& bits, EntryOut& out) {
  const uint32_t key_width = width - 4;
  Item<N>* items = reinterpret_cast<Item<N>*>(data);
  Item<N>* tmp = items + n;
  MakeItems<N>(data, 0, n, width, bits, items, sizeof(Item<N>) > width);
  unsigned used[N];
  for (int w = 0; w < N; ++w) used[w] = w < static_cast<int>(bits.Words()) ? bits.Used(w) : 0;
  const Item<N>* sorted = RadixSort<N>(items, tmp, n, used);
  for (size_t i = 0; i < n; ++i) {
    char* entry = out.NextEntry();
    bits.Rebuild(reinterpret_cast<const char*>(&sorted[i]), entry);
    PutBE32(entry + key_width, sorted[i].ref);
  }
}

// Sorts n entries (n worth two threads) whose differing key bits fit one word, each pass split
// over `side`, in no more memory than the single-thread sort: the items take the place of the
// entries. With entries of 24 bytes or more, the first half's items are made front to back
// at the start of the entries and the second half's back to front at their end, so that
// neither thread overwrites an entry before it is read, and the radix sort's arrays lie
// between and after them. Narrower entries are turned into items on this thread. The entries
// are made again from the sorted items as they are handed on.
void SortOneWordInTwoParts(char* data, size_t n, uint32_t width, const KeyBits& bits,
                           SideThread* side, EntryOut& out) {
  const size_t half = n / 2;
  const size_t entries_end = n * width;
  Item<1>* base = reinterpret_cast<Item<1>*>(data);
  ItemHalves items;
  Item<1>* first;
  Item<1>* second;
  // Room for both halves' items and the first array between them, with the second half's
  // items aligned down as items are.
  constexpr size_t kAlign = alignof(Item<1>);
  const size_t second_items = (n - half) * sizeof(Item<1>);
  const size_t pieces_end =
      entries_end < second_items ? 0 : (entries_end - second_items) / kAlign * kAlign;
  if (pieces_end >= (n + half) * sizeof(Item<1>)) {
    items = ItemHalves{{base, reinterpret_cast<Item<1>*>(data + pieces_end)}, half};
    InTwoParts(side, n, [&](int part, size_t begin, size_t end) {
      MakeItems<1>(data, begin, end, width, bits, items.piece[part], part == 1);
    });
    first = base + half;
    second = base + n + half;
  } else {
    // Front to back when an item is no larger than an entry, else back to front.
    MakeItems<1>(data, 0, n, width, bits, base, sizeof(Item<1>) > width);
    items = ItemHalves{{base, base + half}, half};
    first = base + n;
    second = base;
  }
  const unsigned used = bits.Words() == 0 ? 0 : bits.Used(0);
  const ItemHalves sorted = RadixSortInTwoParts(items, first, second, n, used, side);
  MakeEntriesFromItems(SortedItems(sorted), n, width, bits, side, out);
}

}  // namespace

std::string RunFileBase(const std::string& temp_base) {
  // Run files of sorters in other processes (verifications run side by side) must not
  // collide: a random token per sorter keeps the names apart.
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  char token[32];
  std::snprintf(token, sizeof token, ".%08x%04x", random(), counter++ & 0xFFFF);
  return temp_base + token;
}

std::string RunFilePath(const std::string& base, size_t run) {
  return base + ".run" + std::to_string(run) + ".tmp";
}

size_t EntrySorter::BytesPerEntry(uint32_t width) { return width + 2 * sizeof(Item<1>); }

EntrySorter::EntrySorter(uint32_t width, size_t budget, std::string temp_base, uint64_t expected)
    : width_(width), budget_(budget), temp_base_(RunFileBase(temp_base)) {
  max_entries_ = std::max<size_t>(64, budget / BytesPerEntry(width));
  if (expected > 0) Reserve(static_cast<size_t>(std::min<uint64_t>(expected, max_entries_)));
}

EntrySorter::~EntrySorter() {
  for (const SortedRun& run : runs_) RemoveFileIfPresent(run.path);
}

void EntrySorter::Reserve(size_t entries) {
  entries = std::max<size_t>(entries, 16);
  const size_t data_bytes = AlignUp(entries * width_, 8);
  LargeBlock block = LargeBlock::Take(data_bytes + 2 * entries * sizeof(Item<1>));
  if (used_ > 0) std::memcpy(block.data(), data_, used_ * width_);
  memory_ = std::move(block);
  data_ = memory_.data();
  capacity_ = entries;
}

void EntryOut::MakeEntries(size_t count, uint32_t width, SideThread*, const EntryMaker& make) {
  // A few entries at a time into a buffer of this call's own.
  constexpr size_t kAtOnce = 256;
  std::vector<char> made(kAtOnce * width);
  for (size_t first = 0; first < count; first += kAtOnce) {
    const size_t end = std::min(count, first + kAtOnce);
    make(first, end, made.data());
    for (size_t i = first; i < end; ++i) {
      std::memcpy(NextEntry(), made.data() + (i - first) * width, width);
    }
  }
}

char* EntrySorter::Slots(size_t count) {
  if (used_ + count > capacity_) {
    if (capacity_ < max_entries_) {
      Reserve(std::min(max_entries_, std::max({used_ + count, size_t(1024), capacity_ * 2})));
    }
    if (used_ + count > capacity_) Spill();
    if (count > capacity_) Fail(kErrIo, "a sort was asked to hold more entries than it can");
  }
  count_ += count;
  char* at = data_ + used_ * width_;
  used_ += count;
  return at;
}

void EntrySorter::SortBuffer(EntryOut& out) {
  const size_t n = used_;
  if (n == 0) return;
  const uint32_t key_width = width_ - 4;
  SideThread side(WorthTwoThreads(n));
  const KeyBits bits(data_, n, width_, key_width, &side);
  const size_t memory = memory_.size();

  if (bits.Packable() && bits.Words() <= 1) {
    if (side.Running()) {
      SortOneWordInTwoParts(data_, n, width_, bits, &side, out);
    } else {
      SortInWords<1>(data_, n, width_, bits, out);
    }
    return;
  }
  if (bits.Packable() && bits.Words() == 2 && InWordsBytes<2>(n, width_) <= memory) {
    SortInWords<2>(data_, n, width_, bits, out);
    return;
  }

  // Longer keys: the items hold the first word and the entry's place, and the entries stay
  // where they are for the refinement.
  Item<1>* items = reinterpret_cast<Item<1>*>(data_ + AlignUp(capacity_ * width_, 8));
  Item<1>* tmp = items + capacity_;
  if (!bits.Packable()) {
    // Very long differing keys: compared byte by byte; equal keys keep their order.
    for (size_t i = 0; i < n; ++i) items[i] = Item<1>{{0}, static_cast<uint32_t>(i)};
    const char* data = data_;
    const uint32_t width = width_;
    std::stable_sort(items, items + n, [&](const Item<1>& a, const Item<1>& b) {
      return std::memcmp(data + size_t(a.ref) * width, data + size_t(b.ref) * width, key_width) < 0;
    });
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(out.NextEntry(), data_ + size_t(items[i].ref) * width_, width_);
    }
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    items[i] = Item<1>{{bits.Word(data_ + i * width_, 0)}, static_cast<uint32_t>(i)};
  }
  const unsigned used = bits.Used(0);
  Item<1>* sorted = RadixSort<1>(items, tmp, n, &used);
  Item<1>* other = sorted == items ? tmp : items;
  Refine(sorted, other, n, 1, bits, data_, width_);
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(data_ + size_t(sorted[i + kAhead].ref) * width_);
    std::memcpy(out.NextEntry(), data_ + size_t(sorted[i].ref) * width_, width_);
  }
}

void EntrySorter::Spill() {
  std::string path = RunFilePath(temp_base_, runs_.size());
  runs_.push_back(SortedRun{path, 0});
  auto file = OpenUnlocked(path, OsFile::Mode::kTruncate);
  RunFileOut out(file.get(), width_);
  SortBuffer(out);
  out.Finish();
  runs_.back().entries = used_;
  used_ = 0;
}

void EntrySorter::Drain(const std::function<void(const char*)>& sink) {
  // Each entry is handed on once the next place is asked for, and the last one at the end.
  struct ToSink : EntryOut {
    const std::function<void(const char*)>* sink;
    std::vector<char> entry;
    bool filled = false;
    char* NextEntry() override {
      if (filled) (*sink)(entry.data());
      filled = true;
      return entry.data();
    }
  } out;
  out.sink = &sink;
  out.entry.resize(width_);
  Drain(out);
  if (out.filled) sink(out.entry.data());
}

void EntrySorter::Drain(EntryOut& out) {
  if (runs_.empty()) {
    SortBuffer(out);
    return;
  }
  if (used_ > 0) Spill();
  // The merge takes the memory the buffer had.
  data_ = nullptr;
  capacity_ = 0;
  const size_t least = RunMergeMinimumBytes(runs_.size(), width_);
  if (memory_.size() < least) memory_ = LargeBlock::Take(least);
  SideThread side(WorthTwoThreads(count_));
  MergeRunFiles(runs_, width_, memory_.data(), memory_.size(), &side, out);
}

}  // namespace kx::engine
