// What one pass over a table's records finds: which records are live, and the values each
// byte of the live records takes. A table open exclusively keeps it while its records stay as
// they are, so that every tag built from them in that time, and the pack after them, needs
// no pass of its own to learn it. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/field_values.h"
#include "engine/key_bits.h"

namespace kx::engine {

class OsFile;
class SideThread;
struct RecordSource;

class RecordSurvey {
 public:
  // Surveys the records of `source` (its renumbering aside), reading it in place a part at a
  // time, each half of a part on its own thread when `side` runs. Of its fields (every byte
  // when it names none), those whose keys are their bytes one for one, but for long texts,
  // which are rarely keys and are learnt from the keys made when one is.
  RecordSurvey(const RecordSource& source, SideThread* side);

  uint32_t Records() const { return records_; }
  uint64_t Live() const { return live_count_; }
  // Whether record `index` (from 0) is live.
  bool IsLive(uint32_t index) const { return (live_[index / 64] >> (index % 64)) & 1; }
  // The live records among [begin, end) (from 0).
  size_t LiveBetween(uint32_t begin, uint32_t end) const;
  // Sets in *values the values the keys of `key` take, when every part of it is made from
  // its field's bytes one for one (in another order, or with the top bit of one flipped);
  // false, leaving *values as it was, when one is not (numbers from text, floating point).
  bool KeyValuesOf(const KeySpec& key, KeyValues* values) const;

 private:
  uint32_t records_;
  uint32_t record_length_;
  std::vector<uint64_t> live_;  // one bit per record
  uint64_t live_count_ = 0;
  std::vector<uint8_t> seen_;   // 256 flags for each byte of the record
  std::vector<bool> surveyed_;  // for each byte of the record
};

}  // namespace kx::engine
