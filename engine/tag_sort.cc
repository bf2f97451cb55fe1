#include "engine/tag_sort.h"

#include <algorithm>
#include <functional>

#include "engine/byte_coding.h"
#include "engine/error_codes.h"
#include "engine/field_values.h"
#include "engine/record_survey.h"
#include "engine/side_thread.h"
#include "engine/table_file.h"
#include "engine/table_format.h"

namespace kx::engine {
namespace {

// One step of turning a record into the keys of every plan: a key part made from the field
// at `from` in the record, at `to` in the key of plan `plan`.
struct KeyStep {
  KeySpec::Part part;
  uint32_t from;
  uint32_t to;
  uint32_t plan;
};

// How a record becomes the keys of every plan: the steps of all plans in one list, so that
// a record's keys are made in one short loop.
struct KeyMaker {
  std::vector<KeyStep> steps;
  std::vector<uint32_t> key_widths;  // of each plan

  void Make(const char* image, char* const* keys) const {
    for (const KeyStep& step : steps) {
      MakeKeyPart(step.part, image + step.from, keys[step.plan] + step.to);
    }
  }
};

// The maker of the keys of `plans`, but for those marked in `skip`, whose keys are not made.
KeyMaker MakerOf(const std::vector<TagPlan*>& plans, const std::vector<bool>& skip) {
  KeyMaker maker;
  for (size_t i = 0; i < plans.size(); ++i) {
    uint32_t to = 0;
    for (const KeySpec::Part& part : plans[i]->key.parts) {
      if (!skip[i]) {
        maker.steps.push_back({part, part.field->offset, to, static_cast<uint32_t>(i)});
      }
      to += part.width;
    }
    maker.key_widths.push_back(plans[i]->key.width);
  }
  return maker;
}

[[noreturn]] void FailChanged(const RecordSource& source) {
  Fail(kErrTableDamaged, source.path + " changed while its records were read.");
}

// The values the key bytes of each plan take: from the survey of the records where a plan's
// key is its fields' bytes one for one, else from the keys themselves, made in a pass over
// the records of their own.
std::vector<KeyValues> KeyValuesOf(const std::vector<TagPlan*>& plans, const RecordSurvey& survey,
                                   const RecordSource& source, SideThread* side) {
  std::vector<KeyValues> values;
  std::vector<size_t> made;                     // plans whose keys must be made to be known
  std::vector<bool> known(plans.size(), true);  // from the survey
  for (size_t i = 0; i < plans.size(); ++i) {
    values.emplace_back(plans[i]->key.width);
    if (!survey.KeyValuesOf(plans[i]->key, &values.back())) {
      made.push_back(i);
      known[i] = false;
    }
  }
  if (made.empty()) return values;
  const KeyMaker maker = MakerOf(plans, known);
  std::vector<KeyValues> halves[2];
  for (int half = 0; half < 2; ++half) {
    for (uint32_t width : maker.key_widths) halves[half].emplace_back(width);
  }
  const uint32_t len = source.length;
  ForEachRecordPart(source, [&](uint32_t, const char* images, size_t n) {
    InTwoParts(side, n, [&](int half, size_t begin, size_t end) {
      std::vector<std::string> keys(plans.size());
      std::vector<char*> at(plans.size());
      for (size_t i = 0; i < plans.size(); ++i) {
        keys[i].assign(maker.key_widths[i], '\0');
        at[i] = keys[i].data();
      }
      for (size_t r = begin; r < end; ++r) {
        const char* image = images + r * len;
        if (image[0] == kDeletedMark) continue;
        maker.Make(image, at.data());
        for (size_t i : made) halves[half][i].Add(at[i]);
      }
    });
  });
  for (size_t i : made) {
    halves[0][i].Merge(halves[1][i]);
    values[i] = std::move(halves[0][i]);
  }
  return values;
}

// The sorters of the plans: items where a plan's differing key bits fit one word, else whole
// entries. Each has a share of the budget in proportion to the bytes it needs for an entry,
// so that all of them spill, if at all, after the same number of records.
std::vector<std::unique_ptr<TagSorter>> MakeSorters(const std::vector<TagPlan*>& plans,
                                                    const std::vector<KeyValues>& values,
                                                    uint64_t live, const std::string& temp_base) {
  std::vector<KeyBits> bits;
  std::vector<bool> packed;
  std::vector<size_t> bytes;
  size_t total = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    bits.emplace_back(values[i]);
    packed.push_back(bits.back().Packable() && bits.back().Words() <= 1);
    bytes.push_back(packed.back() ? PackedSorter::BytesPerEntry()
                                  : EntrySorter::BytesPerEntry(plans[i]->key.width + 4));
    total += bytes.back();
  }
  std::vector<std::unique_ptr<TagSorter>> sorters;
  for (size_t i = 0; i < bits.size(); ++i) {
    const size_t share = static_cast<size_t>(double(SortBudget()) * bytes[i] / total);
    const uint32_t width = plans[i]->key.width + 4;
    if (packed[i]) {
      sorters.push_back(std::make_unique<TagSorter>(
          std::make_unique<PackedSorter>(std::move(bits[i]), width, share, temp_base, live)));
    } else {
      sorters.push_back(std::make_unique<TagSorter>(
          std::make_unique<EntrySorter>(width, share, temp_base, live)));
    }
  }
  return sorters;
}

// Where the second pass puts what it makes of a part's records for each plan: items, or
// entries.
struct PlanOut {
  const KeyBits* bits = nullptr;       // packed plans
  const RecordWord* direct = nullptr;  // packed plans whose words come from the records
  Item<1>* items = nullptr;
  char* entries = nullptr;
};

// Records [begin, end) of a part at `images`, for every plan, from slot `slot` of what each
// plan's sorter gave; `live` of them are live, the first of which gets `number` when the
// entries are renumbered.
struct PartHalf {
  const char* images;
  uint32_t first_recno;  // of the part's first record
  size_t begin, end;
  size_t slot;
  size_t live;
  uint32_t number;
};

void MakeKeys(const KeyMaker& maker, const std::vector<PlanOut>& outs, const RecordSource& source,
              const PartHalf& half) {
  const size_t plans = outs.size();
  const std::vector<uint32_t>& widths = maker.key_widths;
  std::vector<std::string> scratch(plans);
  std::vector<char*> at(plans);  // where each plan's key of the next live record is made
  std::vector<Item<1>*> items(plans, nullptr);
  for (size_t i = 0; i < plans; ++i) {
    if (outs[i].bits != nullptr) {
      scratch[i].assign(widths[i], '\0');
      at[i] = scratch[i].data();
      items[i] = outs[i].items + half.slot;
    } else {
      at[i] = outs[i].entries + half.slot * (widths[i] + 4);
    }
  }
  uint32_t number = half.number;
  size_t left = half.live;
  for (size_t r = half.begin; r < half.end; ++r) {
    const char* image = half.images + r * source.length;
    if (image[0] == kDeletedMark) continue;
    if (left-- == 0) FailChanged(source);  // more live records than the first pass saw
    const uint32_t recno = source.renumber ? number++ : half.first_recno + static_cast<uint32_t>(r);
    maker.Make(image, at.data());
    for (size_t i = 0; i < plans; ++i) {
      if (items[i] != nullptr) {
        uint64_t word;  // items are packed: their word may be out of alignment
        if (outs[i].direct != nullptr) {
          word = outs[i].direct->Of(image);
        } else {
          outs[i].bits->Words<1>(at[i], &word);
        }
        Item<1> item;
        std::memcpy(item.key, &word, sizeof word);
        item.ref = recno;
        *items[i]++ = item;
      } else {
        PutBE32(at[i] + widths[i], recno);
        at[i] += widths[i] + 4;
      }
    }
  }
  if (left != 0) FailChanged(source);
}

// For each plan, the reader of its packed words straight from the records where its sorter
// packs and every byte of its keys is a record byte; none for the others.
std::vector<std::unique_ptr<RecordWord>> RecordWordsOf(
    const std::vector<TagPlan*>& plans, const std::vector<std::unique_ptr<TagSorter>>& sorters,
    const RecordSource& source) {
  std::vector<std::unique_ptr<RecordWord>> words(plans.size());
  for (size_t i = 0; i < plans.size(); ++i) {
    KeyByteSources sources;
    if (sorters[i]->Packed() == nullptr || !KeyBytesFromRecord(plans[i]->key, &sources)) continue;
    if (sources.from.empty() ||
        *std::max_element(sources.from.begin(), sources.from.end()) >= source.length) {
      continue;
    }
    words[i] = std::make_unique<RecordWord>(
        sorters[i]->Packed()->Bits().ForRecords(sources.from, sources.flip));
  }
  return words;
}

// The survey of the records: the one `source` keeps when it has one of them, else one made
// now (kept in `source`'s place for it when it has one, else in *own).
const RecordSurvey& SurveyOf(const RecordSource& source, SideThread* side,
                             std::unique_ptr<RecordSurvey>* own) {
  std::unique_ptr<RecordSurvey>* keep = source.survey != nullptr ? source.survey : own;
  if (*keep == nullptr || (*keep)->Records() != source.count) {
    *keep = std::make_unique<RecordSurvey>(source, side);
  }
  return **keep;
}

}  // namespace

std::vector<std::unique_ptr<TagSorter>> SortFromRecords(const std::vector<TagPlan*>& plans,
                                                        const RecordSource& source,
                                                        const std::string& temp_base) {
  std::vector<std::unique_ptr<TagSorter>> sorters;
  if (plans.empty()) return sorters;
  SideThread side(WorthTwoThreads(source.count));
  std::unique_ptr<RecordSurvey> own;
  const RecordSurvey& survey = SurveyOf(source, &side, &own);
  sorters = MakeSorters(plans, KeyValuesOf(plans, survey, source, &side), survey.Live(), temp_base);
  // Keys are made only for the plans whose packed words are not read from the records.
  const std::vector<std::unique_ptr<RecordWord>> direct = RecordWordsOf(plans, sorters, source);
  std::vector<bool> is_direct;
  for (const auto& word : direct) is_direct.push_back(word != nullptr);
  const KeyMaker made = MakerOf(plans, is_direct);
  // A part's live records must fit what every sorter holds at once.
  size_t per_part = SIZE_MAX;
  for (const auto& sorter : sorters) per_part = std::min(per_part, sorter->MaxHeld());

  std::vector<PlanOut> outs(plans.size());
  uint32_t number = 1;
  ForEachRecordPart(
      source,
      [&](uint32_t first, const char* images, size_t n) {
        // Each half's live records, and where its items go, known before they are made.
        size_t live[2];
        const size_t half = side.Running() ? n / 2 : n;
        live[0] = survey.LiveBetween(first, first + static_cast<uint32_t>(half));
        live[1] = survey.LiveBetween(first + static_cast<uint32_t>(half),
                                     first + static_cast<uint32_t>(n));
        for (size_t i = 0; i < plans.size(); ++i) {
          if (PackedSorter* packed = sorters[i]->Packed()) {
            outs[i].bits = &packed->Bits();
            outs[i].direct = direct[i].get();
            outs[i].items = packed->Slots(live[0] + live[1]);
          } else {
            outs[i].entries = sorters[i]->Entries()->Slots(live[0] + live[1]);
          }
        }
        InTwoParts(&side, n, [&](int part, size_t begin, size_t end) {
          const size_t before = part == 0 ? 0 : live[0];
          MakeKeys(made, outs, source,
                   PartHalf{images, first + 1, begin, end, before, live[part],
                            number + static_cast<uint32_t>(before)});
        });
        number += static_cast<uint32_t>(live[0] + live[1]);
      },
      per_part);
  return sorters;
}

}  // namespace kx::engine
