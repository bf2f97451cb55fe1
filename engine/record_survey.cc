#include "engine/record_survey.h"

#include <bit>
#include <cstring>

#include "engine/index_build.h"
#include "engine/side_thread.h"
#include "engine/table_format.h"

namespace kx::engine {
namespace {

// Marks the value of each byte of a record in `flags`, 256 for each byte: eight bytes at a
// time from one load.
void MarkValues(const uint8_t* image, uint32_t length, uint8_t* flags) {
  static_assert(std::endian::native == std::endian::little, "bytes are taken from the bottom");
  uint32_t p = 0;
  for (; p + 8 <= length; p += 8, flags += 8 * 256) {
    uint64_t w;
    std::memcpy(&w, image + p, 8);
    for (int k = 0; k < 8; ++k) flags[k * 256 + ((w >> (8 * k)) & 255)] = 1;
  }
  for (; p < length; ++p, flags += 256) flags[image[p]] = 1;
}

// Texts wider than this are not surveyed unless a key is made of them.
constexpr uint32_t kWidestSurveyedText = 32;

// Whether a field's key is its bytes one for one: in another order, or with the top bit of
// one flipped.
bool KeyedByBytes(const Field& f) {
  switch (f.type) {
    case FieldType::kCharacter:
    case FieldType::kLogical:
    case FieldType::kInteger:
    case FieldType::kDate:
    case FieldType::kTimestamp:
      return true;
    default:
      return false;
  }
}

// The spans of the record to survey, [first, second) each.
std::vector<std::pair<uint32_t, uint32_t>> SurveyedSpans(const RecordSource& source) {
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  if (source.fields == nullptr) return {{0, source.length}};
  for (const Field& f : *source.fields) {
    if (!KeyedByBytes(f) || (f.type == FieldType::kCharacter && f.length > kWidestSurveyedText)) {
      continue;
    }
    const uint32_t end = std::min(f.offset + f.length, source.length);
    if (f.offset >= end) continue;
    if (!spans.empty() && spans.back().second == f.offset) {
      spans.back().second = end;
    } else {
      spans.push_back({f.offset, end});
    }
  }
  return spans;
}

}  // namespace

RecordSurvey::RecordSurvey(const RecordSource& source, SideThread* side)
    : records_(source.count),
      record_length_(source.length),
      live_((size_t(source.count) + 63) / 64, 0),
      seen_(size_t(source.length) * 256, 0),
      surveyed_(source.length, false) {
  const uint32_t len = source.length;
  const std::vector<std::pair<uint32_t, uint32_t>> spans = SurveyedSpans(source);
  for (const auto& [first, end] : spans) {
    for (uint32_t p = first; p < end; ++p) surveyed_[p] = true;
  }
  std::vector<uint8_t> seen[2] = {seen_, seen_};  // each half's own
  std::vector<uint8_t> live;                      // a flag for each record of a part
  ForEachRecordPart(source, [&](uint32_t first, const char* images, size_t n) {
    live.assign(n, 0);
    InTwoParts(side, n, [&](int half, size_t begin, size_t end) {
      uint8_t* const flags = seen[half].data();
      uint8_t* const marks = live.data();
      for (size_t r = begin; r < end; ++r) {
        const uint8_t* image = reinterpret_cast<const uint8_t*>(images + r * len);
        if (image[0] == static_cast<uint8_t>(kDeletedMark)) continue;
        marks[r] = 1;
        for (const auto& [first, end] : spans) {
          MarkValues(image + first, end - first, flags + size_t(first) * 256);
        }
      }
    });
    for (size_t r = 0; r < n; ++r) {
      if (live[r] == 0) continue;
      const size_t index = first + r;
      live_[index / 64] |= uint64_t(1) << (index % 64);
      ++live_count_;
    }
  });
  for (size_t i = 0; i < seen_.size(); ++i) seen_[i] = seen[0][i] | seen[1][i];
}

size_t RecordSurvey::LiveBetween(uint32_t begin, uint32_t end) const {
  size_t count = 0;
  for (uint32_t i = begin; i < end;) {
    const uint32_t word = i / 64, bit = i % 64;
    const uint32_t take = std::min<uint32_t>(64 - bit, end - i);
    uint64_t bits = live_[word] >> bit;
    if (take < 64) bits &= (uint64_t(1) << take) - 1;
    count += static_cast<size_t>(std::popcount(bits));
    i += take;
  }
  return count;
}

bool RecordSurvey::KeyValuesOf(const KeySpec& key, KeyValues* values) const {
  KeyByteSources sources;
  if (!KeyBytesFromRecord(key, &sources)) return false;
  const std::vector<uint32_t>& from = sources.from;
  const std::vector<uint8_t>& flip = sources.flip;
  KeyValues made(static_cast<uint32_t>(from.size()));
  for (uint32_t j = 0; j < from.size(); ++j) {
    if (from[j] >= record_length_ || !surveyed_[from[j]]) return false;
    const uint8_t* flags = seen_.data() + size_t(from[j]) * 256;
    for (unsigned v = 0; v < 256; ++v) {
      if (flags[v] != 0) made.Mark(j, v ^ flip[j]);
    }
  }
  *values = std::move(made);
  return true;
}

}  // namespace kx::engine
