#include "engine/run_merge.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "engine/byte_coding.h"
#include "engine/entry_sort.h"
#include "engine/error_codes.h"
#include "engine/large_memory.h"
#include "engine/os_file.h"
#include "engine/side_thread.h"

namespace kx::engine {
namespace {

// Below this many entries a merge is not worth splitting over two threads.
constexpr size_t kSplitAtLeast = 16384;

// The first 8 bytes of an entry (zeros after a shorter one) as a number that orders like them.
inline uint64_t PrefixOf(const char* entry, uint32_t width) {
  if (width >= 8) {
    uint64_t v;
    std::memcpy(&v, entry, 8);
    return __builtin_bswap64(v);
  }
  uint64_t v = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(entry);
  for (uint32_t i = 0; i < 8; ++i) v = v << 8 | (i < width ? p[i] : 0);
  return v;
}

// Compares the bytes after the first 8 of two entries, 8 at a time as memcmp takes them.
int CompareRest(const char* x, const char* y, uint32_t width) {
  uint32_t i = 8;
  for (; i + 8 <= width; i += 8) {
    const uint64_t u = PrefixOf(x + i, 8), v = PrefixOf(y + i, 8);
    if (u != v) return u < v ? -1 : 1;
  }
  return i < width ? std::memcmp(x + i, y + i, width - i) : 0;
}

inline int CompareEntries(const char* x, const char* y, uint32_t width) {
  const uint64_t u = PrefixOf(x, width), v = PrefixOf(y, width);
  if (u != v) return u < v ? -1 : 1;
  return CompareRest(x, y, width);
}

// The first entry of [begin, end) not below `key` (with `after`, the first above it).
const char* Bound(const char* begin, const char* end, const char* key, uint32_t width, bool after) {
  size_t lo = 0, hi = static_cast<size_t>(end - begin) / width;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = CompareEntries(begin + mid * width, key, width);
    if (c < 0 || (after && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return begin + lo * width;
}

size_t CountOf(const EntryRange& r, uint32_t width) {
  return static_cast<size_t>(r.end - r.begin) / width;
}

// A tournament of losers over the ranges: the root holds the range whose next entry is the
// smallest, each inner node the loser of the match played there, so that taking an entry
// replays one path from a leaf to the root.
class LoserTree {
 public:
  LoserTree(const std::vector<EntryRange>& ranges, uint32_t width)
      : width_(width), ways_(ranges.size()), tree_(ways_), cursors_(ways_) {
    for (size_t i = 0; i < ways_; ++i) {
      cursors_[i] = Cursor{ranges[i].begin, ranges[i].end, 0};
      SetPrefix(cursors_[i]);
    }
    // Leaves are nodes ways_ .. 2 * ways_ - 1; the winners of the first round, bottom up.
    std::vector<size_t> winner(2 * ways_);
    for (size_t i = 0; i < ways_; ++i) winner[ways_ + i] = i;
    for (size_t node = ways_ - 1; node >= 1; --node) {
      const size_t a = winner[2 * node], b = winner[2 * node + 1];
      const bool b_wins = Less(b, a);
      winner[node] = b_wins ? b : a;
      tree_[node] = b_wins ? a : b;
    }
    tree_[0] = ways_ > 1 ? winner[1] : 0;
  }

  // Copies the smallest entry to `to` and moves past it; there must be one.
  void Take(char* to) {
    const size_t top = tree_[0];
    Cursor& c = cursors_[top];
    CopyShort(to, c.at, width_);
    c.at += width_;
    SetPrefix(c);
    size_t winner = top;
    for (size_t node = (top + ways_) / 2; node >= 1; node /= 2) {
      if (Less(tree_[node], winner)) std::swap(tree_[node], winner);
    }
    tree_[0] = winner;
  }

 private:
  struct Cursor {
    const char* at;
    const char* end;
    uint64_t prefix;
  };
  // A range that is used up has the highest prefix, so that it loses on the prefix alone to
  // any entry that does not begin with 8 bytes 0xFF.
  void SetPrefix(Cursor& c) const {
    c.prefix = c.at != c.end ? PrefixOf(c.at, width_) : ~uint64_t(0);
  }
  // Whether range a's next entry comes before range b's; a range that is used up comes last.
  bool Less(size_t a, size_t b) const {
    const Cursor& x = cursors_[a];
    const Cursor& y = cursors_[b];
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    if (x.at == x.end) return false;
    if (y.at == y.end) return true;
    const int c = width_ > 8 ? CompareRest(x.at, y.at, width_) : 0;
    return c < 0 || (c == 0 && a < b);
  }

  uint32_t width_;
  size_t ways_;
  std::vector<size_t> tree_;
  std::vector<Cursor> cursors_;
};

// Where each range's entries not below `key` begin; returns how many entries are below it.
size_t CutAt(const std::vector<EntryRange>& ranges, const char* key, uint32_t width,
             std::vector<const char*>* cuts) {
  size_t below = 0;
  cuts->resize(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    (*cuts)[i] = Bound(ranges[i].begin, ranges[i].end, key, width, false);
    below += static_cast<size_t>((*cuts)[i] - ranges[i].begin) / width;
  }
  return below;
}

}  // namespace

void MergeRanges(const std::vector<EntryRange>& ranges, uint32_t width, char* out) {
  std::vector<EntryRange> live;
  size_t total = 0;
  for (const EntryRange& r : ranges) {
    if (r.begin == r.end) continue;
    live.push_back(r);
    total += CountOf(r, width);
  }
  if (live.empty()) return;
  if (live.size() == 1) {
    std::memcpy(out, live[0].begin, total * width);
    return;
  }
  LoserTree tree(live, width);
  for (size_t i = 0; i < total; ++i, out += width) tree.Take(out);
}

void MergeRangesInTwoParts(const std::vector<EntryRange>& ranges, uint32_t width, char* out,
                           SideThread* side) {
  size_t total = 0;
  for (const EntryRange& r : ranges) total += CountOf(r, width);
  if (side == nullptr || !side->Running() || total < kSplitAtLeast) {
    MergeRanges(ranges, width, out);
    return;
  }
  // The middle entry of each range is a candidate splitter; the one whose place in the
  // output is nearest the middle wins.
  std::vector<const char*> cuts;
  const char* splitter = nullptr;
  size_t best_distance = total;
  for (const EntryRange& r : ranges) {
    const size_t n = CountOf(r, width);
    if (n == 0) continue;
    const char* candidate = r.begin + n / 2 * width;
    const size_t below = CutAt(ranges, candidate, width, &cuts);
    const size_t distance = below > total / 2 ? below - total / 2 : total / 2 - below;
    if (distance < best_distance || splitter == nullptr) {
      splitter = candidate;
      best_distance = distance;
    }
  }
  const size_t below = CutAt(ranges, splitter, width, &cuts);
  std::vector<EntryRange> low(ranges.size()), high(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    low[i] = EntryRange{ranges[i].begin, cuts[i]};
    high[i] = EntryRange{cuts[i], ranges[i].end};
  }
  side->Both([&] { MergeRanges(low, width, out); },
             [&] { MergeRanges(high, width, out + below * width); });
}

namespace {

// Minimum entries in the window of one run.
constexpr size_t kMinWindow = 16;
// The windows of all runs together see at most this part of the merge's memory.
constexpr size_t kWindowShare = 8;

// One sorted run file seen a window at a time, read around the system's cache into a buffer
// of the window's own. Once half the window or more is merged, the entries not merged move to
// its front and the rest of it is read, so that a window that is not at the end of its run
// holds more than half its room.
class RunWindow {
 public:
  RunWindow(const SortedRun& run, uint32_t width, size_t capacity)
      : file_(OpenUnlocked(run.path, OsFile::Mode::kRead)),
        width_(width),
        align_(std::max<size_t>(1, file_->UncachedAlignment())),
        left_(run.entries),
        capacity_(capacity) {}

  // The bytes of buffer the window needs (at an address aligned as the file's reads need).
  size_t BufferBytes() const { return capacity_ * width_ + 2 * align_; }
  size_t Alignment() const { return align_; }
  void SetBuffer(char* buffer) { buffer_ = buffer; }

  void Refill() {
    if (data_ != nullptr && (!More() || (pos_ < capacity_ / 2 && pos_ < filled_))) return;
    const uint64_t first = offset_ + pos_ * width_;  // the first entry not merged
    const size_t kept = (filled_ - pos_) * width_;
    const uint64_t base = first / align_ * align_;  // where the buffer begins in the file
    char* data = buffer_ + (first - base);
    if (kept > 0) std::memmove(data, data_ + pos_ * width_, kept);
    left_ -= pos_;
    data_ = data;
    offset_ = first;
    pos_ = 0;
    filled_ = static_cast<size_t>(std::min<uint64_t>(left_, capacity_));
    // The rest from the block that holds its first byte.
    const uint64_t have = first + kept;
    const uint64_t need = first + filled_ * width_;
    if (need <= have) return;
    const uint64_t from = have / align_ * align_;
    const size_t span = static_cast<size_t>((need - from + align_ - 1) / align_ * align_);
    if (file_->ReadUncached(from, buffer_ + (from - base), span) < need - from) {
      Fail(kErrIo, "a read of the sort run " + file_->Path() + ": short read");
    }
  }
  const char* Begin() const { return data_ + pos_ * width_; }
  const char* End() const { return data_ + filled_ * width_; }
  // Whether entries of the run are still in the file, beyond the window.
  bool More() const { return left_ > filled_; }
  void MergedUpTo(const char* at) { pos_ = static_cast<size_t>(at - data_) / width_; }

 private:
  std::unique_ptr<OsFile> file_;
  uint32_t width_;
  size_t align_;
  uint64_t left_;  // entries from the window's first on
  size_t capacity_;
  char* buffer_ = nullptr;
  char* data_ = nullptr;  // the window's first entry
  uint64_t offset_ = 0;   // of the window's first entry in the file
  size_t pos_ = 0;
  size_t filled_ = 0;
};

// The part of each window that can be merged now: every entry up to the smallest last entry
// of a window whose run goes on (all of them once no run does), since no entry still in the
// files comes before it.
std::vector<EntryRange> MergeableNow(const std::vector<std::unique_ptr<RunWindow>>& windows,
                                     uint32_t width) {
  const char* bound = nullptr;
  for (const auto& w : windows) {
    if (!w->More()) continue;
    const char* last = w->End() - width;
    if (bound == nullptr || CompareEntries(last, bound, width) < 0) bound = last;
  }
  std::vector<EntryRange> ranges;
  for (const auto& w : windows) {
    const char* end = bound == nullptr ? w->End() : Bound(w->Begin(), w->End(), bound, width, true);
    ranges.push_back(EntryRange{w->Begin(), end});
  }
  return ranges;
}

// Entries go to a run file about this many bytes at a time, made in pieces of this many
// entries.
constexpr size_t kRunBlock = size_t(1) << 20;
constexpr size_t kPiece = 4096;

// The entries of a block: about kRunBlock bytes of them, a multiple of `align` entries so
// that every block is whole blocks of the alignment uncached writes need.
size_t BlockEntries(uint32_t width, size_t align) {
  return std::max<size_t>(1, kRunBlock / width / align) * align;
}

}  // namespace

RunFileOut::RunFileOut(OsFile* file, uint32_t width)
    : file_(file),
      width_(width),
      align_(std::max<size_t>(1, file->UncachedAlignment())),
      per_block_(BlockEntries(width, align_)) {
  for (LargeBlock& block : blocks_) block = LargeBlock::Take(per_block_ * width);
}

char* RunFileOut::NextEntry() {
  if (held_ == per_block_) {
    Write(blocks_[current_].data(), held_);
    held_ = 0;
  }
  return blocks_[current_].data() + held_++ * width_;
}

void RunFileOut::MakeEntries(size_t count, uint32_t width, SideThread* side,
                             const EntryMaker& make) {
  // A full block waits to be written until the next one is being made into the other.
  const char* full = nullptr;
  size_t full_count = 0;
  for (size_t done = 0; done < count;) {
    const size_t take = std::min(count - done, per_block_ - held_);
    MakeBlock(done, take, blocks_[current_].data() + held_ * width, side, make, full, full_count);
    full = nullptr;
    full_count = 0;
    held_ += take;
    done += take;
    if (held_ == per_block_) {
      full = blocks_[current_].data();
      full_count = held_;
      current_ ^= 1;
      held_ = 0;
    }
  }
  Write(full, full_count);
}

void RunFileOut::Finish() {
  // The last block is padded to the alignment; the run's entry count tells where it ends.
  char* block = blocks_[current_].data();
  const size_t bytes = held_ * width_;
  const size_t padded = (bytes + align_ - 1) / align_ * align_;
  std::memset(block + bytes, 0, padded - bytes);
  if (padded > 0) file_->WriteUncached(offset_, block, padded);
  offset_ += padded;
  held_ = 0;
}

// Makes entries [first, first + count) at `at`, a piece at a time, on this thread and `side`;
// this thread first writes the `write_count` entries at `write`.
void RunFileOut::MakeBlock(size_t first, size_t count, char* at, SideThread* side,
                           const EntryMaker& make, const char* write, size_t write_count) {
  std::atomic<size_t> next{0};
  const size_t pieces = (count + kPiece - 1) / kPiece;
  auto work = [&] {
    for (size_t p; (p = next.fetch_add(1)) < pieces;) {
      const size_t begin = p * kPiece;
      const size_t end = std::min(count, begin + kPiece);
      make(first + begin, first + end, at + begin * width_);
    }
  };
  auto own = [&] {
    Write(write, write_count);
    work();
  };
  if (side != nullptr && side->Running() && (pieces > 1 || write_count > 0)) {
    side->Both(own, work);
  } else {
    own();
  }
}

// Writes a full block.
void RunFileOut::Write(const char* entries, size_t count) {
  if (count == 0) return;
  file_->WriteUncached(offset_, entries, count * width_);
  offset_ += count * width_;
}

size_t RunMergeMinimumBytes(size_t runs, uint32_t width) { return runs * kMinWindow * width; }

void MergeRunFiles(const std::vector<SortedRun>& runs, uint32_t width, char* memory,
                   size_t memory_bytes, SideThread* side, const MergedEntries& emit) {
  // The memory holds the merged entries of a step, never more than the windows show. The
  // windows' buffers add to the memory the process holds, so together they are an eighth of
  // it.
  const size_t per_window =
      std::max(kMinWindow, memory_bytes / kWindowShare / std::max<size_t>(1, runs.size()) / width);
  char* stage = memory;
  std::vector<std::unique_ptr<RunWindow>> windows;
  size_t align = 1, room = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    windows.push_back(std::make_unique<RunWindow>(runs[i], width, per_window));
    align = std::max(align, windows.back()->Alignment());
  }
  for (const auto& w : windows) room += (w->BufferBytes() + align - 1) / align * align;
  LargeBlock buffers = LargeBlock::Take(room);
  char* at = buffers.data();
  for (const auto& w : windows) {
    w->SetBuffer(at);
    at += (w->BufferBytes() + align - 1) / align * align;
  }
  for (;;) {
    for (const auto& w : windows) w->Refill();
    const std::vector<EntryRange> ranges = MergeableNow(windows, width);
    size_t n = 0;
    for (const EntryRange& r : ranges) n += CountOf(r, width);
    if (n == 0) return;
    MergeRangesInTwoParts(ranges, width, stage, side);
    emit(stage, n);
    for (size_t i = 0; i < windows.size(); ++i) windows[i]->MergedUpTo(ranges[i].end);
  }
}

void MergeRunFiles(const std::vector<SortedRun>& runs, uint32_t width, char* memory,
                   size_t memory_bytes, SideThread* side, EntryOut& out) {
  MergeRunFiles(runs, width, memory, memory_bytes, side, [&](const char* merged, size_t n) {
    out.MakeEntries(n, width, side, [&](size_t first, size_t end, char* at) {
      std::memcpy(at, merged + first * width, (end - first) * width);
    });
  });
}

}  // namespace kx::engine
