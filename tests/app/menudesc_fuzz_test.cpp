// Replays the menu description fuzz target over its corpus, the built-in description and seeded
// mutations of them, so the reader's bounds are checked in every sanitized test run.
#include "fuzz/menudesc_fuzz.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

#include "tests/support/fuzz_mutate.h"
#include "tools/menudesc.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> Corpus() {
    std::vector<Bytes> inputs = fuzztest::LoadCorpus("fuzz/corpus/menudesc");
    int size = 0;
    const uint8_t* builtin = MenuBuiltinDescription(&size);
    inputs.emplace_back(builtin, builtin + size);
    return inputs;
}

// One edit that breaks records: a flipped bit, an overwritten byte, a count or length made large,
// a cut, a dropped or doubled run.
void Mutate(Bytes& b, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint16_t interesting[] = {0, 1, 2, 0x8000, 0x8090, 0x2000, 260, 256, 0xFFFF, 8193};
    switch (rng() % 5) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty()) b[pick(b.size())] = uint8_t(rng());
            break;
        case 2:
            if (b.size() >= 2) {
                const uint16_t v = interesting[pick(std::size(interesting))];
                const size_t at = pick(b.size() - 1);
                b[at] = uint8_t(v);
                b[at + 1] = uint8_t(v >> 8);
            }
            break;
        case 3:
            b.resize(pick(b.size() + 1));
            break;
        case 4:
            if (b.size() > 2) {
                const size_t from = pick(b.size());
                const size_t n = std::min(b.size() - from, size_t(rng() % 16));
                if (rng() % 2)
                    b.erase(b.begin() + long(from), b.begin() + long(from + n));
                else
                    b.insert(b.begin() + long(from), b.begin() + long(from),
                             b.begin() + long(from + n));
            }
            break;
    }
}

TEST(MenuDescriptionFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    const std::vector<Bytes> corpus = Corpus();
    ASSERT_GT(corpus.size(), 1u);
    for (const Bytes& input : corpus) FuzzMenuDescription(input.data(), input.size());
    std::mt19937 rng(20261212);
    for (int i = 0; i < 3000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits) Mutate(input, rng);
        FuzzMenuDescription(input.data(), input.size());
    }
}

}  // namespace
