// The sorted entries of tags built from the records of a table. Internal to the engine.
//
// Two passes over the records, each reading the table in place a large part at a time with
// the two halves of each part on two threads: the first counts the live records and finds
// the values every byte of each tag's keys takes, the second makes the keys. A tag whose
// differing key bits fit one word is then sorted as items made straight from the records
// (engine/packed_sort.h), any other as whole entries (engine/entry_sort.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/entry_sort.h"
#include "engine/index_build.h"
#include "engine/packed_sort.h"

namespace kx::engine {

// The sorter of one tag.
class TagSorter {
 public:
  explicit TagSorter(std::unique_ptr<PackedSorter> packed) : packed_(std::move(packed)) {}
  explicit TagSorter(std::unique_ptr<EntrySorter> entries) : entries_(std::move(entries)) {}

  // Hands every entry in order to `out`; once.
  void Drain(EntryOut& out) { packed_ ? packed_->Drain(out) : entries_->Drain(out); }
  uint64_t Count() const { return packed_ ? packed_->Count() : entries_->Count(); }
  size_t RunCount() const { return packed_ ? packed_->RunCount() : entries_->RunCount(); }
  // The most entries held at once.
  size_t MaxHeld() const { return packed_ ? packed_->MaxHeld() : entries_->MaxHeld(); }
  // The sorter of packed keys, or nullptr; the sorter of whole entries, or nullptr.
  PackedSorter* Packed() const { return packed_.get(); }
  EntrySorter* Entries() const { return entries_.get(); }

 private:
  std::unique_ptr<PackedSorter> packed_;
  std::unique_ptr<EntrySorter> entries_;
};

// The sorted entries of every plan (each with the layout of its keys) built from the records of
// `source`; the sort budget is shared between the plans, and run files beyond it are named
// from `temp_base`.
std::vector<std::unique_ptr<TagSorter>> SortFromRecords(const std::vector<TagPlan*>& plans,
                                                        const RecordSource& source,
                                                        const std::string& temp_base);

}  // namespace kx::engine
