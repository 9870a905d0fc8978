// The documents-and-files services record: forwarding through an installed record and the
// interim preference defaults that new sketches copy.
#include "docfile/docsvc.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kernel/textstyle.h"
#include "tests/support/fake_docsvc.h"

namespace {

// Exercises the plain service functions from two sides: that calls reach whichever record is
// installed, and that filling the preferences gives fixed values. The first test swaps in a
// recording record for one scope, makes four calls, then reads the shared log once the scope has
// ended. The log outlives the guard, so it is cleared before the scope and again before the
// default record is checked. The second test works on a local preferences record and uses no log.
TEST(DocServices, ForwardersReachTheInstalledRecordUntilTheGuardEnds) {
    ServiceLog().Clear();
    // An invented address stands in for a document. The test compares only its value with the
    // logged argument, so it needs no real record behind it.
    auto* doc = reinterpret_cast<DocRecord*>(uintptr_t{0x1000});
    {
        DocServicesGuard guard(RecordingDocServices());
        // Scripting 1 makes the recorded PrefSave differ from the default record's 0, so the two
        // results tell which record answered.
        ServiceLog().Script("PrefSave", int64_t{1});
        DocSetModified(doc, 1);
        PrefSetDefaults(&KernelPrefs, 1);
        PrefLoad();
        EXPECT_EQ(PrefSave(), 1);
    }
    const auto& calls = ServiceLog().All();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "DocSetModified");
    EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(doc)});
    EXPECT_EQ(calls[0].args[1], FakeArg{int64_t{1}});
    EXPECT_EQ(calls[1].name, "PrefSetDefaults");
    EXPECT_EQ(calls[1].args[0], FakeArg{static_cast<const void*>(&KernelPrefs)});
    EXPECT_EQ(calls[2].name, "PrefLoad");
    EXPECT_EQ(calls[3].name, "PrefSave");
    // The default record is back: nothing is recorded, and no file is claimed written.
    ServiceLog().Clear();
    EXPECT_EQ(PrefSave(), 0);
    EXPECT_TRUE(ServiceLog().All().empty());
}

TEST(DocServices, DefaultSettingsForNewSketches) {
    KernelPrefsRecord prefs;
    // Filling with 0x5a first means a field that the defaults leave untouched cannot pass for a 0,
    // 1 or 2 by luck.
    std::memset(&prefs, 0x5a, sizeof prefs);
    PrefSetDefaults(&prefs, 1);
    const DocSettingsBlock& s = prefs.settings;
    EXPECT_EQ(s.labelMeasured, 1);
    EXPECT_EQ(s.labelNewPoints, 0);
    EXPECT_EQ(s.functionNotationY, 0);
    EXPECT_EQ(s.restyleExisting, 1);
    for (int i = 0; i < 6; ++i) {
        MfsStyle expected;
        TextStyleDefaults(&expected, i);
        EXPECT_EQ(std::memcmp(&s.textStyles[i], &expected, sizeof expected), 0) << i;
    }
    EXPECT_EQ(s.traceFading, 0);
    EXPECT_EQ(s.randomInteriors, 1);
    EXPECT_EQ(s.precisions[0], 2);
    EXPECT_EQ(s.precisions[2], 2);
    EXPECT_EQ(s.distanceUnit, 1);
    EXPECT_EQ(s.angleUnit, 1);
    EXPECT_EQ(prefs.slowBackgroundTick, 1);
    EXPECT_EQ(prefs.creationStyles[1], 2);
    EXPECT_DOUBLE_EQ(prefs.unitFactors[0], 1.0);
    // The second factor follows the record's own resolution: a resolution of 96 would give 96 /
    // 2.54, about 37.8.
    EXPECT_DOUBLE_EQ(prefs.unitFactors[1], prefs.resolution / 2.54);
}

}  // namespace
