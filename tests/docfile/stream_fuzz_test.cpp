// Replays the stream fuzz target over its corpus and over seeded mutations of it, so the readers'
// bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/stream_fuzz.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "tests/docfile/stream_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using StreamFuzzReplay = StreamTest;

std::vector<Bytes> Corpus() {
    std::vector<Bytes> inputs;
    for (const auto& entry :
         std::filesystem::directory_iterator(dvtest::SourcePath("fuzz/corpus/stream"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// One random edit of the kinds that break length fields: a flipped bit, an overwritten byte or
// word, an interesting 32-bit value, a cut, an insertion, a splice from another input.
void Mutate(Bytes& b, const std::vector<Bytes>& corpus, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    static const uint32_t interesting[] = {0,          1,    0x7FFFFFFF, 0x80000000, 0xFFFFFFFE,
                                           0xFFFFFFFF, 8002, 0x20444942, 0x42494420, 65536};
    switch (rng() % 7) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!b.empty()) b[pick(b.size())] = uint8_t(rng());
            break;
        case 2:
            if (b.size() >= 4) {
                uint32_t v = interesting[pick(std::size(interesting))];
                size_t at = pick(b.size() - 3);
                for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
            }
            break;
        case 3:
            b.resize(pick(b.size() + 1));
            break;
        case 4:
            b.insert(b.begin() + pick(b.size() + 1), rng() % 16, uint8_t(rng()));
            break;
        case 5: {
            const Bytes& other = corpus[pick(corpus.size())];
            size_t from = pick(other.size() + 1);
            b.insert(b.begin() + pick(b.size() + 1), other.begin() + from, other.end());
            break;
        }
        case 6:
            if (!b.empty()) b[0] = uint8_t(rng());
            break;
    }
}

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
        for (int edits = 1 + int(rng() % 4); edits > 0; --edits) Mutate(input, corpus, rng);
        FuzzStreamInput(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

}  // namespace
