// Replays the sketch stream fuzz target over its corpus and seeded mutations of it, so the
// reader's bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/sketch_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "tests/docfile/stream_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using SketchFuzzReplay = StreamTest;

std::vector<Bytes> Corpus() {
    std::vector<Bytes> inputs;
    for (const auto& entry :
         std::filesystem::directory_iterator(dvtest::SourcePath("fuzz/corpus/sketch"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// One edit of the kinds that break records: a flipped bit, an overwritten byte, a 32-bit value
// that breaks lengths, counts and numbers, a cut, a dropped or doubled run, a splice.
void Mutate(Bytes& b, const std::vector<Bytes>& corpus, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint32_t interesting[] = {0,          1,    2,    3,    4,    5,    0x7FFFFFFF,
                                           0xFFFFFFFF, 2000, 2002, 2007, 1204, 9000, 65536};
    switch (rng() % 7) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (b.size() > 1) b[1 + pick(b.size() - 1)] = uint8_t(rng());
            break;
        case 2:
            if (b.size() >= 4) {
                const uint32_t v = interesting[pick(std::size(interesting))];
                const size_t at = pick(b.size() - 3);
                for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
            }
            break;
        case 3:
            b.resize(pick(b.size() + 1));
            break;
        case 4:
            if (b.size() > 2) {
                const size_t from = 1 + pick(b.size() - 1);
                const size_t n = std::min(b.size() - from, size_t(rng() % 64));
                if (rng() % 2)
                    b.erase(b.begin() + long(from), b.begin() + long(from + n));
                else
                    b.insert(b.begin() + long(from), b.begin() + long(from),
                             b.begin() + long(from + n));
            }
            break;
        case 5: {
            const Bytes other = corpus[pick(corpus.size())];
            const size_t from = pick(other.size() + 1);
            b.insert(b.begin() + long(pick(b.size() + 1)), other.begin() + long(from), other.end());
            break;
        }
        case 6:
            if (!b.empty()) b[0] = uint8_t(rng());
            break;
    }
}

TEST_F(SketchFuzzReplay, TheCorpusCoversEveryFormAndType) {
    std::set<int> choices;
    for (const Bytes& input : Corpus())
        if (!input.empty()) choices.insert(input[0] % 6);
    EXPECT_EQ(choices, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(SketchFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    const std::vector<Bytes> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) FuzzSketchInput(input.data(), input.size());
    std::mt19937 rng(20261212);
    for (int i = 0; i < 20000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits) Mutate(input, corpus, rng);
        FuzzSketchInput(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

}  // namespace
