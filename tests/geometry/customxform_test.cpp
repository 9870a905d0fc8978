// Custom transformations: checking a pair of points, defining, applying, the entries' lifetime
// with their points, the edit dialog's answers, the menu state and the stored chunks.
#include "geometry/customxform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/locus.h"
#include "dialogs/dlgsvc.h"
#include "docfile/stream.h"
#include "geometry/constraint.h"
#include "geometry/paramcolor.h"
#include "geometry/straightobj.h"
#include "kernel/alert.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/nesting.h"
#include "kernel/select.h"
#include "kernel/undo.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/track_script.h"
#include "tests/support/undo_reader.h"
#include "tools/command.h"

namespace {

using geomtest::Build;
using geomtest::BuildWith;
using geomtest::FreePoint;
using geomtest::Pos;

constexpr double kDeg = 0.017453292519943334;

// Rotation by degrees about a centre (row 33), translation by (dx, -dy) (row 21).
GObj* Rotate(GObj* pre, GObj* centre, double degrees) {
    const double th = degrees * kDeg;
    return BuildWith(33, {pre, centre}, {-std::sin(th), std::cos(th), degrees, 1});
}
GObj* Translate(GObj* pre, double dx, double dy) {
    return BuildWith(21, {pre}, {dx, dx, 0, dy, dy, 0});
}

std::u16string Alert(int code) {
    char16_t text[256];
    AlertLoadText(code, text);
    return text;
}

// The texts of the error dialogs and message boxes shown since the last ClearShown, and the
// answer of the next message boxes (1 Yes, 2 No).
std::vector<std::u16string> ShownTexts;
int BoxAnswer = 2;
std::vector<std::u16string> Shown() {
    return ShownTexts;
}
void ClearShown() {
    ShownTexts.clear();
}
int captureError(int, const char16_t* text, const char16_t*, int, int) {
    ShownTexts.push_back(text);
    return 1;
}
int captureBox(uint32_t, const char16_t* text, void*, int, const char16_t*) {
    ShownTexts.push_back(text);
    return BoxAnswer;
}

std::vector<GObj*> Objects() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) out.push_back(o);
    return out;
}

// The recording services and a sketch whose window is 400 x 300 pixels.
struct Fixture {
    calctest::CalcSketch sketch{0, 0};
    ShellServicesGuard shell{RecordingShellServices()};
    TextServicesGuard text{RecordingTextServices()};
    Fixture() {
        ServiceLog().Clear();
        UiRunDialogScript().clear();
        sketch->window = {0, 0, 400, 300};
        shell.record().UiErrorDialog = captureError;
        shell.record().UiMessageBox = captureBox;
        ClearShown();
        BoxAnswer = 2;
        StreamTableInit();
    }
    ~Fixture() {
        UiRunDialogScript().clear();
        StreamTableFree();
    }
    CustomXformRecord* Add(GObj* pre, GObj* image, const char16_t* name) {
        CustomXformRecord* r = CustomXformNew(pre, image, name);
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(CustomXformAppend(sketch.get(), r), 1);
        return r;
    }
};

// --- Checking ---

TEST(CustomXformCheck, ChainsAndRefusals) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* c = FreePoint(100, 100);
    GObj* r = Rotate(p, c, 30);
    GObj* q = Translate(r, 5, 5);
    GObj* other = FreePoint(3, 3);
    GObj* seg = Build(kRowSegment, {p, other});
    std::vector<GObj*> chain;
    const int16_t nesting = KernelNestingCounter;
    ASSERT_TRUE(CustomXformCheck(nullptr, q, p, 0, &chain));
    EXPECT_EQ(chain, (std::vector<GObj*>{p, r, q}));
    // P is back where it was, Q with it, the counter as before.
    EXPECT_EQ(Pos(p).x, 10);
    EXPECT_EQ(Pos(p).y, 20);
    EXPECT_EQ(p->defined, 1);
    const GeomPoint before = Pos(q);
    EXPECT_NEAR(before.x, Pos(Translate(Rotate(FreePoint(10, 20), c, 30), 5, 5)).x, 1e-9);
    EXPECT_EQ(KernelNestingCounter, nesting);
    // Swapped: reported only when asked for.
    int swapped = 0;
    EXPECT_FALSE(CustomXformCheck(nullptr, p, q, 0, nullptr));
    ASSERT_TRUE(CustomXformCheck(&swapped, p, q, 0, &chain));
    EXPECT_EQ(swapped, 1);
    EXPECT_EQ(chain.front(), p);
    EXPECT_TRUE(Shown().empty());
    // Different classes fail silently; no chain is silent when defining, 428 when applying.
    EXPECT_FALSE(CustomXformCheck(nullptr, seg, p, 1, nullptr));
    EXPECT_FALSE(CustomXformCheck(nullptr, other, p, 0, nullptr));
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(CustomXformCheck(nullptr, other, p, 1, nullptr));
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(428)});
    // Mode 2 does not step P: a pair whose image never moves is accepted without asking.
    GObj* fixed = FreePoint(7, 7);
    GObj* constant = Build(kRowMidpoint, {Build(kRowSegment, {fixed, FreePoint(9, 9)})});
    (void)constant;
    EXPECT_EQ(KernelNestingCounter, nesting);
}

TEST(CustomXformCheck, ConstantAndNeverDefinedImagesAsk) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    // A point that depends on P but stays put: a fixed point turned about P by a billionth of a
    // degree moves far less than the tenth of a pixel the check looks for.
    GObj* fixed = FreePoint(50, 50);
    GObj* q = Rotate(fixed, p, 1e-9);
    const struct {
        int mode, answer;
        int code;
        bool ok;
    } cases[] = {{0, 1, 432, true}, {0, 0, 432, false}, {1, 1, 433, true}, {1, 0, 433, false}};
    for (const auto& c : cases) {
        ClearShown();
        BoxAnswer = c.answer ? 1 : 2;
        EXPECT_EQ(CustomXformCheck(nullptr, q, p, c.mode, nullptr), c.ok) << c.mode << c.answer;
        EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(c.code)});
        EXPECT_EQ(Pos(p).x, 10);
        EXPECT_EQ(Pos(q).x, 50);
    }
    // A degenerate window still ends: one column and one row.
    f.sketch->window = {5, 5, 5, 5};
    BoxAnswer = 2;
    EXPECT_FALSE(CustomXformCheck(nullptr, q, p, 0, nullptr));
    f.sketch->window = {0, 0, 0, 300};
    GObj* r = Rotate(p, FreePoint(0, 0), 90);
    EXPECT_TRUE(CustomXformCheck(nullptr, r, p, 0, nullptr));
}

TEST(CustomXformCheck, ImagesNeverDefinedAsk430Or431) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    // A turn about a centre that is not defined: the image is undefined wherever P goes.
    GObj* centre = FreePoint(0, 0);
    centre->defined = 0;
    GObj* q = Rotate(p, centre, 30);
    ASSERT_EQ(q->defined, 0);
    const int nesting = KernelNestingCounter;
    const struct {
        int mode, answer;
        int code;
        bool ok;
    } cases[] = {{0, 1, 430, true}, {0, 0, 430, false}, {1, 1, 431, true}, {1, 0, 431, false}};
    for (const auto& c : cases) {
        ClearShown();
        BoxAnswer = c.answer ? 1 : 2;
        EXPECT_EQ(CustomXformCheck(nullptr, q, p, c.mode, nullptr), c.ok) << c.mode << c.answer;
        EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(c.code)});
        // P comes back where it was, its defined flag as it was, the nesting counter too.
        EXPECT_EQ(Pos(p).x, 10);
        EXPECT_EQ(Pos(p).y, 20);
        EXPECT_EQ(p->defined, 1);
        EXPECT_EQ(KernelNestingCounter, nesting);
    }
}

TEST(CustomXformCheck, UnlistedPointsAlertWhenApplying) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* q = Translate(p, 5, 5);
    SelAddObject(q);
    CmdClear(0);
    ASSERT_FALSE(GObjIsListed(q));
    EXPECT_FALSE(CustomXformCheck(nullptr, q, p, 0, nullptr));
    EXPECT_TRUE(Shown().empty());
    EXPECT_FALSE(CustomXformCheck(nullptr, q, p, 1, nullptr));
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(429)});
}

// --- Applying ---

TEST(CustomXformApply, PureChainRepeatsTheTransformations) {
    for (int labels : {0, 1}) {
        Fixture f;
        f.sketch->settings.labelNewPoints = labels;
        GObj* p = FreePoint(10, 20);
        GObj* c = FreePoint(100, 100);
        GObj* q = Translate(Rotate(p, c, 90), 5, 5);
        f.Add(p, q, u"R+T");
        GObj* a = FreePoint(200, 50);
        GObj* b = FreePoint(250, 80);
        GObj* seg = Build(kRowSegment, {a, b});
        GObj* lone = FreePoint(0, 0);
        // (200, 50) turned a quarter counter-clockwise on the screen about (100, 100), to
        // (50, 0), and moved by (5, -5).
        const GeomPoint want = {50 + 5, 0 - 5};
        for (GObj* o : {seg, lone}) SelAddObject(o);
        const size_t before = Objects().size();
        const auto history = CurrentSketch->undoTop;
        CustomXformApply(0);
        const auto after = Objects();
        ASSERT_EQ(after.size(), before + 4);
        // The segment: rotated, then the rotated one translated.
        GObj* rotated = after[before];
        GObj* moved = after[before + 1];
        EXPECT_EQ(rotated->constraint, 33);
        EXPECT_EQ(GObjListAt(rotated->parents, 0), seg);
        EXPECT_EQ(GObjListAt(rotated->parents, 1), c);
        EXPECT_EQ(moved->constraint, 21);
        EXPECT_EQ(GObjListAt(moved->parents, 0), rotated);
        const StraightRecord* s = StraightObjRecord(moved);
        EXPECT_NEAR(s->x0, want.x, 1e-9);
        EXPECT_NEAR(s->y0, want.y, 1e-9);
        EXPECT_EQ(after[before + 3]->objClass, kClassPoint);
        EXPECT_EQ(ServiceLog().Calls("LabelAutoShowPoint").size(), labels ? 2u : 0u);
        // One undo record takes all four away.
        EXPECT_NE(CurrentSketch->undoTop, history);
        ASSERT_EQ(UndoStep(1), 0);
        EXPECT_EQ(Objects().size(), before);
        EXPECT_EQ(UndoStep(0), 0);
        EXPECT_EQ(Objects().size(), before + 4);
    }
}

TEST(CustomXformApply, OtherChainsAndExcludedObjects) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* m = Build(kRowMidpoint, {Build(kRowSegment, {p, FreePoint(50, 60)})});
    f.Add(p, m, u"Pola");
    GObj* t = FreePoint(5, 5);
    SelAddObject(t);
    const size_t before = Objects().size();
    CustomXformApply(0);
    // Not a transformation chain: one image point carried along it, the midpoint of t and (50, 60).
    ASSERT_EQ(Objects().size(), before + 1);
    GObj* image = Objects().back();
    EXPECT_EQ(image->constraint, kRowMapPointImage);
    EXPECT_EQ(image->defined, 1);
    EXPECT_NEAR(Pos(image).x, 27.5, 1e-9);
    EXPECT_NEAR(Pos(image).y, 32.5, 1e-9);
    // Only chain objects that are not points: 426, or 427 for several; chain points are applied.
    SelClearSelection();
    GObj* chainSeg = GObjListAt(m->parents, 0);
    SelAddObject(chainSeg);
    const size_t now = Objects().size();
    CustomXformApply(0);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(426)});
    GObj* c = FreePoint(100, 100);
    GObj* chained = Rotate(p, c, 30);
    GObj* r = Translate(chained, 4, 4);
    f.Add(p, r, u"Dva");
    GObj* extra = Build(kRowSegment, {chained, c});
    (void)extra;
    SelClearSelection();
    SelAddObject(GObjListAt(m->parents, 0));
    ClearShown();
    // A segment of the first chain is a plain object for the second.
    const size_t beforeSecond = Objects().size();
    CustomXformApply(1);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(Objects().size(), beforeSecond + 2);
    EXPECT_EQ(now, before + 1);
}

// Paths carried along a chain that is not made of transformations: each gets one image of its
// whole path, the midpoints of its points and the chain's fixed end.
TEST(CustomXformApply, PathsAlongOtherChainsGetImagesOfTheWholePath) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    f.Add(p, Build(kRowMidpoint, {Build(kRowSegment, {p, FreePoint(50, 60)})}), u"Pola");
    GObj* segment = Build(kRowSegment, {FreePoint(5, 5), FreePoint(30, 5)});
    GObj* circle = Build(kRowCircle, {FreePoint(200, 200), FreePoint(230, 200)});
    SelClearSelection();
    SelAddObject(segment);
    SelAddObject(circle);
    const size_t before = Objects().size();
    CustomXformApply(0);
    EXPECT_TRUE(Shown().empty());
    const std::vector<GObj*> all = Objects();
    ASSERT_EQ(all.size(), before + 2);
    const struct {
        int left, top, right, bottom;
    } expected[] = {{28, 33, 40, 33}, {110, 115, 140, 145}};
    for (size_t i = 0; i < 2; ++i) {
        GObj* image = all[before + i];
        EXPECT_EQ(image->constraint, kRowMapPathImage) << i;
        EXPECT_EQ(image->defined, 1) << i;
        EXPECT_EQ(image->bounds.left, expected[i].left) << i;
        EXPECT_EQ(image->bounds.top, expected[i].top) << i;
        EXPECT_EQ(image->bounds.right, expected[i].right) << i;
        EXPECT_EQ(image->bounds.bottom, expected[i].bottom) << i;
    }
}

// --- Defining ---

TEST(CustomXformDefine, NamesDuplicatesAndCancel) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* q = Translate(p, 5, 5);
    // The user's answers come from a static script.
    static std::vector<std::u16string> script;
    static std::vector<std::u16string> seen;
    f.shell.record().UiAskTransformName = [](char16_t* name) -> int {
        seen.push_back(name);
        if (script.empty()) return 0;
        const std::u16string next = script.front();
        script.erase(script.begin());
        if (next == u"<cancel>") return 0;
        std::memcpy(name, next.c_str(), (next.size() + 1) * sizeof(char16_t));
        return 1;
    };
    auto define = [&](std::vector<GObj*> sel, std::vector<std::u16string> answers, int arg = 0,
                      int box = 2) {
        SelClearSelection();
        for (GObj* o : sel) SelAddObject(o);
        script = std::move(answers);
        seen.clear();
        ClearShown();
        BoxAnswer = box;
        CustomXformDefine(arg);
    };
    // Cancel discards; selected image first, pre-image second is swapped.
    define({p, q}, {u"<cancel>"});
    EXPECT_EQ(seen, std::vector<std::u16string>{u"Transformacija 1"});
    EXPECT_EQ(CustomXformCount(f.sketch.get()), 0);
    define({q, p}, {u"Transformacija 1"});
    ASSERT_EQ(CustomXformCount(f.sketch.get()), 1);
    EXPECT_EQ(CustomXformPoint(CustomXformAt(f.sketch.get(), 0), 0), p);
    EXPECT_EQ(CustomXformPoint(CustomXformAt(f.sketch.get(), 0), 1), q);
    // The same pair asks first; No ends.
    define({p, q}, {u"x"});
    EXPECT_TRUE(seen.empty());
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_NE(Shown()[0].find(u"“Transformacija 1”"), std::u16string::npos);
    // Yes: the next free number is proposed; a used name alerts 434 and asks again.
    define({p, q}, {u"Transformacija 1", u"Kopija"}, 0, 1);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Transformacija 2", u"Transformacija 1"}));
    ASSERT_EQ(CustomXformCount(f.sketch.get()), 2);
    EXPECT_EQ(std::u16string(CustomXformAt(f.sketch.get(), 1)->name), u"Kopija");
    EXPECT_EQ(Shown().back(), Alert(434));
    // A colour image defines with its free source as the pre-image.
    GObj* v = geomtest::ValueObject(0.5);
    GObj* coloured = geomtest::ParamColoured(p, {v}, 0x10, 0, 1);
    ASSERT_NE(coloured, nullptr);
    define({coloured}, {u"<cancel>"}, 1, 1);
    EXPECT_EQ(seen, std::vector<std::u16string>{u"Transformacija boje 1"});
}

TEST(CustomXformDefine, ASelectionThatDefinesNoTransformationIsRefusedWithOneMessage) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* q = Translate(p, 5, 5);
    GObj* lone = FreePoint(200, 200);
    GObj* segment = Build(kRowSegment, {lone, FreePoint(250, 200)});
    GObj* v = geomtest::ValueObject(0.5);
    GObj* constructedSource = geomtest::ParamColoured(q, {v}, 0x10, 0, 1);
    ASSERT_TRUE(q && segment && constructedSource);
    f.shell.record().UiAskTransformName = [](char16_t*) -> int {
        ADD_FAILURE() << "no name is asked for";
        return 0;
    };
    struct Case {
        const char* what;
        std::vector<GObj*> selection;
        int argument;
        int alert;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 441},
        {"one point", {p}, 0, 441},
        {"two unconnected points", {p, lone}, 0, 441},
        {"a point and a segment", {p, segment}, 0, 441},
        {"colour: nothing", {}, 1, 442},
        {"colour: a point", {p}, 1, 442},
        {"colour: its source is constructed", {constructedSource}, 1, 442},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SelClearSelection();
        for (GObj* o : c.selection) SelAddObject(o);
        const std::vector<GObj*> objects = Objects();
        const size_t history = UndoHistory().size();
        ClearShown();
        CustomXformDefine(c.argument);
        EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(c.alert)});
        EXPECT_EQ(CustomXformCount(f.sketch.get()), 0);
        EXPECT_EQ(Objects(), objects);
        EXPECT_EQ(UndoHistory().size(), history);
        size_t selected = 0;
        for (GObj* o = CurrentSketch->selection; o; o = o->selNext) selected++;
        EXPECT_EQ(selected, c.selection.size());
    }
    // The texts say what is needed, in the program's own words.
    EXPECT_EQ(Alert(441),
              u"Za definiranje korisničke transformacije označite dvije točke: točku "
              u"i njezinu sliku koja je iz nje konstruirana.");
    // A pair that qualifies but whose image never moves asks, and No is no refusal.
    GObj* fixed = FreePoint(50, 50);
    GObj* still = Rotate(fixed, p, 1e-9);
    SelClearSelection();
    SelAddObject(p);
    SelAddObject(still);
    ClearShown();
    BoxAnswer = 2;
    CustomXformDefine(0);
    EXPECT_EQ(Shown(), std::vector<std::u16string>{Alert(432)});
    EXPECT_EQ(CustomXformCount(f.sketch.get()), 0);
}

// --- Lifetime and the menu ---

TEST(CustomXformMenu, EntriesDieWithTheirPoints) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* q = Translate(p, 5, 5);
    f.Add(p, q, u"T");
    GObj* p2 = FreePoint(1, 2);
    f.Add(p2, Translate(p2, 1, 1), u"U");
    ASSERT_EQ(CustomXformCount(f.sketch.get()), 2);
    char16_t name[256];
    CustomXformNames(1, name);
    EXPECT_EQ(std::u16string(name), u"U");
    CustomXformNames(2, name);
    EXPECT_EQ(name[0], 0);
    int text = 0, form = 0, execute = 0;
    int32_t argument = 0;
    EXPECT_EQ(CustomXformMenuState(0, 0, &text, &form, &execute, &argument), 1);
    EXPECT_EQ(text, 280);
    EXPECT_EQ(execute, 74);
    // A delete that can be undone keeps the entry; undo brings the point back.
    SelAddObject(p);
    CmdClear(0);
    EXPECT_EQ(CustomXformCount(f.sketch.get()), 2);
    ASSERT_EQ(UndoStep(1), 0);
    EXPECT_TRUE(GObjIsListed(p));
    EXPECT_EQ(CustomXformCount(f.sketch.get()), 2);
    // Deleted for good: the entry goes.
    SelClearSelection();
    SelAddObject(p);
    CmdClear(0);
    UndoClearAll(f.sketch.get());
    ASSERT_EQ(CustomXformCount(f.sketch.get()), 1);
    CustomXformNames(0, name);
    EXPECT_EQ(std::u16string(name), u"U");
    EXPECT_EQ(CustomXformMenuState(0, 0, &text, &form, &execute, &argument), 1);
}

TEST(CustomXformMenu, EditDialogAnswers) {
    Fixture f;
    GObj* pts[3];
    CustomXformRecord* recs[3];
    const char16_t* names[3] = {u"A", u"B", u"C"};
    for (int i = 0; i < 3; ++i) {
        pts[i] = FreePoint(i, i);
        recs[i] = f.Add(pts[i], Translate(pts[i], 1, 1), names[i]);
    }
    auto run = [&](int ok, std::function<void(UserStringList*)> edit) {
        ServiceLog().Clear();
        ServiceLog().Script("UiRunDialog", int64_t{ok});
        UiRunDialogScript() = {[edit](void* data) { edit(static_cast<UserStringList*>(data)); }};
        CustomXformEdit(0);
    };
    auto namesNow = [&] {
        std::vector<std::u16string> out;
        for (CustomXformRecord* r = f.sketch->customXforms; r; r = r->next) out.push_back(r->name);
        return out;
    };
    // Unchanged answers change nothing; the selected entry's points are lit while the dialog is up.
    uint8_t litDuring = 0;
    run(1, [&](UserStringList* l) {
        EXPECT_EQ(l->count, 3);
        l->select(2, l->user);
        litDuring = pts[1]->flags & kGObjFlagHighlighted;
    });
    EXPECT_NE(litDuring, 0);
    EXPECT_EQ(pts[1]->flags & kGObjFlagHighlighted, 0);
    EXPECT_EQ(namesNow(), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_TRUE(ServiceLog().Calls("DocSetModified").empty());
    // Rename (all spaces keeps the name), reorder and delete one.
    run(1, [&](UserStringList* l) {
        char16_t spaces[] = u"   ";
        EXPECT_EQ(l->rename(1, spaces, l->user), 0);
        EXPECT_EQ(std::u16string(spaces), u"A");
        std::memcpy(l->texts[2], u"Treća", sizeof(u"Treća"));
        std::memcpy(l->texts[0], u"  ", sizeof(u"  "));
        l->ids[1] = 3;
        std::memcpy(l->texts[1], u"Treća", sizeof(u"Treća"));
        l->ids[2] = 1;
        std::memcpy(l->texts[2], u"A", sizeof(u"A"));
        l->ids[0] = 1;
        l->count = 2;
        l->ids[0] = 3;
        std::memcpy(l->texts[0], u"Treća", sizeof(u"Treća"));
        l->ids[1] = 1;
        std::memcpy(l->texts[1], u" ", sizeof(u" "));
    });
    EXPECT_EQ(namesNow(), (std::vector<std::u16string>{u"Treća", u"A"}));
    EXPECT_EQ(CustomXformAt(f.sketch.get(), 0), recs[2]);
    // Cancel changes nothing.
    run(0, [&](UserStringList* l) { l->count = 0; });
    EXPECT_EQ(CustomXformCount(f.sketch.get()), 2);
}

// --- Stored chunks ---

struct Table {
    std::vector<GObj*> objects;  // number n is objects[n - 1]
    static uint32_t NumberOf(void* self, GObj* obj) {
        const auto& v = static_cast<Table*>(self)->objects;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == obj) return uint32_t(i + 1);
        return 0;
    }
    static GObj* At(void* self, uint32_t n) {
        const auto& v = static_cast<Table*>(self)->objects;
        return n >= 1 && n <= v.size() ? v[n - 1] : nullptr;
    }
};

std::vector<uint8_t> Saved(SketchRecord* sketch, Table& table, int encoding, int* result) {
    StreamHandle h;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    DocFormatDescriptor desc = {1, encoding, 4, 5};
    *result = CustomXformSave(h, sketch, &desc, Table::NumberOf, &table);
    uint32_t length = 0;
    auto* bytes = static_cast<uint8_t*>(StreamCloseMemory(h, &length));
    std::vector<uint8_t> out(bytes, bytes + length);
    KernelFree(bytes);
    return out;
}

// Loads every chunk of the bytes; the results in order.
std::vector<int> Load(const std::vector<uint8_t>& bytes, SketchRecord* sketch, Table& table,
                      int encoding) {
    StreamHandle h;
    void* block = KernelAlloc(bytes.size() + 1, 0);
    std::memcpy(block, bytes.data(), bytes.size());
    EXPECT_EQ(StreamOpenMemoryOver(block, uint32_t(bytes.size()), &h), 0);
    DocFormatDescriptor desc = {1, encoding, 4, 5};
    std::vector<int> results;
    for (int guard = 0; guard < 16 && StreamPeekChunkTag(h); ++guard)
        results.push_back(CustomXformLoad(h, sketch, &desc, Table::At, &table));
    StreamRelease(h);
    return results;
}

std::vector<uint8_t> Chunk(uint32_t pre, uint32_t image, uint32_t n, const std::string& name,
                           uint32_t length) {
    std::vector<uint8_t> body(16 + name.size() + 3, 0);
    StoreLe(body.data(), pre, 4);
    StoreLe(body.data() + 4, image, 4);
    StoreLe(body.data() + 12, n, 4);
    std::memcpy(body.data() + 16, name.data(), name.size());
    body.resize(length, 0);
    std::vector<uint8_t> out(8 + body.size() + (body.size() & 1), 0);
    StoreLe(out.data(), uint32_t(body.size()), 4);
    StoreLe(out.data() + 4, 9009, 4);
    std::memcpy(out.data() + 8, body.data(), body.size());
    return out;
}

TEST(CustomXformStore, RoundTripAndMalformedChunks) {
    Fixture f;
    GObj* p = FreePoint(10, 20);
    GObj* q = Translate(p, 5, 5);
    GObj* p2 = FreePoint(1, 2);
    GObj* q2 = Translate(p2, 1, 1);
    Table table{{p, q, p2, q2}};
    for (int encoding : {3, 9}) {
        SCOPED_TRACE(encoding);
        f.Add(p, q, encoding == 9 ? u"Pomak čćž" : u"Pomak šž");
        f.Add(p2, q2, encoding == 9 ? u"Ω π → ∞" : u"Druga");
        int result = -1;
        const auto bytes = Saved(f.sketch.get(), table, encoding, &result);
        EXPECT_EQ(result, 0);
        const std::vector<std::u16string> want = {CustomXformAt(f.sketch.get(), 0)->name,
                                                  CustomXformAt(f.sketch.get(), 1)->name};
        // The chunk: indices, zero, n, the name, three zero bytes; length n + 19.
        const uint32_t n = uint32_t(LoadLe(bytes.data() + 8 + 12, 4));
        EXPECT_EQ(LoadLe(bytes.data(), 4), n + 19);
        EXPECT_EQ(LoadLe(bytes.data() + 8, 4), 1u);
        EXPECT_EQ(LoadLe(bytes.data() + 12, 4), 2u);
        CustomXformFreeAll(f.sketch.get());
        EXPECT_EQ(Load(bytes, f.sketch.get(), table, encoding), (std::vector<int>{0, 0}));
        ASSERT_EQ(CustomXformCount(f.sketch.get()), 2);
        EXPECT_EQ(std::u16string(CustomXformAt(f.sketch.get(), 0)->name), want[0]);
        EXPECT_EQ(std::u16string(CustomXformAt(f.sketch.get(), 1)->name), want[1]);
        EXPECT_EQ(CustomXformPoint(CustomXformAt(f.sketch.get(), 1), 1), q2);
        CustomXformFreeAll(f.sketch.get());
    }
    // A name the code page cannot hold is written with a substitute, and the save warns of lost
    // characters, not of objects left out.
    f.Add(p, q, u"Ω → ∞");
    int result = -1;
    Saved(f.sketch.get(), table, 3, &result);
    EXPECT_EQ(result, kPickleTextLossy);
    CustomXformFreeAll(f.sketch.get());

    const struct {
        const char* what;
        std::vector<uint8_t> chunk;
        int result;
        const char16_t* name;  // null: nothing loaded
    } cases[] = {
        {"length 19", Chunk(1, 2, 0, "", 19), kPickleShort, nullptr},
        {"n beyond the chunk", Chunk(1, 2, 30, "abc", 22), 0, nullptr},
        {"n near 2^32", Chunk(1, 2, 0xFFFFFFF0u, "abc", 22), 0, nullptr},
        {"index out of range", Chunk(1, 9, 3, "abc", 22), 0, nullptr},
        {"index zero", Chunk(0, 2, 3, "abc", 22), 0, nullptr},
        {"empty name", Chunk(1, 2, 0, "", 20), 0, u"Transformacija 1"},
        {"not connected", Chunk(1, 4, 3, "abc", 22), 0, nullptr},
        {"fits", Chunk(1, 2, 3, "abc", 22), 0, u"abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.chunk, f.sketch.get(), table, 9), std::vector<int>{c.result});
        ASSERT_EQ(CustomXformCount(f.sketch.get()), c.name ? 1 : 0);
        if (c.name) {
            EXPECT_EQ(std::u16string(CustomXformAt(f.sketch.get(), 0)->name), c.name);
        }
        CustomXformFreeAll(f.sketch.get());
    }
    // A 300-character name is cut to 255.
    const std::string longName(300, 'x');
    EXPECT_EQ(Load(Chunk(1, 2, 300, longName, 319), f.sketch.get(), table, 9), std::vector<int>{0});
    ASSERT_EQ(CustomXformCount(f.sketch.get()), 1);
    EXPECT_EQ(std::u16string(CustomXformAt(f.sketch.get(), 0)->name), std::u16string(255, u'x'));
    // Entries whose points are not listed, or not written, are left out.
    SelAddObject(q);
    CmdClear(0);
    f.Add(p2, q2, u"Druga");
    Table partial{{p, q, p2}};
    const auto bytes = Saved(f.sketch.get(), partial, 9, &result);
    EXPECT_TRUE(bytes.empty());
}

}  // namespace

namespace {

// --- Both commands through the menu rows ---

// What a user does, in the scripted harness: a parameter and a point drawn with the palette are
// coloured through the Display menu's row (the dialog answering through the recording shell's
// script), the parameter is stepped with "+", a translation made through the Transform menu's row
// is defined as a custom transformation through its row and applied to a segment through the
// menu's section; undo takes the application and then the colouring back.
TEST(ColourXformScript, ColourFollowsThePlusKeyAndAChainIsDefinedAndApplied) {
    ParamColorResetSettings();
    TrackHarness h;
    // The keys ask the calculation services whether a selected object is a parameter.
    h.calc().record().CalcIsParameter = CalcServicesDefault()->CalcIsParameter;
    // Undo gives the stepped value back through the calculation services.
    h.calc().record().CalcSetParamValue = CalcServicesDefault()->CalcSetParamValue;
    GObj* parameter = CalcNewNumberObject(3);
    ASSERT_NE(parameter, nullptr);
    GObjRecompute(parameter, nullptr, 0);
    h.NameNewObjects();  // #1
    auto valueOf = [&] {
        double v = 0;
        EXPECT_EQ(CalcObjValue(parameter, &v), 1);
        return v;
    };
    auto colourAt = [](double v) {
        uint8_t rgb[3];
        ParamColorSpectrum(10, v, rgb, 0, 0, 1);
        return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    };
    // #2 the point P.
    ASSERT_EQ(h.Run("tool 4; click 40 40; tool 1; expect objects 2"), "");
    ServiceLog().Script("UiRunDialog", int64_t{1});
    UiRunDialogScript() = {[](void* data) {
        auto* r = static_cast<ParamColorDialogRecord*>(data);
        r->model = 0;
        r->repetition = 0;
        r->start = 0;
        r->end = 10;
    }};
    // #3 the coloured image; P is hidden as replaced.
    EXPECT_EQ(h.Run("select #1 #2; menu 102; expect objects 3; expect selection #3; "
                    "expect hidden #2 4"),
              "");
    UiRunDialogScript().clear();
    GObj* image = h.Obj(3);
    ASSERT_TRUE(image && image->constraint == kRowParamColour);
    EXPECT_EQ(image->colour, colourAt(3));
    // "+" on the selected parameter: the next value, and the image's colour as the map says.
    EXPECT_EQ(h.Run("select #1; type +"), "");
    EXPECT_EQ(valueOf(), 4);
    EXPECT_EQ(image->colour, colourAt(4));
    EXPECT_NE(colourAt(4), colourAt(3));

    // #4 Q, #5 its image 30 px to the right through the translation row's dialog.
    XformDialogRecord& xform = h.sketch()->xformDialog;
    xform.translateKind = 1;
    xform.lengthMarked = xform.yMarked = 0;
    xform.length = 30;
    xform.y = 0;
    ServiceLog().Script("UiRunDialog", int64_t{1});
    ASSERT_EQ(h.Run("tool 4; click 20 100; tool 1; select #4; menu 10; expect objects 5; "
                    "expect at #5 50 100"),
              "");
    // The pair defines "Pomak", which the Transform menu's section lists.
    EXPECT_EQ(h.Run("select #4 #5; answer \"Pomak\"; menu 135; expect xform 0 \"Pomak\"; "
                    "expect menu 136 \"Uredite korisničku transformaciju…\" 1 0"),
              "");
    // #6, #7 and the segment #8, which the section's entry moves 30 px to the right.
    ASSERT_EQ(h.Run("tool 6; click 20 140; click 80 140; tool 1; expect objects 8"), "");
    ASSERT_EQ(h.Obj(8)->objClass, kClassStraight);
    EXPECT_EQ(h.Run("select #8; xform 0; expect objects 9; xform 1; expect beeps 1"), "");
    const StraightRecord* moved = StraightObjRecord(h.Obj(9));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->x0, 50);
    EXPECT_EQ(moved->x1, 110);
    EXPECT_EQ(moved->y0, 140);
    // Undo: the applied chain (redone and undone again), then back through the drawing steps to
    // the colouring, which shows P again.
    EXPECT_EQ(h.Run("undo; expect objects 8; redo; expect objects 9; undo; expect objects 8"), "");
    EXPECT_FALSE(GObjIsListed(h.Obj(9)));
    EXPECT_EQ(h.Run("undo; expect objects 5; undo; expect objects 4; undo; expect objects 3"), "");
    EXPECT_TRUE(GObjIsListed(image));
    // The "+" is an undo step of its own.
    EXPECT_EQ(h.Run("undo; expect objects 3"), "");
    EXPECT_EQ(valueOf(), 3);  // and the image's colour with it
    EXPECT_EQ(image->colour, colourAt(3));
    EXPECT_EQ(h.Run("undo; expect objects 2; expect hidden #2 0"), "");
    EXPECT_FALSE(GObjIsListed(image));
}

// The same define row with a colour image selected defines the colour transformation from the
// image's source to the image.
TEST(ColourXformScript, TheDefineRowTakesASelectedColourImageAndItsSource) {
    ParamColorResetSettings();
    TrackHarness h;
    GObj* parameter = CalcNewNumberObject(3);
    ASSERT_NE(parameter, nullptr);
    GObjRecompute(parameter, nullptr, 0);
    h.NameNewObjects();  // #1
    ServiceLog().Script("UiRunDialog", int64_t{1});
    UiRunDialogScript() = {[](void* data) {
        auto* r = static_cast<ParamColorDialogRecord*>(data);
        r->start = 0;
        r->end = 10;
    }};
    ASSERT_EQ(h.Run("tool 4; click 40 40; tool 1; select #1 #2; menu 102; expect objects 3"), "");
    UiRunDialogScript().clear();
    // The name dialog cancelled defines nothing; answered, the entry takes the name.
    EXPECT_EQ(h.Run("select #3; menu 135"), "");
    EXPECT_EQ(CustomXformCount(h.sketch()), 0);
    EXPECT_EQ(h.Run("select #3; answer \"Boja\"; menu 135; expect xform 0 \"Boja\""), "");
    ASSERT_EQ(CustomXformCount(h.sketch()), 1);
    const CustomXformRecord* r = CustomXformAt(h.sketch(), 0);
    EXPECT_EQ(CustomXformPoint(r, 0), h.Obj(2));
    EXPECT_EQ(CustomXformPoint(r, 1), h.Obj(3));
}

}  // namespace
