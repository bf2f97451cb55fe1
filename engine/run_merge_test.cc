#include "engine/run_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/entry_sort.h"
#include "engine/format.h"
#include "engine/os_file.h"
#include "engine/side_thread.h"
#include "engine/test_util.h"

namespace kx::engine {
namespace {

// How the entries, taken in order, are dealt to the runs.
enum class Deal {
  kRandom,    // any run, so that the runs interleave
  kInBlocks,  // run 0 the lowest, then run 1, ...: one run at a time is merged
  kReversed,  // run 0 the highest
  kLopsided,  // nearly all to run 0, a few to the others
};

struct DealCase {
  const char* name;
  Deal deal;
};

const DealCase kDeals[] = {{"random", Deal::kRandom},
                           {"in blocks", Deal::kInBlocks},
                           {"reversed", Deal::kReversed},
                           {"lopsided", Deal::kLopsided}};

// `count` distinct entries of `width` bytes in memcmp order. Keys repeat a lot and share
// their first bytes, so that entries often differ only after the first 8 bytes or only in
// the record number.
// With `high`, every key byte but the last two is 0xFF, the highest there is.
std::vector<std::string> SortedEntries(uint32_t width, size_t count, uint32_t seed,
                                       bool high = false) {
  std::mt19937 random(seed);
  std::vector<std::string> entries;
  const uint32_t key_width = width - 4;
  for (size_t i = 0; i < count; ++i) {
    std::string e(width, high ? '\xFF' : 'K');
    if (!high) e[0] = static_cast<char>('a' + random() % 2);
    for (uint32_t j = key_width > 2 ? key_width - 2 : 1; j < key_width; ++j) {
      e[j] = static_cast<char>('a' + random() % 4);
    }
    PutBE32(e.data() + key_width, static_cast<uint32_t>(i + 1));
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The sorted entries dealt to `runs` runs, each run keeping their order.
std::vector<std::string> DealRuns(const std::vector<std::string>& sorted, size_t runs, Deal deal,
                                  uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> out(runs);
  for (size_t i = 0; i < sorted.size(); ++i) {
    size_t r = 0;
    switch (deal) {
      case Deal::kRandom:
        r = random() % runs;
        break;
      case Deal::kInBlocks:
        r = i * runs / sorted.size();
        break;
      case Deal::kReversed:
        r = runs - 1 - i * runs / sorted.size();
        break;
      case Deal::kLopsided:
        r = random() % 20 == 0 ? random() % runs : 0;
        break;
    }
    out[r] += sorted[i];
  }
  return out;
}

std::string Joined(const std::vector<std::string>& entries) {
  std::string all;
  for (const std::string& e : entries) all += e;
  return all;
}

// Which entry first differs between two concatenations of entries (for the failure text).
size_t FirstDifference(const std::string& got, const std::string& want, uint32_t width) {
  const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return static_cast<size_t>(at.first - got.begin()) / width;
}

// Entries handed on one at a time, kept in order.
struct Collected : EntryOut {
  explicit Collected(uint32_t w) : width(w), entry(w, '\0') {}
  char* NextEntry() override {
    if (filled) all += entry;
    filled = true;
    return entry.data();
  }
  std::string Finish() {
    if (filled) all += entry;
    filled = false;
    return all;
  }
  uint32_t width;
  std::string entry;
  std::string all;
  bool filled = false;
};

// Writes sorted entries as a run file: through MakeEntries with a second thread when
// `by_blocks`, else one NextEntry at a time.
SortedRun WriteRun(const std::string& path, const std::string& entries, uint32_t width,
                   bool by_blocks) {
  auto file = OpenUnlocked(path, OsFile::Mode::kTruncate);
  RunFileOut out(file.get(), width);
  const size_t n = entries.size() / width;
  if (by_blocks) {
    SideThread side(true);
    out.MakeEntries(n, width, &side, [&](size_t first, size_t end, char* at) {
      std::memcpy(at, entries.data() + first * width, (end - first) * width);
    });
  } else {
    for (size_t i = 0; i < n; ++i) std::memcpy(out.NextEntry(), entries.data() + i * width, width);
  }
  out.Finish();
  return SortedRun{path, n};
}

TEST(RunMergeTest, MergesRangesInMemcmpOrderOnOneAndTwoThreads) {
  // Widths below, at and above the 8 bytes compared first, and entries whose first 8 bytes
  // are all 0xFF; more entries than a merge worth two threads, so that the two-thread merge
  // splits them.
  struct Shape {
    uint32_t width;
    bool high;
  };
  for (const Shape& shape :
       {Shape{5, false}, Shape{8, false}, Shape{12, false}, Shape{34, false}, Shape{16, true}}) {
    const uint32_t width = shape.width;
    const std::vector<std::string> sorted = SortedEntries(width, 40000, width, shape.high);
    const std::string want = Joined(sorted);
    for (size_t runs : {1u, 2u, 5u, 9u}) {
      for (const DealCase& deal : kDeals) {
        const std::vector<std::string> dealt = DealRuns(sorted, runs, deal.deal, 7);
        std::vector<EntryRange> ranges;
        for (const std::string& run : dealt) {
          ranges.push_back(EntryRange{run.data(), run.data() + run.size()});
        }
        for (bool two : {false, true}) {
          SideThread side(two);
          std::string got(want.size(), '\0');
          MergeRangesInTwoParts(ranges, width, got.data(), &side);
          EXPECT_TRUE(got == want) << "width " << width << ", " << runs << " runs dealt "
                                   << deal.name << (two ? ", two threads" : ", one thread")
                                   << ": entry " << FirstDifference(got, want, width) << " differs";
        }
      }
    }
  }
}

TEST(RunMergeTest, MergesRunFilesThroughSmallWindows) {
  testing::ScratchDir dir;
  struct Case {
    uint32_t width;
    size_t entries;
    size_t runs;
    size_t memory;  // bytes for the windows and the stage
  };
  const Case cases[] = {
      {12, 50000, 3, 0},         // the least memory: windows of a few entries, many steps
      {34, 600000, 3, 8 << 20},  // runs of several blocks; steps worth two threads
      {5, 30000, 2, 64 << 10},   // entries shorter than the 8 bytes compared first
      {34, 1000, 9, 1 << 20},    // windows holding whole runs: one step
  };
  for (const Case& c : cases) {
    const std::vector<std::string> sorted = SortedEntries(c.width, c.entries, 3);
    const std::string want = Joined(sorted);
    for (const DealCase& deal : kDeals) {
      const std::vector<std::string> dealt = DealRuns(sorted, c.runs, deal.deal, 11);
      std::vector<SortedRun> runs;
      for (size_t i = 0; i < dealt.size(); ++i) {
        runs.push_back(WriteRun(dir.File("run" + std::to_string(i)), dealt[i], c.width, i % 2));
      }
      runs.push_back(WriteRun(dir.File("empty"), std::string(), c.width, false));
      const size_t bytes = std::max(c.memory, RunMergeMinimumBytes(runs.size(), c.width));
      std::vector<char> memory(bytes);
      SideThread side(true);
      Collected out(c.width);
      MergeRunFiles(runs, c.width, memory.data(), memory.size(), &side, out);
      const std::string got = out.Finish();
      EXPECT_TRUE(got == want) << "width " << c.width << ", " << c.runs << " runs dealt "
                               << deal.name << ": " << got.size() / c.width << " entries of "
                               << sorted.size() << ", entry " << FirstDifference(got, want, c.width)
                               << " differs";
    }
  }
}

TEST(RunMergeTest, ARunShorterThanItClaimsIsAnError) {
  testing::ScratchDir dir;
  const std::vector<std::string> sorted = SortedEntries(12, 100, 5);
  const std::string path = dir.File("run");
  testing::WriteAll(path, Joined(sorted));
  std::vector<SortedRun> runs = {{path, sorted.size() + 1}};
  std::vector<char> memory(RunMergeMinimumBytes(1, 12) * 16);
  SideThread side(false);
  Collected out(12);
  EXPECT_THROW(MergeRunFiles(runs, 12, memory.data(), memory.size(), &side, out), EngineError);
}

}  // namespace
}  // namespace kx::engine
