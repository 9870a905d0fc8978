// The markup reader's fuzz target run in the test build: its seed corpus, then seeded mutations
// of it, through the same entry function. A failed check inside the target stops the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "tests/support/fuzz_mutate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(MfsMarkupFuzzReplay, CorpusAndSeededMutations) {
    const auto corpus = fuzztest::LoadCorpus("fuzz/corpus/markup");
    ASSERT_GT(corpus.size(), 50u);
    for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
    std::mt19937 random(20261212);
    const char* tokens[] = {"<",  ">", "'", "\"", "x",  "<F1", "<FP",
                            "<%", "[", "]", "<?", "<S", "<V"};
    for (int run = 0; run < 20000; ++run) {
        std::vector<uint8_t> input = corpus[random() % corpus.size()];
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
            switch (random() % 5) {
                case 0:  // flip a byte
                    if (at < input.size()) input[at] = uint8_t(random());
                    break;
                case 1:  // drop a run of bytes
                    if (at < input.size()) {
                        input.erase(
                            input.begin() + long(at),
                            input.begin() + long(std::min(input.size(), at + 1 + random() % 8)));
                    }
                    break;
                case 2: {  // insert a markup token
                    const char* t = tokens[random() % std::size(tokens)];
                    input.insert(input.begin() + long(at), t, t + std::strlen(t));
                    break;
                }
                case 3:  // a hexadecimal digit
                    input.insert(input.begin() + long(at),
                                 uint8_t("0123456789ABCDEFf"[random() % 17]));
                    break;
                default: {  // splice another corpus entry in
                    const auto& other = corpus[random() % corpus.size()];
                    if (other.size() > 2)
                        input.insert(input.begin() + long(at), other.begin() + 2, other.end());
                    break;
                }
            }
        }
        if (input.size() > 4096) input.resize(4096);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        if (HasFatalFailure()) return;
    }
}

}  // namespace
