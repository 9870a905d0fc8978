// Custom tools in the scripted harness: a construction drawn with the palette and the menus
// becomes a tool through the custom-tools pop-up, the tool is chosen from that pop-up and used
// click by click, a second tool is applied to a selection from the apply menu, and both survive
// saving and reading the document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/pointobj.h"
#include "geometry/straightobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/docfile/sketchstream_test.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/recording_menus.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/tool_fixture.h"
#include "tools/toolbox.h"
#include "tools/toolcopy.h"
#include "tools/toolcreate.h"
#include "tools/toollib.h"
#include "tools/toollist.h"
#include "tools/tooluse.h"

namespace {

std::string Script(std::initializer_list<std::string> lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

ToolDocList* ToolsOf(DocRecord* doc) {
    return doc ? static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items) : nullptr;
}

std::vector<GObj*> OfRow(int row) {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext)
        if (o->constraint == row) out.push_back(o);
    return out;
}

std::vector<int> GivenGenera(SketchRecord* tool) {
    std::vector<int> out;
    for (int i = 0; i < tool->toolEntryCount; ++i) out.push_back(tool->toolEntries[i].genus);
    return out;
}

// #1 A, #2 B and #3 the segment AB, drawn with the point and segment tools.
const std::string kSegmentAB =
    Script({"tool 4", "click 40 60", "click 160 60", "tool 6", "click 40 60", "click 160 60",
            "tool 1", "expect objects 3"});

int StepCount(SketchRecord* tool) {
    return static_cast<SketchToolSteps*>(tool->toolData)->count - tool->toolEntryCount;
}

// The perpendicular bisector built on the segment from p to q: its midpoint is halfway, its line
// passes through it at right angles to pq (to 1e-9).
void ExpectBisector(GObj* perp, GeomPoint p, GeomPoint q) {
    ASSERT_NE(perp, nullptr);
    GObj* mid = GObjListAt(perp->parents, 0);
    ASSERT_EQ(mid->constraint, kRowMidpoint);
    const GeomPoint m = PointObjPosition(mid);
    EXPECT_NEAR(m.x, (p.x + q.x) / 2, 1e-9);
    EXPECT_NEAR(m.y, (p.y + q.y) / 2, 1e-9);
    const StraightRecord* line = StraightObjRecord(perp);
    EXPECT_NEAR(line->dx * (q.x - p.x) + line->dy * (q.y - p.y), 0.0, 1e-9);
    EXPECT_NEAR((m.x - line->x0) * line->dy - (m.y - line->y0) * line->dx, 0.0, 1e-9);
    EXPECT_GT(std::hypot(line->dx, line->dy), 0.5);
}

// The bisector of a segment among the perpendiculars of the sketch, or null.
GObj* BisectorOf(GObj* segment) {
    for (GObj* perp : OfRow(kRowPerpendicular))
        if (GObjListAt(perp->parents, 1) == segment) return perp;
    return nullptr;
}

// The segment from a to b, or null.
GObj* SegmentOn(GObj* a, GObj* b) {
    for (GObj* s : OfRow(kRowSegment))
        if (GObjListAt(s->parents, 0) == a && GObjListAt(s->parents, 1) == b) return s;
    return nullptr;
}

GeomPoint End(GObj* segment, int i) {
    return PointObjPosition(GObjListAt(segment->parents, i));
}

// The documents open in the shell: the harness's and, once read back, the read one.
DocRecord* readBackDoc = nullptr;
void forEachOpenDocument(UiDocumentFn callback, void* user) {
    if (FrontDoc) callback(FrontDoc, FrontDoc->frontPage, user);
    if (readBackDoc) callback(readBackDoc, readBackDoc->frontPage, user);
}

// The document written to memory and read back; the read document is freed with this.
struct ReadBack {
    explicit ReadBack(DocRecord* source) {
        StreamHandle out = 0;
        if (StreamOpenMemory(0, 1, &out) != 0) return;
        written = DocWriteFile(out, source, 2, nullptr);
        const Bytes bytes = sketchtest::TakeBytes(out);
        if (written != 0) return;
        char16_t* text = nullptr;
        StreamHandle in = OpenOver(bytes);
        rc = DocOpenFromStream(&doc, in, &copy, &text, 0);
        StreamRelease(in);
        if (text) message = text;
        KernelFree(text);
    }
    ~ReadBack() {
        readBackDoc = nullptr;
        DocFree(doc);
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    DocRecord* doc = nullptr;
    int written = -1, rc = -1, copy = 0;
    std::u16string message;  // the reader's note, empty for none
};

// The custom-tools pop-up and the apply-to-selection menu on a recording menu backend, with the
// shell's real menu calls.
struct ToolMenus {
    RecordingMenus menus;
    MenuBackend* previous;
    explicit ToolMenus(TrackHarness& h) : previous(MenuBarInstallBackend(&menus)) {
        const ShellServices* real = ShellServicesDefault();
        h.shell().record().MenuAppendItem = real->MenuAppendItem;
        h.shell().record().AppendMenuW = real->AppendMenuW;
        h.shell().record().GetMenuItemCount = real->GetMenuItemCount;
        h.shell().record().UiForEachDocument = real->UiForEachDocument;
    }
    ~ToolMenus() { MenuBarInstallBackend(previous); }
    ToolMenus(const ToolMenus&) = delete;
    ToolMenus& operator=(const ToolMenus&) = delete;
    // The id of the entry of menu (or its submenus) whose text is text; 0 when none or disabled.
    int Find(HMENU menu, const std::u16string& text) {
        for (const MenuEntry& e : menus.Entries(menu)) {
            if (e.kind == MenuEntryKind::Popup) {
                if (int id = Find(e.submenu, text)) return id;
            } else if (e.text == text && e.enabled) {
                return e.id;
            }
        }
        return 0;
    }
    // Holds the palette's custom-tool button and chooses the item text in the pop-up; the
    // chosen id, 0 when the item was not offered.
    int Choose(const std::u16string& text, uint32_t flags = 0) {
        menus.choosePopup = [this, text](HMENU m) { return Find(m, text); };
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        const int chosen = DocMenuPopup(flags, nullptr, 0, 0);
        SketchSetCurrent(previous, nullptr);
        return chosen;
    }
    // The id of the first enabled entry with text after the heading of menu (up to the next
    // heading, submenus included); 0 when none.
    int FindUnder(HMENU menu, const std::u16string& heading, const std::u16string& text) {
        bool in = false;
        for (const MenuEntry& e : menus.Entries(menu)) {
            if (e.kind != MenuEntryKind::Popup && e.text.rfind(u"-- ", 0) == 0) {
                in = e.text == heading;
                continue;
            }
            if (!in) continue;
            if (e.kind == MenuEntryKind::Popup) {
                if (int id = Find(e.submenu, text)) return id;
            } else if (e.text == text && e.enabled) {
                return e.id;
            }
        }
        return 0;
    }
    // The apply-to-selection menu: chooses the item text (under the heading when one is given);
    // 0 when it was not offered enabled.
    int Apply(const std::u16string& text, const std::u16string& heading = {}) {
        HMENU popup = menus.NewPopup();
        ToolMenuInfo info;
        info.menu = popup;
        info.mode = kToolMenuApply;
        info.firstId = kDocMenuFirstCommand;
        info.appendPopup = DocMenuAppendToolPopup;
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        int id = 0;
        if (ToolLibraryBuildMenu(&info)) {
            id = heading.empty() ? Find(popup, text) : FindUnder(popup, heading, text);
            if (id) ToolMenuExecute(id, &info, FrontDoc, 0);
        }
        SketchSetCurrent(previous, nullptr);
        ToolMenuInfoFree(&info);
        menus.DestroyPopup(popup);
        return id;
    }
};

}  // namespace

// The scripted harness over the stream table, its document's texts writable in every code page,
// as on a system that has them.
class CustomToolScript : public testing::Test {
  protected:
    void SetUp() override {
        h.shell().record().CodePageUsable = [](int) { return 1; };
        doc = h.sketch()->doc;
        ASSERT_NE(doc, nullptr);
    }
    // Records the objects the script selects as a new tool through the menu row, its name
    // answered by the scripted dialog: the tool added to the document's list, or null when none
    // was added.
    SketchRecord* MakeTool(ToolMenus& menus, const std::string& selection,
                           const std::string& name) {
        ToolDocList* list = ToolsOf(doc);
        const int before = list ? list->count : 0;
        if (h.Run("tool 1; select " + selection + "; answer \"" + name + "\"") != "")
            return nullptr;
        if (!menus.Choose(u"Kreirajte novi alat...")) return nullptr;
        list = ToolsOf(doc);
        if (!list || list->count != before + 1) return nullptr;
        return ToolDocListEntries(list)[list->count - 1].toolDoc;
    }
    tooltest::StreamTableScope streams;
    TrackHarness h;
    DocRecord* doc = nullptr;
};

TEST_F(CustomToolScript, BisectorToolsMadeUsedAppliedSavedAndReadBack) {
    // #1 A, #2 B, #3 segment AB, #4 its midpoint, #5 the perpendicular there.
    ASSERT_EQ(h.Run(kSegmentAB), "");
    ASSERT_EQ(h.Run(Script({"select #3", "expect menu 1 \"Polovište\" 1 0", "menu 1",
                            "expect objects 4", "select #4 #3", "menu 5", "expect objects 5"})),
              "");
    ASSERT_EQ(h.Obj(4)->constraint, kRowMidpoint);
    ASSERT_EQ(h.Obj(5)->constraint, kRowPerpendicular);

    // T1 from all five: givens {point, point}, three steps, named by the scripted dialog; it
    // becomes the current custom tool.
    ToolMenus menus(h);
    {
        SketchRecord* previous = nullptr;
        SketchSetCurrent(FrontSketch, &previous);
        SelClearSelection();
        SketchSetCurrent(previous, nullptr);
    }
    EXPECT_EQ(menus.Choose(u"Kreirajte novi alat..."), 0);  // nothing selected: disabled
    SketchRecord* t1 = MakeTool(menus, "#1 #2 #3 #4 #5", "T1");
    ASSERT_NE(t1, nullptr);
    ToolDocList* list = ToolsOf(doc);
    ASSERT_EQ(list->count, 1);
    EXPECT_EQ(std::u16string(t1->title), u"T1");
    EXPECT_EQ(GivenGenera(t1), (std::vector<int>{kGenusPoint, kGenusPoint}));
    EXPECT_EQ(StepCount(t1), 3);
    EXPECT_EQ(ToolCustomList, list);
    EXPECT_EQ(ToolCustomIndex, 0);

    // Chosen again with the palette's custom-tool button and used by clicking two new points:
    // the segment, its midpoint and the bisector are built and the gesture ends.
    const size_t records = UndoHistory().size();
    ASSERT_EQ(h.Run("tool 1"), "");
    ASSERT_NE(menus.Choose(u"T1"), 0);
    EXPECT_EQ(menus.menus.popupsShown, 3);
    ASSERT_EQ(
        h.Run(Script({"click 30 130", "click 190 110", "expect objects 10", "expect state 0"})),
        "");
    EXPECT_EQ(ToolCurrentId, kToolCustomInUse);
    EXPECT_EQ(UndoHistory().size(), records + 1);
    {
        GObj* seg = SegmentOn(h.Obj(6), h.Obj(7));
        ASSERT_NE(seg, nullptr);
        GObj* perp = BisectorOf(seg);
        ExpectBisector(perp, End(seg, 0), End(seg, 1));
        EXPECT_NEAR(End(seg, 0).x, 30, 1e-9);
        EXPECT_NEAR(End(seg, 1).x, 190, 1e-9);
    }
    ASSERT_EQ(h.Run("undo; expect objects 5; redo; expect objects 10"), "");

    // T2 from a segment without its endpoints, its midpoint and the perpendicular: one segment
    // given, applied to three selected segments in one undo record.
    SketchRecord* t2 = MakeTool(menus, "#3 #4 #5", "T2");
    ASSERT_NE(t2, nullptr);
    ASSERT_EQ(ToolsOf(doc)->count, 2);
    EXPECT_EQ(GivenGenera(t2), std::vector<int>{kGenusSegment});
    EXPECT_EQ(StepCount(t2), 2);
    // #11 ... #19: three segments.
    ASSERT_EQ(
        h.Run(Script({"tool 6", "click 20 20", "click 70 40", "click 100 150", "click 130 100",
                      "click 180 20", "click 230 150", "tool 1", "expect objects 19"})),
        "");
    GObj* targets[3] = {h.Obj(13), h.Obj(16), h.Obj(19)};
    for (GObj* t : targets) ASSERT_EQ(t->constraint, kRowSegment);
    ASSERT_EQ(h.Run("select #13 #16 #19"), "");
    const size_t before = UndoHistory().size();
    EXPECT_EQ(menus.Apply(u"T1"), 0);  // three segments do not fit two points
    ASSERT_NE(menus.Apply(u"T2 (3x)"), 0);
    ASSERT_EQ(h.Run("expect objects 25"), "");
    EXPECT_EQ(UndoHistory().size(), before + 1);
    std::vector<GeomPoint> firstMidpoints;
    for (GObj* t : targets) {
        ExpectBisector(BisectorOf(t), End(t, 0), End(t, 1));
        firstMidpoints.push_back(PointObjPosition(GObjListAt(BisectorOf(t)->parents, 0)));
    }
    ASSERT_EQ(h.Run("undo; expect objects 19"), "");
    for (GObj* t : targets) EXPECT_EQ(BisectorOf(t), nullptr);

    // Saved and read back: the read tools applied the same way give the same geometry.
    ReadBack back(doc);
    DocRecord* read = back.doc;
    ASSERT_NE(read, nullptr);
    // The read document is open beside the harness's: its tools are offered under "other files".
    readBackDoc = read;
    h.shell().record().UiForEachDocument = forEachOpenDocument;
    EXPECT_EQ(back.rc, 0);
    ToolDocList* readList = ToolsOf(read);
    ASSERT_NE(readList, nullptr);
    ASSERT_EQ(readList->count, 2);
    SketchRecord* r1 = ToolDocListEntries(readList)[0].toolDoc;
    SketchRecord* r2 = ToolDocListEntries(readList)[1].toolDoc;
    EXPECT_EQ(std::u16string(r1->title), u"T1");
    EXPECT_EQ(std::u16string(r2->title), u"T2");
    EXPECT_EQ(GivenGenera(r1), GivenGenera(t1));
    EXPECT_EQ(GivenGenera(r2), GivenGenera(t2));
    EXPECT_EQ(StepCount(r1), 3);
    EXPECT_EQ(StepCount(r2), 2);
    ASSERT_EQ(h.Run("select #13 #16 #19"), "");
    ASSERT_NE(menus.Apply(u"T2 (3x)", u"-- Ostale datoteke --"), 0);
    EXPECT_EQ(UndoHistory().size(), before + 1);  // one record for the three applications
    ASSERT_EQ(h.Run("expect objects 25"), "");
    for (size_t i = 0; i < 3; ++i) {
        ExpectBisector(BisectorOf(targets[i]), End(targets[i], 0), End(targets[i], 1));
        const GeomPoint m = PointObjPosition(GObjListAt(BisectorOf(targets[i])->parents, 0));
        EXPECT_NEAR(m.x, firstMidpoints[i].x, 1e-9);
        EXPECT_NEAR(m.y, firstMidpoints[i].y, 1e-9);
    }
    // The read T1 on two selected points builds their bisector.
    ASSERT_EQ(h.Run("select #11 #14"), "");
    ASSERT_NE(menus.Apply(u"T1", u"-- Ostale datoteke --"), 0);
    ASSERT_EQ(h.Run("expect objects 28"), "");
    GObj* seg = SegmentOn(h.Obj(11), h.Obj(14));
    ASSERT_NE(seg, nullptr);
    ExpectBisector(BisectorOf(seg), End(seg, 0), End(seg, 1));
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(CustomToolScript, AToolWithAPointOnASegmentIsReadBackWhole) {
    // A tool's point on an object has no place on its path until the tool is used, so it is
    // stored without parameters; the document read back has the tool whole, not as a copy
    // without that point and what hangs on it.
    // #1 A, #2 B, #3 segment AB, #4 a point on it.
    ASSERT_EQ(h.Run(kSegmentAB), "");
    ASSERT_EQ(h.Run(Script({"select #3", "menu 0", "expect objects 4"})), "");
    ASSERT_EQ(h.Obj(4)->constraint, kRowPointOnPath);
    ToolMenus menus(h);
    SketchRecord* made = MakeTool(menus, "#1 #2 #3 #4", "T3");
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(ToolsOf(doc)->count, 1);
    const int steps = StepCount(made);
    ASSERT_EQ(steps, 2);  // the segment and the point on it

    ReadBack back(doc);
    ASSERT_EQ(back.written, 0);
    ASSERT_NE(back.doc, nullptr);
    EXPECT_EQ(back.rc, 0);
    EXPECT_EQ(back.copy, 0) << "opened as a copy";
    EXPECT_TRUE(back.message.empty()) << std::string(back.message.begin(), back.message.end());
    ToolDocList* readList = ToolsOf(back.doc);
    ASSERT_NE(readList, nullptr);
    ASSERT_EQ(readList->count, 1);
    SketchRecord* read = ToolDocListEntries(readList)[0].toolDoc;
    EXPECT_EQ(GivenGenera(read), GivenGenera(made));
    EXPECT_EQ(StepCount(read), steps);
    int onPath = 0;
    for (GObj* o = read->firstObject; o && o != kNoLink; o = o->listNext)
        onPath += o->constraint == kRowPointOnPath;
    EXPECT_EQ(onPath, 1);
}
