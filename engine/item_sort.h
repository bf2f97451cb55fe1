// Sorting items, the packed key words of entries (engine/key_bits.h) with a reference each,
// by radix. Internal to the engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/key_bits.h"

namespace kx::engine {

class EntryOut;
class SideThread;

// One entry during the sort: packed key bits in N words (the most significant first) and
// either the entry's place in the buffer or, when the words say everything about the key,
// its record number.
#pragma pack(push, 4)
template <int N>
struct Item {
  uint64_t key[N];
  uint32_t ref;
};
#pragma pack(pop)
static_assert(sizeof(Item<1>) == 12 && sizeof(Item<2>) == 20, "items are packed");
struct Digit {
  BitField field;
  unsigned bits;
  size_t counts;  // where its counts begin
};

// Adds the digits of bits [low, high) of key word `word` to *digits, the least significant
// first, each of at most `most` bits; *total counts the counts they need.
void AddDigits(uint32_t word, unsigned low, unsigned high, unsigned most,
               std::vector<Digit>* digits, size_t* total);

// The digits of a radix sort over `words` key words, of which `used[w]` bits at the top of
// word w are in use, each of at most 11 bits; *total receives the number of counts they need.
std::vector<Digit> DigitsOf(const unsigned* used, int words, size_t* total);

// Stable least-significant-digit radix sort of the items by `digits`, whose counts go in
// `counts` (room for all of them). Returns where the sorted items are: `a` or `tmp`.
template <int N>
Item<N>* RadixSortBy(Item<N>* a, Item<N>* tmp, size_t n, const std::vector<Digit>& digits,
                     uint32_t* counts, size_t total) {
  if (digits.empty() || n < 2) return a;
  std::fill(counts, counts + total, 0);
  for (size_t i = 0; i < n; ++i) {
    const char* words = reinterpret_cast<const char*>(&a[i]);
    for (const Digit& d : digits) ++counts[d.counts + Extract(words, d.field)];
  }
  Item<N>* src = a;
  Item<N>* dst = tmp;
  for (const Digit& d : digits) {
    uint32_t* c = counts + d.counts;
    const size_t buckets = size_t(1) << d.bits;
    // A digit that is the same in every item changes nothing.
    bool single = false;
    for (size_t b = 0; b < buckets; ++b) {
      if (c[b] == n) single = true;
      if (c[b] != 0) break;
    }
    if (single) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < buckets; ++b) {
      const uint32_t count = c[b];
      c[b] = sum;
      sum += count;
    }
    const BitField field = d.field;
    for (size_t i = 0; i < n; ++i) {
      dst[c[Extract(reinterpret_cast<const char*>(&src[i]), field)]++] = src[i];
    }
    std::swap(src, dst);
  }
  return src;
}

// The same by the `used[w]` bits at the top of each key word.
template <int N>
Item<N>* RadixSort(Item<N>* a, Item<N>* tmp, size_t n, const unsigned* used) {
  size_t total = 0;
  const std::vector<Digit> digits = DigitsOf(used, N, &total);
  std::vector<uint32_t> counts(total);
  return RadixSortBy<N>(a, tmp, n, digits, counts.data(), total);
}

// One-word items in two pieces: items [0, half) and [half, n), each piece one after another.
struct ItemHalves {
  Item<1>* piece[2];
  size_t half;
  const Item<1>& At(size_t i) const { return i < half ? piece[0][i] : piece[1][i - half]; }
};

// The sort of one-word items with `used` key bits, in two pieces, over two threads (`side`
// must be running): one pass over all of them moves them to `first` in the order of the top
// bits of their keys, a few hundred items for each value; then the threads take those parts
// one by one and sort each by the bits below, in the caches, with `second` as the room for
// the passes (`first` must not overlap the items, nor `second` `first`). Returns the sorted
// items: `first`, or the pieces as they were when no key bit differs.
ItemHalves RadixSortInTwoParts(ItemHalves items, Item<1>* first, Item<1>* second, size_t n,
                               unsigned used, SideThread* side);

// Sorted one-word items, read in order from any rank: two pieces one after the other, or the
// two halves of a sort in place, each gathered by the top bits of the keys with each part
// sorted (the references of the first half all below the second's), the parts of each top
// value merged as they are read, the first half's first of equal keys.
class SortedItems {
 public:
  explicit SortedItems(const ItemHalves& pieces) : pieces_(pieces) {}
  // Calls fn(item) for the items of ranks [first, end), in order.
  template <typename Fn>
  void ForRange(size_t first, size_t end, Fn&& fn) const;

 private:
  friend SortedItems SortItemsInPlace(Item<1>*, size_t, unsigned, SideThread*, size_t);
  SortedItems() = default;
  // The part of half h with top value v.
  const Item<1>* Part(int h, size_t v, size_t* len) const {
    *len = starts_[h][v + 1] - starts_[h][v];
    return items_ + starts_[h][v];
  }

  ItemHalves pieces_{};
  bool gathered_ = false;
  const Item<1>* items_ = nullptr;
  std::vector<uint32_t>
      starts_[2];                 // for each half: where each top value's part begins, then its end
  std::vector<uint64_t> before_;  // for each top value: the items of lower values, then all
};

// Sorts n one-word items in place by their key's `used` bits (at the top of the word), equal
// keys in the order of their reference, in no more memory than the items and `room_bytes`
// besides: each half of them (both at once on `side` when it runs) is gathered in place by
// the top bits of the keys, then the threads take the parts one by one and sort each
// through a room of their own within the caches (a part too large for it gathered by its
// next bits first).
SortedItems SortItemsInPlace(Item<1>* items, size_t n, unsigned used, SideThread* side,
                             size_t room_bytes);
// The room SortItemsInPlace is to have out of a sort's `budget`.
size_t InPlaceSortBytes(size_t budget);

// Hands the n sorted one-word items on to `out` as entries of `width` bytes (made again from
// their words by `bits`, their reference as the record number), on `side` too where the
// place they go allows it.
void MakeEntriesFromItems(const SortedItems& sorted, size_t n, uint32_t width, const KeyBits& bits,
                          SideThread* side, EntryOut& out);

template <typename Fn>
void SortedItems::ForRange(size_t first, size_t end, Fn&& fn) const {
  if (!gathered_) {
    for (size_t i = first; i < end; ++i) fn(pieces_.At(i));
    return;
  }
  if (first >= end) return;
  // The top value of rank `first`, and how many of its items each half gives before it: the
  // first half's items up to i come before the second's from j on, and the other way round.
  size_t v = static_cast<size_t>(std::upper_bound(before_.begin(), before_.end(), first) -
                                 before_.begin()) -
             1;
  const size_t k = first - before_[v];
  size_t na, nb;
  const Item<1>* a = Part(0, v, &na);
  const Item<1>* b = Part(1, v, &nb);
  size_t lo = k > nb ? k - nb : 0, hi = std::min(k, na);
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (b[k - mid - 1].key[0] < a[mid].key[0]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  size_t i = lo, j = k - lo;
  for (size_t left = end - first; left > 0;) {
    while (left > 0 && (i < na || j < nb)) {
      if (j == nb || (i < na && a[i].key[0] <= b[j].key[0])) {
        fn(a[i++]);
      } else {
        fn(b[j++]);
      }
      --left;
    }
    if (left == 0) break;
    ++v;
    a = Part(0, v, &na);
    b = Part(1, v, &nb);
    i = j = 0;
  }
}

}  // namespace kx::engine
