// Replays the older document fuzz target over its corpus and seeded mutations of it, so the
// reader's bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/olddoc_fuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/docfile/stream_fixture.h"
#include "tests/support/fuzz_mutate.h"

namespace {

using OldDocFuzzReplay = StreamTest;

std::vector<Bytes> Corpus() {
    return fuzztest::LoadCorpus("fuzz/corpus/olddoc");
}

// Counts, lengths, the end marker, the font table's tag and the limits of the header.
const std::vector<uint32_t> kInteresting = {0,          1,      2,          116,        117,
                                            255,        326,    2001,       16383,      16384,
                                            0x7FFFFFFF, 0xFFFF, 0xFFFFFFFF, 0x7FC00000, 0x7F800000};

TEST_F(OldDocFuzzReplay, TheCorpusCoversBothLayouts) {
    std::set<int> layouts;
    for (const Bytes& input : Corpus())
        if (!input.empty()) layouts.insert(input[0] & 1);
    EXPECT_EQ(layouts, (std::set<int>{0, 1}));
}

TEST_F(OldDocFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    const std::vector<Bytes> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) FuzzOldDocInput(input.data(), input.size());
    std::mt19937 rng(20261213);
    for (int i = 0; i < 4000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits)
            fuzztest::Mutate(input, corpus, kInteresting, rng);
        FuzzOldDocInput(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

}  // namespace
