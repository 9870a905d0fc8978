// Replays the sketch stream fuzz target over its corpus and seeded mutations of it, so the
// reader's bounds are checked in every sanitized test run, not only in the libFuzzer build.
#include "fuzz/sketch_fuzz.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "calc/calcobj.h"
#include "docfile/prefs.h"
#include "docfile/sketchwrite.h"
#include "fuzz/fuzz_watch.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/fuzz_mutate.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/test_paths.h"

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

// The clipboard mode has seeds: own blocks around clip streams, placed in and out of view, and
// blocks the paste must refuse.
TEST_F(SketchFuzzReplay, TheCorpusHasClipboardSeeds) {
    int clipboard = 0;
    for (const Bytes& input : Corpus())
        if (!input.empty() && input[0] == kFuzzSketchClipboardMode) ++clipboard;
    EXPECT_GE(clipboard, 6);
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

// One seed of the corpus, whole.
Bytes Seed(const std::string& name) {
    std::ifstream in(dvtest::SourcePath("fuzz/corpus/sketch/" + name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a seed as the target does (its first byte the save type and form): the result and what
// the rows of the read sketch's objects are.
struct SeedRead {
    int rc = -1;
    std::multiset<int> rows;  // the construction rows of the text objects
    int valueBoxes = 0;       // parameters edited in their caption
    int objects = 0;
    int buttons = 0;
};
SeedRead ReadSeed(const Bytes& seed) {
    SeedRead out;
    if (seed.empty()) return out;
    const int type = seed[0] % 3;
    const int form = seed[0] / 3 % 2 ? 0 : 1;
    SketchRecord* sketch = nullptr;
    const fuzzwatch::PrefsNamingFonts prefs;
    out.rc = sketchtest::Read(Bytes(seed.begin() + 1, seed.end()), form, type, &sketch);
    if (!sketch) return out;
    for (GObj* o = sketch->firstObject; o; o = o->listNext) {
        ++out.objects;
        if (o->objClass == kClassText) out.rows.insert(o->constraint);
        if (o->objClass == kClassButton) ++out.buttons;
        if (o->objClass == kClassCalc && reinterpret_cast<CalcObject*>(o)->inPlaceEditing)
            ++out.valueBoxes;
    }
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    SketchDestroy(sketch);
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
    return out;
}

// The seeds of texts hold every text family at the types that store texts, and a parameter's value
// box at the current type, as a page and as a clip.
TEST_F(SketchFuzzReplay, TextSeedsHoldEveryTextFamilyAndAValueBox) {
    const std::multiset<int> families = {kRowFree, 57, 58, 59, kRowDynamicText, 88, kRowMergedText};
    for (const char* form : {"doc", "clip"})
        for (int type : {1, 2}) {
            const std::string name =
                std::string("text_families_t") + std::to_string(type) + "_" + form;
            SCOPED_TRACE(name);
            const SeedRead r = ReadSeed(Seed(name));
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.rows, families);
            EXPECT_EQ(r.objects, 16);
            // The compatible format keeps no in-place editing: the parameter shows no box there.
            EXPECT_EQ(r.valueBoxes, type == 2 ? 1 : 0);
        }
}

// The text families written at the oldest save type, as a page and as a clip, are seeds too: the
// seeds hold what the writer writes now (DV_WRITE_TEXT_SEEDS names a folder to write them to), and
// read back with every family that type keeps: all but the merged text.
TEST_F(SketchFuzzReplay, TextSeedsAtTheOldestTypeHoldWhatItKeeps) {
    const Bytes source = Seed("text_families_t2_doc");
    ASSERT_FALSE(source.empty());
    SketchRecord* sketch = nullptr;
    const fuzzwatch::PrefsNamingFonts prefs;
    ASSERT_EQ(sketchtest::Read(Bytes(source.begin() + 1, source.end()), 1, 2, &sketch), 0);
    ASSERT_NE(sketch, nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(sketch, &previous);
    for (int form : {1, 0}) {
        SCOPED_TRACE(form == 1 ? "doc" : "clip");
        int rc = -1;
        const Bytes bytes = sketchtest::Write(sketch, form, 0, &rc);
        EXPECT_EQ(rc, 13) << "what the oldest type cannot store is left out";
        sketchtest::WriteFuzzSeed("DV_WRITE_TEXT_SEEDS", "text_families", form, 0, bytes);
        const Bytes seed = Seed(std::string("text_families_t0_") + (form == 1 ? "doc" : "clip"));
        ASSERT_FALSE(seed.empty());
        EXPECT_EQ(seed[0], form == 1 ? 0 : 3);
        EXPECT_TRUE(Bytes(seed.begin() + 1, seed.end()) == bytes) << "the seed is current";
        const SeedRead r = ReadSeed(seed);
        EXPECT_EQ(r.rc, 0);
        // Every family but the merged text, which that type cannot store.
        EXPECT_EQ(r.rows, (std::multiset<int>{kRowFree, 57, 58, 59, kRowDynamicText, 88}));
        EXPECT_EQ(r.valueBoxes, 0);
        FuzzSketchInput(seed.data(), seed.size());
    }
    SketchDestroy(sketch);
    SketchSetCurrent(previous == sketch ? nullptr : previous, nullptr);
}

// The seeds of buttons hold one button of every action at each save type, as a page and as a
// clip; the oldest page's bare records keep the six actions up to the page link.
TEST_F(SketchFuzzReplay, ButtonSeedsHoldEveryActionInBothRecordForms) {
    for (const char* form : {"doc", "clip"})
        for (int type : {0, 1, 2}) {
            const std::string name = std::string("buttons_t") + std::to_string(type) + "_" + form;
            SCOPED_TRACE(name);
            const SeedRead r = ReadSeed(Seed(name));
            EXPECT_EQ(r.rc, 0);
            EXPECT_EQ(r.buttons, type == 0 && form == std::string("doc") ? 6 : 10);
        }
}

// A merged text whose stored parents are (caption, point) instead of (point, caption) fails the
// construction's parent check: it is dropped (12), the caption and the point are kept.
TEST_F(SketchFuzzReplay, AMergedTextWithWrongParentsIsDropped) {
    const Bytes seed = Seed("merged_text_t2_doc");
    ASSERT_FALSE(seed.empty());
    const SeedRead good = ReadSeed(seed);
    ASSERT_EQ(good.rc, 0);
    ASSERT_EQ(good.rows, (std::multiset<int>{kRowFree, kRowMergedText}));
    std::vector<sketchtest::Record> records =
        sketchtest::Records(Bytes(seed.begin() + 1, seed.end()));
    int swapped = 0;
    for (sketchtest::Record& r : records) {
        if (r.tag != kSketchTagParents) continue;
        ASSERT_EQ(r.body.size(), 12u) << "the merged text's two parents";
        std::swap_ranges(r.body.begin() + 4, r.body.begin() + 8, r.body.begin() + 8);
        ++swapped;
    }
    ASSERT_EQ(swapped, 1);
    Bytes wrong = sketchtest::Join(records);
    wrong.insert(wrong.begin(), seed[0]);
    const SeedRead r = ReadSeed(wrong);
    EXPECT_EQ(r.rc, 12);
    EXPECT_EQ(r.rows, (std::multiset<int>{kRowFree}));
    EXPECT_EQ(r.objects, 2);
    FuzzSketchInput(wrong.data(), wrong.size());
}

}  // namespace
