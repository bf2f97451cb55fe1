#include "engine/item_sort.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/byte_coding.h"
#include "engine/entry_sort.h"
#include "engine/large_memory.h"
#include "engine/side_thread.h"

namespace kx::engine {
namespace {

// The bits of the one pass over all the items that parts them by the top of their keys: as
// many as leave parts of a few hundred items, which the passes after it sort within the
// processor's caches, and no more than 11.
unsigned TopBits(size_t n, unsigned used) {
  const unsigned wanted = std::bit_width(n / 256);
  return std::min({used, wanted, 11u});
}

// Moves the items of both pieces to `to` in the order of their key's top `bits` bits (a
// stable pass, split over `side`: each thread counts and moves its piece, the first
// piece's items of a value before the second's). Returns where each value's items begin,
// and then n.
std::vector<uint32_t> PartByTop(const ItemHalves& items, Item<1>* to, size_t n, unsigned bits,
                                SideThread* side) {
  const size_t buckets = size_t(1) << bits;
  const BitField field = FieldOf(0, 64 - bits, bits);
  std::vector<uint32_t> counts[2] = {std::vector<uint32_t>(buckets, 0),
                                     std::vector<uint32_t>(buckets, 0)};
  InTwoParts(side, n, [&](int part, size_t begin, size_t end) {
    uint32_t* c = counts[part].data();
    const char* from = reinterpret_cast<const char*>(items.piece[part]);
    for (size_t i = 0; i < end - begin; ++i) ++c[Extract(from + i * sizeof(Item<1>), field)];
  });
  std::vector<uint32_t> starts(buckets + 1);
  uint32_t sum = 0;
  for (size_t b = 0; b < buckets; ++b) {
    starts[b] = sum;
    for (auto& c : counts) {
      const uint32_t count = c[b];
      c[b] = sum;
      sum += count;
    }
  }
  starts[buckets] = sum;
  InTwoParts(side, n, [&](int part, size_t begin, size_t end) {
    uint32_t* c = counts[part].data();
    const Item<1>* from = items.piece[part];
    const BitField f = field;  // a copy the stores below cannot change
    for (size_t i = 0; i < end - begin; ++i) {
      to[c[Extract(reinterpret_cast<const char*>(&from[i]), f)]++] = from[i];
    }
  });
  return starts;
}

// Sorts the items of one part [begin, end) of `items` by the key bits below the top
// ones, the digits given; `tmp` has room at the same places. Few items are sorted by
// insertion, which keeps equal keys in their order too.
void SortPart(Item<1>* items, Item<1>* tmp, size_t begin, size_t end,
              const std::vector<Digit>& digits, uint32_t* counts, size_t total) {
  const size_t len = end - begin;
  Item<1>* a = items + begin;
  if (len <= 24) {
    for (size_t i = 1; i < len; ++i) {
      const Item<1> item = a[i];
      size_t j = i;
      for (; j > 0 && a[j - 1].key[0] > item.key[0]; --j) a[j] = a[j - 1];
      a[j] = item;
    }
    return;
  }
  const Item<1>* sorted = RadixSortBy<1>(a, tmp + begin, len, digits, counts, total);
  if (sorted != a) std::memcpy(a, sorted, len * sizeof(Item<1>));
}

// A part of the items sorted in place is sorted by radix through room of each thread's own
// for at most this many items; a larger one is first gathered by its next bits.
constexpr size_t kMostRoomItems = (size_t(2) << 20) / sizeof(Item<1>);

bool KeyThenRefLess(const Item<1>& a, const Item<1>& b) {
  return a.key[0] < b.key[0] || (a.key[0] == b.key[0] && a.ref < b.ref);
}

// Orders each run of equal keys by reference.
void OrderEqualKeys(Item<1>* a, size_t n) {
  for (size_t start = 0; start < n;) {
    size_t end = start + 1;
    while (end < n && a[end].key[0] == a[start].key[0]) ++end;
    if (end - start > 16) {
      std::sort(a + start, a + end,
                [](const Item<1>& x, const Item<1>& y) { return x.ref < y.ref; });
    } else {
      for (size_t i = start + 1; i < end; ++i) {
        const Item<1> item = a[i];
        size_t j = i;
        for (; j > start && item.ref < a[j - 1].ref; --j) a[j] = a[j - 1];
        a[j] = item;
      }
    }
    start = end;
  }
}

// The bits of the pass that gathers n items in place by the top of their keys: enough for
// parts that fit the second level of the processor's caches, and no more than 8, so that the
// places the pass writes to stay in the first.
unsigned GatherBits(size_t n, unsigned used) {
  return std::min({used, unsigned(std::bit_width(n / 16384)), 8u});
}

// Moves the n items in place so that those with each value of the key bits of `field` come
// together, in the order of the values, given how many there are of each value. Not
// stable. Returns where each value's items begin, and then n.
std::vector<uint32_t> GatherBy(Item<1>* a, const BitField& field,
                               const std::vector<uint32_t>& counts) {
  const size_t buckets = counts.size();
  std::vector<uint32_t> starts(buckets + 1);
  uint32_t sum = 0;
  for (size_t v = 0; v < buckets; ++v) {
    starts[v] = sum;
    sum += counts[v];
  }
  starts[buckets] = sum;
  if (buckets == 1) return starts;
  // Each item not in its value's place yet is taken out and put into the next free place of
  // its value, whose item is taken out in turn, until one belongs where the first was.
  std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
  for (size_t v = 0; v < buckets; ++v) {
    while (next[v] < starts[v + 1]) {
      Item<1> item = a[next[v]];
      uint32_t value = Extract(reinterpret_cast<const char*>(&item), field);
      while (value != v) {
        std::swap(item, a[next[value]++]);
        value = Extract(reinterpret_cast<const char*>(&item), field);
      }
      a[next[v]++] = item;
    }
  }
  return starts;
}

// What one thread sorts parts with: room for the radix passes and their counts.
struct PartRoom {
  Item<1>* items;
  size_t capacity;
  std::vector<uint32_t> counts;
};

// Sorts the len items of one part by key and reference; the top `high` of the key's `used`
// bits are the same in all of them. A part that fits the room is radix sorted through it by
// the rest of its bits, a larger one gathered in place by the next bits, each value's items
// then sorted in turn.
void SortPartInPlace(Item<1>* a, size_t len, unsigned high, unsigned used, PartRoom* room) {
  if (len <= 24) {
    for (size_t i = 1; i < len; ++i) {
      const Item<1> item = a[i];
      size_t j = i;
      for (; j > 0 && KeyThenRefLess(item, a[j - 1]); --j) a[j] = a[j - 1];
      a[j] = item;
    }
    return;
  }
  if (high >= used) {
    OrderEqualKeys(a, len);  // the keys are all equal
    return;
  }
  if (len <= room->capacity) {
    std::vector<Digit> digits;
    size_t total = 0;
    AddDigits(0, 64 - used, 64 - high, 8, &digits, &total);
    if (room->counts.size() < total) room->counts.resize(total);
    const Item<1>* sorted = RadixSortBy<1>(a, room->items, len, digits, room->counts.data(), total);
    if (sorted != a) std::memcpy(a, sorted, len * sizeof(Item<1>));
    OrderEqualKeys(a, len);
    return;
  }
  const unsigned bits = std::min(used - high, 8u);
  const BitField field = FieldOf(0, 64 - high - bits, bits);
  std::vector<uint32_t> counts(size_t(1) << bits, 0);
  for (size_t i = 0; i < len; ++i) ++counts[Extract(reinterpret_cast<const char*>(&a[i]), field)];
  const std::vector<uint32_t> starts = GatherBy(a, field, counts);
  for (size_t v = 0; v + 1 < starts.size(); ++v) {
    SortPartInPlace(a + starts[v], starts[v + 1] - starts[v], high + bits, used, room);
  }
}

}  // namespace

SortedItems SortItemsInPlace(Item<1>* items, size_t n, unsigned used, SideThread* side,
                             size_t room_bytes) {
  SortedItems sorted;
  sorted.gathered_ = true;
  sorted.items_ = items;
  // Items come in the order of their references: without key bits they are in order, and
  // few of them are sorted as one part.
  const unsigned top = n < 2 ? 0 : GatherBits(n, used);
  const size_t values = size_t(1) << top;
  const BitField field = FieldOf(0, 64 - top, top);
  InTwoParts(side, n, [&](int part, size_t begin, size_t end) {
    std::vector<uint32_t> counts(values, 0);
    if (top > 0) {
      for (size_t i = begin; i < end; ++i) {
        ++counts[Extract(reinterpret_cast<const char*>(&items[i]), field)];
      }
    } else {
      counts[0] = static_cast<uint32_t>(end - begin);
    }
    std::vector<uint32_t> starts = GatherBy(items + begin, field, counts);
    for (uint32_t& at : starts) at += static_cast<uint32_t>(begin);
    sorted.starts_[part] = std::move(starts);
  });
  if (sorted.starts_[1].empty()) sorted.starts_[1].assign(values + 1, static_cast<uint32_t>(n));
  sorted.before_.resize(values + 1);
  uint64_t sum = 0;
  for (size_t v = 0; v <= values; ++v) {
    sorted.before_[v] = sum;
    if (v < values) {
      sum += (sorted.starts_[0][v + 1] - sorted.starts_[0][v]) +
             (sorted.starts_[1][v + 1] - sorted.starts_[1][v]);
    }
  }
  if (n < 2 || used == 0) return sorted;
  // The parts of both halves, taken one by one by both threads.
  std::atomic<size_t> next{0};
  const size_t room_items = std::max<size_t>(1, room_bytes / 2 / sizeof(Item<1>));
  LargeBlock blocks[2] = {LargeBlock::Take(room_items * sizeof(Item<1>)),
                          LargeBlock::Take(room_items * sizeof(Item<1>))};
  std::atomic<int> thread{0};
  auto work = [&] {
    PartRoom room{reinterpret_cast<Item<1>*>(blocks[thread.fetch_add(1)].data()), room_items, {}};
    for (size_t p; (p = next.fetch_add(1)) < 2 * values;) {
      const std::vector<uint32_t>& starts = sorted.starts_[p / values];
      const size_t v = p % values;
      SortPartInPlace(items + starts[v], starts[v + 1] - starts[v], top, used, &room);
    }
  };
  if (side != nullptr && side->Running()) {
    side->Both(work, work);
  } else {
    work();
  }
  return sorted;
}

size_t InPlaceSortBytes(size_t budget) {
  return std::min(2 * kMostRoomItems * sizeof(Item<1>), budget / 16);
}

// Adds the digits of bits [low, high) of key word `word` to *digits, the least significant
// first, each of at most `most` bits; *total counts the counts they need.
void AddDigits(uint32_t word, unsigned low, unsigned high, unsigned most,
               std::vector<Digit>* digits, size_t* total) {
  if (high <= low) return;
  const unsigned count = (high - low + most - 1) / most;
  const unsigned each = (high - low + count - 1) / count;
  for (; low < high; low += each) {
    const unsigned bits = std::min(each, high - low);
    digits->push_back({FieldOf(word, low, bits), bits, *total});
    *total += size_t(1) << bits;
  }
}

// The digits of a radix sort over `words` key words, of which `used[w]` bits at the top of
// word w are in use, each of at most 11 bits; *total receives the number of counts they need.
std::vector<Digit> DigitsOf(const unsigned* used, int words, size_t* total) {
  std::vector<Digit> digits;
  *total = 0;
  for (int w = words - 1; w >= 0; --w) AddDigits(w, 64 - used[w], 64, 11, &digits, total);
  return digits;
}

// The sort of one-word items with `used` key bits, in two pieces, over two threads (`side`
// must be running): one pass over all of them moves them to `first` in the order of the top
// bits of their keys, a few hundred items for each value; then the threads take those parts
// one by one and sort each by the bits below, in the caches, with `second` as the room for
// the passes (`first` must not overlap the items, nor `second` `first`). Returns the sorted
// items: `first`, or the pieces as they were when no key bit differs.
ItemHalves RadixSortInTwoParts(ItemHalves items, Item<1>* first, Item<1>* second, size_t n,
                               unsigned used, SideThread* side) {
  if (used == 0) return items;
  const unsigned top = TopBits(n, used);
  const std::vector<uint32_t> starts = PartByTop(items, first, n, top, side);
  std::vector<Digit> digits;
  size_t total = 0;
  AddDigits(0, 64 - used, 64 - top, 8, &digits, &total);
  const size_t parts = starts.size() - 1;
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::vector<uint32_t> counts(total);
    for (size_t p; (p = next.fetch_add(1)) < parts;) {
      SortPart(first, second, starts[p], starts[p + 1], digits, counts.data(), total);
    }
  };
  side->Both(work, work);
  return ItemHalves{{first, first + n / 2}, n / 2};
}

void MakeEntriesFromItems(const SortedItems& sorted, size_t n, uint32_t width, const KeyBits& bits,
                          SideThread* side, EntryOut& out) {
  const uint32_t key_width = width - 4;
  out.MakeEntries(n, width, side, [&](size_t begin, size_t end, char* at) {
    sorted.ForRange(begin, end, [&](const Item<1>& item) {
      bits.Rebuild(reinterpret_cast<const char*>(&item), at);
      PutBE32(at + key_width, item.ref);
      at += width;
    });
  });
}

}  // namespace kx::engine
