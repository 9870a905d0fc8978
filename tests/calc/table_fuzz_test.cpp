// Replays the table record fuzz target over its corpus and seeded mutations, so the readers'
// bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "docfile/stream.h"
#include "fuzz/table_record_fuzz.h"
#include "tests/support/fuzz_mutate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lengths, counts and tags that break table records.
const std::vector<uint32_t> kInteresting = {0,          1,     2,          3,     4,     5,    6,
                                            12,         16,    20,         21,    50,    51,   2317,
                                            0x7FFFFFFF, 65535, 0xFFFFFFFF, 64000, 64001, 30000};

class TableRecordFuzzReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        own_ = !StreamTable;
        if (own_) {
            ASSERT_EQ(StreamTableInit(), 0);
        }
    }
    void TearDown() override {
        if (own_) StreamTableFree();
    }
    bool own_ = false;
};

TEST_F(TableRecordFuzzReplay, TheCorpusCoversEveryReader) {
    std::set<int> choices;
    for (const Bytes& input : fuzztest::LoadCorpus("fuzz/corpus/table"))
        if (!input.empty()) choices.insert(input[0] % 4);
    EXPECT_EQ(choices, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(TableRecordFuzzReplay, TableRecordsKeepEveryRule) {
    const std::vector<Bytes> corpus = fuzztest::LoadCorpus("fuzz/corpus/table");
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) FuzzTableRecordInput(input.data(), input.size());
    std::mt19937 rng(20261213);
    for (int i = 0; i < 3000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits)
            fuzztest::Mutate(input, corpus, kInteresting, rng);
        FuzzTableRecordInput(input.data(), input.size());
    }
}

}  // namespace
