// The text-bearing object classes: installing and releasing the text record, copies, relayout
// and hit tests on the fixed-metrics text port, the text-record operations, references and their
// rectangles, the save hook of dynamic texts and printing at a scale.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/coordsys.h"
#include "docfile/pickle.h"
#include "draw/rendertext.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/compute_fake.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/mfs_check.h"
#include "tests/support/sketch_snapshot.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Returns a tree the caller must own. A parse result of 2 or more fails the test without stopping
// it, so the caller can still get a null root.
MfsNode* parse(const char* markup) {
    MfsNode* root = nullptr;
    MfsParseContext ctx{};
    ctx.encoding = 9;
    EXPECT_LT(MfsParseTemplate(&ctx, &root, markup, std::strlen(markup)), 2) << markup;
    return root;
}

CaptionText record(const char* markup, int x, int y) {
    CaptionText rec{};
    rec.tree = markup ? parse(markup) : nullptr;
    rec.style.size = 16;
    rec.x = x;
    rec.y = y;
    return rec;
}

// An object of the row (class and genus given for row 0) holding the record.
GObj* make(int row, int objClass, int genus, CaptionText* rec,
           std::initializer_list<GObj*> parents = {}) {
    // The template starts zeroed, so fields not set here go in as 0. The opacity is the exception
    // and is set to full.
    GObjTemplate templ{};
    templ.constraint = row;
    templ.objClass = objClass;
    templ.genus = genus;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, rec, gobjtest::Parents(parents), 0, nullptr, 1, 0,
                                      &status, 0);
    // A failed creation leaves the tree with the record. Installing into a null object is the way
    // to release it; without a record there is nothing to release.
    if (!obj && rec) TextObjInitData(nullptr, rec);
    return obj;
}

// The cast checks nothing, so it is meant for objects created in one of the text-bearing classes.
TextObject* text(GObj* obj) {
    return reinterpret_cast<TextObject*>(obj);
}

// A current sketch in the load mode for the scope.
struct LoadMode {
    // The mode found on entry. The destructor puts it back even when an ASSERT leaves the test
    // early. It writes through CurrentSketch, so the scope has to end while the same sketch is
    // current.
    int saved;
    explicit LoadMode(int mode) : saved(CurrentSketch->loadMode) { CurrentSketch->loadMode = mode; }
    ~LoadMode() { CurrentSketch->loadMode = saved; }
};

class TextObjClass : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: the sketch exists before the port
    // is installed and outlasts it.
    ScopedSketch sketch;
    FakeTextPort port;
};

TEST_F(TextObjClass, InitDataWithAndWithoutARecord) {
    // A view whose window starts at (100, 200): new texts are placed inside it.
    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    // The fixture's own address serves as a non-null view for the lookup to return, and the
    // scripted 1 lets the window sync succeed.
    ServiceLog().Script("AppDocFindSketchView", static_cast<const void*>(this));
    ServiceLog().Script("ViewSyncSketchRect", int64_t{1});
    CurrentSketch->window = {100, 200, 900, 800};

    CaptionText rec = record("<T'ab'>", 50, 60);
    GObj* given = make(kRowFree, kClassText, 19, &rec);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(rec.tree, nullptr);  // moved into the object
    EXPECT_EQ(MfsDumpTree(text(given)->tree), "T[ab]");
    EXPECT_EQ(text(given)->x, 50);
    EXPECT_EQ(given->bounds.left, 50);
    EXPECT_EQ(given->bounds.top, 60);
    EXPECT_EQ(text(given)->style.size, 16);

    // Without a record: an empty text at the window's first place.
    GObj* fresh = make(kRowFree, kClassText, 19, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(MfsDumpTree(text(fresh)->tree), "0");
    // The first place is 10 right of and 5 below the window's corner: 100 + 10 = 110 and 200 + 5 =
    // 205.
    EXPECT_EQ(text(fresh)->x, 110);
    EXPECT_EQ(text(fresh)->y, 205);
    // The placement checked next starts from this text's bottom edge, so the text needs a laid-out
    // box first.
    TextObjRelayout(fresh);
    fresh->defined = 1;
    ASSERT_GT(fresh->bounds.bottom, 205);

    // Applying a tool's steps places texts anew, under the last one, in the object's own style.
    LoadMode apply(kLoadToolApply);
    // The record asks for (300, 300) at size 16, values that differ from the expected place, so a
    // placement that merely followed the record would show.
    CaptionText placed = record("<T'c'>", 300, 300);
    GObj* step = make(kRowFree, kClassText, 19, &placed);
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(MfsDumpTree(text(step)->tree), "T[c]");
    // The column is again 110, and y is one pixel below the earlier text's box. The size is
    // compared with the object's own slot, not with the record's 16.
    EXPECT_EQ(text(step)->x, 110);
    EXPECT_EQ(text(step)->y, fresh->bounds.bottom + 1);
    EXPECT_EQ(text(step)->style.size, step->textStyle.size);
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(TextObjClass, OutOfMemoryAtEachAllocationLeavesObjectAndRecord) {
    // A pegged text has four reference slots: installing needs a list.
    CaptionText first = record("<T'a'>", 10, 10);
    GObj* obj = make(kRowFree, kClassText, 19, &first);
    ASSERT_NE(obj, nullptr);
    // The row changes only after creation. As a free caption the object had no reference list, so
    // the installs below must allocate one.
    obj->constraint = kRowMergedText;
    // Round k lets k allocations through and fails the next, so each allocation of the install
    // fails once before a round succeeds and ends the loop.
    for (long k = 0;; ++k) {
        // Parsed before the fake allocator is in place, so the record's tree is not counted among
        // its blocks. Each round needs a new record, as the previous one has been released.
        CaptionText next = record("<T'b'>", 30, 40);
        MfsNode* before = text(obj)->tree;
        NodeSlotList* refsBefore = text(obj)->refs;
        FailingAllocator fake;
        int ok;
        {
            // The guard covers just the install, so that the failures hit no other allocation of
            // the test.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            ok = TextObjInitData(obj, &next);
            fake.SucceedAlways();
        }
        // A successful install replaces the old text and takes over the record's position: x goes
        // from 10 to 30.
        if (ok) {
            EXPECT_EQ(MfsDumpTree(text(obj)->tree), "T[b]");
            ASSERT_NE(text(obj)->refs, nullptr);
            EXPECT_EQ(text(obj)->refs->count, 4);
            EXPECT_EQ(text(obj)->x, 30);
            break;
        }
        // A failed install must be undone completely: the object has the same tree and list
        // pointers as before, the record still has its text, and the fake holds no blocks.
        EXPECT_EQ(text(obj)->tree, before) << k;
        EXPECT_EQ(text(obj)->refs, refsBefore) << k;
        EXPECT_EQ(MfsDumpTree(next.tree), "T[b]") << k;
        EXPECT_EQ(fake.liveBlocks(), 0u) << k;
        // After a failure the record still owns its tree, so it is released here.
        TextObjInitData(nullptr, &next);
        // Stops the loop if no number of allocations is ever enough; otherwise it would run
        // without end.
        ASSERT_LT(k, 20);
    }
    // Without a record, the new empty text is freed when the list cannot be made.
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // One allocation goes through, for the empty text, and the next one, for the list, fails.
    fake.FailFrom(1);
    EXPECT_EQ(TextObjInitData(obj, nullptr), 0);
    fake.SucceedAlways();
    EXPECT_EQ(fake.liveBlocks(), 0u);
    // The object still shows the text of the last successful install, not the empty one that was
    // given up.
    EXPECT_EQ(MfsDumpTree(text(obj)->tree), "T[b]");
}

TEST_F(TextObjClass, FreeAndDuplicate) {
    CaptionText rec = record("<T'ab'>", 5, 6);
    GObj* obj = make(kRowFree, kClassText, 56, &rec);
    ASSERT_NE(obj, nullptr);
    // Set on the original so that the 0 expected in the copy proves the flag is cleared, not just
    // copied from a zero.
    text(obj)->ownText = 1;
    // The copy takes plain values such as x but not the tree or list pointers. Sharing them would
    // give one tree two owners, and destroying the copy would take the original's text with it.
    GObj* copy = TextObjDuplicate(nullptr, obj);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(copy)->tree, nullptr);
    EXPECT_EQ(text(copy)->refs, nullptr);
    EXPECT_EQ(text(copy)->ownText, 0);
    EXPECT_EQ(text(copy)->x, 5);
    GObjDestroy(copy, 1, 1);
    // Frees the text but not the object. The nulled pointers matter, because the object is still
    // in the sketch and must not lead to freed blocks.
    TextObjFreeData(obj);
    EXPECT_EQ(text(obj)->tree, nullptr);
    EXPECT_EQ(text(obj)->refs, nullptr);
}

TEST_F(TextObjClass, RelayoutBoxIsTheTreeAndTwoMargins) {
    CaptionText rec = record("<T'abcd'>", 40, 30);
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    ASSERT_NE(obj, nullptr);
    TextObjRelayout(obj);
    const MfsNode* tree = text(obj)->tree;
    // Size 16 on the fixed-metrics port: four units of 8, ascent 12, descent 4.
    EXPECT_EQ(tree->width, 32);
    EXPECT_EQ(tree->top, 12);
    EXPECT_EQ(tree->descent, 4);
    int mx, my;
    // The margins come from the object, so the expected box is stated relative to them and not in
    // fixed pixels.
    CaptionTextMargins(obj, &mx, &my);
    EXPECT_EQ(obj->bounds.left, 40);
    EXPECT_EQ(obj->bounds.top, 30);
    // One margin lies on each side of the tree. The height of 16 is the ascent 12 plus the descent
    // 4.
    EXPECT_EQ(obj->bounds.right, 40 + 32 + 2 * mx);
    EXPECT_EQ(obj->bounds.bottom, 30 + 16 + 2 * my);
}

TEST_F(TextObjClass, HitsLineByLineUnlessSelected) {
    // How far a line's hit area reaches past its left and right ends. A magnetism of 2, for
    // example, gives 2 * 2 + 3 = 7 pixels.
    const int tol = 2 * KernelPrefs.selectionMagnetism + 3;
    CaptionText one = record("<T'a'>", 100, 100);
    GObj* single = make(kRowFree, kClassText, 19, &one);
    // Three stacked lines, 8, 80 and 8 wide. The box takes the width of the long one, so the short
    // lines leave empty space inside it.
    CaptionText three = record("<VL<T'a'><T'bbbbbbbbbb'><T'c'>>", 100, 100);
    GObj* multi = make(kRowFree, kClassText, 19, &three);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(multi, nullptr);
    TextObjRelayout(single);
    TextObjRelayout(multi);
    int mx, my;
    CaptionTextMargins(multi, &mx, &my);
    // Anywhere in a one-line box.
    EXPECT_EQ(
        TextObjHitTest({int16_t(single->bounds.right), int16_t(single->bounds.bottom)}, single), 1);
    // The first line "a" is 8 wide: beyond it and its widening, on its row, nothing is hit.
    const int x0 = multi->bounds.left + mx;
    // Five pixels below the top of the first line, which is 16 high, so adding 16 lands in the
    // second line.
    const int row1 = multi->bounds.top + my + 5;
    EXPECT_EQ(TextObjHitTest({int16_t(x0 + 8 + tol), int16_t(row1)}, multi), 1);
    // The limit is inclusive: the point tol past the line's end still hits and the next pixel
    // misses, although the miss has the same row.
    EXPECT_EQ(TextObjHitTest({int16_t(x0 + 8 + tol + 1), int16_t(row1)}, multi), 0);
    // The long second line is hit far to the right.
    const int row2 = row1 + 16;
    EXPECT_EQ(TextObjHitTest({int16_t(x0 + 70), int16_t(row2)}, multi), 1);
    // The same widening applies on the left, measured from where the lines start and not from the
    // edge of the box.
    EXPECT_EQ(TextObjHitTest({int16_t(x0 - tol), int16_t(row1)}, multi), 1);
    EXPECT_EQ(TextObjHitTest({int16_t(x0 - tol - 1), int16_t(row1)}, multi), 0);
    // Vertically each line is widened by one pixel: the first line's top edge is the tree's top,
    // the last line's bottom edge the tree's bottom, both inside the box by the margins.
    const int firstTop = multi->bounds.top + my;
    const int lastBottom = multi->bounds.bottom - my;
    // x0 + 4 is the middle of both 8 wide lines, so y alone decides here. One pixel outside the
    // tree hits and two pixels miss.
    const struct {
        int y, x;
        int hit;
    } edges[] = {
        {firstTop - 1, x0 + 4, 1},
        {firstTop - 2, x0 + 4, 0},
        {lastBottom + 1, x0 + 4, 1},
        {lastBottom + 2, x0 + 4, 0},
    };
    for (const auto& e : edges)
        EXPECT_EQ(TextObjHitTest({int16_t(e.x), int16_t(e.y)}, multi), e.hit) << e.y;
    // Selected: the box.
    SelAddObject(multi);
    // The very point that missed above now hits, because a selected text is tested by its whole
    // box.
    EXPECT_EQ(TextObjHitTest({int16_t(x0 + 8 + tol + 1), int16_t(row1)}, multi), 1);
    // Takes the object out of the selection again, so that the test leaves no selected object
    // behind.
    SelRemoveBySearch(multi);
}

TEST_F(TextObjClass, DispatchMarksTheTreeDirtyAndRelaysOutUnlessToolOwned) {
    CaptionText rec = record("<T'abc'>", 40, 30);
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    ASSERT_NE(obj, nullptr);
    TextObjRelayout(obj);
    // The reference box. The second case must arrive at exactly this one again.
    const Rect16 laidOut = obj->bounds;
    ASSERT_EQ(text(obj)->tree->dirty, 0);
    // A box no layout of this text gives, so it shows whether a layout ran. Getting back from it
    // to (40, 30) also shows that layout takes the position from the text's own x and y, not from
    // the old box.
    const Rect16 stale = {0, 0, 1, 1};
    const struct {
        const char* name;
        int toolIndex;
        bool relaidOut;
    } cases[] = {
        {"tool-owned: dirty, not laid out", 0, false},
        {"not tool-owned: laid out again", -1, true},
    };
    for (const auto& c : cases) {
        obj->toolIndex = c.toolIndex;
        // Spoiled in each round, because the box left by an earlier round could hide a missing
        // layout.
        obj->bounds = stale;
        TextObjTextDispatch(obj);
        // A layout clears the dirty mark, so 0 stands for marked and then laid out, and a non-zero
        // value for marked and left alone.
        if (c.relaidOut) {
            EXPECT_EQ(text(obj)->tree->dirty, 0) << c.name;
            EXPECT_TRUE(Rect16Equal(&obj->bounds, &laidOut)) << c.name;
        } else {
            EXPECT_NE(text(obj)->tree->dirty, 0) << c.name;
            EXPECT_TRUE(Rect16Equal(&obj->bounds, &stale)) << c.name;
        }
    }
    // Leaves the object without a tool whatever the order of the cases above.
    obj->toolIndex = -1;
}

// In each case slot 0 still holds its node, at compute time or afterwards. What the cases change
// is whether a compute runs and whether the text becomes due for a refresh.
TEST_F(TextObjClass, RecomputeClearsTheReferencesFirstUnlessHeldBack) {
    GObj* a = geomtest::FreePoint(0, 0);
    GObj* b = geomtest::FreePoint(1, 1);
    CaptionText rec = record("<VL<?x10001<T'A'>><?x10002<T'B'>>>", 0, 0);
    GObj* list = make(kRowDynamicText, kClassText, 56, &rec, {a, b});
    ASSERT_NE(list, nullptr);
    ASSERT_NE(text(list)->refs, nullptr);
    // The node slot 0 must still hold in each case; it also refills the slot before each round.
    MfsNode* node = text(list)->refs->slots[0].node;
    ASSERT_NE(node, nullptr);
    // What the compute sees of slot 0 when it runs.
    CountingCompute compute;
    MfsNode* seen = node;
    // The hook runs inside the compute and notes slot 0 at that moment. A look after the call
    // could not tell a slot that was cleared and filled again from one that was kept.
    compute.Script(list,
                   [&](GObj* obj, const ObjRef*, int) { seen = text(obj)->refs->slots[0].node; });
    const struct {
        const char* name;
        int row, loadMode, toolIndex, ownText;
        // Expected number of computes. A tool index, a clip read, a tool build or own text each
        // suffices to hold the compute back.
        int computed;
        bool slotKept;  // at compute time, or afterwards when not computed
    } cases[] = {
        {"tool-owned", kRowDynamicText, kLoadInteractive, 0, 0, 0, true},
        {"clip read", kRowDynamicText, kLoadClipRead, -1, 0, 0, true},
        {"tool build", kRowDynamicText, kLoadToolBuild, -1, 0, 0, true},
        {"own text", kRowDynamicText, kLoadInteractive, -1, 1, 0, true},
        {"list text: rescanned, kept", kRowDynamicText, kLoadInteractive, -1, 0, 1, true},
        {"free text: rescanned, kept", kRowFree, kLoadInteractive, -1, 0, 1, true},
    };
    for (const auto& c : cases) {
        // Slot, pending mark and compute log are reset in each round, so one case cannot decide
        // the next.
        text(list)->refs->slots[0].node = node;
        text(list)->pendingRecompute = 0;
        list->constraint = c.row;
        list->toolIndex = c.toolIndex;
        text(list)->ownText = c.ownText;
        compute.Clear();
        seen = node;
        // The counter is compared by its growth, since earlier computes of the object have already
        // raised it.
        const uint32_t count = list->recomputeCount;
        {
            LoadMode mode(c.loadMode);
            TextObjRecompute(list);
        }
        EXPECT_EQ(compute.Calls(list), c.computed) << c.name;
        EXPECT_EQ(list->recomputeCount - count, uint32_t(c.computed)) << c.name;
        // When a compute ran, the value seen by the hook counts; otherwise the slot is read
        // directly.
        MfsNode* slot = c.computed ? seen : text(list)->refs->slots[0].node;
        EXPECT_EQ(slot == node, c.slotKept) << c.name;
        if (c.computed) {
            EXPECT_EQ(text(list)->pendingRecompute, 1) << c.name;
        }
    }
    // The last case left the object on the free row while it still had two parents. The row goes
    // back before the invariants are checked.
    list->constraint = kRowDynamicText;
    list->toolIndex = -1;
    text(list)->ownText = 0;
    EXPECT_EQ(SketchCheckInvariants(), "");
}

TEST_F(TextObjClass, MayRecomputeTable) {
    CaptionText rec = record("<T'a'>", 0, 0);
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    ASSERT_NE(obj, nullptr);
    // One object plays all rows by changing its fields. The first four rows use genus 77 with mode
    // 1, which answers 1 when nothing holds it back, so their 0 comes from the tool index, load
    // mode or own text alone.
    const struct {
        const char* name;
        int genus, row, mode;
        int loadMode, toolIndex, ownText;
        int result;
    } cases[] = {
        {"tool-owned", 77, 0, 1, kLoadInteractive, 0, 0, 0},
        {"clip read", 77, 0, 1, kLoadClipRead, -1, 0, 0},
        {"tool build", 77, 0, 1, kLoadToolBuild, -1, 0, 0},
        {"own text", 77, 0, 1, kLoadInteractive, -1, 1, 0},
        {"union mode 0", 77, 0, 0, kLoadInteractive, -1, 0, 1},
        {"union mode 1", 77, 0, 1, kLoadInteractive, -1, 0, 1},
        {"coordinate mode 1", 29, 0, 1, kLoadInteractive, -1, 0, 1},
        {"coordinate mode 0", 29, 0, 0, kLoadInteractive, -1, 0, 0},
        // A measurement's caption quotes its parents' names: every question concerns it.
        {"distance mode 0", 43, 0, 0, kLoadInteractive, -1, 0, 1},
        {"distance mode 1", 43, 0, 1, kLoadInteractive, -1, 0, 1},
        {"distance mode 2", 43, 0, 2, kLoadInteractive, -1, 0, 1},
        {"free caption mode 1", 19, 0, 1, kLoadInteractive, -1, 0, 0},
        {"free caption mode 0", 19, 0, 0, kLoadInteractive, -1, 0, 0},
        {"list text mode 1", 56, kRowDynamicText, 1, kLoadInteractive, -1, 0, 1},
        {"list text mode 0", 56, kRowDynamicText, 0, kLoadInteractive, -1, 0, 0},
        {"function mode 0", 54, 0, 0, kLoadInteractive, -1, 0, 1},
        {"function mode 1", 54, 0, 1, kLoadInteractive, -1, 0, 1},
        {"point", 4, 0, 0, kLoadInteractive, -1, 0, 1},
    };
    for (const auto& c : cases) {
        obj->genus = c.genus;
        obj->constraint = c.row;
        obj->toolIndex = c.toolIndex;
        text(obj)->ownText = c.ownText;
        // Built inside the loop, so each row's load mode ends before the next row sets its own.
        LoadMode mode(c.loadMode);
        EXPECT_EQ(TextObjRecordOps.mayRecompute(obj, c.mode), c.result) << c.name;
    }
    // The last row left a point's genus on a text object. The real genus and row go back before
    // the fixture tears the sketch down.
    obj->genus = 19;
    obj->constraint = kRowFree;
    obj->toolIndex = -1;
    text(obj)->ownText = 0;
}

TEST_F(TextObjClass, ApplyStyleAndTheArgumentTree) {
    CaptionText rec = record("<T'a'>", 0, 0);
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    // Laying out clears the dirty mark, so the mark found after the style is applied must come
    // from that call.
    TextObjRelayout(obj);
    MfsStyle style{};
    style.size = 24;
    style.red = 201;
    // This operation writes both the text's style and the object's slot and marks the tree dirty,
    // but does not lay it out.
    TextObjRecordOps.applyStyle(obj, &style);
    EXPECT_EQ(text(obj)->style.size, 24);
    EXPECT_EQ(obj->textStyle.red, 201);
    EXPECT_NE(text(obj)->tree->dirty, 0);
    // The slot is returned by address, so a caller can write through it to the object itself.
    EXPECT_EQ(TextObjRecordOps.styleSlot(obj), &obj->textStyle);
    // The argument tree is a copy in the object's style; a pending recompute runs first.
    CountingCompute compute;
    // The pending flag doubles as the expected number of computes: 0 runs none and 1 runs one.
    // Either way the flag is 0 afterwards.
    for (int pending : {0, 1}) {
        text(obj)->pendingRecompute = pending;
        compute.Clear();
        const uint32_t count = obj->recomputeCount;
        int reparse = -1, plain = -1, styled = 0, keep = 0;
        MfsStyle got{};
        MfsNode* tree = TextObjRecordOps.argTree(obj, 0, &reparse, &plain, &styled, &got, &keep, 1);
        EXPECT_EQ(text(obj)->pendingRecompute, 0) << pending;
        EXPECT_EQ(compute.Calls(obj), pending) << pending;
        EXPECT_EQ(obj->recomputeCount - count, uint32_t(pending)) << pending;
        ASSERT_NE(tree, nullptr);
        // A different tree from the object's own, so the caller can change it and has to free it,
        // as happens at the end of the round.
        EXPECT_NE(tree, text(obj)->tree);
        EXPECT_EQ(MfsDumpTree(tree), "T[a]");
        EXPECT_EQ(styled, 1);
        EXPECT_EQ(got.size, 24);
        MfsFreeTree(tree);
    }
    int a, b, c;
    obj->defined = 0;
    TextObjRecordOps.argFlags(obj, 0, &a, &b, &c);
    // For an undefined object the third flag comes back as 1.
    EXPECT_EQ(c, 1);
}

// A dragged or nudged text, or one whose box an undo puts back, keeps that place when its text is
// laid out again, and saves it: the box's top-left is the text's position.
TEST_F(TextObjClass, AMovedOrRestoredBoxKeepsItsPlaceThroughRelayoutAndSave) {
    // Moving and restoring go through the class's row in GObjClassRows, so each of the two classes
    // has to be tried.
    for (int objClass : {kClassText, kClassMeasure}) {
        SCOPED_TRACE(objClass);
        CaptionText rec = record("<T'abcd'>", 40, 30);
        GObj* obj = make(kRowFree, objClass, objClass == kClassText ? 19 : 0, &rec);
        ASSERT_NE(obj, nullptr);
        TextObjRelayout(obj);
        const Rect16 laidOut = obj->bounds;
        uint8_t before[8];
        // Taken before the move; these 8 bytes later play the part of the undo's record.
        ObjClassCopyBox(obj, before, 1);

        XformParams shift{};
        shift.dx = 25;
        shift.dy = -10;
        // Source and destination are the same object, so it is moved in place.
        GObjClassRows[objClass].transform(obj, obj, &shift, XformTranslatePoints);
        TextObjRelayout(obj);
        EXPECT_EQ(obj->bounds.left, laidOut.left + 25);
        EXPECT_EQ(obj->bounds.top, laidOut.top - 10);
        EXPECT_EQ(obj->bounds.right, laidOut.right + 25);
        // 40 + 25 = 65 and 30 - 10 = 20: the move has to reach the text's own position as well, or
        // the next layout would put the box back.
        EXPECT_EQ(text(obj)->x, 65);  // the position the stored record writes
        EXPECT_EQ(text(obj)->y, 20);

        // The undo's state record puts the first box back.
        PickleContext restore{};
        restore.pass = kPicklePassTransfer;
        restore.source.kind = kPickleSideRecord;
        restore.source.cursor = before;
        restore.source.size = 8;
        restore.destination.kind = kPickleSideObject;
        restore.destination.obj = obj;
        ASSERT_EQ(GObjClassRows[objClass].pickleState(&restore), 0);
        TextObjRelayout(obj);
        EXPECT_TRUE(Rect16Equal(&obj->bounds, &laidOut));
        // Restoring the box must bring the text's position back with it, since the layout just run
        // would otherwise have rebuilt the moved box.
        EXPECT_EQ(text(obj)->x, 40);
        EXPECT_EQ(text(obj)->y, 30);
    }
}

TEST_F(TextObjClass, PrintingAtAScaleDrawsAtTheMappedBoxAndRestoresIt) {
    CaptionText rec = record("<T'ab'>", 10, 20);
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    TextObjRelayout(obj);
    const Rect16 before = obj->bounds;
    // Static because a lambda that is to become a plain function pointer cannot capture a local.
    static Rect16 drawnAt;
    // Starts from the default callees, so that the box drawing is the one call replaced.
    RenderTextCallees fakes = *RenderTextCalleesDefault();
    fakes.CaptionDrawBox = [](GObj* o, DrawPort*, float, const Rect16*) { drawnAt = o->bounds; };
    const RenderTextCallees* previous = RenderTextCalleesInstall(&fakes);
    const PrintScaleRecord saved = PrintScale;
    PrintScale.printing = 1;
    PrintScale.factor = 2.0;
    PrintScale.origin = {5, 5};
    DrawPort dummy{};
    TextObjDrawScaled(&dummy, obj);
    // Scale and callees are put back before anything is checked, so that a failing check cannot
    // leak them into other tests.
    PrintScale = saved;
    RenderTextCalleesInstall(previous);
    // The origin is added before scaling: (10 + 5) * 2 = 30 and (20 + 5) * 2 = 50.
    EXPECT_EQ(drawnAt.left, 30);
    EXPECT_EQ(drawnAt.top, 50);
    // The mapped box exists just for the draw call. Afterwards the old box is back, and the text's
    // position never took the scaled value.
    EXPECT_EQ(obj->bounds.left, before.left);
    EXPECT_EQ(obj->bounds.right, before.right);
    EXPECT_EQ(obj->bounds.bottom, before.bottom);
    EXPECT_EQ(text(obj)->x, 10);
}

// --- References ---

class TextObjRefs : public TextObjClass {};

TEST_F(TextObjRefs, AllocationCounts) {
    const struct {
        const char* name;
        int row, objClass, genus, loadMode;
        int count;  // -1: no list
    } cases[] = {
        {"pegged text", kRowMergedText, kClassText, 56, kLoadInteractive, 4},
        {"free measurement", kRowFree, kClassMeasure, 43, kLoadInteractive, 8},
        {"free function", kRowFree, kClassCalc, 54, kLoadInteractive, 1},
        {"free caption", kRowFree, kClassText, 19, kLoadInteractive, -1},
        {"clip read", kRowFree, kClassMeasure, 43, kLoadClipRead, -1},
        {"tool build", kRowFree, kClassMeasure, 43, kLoadToolBuild, -1},
    };
    CaptionText rec = record("<T'a'>", 0, 0);
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    ASSERT_NE(obj, nullptr);
    for (const auto& c : cases) {
        // Each case starts without a list, so the count found belongs to that case.
        NodeSlotListFree(text(obj)->refs);
        text(obj)->refs = nullptr;
        obj->constraint = c.row;
        obj->genus = c.genus;
        LoadMode mode(c.loadMode);
        // The result is 1 even where no list is made: needing none counts as success. The two load
        // modes suppress the 8 slots genus 43 gets otherwise.
        EXPECT_EQ(TextObjAllocRefs(obj), 1) << c.name;
        if (c.count < 0) {
            EXPECT_EQ(text(obj)->refs, nullptr) << c.name;
        } else {
            ASSERT_NE(text(obj)->refs, nullptr) << c.name;
            EXPECT_EQ(text(obj)->refs->count, c.count) << c.name;
        }
    }
    obj->constraint = kRowFree;
    obj->genus = 19;
}

TEST_F(TextObjRefs, ListTextsCountTheirCaption) {
    GObj* a = geomtest::FreePoint(0, 0);
    GObj* b = geomtest::FreePoint(1, 1);
    CaptionText rec = record("<VL<?x10001<T'A'>><?x10002<T'B'>>>", 0, 0);
    GObj* list = make(kRowDynamicText, kClassText, 56, &rec, {a, b});
    ASSERT_NE(list, nullptr);
    ASSERT_NE(text(list)->refs, nullptr);
    EXPECT_EQ(text(list)->refs->count, 2);
    // Parents are numbered from 1, so the second reference, to b, has parent 2.
    EXPECT_EQ(text(list)->refs->slots[1].parent, 2);
    EXPECT_EQ(text(list)->refs->slots[1].subMode, 1);
    // A text object, free or a list text, keeps its references (the nodes and the parents they
    // show) and is due for a refresh.
    MfsNode* node = text(list)->refs->slots[0].node;
    ASSERT_NE(node, nullptr);
    for (int row : {kRowFree, kRowDynamicText}) {
        SCOPED_TRACE(row);
        list->constraint = row;
        // Cleared first, so that the 1 expected below must come from the call.
        text(list)->pendingRecompute = 0;
        TextObjClearRefs(list);
        EXPECT_EQ(text(list)->refs->slots[0].node, node);
        EXPECT_EQ(text(list)->refs->slots[1].parent, 2);
        EXPECT_EQ(text(list)->refs->slots[1].subMode, 1);
        EXPECT_EQ(text(list)->pendingRecompute, 1);
    }
}

TEST_F(TextObjRefs, BoundsOfNestedAndChosenReferences) {
    GObj* a = geomtest::FreePoint(0, 0);
    GObj* b = geomtest::FreePoint(1, 1);
    // The second reference sits inside the selected alternative of a choice.
    CaptionText rec = record("<H<T'xx'><?1x10001<T'A'>><?1<H<T'yyy'><?1x10002<T'B'>>>>>", 100, 50);
    GObj* list = make(kRowDynamicText, kClassText, 56, &rec, {a, b});
    ASSERT_NE(list, nullptr);
    list->defined = 1;
    TextObjRelayout(list);
    // The caption counts the reference outside choices; slot 1 names the one inside.
    ASSERT_NE(text(list)->refs, nullptr);
    ASSERT_EQ(text(list)->refs->count, 1);
    // The list made at creation has one slot. It is freed and replaced by one with two, so that
    // the nested reference can be named as well.
    NodeSlotListFree(text(list)->refs);
    text(list)->refs = NodeSlotListNew(2);
    MfsNode* root = text(list)->tree;
    MfsNode* first = root->firstChild->next;
    MfsNode* choice = first->next;
    ASSERT_EQ(choice->type, kMfsChoice);
    // The outer choice's first alternative is a row of "yyy" and the inner reference, so the node
    // after its first child is the one wanted.
    MfsNode* inner = static_cast<MfsChoiceNode*>(choice)->alts[0].tree->firstChild->next;
    ASSERT_EQ(inner->type, kMfsChoice);
    text(list)->refs->slots[0].node = first;
    text(list)->refs->slots[1].node = inner;
    int mx, my;
    CaptionTextMargins(list, &mx, &my);
    Rect16 r{};
    ASSERT_EQ(TextObjRefBounds(0, list, &r), 1);
    // "xx" is 16 wide; the reference starts after it.
    EXPECT_EQ(r.left, 100 + mx + 16);
    EXPECT_EQ(r.top, 50 + my);
    EXPECT_EQ(r.bottom - r.top, 16);
    ASSERT_EQ(TextObjRefBounds(1, list, &r), 1);
    // To the left lie "xx" with 16, the reference "A" with 8 and "yyy" with 24, so the nested
    // reference starts 48 into the tree.
    EXPECT_EQ(r.left, 100 + mx + 16 + 8 + 24);
    // The list has slots 0 and 1, so 2 and -1 are just outside it on either side and are refused.
    EXPECT_EQ(TextObjRefBounds(2, list, &r), 0);
    EXPECT_EQ(TextObjRefBounds(-1, list, &r), 0);
    text(list)->refs->slots[0].node = nullptr;
    // An empty slot has no rectangle, though its index is valid.
    EXPECT_EQ(TextObjRefBounds(0, list, &r), 0);
    list->defined = 0;
    // Slot 1 still holds its node, so the refusal comes from the object being undefined.
    EXPECT_EQ(TextObjRefBounds(1, list, &r), 0);
}

TEST_F(TextObjRefs, LineOffsetsOfStackedTexts) {
    CaptionText r1 = record("<T'a'>", 0, 0);
    CaptionText r2 = record("<VL<T'b'><T'c'>>", 0, 40);
    GObj* upper = make(kRowFree, kClassText, 19, &r1);
    GObj* lower = make(kRowFree, kClassText, 19, &r2);
    int y1 = 0, y2 = 0;
    EXPECT_EQ(TextObjLineOffsets(upper, lower, &y1, &y2), 0);  // not laid out yet
    TextObjRelayout(upper);
    TextObjRelayout(lower);
    ASSERT_EQ(TextObjLineOffsets(upper, lower, &y1, &y2), 1);
    int mx, my;
    CaptionTextMargins(upper, &mx, &my);
    // The offset is the first line's baseline: position 0, the margin, then the ascent of 12.
    EXPECT_EQ(y1, my + 12);
    // The lower text has two lines and again its first one counts. Both texts share size 16, so
    // the upper one's margin serves here too.
    EXPECT_EQ(y2, 40 + my + 12);
}

// --- Save hook ---

class TextObjSaveHook : public TextObjClass {};

// A layout of the format version.
const DocFormatDescriptor* descOf(int fileKind) {
    // One static layout serves all calls. The pointer stays valid, but the next call overwrites
    // what it points to, so two results cannot be held at once.
    static DocFormatDescriptor desc;
    desc = {};
    desc.fileKind = fileKind;
    return &desc;
}

TEST_F(TextObjSaveHook, ADynamicTextListingACoordinateSystemIsWrittenAsACaption) {
    GObj* cs = geomtest::CoordSys(10, 20, 50, 50);
    ASSERT_NE(cs, nullptr);
    CaptionText rec = record("<T'a'>", 0, 0);
    GObj* list = make(kRowDynamicText, kClassText, 56, &rec, {cs});
    ASSERT_NE(list, nullptr);
    // The list's handle in the arena. The restore must bring back this very handle, not a rebuilt
    // list of equal content.
    const ArenaList parents = list->parents;
    const SketchSnapshot before = TakeSketchSnapshot();
    // Phase 0 changes the object for writing, and either of the phases 1 and 2 must change it
    // back.
    for (int phase : {1, 2}) {
        int32_t state = 0;
        // The leading :: picks the function, since inside the test its name means the fixture
        // class. The non-zero result goes with an object that was changed.
        EXPECT_EQ(::TextObjSaveHook(list, 0, descOf(4), 0, &state), 5);
        EXPECT_EQ(list->constraint, kRowFree);
        EXPECT_EQ(list->genus, 19);
        EXPECT_EQ(list->parents, 0u);
        EXPECT_EQ(::TextObjSaveHook(list, phase, descOf(4), 0, &state), 0);
        EXPECT_EQ(list->constraint, kRowDynamicText);
        EXPECT_EQ(list->genus, 56);
        EXPECT_EQ(list->parents, parents);
        // Back at 0, the state holds nothing more to restore, which is why a repeated call does no
        // harm.
        EXPECT_EQ(state, 0);
        // A second restore changes nothing.
        EXPECT_EQ(::TextObjSaveHook(list, phase, descOf(4), 0, &state), 0);
        EXPECT_EQ(list->parents, parents);
        EXPECT_EQ(TakeSketchSnapshot(), before);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
    // The current kind code keeps it.
    int32_t state = 0;
    EXPECT_EQ(::TextObjSaveHook(list, 0, descOf(5), 0, &state), 0);
    EXPECT_EQ(list->constraint, kRowDynamicText);
    EXPECT_EQ(state, 0);
    // Parents whose classes may all be listed keep it too.
    GObj* p = geomtest::FreePoint(0, 0);
    CaptionText rec2 = record("<T'b'>", 0, 0);
    GObj* points = make(kRowDynamicText, kClassText, 56, &rec2, {p});
    ASSERT_NE(points, nullptr);
    // The class flag makes the difference: same row and file kind as before, but with a point as
    // the parent the text stays as it is.
    ASSERT_TRUE(GObjClassRows[kClassPoint].classFlags & kObjClassListedInOldText);
    EXPECT_EQ(::TextObjSaveHook(points, 0, descOf(4), 0, &state), 0);
    EXPECT_EQ(points->constraint, kRowDynamicText);
    EXPECT_EQ(state, 0);
}

}  // namespace

namespace {

TEST_F(TextObjClass, ApplyingAStyleRecolorsAndRelaysTheText) {
    CaptionText rec = record("<T'abcd'>", 10, 10);
    rec.style.size = 12;
    GObj* obj = make(kRowFree, kClassText, 19, &rec);
    ASSERT_NE(obj, nullptr);
    TextObjRelayout(obj);
    // The width at size 12, compared below with the width after the size has stepped up.
    const int narrow = obj->bounds.right - obj->bounds.left;
    MfsStyle style{};
    style.size = 10;
    style.red = 256;
    style.green = 1;
    style.blue = 1;
    // With 1 as the first argument the sizes step up, so the given 10 is not the size either one
    // ends with. The color is taken as given.
    ObjClassApplyStyle(1, obj, &style);
    // The text's own size steps from 12 to 14; the object's slot from 10 to 12.
    EXPECT_EQ(text(obj)->style.size, 14);
    EXPECT_EQ(obj->textStyle.size, 12);
    EXPECT_EQ(text(obj)->style.red, 256);
    EXPECT_EQ(obj->textStyle.red, 256);
    EXPECT_GT(obj->bounds.right - obj->bounds.left, narrow);
    // Unlike the record operation applyStyle, this call lays the text out itself, so no dirty mark
    // remains.
    EXPECT_EQ(text(obj)->tree->dirty, 0);
}

}  // namespace

namespace {

TEST_F(TextObjRefs, TheFunctionPartOfAParameter) {
    GObj* param = make(kRowFree, kClassCalc, 64, nullptr);
    ASSERT_NE(param, nullptr);
    param->defined = 1;
    CaptionText rec = record("<H<T'a = '><T'sin'>>", 10, 10);
    // Replaces the text the parameter got at creation, so that the widths below are known.
    ASSERT_EQ(TextObjInitData(param, &rec), 1);
    TextObjRelayout(param);
    ASSERT_NE(text(param)->refs, nullptr);
    ASSERT_GE(text(param)->refs->count, 8);
    // The slot is filled by hand with the second child, "sin", as the part the hit test should
    // find.
    text(param)->refs->slots[kCaptionSlotExtra].node = text(param)->tree->firstChild->next;
    int mx, my;
    CaptionTextMargins(param, &mx, &my);
    // "a = " is 32 wide; the function part follows.
    const int16_t y = int16_t(10 + my + 6);
    int part = -1;
    // "sin" covers 32 to 56 from the text's start, so 40 falls inside it while 20 falls in "a = ".
    EXPECT_EQ(TextObjFunctionHit(param, {int16_t(10 + mx + 40), y}, &part), 1);
    EXPECT_EQ(part, kCaptionSlotExtra);
    EXPECT_EQ(TextObjFunctionHit(param, {int16_t(10 + mx + 20), y}, &part), 0);
    // A miss overwrites the part with 0, so the result of the earlier hit does not linger.
    EXPECT_EQ(part, 0);
    // A calculation that is not a parameter has no function part.
    param->genus = 46;
    EXPECT_EQ(TextObjFunctionHit(param, {int16_t(10 + mx + 40), y}, &part), 0);
}

}  // namespace
