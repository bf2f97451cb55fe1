#include "engine/key_bits.h"

#include <algorithm>

#include "engine/byte_coding.h"
#include "engine/side_thread.h"

namespace kx::engine {
namespace {

// Beyond this many differing key bytes the packing tables grow large for little gain: such
// keys (long texts) are sorted by comparing their bytes.
constexpr size_t kMaxPackedPositions = 2048;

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

}  // namespace

BitField FieldOf(uint32_t word, unsigned shift, unsigned bits) {
  const unsigned byte = std::min(shift / 8, 4u);
  return {8 * word + byte, shift - 8 * byte, (uint32_t(1) << bits) - 1};
}

KeyBits::KeyBits(const char* data, size_t n, uint32_t width, uint32_t key_width, SideThread* side)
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

KeyBits::KeyBits(const KeyValues& values) : key_width_(values.KeyWidth()) {
  template_.assign(key_width_, '\0');
  std::vector<uint32_t> offsets;
  for (uint32_t j = 0; j < key_width_; ++j) {
    unsigned count = 0;
    for (unsigned v = 0; v < 256; ++v) {
      if (!values.Seen(j, v)) continue;
      if (count++ == 0) template_[j] = static_cast<char>(v);
    }
    if (count > 1) offsets.push_back(j);
  }
  if (offsets.size() > kMaxPackedPositions) {
    positions_.resize(offsets.size());  // not packable
    return;
  }
  std::vector<uint8_t> seen(offsets.size() * 256);
  for (size_t i = 0; i < offsets.size(); ++i) {
    for (unsigned v = 0; v < 256; ++v) seen[i * 256 + v] = values.Seen(offsets[i], v);
  }
  MakeTables(offsets, seen);
  if (Words() <= 2) MakeShifted();
}

bool KeyBits::Packable() const { return positions_.size() <= kMaxPackedPositions; }

void KeyBits::MakeTables(const std::vector<uint32_t>& offsets, const std::vector<uint8_t>& seen) {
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

void KeyBits::MakeShifted() {
  shifted_.resize(pack_.size());
  for (size_t i = 0; i < positions_.size(); ++i) {
    for (size_t b = 0; b < 256; ++b) {
      shifted_[i * 256 + b] = uint64_t(pack_[i * 256 + b]) << positions_[i].shift;
    }
  }
}

RecordWord KeyBits::ForRecords(const std::vector<uint32_t>& from,
                               const std::vector<uint8_t>& flip) const {
  std::vector<uint32_t> offsets;
  std::vector<uint64_t> table(positions_.size() * 256);
  for (size_t i = 0; i < positions_.size(); ++i) {
    const uint32_t j = positions_[i].offset;
    offsets.push_back(from[j]);
    for (unsigned b = 0; b < 256; ++b) {
      table[i * 256 + b] = uint64_t(pack_[i * 256 + (b ^ flip[j])]) << positions_[i].shift;
    }
  }
  return RecordWord(std::move(offsets), std::move(table));
}

void KeyBits::Rebuild(const char* words, char* out) const {
  CopyShort(out, template_.data(), key_width_);
  const uint8_t* unpack = unpack_.data();
  for (const Position& p : positions_) {
    out[p.offset] = static_cast<char>(unpack[Extract(words, p.field)]);
    unpack += 256;
  }
}

}  // namespace kx::engine
