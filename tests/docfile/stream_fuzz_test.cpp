// Replays the stream fuzz target over its corpus and over seeded mutations of it, so the readers'
// bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/stream_fuzz.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>

#include "tests/docfile/stream_fixture.h"
#include "tests/support/fuzz_mutate.h"

namespace {

using StreamFuzzReplay = StreamTest;

std::vector<Bytes> Corpus() {
    return fuzztest::LoadCorpus("fuzz/corpus/stream");
}

// Lengths, counts, the bitmap record's chunk number and its envelope tag in both byte orders.
const std::vector<uint32_t> kInteresting = {0,          1,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFE,
                                            0xFFFFFFFF, 8002, 0x20444942, 0x42494420, 65536};

TEST_F(StreamFuzzReplay, TheCorpusCoversEveryWalk) {
    std::set<int> walks;
    for (const Bytes& input : Corpus())
        if (!input.empty()) walks.insert(input[0] % 4);
    EXPECT_EQ(walks, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(StreamFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    const std::vector<Bytes> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) FuzzStreamInput(input.data(), input.size());
    std::mt19937 rng(20240611);
    for (int i = 0; i < 20000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 4); edits > 0; --edits)
            fuzztest::Mutate(input, corpus, kInteresting, rng);
        FuzzStreamInput(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

}  // namespace
