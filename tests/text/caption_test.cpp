// Captions of measurements: the value caption by mode, its arguments, and the caption box.
#include "text/caption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/measure.h"
#include "docfile/prefs.h"
#include "draw/viewscale.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "geometry/textobj.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/mark.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "tests/text/markup_trees.h"
#include "text/captionobj.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/nodeslot.h"
#include "text/richtext.h"
#include "text/textargs.h"

namespace {

constexpr int kRowDistance = 44;

// The tree's plain text, choices as shown.
std::string Plain(MfsNode* tree) {
    // A missing tree reads as "null", so a failed parse can sit in an expectation table beside
    // ordinary markup.
    if (!tree) return "null";
    MfsWriteContext ctx{};
    // With choices resolved, a reference contributes its shown alternative instead of choice
    // markup, so the result can be compared with what a reader sees.
    ctx.flags = kMfsWritePlain | kMfsWriteChoicesResolved;
    ctx.encoding = 8;
    return WriteA(tree, &ctx);
}

// Leaves the write flags at zero, unlike Plain, so node types and choices stay visible: a label A
// comes out as "<T1xA>".
std::string Markup(MfsNode* tree) {
    if (!tree) return "null";
    MfsWriteContext ctx{};
    ctx.encoding = 8;
    return U8(WriteW(tree, &ctx));
}

// An unchecked cast: the object must really be laid out as a measurement. Parameters and
// calculations are read through it as well.
MeasureObject* M(GObj* obj) {
    return reinterpret_cast<MeasureObject*>(obj);
}

// Reads the tree as it stands and refreshes nothing, so after changing a value a test must call
// CaptionRefreshValue or rebuild before comparing.
std::string CaptionOf(GObj* obj) {
    return Plain(M(obj)->text.tree);
}

// Pins the units and turns italic labels off, so that the expected strings do not depend on
// whatever settings the sketch starts with.
class CaptionTest : public DrawFixture {
  protected:
    void SetUp() override {
        DrawFixture::SetUp();
        settings_ = SketchCurrentSettings();
        ASSERT_NE(settings_, nullptr);
        // The whole block is copied, not only the three fields set below, because tests also
        // change precisions and text styles.
        saved_ = *settings_;
        settings_->italicMathLabels = 0;
        settings_->distanceUnit = 1;  // centimetres
        settings_->angleUnit = 1;     // degrees
    }
    void TearDown() override {
        *settings_ = saved_;
        // Runs after the settings are put back, mirroring SetUp, where the base is prepared before
        // the settings are touched.
        DrawFixture::TearDown();
    }

    // A distance from point A to a line labelled B, 3.15 cm at precision 3.
    GObj* Distance() {
        // The value below is typed in, not measured. A lies 100 pixels from the line, which at 96
        // pixels an inch is about 2.65 cm, so a recompute would replace the 3.15.
        GObj* a = ScenePoint(0, 0);
        LabelSetTextUser(a, u"A", 0);
        GObj* line = SceneMake(kRowLine, {ScenePoint(0, 100), ScenePoint(100, 100)});
        LabelSetTextUser(line, u"B", 0);
        GObj* m = SceneMake(kRowDistance, {a, line});
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        M(m)->part.num.value = 3.15;
        M(m)->part.num.valueDefined = 1;
        M(m)->part.num.precision = 3;
        // Mode 0 shows description and value together; with the labels A and B this reads
        // "Udaljenost A do B = 3.150 cm".
        M(m)->part.num.captionMode = 0;
        M(m)->part.captionItem = 2;  // "Udaljenost <1> do <2>"
        TextObjClearRefs(m);         // the caption built at creation is rebuilt with these
        return m;
    }

    // Constructed with the fixture and therefore before SetUp runs, which asks for the current
    // sketch's settings.
    ScopedSketch sketch;
    FakeTextPort text;
    DocSettingsBlock* settings_ = nullptr;
    DocSettingsBlock saved_{};
};

class CaptionValue : public CaptionTest {};
class CaptionArgs : public CaptionTest {};
class CaptionBox : public CaptionTest {};

// Parses a narrow caption template about obj.
struct Parsed {
    // The parser's return code; the tests expect 0 with a tree and 3 when parsing fails and no
    // tree is left.
    int rc;
    std::string markup;
};
// Runs one template through CaptionArgCallback alone, without building a caption, and frees the
// tree once its markup has been copied into the result.
Parsed ParseCaption(GObj* obj, const char* templ) {
    // Reaches CaptionArgCallback as an untyped pointer, so the order and types of these members
    // must match what the callback reads.
    struct Data {
        DescrParseData base;
        NodeSlotList* slots;
        // The units come from here and not from the sketch settings: distance 1 is centimetres,
        // which is why "<%U>" on a segment gives " cm".
        int mode, distance, angle, third;
    } data = {{obj, 0}, nullptr, 0, 1, 0, 0};
    MfsParseContext ctx{};
    ctx.argument = CaptionArgCallback;
    ctx.encoding = 3;
    ctx.callerData = &data;
    MfsNode* root = nullptr;
    const int rc = MfsParseTemplateZ(&ctx, &root, templ);
    // Markup copies the text into a string, so the tree can be freed right after; a null root
    // becomes "null".
    Parsed p = {rc, Markup(root)};
    MfsTreeFree(root);
    return p;
}

}  // namespace

// Follows one measurement through its caption modes. The number is first rewritten inside an
// existing tree, then each mode change is checked through the text it leaves.
TEST_F(CaptionValue, DistanceCaptionByMode) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    // Distance cleared the reference slots, so this refresh has to build the caption from its
    // template before it can write the number.
    CaptionRefreshValue(m);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 3.150 cm");
    ASSERT_NE(M(m)->text.refs, nullptr);
    EXPECT_EQ(M(m)->text.refs->count, kCaptionSlotCount);
    EXPECT_NE(M(m)->text.refs->slots[kCaptionSlotUnit].node, nullptr);
    // The extra slot is for the value box of a parameter edited in its caption; a plain
    // measurement leaves it empty.
    EXPECT_EQ(M(m)->text.refs->slots[kCaptionSlotExtra].node, nullptr);
    // A new value rewrites the number in place. A goes where the distance is 12.5 cm (at 96
    // pixels an inch), so that the recomputes the mode changes below run keep the value.
    auto* a = reinterpret_cast<PointObject*>(GObjListAt(m->parents, 0));
    // 12.5 cm is 12.5 * 96 / 2.54, about 472.44 pixels, so A moves to y = -372.44 while the line
    // stays at y = 100.
    a->y = 100 - 12.5 * 96 / 2.54;
    MfsNode* tree = M(m)->text.tree;
    M(m)->part.num.value = 12.5;
    CaptionRefreshValue(m);
    // The same root pointer shows that a changed value alone does not rebuild the tree.
    EXPECT_EQ(M(m)->text.tree, tree);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 12.500 cm");

    CaptionShowValueOnly(m);
    EXPECT_EQ(CaptionOf(m), "12.500 cm");
    CaptionShowName(m);
    // The expected name is built by the description code instead of being spelled out, so this
    // checks only how name and value are joined. The returned tree belongs to the test.
    MfsNode* name = DescrObjectMarkup(m, nullptr, kDescrNoCase, 0);
    EXPECT_EQ(CaptionOf(m), Plain(name) + " = 12.500 cm");
    MfsTreeFree(name);
    // Mode 2 shows the second tree; setting another mode frees it.
    CaptionSetMode(m, 0);
    // The measurement takes over this tree, which is why the test never frees it; the later
    // CaptionSetMode call does.
    M(m)->part.secondTree = MfsNewTextNodeW(nullptr, u"d", 1);
    // Writing the field directly skips the work of CaptionSetMode, so the caption must be built
    // and then given its value by the two calls below.
    M(m)->part.num.captionMode = 2;
    CaptionBuildNameValue(m);
    CaptionRefreshValue(m);
    EXPECT_EQ(CaptionOf(m), "d = 12.500 cm");
    CaptionSetMode(m, 0);
    // The pointer must be cleared along with the tree, or a later free would hit the same nodes
    // twice.
    EXPECT_EQ(M(m)->part.secondTree, nullptr);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 12.500 cm");
    // A step of a custom tool always names itself.
    m->toolIndex = 0;
    CaptionBuildNameValue(m);
    CaptionRefreshValue(m);
    // Only the tail is compared, since the name chosen for the step is not what this test pins
    // down.
    EXPECT_NE(CaptionOf(m).find(" = 12.500 cm"), std::string::npos);
    EXPECT_EQ(CaptionOf(m).find("Udaljenost"), std::string::npos);
    m->toolIndex = -1;
}

TEST_F(CaptionValue, UndefinedValuesAndUnitChanges) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    // An undefined value replaces the number and drops the unit too; defining it again must bring
    // both back.
    M(m)->part.num.valueDefined = 0;
    CaptionRefreshValue(m);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = nedefinirano");
    M(m)->part.num.valueDefined = 1;
    CaptionRefreshValue(m);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 3.150 cm");
    // Switching the distance unit rebuilds the caption.
    MfsNode* before = M(m)->text.tree;
    settings_->distanceUnit = 2;
    CaptionRefreshValue(m);
    EXPECT_NE(M(m)->text.tree, before);
    // The number stays 3.150 although the unit changed: a refresh prints the stored value as it is
    // and converts nothing.
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 3.150 in.");
}

class UndefinedValueText : public CaptionTest {};

// A NaN is no value: the caption and the value rows read "nedefinirano" as for an undefined value,
// and the unit goes; an infinity stays a value.
TEST_F(UndefinedValueText, ANaNReadsAsUndefined) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    const TextArgRoutines* r = CaptionMeasureTextArgs(m);
    // Each call returns a new tree owned by the caller, so the text is copied out before the tree
    // is freed. All optional outputs are passed as null.
    auto tree = [&](int subMode) {
        MfsNode* t = r->formTree(m, subMode, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        std::string text = Plain(t);
        MfsTreeFree(t);
        return text;
    };
    // The defined flag stays set, so only the NaN itself can turn the caption into the undefined
    // form.
    M(m)->part.num.valueDefined = 1;
    M(m)->part.num.value = std::nan("");
    CaptionRefreshValue(m);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = nedefinirano");
    EXPECT_EQ(tree(0), "nedefinirano");
    // Sub-mode 13 writes the value as a term of a sum; without a value it carries no sign in
    // front.
    EXPECT_EQ(tree(13), "nedefinirano");
    int fa = 0, fb = 0, fc = 0;
    r->formFlags(m, 0, &fa, &fb, &fc);
    EXPECT_EQ(fc, 1) << "the undefined form of the value row";
    // The same caption with a value again, and with an infinite one.
    M(m)->part.num.value = 3.15;
    // The caption must find its way back from the undefined form, unit included.
    CaptionRefreshValue(m);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 3.150 cm");
    M(m)->part.num.value = HUGE_VAL;
    CaptionRefreshValue(m);
    // How an infinity is spelled is left open. Neither the description nor the labels contain
    // "nan", so a match below could only come from the number.
    EXPECT_EQ(CaptionOf(m).find("nedefinirano"), std::string::npos) << CaptionOf(m);
    EXPECT_EQ(CaptionOf(m).find("nan"), std::string::npos) << CaptionOf(m);
}

TEST_F(CaptionValue, PureAnglesInRadiansShowPiFractions) {
    GObj* a = ScenePoint(100, 0);
    GObj* v = ScenePoint(0, 0);
    GObj* b = ScenePoint(0, 100);
    // The vertex is the middle parent. The points span a right angle, but the value is overwritten
    // below, so the positions do not matter to the text.
    GObj* angle = SceneMake(48, {a, v, b});
    ASSERT_NE(angle, nullptr);
    settings_->angleUnit = 0;
    // Rounded to fifteen digits, so the value is not exactly a sixth of π and the search for a
    // fraction has to allow a small error.
    M(angle)->part.num.value = 3.14159265358979 / 6;
    M(angle)->part.num.valueDefined = 1;
    M(angle)->part.num.precision = 2;
    M(angle)->part.num.captionMode = 1;
    CaptionRefreshValue(angle);
    EXPECT_EQ(CaptionOf(angle), "(π/6) radijani");  // a fraction, bracketed as plain text
    settings_->angleUnit = 1;
    // The number is not converted when the unit changes, so the test supplies it in degrees. The
    // precision of 2, which the fraction ignored, now gives "30.00".
    M(angle)->part.num.value = 30;
    CaptionRefreshValue(angle);
    EXPECT_EQ(CaptionOf(angle), "30.00°");
}

TEST_F(CaptionValue, SketchUnitsAndInitialFormat) {
    // Three different values make it visible which entry is picked: 0 for the first flag alone, 1
    // for the second alone, and 2 when both or neither are set.
    settings_->precisions[0] = 1;
    settings_->precisions[1] = 2;
    settings_->precisions[2] = 4;
    EXPECT_EQ(CaptionSketchUnit(1, 0), 1);
    EXPECT_EQ(CaptionSketchUnit(0, 1), 2);
    EXPECT_EQ(CaptionSketchUnit(1, 1), 4);
    EXPECT_EQ(CaptionSketchUnit(0, 0), 4);
    // Left without initial values on purpose for the checks that follow: every field compared must
    // have been written by CaptionInitFormat.
    CaptionText rec;
    ASSERT_EQ(CaptionInitFormat(1, &rec), 1);  // a distance
    EXPECT_EQ(rec.precision, 1);
    EXPECT_EQ(rec.captionMode, 0);
    EXPECT_EQ(rec.secondTree, nullptr);
    ASSERT_NE(rec.tree, nullptr);
    // A new record starts with an empty node and not a null tree. The caller owns that node and
    // has to free it before the record is filled again.
    EXPECT_EQ(rec.tree->type, kMfsEmpty);
    MfsTreeFree(rec.tree);
    // The position is the class's placement for a new measurement, the style the sketch's.
    Point16 place{};
    GObjPlaceNewPos(kClassMeasure, &place);
    EXPECT_EQ(rec.x, place.x);
    EXPECT_EQ(rec.y, place.y);
    // A size unlike the usual ones shows that the record takes its style from entry 2 of the
    // sketch's text styles.
    settings_->textStyles[2].size = 23;
    ASSERT_EQ(CaptionInitFormat(1, &rec), 1);
    EXPECT_EQ(rec.style.size, 23);
    MfsTreeFree(rec.tree);
    // Out of memory: 0 and no tree.
    FailingAllocator fake;
    // Declared after the allocator and so destroyed before it, while the record it was given still
    // exists.
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    EXPECT_EQ(CaptionInitFormat(1, &rec), 0);
    // The field still held the address of the tree freed above, so null proves that the failing
    // call overwrites it.
    EXPECT_EQ(rec.tree, nullptr);
}

// A rebuild that fails must leave tree and slot list as a matching pair, because the slots point
// at nodes of that tree.
TEST_F(CaptionValue, AFailedTemplateKeepsTheOldCaption) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    CaptionRefreshValue(m);
    MfsNode* tree = M(m)->text.tree;
    NodeSlotList* slots = M(m)->text.refs;
    // A caption item whose template names a parent the measurement lacks.
    M(m)->part.captionItem = 5;  // "<H<%m><!D0><%1><%4x-123><%2><%4x-123><%3>>": three parents
    // The measurement has only two parents, so the third argument cannot be resolved and the build
    // reports 0.
    EXPECT_EQ(CaptionBuildNameValue(m), 0);
    EXPECT_EQ(M(m)->text.tree, tree);
    EXPECT_EQ(M(m)->text.refs, slots);
    EXPECT_EQ(CaptionOf(m), "Udaljenost A do B = 3.150 cm");
}

// --- Arguments ---------------------------------------------------------------------------------

TEST_F(CaptionArgs, PrefixesSeparatorsAndPassOn) {
    GObj* a = ScenePoint(0, 0);
    LabelSetTextUser(a, u"A", 0);
    GObj* b = ScenePoint(100, 0);
    LabelSetTextUser(b, u"B", 0);
    GObj* p = ScenePoint(0, 100);
    LabelSetTextUser(p, u"P1x", 0);
    GObj* q = ScenePoint(100, 100);
    LabelSetTextUser(q, u"Q", 0);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    GObj* pq = SceneMake(kRowSegment, {p, q});
    // Measures from a segment to a point, so its two parents exercise both forms of the "M"
    // argument: the segment gets the prefix "m ", the point only its name.
    GObj* holder = SceneMake(kRowDistance, {ab, a});
    ASSERT_NE(holder, nullptr);
    // The separator argument gives "|" for the segment between P1x and Q and an empty row for the
    // one between A and B. A failing template returns 3 and leaves no tree.
    const struct {
        GObj* obj;
        const char* templ;
        int rc;
        const char* markup;
    } cases[] = {
        {pq, "<%3x-12>", 0, "<T1x|>"},
        {ab, "<%3x-12>", 0, "<0>"},
        {ab, "<%3x-13>", 3, "null"},
        {ab, "<%=>", 0, "<T3x = >"},
        {ab, "<%M>", 0, "<T2xm >"},
        {ab, "<%m>", 0, "<T1xm>"},
        {holder, "<%2xM1>", 0, "<H<T2xm ><SO2<T2xAB>>>"},  // named after its parents: m AB
        {holder, "<%2xM2>", 0, "<H<T1xA>>"},
        {ab, "<%U>", 0, "<T3x cm>"},
        {ab, "<%Q>", 3, "null"},
        {ab, "<%1>", 0, "<T1xA>"},  // passed on to the descriptions
    };
    for (const auto& c : cases) {
        // All cases fail on the same two lines, so the template is added to the message to tell
        // them apart.
        SCOPED_TRACE(c.templ);
        const Parsed r = ParseCaption(c.obj, c.templ);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.markup, c.markup);
    }
}

// Relabels one mark several times and parses the same template again, so only the label decides
// whether the "m" prefix appears.
TEST_F(CaptionArgs, AngleMarksReadAsMeasures) {
    GObj* v = ScenePoint(100, 100);
    LabelSetTextUser(v, u"B", 0);
    // The labelled vertex is the middle parent, which lets "∠ABC" stand for the angle at B.
    GObj* mark = SceneMake(116, {ScenePoint(200, 100), v, ScenePoint(100, 200)});
    ASSERT_NE(mark, nullptr);
    GObj* holder = SceneMake(49, {mark});
    ASSERT_NE(holder, nullptr);
    for (const auto& c :
         {std::pair<const char16_t*, bool>{u"∠ABC", true}, {u"α", false}, {u"Q", true}}) {
        LabelSetTextUser(mark, c.first, 0);
        const std::string m = ParseCaption(holder, "<%2xm1>").markup;
        // Compares presence of the prefix with the expectation: "∠ABC" and "Q" get an "m", while
        // the Greek "α" stands without one.
        EXPECT_EQ(m.find("<T1xm>") != std::string::npos, c.second) << m;
    }
}

namespace {

// Types a label for a parameter made without a definition, leaving out the label change's update
// walk: its recompute would find no definition to compute and make the value undefined.
void NameWithoutUpdate(GObj* p, const char16_t* name) {
    ASSERT_EQ(LabelBuild(p, kLabelTyped, name, 0, 0), 0);
}

}  // namespace

// Compares three objects with the same caption text. Only a number parameter with in-place editing
// gets the box, and only there does a click on the number count as a hit.
TEST_F(CaptionArgs, AParameterEditedInItsCaptionHoldsItsNumberInAValueBox) {
    const struct {
        int genus;
        int inPlace;
        bool extra;
    } cases[] = {
        {64, 1, true},   // a number parameter edited in its caption
        {64, 0, false},  // not edited in its caption
        {46, 1, false},  // a calculation is no parameter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.genus << " " << c.inPlace);
        GObj* p = calctest::MakeParameter(2.5, 1, c.genus);
        ASSERT_NE(p, nullptr);
        NameWithoutUpdate(p, u"t");
        reinterpret_cast<CalcObject*>(p)->inPlaceEditing = c.inPlace;
        M(p)->part.num.precision = 2;
        M(p)->part.num.captionMode = 3;
        M(p)->text.x = 20;
        M(p)->text.y = 10;
        CaptionRefreshValue(p);
        // The text is the same in all three cases; the box changes the structure of the tree, not
        // what is read.
        EXPECT_EQ(CaptionOf(p), "t = 2.50");
        NodeSlotList* slots = M(p)->text.refs;
        ASSERT_NE(slots, nullptr);
        MfsNode* number = slots->slots[kCaptionSlotNumber].node;
        MfsNode* extra = slots->slots[kCaptionSlotExtra].node;
        ASSERT_NE(number, nullptr);
        // A plain number has no unit: its value part makes no unit choice.
        EXPECT_EQ(slots->slots[kCaptionSlotUnit].node, nullptr);
        if (!c.extra) {
            EXPECT_EQ(extra, nullptr);
            // The point lies just inside the caption's corner at (20, 10). Without a box there is
            // no part to hit, and the part output may be null.
            EXPECT_EQ(TextObjFunctionHit(p, {25, 15}, nullptr), 0);
            continue;
        }
        ASSERT_NE(extra, nullptr);
        // The framed value box: the number is its content, measured with the box's margins.
        ASSERT_EQ(extra->type, kMfsInlineItem);
        // The number node sits inside the box and is still reachable through its own slot, so a
        // refresh can rewrite it without knowing about the box.
        EXPECT_EQ(extra->firstChild, number);
        EXPECT_EQ(number->next, nullptr);
        // Starts at -1 so that the 0 expected for the editing state can only come from the call.
        int width = 0, top = 0, descent = 0, editing = -1;
        ASSERT_TRUE(RichTextValueBoxCache(extra, &width, &top, &descent, &editing));
        EXPECT_EQ(editing, 0);
        // The cached width includes the overhang, the part of the glyphs beyond their advance; the
        // frame then adds 10 to the width and 3 to the descent.
        EXPECT_EQ(width, number->width + number->overhang);
        EXPECT_EQ(extra->width, width + 10);
        EXPECT_EQ(extra->descent, number->descent + 3);
        // A new value is written inside the same box, which grows with it.
        const int narrow = extra->width;
        M(p)->part.num.value = 1234;
        CaptionRefreshValue(p);
        EXPECT_EQ(CaptionOf(p), "t = 1234.00");
        // Box and slots survive the new value. Replacing the node would leave anything that refers
        // to the box with a stale pointer.
        EXPECT_EQ(slots->slots[kCaptionSlotExtra].node, extra);
        EXPECT_EQ(Plain(extra), "1234.00");
        EXPECT_GT(extra->width, narrow);
        EXPECT_EQ(extra->width, number->width + number->overhang + 10);
        // A click on the number is a click on the parameter's extra part, one before it is not.
        Rect16 r{};
        // Gives the box's place on the caption, from which the two test points are derived, so the
        // hit test does not depend on the fake port's character widths.
        ASSERT_EQ(TextObjRefBounds(kCaptionSlotExtra, p, &r), 1);
        EXPECT_EQ(r.right - r.left, extra->width);
        int part = 0;
        EXPECT_EQ(TextObjFunctionHit(p, {int16_t((r.left + r.right) / 2), r.top}, &part), 1);
        EXPECT_EQ(part, kCaptionSlotExtra);
        // Two pixels left of the box is still inside the caption, but over the "t = " and not over
        // the value.
        EXPECT_EQ(TextObjFunctionHit(p, {int16_t(r.left - 2), r.top}, &part), 0);
    }
}

// Fails the build at each allocation in turn. After every failure the old caption must be intact
// and no block may be left over.
TEST_F(CaptionArgs, OutOfMemoryWhileBuildingAParameterCaptionKeepsTheOldOne) {
    GObj* p = calctest::MakeParameter(2.5);
    ASSERT_NE(p, nullptr);
    NameWithoutUpdate(p, u"t");
    reinterpret_cast<CalcObject*>(p)->inPlaceEditing = 1;
    M(p)->part.num.precision = 2;
    M(p)->part.num.captionMode = 3;
    CaptionRefreshValue(p);
    ASSERT_EQ(CaptionOf(p), "t = 2.50");
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // Round k lets the first k allocations through and fails the rest, so the loop ends at the
    // first k that covers a whole build.
    for (long k = 0;; ++k) {
        // Stops the loop should the build never succeed, instead of letting it run forever.
        ASSERT_LT(k, 200);
        MfsNode* tree = M(p)->text.tree;
        NodeSlotList* slots = M(p)->text.refs;
        fake.SucceedAlways();
        // Counted before each attempt, so a partly built tree that is not released shows up as a
        // higher count afterwards.
        const size_t live = fake.liveBlocks();
        fake.FailFrom(k);
        const int built = CaptionBuildNameValue(p);
        // Allocation works again before anything is checked or freed, so only the build itself
        // sees the failures.
        fake.SucceedAlways();
        if (built) {
            // A build that reports success must include the value box; dropping it quietly for
            // lack of memory would not count as built.
            EXPECT_NE(M(p)->text.refs->slots[kCaptionSlotExtra].node, nullptr);
            break;
        }
        SCOPED_TRACE(k);
        EXPECT_EQ(M(p)->text.tree, tree);
        EXPECT_EQ(M(p)->text.refs, slots);
        EXPECT_EQ(fake.liveBlocks(), live);
    }
    // A build alone does not write the number, so the refresh is needed before the text can be
    // compared.
    CaptionRefreshValue(p);
    EXPECT_EQ(CaptionOf(p), "t = 2.50");
}

// --- Box ---------------------------------------------------------------------------------------

TEST_F(CaptionBox, MarginsRelayoutAndDrawing) {
    // Negative start values cannot be real margins, so the checks show that both outputs were
    // written.
    int mx = -1, my = -1;
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    CaptionTextMargins(m, &mx, &my);
    EXPECT_EQ(mx, DrawMetrics.textMarginX);
    EXPECT_EQ(my, DrawMetrics.textMarginY);
    // While printing the metrics are rescaled, and the margins follow them.
    const DrawMetricsRecord saved = DrawMetrics;
    DrawMetrics.textMarginX = 8;
    DrawMetrics.textMarginY = 4;
    CaptionTextMargins(m, &mx, &my);
    EXPECT_EQ(mx, 8);
    EXPECT_EQ(my, 4);
    // A text object's box has the same margins.
    GObj* text = gobjtest::FreeOfClass(kClassText, 17);
    ASSERT_NE(text, nullptr);
    mx = my = -1;
    CaptionTextMargins(text, &mx, &my);
    EXPECT_EQ(mx, 8);
    EXPECT_EQ(my, 4);
    DrawMetrics = saved;

    M(m)->text.x = 40;
    M(m)->text.y = 30;
    CaptionRefreshValue(m);
    MfsNode* tree = M(m)->text.tree;
    ASSERT_NE(tree, nullptr);
    CaptionRelayout(m);
    // Asked again because the metrics have been restored since; the margins of 8 and 4 no longer
    // hold.
    CaptionTextMargins(m, &mx, &my);
    EXPECT_EQ(m->bounds.left, 40);
    EXPECT_EQ(m->bounds.top, 30);
    // The stored position is the outer corner of the box, so both margins are added to the
    // content: width plus overhang across, top plus descent down.
    EXPECT_EQ(m->bounds.right, 40 + tree->width + tree->overhang + 2 * mx);
    EXPECT_EQ(m->bounds.bottom, 30 + tree->top + tree->descent + 2 * my);
    EXPECT_GT(tree->width, 0);
}

TEST_F(CaptionBox, DrawsAtTheBoxCornerPlusMargins) {
    CanvasPort canvas(64, 64);
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(30, 0);
    GObj* m = SceneMake(kRowDistance, {a, b});
    ASSERT_NE(m, nullptr);
    M(m)->part.num.value = 1;
    M(m)->part.num.valueDefined = 1;
    // Shows the value alone, which makes the first recorded draw the start of the number.
    M(m)->part.num.captionMode = 1;
    M(m)->text.x = 10;
    M(m)->text.y = 20;
    CaptionRefreshValue(m);
    CaptionRelayout(m);
    // Drops whatever was recorded while the caption was laid out, so that the first entry belongs
    // to the drawing below.
    text.draws.clear();
    CaptionDrawBox(m, &canvas.port, 1.0f, nullptr);
    ASSERT_FALSE(text.draws.empty());
    int mx, my;
    CaptionTextMargins(m, &mx, &my);
    EXPECT_EQ(text.draws[0].x, 10 + mx);
    // The tree's top is its height above the baseline, so the baseline lies that far below the
    // upper margin.
    EXPECT_EQ(text.draws[0].baseline, 20 + my + M(m)->text.tree->top);
}

// --- Providers ---------------------------------------------------------------------------------

class CaptionProviders : public CaptionTest {};

// Checks which provider each class row hands out, then what the two default providers return for a
// labelled point.
TEST_F(CaptionProviders, DefaultProvidersOnTheirClassRows) {
    GObj* a = ScenePoint(0, 0);
    LabelSetTextUser(a, u"A", 0);
    const int named[] = {1, 2, 3, 4, 5, 6, 9, 10, 12, 13};
    const int genus[] = {8, 15, 17, 19};
    for (int c : named) EXPECT_EQ(ObjClassTable[c].textArgs(a), DescrProviderNamed(a)) << c;
    for (int c : genus) EXPECT_EQ(ObjClassTable[c].textArgs(a), DescrProviderGenus(a)) << c;
    EXPECT_EQ(ObjClassTable[kClassMeasure].textArgs(a), CaptionMeasureTextArgs(a));

    const TextArgRoutines* r = DescrProviderNamed(a);
    // A non-null start value makes it visible that a provider without rows clears the pointer as
    // well as returning 0.
    const TextArgRow* rows = reinterpret_cast<const TextArgRow*>(1);
    EXPECT_EQ(r->forms(a, &rows), 0);
    EXPECT_EQ(rows, nullptr);
    int fa = -1, fb = -1, fc = -1;
    r->formFlags(a, 0, &fa, &fb, &fc);
    EXPECT_EQ(std::vector<int>({fa, fb, fc}), std::vector<int>({0, 1, 0}));
    a->label.style.size = 17;
    int reparse = -1, plain = -1, styled = -1, keep = -1;
    MfsStyle style{};
    // The last argument asks for the style too: it is copied from the label and reported through
    // the styled flag.
    MfsNode* t = r->formTree(a, 0, &reparse, &plain, &styled, &style, &keep, 1);
    EXPECT_EQ(Markup(t), "<T1xA>");
    EXPECT_EQ(styled, 1);
    EXPECT_EQ(style.size, 17);
    MfsTreeFree(t);
    // The genus provider prefixes the genus name in case 0.
    t = DescrProviderGenus(a)->formTree(a, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(Plain(t), "točke A");
    MfsTreeFree(t);
    // Asked with the style, a name below level 2 shows its parents' labels.
    GObj* b = ScenePoint(10, 0);
    GObj* seg = SceneMake(kRowSegment, {b, a});
    ASSERT_NE(seg, nullptr);
    // Confirms the starting state, since the check below is about a side effect: forming the
    // segment's name switches on the label of b.
    ASSERT_EQ(b->label.shown, 0);
    t = r->formTree(seg, 0, nullptr, nullptr, nullptr, &style, nullptr, 1);
    MfsTreeFree(t);
    EXPECT_EQ(b->label.shown, 1);
}

TEST_F(CaptionProviders, MeasurementRowsKindsAndSums) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    GObj* parameter = calctest::MakeParameter(2);
    ASSERT_NE(parameter, nullptr);
    GObj* calc = calctest::MakeCalculation("1+2", {});
    ASSERT_NE(calc, nullptr);
    const TextArgRoutines* r = CaptionMeasureTextArgs(m);
    // Copies the rows into plain vectors so that whole lists can be compared. The array stays with
    // the provider and is not freed.
    auto rowsOf = [&](GObj* o) {
        const TextArgRow* rows = nullptr;
        const int n = r->forms(o, &rows);
        std::vector<std::vector<int>> out;
        for (int i = 0; i < n; ++i) out.push_back({rows[i].subMode, rows[i].group, rows[i].item});
        return out;
    };
    using Rows = std::vector<std::vector<int>>;
    EXPECT_EQ(rowsOf(parameter), (Rows{{10, 27, 0}, {0, 27, 1}, {13, 27, 2}}));
    // Parameter, calculation and measurement share three rows; a calculation adds sub-mode 14 and
    // a measurement sub-mode 11.
    EXPECT_EQ(rowsOf(calc), (Rows{{10, 27, 0}, {0, 27, 1}, {13, 27, 2}, {14, 27, 3}}));
    EXPECT_EQ(rowsOf(m), (Rows{{10, 27, 0}, {0, 27, 1}, {13, 27, 2}, {11, 27, 4}}));

    // Sub-modes to kinds, for a measurement and a parameter.
    const int table[][3] = {{1, 1, 1},    {2, 11, 11},  {3, 10, 10},  {10, 10, 10}, {4, 13, 13},
                            {13, 13, 13}, {11, 11, 10}, {14, 11, 12}, {0, 12, 12},  {7, 12, 12}};
    for (const auto& row : table) {
        // Columns are the sub-mode, then its kind for a measurement and for a parameter. They
        // differ in two rows: 11 gives 11 against 10, and 14 gives 11 against 12.
        EXPECT_EQ(CaptionKindOfSubMode(m, row[0]), row[1]) << row[0];
        EXPECT_EQ(CaptionKindOfSubMode(parameter, row[0]), row[2]) << row[0];
    }
    int fa, fb, fc;
    r->formFlags(m, 10, &fa, &fb, &fc);
    EXPECT_EQ(std::vector<int>({fa, fb, fc}), std::vector<int>({0, 1, 0}));
    r->formFlags(m, 1, &fa, &fb, &fc);
    EXPECT_EQ(std::vector<int>({fa, fb, fc}), std::vector<int>({1, 1, 0}));
    // Stays undefined for the first two tree checks below as well, until the flag is set again
    // there.
    M(m)->part.num.valueDefined = 0;
    r->formFlags(m, 0, &fa, &fb, &fc);
    EXPECT_EQ(std::vector<int>({fa, fb, fc}), std::vector<int>({1, 0, 1}));

    // Value, value as a term of a sum (positive, negative, undefined), label and caption.
    auto tree = [&](int subMode) {
        MfsNode* t = r->formTree(m, subMode, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        std::string s = Plain(t);
        MfsTreeFree(t);
        return s;
    };
    EXPECT_EQ(tree(13), "nedefinirano");
    EXPECT_EQ(tree(0), "nedefinirano");
    M(m)->part.num.valueDefined = 1;
    EXPECT_EQ(tree(0), "3.150 cm");
    EXPECT_EQ(tree(13), " + 3.150 cm");
    // A negative term must not be joined with " + " nor show "-3": the sign becomes the joining
    // operator and the number follows without its own.
    M(m)->part.num.value = -3.15;
    const std::string negative = tree(13);
    EXPECT_EQ(negative.find(" + "), std::string::npos) << negative;
    EXPECT_NE(negative.find("3.150 cm"), std::string::npos) << negative;
    EXPECT_EQ(negative.find("-3"), std::string::npos) << negative;
    // The caption sub-mode gives the description only, without "=" and value.
    EXPECT_EQ(tree(11), "Udaljenost A do B");
    LabelSetTextUser(m, u"d", 0);
    EXPECT_EQ(tree(10), "d");
}

// --- References --------------------------------------------------------------------------------

namespace {

// Builds texts whose content refers to their parents, and owns what it puts into them: TearDown
// frees tree and list itself.
class CaptionRefs : public CaptionTest {
  protected:
    // A text (class 0, genus 17) with the parents and the tree, its reference list built.
    GObj* Text(std::initializer_list<GObj*> parents, MfsNode* tree) {
        GObjTemplate templ = {};
        templ.objClass = kClassText;
        templ.genus = 17;
        templ.opacity = 1.0f;
        uint16_t status;
        // Takes a fresh parent list, so the list a test used for numbering its references remains
        // the test's to free.
        GObj* t = GObjCreateWithParents(&templ, nullptr, gobjtest::Parents(parents), 0, nullptr, 1,
                                        0, &status, 0);
        EXPECT_NE(t, nullptr);
        if (!t) return nullptr;
        t->defined = 1;
        auto* text = reinterpret_cast<TextObject*>(t);
        MfsTreeFree(text->tree);  // the empty text creation made
        text->tree = tree;
        // The parent count bounds the list: a reference whose number is higher is not counted. The
        // order of the parents must match the numbers stored in the tree.
        CaptionRebuildRefList(int(parents.size()), &text->refs, tree);
        texts_.push_back(t);
        return t;
    }
    void TearDown() override {
        for (GObj* t : texts_) {
            auto* text = reinterpret_cast<TextObject*>(t);
            // The list only points at nodes of the tree, so both are freed here and both pointers
            // cleared before the base takes the sketch down.
            NodeSlotListFree(text->refs);
            text->refs = nullptr;
            MfsTreeFree(text->tree);
            text->tree = nullptr;
        }
        CaptionTest::TearDown();
    }
    std::vector<GObj*> texts_;
};

std::vector<intptr_t> visited;
// A plain function pointer cannot capture, so the visits are collected in a global that the test
// clears first. Returning 1 lets the walk go on.
int RecordVisit(MfsNode* node, void*) {
    visited.push_back(node->param);
    return 1;
}

// The alternative a reference now shows, or null once it has been cleared. The node must be a
// choice, as the cast is not checked, and the tree remains its owner.
MfsNode* AltOf(MfsNode* choice) {
    auto* c = static_cast<MfsChoiceNode*>(choice);
    return c->altCount ? c->alts[0].tree : nullptr;
}

}  // namespace

TEST_F(CaptionRefs, VisitOrderAndCounting) {
    // The parameter packs the sub-mode above sixteen bits and the parent number below: 0x10002 is
    // sub-mode 1 of parent 2, while plain 3 is sub-mode 0 of parent 3.
    MfsNode* tree = ReadTree(u"<H<?1x1<T'a'>><H<?1x10002<T'b'>>><?1x3<?1x4<T'c'>>><?1x5<T'd'>>>");
    ASSERT_NE(tree, nullptr);
    visited.clear();
    CaptionVisitRefs(tree, RecordVisit, nullptr);
    // Children before siblings; a choice is not entered (4 lies inside 3).
    EXPECT_EQ(visited, (std::vector<intptr_t>{1, 0x10002, 3, 5}));
    // Three parents: parent 5 is no reference.
    EXPECT_EQ(CaptionCountRefs(3, 0, nullptr, tree), 3);
    NodeSlotList* list = NodeSlotListNew(3);
    // Action 0 only counts, while action 2 also fills the list, splitting each parameter into
    // parent and sub-mode.
    ASSERT_EQ(CaptionCountRefs(3, 2, list, tree), 3);
    EXPECT_EQ(list->slots[1].parent, 2);
    EXPECT_EQ(list->slots[1].subMode, 1);
    EXPECT_EQ(list->slots[2].parent, 3);
    MfsNode* second = list->slots[1].node;
    list->slots[1].node = nullptr;
    // Action 3 finds the nodes again for a list that has lost them, which puts the same node back
    // into its slot.
    CaptionCountRefs(3, 3, list, tree);
    EXPECT_EQ(list->slots[1].node, second);
    // Action 1 empties the references but leaves their nodes in the tree, so the count after it is
    // still 3.
    CaptionCountRefs(3, 1, nullptr, tree);
    EXPECT_EQ(static_cast<MfsChoiceNode*>(second)->altCount, 0);
    EXPECT_EQ(CaptionCountRefs(3, 0, nullptr, tree), 3);
    NodeSlotListFree(list);
    // A list that cannot be allocated: counted without it.
    {
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        fake.FailAlways();
        NodeSlotList* none = reinterpret_cast<NodeSlotList*>(1);
        // The count is returned even when the list cannot be made, and the pointer is cleared so
        // that nobody uses the old value.
        EXPECT_EQ(CaptionRebuildRefList(3, &none, tree), 3);
        EXPECT_EQ(none, nullptr);
    }
    MfsTreeFree(tree);
}

TEST_F(CaptionRefs, NewRefsAddTheirParentOnce) {
    GObj* a = ScenePoint(0, 0);
    LabelSetTextUser(a, u"A", 0);
    GObj* b = ScenePoint(10, 0);
    LabelSetTextUser(b, u"B", 0);
    ArenaList parents = gobjtest::Parents({a});
    // b is not in the list yet, so it is appended as number 2, and sub-mode 1 gives the parameter
    // 65536 + 2 = 65538.
    MfsNode* rb = CaptionNewRef(&parents, b, 1);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(ArenaCountOf(parents), 2);
    EXPECT_EQ(rb->param, 1 * 65536 + 2);
    EXPECT_EQ(rb->typeParam, 1);
    EXPECT_EQ(Markup(AltOf(rb)), "<S<T1xB>>");  // in the label's style (none set here)
    // a is already number 1, so the list keeps its length and the parameter is simply 1.
    MfsNode* ra = CaptionNewRef(&parents, a, 0);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ArenaCountOf(parents), 2);
    EXPECT_EQ(ra->param, 1);
    MfsTreeFree(ra);
    MfsTreeFree(rb);
    ArenaFree(&parents);
}

// Takes one text through the life of its references: refreshed on change, stopped by an undefined
// value, scanned, stored, laid out and hit.
TEST_F(CaptionRefs, RefreshRebuildsOnlyWhatChanged) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    GObj* a = ScenePoint(0, 0);
    LabelSetTextUser(a, u"A", 0);
    ArenaList parents = 0;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    // The first reference numbers m as 1 and the next a as 2; Text must be given the parents in
    // that same order.
    MfsAppendChild(row, CaptionNewRef(&parents, m, 0));
    MfsAppendChild(row, CaptionNewRef(&parents, a, 0));
    GObj* t = Text({m, a}, row);
    ArenaFree(&parents);
    ASSERT_NE(t, nullptr);
    NodeSlotList* list = reinterpret_cast<TextObject*>(t)->refs;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    CaptionRefreshRefs(t);
    EXPECT_EQ(Plain(AltOf(list->slots[0].node)), "3.150 cm");
    // The alternatives' addresses serve as markers: an unchanged pointer means that the reference
    // was not rebuilt.
    MfsNode* valueAlt = AltOf(list->slots[0].node);
    MfsNode* nameAlt = AltOf(list->slots[1].node);
    // Nothing changed: nothing rebuilt.
    CaptionRefreshRefs(t);
    EXPECT_EQ(AltOf(list->slots[0].node), valueAlt);
    // The measurement changes: only its node is rebuilt.
    M(m)->part.num.value = 4;
    m->recomputeCount++;
    // The point counts as recomputed as well, yet its name keeps its alternative: here only the
    // value follows the recompute count.
    a->recomputeCount++;
    CaptionRefreshRefs(t);
    EXPECT_NE(AltOf(list->slots[0].node), valueAlt);
    EXPECT_EQ(Plain(AltOf(list->slots[0].node)), "4.000 cm");
    EXPECT_EQ(AltOf(list->slots[1].node), nameAlt);
    // An undefined value makes the text undefined and ends the walk: the name after it, which
    // lost its alternative, is not rebuilt until the value is defined again.
    MfsChoiceRemoveAlternative(list->slots[1].node, 1);
    ASSERT_EQ(AltOf(list->slots[1].node), nullptr);
    M(m)->part.num.valueDefined = 0;
    // No recompute count was raised, so the refresh must look at the defined state itself and not
    // rely on the counts.
    CaptionRefreshRefs(t);
    EXPECT_EQ(t->defined, 0);
    EXPECT_EQ(AltOf(list->slots[1].node), nullptr);
    M(m)->part.num.valueDefined = 1;
    CaptionRefreshRefs(t);
    EXPECT_EQ(t->defined, 1);
    EXPECT_EQ(Plain(AltOf(list->slots[1].node)), "A");

    // Counting and storing through the text; a scan clears the nodes its providers rebuild.
    EXPECT_EQ(CaptionRefsCount(t), 2);
    // Two references at four bytes each.
    EXPECT_EQ(CaptionRefsBytes(t), 8);
    MfsNode* first = list->slots[0].node;
    list->slots[0].node = nullptr;
    // Walks the text's tree again and restores the node that was taken out of the slot.
    CaptionRefsStore(t);
    EXPECT_EQ(list->slots[0].node, first);
    CaptionScanRefs(t);
    EXPECT_EQ(reinterpret_cast<TextObject*>(t)->pendingRecompute, 1);
    EXPECT_NE(AltOf(list->slots[0].node), nullptr);  // the value is rebuilt on change only
    EXPECT_EQ(AltOf(list->slots[1].node), nullptr);  // a name is rebuilt every time
    CaptionRefreshRefs(t);
    EXPECT_EQ(Plain(AltOf(list->slots[1].node)), "A");
    // The scan raised the pending flag, and the refresh that rebuilds the name lowers it again.
    EXPECT_EQ(reinterpret_cast<TextObject*>(t)->pendingRecompute, 0);

    // Rectangles of the references once laid out, and the hit of a list text.
    reinterpret_cast<TextObject*>(t)->x = 50;
    reinterpret_cast<TextObject*>(t)->y = 60;
    // Rectangles come from the laid-out tree, so the text has to be placed and measured before any
    // are asked for.
    CaptionRelayout(t);
    GObj* object = nullptr;
    Rect16 r0, r1;
    ASSERT_TRUE(CaptionRefRect(list, 0, t, &object, &r0));
    EXPECT_EQ(object, m);
    ASSERT_TRUE(CaptionRefRect(list, 1, t, &object, &r1));
    EXPECT_EQ(object, a);
    EXPECT_GE(r0.left, t->bounds.left);
    // The two references share one row, so the value must end before the name begins.
    EXPECT_LE(r0.right, r1.left);
    EXPECT_LE(r1.right, t->bounds.right);
    int index = -1;
    // The point is inside the second reference, yet nothing is found until the text's constraint
    // is 87.
    EXPECT_FALSE(
        CaptionRowsOfKind87(t, {int16_t(r1.left + 1), int16_t(r1.top + 1)}, &object, &index));
    const int saved = t->constraint;
    t->constraint = 87;
    ASSERT_TRUE(
        CaptionRowsOfKind87(t, {int16_t(r1.left + 1), int16_t(r1.top + 1)}, &object, &index));
    // The index counts from 0, so the second reference is 1, although its parent number in the
    // tree is 2.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(object, a);
    t->constraint = saved;
}

// Builds a small web around t in creation order to show that marks follow parents to children from
// t onward, through another text, and never reach its own parents.
TEST_F(CaptionRefs, TextDependentsAreMarkedAfterTheTextOnly) {
    GObj* a = ScenePoint(0, 0);
    GObj* before = SceneMake(kRowSegment, {a, ScenePoint(10, 0)});  // a child of a, before t
    ArenaList parents = 0;
    GObj* t = Text({a}, CaptionNewRef(&parents, a, 0));
    ArenaFree(&parents);
    ASSERT_NE(t, nullptr);
    GObj* u = Text({t}, CaptionNewRef(&parents, t, 0));  // quotes t
    ArenaFree(&parents);
    GObj* other = ScenePoint(50, 50);              // unrelated
    GObj* w = SceneMake(kRowSegment, {other, u});  // depends on t through u
    GObj* x = SceneMake(kRowSegment, {other, ScenePoint(60, 60)});
    ASSERT_NE(u, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(x, nullptr);
    // Counters are kept per mark flag starting at kMarkFlagFirst, so the flag is turned into an
    // index.
    const int bit = kLabelRenamedMark - kMarkFlagFirst;
    const int count = sketch->markCounts[bit];
    CaptionMarkTextDependents(t);
    const struct {
        GObj* obj;
        bool marked;
    } expected[] = {{a, false},     {before, false}, {t, true}, {u, true},
                    {other, false}, {w, true},       {x, false}};
    for (const auto& e : expected) EXPECT_EQ(MarkHasFlag(e.obj, kLabelRenamedMark) != 0, e.marked);
    // Exactly t, u and w gain the mark. Counting from the earlier total keeps marks set elsewhere
    // out of the sum.
    EXPECT_EQ(sketch->markCounts[bit], count + 3);
    // Marking again counts nothing twice.
    CaptionMarkTextDependents(t);
    EXPECT_EQ(sketch->markCounts[bit], count + 3);
    CaptionMarkClear(t);
    for (const auto& e : expected) EXPECT_EQ(MarkHasFlag(e.obj, kLabelRenamedMark), 0);
    EXPECT_EQ(sketch->markCounts[bit], count);
}

namespace {

// While null, the provider below reenters nothing; a test sets it only for the one refresh it
// wants to observe.
GObj* gInnerText = nullptr;
int gInnerPending = -1;

// A provider whose flags refresh another text: that text finds the first one refreshing.
void ReenteringFlags(GObj*, int, int* a, int* b, int* c) {
    *a = 1;
    *b = 0;
    *c = 0;
    if (gInnerText) {
        // Called in the middle of the outer text's refresh, and the inner pending flag is read at
        // once, before the outer refresh can finish.
        CaptionRefreshRefs(gInnerText);
        gInnerPending = reinterpret_cast<TextObject*>(gInnerText)->pendingRecompute;
    }
}
int NoForms(GObj*, const TextArgRow** rows) {
    if (rows) *rows = nullptr;
    return 0;
}
// Returns a new node on each call, since the caller takes ownership of the tree it asks for.
MfsNode* SmallTree(GObj*, int, int*, int*, int*, MfsStyle*, int*, int) {
    return MfsNewTextNodeW(nullptr, u"x", 1);
}
const TextArgRoutines kReentering = {NoForms, ReenteringFlags, SmallTree};
const TextArgRoutines* ReenteringProvider(GObj*) {
    return &kReentering;
}

}  // namespace

// Refreshing outer asks x for its flags, that call refreshes inner, and inner finds outer busy. It
// must then wait as pending instead of reading a half-built text.
TEST_F(CaptionRefs, ATextRefreshingItsReferencesLeavesDependentsPending) {
    gobjtest::ClassTableGuard rows;
    rows[kClassInterior].textArgs = ReenteringProvider;
    GObj* x = gobjtest::FreeOfClass(kClassInterior, 9);
    ASSERT_NE(x, nullptr);
    x->defined = 1;
    ArenaList parents = 0;
    GObj* outer = Text({x}, CaptionNewRef(&parents, x, 0));
    ArenaFree(&parents);
    ASSERT_NE(outer, nullptr);
    // The inner text refers to the outer one.
    rows[kClassText].textArgs = ReenteringProvider;
    GObj* inner = Text({outer}, CaptionNewRef(&parents, outer, 0));
    ArenaFree(&parents);
    ASSERT_NE(inner, nullptr);
    // From here texts answer with plain flags; with the reentering provider, inner's question
    // about outer would start another refresh of inner.
    rows[kClassText].textArgs = [](GObj*) -> const TextArgRoutines* {
        static const TextArgRoutines plain = {NoForms,
                                              [](GObj*, int, int* a, int* b, int* c) {
                                                  *a = 1;
                                                  *b = 0;
                                                  *c = 0;
                                              },
                                              SmallTree};
        return &plain;
    };
    // Set only now, so that building the two texts above did not already trigger the nested
    // refresh.
    gInnerText = inner;
    gInnerPending = -1;
    // Marks x as changed, which makes the outer refresh ask its provider.
    x->recomputeCount++;
    CaptionRefreshRefs(outer);
    EXPECT_EQ(gInnerPending, 1);  // the outer text was refreshing
    EXPECT_EQ(reinterpret_cast<TextObject*>(outer)->pendingRecompute, 0);
    // Turns the nested call off, so the next refresh of inner runs alone and can clear its pending
    // flag.
    gInnerText = nullptr;
    // Afterwards the inner text refreshes normally.
    CaptionRefreshRefs(inner);
    EXPECT_EQ(reinterpret_cast<TextObject*>(inner)->pendingRecompute, 0);
    // The busy state must end with the refresh, or texts that depend on outer would stay pending
    // for good.
    EXPECT_EQ(CaptionRefsRefreshing(outer), 0);
}

TEST_F(CaptionProviders, RowMarkupAndTheReferenceMenu) {
    GObj* m = Distance();
    ASSERT_NE(m, nullptr);
    // The returned tree is the caller's; the temporary pointer frees it once Plain has copied the
    // text.
    EXPECT_EQ(Plain(std::unique_ptr<MfsNode, MfsTreeFreer>(CaptionRowMarkup(1, m)).get()),
              "Vrijednost: 3.150 cm");
    // The measurement has four rows, numbered 0 to 3, so 4 is past the end and gives no tree.
    EXPECT_EQ(CaptionRowMarkup(4, m), nullptr);

    ShellServicesGuard shell(RecordingShellServices());
    ServiceLog().Clear();
    // The scripted answer is a row index, not a sub-mode: the rows are 10, 0, 13, 11, so answering
    // 2 selects sub-mode 13.
    ServiceLog().Script("UiFormulaPopupMenu", int64_t(2));
    // Matches no row's sub-mode, and the menu then opens on row 1, the value.
    int state = 99;
    EXPECT_TRUE(CaptionRefMenu(&state, m, {30, 40}));
    EXPECT_EQ(state, 13);  // value as a sum
    const auto calls = ServiceLog().Calls("UiFormulaPopupMenu");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], FakeArg{int64_t(4)});
    EXPECT_EQ(calls[0].args[2], FakeArg{int64_t(1)});  // the value row (sub-mode 0)
    ServiceLog().Script("UiFormulaPopupMenu", int64_t(-1));
    // A menu closed without a choice still counts as shown: the result is true and the state -1.
    EXPECT_TRUE(CaptionRefMenu(&state, m, {30, 40}));
    EXPECT_EQ(state, -1);
    // An object with fewer than two rows shows no menu.
    GObj* a = ScenePoint(0, 0);
    EXPECT_FALSE(CaptionRefMenu(&state, a, {30, 40}));
    EXPECT_EQ(state, -1);
    // Still the two calls made for the measurement: for the point the menu service was not asked
    // at all.
    EXPECT_EQ(ServiceLog().Calls("UiFormulaPopupMenu").size(), 2u);
    gobjtest::ClassTableGuard classes;
    classes[kClassPoint].textArgs = [](GObj*) -> const TextArgRoutines* {
        static const TextArgRow kOne[] = {{0, 27, 1}};
        static const TextArgRoutines one = {
            [](GObj*, const TextArgRow** rows) {
                *rows = kOne;
                return 1;
            },
            [](GObj*, int, int* fa, int* fb, int* fc) { *fa = *fb = *fc = 0; },
            [](GObj*, int, int*, int*, int*, MfsStyle*, int*, int) {
                return MfsNewTextNodeW(nullptr, u"x", 1);
            }};
        return &one;
    };
    // Reset so that the -1 below is seen to be written by this call and not left from an earlier
    // one.
    state = 99;
    EXPECT_FALSE(CaptionRefMenu(&state, a, {30, 40}));
    EXPECT_EQ(state, -1);
    EXPECT_EQ(ServiceLog().Calls("UiFormulaPopupMenu").size(), 2u);
}

TEST_F(CaptionBox, AHoveredReferenceGetsAMarquee) {
    CanvasPort canvas(200, 60);
    GObj* a = ScenePoint(0, 0);
    LabelSetTextUser(a, u"A", 0);
    GObjTemplate templ = {};
    templ.objClass = kClassText;
    templ.genus = 17;
    templ.opacity = 1.0f;
    ArenaList parents = 0;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    // Keeps the reference away from the left edge, leaving ordinary text beside it to check that
    // it is not marked.
    MfsNewTextNodeW(row, u"see ", 4);
    MfsAppendChild(row, CaptionNewRef(&parents, a, 0));
    uint16_t status;
    GObj* t = GObjCreateWithParents(&templ, nullptr, parents, 0, nullptr, 1, 0, &status, 0);
    ASSERT_NE(t, nullptr);
    auto* text = reinterpret_cast<TextObject*>(t);
    MfsTreeFree(text->tree);  // the empty text creation made
    text->tree = row;
    CaptionRebuildRefList(1, &text->refs, row);
    text->x = 20;
    text->y = 10;
    CaptionRelayout(t);
    Rect16 r;
    ASSERT_TRUE(CaptionRefRect(text->refs, 0, t, nullptr, &r));
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    CaptionDrawBox(t, &canvas.port, 1.0f, nullptr);
    EXPECT_EQ(plattest::RgbAt(canvas.View(), cx, cy), RGB(255, 255, 255));  // the fake draws no ink
    // Counts from 1, with 0 for none, so 1 means the reference at list index 0 whose rectangle was
    // taken above.
    text->refAnchor = 1;
    CaptionDrawBox(t, &canvas.port, 1.0f, nullptr);
    EXPECT_NE(plattest::RgbAt(canvas.View(), cx, cy), RGB(255, 255, 255));
    // Six pixels left of the rectangle lies over "see ", which must stay white: the marquee covers
    // only the reference.
    EXPECT_EQ(plattest::RgbAt(canvas.View(), r.left - 6, cy), RGB(255, 255, 255));
    // The text was filled by hand, so its list and tree are released by hand and the pointers
    // cleared before the sketch goes.
    NodeSlotListFree(text->refs);
    text->refs = nullptr;
    MfsTreeFree(text->tree);
    text->tree = nullptr;
}
