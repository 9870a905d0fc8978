// Replays the document file fuzz target over its corpus and seeded mutations of it, so the
// reader's bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/docfile_fuzz.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>

#include "tests/docfile/stream_fixture.h"
#include "tests/support/fuzz_mutate.h"

namespace {

using DocFileFuzzReplay = StreamTest;

std::vector<Bytes> Corpus() {
    return fuzztest::LoadCorpus("fuzz/corpus/docfile");
}

// Lengths, counts, the document's own tags and the page and clip headers.
const std::vector<uint32_t> kInteresting = {0,          1,    2,    3,    4,          5,    6,
                                            0x7FFFFFFF, 900,  901,  902,  903,        1000, 1002,
                                            1004,       1006, 1007, 1300, 0xFFFFFFFF, 65535};

TEST_F(DocFileFuzzReplay, TheCorpusCoversBothReads) {
    std::set<int> choices;
    for (const Bytes& input : Corpus())
        if (!input.empty()) choices.insert(input[0] & 1);
    EXPECT_EQ(choices, (std::set<int>{0, 1}));
}

TEST_F(DocFileFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    const std::vector<Bytes> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) FuzzDocFileInput(input.data(), input.size());
    std::mt19937 rng(20261212);
    for (int i = 0; i < 20000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits)
            fuzztest::Mutate(input, corpus, kInteresting, rng);
        FuzzDocFileInput(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

}  // namespace
