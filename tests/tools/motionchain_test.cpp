// The motion recompute chain while objects leave the sketch: an object chained during a motion and
// then freed (an undone creation whose record a new action frees, a tool's tentative point), one
// deleted and one cut must leave the chain with it; the sanitizer and the harness's invariant
// checks after every command (no list names an object out of the sketch) catch one that stays.
#include <gtest/gtest.h>

#include <string>

#include "geometry/constraint.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/track_script.h"
#include "tests/tools/small_scene.h"
#include "tools/motion.h"

using geomtest::Build;
using geomtest::FreePoint;

namespace {

// The small scene, its objects named #1 to #7.
void smallScene(TrackHarness& h) {
    toolstest::SmallScene();
    h.NameNewObjects();
}

// A chained object after `chained` (the chain holds one to lose), then the road that frees or
// removes it, then ticks that walk and rebuild the chain.
TEST(MotionChainLife, AnObjectThatLeavesTheSketchLeavesTheChain) {
    struct Case {
        const char* name;
        const char* chained;
        const char* road;
    };
    const Case cases[] = {
        {"an undone point whose record a new action frees",
         "select #1; menu 27; tick 2; tool 4; click 100 45; tick 2", "undo; click 200 140; tick 2"},
        {"a tool's tentative point",
         "select #1; menu 27; tick 2; tool 6; down 100 45; move 150 100; tick 2", "abort; tick 2"},
        {"a deleted object", "select #1; menu 27; tick 2",
         "select #4; key delete; tick 2; undo; tick 2; tool 4; click 200 140; tick 2"},
        {"a cut object", "select #1; menu 27; tick 2",
         "select #4; menu 110; tick 2; undo; tick 2; tool 4; click 200 140; tick 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackHarness h;
        smallScene(h);
        ASSERT_EQ(h.Run(c.chained), "");
        ASSERT_NE(CurrentSketch->motionChain, nullptr) << "the motion chains objects";
        ASSERT_EQ(h.Run(c.road), "");
        // The chain the next tick builds holds only listed objects.
        MotionEnsureChain();
        for (GObj* o = CurrentSketch->motionChain; o && o != kNoLink; o = o->motionNext)
            EXPECT_TRUE(GObjIsListed(o));
        ASSERT_EQ(h.Run("key escape; tick 3"), "");
    }
}

}  // namespace
