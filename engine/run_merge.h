// Merging sorted runs of fixed-width entries in memcmp order, on one or two threads, and the
// merge of a sorter's run files a window at a time. Internal to the engine.
//
// The entries of an index tag end in their record number, so no two are equal: a merge may
// split its input at any entry and merge the two sides apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/entry_sort.h"
#include "engine/large_memory.h"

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

// Writes sorted entries to a run file a block at a time, around the system's cache. Blocks
// that come through MakeEntries are made on `side` too, and each is made while the one before
// is written (the writes all on this thread, in order). The file may go on past the last
// entry, to the end of a block of the alignment uncached writes need.
class RunFileOut final : public EntryOut {
 public:
  RunFileOut(OsFile* file, uint32_t width);
  char* NextEntry() override;
  void MakeEntries(size_t count, uint32_t width, SideThread* side, const EntryMaker& make) override;
  // Writes the entries still held.
  void Finish();

 private:
  void MakeBlock(size_t first, size_t count, char* at, SideThread* side, const EntryMaker& make,
                 const char* write, size_t write_entries);
  void Write(const char* entries, size_t count);

  OsFile* file_;
  uint32_t width_;
  size_t align_;
  size_t per_block_;
  LargeBlock blocks_[2];
  int current_ = 0;  // the block being filled
  size_t held_ = 0;  // entries in it
  uint64_t offset_ = 0;
};

// What a merge of run files hands on at each step: `count` merged entries at `merged`,
// valid until it returns.
using MergedEntries = std::function<void(const char* merged, size_t count)>;

// Merges the sorted runs a step at a time: each run is seen through a window of the file,
// and what can be merged of the windows goes through a stage in `memory` (`memory_bytes`
// bytes at `memory`) to `emit`; the windows' buffers together take a small part of the
// memory's size besides. All file calls are made on this thread, in an order that depends on
// the entries alone; merging goes on `side` too.
void MergeRunFiles(const std::vector<SortedRun>& runs, uint32_t width, char* memory,
                   size_t memory_bytes, SideThread* side, const MergedEntries& emit);
// The same, each step's entries handed to `out` (made on `side` too).
void MergeRunFiles(const std::vector<SortedRun>& runs, uint32_t width, char* memory,
                   size_t memory_bytes, SideThread* side, EntryOut& out);

// The fewest bytes MergeRunFiles needs for `runs` runs of `width`-byte entries.
size_t RunMergeMinimumBytes(size_t runs, uint32_t width);

}  // namespace kx::engine
