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
#include "engine/os_file.h"
#include "engine/run_merge.h"
#include "engine/side_thread.h"

namespace kx::engine {
namespace {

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

// Beyond this many differing key bytes the packing tables grow large for little gain: such
// keys (long texts) are sorted by comparing their bytes.
constexpr size_t kMaxPackedPositions = 2048;

// A field of at most 25 bits within the packed key words of an item, read as the 4 bytes
// that hold it, from the byte it begins in: a shift of a 64-bit word by a variable count
// takes several instructions and branches on a 32-bit processor, this a load and a shift.
static_assert(std::endian::native == std::endian::little, "key words are read by byte address");
struct BitField {
  uint32_t byte;   // from the start of the key words
  uint32_t shift;  // within the 4 bytes read
  uint32_t mask;
};

// The field of `bits` bits at `shift` from the bottom of key word `word`.
BitField FieldOf(uint32_t word, unsigned shift, unsigned bits) {
  const unsigned byte = std::min(shift / 8, 4u);
  return {8 * word + byte, shift - 8 * byte, (uint32_t(1) << bits) - 1};
}

inline uint32_t Extract(const char* words, const BitField& f) {
  uint32_t v;
  std::memcpy(&v, words + f.byte, 4);
  return (v >> f.shift) & f.mask;
}

// How loads cover a key of `key_width` bytes: `size` bytes each, at `starts` (the last one
// ending at the key's end, overlapping the one before it where the width is not a multiple).
struct KeyChunks {
  uint32_t size;
  std::vector<uint32_t> starts;
};

KeyChunks ChunksOf(uint32_t key_width) {
  KeyChunks chunks;
  chunks.size = key_width >= 8 ? 8 : key_width >= 4 ? 4 : 1;
  for (uint32_t at = 0; at + chunks.size <= key_width; at += chunks.size) {
    chunks.starts.push_back(at);
  }
  if (key_width % chunks.size != 0) chunks.starts.push_back(key_width - chunks.size);
  return chunks;
}

// `size` bytes at p in the low-addressed bytes of a number, the rest zero.
template <uint32_t S>
inline uint64_t LoadChunk(const char* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, S);
  return v;
}

// acc[c] |= chunk c of each key XOR chunk c of the first entry's key, over entries [begin,
// end); C chunks of S bytes, held in registers.
template <int C, uint32_t S>
void OrDifferences(const char* data, size_t begin, size_t end, uint32_t width,
                   const uint32_t* starts, uint64_t* acc) {
  uint64_t first[C], diff[C];
  for (int c = 0; c < C; ++c) {
    first[c] = LoadChunk<S>(data + starts[c]);
    diff[c] = 0;
  }
  for (size_t i = begin; i < end; ++i) {
    const char* e = data + i * width;
    for (int c = 0; c < C; ++c) diff[c] |= LoadChunk<S>(e + starts[c]) ^ first[c];
  }
  for (int c = 0; c < C; ++c) acc[c] |= diff[c];
}

// For each key byte, whether entries [begin, end) differ there from the first entry.
std::vector<uint8_t> DifferingBytes(const char* data, size_t begin, size_t end, uint32_t width,
                                    uint32_t key_width) {
  const KeyChunks chunks = ChunksOf(key_width);
  const size_t count = chunks.starts.size();
  std::vector<uint64_t> acc(count, 0);
  const uint32_t* starts = chunks.starts.data();
  if (chunks.size == 8 && count <= 4) {
    constexpr void (*kBy[])(const char*, size_t, size_t, uint32_t, const uint32_t*, uint64_t*) = {
        OrDifferences<1, 8>, OrDifferences<2, 8>, OrDifferences<3, 8>, OrDifferences<4, 8>};
    kBy[count - 1](data, begin, end, width, starts, acc.data());
  } else if (chunks.size == 4) {  // one or two chunks
    (count == 1 ? OrDifferences<1, 4> : OrDifferences<2, 4>)(data, begin, end, width, starts,
                                                             acc.data());
  } else if (chunks.size == 1) {
    for (size_t c = 0; c < count; ++c) {
      OrDifferences<1, 1>(data, begin, end, width, starts + c, acc.data() + c);
    }
  } else {
    // Long keys: four chunks at a time.
    for (size_t c = 0; c < count; c += 4) {
      uint64_t four[4] = {0, 0, 0, 0};
      uint32_t at[4];
      for (size_t k = 0; k < 4; ++k) at[k] = starts[std::min(c + k, count - 1)];
      OrDifferences<4, 8>(data, begin, end, width, at, four);
      for (size_t k = 0; k < 4 && c + k < count; ++k) acc[c + k] = four[k];
    }
  }
  std::vector<uint8_t> differs(key_width, 0);
  for (size_t c = 0; c < count; ++c) {
    uint8_t bytes[8];
    std::memcpy(bytes, &acc[c], 8);
    for (uint32_t b = 0; b < chunks.size; ++b) differs[starts[c] + b] |= bytes[b] != 0;
  }
  return differs;
}

// For each of `offsets`, 256 flags: which byte values entries [begin, end) have there.
std::vector<uint8_t> ValuesSeen(const char* data, size_t begin, size_t end, uint32_t width,
                                const std::vector<uint32_t>& offsets) {
  std::vector<uint8_t> seen(offsets.size() * 256, 0);
  for (size_t i = begin; i < end; ++i) {
    const uint8_t* e = reinterpret_cast<const uint8_t*>(data + i * width);
    uint8_t* at = seen.data();
    for (uint32_t offset : offsets) {
      at[e[offset]] = 1;
      at += 256;
    }
  }
  return seen;
}

// The key bytes that differ between entries, and how to pack them into words that sort like
// the keys. A byte that is the same in every key is left out; a byte that differs is
// replaced by the rank of its value among the values it takes in these keys (in byte
// order), in as few bits as that number of values needs. Both keep the order. The bits of
// a key byte stay together in one word; each word is filled from its top, the bits below
// the last byte's are zero.
class KeyBits {
 public:
  // The two passes over the entries are split over `side` when there is one.
  KeyBits(const char* data, size_t n, uint32_t width, uint32_t key_width, SideThread* side)
      : key_width_(key_width) {
    // Bytes that differ: OR over the entries of each key XOR the first key.
    std::vector<uint8_t> differs[2];
    InTwoParts(side, n, [&](int part, size_t begin, size_t end) {
      differs[part] = DifferingBytes(data, begin, end, width, key_width);
    });
    template_.assign(data, key_width);
    std::vector<uint32_t> offsets;
    for (uint32_t j = 0; j < key_width; ++j) {
      if (differs[0][j] != 0 || (!differs[1].empty() && differs[1][j] != 0)) offsets.push_back(j);
    }
    if (offsets.size() > kMaxPackedPositions) {
      positions_.resize(offsets.size());  // not packable
      return;
    }
    // The values each differing byte takes.
    std::vector<uint8_t> seen[2];
    InTwoParts(side, n, [&](int part, size_t begin, size_t end) {
      seen[part] = ValuesSeen(data, begin, end, width, offsets);
    });
    for (size_t i = 0; i < seen[1].size(); ++i) seen[0][i] |= seen[1][i];
    MakeTables(offsets, seen[0]);
    if (Words() <= 2) MakeShifted();
  }

 private:
  // For each differing byte, the ranks of the values it takes; the words they pack into.
  void MakeTables(const std::vector<uint32_t>& offsets, const std::vector<uint8_t>& seen) {
    pack_.resize(offsets.size() * 256);
    unpack_.resize(offsets.size() * 256);
    unsigned room = 0;  // bits left in the last word
    for (size_t i = 0; i < offsets.size(); ++i) {
      const uint32_t j = offsets[i];
      template_[j] = 0;
      unsigned values = 0;
      for (unsigned b = 0; b < 256; ++b) {
        if (seen[i * 256 + b] == 0) continue;
        pack_[i * 256 + b] = static_cast<uint8_t>(values);
        unpack_[i * 256 + values] = static_cast<uint8_t>(b);
        ++values;
      }
      unsigned bits = 1;
      while ((1u << bits) < values) ++bits;
      if (bits > room) {
        used_.push_back(0);
        word_first_.push_back(static_cast<uint32_t>(positions_.size()));
        room = 64;
      }
      room -= bits;
      used_.back() += bits;
      const uint32_t word = static_cast<uint32_t>(used_.size() - 1);
      positions_.push_back({j, room, FieldOf(word, room, bits)});
    }
    word_first_.push_back(static_cast<uint32_t>(positions_.size()));
  }

  // For keys of at most two words, which are packed whole for every entry: each position's
  // packed bits already in their place in the word, so that packing is loads and ORs.
  void MakeShifted() {
    shifted_.resize(pack_.size());
    for (size_t i = 0; i < positions_.size(); ++i) {
      for (size_t b = 0; b < 256; ++b) {
        shifted_[i * 256 + b] = uint64_t(pack_[i * 256 + b]) << positions_[i].shift;
      }
    }
  }

 public:
  bool Packable() const { return positions_.size() <= kMaxPackedPositions; }
  size_t Words() const { return used_.size(); }
  // The bits in use at the top of word w.
  unsigned Used(size_t w) const { return used_[w]; }

  // Word w of the packed bits of a key.
  uint64_t Word(const char* key, size_t w) const {
    uint64_t v = 0;
    for (uint32_t i = word_first_[w]; i < word_first_[w + 1]; ++i) {
      const Position& p = positions_[i];
      v |= uint64_t(pack_[i * 256 + static_cast<uint8_t>(key[p.offset])]) << p.shift;
    }
    return v;
  }
  // The first N words (the key's words beyond them are zero), N at most 2. Each word is
  // gathered in a register of its own.
  template <int N>
  void Words(const char* key, uint64_t* out) const {
    const uint64_t* shifted = shifted_.data();
    const Position* positions = positions_.data();
    for (size_t w = 0; w < N; ++w) {
      uint64_t v = 0;
      if (w < used_.size()) {
        for (uint32_t i = word_first_[w]; i < word_first_[w + 1]; ++i) {
          v |= shifted[i * 256 + static_cast<uint8_t>(key[positions[i].offset])];
        }
      }
      out[w] = v;
    }
  }

  // The key whose packed bits are the key words at `words` (all of them, as stored).
  void Rebuild(const char* words, char* out) const {
    CopyShort(out, template_.data(), key_width_);
    const uint8_t* unpack = unpack_.data();
    for (const Position& p : positions_) {
      out[p.offset] = static_cast<char>(unpack[Extract(words, p.field)]);
      unpack += 256;
    }
  }

 private:
  struct Position {
    uint32_t offset;  // in the key
    uint32_t shift;   // of the packed bits within their word
    BitField field;   // the same bits, read by byte address
  };
  uint32_t key_width_;
  std::vector<Position> positions_;   // key bytes that differ, in key order
  std::vector<unsigned> used_;        // bits in use in each word
  std::vector<uint32_t> word_first_;  // the first position of each word, then the count
  std::vector<uint8_t> pack_;         // per position: a byte's differing bits, packed
  std::vector<uint8_t> unpack_;       // per position: packed bits back in their places
  std::vector<uint64_t> shifted_;     // per position: pack_ shifted to its place, or empty
  std::string template_;              // the key bytes with every differing bit cleared
};

struct Digit {
  BitField field;
  unsigned bits;
  size_t counts;  // where its counts begin
};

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
  const uint32_t key_width = width - 4;
  out.MakeEntries(n, width, side, [&](size_t begin, size_t end, char* at) {
    for (size_t i = begin; i < end; ++i, at += width) {
      const Item<1>& item = sorted.At(i);
      bits.Rebuild(reinterpret_cast<const char*>(&item), at);
      PutBE32(at + key_width, item.ref);
    }
  });
}

}  // namespace

size_t EntrySorter::BytesPerEntry(uint32_t width) { return width + 2 * sizeof(Item<1>); }

EntrySorter::EntrySorter(uint32_t width, size_t budget, std::string temp_base, uint64_t expected)
    : width_(width), budget_(budget), temp_base_(std::move(temp_base)) {
  // Run files of sorters in other processes (verifications run side by side) must not
  // collide: a random token per sorter keeps the names apart.
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  char token[32];
  std::snprintf(token, sizeof token, ".%08x%04x", random(), counter++ & 0xFFFF);
  temp_base_ += token;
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
  std::string path = temp_base_ + ".run" + std::to_string(runs_.size()) + ".tmp";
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
