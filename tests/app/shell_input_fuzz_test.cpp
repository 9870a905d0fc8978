// Replays the link services' fuzz target over its corpus and seeded mutations of it, so the path
// rules and the dispatcher's refusals are checked in every sanitized test run.
#include "fuzz/shell_input_fuzz.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "docfile/stream.h"
#include "tests/support/fuzz_mutate.h"

namespace {

// Path characters, escapes and scheme marks written anywhere.
const std::vector<uint32_t> kInteresting = {0x2F2E2E2F, 0x2F2E2F2E, 0x65322E25, 0x3A2F2F00,
                                            0x30302500, 0x2F3A4400, 0x2F2F3A65};

TEST(ShellInputFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    ASSERT_EQ(StreamTableInit(), 0);
    const std::vector<std::vector<uint8_t>> corpus = fuzztest::LoadCorpus("fuzz/corpus/shellinput");
    ASSERT_GT(corpus.size(), 4u);
    for (const auto& input : corpus) FuzzShellInput(input.data(), input.size());
    std::mt19937 rng(20261213);
    for (int i = 0; i < 5000; ++i) {
        std::vector<uint8_t> input = corpus[rng() % corpus.size()];
        fuzztest::Mutate(input, corpus, kInteresting, rng);
        FuzzShellInput(input.data(), input.size());
    }
    StreamTableFree();
}

}  // namespace
