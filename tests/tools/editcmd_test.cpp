// The Edit menu's clipboard commands over a scripted clipboard: the paste row's state, copy and
// cut, and the paste into the sketch (placement, undo, damaged data).
#include "tools/editcmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/clipcore.h"
#include "app/shellsvc.h"
#include "calc/table.h"
#include "docfile/pickle.h"
#include "docfile/sketchpaste.h"
#include "docfile/sketchread.h"
#include "docfile/stream.h"
#include "draw/clippicture.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "plat/emf.h"
#include "plat/image_codec.h"
#include "plat/system.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/caption_steps.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/undo_reader.h"
#include "tests/tools/tool_fixture.h"
#include "text/captionobj.h"
#include "text/label.h"
#include "text/mfseditor.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/button.h"
#include "tools/command.h"
#include "tools/menudirty.h"
#include "tools/toolcreate.h"
#include "tools/toolsvc.h"

using geomtest::Build;
using geomtest::FreePoint;
using geomtest::Pos;
using tooltest::Selected;
using tooltest::SelectInOrder;

namespace {

// The clipboard as the copy command sees it: it keeps the last block it took (or refuses), and
// reports what it holds as the shell's probe would.
struct FakeClipboard {
    static inline std::vector<uint8_t> block;
    static inline bool refuse = false;
    static inline int copies = 0;
    static inline bool picture = false;
    static inline Rect16 bounds = {};

    static int Copy(ClipCopyRequest* r) {
        ++copies;
        const std::string given = r->text ? std::string(r->text, r->textLength) : std::string();
        std::vector<uint8_t> taken;
        if (r->payload) taken = ClipBlockBuild(r->values, r->payload, r->payloadLength);
        KernelFree(r->payload);
        r->payload = nullptr;
        if (refuse) return 0;
        block = taken;
        text = given;
        picture = r->picture != nullptr;
        bounds = r->bounds;
        const int32_t flags[5] = {block.empty() ? 0 : 1, 0, 0, 0, Rect16IsEmpty(&bounds) ? 0 : 1};
        ClipboardUpdateAvailability(flags, kClipGenusPicture);
        return 1;
    }
    static uint8_t* Read(int* older, uint32_t* length, int32_t values[2]) {
        *older = 0;
        const uint8_t* data = nullptr;
        if (!ClipBlockParse(block.data(), block.size(), values, &data, length)) return nullptr;
        auto* out = static_cast<uint8_t*>(KernelAlloc(*length, 0));
        std::memcpy(out, data, *length);
        return out;
    }
    // The text forms of the last copy or ClipPutData, and what ClipGetData reads.
    static inline std::string text;
    static inline std::string formula;
    static int Put(const char* t, uint32_t tLength, const uint8_t* f, uint32_t fLength) {
        if (refuse) return 0;
        text.assign(t ? t : "", t ? tLength : 0);
        formula.assign(f ? reinterpret_cast<const char*>(f) : "", f ? fLength : 0);
        return 1;
    }
    static int Get(int kind, uint8_t** out, uint32_t* size, int* codePage) {
        const std::string& bytes = kind == kClipKindFormula ? formula : text;
        return ClipGetDataFromBytes(kind, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    bytes.size(), out, size, codePage);
    }
    static void Reset() {
        text.clear();
        formula.clear();
        block.clear();
        refuse = picture = false;
        copies = 0;
        const int32_t none[5] = {0, 0, 0, 0, 0};
        ClipboardUpdateAvailability(none, kClipGenusPicture);
        EditSetCopyOrigin({kNoPastePosition, kNoPastePosition});
    }
};

int errorsShown = 0;
int countError(int, const char16_t*, const char16_t*, int, int) {
    ++errorsShown;
    return 1;
}

ShellServices ClipboardShell() {
    ShellServices s = *ShellServicesDefault();
    s.ClipCopySelection = FakeClipboard::Copy;
    s.ClipReadSketchData = FakeClipboard::Read;
    s.ClipPutData = FakeClipboard::Put;
    s.ClipGetData = FakeClipboard::Get;
    s.UiErrorDialog = countError;
    return s;
}

// A stored 4 x 4 black picture's index.
int32_t StoredBlack() {
    return meshscene::StorePicture(4, 4, [](int, int) { return 0xFF000000u; });
}

std::vector<GObj*> Listed() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o && o != kNoLink; o = o->listNext) out.push_back(o);
    return out;
}

// A page with a window of 400 x 300 as the front sketch, a scripted clipboard and no alerts.
class ClipboardCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        sketch_->window = {0, 0, 400, 300};
        SketchActivateFront();
        FakeClipboard::Reset();
        errorsShown = 0;
    }
    void TearDown() override { FakeClipboard::Reset(); }
    // Two points and their segment, all selected.
    std::vector<GObj*> Triangle() {
        GObj* a = FreePoint(100, 100);
        GObj* b = FreePoint(200, 150);
        GObj* s = Build(kRowSegment, {a, b});
        SelectInOrder({a, b, s});
        return {a, b, s};
    }
    // The free points of the sketch that are not among before, by position.
    std::vector<GeomPoint> NewPoints(const std::vector<GObj*>& before) {
        std::vector<GeomPoint> out;
        for (GObj* o : Listed())
            if (o->constraint == kRowFree &&
                std::find(before.begin(), before.end(), o) == before.end())
                out.push_back(Pos(o));
        return out;
    }

    ShellServicesGuard shell_{ClipboardShell()};
    tooltest::StreamTableScope streams_;
    ScopedSketch sketch_;
};

// The suites of the clipboard commands, over one fixture.
class ClipBlockFormat : public ClipboardCommands {};
class EditPasteState : public ClipboardCommands {};
class EditCopyCut : public ClipboardCommands {};
class SketchPaste : public ClipboardCommands {};

}  // namespace

// The payload a copy makes, after the block's trailing zero, still reads as the clip stream.
TEST_F(ClipBlockFormat, TheStreamReaderAcceptsTheTrailingZero) {
    Triangle();
    StreamHandle h = 0;
    uint32_t size = 0;
    ASSERT_EQ(ClipBuildFromSelection(0, &h, &size, nullptr), 0);
    std::vector<uint8_t> stream(size);
    ASSERT_EQ(StreamRead(size, stream.data(), h), 0);
    StreamRelease(h);
    const int32_t values[2] = {0, 0};
    const std::vector<uint8_t> block = ClipBlockBuild(values, stream.data(), size);
    int32_t back[2];
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ClipBlockParse(block.data(), block.size(), back, &data, &length));
    ASSERT_EQ(length, size + 1);
    auto* owned = static_cast<uint8_t*>(KernelAlloc(length, 0));
    std::memcpy(owned, data, length);
    ASSERT_EQ(StreamOpenMemoryOver(owned, length, &h), 0);
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 2, 2);
    SketchRecord* read = nullptr;
    EXPECT_LT(SketchFileRead(&desc, h, &read, nullptr, nullptr, 0, nullptr, 1), 20);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<SketchToolSteps*>(read->toolData)->count, 3);
    SketchDestroy(read);
    StreamRelease(h);
}

// --- EditPasteState ---

TEST_F(EditPasteState, FollowsTheClipboardAndTheSelection) {
    meshscene::ImageStoreScope images;
    ASSERT_TRUE(images.ok);
    GObj* a = FreePoint(10, 10);
    GObj* b = FreePoint(50, 10);
    GObj* pic = meshscene::FreePicture(20, 10, StoredBlack(), Mat23{1, 0, 0, 1, 100, 100});
    ASSERT_NE(pic, nullptr);
    int dummyEditor = 0;
    struct Case {
        const char* name;
        std::vector<int> flags;
        int genus;
        int editor;
        std::vector<GObj*> selection;
        int shift;
        int text, argument, enabled;
    };
    const int kBit28 = 1 << 28;
    const Case cases[] = {
        {"editor with text", {0, 1, 1, 0, 0}, 78, 1, {}, 0, 91, 0, 1},
        {"editor with a formula", {0, 0, 0, 1, 0}, 78, 1, {}, 0, 91, 0, 1},
        {"editor, nothing textual", {1, 0, 0, 0, 1}, 78, 1, {}, 0, 91, 0, 0},
        {"sketch data", {1, 0, 0, 0, 1}, 78, 0, {}, 0, 90, 0, 1},
        {"picture over a lone picture", {0, 0, 0, 0, 1}, 78, 0, {pic}, 0, 92, 1 | kBit28, 1},
        {"drawing over a lone picture", {0, 0, 0, 0, 1}, 98, 0, {pic}, 0, 93, 1 | kBit28, 1},
        {"picture, Shift held", {0, 0, 0, 0, 1}, 78, 0, {pic}, 1, 92, 1, 1},
        {"picture, several selected", {0, 0, 0, 0, 1}, 78, 0, {a, pic}, 0, 94, kBit28, 1},
        {"drawing, a point selected", {0, 0, 0, 0, 1}, 98, 0, {b}, 1, 95, 0, 1},
        {"nothing", {0, 1, 1, 0, 0}, 78, 0, {}, 0, 90, 0, 0},
    };
    for (const Case& c : cases) {
        ClipboardUpdateAvailability(c.flags.data(), c.genus);
        sketch_->textEditor = c.editor ? reinterpret_cast<MfsEditor*>(&dummyEditor) : nullptr;
        SelClearSelection();
        for (GObj* o : c.selection) SelAddObject(o);
        MenuShiftHeld = c.shift;
        int text = -1, form = -1, execute = -1;
        int32_t argument = -1;
        const int enabled = MenuStatePaste(0, 0, &text, &form, &execute, &argument);
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(argument, c.argument) << c.name;
        EXPECT_EQ(enabled != 0, c.enabled != 0) << c.name;
        EXPECT_EQ(execute, 55) << c.name;
    }
    sketch_->textEditor = nullptr;
    MenuShiftHeld = 0;
    // No front sketch: disabled whatever the clipboard holds.
    const int32_t data[5] = {1, 1, 1, 1, 1};
    ClipboardUpdateAvailability(data, 78);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(nullptr, &previous);
    SketchActivateFront();
    int text = 0, form = 0, execute = 0;
    int32_t argument = 0;
    EXPECT_EQ(MenuStatePaste(0, 0, &text, &form, &execute, &argument), 0);
    SketchSetCurrent(previous, nullptr);
    SketchActivateFront();
}

// --- EditCopyCut ---

TEST_F(EditCopyCut, CopiesTheConstructionWithItsRectangleAndOrigin) {
    const std::vector<GObj*> objs = Triangle();
    CmdCopy(0);
    ASSERT_EQ(FakeClipboard::copies, 1);
    ASSERT_FALSE(FakeClipboard::block.empty());
    EXPECT_FALSE(FakeClipboard::picture);
    // The selection's extent grown by 10, within the window.
    Rect16 extent;
    Rect16SetEmpty(&extent);
    for (GObj* o : objs) GObjUnionBounds(o, &extent);
    EXPECT_EQ(FakeClipboard::bounds.left, extent.left - 10);
    EXPECT_EQ(FakeClipboard::bounds.top, extent.top - 10);
    EXPECT_EQ(FakeClipboard::bounds.right, extent.right + 10);
    EXPECT_EQ(FakeClipboard::bounds.bottom, extent.bottom + 10);
    // The block's values carry the same rectangle.
    int32_t values[2];
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ClipBlockParse(FakeClipboard::block.data(), FakeClipboard::block.size(), values,
                               &data, &length));
    const Rect16 carried = ClipUnpackRect(values);
    EXPECT_EQ(std::memcmp(&carried, &FakeClipboard::bounds, sizeof carried), 0);
    EXPECT_EQ(EditCopyOrigin().x, FakeClipboard::bounds.left);
    EXPECT_EQ(sketch_->pastePosition.x, FakeClipboard::bounds.left);
    EXPECT_EQ(sketch_->pastePosition.y, FakeClipboard::bounds.top);
    EXPECT_EQ(Listed().size(), 3u);
    // Near the window's edge the rectangle stops at it.
    sketch_->window = {95, 95, 400, 300};
    Rect16 r;
    EditCopyRect(&r);
    EXPECT_EQ(r.left, 95);
    EXPECT_EQ(r.top, 95);
}

TEST_F(EditCopyCut, ALonePictureGoesAsAPictureOnly) {
    meshscene::ImageStoreScope images;
    ASSERT_TRUE(images.ok);
    GObj* pic = meshscene::FreePicture(20, 10, StoredBlack(), Mat23{1, 0, 0, 1, 100, 100});
    ASSERT_NE(pic, nullptr);
    sketch_->pastePosition = {5, 5};
    SelectInOrder({pic});
    CmdCopy(0);
    ASSERT_EQ(FakeClipboard::copies, 1);
    EXPECT_TRUE(FakeClipboard::picture);
    EXPECT_TRUE(FakeClipboard::block.empty());
    EXPECT_EQ(EditCopyOrigin().x, kNoPastePosition);
    EXPECT_EQ(sketch_->pastePosition.x, kNoPastePosition);
}

// A lone table goes as sketch data, the picture of its place and its contents as tab-separated
// text (without the block's final zero byte); with anything else selected beside it, no text.
TEST_F(EditCopyCut, ALoneTableGoesWithItsText) {
    GObj* d1 = Build(44, {FreePoint(0, 0), FreePoint(30, 40)});
    GObj* d2 = Build(44, {FreePoint(0, 0), FreePoint(0, 7)});
    GObj* table = Build(105, {d1, d2});
    ASSERT_NE(table, nullptr);
    void* block = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(TableToText(&block, &length, table, '\t'), 0);
    const std::string expected(static_cast<const char*>(block), length - 1);
    KernelFree(block);
    ASSERT_NE(expected.find('\t'), std::string::npos);
    SelectInOrder({table});
    CmdCopy(0);
    ASSERT_EQ(FakeClipboard::copies, 1);
    EXPECT_FALSE(FakeClipboard::block.empty());
    EXPECT_FALSE(Rect16IsEmpty(&FakeClipboard::bounds));
    EXPECT_EQ(FakeClipboard::text, expected);
    EXPECT_EQ(FakeClipboard::text.back(), '\n');
    SelectInOrder({table, d1});
    CmdCopy(0);
    EXPECT_TRUE(FakeClipboard::text.empty());
}

TEST_F(EditCopyCut, CutDeletesOnlyWhatTheClipboardTook) {
    Triangle();
    FakeClipboard::refuse = true;
    CmdCut(0);
    EXPECT_EQ(FakeClipboard::copies, 1);
    EXPECT_EQ(Listed().size(), 3u);  // refused: nothing deleted
    FakeClipboard::refuse = false;
    CmdCut(0);
    EXPECT_EQ(FakeClipboard::copies, 2);
    EXPECT_TRUE(Listed().empty());
    // The cut construction pastes back.
    CmdPaste(0);
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_EQ(errorsShown, 0);
}

TEST_F(EditCopyCut, AFailedBuildAlertsAndCopiesNothing) {
    Triangle();
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        CmdCut(0);
    }
    EXPECT_EQ(FakeClipboard::copies, 0);
    EXPECT_EQ(errorsShown, 1);
    EXPECT_EQ(Listed().size(), 3u);
}

// With an editor, Cut takes the edited text's selection and never the selected objects; Paste
// puts text back at the caret, the markup first, then the Unicode text.
TEST_F(EditCopyCut, AnEditorCutsItsTextAndLeavesTheObjectsAlone) {
    Triangle();
    MfsNode* tree = nullptr;
    ASSERT_EQ(MfsParseTemplateZ(nullptr, &tree, u"<H<T'a'><SW2<T'bc'>><T'd'>>"), 0);
    MfsRenderContext rc{};
    rc.style.size = 16;
    rc.opacity = 1.0f;
    const Rect16 frame = {10, 20, 10, 20};
    MfsEditor* e = MfsEditorNew(tree, &rc, &frame);
    ASSERT_NE(e, nullptr);
    const auto plain = [e] {
        MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 9, nullptr};
        std::string out(MfsWriteTemplate(e->tree, nullptr, 0, &ctx), '\0');
        MfsWriteTemplate(e->tree, out.data(), out.size(), &ctx);
        return out;
    };
    sketch_->textEditor = e;
    MfsEditorSetSel(1, 3, e);
    CmdCut(0);
    EXPECT_EQ(FakeClipboard::copies, 0);
    EXPECT_EQ(Listed().size(), 3u);
    EXPECT_EQ(Selected().size(), 3u);
    EXPECT_EQ(FakeClipboard::text, "bc");
    EXPECT_NE(FakeClipboard::formula.find("W2"), std::string::npos) << FakeClipboard::formula;
    EXPECT_EQ(plain(), "ad");
    EXPECT_EQ(e->selStart, 1);
    EXPECT_EQ(e->selEnd, 1);

    // Paste at the end prefers the markup: the bold comes back.
    MfsEditKey(e, 12, 0);
    const int32_t all[5] = {0, 1, 1, 1, 0};
    ClipboardUpdateAvailability(all, kClipGenusPicture);
    plat::ResetBeepCount();
    CmdPaste(0);
    EXPECT_EQ(plain(), "adbc");
    EXPECT_EQ(e->selEnd, 4);
    // Without markup the Unicode text goes in.
    FakeClipboard::text = "\xC5\xA1";  // š
    const int32_t text[5] = {0, 1, 1, 0, 0};
    ClipboardUpdateAvailability(text, kClipGenusPicture);
    CmdPaste(0);
    EXPECT_EQ(plain(), "adbc\xC5\xA1");
    EXPECT_EQ(plat::BeepCount(), 0);
    // A flavour that cannot be read beeps, changes nothing and counts as unavailable.
    FakeClipboard::formula.clear();
    ClipboardUpdateAvailability(all, kClipGenusPicture);
    CmdPaste(0);
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_EQ(ClipboardAvailability().flags[kClipHasFormula], 0);
    EXPECT_EQ(plain(), "adbc\xC5\xA1");
    // Copy of an empty selection beeps and puts nothing.
    FakeClipboard::text.clear();
    CmdCopy(0);
    EXPECT_EQ(plat::BeepCount(), 2);
    EXPECT_EQ(FakeClipboard::text, "");

    sketch_->textEditor = nullptr;
    MfsTreeFree(MfsEditorFreeBody(e, 0));
}

// --- EditorClipboardRefusal ---

class EditorClipboardRefusal : public ClipboardCommands {};

// The editor's Cut deletes its text only once the clipboard has taken it: a refusing clipboard
// leaves the text where it was, with a beep and no undo step.
TEST_F(EditorClipboardRefusal, CutKeepsTheTextUntilTheClipboardTakesIt) {
    MfsNode* tree = nullptr;
    ASSERT_EQ(MfsParseTemplateZ(nullptr, &tree, u"<T'a\u010d\u0107\u017eb'>"), 0);
    MfsRenderContext rc{};
    rc.style.size = 16;
    rc.opacity = 1.0f;
    const Rect16 frame = {10, 20, 10, 20};
    MfsEditor* e = MfsEditorNew(tree, &rc, &frame);
    ASSERT_NE(e, nullptr);
    const auto plain = [e] {
        MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 9, nullptr};
        std::string out(MfsWriteTemplate(e->tree, nullptr, 0, &ctx), '\0');
        MfsWriteTemplate(e->tree, out.data(), out.size(), &ctx);
        return out;
    };
    const std::string before = plain();
    ASSERT_EQ(before,
              "a\xC4\x8D\xC4\x87\xC5\xBE"
              "b");
    sketch_->textEditor = e;
    UndoRecord* const undoTop = sketch_->undoTop;
    MfsEditorSetSel(1, 4, e);
    const int couldUndo = MfsEditorCanUndo(e);
    const int newStep = e->newUndoStep;

    FakeClipboard::refuse = true;
    plat::ResetBeepCount();
    CmdCut(0);
    EXPECT_EQ(plain(), before) << "the text stays";
    EXPECT_EQ(e->selStart, 1);
    EXPECT_EQ(e->selEnd, 4);
    EXPECT_EQ(plat::BeepCount(), 1);
    EXPECT_EQ(MfsEditorCanUndo(e), couldUndo) << "no undo step";
    EXPECT_EQ(e->newUndoStep, newStep) << "no undo step";
    EXPECT_EQ(sketch_->undoTop, undoTop);
    EXPECT_EQ(FakeClipboard::text, "");

    FakeClipboard::refuse = false;
    CmdCut(0);
    EXPECT_EQ(plain(), "ab");
    EXPECT_EQ(plat::BeepCount(), 1);
    // The cut is one undo step: undone, the letters come back.
    EXPECT_EQ(MfsEditorCanUndo(e), 1);
    EXPECT_EQ(FakeClipboard::text, "\xC4\x8D\xC4\x87\xC5\xBE");
    EXPECT_NE(FakeClipboard::formula.find("\xC4\x8D\xC4\x87\xC5\xBE"), std::string::npos)
        << FakeClipboard::formula;
    MfsEditorUndoBody(e, 0);
    EXPECT_EQ(plain(), before);

    sketch_->textEditor = nullptr;
    MfsTreeFree(MfsEditorFreeBody(e, 0));
}

// A copy in one sketch pastes into another at the copy origin in its window; the copy's own
// sketch holds the paste position, the other none.
TEST_F(EditCopyCut, PastePositionsAcrossTwoSketches) {
    const std::vector<GObj*> source = Triangle();
    CmdCopy(0);
    const Rect16 copied = FakeClipboard::bounds;
    ScopedSketch other;
    other->window = {1000, 2000, 1400, 2300};
    SketchActivateFront();
    EXPECT_EQ(other->pastePosition.x, kNoPastePosition);
    CmdPaste(0);
    EXPECT_EQ(other->pastePosition.x, 1000 + copied.left);
    EXPECT_EQ(other->pastePosition.y, 2000 + copied.top);
    std::vector<GeomPoint> at = NewPoints({});
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(std::min(at[0].x, at[1].x), 1100, 1e-9);
    EXPECT_NEAR(std::min(at[0].y, at[1].y), 2100, 1e-9);
}

// --- SketchPaste ---

TEST_F(SketchPaste, RepeatsTwentyApartWhileInViewAndIsOneUndoStep) {
    const std::vector<GObj*> source = Triangle();
    CmdCopy(0);
    std::vector<GObj*> before = Listed();
    for (int k = 1; k <= 3; ++k) {
        CmdPaste(0);
        const std::vector<GeomPoint> at = NewPoints(before);
        ASSERT_EQ(at.size(), 2u) << k;
        const double x0 = std::min(at[0].x, at[1].x), y0 = std::min(at[0].y, at[1].y);
        EXPECT_NEAR(x0, 100 + 20 * k, 1e-9) << k;
        EXPECT_NEAR(y0, 100 + 20 * k, 1e-9) << k;
        EXPECT_EQ(Selected().size(), 3u);
        before = Listed();
    }
    EXPECT_EQ(Listed().size(), 12u);
    // One undo takes the last paste away whole, named for its objects in the plural.
    const UndoRecordView r = ReadUndoRecord(sketch_->undoTop);
    EXPECT_EQ(r.actionKind, 27);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].type, kUndoCreated);
    EXPECT_EQ(r.entries[0].objects.size(), 3u);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Listed().size(), 9u);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(Listed().size(), 12u);
    EXPECT_EQ(sketch_->loadMode, 0);
}

TEST_F(SketchPaste, TwoPointsAreOnePluralRecord) {
    GObj* a = FreePoint(30, 30);
    GObj* b = FreePoint(60, 30);
    SelectInOrder({a, b});
    CmdCopy(0);
    CmdPaste(0);
    const UndoRecordView r = ReadUndoRecord(sketch_->undoTop);
    EXPECT_EQ(r.nameIndex, UndoGenusNameIndex(a->genus, 2));
    EXPECT_EQ(r.nameIndex % 2, 1);  // plural
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(Listed().size(), 2u);
    ASSERT_EQ(UndoStep(0), 0);
    EXPECT_EQ(Listed().size(), 4u);
}

TEST_F(SketchPaste, PlacementTable) {
    struct Case {
        const char* name;
        Point16 last;
        Point16 origin;
        Rect16 source;
        Point16 expected;
    };
    const int16_t none = kNoPastePosition;
    const Case cases[] = {
        {"after the last paste", {50, 60}, {none, none}, {0, 0, 40, 20}, {70, 80}},
        {"the copy origin", {none, none}, {30, 40}, {500, 500, 540, 520}, {30, 40}},
        {"last paste out of view: centred", {900, 900}, {none, none}, {0, 0, 40, 20}, {180, 140}},
        {"nothing: centred", {none, none}, {none, none}, {0, 0, 100, 100}, {150, 100}},
        {"near the limit: clamped then centred",
         {29990, 29990},
         {none, none},
         {0, 0, 40, 20},
         {180, 140}},
    };
    for (const Case& c : cases) {
        sketch_->pastePosition = c.last;
        EditSetCopyOrigin(c.origin);
        const Point16 at = SketchPastePlacement(sketch_.get(), c.source);
        EXPECT_EQ(at.x, c.expected.x) << c.name;
        EXPECT_EQ(at.y, c.expected.y) << c.name;
    }
    // A window far out keeps the candidate in the 16-bit range.
    sketch_->window = {29950, 29950, 32000, 32000};
    sketch_->pastePosition = {29995, 29995};
    const Point16 at = SketchPastePlacement(sketch_.get(), {0, 0, 40, 20});
    EXPECT_EQ(at.x, 30000);
    EXPECT_EQ(at.y, 30000);
}

TEST_F(SketchPaste, DamagedDataLeavesTheSketchAsBefore) {
    Triangle();
    const SketchSnapshot before = TakeSketchSnapshot();
    std::vector<uint8_t> junk(64);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    auto* data = static_cast<uint8_t*>(KernelAlloc(junk.size(), 0));
    std::memcpy(data, junk.data(), junk.size());
    const Rect16 source = {0, 0, 10, 10};
    EXPECT_GE(SketchFilePaste(data, uint32_t(junk.size()), &source, 0), 20);
    EXPECT_EQ(TakeSketchSnapshot(), before);
    EXPECT_EQ(sketch_->undoTop, nullptr);
}

// Givens are moved; a point kept on its segment by a parameter follows its moved parents.
TEST_F(SketchPaste, MovesGivensAndLetsFollowersFollow) {
    GObj* a = FreePoint(100, 100);
    GObj* b = FreePoint(200, 100);
    GObj* s = Build(kRowSegment, {a, b});
    GObj* on = Build(kRowPointOnPath, {s}, {0.25});
    ASSERT_TRUE(ConstraintTable[on->constraint].flags & kConstraintParamPosition);
    SelectInOrder({a, b, s, on});
    CmdCopy(0);
    const std::vector<GObj*> before = Listed();
    CmdPaste(0);
    GObj* copy = nullptr;
    for (GObj* o : Listed())
        if (o->constraint == kRowPointOnPath && o != on) copy = o;
    ASSERT_NE(copy, nullptr);
    EXPECT_NEAR(Pos(copy).x, Pos(on).x + 20, 1e-9);
    EXPECT_NEAR(Pos(copy).y, Pos(on).y + 20, 1e-9);
}

// Pasted in place in another sketch (its window where the copy's was), the points take their
// bounds from their positions, copied themselves or as the givens of a copied segment: hit tests
// and the redraw cull by those bounds.
TEST_F(SketchPaste, PointsPastedInPlaceHaveTheirBounds) {
    const std::vector<GObj*> source = Triangle();
    struct Case {
        const char* what;
        std::vector<GObj*> copied;
    };
    const Case cases[] = {{"the points and the segment", source},
                          {"the segment alone", {source[2]}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SketchSetCurrent(sketch_.get(), nullptr);
        SketchActivateFront();
        SelClearSelection();
        for (GObj* o : c.copied) SelAddObject(o);
        CmdCopy(0);
        ScopedSketch other;
        other->window = sketch_->window;
        SketchActivateFront();
        CmdPaste(0);
        int points = 0;
        for (GObj* o : Listed()) {
            if (o->objClass != kClassPoint) continue;
            ++points;
            const GeomPoint p = Pos(o);
            EXPECT_EQ(o->bounds.left, int(std::lround(p.x))) << p.x << "," << p.y;
            EXPECT_EQ(o->bounds.top, int(std::lround(p.y))) << p.x << "," << p.y;
            EXPECT_EQ(o->bounds.right, o->bounds.left);
            EXPECT_EQ(o->bounds.bottom, o->bounds.top);
        }
        EXPECT_EQ(points, 2);
    }
}

// A pasted button reads as its source and has its size, on its own page or another: the caption
// it was made with (the animate caption that names its targets' kind included) follows the
// action it was made for, and the face is laid out for that caption.
TEST_F(SketchPaste, AButtonKeepsItsCaptionAndItsSize) {
    struct Case {
        const char* what;
        int action;
        int points;
        const char16_t* caption;  // the source's, as the user reads it; null: not checked
    };
    const Case cases[] = {
        {"animate over one point", kBtnAnimate, 1, u"Animirajte točku"},
        {"animate over two points", kBtnAnimate, 2, u"Animirajte točke"},
        {"move over two points", kBtnMove, 2, nullptr},
        {"hide over a point", kBtnHide, 1, nullptr},
        {"show over two points", kBtnShow, 2, nullptr},
    };
    const auto captionOf = tooltest::ButtonCaption;
    for (const bool elsewhere : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (elsewhere ? ", another page" : ", the same page"));
            SketchSetCurrent(sketch_.get(), nullptr);
            SketchActivateFront();
            SelClearSelection();
            std::vector<GObj*> targets;
            for (int i = 0; i < c.points; ++i) targets.push_back(FreePoint(60 + 40 * i, 80));
            GObj* source = tooltest::ButtonOver(c.action, targets);
            ASSERT_NE(source, nullptr);
            const std::u16string caption = captionOf(source);
            if (c.caption) {
                EXPECT_EQ(caption, c.caption);
            }
            ASSERT_FALSE(caption.empty());
            const int width = source->bounds.right - source->bounds.left;
            const int height = source->bounds.bottom - source->bounds.top;
            ASSERT_GT(height, 0);
            for (GObj* t : targets) SelAddObject(t);
            SelAddObject(source);
            CmdCopy(0);
            std::unique_ptr<ScopedSketch> other;
            if (elsewhere) {
                other = std::make_unique<ScopedSketch>();
                (*other)->window = sketch_->window;
                SketchActivateFront();
            }
            const std::vector<GObj*> before = Listed();
            CmdPaste(0);
            GObj* copy = nullptr;
            for (GObj* o : Listed())
                if (o->objClass == kClassButton &&
                    std::find(before.begin(), before.end(), o) == before.end())
                    copy = o;
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(BtnOf(copy)->action, c.action);
            EXPECT_EQ(captionOf(copy), caption);
            EXPECT_EQ(copy->label.level, source->label.level);
            EXPECT_EQ(copy->bounds.right - copy->bounds.left, width);
            EXPECT_EQ(copy->bounds.bottom - copy->bounds.top, height);
            const Rect16 face = BtnOf(copy)->face, sourceFace = BtnOf(source)->face;
            EXPECT_EQ(face.right - face.left, sourceFace.right - sourceFace.left);
            EXPECT_EQ(face.bottom - face.top, sourceFace.bottom - sourceFace.top);
            SelClearSelection();
        }
    }
}

TEST_F(SketchPaste, AGivensCountAboveTheStepListIsHeldToIt) {
    Triangle();
    StreamHandle h = 0;
    uint32_t size = 0;
    ASSERT_EQ(ClipBuildFromSelection(0, &h, &size, nullptr), 0);
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 2, 2);
    SketchRecord* temp = nullptr;
    ASSERT_LT(SketchFileRead(&desc, h, &temp, nullptr, nullptr, 0, nullptr, 1), 20);
    StreamRelease(h);
    ASSERT_NE(temp, nullptr);
    temp->toolEntryCount = 50;
    const Rect16 source = {90, 90, 210, 160};
    EXPECT_EQ(SketchPasteRead(temp, &source), 0);
    SketchDestroy(temp);
    EXPECT_EQ(Listed().size(), 6u);
}

// --- Pasting captions with references ---

namespace {

class CaptionPaste : public ClipboardCommands {
  protected:
    GObj* Caption(int x, int y) {
        GObj* c = CaptionNewAtPointBody(x, y, 200, 0);
        EXPECT_NE(c, nullptr);
        return c;
    }
    TextServicesGuard text_{NoEditTextServices()};
};

std::string PlainText(GObj* obj) {
    return calctest::CaptionPlainText(reinterpret_cast<TextObject*>(obj)->tree);
}

}  // namespace

// A caption linked to a point's name or to a length, copied alone: the paste holds the caption
// showing its text in a box of its size, and new objects for what it refers to. The point comes
// as an independent point; the length, which holds its value only as computed, comes hidden
// with its segment as an independent object, and the pasted text follows that segment.
TEST_F(CaptionPaste, ALinkedCaptionComesWithWhatItRefersTo) {
    GObj* a = NamedPoint(u"A", 40, 60);
    GObj* b = NamedPoint(u"B", 331, 60);
    GObj* segment = Build(kRowSegment, {a, b});
    GObj* length = Build(43, {segment});
    ASSERT_NE(length, nullptr);
    struct Case {
        const char* what;
        GObj* object;
        const char16_t* prefix;
        const char* shown;
        size_t made;    // objects the paste makes
        int parentRow;  // the construction of the text's new parent
        int parentHidden;
    };
    const Case cases[] = {
        {"the point's name", b, u"Točka ", "Točka B", 2, kRowFree, 0},
        {"the length's value", length, u"Duljina je ", "Duljina je 291 pikseli", 3, 43, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        GObj* c = Caption(30, 200);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(CaptionEditToReference(c, k.prefix, k.object, 0).result, 1);
        ASSERT_EQ(PlainText(c), k.shown);
        SelectInOrder({c});
        CmdCopy(0);
        ASSERT_EQ(FakeClipboard::copies, 1);
        FakeClipboard::copies = 0;
        const std::vector<GObj*> before = Listed();
        CmdPaste(0);
        std::vector<GObj*> made;
        for (GObj* o : Listed())
            if (std::find(before.begin(), before.end(), o) == before.end()) made.push_back(o);
        ASSERT_EQ(made.size(), k.made);
        GObj* text = made.back();
        ASSERT_EQ(text->objClass, kClassText);
        EXPECT_EQ(text->constraint, kRowDynamicText);
        ASSERT_EQ(GObjParentCount(text), 1);
        GObj* parent = GObjListAt(text->parents, 0);
        EXPECT_NE(std::find(made.begin(), made.end(), parent), made.end());
        EXPECT_EQ(parent->objClass, k.object->objClass);
        EXPECT_EQ(parent->constraint, k.parentRow);
        EXPECT_EQ(parent->hidden, k.parentHidden);
        EXPECT_EQ(PlainText(text), k.shown);
        EXPECT_TRUE(GObjIsShownAndDefined(text));
        EXPECT_EQ(text->bounds.right - text->bounds.left, c->bounds.right - c->bounds.left);
        EXPECT_EQ(text->bounds.bottom - text->bounds.top, c->bounds.bottom - c->bounds.top);
        EXPECT_TRUE(GObjIsSelected(text));
        EXPECT_EQ(SketchCheckInvariants(), "");
        if (k.object != length) continue;
        // The length's segment came as a free, shown object.
        GObj* copiedSegment = GObjListAt(parent->parents, 0);
        ASSERT_NE(copiedSegment, nullptr);
        EXPECT_EQ(copiedSegment->constraint, kRowFree);
        EXPECT_EQ(copiedSegment->hidden, 0);
    }
}

// --- SelectionColour ---

namespace {

class SelectionColour : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        sketch_ = std::make_unique<ScopedSketch>();
        CurrentSketch->window = {0, 0, 600, 400};
        SketchActivateFront();
        ServiceLog().Clear();
    }
    void TearDown() override {
        sketch_.reset();
        DrawFixture::TearDown();
    }
    GObj* Caption(const char16_t* text, int x, int y) {
        GObj* c = CaptionNewAtPointBody(x, y, 200, 0);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        auto* t = reinterpret_cast<TextObject*>(c);
        MfsTreeFree(t->tree);
        int n = 0;
        while (text[n]) ++n;
        t->tree = MfsNewTextNodeW(nullptr, text, n);
        ObjClassRelayout(0, c);
        return c;
    }
    std::vector<int> GroupsMarked() {
        std::vector<int> groups;
        for (const FakeCall& c : ServiceLog().Calls("MenuMarkGroupDirty"))
            groups.push_back(int(std::get<int64_t>(c.args[0])));
        return groups;
    }
    ToolServicesGuard tools_{RecordingToolServices()};
    std::unique_ptr<ScopedSketch> sketch_;
};

bool Has(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

TEST_F(SelectionColour, APointAndACaptionTakeTheColourAndTheCaptionItsText) {
    GObj* p = FreePoint(50, 50);
    GObj* c = Caption(u"Kut", 100, 100);
    ASSERT_NE(c, nullptr);
    SelectInOrder({p, c});
    const uint32_t red = 0x000000E0;
    CurrentSketch->settings.recolourOnChange = 0;
    SelectionSetColour(red, 0);
    EXPECT_EQ(p->colour & 0xFFFFFF, red);
    EXPECT_EQ(c->colour & 0xFFFFFF, red);
    const StyleSlot* style = ObjClassTable[kClassText].textRecords->styleSlot(c);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->red, 0xE0 + 1);
    EXPECT_EQ(style->green, 1);
    EXPECT_EQ(style->blue, 1);
    const std::vector<int> groups = GroupsMarked();
    EXPECT_TRUE(Has(groups, 1));
    EXPECT_TRUE(Has(groups, 14));
    // A point alone changes no text colour: group 14 stays clean.
    SelectInOrder({p});
    ServiceLog().Clear();
    SelectionSetColour(0x00FF0000, 0);
    EXPECT_TRUE(Has(GroupsMarked(), 1));
    EXPECT_FALSE(Has(GroupsMarked(), 14));
}

TEST_F(SelectionColour, TheCategoryDefaultFollowsUnlessKept) {
    GObj* p = FreePoint(50, 50);
    SelectInOrder({p});
    const int category = ObjClassTable[kClassPoint].colourCategory(p);
    ASSERT_GE(category, 0);
    ASSERT_LT(category, 15);
    CurrentSketch->settings.recolourOnChange = 1;
    CurrentSketch->settings.colours[category] = 0x00123456;
    SelectionSetColour(0x00654321, 1);  // keepDefaults
    EXPECT_EQ(CurrentSketch->settings.colours[category], 0x00123456u);
    SelectionSetColour(0x00654321, 0);
    EXPECT_EQ(CurrentSketch->settings.colours[category], 0x00654321u);
    // A sketch whose objects do not follow the defaults keeps them.
    CurrentSketch->settings.recolourOnChange = 0;
    SelectionSetColour(0x00111111, 0);
    EXPECT_EQ(CurrentSketch->settings.colours[category], 0x00654321u);
}

TEST_F(SelectionColour, CategoryFifteenHasNoDefault) {
    // A class whose colour category is 15 (outside the 15 kept defaults) changes none of them.
    GObj* p = FreePoint(50, 50);
    SelectInOrder({p});
    CurrentSketch->settings.recolourOnChange = 1;
    uint32_t before[15];
    std::memcpy(before, CurrentSketch->settings.colours, sizeof before);
    const ObjColourFn original = GObjClassRows[kClassPoint].colourCategory;
    ObjClassRow patched[kObjClassCount];
    std::memcpy(patched, GObjClassRows, sizeof patched);
    patched[kClassPoint].colourCategory = [](GObj*) { return 15; };
    const ObjClassRow* saved = GObjClassRows;
    GObjClassRows = patched;
    SelectionSetColour(0x00ABCDEF, 0);
    GObjClassRows = saved;
    EXPECT_EQ(std::memcmp(before, CurrentSketch->settings.colours, sizeof before), 0);
    EXPECT_EQ(p->colour & 0xFFFFFF, 0x00ABCDEFu);
    EXPECT_EQ(GObjClassRows[kClassPoint].colourCategory, original);
}

namespace {
uint32_t chooserStart = 0;
int chooserAnswer = 0;
uint32_t chooserPick = 0;
int scriptedChooser(uint32_t* colour) {
    chooserStart = *colour;
    if (chooserAnswer) *colour = chooserPick;
    return chooserAnswer;
}
}  // namespace

TEST_F(SelectionColour, TheColourCommandRunsTheChooserFromTheFirstSelected) {
    GObj* a = FreePoint(50, 50);
    GObj* b = FreePoint(90, 50);
    a->colour = 0x00102030;
    b->colour = 0x00405060;
    SelectInOrder({a, b});
    ShellServices shell = *ShellServicesDefault();
    shell.FrameChooseColor = scriptedChooser;
    ShellServicesGuard guard(shell);
    chooserAnswer = 0;
    chooserPick = 0x000000FF;
    CmdColourOther(0);  // Cancel
    EXPECT_EQ(chooserStart, 0x00102030u);
    EXPECT_EQ(a->colour & 0xFFFFFF, 0x00102030u);
    EXPECT_EQ(b->colour & 0xFFFFFF, 0x00405060u);
    chooserAnswer = 1;
    CmdColourOther(0);  // OK
    EXPECT_EQ(a->colour & 0xFFFFFF, 0x000000FFu);
    EXPECT_EQ(b->colour & 0xFFFFFF, 0x000000FFu);
    // The command table's entry 48 is ready and runs it.
    EXPECT_TRUE(CommandTable[kCommandStateCount + 48].ready);
    EXPECT_EQ(CommandTable[kCommandStateCount + 48].execute, &CmdColourOther);
}

// A lone picture's own image: its pixels through its matrix over the whole-pixel box of its
// corners, with the marker of its genus; a picture turned a quarter turns its image.
TEST_F(ClipboardCommands, ALonePicturesOwnImageFollowsItsMatrix) {
    meshscene::ImageStoreScope images;
    ASSERT_TRUE(images.ok);
    // 4 x 2 pixels: the left half red, the right half blue.
    const int32_t index =
        meshscene::StorePicture(4, 2, [](int x, int) { return x < 2 ? 0xFFFF0000u : 0xFF0000FFu; });
    ASSERT_NE(index, 0);
    const struct {
        const char* name;
        Mat23 matrix;
        int w, h;
        int redX, redY, blueX, blueY;  // a pixel of each colour in the copy
    } cases[] = {
        {"doubled", {2, 0, 100, 0, 2, 100}, 8, 4, 1, 2, 6, 2},
        {"a quarter turn", {0, -2, 100, 2, 0, 100}, 4, 8, 2, 1, 2, 6},
    };
    for (const auto& c : cases) {
        GObj* pic = meshscene::FreePicture(4, 2, index, c.matrix);
        ASSERT_NE(pic, nullptr) << c.name;
        ImageStoreAddRef(index);
        std::vector<uint8_t> png;
        char marker = 0;
        ASSERT_TRUE(ClipPictureOfObject(pic, &png, &marker)) << c.name;
        EXPECT_EQ(marker, 'N') << c.name;
        plat::DecodedImage image;
        ASSERT_EQ(plat::CodecDecode(png.data(), png.size(), &image), Ok) << c.name;
        ASSERT_EQ(image.w, c.w) << c.name;
        ASSERT_EQ(image.h, c.h) << c.name;
        // Resampling blends a little across the colours' border.
        const uint32_t red = image.px[size_t(c.redY) * c.w + c.redX];
        const uint32_t blue = image.px[size_t(c.blueY) * c.w + c.blueX];
        EXPECT_TRUE((red >> 16 & 0xFF) > 0xE0 && (red & 0xFF) < 0x20) << c.name << std::hex << red;
        EXPECT_TRUE((blue & 0xFF) > 0xE0 && (blue >> 16 & 0xFF) < 0x20)
            << c.name << std::hex << blue;
    }
    // A drawing takes its own marker; an object that is no picture gives nothing.
    GObj* drawing = meshscene::FreePicture(4, 2, index, {1, 0, 0, 0, 1, 0});
    ImageStoreAddRef(index);
    drawing->genus = 63;
    std::vector<uint8_t> png;
    char marker = 0;
    ASSERT_TRUE(ClipPictureOfObject(drawing, &png, &marker));
    EXPECT_EQ(marker, 'b');
    EXPECT_FALSE(ClipPictureOfObject(FreePoint(5, 5), &png, &marker));
    EXPECT_TRUE(png.empty());
    // Far off the sketch's range: no copy.
    GObj* far = meshscene::FreePicture(4, 2, index, {1, 0, 29999, 0, 1, 0});
    ImageStoreAddRef(index);
    ASSERT_NE(far, nullptr);
    EXPECT_FALSE(ClipPictureOfObject(far, &png, &marker));
}

// --- PicturePaste ---

namespace {

std::vector<uint8_t> clipPng;
int clipPngKind = kClipGenusPicture;
int pictureReads = 0;
uint8_t* readClipPicture(uint32_t* length, int* kind) {
    ++pictureReads;
    *length = 0;
    *kind = clipPngKind;
    if (clipPng.empty()) return nullptr;
    auto* out = static_cast<uint8_t*>(KernelAlloc(clipPng.size(), 0));
    std::memcpy(out, clipPng.data(), clipPng.size());
    *length = uint32_t(clipPng.size());
    return out;
}

std::vector<GObj*> PicturesOf(const std::vector<GObj*>& objects) {
    std::vector<GObj*> out;
    for (GObj* o : objects)
        if (o->objClass == kClassPicture) out.push_back(o);
    return out;
}

}  // namespace

// A picture on the clipboard pastes as a new picture object of its pixels, its kind from the
// clipboard's genus marker, as one undoable step.
TEST_F(ClipboardCommands, PicturePasteMakesAPictureOfTheClipboardsImage) {
    meshscene::ImageStoreScope images;
    ASSERT_TRUE(images.ok);
    std::vector<uint32_t> pixels(8 * 4, 0xFFCC2211u);
    clipPng.clear();
    ASSERT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(pixels.data()), 8, 4, 8 * 4, 96,
                                   96, &clipPng),
              Ok);
    pictureReads = 0;
    shell_.record().ClipReadPicture = readClipPicture;
    const int32_t picture[5] = {0, 0, 0, 0, 1};
    for (int kind : {kClipGenusPicture, kClipGenusDrawing}) {
        clipPngKind = kind;
        ClipboardUpdateAvailability(picture, kind);
        const size_t before = PicturesOf(Listed()).size();
        CmdPaste(0);
        const std::vector<GObj*> pics = PicturesOf(Listed());
        ASSERT_EQ(pics.size(), before + 1) << kind;
        auto* made = reinterpret_cast<PicObject*>(pics.back());
        EXPECT_EQ(made->imageWidth, 8);
        EXPECT_EQ(made->imageHeight, 4);
        EXPECT_EQ(pics.back()->genus, GenusFromSerialOrDefault(kind)) << kind;
    }
    EXPECT_EQ(pictureReads, 2);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_EQ(PicturesOf(Listed()).size(), 1u);
    // Nothing decodable on the clipboard: nothing is made.
    clipPng = {1, 2, 3};
    CmdPaste(0);
    EXPECT_EQ(PicturesOf(Listed()).size(), 1u);
    clipPng.clear();
}

// --- ClipPicture ---

// Painting as a view paints (preference defaults, metrics and styles at scale 1, 96 dpi).
class ClipPicture : public PaintFixture {
  protected:
    void SetUp() override {
        PaintFixture::SetUp();
        sketch_ = std::make_unique<ScopedSketch>();
        CurrentSketch->window = {0, 0, 600, 400};
        SketchActivateFront();
    }
    void TearDown() override {
        sketch_.reset();
        PaintFixture::TearDown();
    }
    std::unique_ptr<ScopedSketch> sketch_;
};

TEST_F(ClipPicture, TheAreaIsDrawnAsPrintedAtTheScale) {
    GObj* a = FreePoint(100, 100);
    GObj* b = FreePoint(200, 100);
    GObj* s = Build(kRowSegment, {a, b});
    s->colour = 0x000000C0;    // dark red
    SelectInOrder({a, b, s});  // selected objects are drawn without their selection marks
    const Rect16 area = {90, 90, 210, 110};
    for (int scale : {1, 2}) {
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        ASSERT_TRUE(ClipRenderArea(CurrentSketch, area, scale, &pixels, &w, &h)) << scale;
        ASSERT_EQ(w, 120 * scale);
        ASSERT_EQ(h, 20 * scale);
        ASSERT_EQ(pixels.size(), size_t(w) * h);
        // The line (anti-aliased across the rows it covers) shows red in the area's middle column.
        bool red = false;
        for (int y = 7 * scale; y <= 13 * scale; ++y) {
            const uint32_t p = pixels[size_t(y) * w + 60 * scale];
            red = red || ((p >> 16 & 0xFF) >= 0x80 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60);
        }
        EXPECT_TRUE(red) << scale;
        // The corners are the background (the page's colour, black under the bare defaults).
        EXPECT_EQ(pixels[0], pixels[size_t(h - 1) * w + w - 1]) << scale;
    }
    EXPECT_EQ(PrintScale.printing, 0);
    EXPECT_EQ(PrintScale.factor, 1.0);
    // The PNG holds the same pixels.
    std::vector<uint32_t> scale1;
    int w1 = 0, h1 = 0;
    ASSERT_TRUE(ClipRenderArea(CurrentSketch, area, 1, &scale1, &w1, &h1));
    const auto pngPixel = [&](int y) { return scale1[size_t(y) * w1 + 60]; };
    std::vector<uint8_t> png;
    ASSERT_TRUE(ClipMakePng(CurrentSketch, area, 1, &png));
    plat::DecodedImage image;
    ASSERT_EQ(plat::CodecDecode(png.data(), png.size(), &image), Ok);
    EXPECT_EQ(image.w, 120);
    EXPECT_EQ(image.h, 20);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(image.px[size_t(y) * 120 + 60], pngPixel(y)) << y;
    // Nothing to draw, or too large: no picture.
    std::vector<uint32_t> none;
    int w = 0, h = 0;
    EXPECT_FALSE(ClipRenderArea(CurrentSketch, {0, 0, 0, 0}, 1, &none, &w, &h));
    EXPECT_FALSE(ClipRenderArea(CurrentSketch, {0, 0, 3000, 10}, 2, &none, &w, &h));
    EXPECT_TRUE(none.empty());
}

// The area as a metafile: its frame is the area's size on the 96-dpi screen of 1920 x 1080
// pixels and 508 x 286 mm, described "Dorvane", led by the EMF+ header; played back it shows
// the segment where the area has it. The file form writes the same bytes.
TEST_F(ClipPicture, TheAreaAsAMetafileIsItsSizeOnTheScreen) {
    GObj* a = FreePoint(100, 100);
    GObj* b = FreePoint(200, 100);
    GObj* s = Build(kRowSegment, {a, b});
    s->colour = 0x000000C0;
    const Rect16 area = {90, 90, 210, 110};
    const long live = plat::EnhMetaFileLiveCount();
    HENHMETAFILE emf = ClipMakeEmf(CurrentSketch, nullptr, area);
    ASSERT_NE(emf, nullptr);
    ENHMETAHEADER header{};
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), sizeof header);
    EXPECT_EQ(header.rclFrame.left, 0);
    EXPECT_EQ(header.rclFrame.top, 0);
    EXPECT_EQ(header.rclFrame.right, 3175);  // 120 px = 31.75 mm
    EXPECT_EQ(header.rclFrame.bottom, 530);  // 20 px of 1080 over 286 mm, rounded
    std::vector<BYTE> bytes(GetEnhMetaFileBits(emf, 0, nullptr));
    ASSERT_EQ(GetEnhMetaFileBits(emf, UINT(bytes.size()), bytes.data()), bytes.size());
    const auto* description =
        reinterpret_cast<const char16_t*>(bytes.data() + header.offDescription);
    EXPECT_EQ(std::u16string(description, 7), u"Dorvane");
    std::vector<plat::EmfRecord> records;
    ASSERT_TRUE(plat::EmfWalk(bytes, &records));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0].type, EMR_HEADER);
    ASSERT_EQ(records[1].type, EMR_GDICOMMENT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[1].bytes.data()) + 12, 4), "EMF+");
    EXPECT_EQ(records.back().type, EMR_EOF);
    // Played back at its own size: the line shows red in the middle column.
    PictureHandle played = PixBufFromEmf(1, emf);
    ASSERT_NE(played, nullptr);
    EXPECT_EQ((*played)->width, 120);
    EXPECT_EQ((*played)->height, 20);
    PixelLock lock{};
    ASSERT_TRUE(PixelLockTake(*played, false, &lock));
    bool red = false;
    for (int y = 7; y <= 13; ++y) {
        const uint32_t p = PixelLockRow(&lock, y)[60];
        red = red || (PixBufRed(p) >= 0x80 && PixBufGreen(p) < 0x60 && PixBufBlue(p) < 0x60);
    }
    PixelLockRelease(&lock);
    ClipDataRelease(played);
    EXPECT_TRUE(red);
    // The file form: the same bytes in the file.
    const std::string path = plattest::TestOutputDir() + "/clip_area.emf";
    const std::u16string wide(path.begin(), path.end());
    HENHMETAFILE written = ClipMakeEmf(CurrentSketch, wide.c_str(), area);
    ASSERT_NE(written, nullptr);
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(file, bytes);
    DeleteEnhMetaFile(written);
    DeleteEnhMetaFile(emf);
    EXPECT_EQ(plat::EnhMetaFileLiveCount(), live);
    // No area, or a file that cannot be written: no metafile.
    EXPECT_EQ(ClipMakeEmf(CurrentSketch, nullptr, {0, 0, 0, 0}), nullptr);
    EXPECT_EQ(ClipMakeEmf(CurrentSketch, u"/nonexistent-folder-dv/x.emf", area), nullptr);
    EXPECT_EQ(plat::EnhMetaFileLiveCount(), live);
    EXPECT_EQ(PrintScale.printing, 0);
}
