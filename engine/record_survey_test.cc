#include "engine/record_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/index_build.h"
#include "engine/side_thread.h"
#include "engine/test_util.h"

namespace kx::engine {
namespace {

using testing::MakeSampleTable;
using testing::ScratchDir;

TEST(RecordSurveyTest, KnowsTheLiveRecordsAndTheValuesOfKeysMadeFromFieldBytes) {
  ScratchDir dir;
  const std::string path = dir.File("item.adt");
  MakeSampleTable(path, 3000, 7);
  // Shared opens, so that the survey's own handle opens beside the table's on Windows too.
  auto table = TableFile::Open(path, OpenMode::kReadOnly);
  auto file = OpenUnlocked(path, OsFile::Mode::kRead);
  RecordSource source;
  source.file = file.get();
  source.path = path;
  source.length = table->RecordLength();
  source.count = table->RecordCount();
  source.offset = table->FileSize() - uint64_t(source.count) * source.length;

  std::vector<bool> live;
  table->ForEachRecord([&](uint32_t, bool deleted, const char*) {
    live.push_back(!deleted);
    return true;
  });
  struct Expression {
    const char* text;
    bool from_bytes;  // every field's key is its bytes one for one
    bool wide;        // a field of it is a text too wide to be surveyed
  };
  const Expression expressions[] = {
      {"IITEM", true, false},         {"IDESC1;ICOUNT", true, true},
      {"IDATE;IACTIVE", true, false}, {"TRANSACTIONNUMBER_AND_MORE_LONG", true, false},
      {"IQTY", false, false},         {"IPRICE", false, false},
      {"IITEM;IPRICE", false, false},
  };
  // The fields the survey is told of: none (every byte is surveyed), the table's, and the
  // table's with IDESC1 taken for a text too wide to be surveyed.
  std::vector<Field> wide = table->Fields();
  wide[static_cast<size_t>(table->FindField("IDESC1"))].length = 40;
  const std::vector<Field>* field_lists[] = {nullptr, &table->Fields(), &wide};
  for (int run = 0; run < 4; ++run) {
    const bool two = run % 2 == 1;
    const std::vector<Field>* fields = field_lists[run < 2 ? run : 2];
    SCOPED_TRACE(std::string(two ? "two threads" : "one thread") + ", fields " +
                 std::to_string(run < 2 ? run : 2));
    source.fields = fields;
    SideThread side(two);
    const RecordSurvey survey(source, &side);
    EXPECT_EQ(survey.Records(), source.count);
    const std::pair<uint32_t, uint32_t> ranges[] = {{0, source.count}, {0, 0},    {5, 64},
                                                    {63, 130},         {64, 128}, {1000, 2999}};
    for (const auto& [begin, end] : ranges) {
      size_t want = 0;
      for (uint32_t i = begin; i < end; ++i) want += live[i];
      EXPECT_EQ(survey.LiveBetween(begin, end), want) << begin << ".." << end;
    }
    EXPECT_EQ(survey.Live(), survey.LiveBetween(0, source.count));
    for (const Expression& e : expressions) {
      SCOPED_TRACE(e.text);
      const KeySpec key = ParseExpression(table->Fields(), e.text, path);
      KeyValues got(key.width);
      const bool surveyed = e.from_bytes && !(e.wide && fields == &wide);
      ASSERT_EQ(survey.KeyValuesOf(key, &got), surveyed);
      if (!surveyed) continue;
      KeyValues want(key.width);
      table->ForEachRecord([&](uint32_t, bool deleted, const char* image) {
        if (!deleted) want.Add(table->KeyOf(e.text, image).data());
        return true;
      });
      for (uint32_t j = 0; j < key.width; ++j) {
        for (unsigned v = 0; v < 256; ++v) {
          ASSERT_EQ(got.Seen(j, v), want.Seen(j, v)) << "key byte " << j << ", value " << v;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kx::engine
