// A measurement in a sketch that labels measured objects shows the labels of the objects its name
// is built from; those labels, and the name counters they advance, belong to the measurement's
// creation. Through the Length command and through a custom tool that measures its given (applied
// to the selection, or used by a click), one undo gives back the page as it was before (written to
// memory in document form) and a saved page reads as saved again; redo shows the labels again and
// gives the page after.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calc/calcsvc.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/tool_fixture.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/toolbox.h"
#include "tools/toolcopy.h"

using geomtest::Build;
using geomtest::FreePoint;
using sketchtest::PageBytes;

namespace {

constexpr int kRowLengthMenu = 33;     // Mjerenja > Duljina
constexpr int kRowSegmentLength = 43;  // the length of a segment

int ObjectCount(SketchRecord* s) {
    int n = 0;
    for (GObj* o = s->firstObject; o; o = o->listNext) ++n;
    return n;
}

// The label as an object holds it: shown, level and text.
std::string LabelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelRecordText(&obj->label, &length);
    std::string out =
        std::to_string(obj->label.shown) + "/" + std::to_string(obj->label.level) + "/";
    for (int i = 0; i < length; ++i) out += char(text[i]);
    return out;
}

class MeasureUndoLabels : public DrawFixture {
  protected:
    tooltest::StreamTableScope streams;
};

// A tool whose given is a segment and whose one step is its length.
void MakeLengthTool(tooltest::TestTool& t) {
    GObj* a = FreePoint(0, 0);
    GObj* b = FreePoint(100, 0);
    GObj* seg = Build(kRowSegment, {a, b});
    GObj* length = Build(kRowSegmentLength, {seg});
    t.objects = {seg, length};
    t.Finish({{0, kGenusSegment}});
}

TEST_F(MeasureUndoLabels, UndoTakesTheLabelsBackAndRedoShowsThemAgain) {
    enum Kind { kCommand, kApplied, kClicked };
    struct Road {
        const char* name;
        Kind kind;
    };
    const Road roads[] = {{"the Length command", kCommand},
                          {"a measuring tool applied to the selection", kApplied},
                          {"a measuring tool used by a click on the segment", kClicked}};
    for (const Road road : roads) {
        SCOPED_TRACE(road.name);
        TrackHarness h;
        tooltest::UseProgramsTextAndUndo(h);
        SketchRecord* s = h.sketch();
        s->settings.labelMeasured = 1;
        std::unique_ptr<tooltest::TestTool> tool;
        if (road.kind != kCommand) {
            tool = std::make_unique<tooltest::TestTool>();
            MakeLengthTool(*tool);
        }
        // A segment whose ends have no names yet, on a saved page.
        GObj* p = FreePoint(40, 60);
        GObj* q = FreePoint(180, 90);
        GObj* segment = Build(kRowSegment, {p, q});
        ASSERT_TRUE(p && q && segment);
        ASSERT_EQ(p->label.shown, 0);
        ASSERT_EQ(q->label.shown, 0);
        const std::string pBefore = LabelOf(p), qBefore = LabelOf(q);
        SelClearSelection();
        SelAddObject(segment);
        s->savedMark = s->undoTop;
        s->doc->modified = 0;
        const Bytes before = PageBytes(s);
        const int objects = ObjectCount(s);
        const size_t depth = UndoHistory().size();

        if (road.kind == kApplied) {
            ASSERT_EQ(ToolApplyToSelection(tool->doc), 0);
        } else if (road.kind == kClicked) {
            ToolActivateCustom(tool->doc);
            ASSERT_EQ(h.Run("click 110 75; expect state 0"), "");
        } else {
            ASSERT_EQ(h.Run("menu " + std::to_string(kRowLengthMenu)), "");
        }
        ASSERT_EQ(ObjectCount(s), objects + 1) << "the length is made";
        EXPECT_EQ(p->label.shown, 1) << "the measurement names A";
        EXPECT_EQ(q->label.shown, 1) << "the measurement names B";
        const std::string pShown = LabelOf(p), qShown = LabelOf(q);
        EXPECT_EQ(UndoHistory().size(), depth + 1) << "one step";
        EXPECT_TRUE(DocHasUnsavedChanges(s->doc));
        const Bytes after = PageBytes(s);

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            ASSERT_EQ(h.Run("undo"), "");
            EXPECT_EQ(ObjectCount(s), objects);
            EXPECT_EQ(LabelOf(p), pBefore);
            EXPECT_EQ(LabelOf(q), qBefore);
            EXPECT_TRUE(PageBytes(s) == before) << "undo gives the page before";
            EXPECT_FALSE(DocHasUnsavedChanges(s->doc)) << "the page reads as saved again";
            ASSERT_EQ(h.Run("redo"), "");
            EXPECT_EQ(ObjectCount(s), objects + 1);
            EXPECT_EQ(LabelOf(p), pShown);
            EXPECT_EQ(LabelOf(q), qShown);
            EXPECT_TRUE(PageBytes(s) == after) << "redo gives the page after";
            EXPECT_TRUE(DocHasUnsavedChanges(s->doc));
        }
        // The tool document goes before the harness: the arrow is current again.
        ASSERT_EQ(h.Run("tool 1"), "");
        ToolCustomDoc = nullptr;
    }
}

}  // namespace
