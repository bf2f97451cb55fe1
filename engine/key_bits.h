// The bits of a tag's keys that differ between entries, packed into 64-bit words that sort
// like the keys. Internal to the engine.
//
// A key byte that is the same in every key is left out; a byte that differs is replaced by
// the rank of its value among the values it takes (in byte order), in as few bits as that
// number of values needs. Both keep the order. The bits of a key byte stay together in one
// word; each word is filled from its top, the bits below the last byte's are zero.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kx::engine {

class SideThread;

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
BitField FieldOf(uint32_t word, unsigned shift, unsigned bits);

inline uint32_t Extract(const char* words, const BitField& f) {
  uint32_t v;
  std::memcpy(&v, words + f.byte, 4);
  return (v >> f.shift) & f.mask;
}

// The values each byte of a tag's keys takes, gathered key by key (on several threads, each
// with its own, merged at the end).
class KeyValues {
 public:
  explicit KeyValues(uint32_t key_width) : seen_(size_t(key_width) * 256, 0) {}
  void Add(const char* key) {
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key);
    uint8_t* at = seen_.data();
    for (size_t j = 0, n = seen_.size() / 256; j < n; ++j, at += 256) at[k[j]] = 1;
  }
  // Records that key byte j takes value v.
  void Mark(uint32_t j, unsigned v) { seen_[size_t(j) * 256 + v] = 1; }
  void Merge(const KeyValues& other) {
    for (size_t i = 0; i < seen_.size(); ++i) seen_[i] |= other.seen_[i];
  }
  uint32_t KeyWidth() const { return static_cast<uint32_t>(seen_.size() / 256); }
  // Whether key byte j takes value v.
  bool Seen(uint32_t j, unsigned v) const { return seen_[size_t(j) * 256 + v] != 0; }

 private:
  std::vector<uint8_t> seen_;
};

class RecordWord;

class KeyBits {
 public:
  // From n entries of `width` bytes at `data`, their key the first `key_width` bytes; the two
  // passes over them are split over `side` when there is one.
  KeyBits(const char* data, size_t n, uint32_t width, uint32_t key_width, SideThread* side);
  // From the values every key takes, known before the keys are made.
  explicit KeyBits(const KeyValues& values);

  bool Packable() const;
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
  void Rebuild(const char* words, char* out) const;

  // For keys of one word made of record bytes one for one, key byte j being record byte
  // from[j] XOR flip[j]: the word read straight from the record, no key made first.
  RecordWord ForRecords(const std::vector<uint32_t>& from, const std::vector<uint8_t>& flip) const;

 private:
  // For each differing byte, the ranks of the values it takes (`seen`: 256 flags for each);
  // the words they pack into.
  void MakeTables(const std::vector<uint32_t>& offsets, const std::vector<uint8_t>& seen);
  // For keys of at most two words, which are packed whole for every entry: each position's
  // packed bits already in their place in the word, so that packing is loads and ORs.
  void MakeShifted();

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

// The packed word of a key of one word, read from the bytes of the record it is made from:
// for each differing key byte, the record byte it comes from and a table of its packed bits,
// already in their place in the word.
class RecordWord {
 public:
  RecordWord(std::vector<uint32_t> offsets, std::vector<uint64_t> table)
      : offsets_(std::move(offsets)), table_(std::move(table)) {}
  uint64_t Of(const char* record) const {
    uint64_t v = 0;
    const uint64_t* table = table_.data();
    for (uint32_t offset : offsets_) {
      v |= table[static_cast<uint8_t>(record[offset])];
      table += 256;
    }
    return v;
  }

 private:
  std::vector<uint32_t> offsets_;
  std::vector<uint64_t> table_;
};

}  // namespace kx::engine
