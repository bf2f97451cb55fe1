// Merging sorted runs of fixed-width entries in memcmp order, on one or two threads, and the
// merge of a sorter's run files a window at a time. Internal to the engine.
//
// The entries of an index tag end in their record number, so no two are equal: a merge may
// split its input at any entry and merge the two sides apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/entry_sort.h"

namespace kx::engine {

class OsFile;

// Sorted entries one after another in memory: [begin, end).
struct EntryRange {
  const char* begin;
  const char* end;
};

// Merges the sorted `ranges` of `width`-byte entries into `out`, which has room for all of
// them.
void MergeRanges(const std::vector<EntryRange>& ranges, uint32_t width, char* out);

// The same, split in two parts at an entry near the middle of the output when that pays and
// `side` runs: the entries below it are merged on this thread, the rest on `side`.
void MergeRangesInTwoParts(const std::vector<EntryRange>& ranges, uint32_t width, char* out,
                           SideThread* side);

// Writes sorted entries to a run file, each as one byte that counts its first bytes equal to
// the entry before's (at most 255; none for the first entry of a block) and then the rest of
// its bytes. Sorted entries share their first bytes, often all of the key, so a run takes a
// fraction of the entries' bytes. Blocks are made and coded on `side` too where they come
// through MakeEntries; every write is made on this thread.
class RunFileOut final : public EntryOut {
 public:
  RunFileOut(OsFile* file, uint32_t width);
  char* NextEntry() override;
  void MakeEntries(size_t count, uint32_t width, SideThread* side, const EntryMaker& make) override;
  // Writes the entries still held; returns the bytes of the file.
  uint64_t Finish();

 private:
  void WriteBlock(SideThread* side);

  OsFile* file_;
  uint32_t width_;
  size_t per_block_;
  std::vector<char> block_;  // entries made, not yet written
  size_t held_ = 0;
  std::vector<char> coded_;
  uint64_t offset_ = 0;
};

// Merges the sorted runs into `out` using `memory` (bytes at `memory`): a window of each run
// and an output stage. All file calls are made on this thread, in an order that depends on
// the entries alone; merging and making the output go on `side` too.
void MergeRunFiles(const std::vector<SortedRun>& runs, uint32_t width, char* memory,
                   size_t memory_bytes, SideThread* side, EntryOut& out);

// The fewest bytes MergeRunFiles needs for `runs` runs of `width`-byte entries.
size_t RunMergeMinimumBytes(size_t runs, uint32_t width);

}  // namespace kx::engine
