// Replays the picture record and metafile player fuzz targets over their corpora and seeded
// mutations, so the readers' bounds are checked in every sanitized test run, not only in the
// libFuzzer build.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "draw/drawport.h"
#include "fuzz/picture_record_fuzz.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/fuzz_mutate.h"

namespace {

class PictureFuzzReplay : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        ASSERT_TRUE(GfxStartup());
    }
    void TearDown() override {
        GfxShutdown();
        StreamTest::TearDown();
    }
};

// Lengths, counts, tags and the metafile record types the player knows.
const std::vector<uint32_t> kInteresting = {
    0,  1,  2,  3,   4,    8,    12,   14,   16,         20,    40,
    48, 81, 86, 114, 1300, 2316, 8000, 8004, 0x7FFFFFFF, 65535, 0xFFFFFFFF};

void replay(const char* folder, int (*entry)(const uint8_t*, size_t), int mutations) {
    const std::vector<Bytes> corpus = fuzztest::LoadCorpus(folder);
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) entry(input.data(), input.size());
    std::mt19937 rng(20261213);
    for (int i = 0; i < mutations; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits)
            fuzztest::Mutate(input, corpus, kInteresting, rng);
        entry(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

TEST_F(PictureFuzzReplay, TheCorpusCoversEveryRecord) {
    std::set<int> choices;
    for (const Bytes& input : fuzztest::LoadCorpus("fuzz/corpus/picture"))
        if (!input.empty()) choices.insert(input[0] % 7);
    EXPECT_EQ(choices, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(PictureFuzzReplay, PictureRecordsKeepEveryRule) {
    replay("fuzz/corpus/picture", FuzzPictureRecordInput, 4000);
}

TEST_F(PictureFuzzReplay, MetafilePlaysKeepEveryRule) {
    replay("fuzz/corpus/emf", FuzzEmfPlayerInput, 4000);
}

}  // namespace
