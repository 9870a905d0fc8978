// Replays the sketch stream fuzz target over its corpus and seeded mutations of it, so the
// reader's bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/sketch_fuzz.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>

#include "geometry/constraint.h"
#include "kernel/sketch.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fuzz_mutate.h"
#include "tests/support/sketch_snapshot.h"

namespace {

using SketchFuzzReplay = StreamTest;

std::vector<Bytes> Corpus() {
    return fuzztest::LoadCorpus("fuzz/corpus/sketch");
}

// Lengths, counts and the tags of the records around objects.
const std::vector<uint32_t> kInteresting = {0,          1,    2,    3,    4,    5,    0x7FFFFFFF,
                                            0xFFFFFFFF, 2000, 2002, 2007, 1204, 9000, 65536};

TEST_F(SketchFuzzReplay, TheCorpusCoversEveryFormAndType) {
    std::set<int> choices;
    for (const Bytes& input : Corpus())
        if (!input.empty()) choices.insert(input[0] % 6);
    EXPECT_EQ(choices, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

// Every sketch the target reads is held to the sketch invariants, not only to its order.
TEST_F(SketchFuzzReplay, AReadSketchBreakingTheInvariantsStopsTheTarget) {
    ScopedSketch sketch;
    geomtest::Build(kRowSegment, {geomtest::FreePoint(0, 0), geomtest::FreePoint(4, 3)});
    FuzzSketchCheckRead(sketch.get());
    sketch->hiddenCount += 1;
    EXPECT_DEATH(FuzzSketchCheckRead(sketch.get()), "invariants");
    sketch->hiddenCount -= 1;
}

TEST_F(SketchFuzzReplay, CorpusAndSeededMutationsKeepEveryRule) {
    const std::vector<Bytes> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const Bytes& input : corpus) FuzzSketchInput(input.data(), input.size());
    std::mt19937 rng(20261212);
    for (int i = 0; i < 20000; ++i) {
        Bytes input = corpus[rng() % corpus.size()];
        for (int edits = 1 + int(rng() % 3); edits > 0; --edits)
            fuzztest::Mutate(input, corpus, kInteresting, rng);
        FuzzSketchInput(input.data(), input.size());
        ASSERT_EQ(OpenStreams(), 0) << "mutation " << i;
    }
}

}  // namespace
