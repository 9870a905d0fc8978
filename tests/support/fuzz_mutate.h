// What the fuzz replay tests share: loading a seed corpus, and the edits they apply to its inputs
// (the kinds that break records).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace fuzztest {

// Every file of a corpus folder given relative to the source tree, whole, in directory order.
inline std::vector<std::vector<uint8_t>> LoadCorpus(const std::string& folder) {
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(dvtest::SourcePath(folder))) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

// One edit: a flipped bit, an overwritten byte after the first, a 32-bit value from interesting
// (lengths, counts, tags) written anywhere, a cut, a dropped or doubled run, a splice of another
// corpus input, or a new first byte.
inline void Mutate(std::vector<uint8_t>& b, const std::vector<std::vector<uint8_t>>& corpus,
                   const std::vector<uint32_t>& interesting, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    switch (rng() % 7) {
        case 0:
            if (!b.empty()) b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (b.size() > 1) b[1 + pick(b.size() - 1)] = uint8_t(rng());
            break;
        case 2:
            if (b.size() >= 4 && !interesting.empty()) {
                const uint32_t v = interesting[pick(interesting.size())];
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
                if (rng() % 2) {
                    b.erase(b.begin() + long(from), b.begin() + long(from + n));
                } else {
                    const std::vector<uint8_t> run(b.begin() + long(from),
                                                   b.begin() + long(from + n));
                    b.insert(b.begin() + long(from), run.begin(), run.end());
                }
            }
            break;
        case 5: {
            const std::vector<uint8_t> other = corpus[pick(corpus.size())];
            const size_t from = pick(other.size() + 1);
            b.insert(b.begin() + long(pick(b.size() + 1)), other.begin() + long(from), other.end());
            break;
        }
        case 6:
            if (!b.empty()) b[0] = uint8_t(rng());
            break;
    }
}

}  // namespace fuzztest
