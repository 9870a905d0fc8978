// Replays the JSON and collection index fuzz targets over their corpora and seeded mutations, so
// the readers' rules are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/text_readers_fuzz.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fuzz_mutate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Edits that break text grammars: a changed byte, a dropped run, an inserted token, a splice.
void Mutate(Bytes& b, const std::vector<Bytes>& corpus, const std::vector<std::string>& tokens,
            std::mt19937& rng) {
    // Returns an index below n, and 0 for n = 0, where the remainder would be undefined.
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position may equal the size, which lets the insertions append. The edits that need
        // an existing byte test for that themselves.
        size_t at = pick(b.size() + 1);
        switch (rng() % 5) {
            case 0:
                if (at < b.size()) b[at] = uint8_t(rng());
                break;
            // Drops one to eight bytes, cut off at the end: with 10 bytes, position 7 and a drawn
            // 5 the range ends at min(10, 13), so three bytes go.
            case 1:
                if (at < b.size())
                    b.erase(b.begin() + long(at),
                            b.begin() + long(std::min(b.size(), at + 1 + pick(8))));
                break;
            case 2: {
                const std::string& t = tokens[pick(tokens.size())];
                b.insert(b.begin() + long(at), t.begin(), t.end());
                break;
            }
            // Inserts the tail of another corpus entry; a start equal to its size inserts nothing.
            case 3: {
                const Bytes& other = corpus[pick(corpus.size())];
                size_t from = pick(other.size() + 1);
                b.insert(b.begin() + long(at), other.begin() + long(from), other.end());
                break;
            }
            case 4:
                if (!b.empty()) b[0] = uint8_t(rng());
                break;
        }
    }
}

void Replay(const char* folder, const std::vector<std::string>& tokens,
            int (*entry)(const uint8_t*, size_t), unsigned seed) {
    const std::vector<Bytes> corpus = fuzztest::LoadCorpus(folder);
    ASSERT_GT(corpus.size(), 10u);
    // The untouched corpus runs first, so a failure there is not mixed up with one from a
    // mutation. The return value is ignored: the checks lie in the entry function.
    for (const Bytes& input : corpus) entry(input.data(), input.size());
    // A fixed seed and plain remainders instead of library distributions make the sequence of
    // draws repeatable.
    std::mt19937 rng(seed);
    for (int i = 0; i < 20000; ++i) {
        // A copy is changed, so edits do not pile up over the 20000 rounds and the corpus stays
        // intact for splicing.
        Bytes input = corpus[rng() % corpus.size()];
        Mutate(input, corpus, tokens, rng);
        entry(input.data(), input.size());
    }
}

TEST(JsonFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    Replay("fuzz/corpus/json",
           {"[", "]", "{", "}", ":", ",", "\"", "\\u", "\\uD83D", "\\uDC00", "/*", "*/", "1e", "0.",
            "-", "true", "null", "\t"},
           FuzzJsonInput, 20261212);
}

TEST(RdbFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    Replay("fuzz/corpus/rdb",
           {"[Document]\n",
            "[CollectionInfo]\n",
            "URL=",
            "Description=",
            "PrimaryDescription=",
            "Filename=",
            "=",
            "\"",
            "\\",
            "\r\n",
            "\n",
            "\r",
            "\xEF\xBB\xBF",
            "/",
            "//",
            "x1:",
            "http://",
            "rdb://",
            ".dvn",
            ".rdb",
            "\xC3"},
           FuzzRdbInput, 20261213);
}

}  // namespace
