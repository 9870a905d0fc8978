// Object descriptions: decorated names, template arguments, lists and units, compared as markup.
#include "text/descr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/coordsys.h"
#include "calc/measure.h"
#include "calc/sampled.h"
#include "docfile/genusname.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/scene_objects.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// The tree is only read and stays the caller's. A null tree becomes the word "null", so a failed
// description can be compared like any other. In the markup, the figure before the x is the text's
// length in characters, in hexadecimal: "<T7xtočke A>" has 7, "<TCx (sakriveno)>" 12.
std::string Markup(MfsNode* tree) {
    if (!tree) return "null";
    MfsWriteContext ctx{};
    ctx.encoding = 8;
    return U8(WriteW(tree, &ctx));
}

// Markup of a tree, freed.
std::string Take(MfsNode* tree) {
    // The caller gives up the tree here. Null is passed on as well, since a failed parse leaves no
    // root.
    std::string s = Markup(tree);
    MfsTreeFree(tree);
    return s;
}

// A coordinate system (free, defined) whose parents are two axes, the vertical one first,
// labelled h (horizontal) and v.
struct AxesSystem {
    GObj* system;
    GObj* horizontal;
    GObj* vertical;
};
// Because the vertical axis is parent 1, a lookup that trusted the order would swap the names; the
// right answer can come only from each axis's horizontal flag. Any failure to make an axis returns
// nulls, so callers test system before using the rest.
AxesSystem MakeAxesSystem(const char16_t* h, const char16_t* v) {
    GObjTemplate templ = {};
    templ.objClass = kClassAxis;
    templ.genus = 36;
    uint16_t status;
    GObj* vAxis = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    GObj* hAxis = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    if (!vAxis || !hAxis) return {nullptr, nullptr, nullptr};
    reinterpret_cast<AxisObject*>(hAxis)->horizontal = 1;
    reinterpret_cast<AxisObject*>(vAxis)->horizontal = 0;
    Named(hAxis, h);
    Named(vAxis, v);
    templ.objClass = kClassCoordSystem;
    templ.genus = 34;
    GObj* system = GObjCreateWithParents(&templ, nullptr, gobjtest::Parents({vAxis, hAxis}), 0,
                                         nullptr, 1, 0, &status, 0);
    // The system is marked defined by hand, because no geometry stands behind it to be computed.
    if (system) system->defined = 1;
    return {system, hAxis, vAxis};
}

// Parses a narrow template about obj through the description callback.
struct Parsed {
    int rc;
    std::string markup;
};
Parsed Parse(GObj* obj, const char* templ) {
    // The callback learns which object the template is about only through this block, so it has to
    // outlive the parse; digits in the template count from this object.
    DescrParseData data = {obj, 0};
    MfsParseContext ctx{};
    ctx.argument = DescrArgCallback;
    ctx.encoding = 3;
    ctx.callerData = &data;
    // The root starts as null, so a parse that fails without making a tree still gives Take
    // something defined.
    MfsNode* root = nullptr;
    const int rc = MfsParseTemplateZ(&ctx, &root, templ);
    return {rc, Take(root)};
}

// The shared fixture gives each test a new sketch and switches italic labels off, since with them
// on a name gains a style wrapper, as in "<SS2<T1xq>>". TearDown restores the old value even when
// a test has switched italics on again.
class DescrTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings_ = SketchCurrentSettings();
        ASSERT_NE(settings_, nullptr);
        italic_ = settings_->italicMathLabels;
        const_cast<DocSettingsBlock*>(settings_)->italicMathLabels = 0;  // upright: plain markup
    }
    void TearDown() override {
        const_cast<DocSettingsBlock*>(settings_)->italicMathLabels = italic_;
    }
    ScopedSketch sketch;
    const DocSettingsBlock* settings_ = nullptr;
    int italic_ = 0;
};

// The derived fixtures add nothing; they only sort the tests into named groups that can be run
// separately.
class DescrNames : public DescrTest {};
class DescrArgs : public DescrTest {};
class DescrLists : public DescrTest {};
class DescrUnits : public DescrTest {};
class DescrSteps : public DescrTest {};

}  // namespace

TEST_F(DescrNames, DecorationsFollowTheKindOfADerivedName) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 100, 0);
    GObj* c = NamedPoint(u"C", 0, 100);
    GObj* tri = SceneMake(8, {a, b, c});
    ASSERT_NE(tri, nullptr);
    // A triangle named by its vertices (level 2).
    ASSERT_EQ(LabelSetText(tri, u"ABC", 0), 0);
    // LabelSetText gives the triangle its letters, but decoration depends on the label's level, so
    // the level is set by hand to that of a name derived from the vertices.
    tri->label.level = kLabelDerived;
    struct Case {
        GObj* obj;
        const char* markup;
    };
    // The points carry typed names and stay bare, while the other objects take theirs from their
    // parents and gain a sign for their kind: a wrapper around the name, or a symbol in a row
    // before it.
    const Case cases[] = {
        {a, "<T1xA>"},
        {SceneMake(kRowSegment, {a, b}), "<SO2<T2xAB>>"},
        {SceneMake(kRowLine, {a, b}), "<SO4<T2xAB>>"},
        {SceneMake(kRowRay, {a, b}), "<SO3<T2xAB>>"},
        {SceneMake(kRowCircle, {a, b}), "<H<!100><T2xAB>>"},
        {SceneMake(93, {a, b, c}), "<SO5<T3xABC>>"},  // the arc through three points
        {tri, "<H<!102><T3xABC>>"},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.obj, nullptr);
        EXPECT_EQ(Take(DescrObjectMarkup(k.obj, nullptr, kDescrNoCase, 0)), k.markup);
    }
    // A typed name is not decorated.
    GObj* typed = Named(SceneMake(kRowSegment, {b, c}), u"s");
    EXPECT_EQ(Take(DescrObjectMarkup(typed, nullptr, kDescrNoCase, 0)), "<T1xs>");
    // The node is appended to a parent when one is given.
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    MfsNode* name = DescrObjectMarkup(a, row, kDescrNoCase, 0);
    EXPECT_EQ(name->parent, row);
    MfsTreeFree(row);
}

TEST_F(DescrNames, GenusNamesPrefixByCase) {
    GObj* a = NamedPoint(u"A");
    GObj* seg = SceneMake(kRowSegment, {a, NamedPoint(u"B", 100, 0)});
    struct Case {
        GObj* obj;
        int form;
        const char* markup;
    };
    // Form -1 writes the name alone, 0 puts the kind before it in the genitive and 1 in the
    // accusative. Before a plain name the word and the name join in one text node; a decorated
    // name keeps its own node, so the two stand in a row.
    const Case cases[] = {
        {a, -1, "<T1xA>"},
        {a, 0, "<T7xtočke A>"},  // an undecorated name takes the genitive
        {a, 1, "<T7xtočku A>"},
        {seg, -1, "<SO2<T2xAB>>"},
        {seg, 0, "<SO2<T2xAB>>"},  // a decorated name stands alone in case 0
        {seg, 1, "<H<T7xdužinu ><SO2<T2xAB>>>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.form);
        EXPECT_EQ(Take(DescrObjectMarkup(k.obj, nullptr, k.form, 0)), k.markup);
    }
}

TEST_F(DescrNames, AngleMarksTakeTheAngleSignUnlessNamedLikeAnAngle) {
    GObj* v = NamedPoint(u"V", 100, 100);
    // The vertex is the middle parent, with one point on each arm.
    GObj* mark = SceneMake(116, {NamedPoint(u"P", 200, 100), v, NamedPoint(u"Q", 100, 200)});
    ASSERT_NE(mark, nullptr);
    const std::string unnamed = Take(DescrObjectMarkup(mark, nullptr, kDescrNoCase, 0));
    // Searching from the end but starting at position 0 can match only at the front, so this asks
    // whether the markup begins with the sign; the rest of an unnamed mark's description is left
    // open.
    EXPECT_EQ(unnamed.rfind("<H<!D0>", 0), 0u) << unnamed;
    // A Greek letter, an x or a label that already has the angle sign reads as an angle by itself.
    // "A" could be taken for a point, so it gets the sign.
    const struct {
        const char16_t* label;
        const char* markup;
    } cases[] = {
        {u"A", "<H<!D0><T1xA>>"},
        {u"α", "<T1xα>"},
        {u"x", "<T1xx>"},
        {u"∠PVQ", "<T4x∠PVQ>"},
    };
    for (const auto& k : cases) {
        Named(mark, k.label);
        EXPECT_EQ(Take(DescrObjectMarkup(mark, nullptr, kDescrNoCase, 0)), k.markup);
    }
}

TEST_F(DescrNames, FunctionPlotsByPlotMode) {
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_NE(f, nullptr);
    Named(f, u"f");
    GObj* system = plottest::MakeSystem(100, 100, 10, 10);
    GObj* plot = plottest::MakePlot({f}, system, -1, 1, 10);
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->objClass, kClassSampled);
    ASSERT_TRUE(GenusIsA(plot->genus, kGenusFunctionPlot)) << plot->genus;
    // The level is set by hand so that the plot is named by a description of its function and
    // variables and not by a label of its own.
    plot->label.level = kLabelDescribed;
    // Polar modes name their variables by letter (theta and r).
    plottest::AsCurve(plot)->domain.form = 2;
    EXPECT_EQ(Take(DescrObjectMarkup(plot, nullptr, kDescrNoCase, 0)), "<H<T5xr = f><(<!71>>>");
    // Form 3 exchanges the roles: theta is now the value and r the variable. Theta is a symbol
    // node, so it cannot join the text " = f" the way a letter does.
    plottest::AsCurve(plot)->domain.form = 3;
    EXPECT_EQ(Take(DescrObjectMarkup(plot, nullptr, kDescrNoCase, 0)),
              "<H<!71><T4x = f><(<T1xr>>>");
    // Inside a custom tool modes 0 and 1 name their variables by letter too.
    sketch->toolDocActive = 1;
    plottest::AsCurve(plot)->domain.form = 0;
    EXPECT_EQ(Take(DescrObjectMarkup(plot, nullptr, kDescrNoCase, 0)), "<H<T5xy = f><(<T1xx>>>");
    plottest::AsCurve(plot)->domain.form = 1;
    EXPECT_EQ(Take(DescrObjectMarkup(plot, nullptr, kDescrNoCase, 0)), "<H<T5xx = f><(<T1xy>>>");
    sketch->toolDocActive = 0;
    // Outside a tool they name the system's axes; this system has none, so there is no name.
    EXPECT_EQ(DescrObjectMarkup(plot, nullptr, kDescrNoCase, 0), nullptr);

    // A system whose parents are its named axes.
    GObj* named = MakeAxesSystem(u"h", u"v").system;
    ASSERT_NE(named, nullptr);
    GObj* onAxes = plottest::MakePlot({f}, named, -1, 1, 10);
    ASSERT_NE(onAxes, nullptr);
    onAxes->label.level = kLabelDescribed;
    // The name, and the domain ("d") and range ("r") variables.
    const struct {
        int form;
        int tool;
        const char* markup;
        const char* d;
        const char* r;
    } cases[] = {
        {0, 0, "<H<T5xv = f><(<T1xh>>>", "<T1xh>", "<T1xv>"},
        {1, 0, "<H<T5xh = f><(<T1xv>>>", "<T1xv>", "<T1xh>"},
        {0, 1, "<H<T5xy = f><(<T1xx>>>", "<T1xx>", "<T1xy>"},
        {1, 1, "<H<T5xx = f><(<T1xy>>>", "<T1xy>", "<T1xx>"},
        {2, 0, "<H<T5xr = f><(<!71>>>", "<!71>", "<T1xr>"},
        {2, 1, "<H<T5xr = f><(<!71>>>", "<!71>", "<T1xr>"},
        {3, 0, "<H<!71><T4x = f><(<T1xr>>>", "<T1xr>", "<!71>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.form << " " << c.tool);
        sketch->toolDocActive = c.tool;
        plottest::AsCurve(onAxes)->domain.form = c.form;
        EXPECT_EQ(Take(DescrObjectMarkup(onAxes, nullptr, kDescrNoCase, 0)), c.markup);
        // The digit after the letter chooses the object, and 0 is the plot itself. Asking for each
        // variable alone checks that it agrees with the whole name.
        EXPECT_EQ(Parse(onAxes, "<%'d0'>").markup, c.d);
        EXPECT_EQ(Parse(onAxes, "<%'r0'>").markup, c.r);
    }
    sketch->toolDocActive = 0;
}

// --- Arguments ---------------------------------------------------------------------------------

TEST_F(DescrArgs, ParentDigitsAndGenusNames) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 100, 0);
    GObj* seg = SceneMake(kRowSegment, {a, b});
    // The case marker is a character constant, made into a string here so that it can be spliced
    // into a template.
    const std::string marker(1, char(GenusCaseMarker));
    // The segment's parents are A and B, so 1 and 2 name them and 0 the segment itself. A digit
    // past the last parent, or a letter the callback does not know, ends the parse with code 3 and
    // no tree.
    const struct {
        const char* templ;
        int rc;
        const char* markup;
    } cases[] = {
        {"<H<%1><%2>>", 0, "<H<T1xA><T1xB>>"},
        {"<%'12'>", 0, "<T1xB>"},  // the last digit counts
        {"<%0>", 0, "<SO2<T2xAB>>"},
        {"<%3>", 3, "null"},  // parent 3 of two
        {"<%'L1'>", 0, "<T7xtočke A>"},
        {"<%'L9'>", 3, "null"},
        {"<%'Q1'>", 3, "null"},
        {"<%'ZZ'>", 3, "null"},
        {"<%'+'>", 3, "null"},
        {"<%[R<T'q'>]>", 0, "<T1xq>"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.templ);
        const Parsed p = Parse(seg, k.templ);
        EXPECT_EQ(p.rc, k.rc);
        EXPECT_EQ(p.markup, k.markup);
    }
    // The letter after the marker picks the case, counting from a: b is form 1, so the accusative
    // "točku" replaces the genitive that plain L1 gives. The final 1 is still the parent digit.
    const std::string withCase = "<%'L" + marker + "b1'>";
    EXPECT_EQ(Parse(seg, withCase.c_str()).markup, "<T7xtočku A>");
    // "I" wraps in italics when the sketch's option is on.
    const_cast<DocSettingsBlock*>(settings_)->italicMathLabels = 1;
    EXPECT_EQ(Parse(seg, "<%[I<T'q'>]>").markup, "<SS2<T1xq>>");
}

TEST_F(DescrArgs, AxesVariablesHeadsAndStoredNumbers) {
    const AxesSystem axes = MakeAxesSystem(u"x", u"y");
    GObj* system = axes.system;
    GObj* xAxis = axes.horizontal;
    ASSERT_NE(system, nullptr);
    GObj* a = NamedPoint(u"A");
    // The scene may refuse a segment with a system as its parent. In that case the system is asked
    // about itself, with digit 0 in place of 1, and the axis checks stay the same.
    GObj* onSystem = SceneMake(kRowSegment, {system, a});  // any object with the system as parent 1
    GObj* holder = onSystem ? onSystem : system;
    const int digit = onSystem ? 1 : 0;
    const std::string x = std::string("<%'X") + char('0' + digit) + "'>";
    const std::string y = std::string("<%'Y") + char('0' + digit) + "'>";
    EXPECT_EQ(Parse(holder, x.c_str()).markup, "<T1xx>");
    EXPECT_EQ(Parse(holder, y.c_str()).markup, "<T1xy>");
    EXPECT_EQ(Parse(a, "<%'X0'>").rc, 3);  // not a coordinate system
    sketch->toolDocActive = 1;
    // The axis is renamed to h, and yet the answer stays x: inside a tool the letter is used
    // whatever the axis is called.
    Named(xAxis, u"h");
    EXPECT_EQ(Parse(holder, x.c_str()).markup, "<T1xx>");  // the letter inside a tool
    sketch->toolDocActive = 0;

    // Functions: the variables of their kind; "N" the head; "+" the formula in its variable.
    GObj* f = Named(calctest::MakeFunction("x^2", {}, 1), u"g");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(reinterpret_cast<CalcObject*>(f)->form, 1);
    EXPECT_EQ(Parse(f, "<%'d0'>").markup, "<T1xy>");
    EXPECT_EQ(Parse(f, "<%'r0'>").markup, "<T1xx>");
    // The head is the name followed by its variable in brackets, here g(y). The formula below is
    // written in that variable too, so "x^2" comes out as y squared.
    EXPECT_EQ(Parse(f, "<%'N0'>").markup, "<H<T1xg><(<H<T1xy>>>>");
    EXPECT_EQ(Parse(f, "<%'+0'>").markup, "<H<+<T1xy><T1x2>>>");
    EXPECT_EQ(Parse(a, "<%'d0'>").rc, 3);
    EXPECT_EQ(Parse(a, "<%'N0'>").rc, 3);

    // "TA": the number at byte 16 and the unit at byte 24 of the values list.
    GObj* stored = NamedPoint(u"R");
    // Words 4 and 5 are bytes 16 to 23 and hold the number with its low half first; word 6, at
    // byte 24, is the unit. The other words only bring the list to its full size.
    const uint32_t words[8] = {0, 0, 0, 0, 0, 0x403E0000, 1, 0};  // 30.0, unit 1 (degrees)
    for (uint32_t w : words) ASSERT_EQ(ArenaAppend(&stored->values, w), 1);
    EXPECT_EQ(Parse(stored, "<%'TA'>").markup, "<T3x30°>");
    GObj* bare = NamedPoint(u"S");
    EXPECT_EQ(Parse(bare, "<%'TA'>").markup, "<0>");  // an empty node
}

// --- Lists -------------------------------------------------------------------------------------

TEST_F(DescrLists, LimitsSeparatorsAndKinds) {
    std::vector<GObj*> pts;
    const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"};
    // Every second point is raised by 10, so neighbouring points never lie on one line.
    for (int i = 0; i < 8; ++i) pts.push_back(NamedPoint(names[i], 10.0 * i, (i % 2) * 10.0));
    GObj* octagon = SceneMake(8, {pts[0], pts[1], pts[2], pts[3], pts[4], pts[5], pts[6], pts[7]});
    ASSERT_NE(octagon, nullptr);
    // Eight parents: six names, then ", …" (no " i ": the list does not reach its end).
    EXPECT_EQ(Parse(octagon, "<%'@1'>").markup,
              "<H<T1xA><T2x, ><T1xB><T2x, ><T1xC><T2x, ><T1xD><T2x, ><T1xE><T2x, ><T1xF>"
              "<T3x, …>>");
    // Three names fit within the limit, so the last is joined by " i " where the earlier ones have
    // a comma.
    GObj* tri = SceneMake(8, {pts[0], pts[1], pts[3]});
    EXPECT_EQ(Parse(tri, "<%'@1'>").markup, "<H<T1xA><T2x, ><T1xB><T3x i ><T1xD>>");
    // With four parents the half is n = 2, so kind 3 pairs A with C and B with D, where kind 2
    // pairs neighbours.
    GObj* quad = SceneMake(8, {pts[0], pts[1], pts[2], pts[3]});
    // Kind 2: pairs 0 -> 1, 2 -> 3; kind 3: i -> i + n with n = 2; kinds 4 and 5 the halves.
    EXPECT_EQ(Take(DescrList(quad, 2, DescrNameNested)),
              "<H<H<T1xA><!20><!AE><!20><T1xB>><T3x i ><H<T1xC><!20><!AE><!20><T1xD>>>");
    EXPECT_EQ(Take(DescrList(quad, 3, DescrNameNested)),
              "<H<H<T1xA><!20><!AE><!20><T1xC>><T3x i ><H<T1xB><!20><!AE><!20><T1xD>>>");
    EXPECT_EQ(Take(DescrList(quad, 4, DescrNameNested)), "<H<T1xA><T3x i ><T1xB>>");
    EXPECT_EQ(Take(DescrList(quad, 5, DescrNameNested)), "<H<T1xC><T3x i ><T1xD>>");
    // Kind 6: per map the image list in braces.
    EXPECT_EQ(Take(DescrList(quad, 6, DescrNameNested)), "<H<{<H<T1xC><T2x, ><T1xD>>>>");
    // Kind 7: the children (B is a vertex of the octagon, the triangle and the quadrilateral).
    const std::string children = Take(DescrList(pts[1], 7, DescrNameNested));
    // The names and order of the children are left open; it is enough that the list has several
    // items and reaches its end.
    EXPECT_NE(children.find("<T3x i >"), std::string::npos) << children;
    // Construction 17 skips its first parent.
    const int saved = quad->constraint;
    // The number is changed only for this one call and put back at once, because the sketch still
    // treats the object as the polygon it was built as.
    quad->constraint = 17;
    EXPECT_EQ(Take(DescrList(quad, 1, DescrNameNested)), "<H<T1xB><T2x, ><T1xC><T3x i ><T1xD>>");
    quad->constraint = saved;
    // An unknown kind gives no tree, not an empty list.
    EXPECT_EQ(DescrList(quad, 8, DescrNameNested), nullptr);
}

TEST_F(DescrLists, AFailedItemFreesThePartialRow) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // An item callback reports success by a non-zero result and hands over its node through out; a
    // zero result stops the list.
    auto item = [](void*, int i, MfsNode** out) -> int {
        // Items 0 and 1 are already in the row when this one fails, so the join has to free the
        // row together with both of them.
        if (i == 2) return 0;
        *out = MfsNewTextNodeW(nullptr, u"x", 1);
        return *out != nullptr;
    };
    const size_t before = fake.liveBlocks();
    EXPECT_EQ(DescrListJoin(item, nullptr, 4, 6, 1), nullptr);
    EXPECT_EQ(fake.liveBlocks(), before);
    // Out of memory at each allocation of a whole list: nothing is kept.
    GObj* a = NamedPoint(u"A");
    GObj* tri = SceneMake(8, {a, NamedPoint(u"B", 10, 0), NamedPoint(u"D", 0, 10)});
    ASSERT_NE(tri, nullptr);
    // Without this first run, label trees created in a failing pass would stay with the points and
    // raise the count of live blocks, and that would look like a leak.
    MfsTreeFree(DescrList(tri, 1, DescrNameNested));  // the vertices' label trees are made once
    for (long k = 0;; ++k) {
        fake.SucceedAlways();
        const size_t live = fake.liveBlocks();
        // From allocation k on every request fails. The loop raises k until the list needs no more
        // than k allocations, and that pass ends it.
        fake.FailFrom(k);
        MfsNode* list = DescrList(tri, 1, DescrNameNested);
        // Memory is made available again before anything else runs, since writing the markup
        // allocates too.
        fake.SucceedAlways();
        if (list) {
            EXPECT_EQ(Markup(list), "<H<T1xA><T2x, ><T1xB><T3x i ><T1xD>>");
            MfsTreeFree(list);
            break;
        }
        EXPECT_EQ(fake.liveBlocks(), live) << k;
        // The limit ends the test if the list can never be built.
        ASSERT_LT(k, 200);
    }
}

// --- Units -------------------------------------------------------------------------------------

TEST_F(DescrUnits, EveryShapeInEachUnit) {
    auto* settings = const_cast<DocSettingsBlock*>(settings_);
    const int savedAngle = settings->angleUnit, savedDistance = settings->distanceUnit;
    struct Case {
        // The first two numbers are the powers of the angle unit and of the distance unit. Angle
        // unit 0 is radians, while 1 and 2 both write the degree sign; distance unit 0 is pixels,
        // 1 centimetres and 2 inches.
        int a, b, angleUnit, distanceUnit;
        const char* markup;
    };
    // A single unit to the first power is written after a space or as the degree sign, and a
    // higher power gets an exponent. Powers 1 and -1 together make a fraction: -1, 1 is
    // centimetres over degrees. Two powers of -1 stay a product with exponents.
    const Case cases[] = {
        {0, 0, 1, 1, "<0>"},
        {1, 0, 0, 1, "<T9x radijani>"},
        {1, 0, 1, 1, "<!B0>"},
        {1, 0, 2, 1, "<!B0>"},
        {2, 0, 0, 1, "<H<T1x ><+<T3xrad><T1x2>>>"},
        {0, 1, 1, 0, "<T8x pikseli>"},
        {0, 1, 1, 1, "<T3x cm>"},
        {0, 1, 1, 2, "<T4x in.>"},
        {0, 2, 1, 1, "<H<T1x ><+<T2xcm><T1x2>>>"},
        {0, 3, 1, 2, "<H<T1x ><+<T2xin><T1x3>>>"},
        {1, 1, 0, 1, "<H<T3x cm><!D7><T3xrad>>"},
        {-1, -1, 0, 0, "<H<T1x ><+<T4xpiks><T2x-1>><!D7><+<T3xrad><T2x-1>>>"},
        {-1, 1, 1, 1, "<H<T1x ><S+2</<T2xcm><T9xstupnjevi>>>>"},
        {1, -1, 0, 1, "<H<T1x ><S+2</<T3xrad><T2xcm>>>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.a << "," << c.b << " units " << c.angleUnit << "," << c.distanceUnit);
        // The node is built from the sketch's current settings and not from arguments, so each
        // case writes its units there first.
        settings->angleUnit = c.angleUnit;
        settings->distanceUnit = c.distanceUnit;
        EXPECT_EQ(Take(DescrUnitNode(c.a, c.b, nullptr)), c.markup);
    }
    // The fixture restores only the italic option, so the units are put back here.
    settings->angleUnit = savedAngle;
    settings->distanceUnit = savedDistance;
}

// --- Step descriptions -------------------------------------------------------------------------

namespace {

// The placeholder source is installed as a plain function, which cannot carry state of its own, so
// what it sees is kept in these two variables.
std::vector<std::string> describeCalls;
// A depth of -1 means the source has not been called, which no real nesting depth can be confused
// with.
int describeDepth = -1;

// "^" placeholders: "<letter><form>" as text, the depth seen recorded.
int RecordingDescribeArg(int letter, int form, void* context, int count, char16_t* destination) {
    describeDepth = DescrNestingDepth();
    // The context is read as the address of an object pointer, so whatever block the parser passes
    // must begin with the object.
    GObj* obj = *static_cast<GObj**>(context);
    describeCalls.push_back(std::string(1, char(letter)) + std::to_string(form) +
                            (obj ? "" : " no object"));
    const char16_t text[] = {char16_t(letter), char16_t(u'0' + form)};
    // The source is asked twice for each placeholder: first without a buffer, for the length, then
    // again to fill it. Both calls are recorded, hence the doubled entries expected below.
    if (!destination) return 2;
    // At most count characters are written and no terminating zero is added, so the caller has to
    // go by the returned length.
    for (int i = 0; i < count && i < 2; ++i) destination[i] = text[i];
    return count < 2 ? count : 2;
}

// A node passed in belongs to the parse from then on, whether or not the template uses it; only
// the finished tree comes back and is freed here.
std::string Step(GObj* obj, const char16_t* templ, int step, MfsNode* node = nullptr) {
    return Take(DescrParseForObject(obj, templ, step, node));
}

}  // namespace

TEST_F(DescrSteps, StepArgumentsAndTheNestingDepth) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 10, 0);
    GObj* seg = SceneMake(kRowSegment, {a, b});
    EXPECT_EQ(Step(seg, u"<%#>", 3), "<T3x3. >");
    // Step 0 means there is no number to show, and the argument becomes an empty node where it
    // might have failed the parse.
    EXPECT_EQ(Step(seg, u"<%#>", 0), "<0>");
    // "=": the heading with the step number and the bold name.
    EXPECT_EQ(Step(seg, u"<%=>", 2), "<H<T8x2. Neka ><SW2O2<T2xAB>><T3x = >>");
    // A typed and shown label is quoted and coloured instead.
    LabelShow(a, 1, nullptr, 0);
    EXPECT_EQ(Step(a, u"<%&>", 0), "<SW2R80G1L1<T3x“A”>>");
    // Hidden again, the label loses its quotes and colour and only the bold style stays, so the
    // test depends on visibility and not on how the name was typed.
    LabelShow(a, 0, nullptr, 0);
    EXPECT_EQ(Step(a, u"<%&>", 0), "<SW2<T1xA>>");
    // The rest of "&" is the name's template.
    EXPECT_EQ(Step(seg, u"<%'&<%1>'>", 0), "<SW2<T1xA>>");
    // "*": hidden objects are marked.
    EXPECT_EQ(Step(seg, u"<%*>", 0), "<0>");
    seg->hidden = 1;
    EXPECT_EQ(Step(seg, u"<%*>", 0), "<TCx (sakriveno)>");
    seg->hidden = 0;
    // "$": the caller's node moved into place; an unused one is freed.
    EXPECT_EQ(Step(seg, u"<H<%$><T'!'>>", 0, MfsNewTextNodeW(nullptr, u"q", 1)), "<T2xq!>");
    EXPECT_EQ(Step(seg, u"<T'!'>", 0, MfsNewTextNodeW(nullptr, u"q", 1)), "<T1x!>");

    // "^" through the placeholder source, at depth 1; the depth is 0 again after the parse.
    DescrDescribeArgOverride(RecordingDescribeArg);
    describeCalls.clear();
    const std::string marker(1, char(GenusCaseMarker));
    // The letter after the marker is the case, counted from a: c gives form 2. Without a marker
    // the form is 0.
    const std::u16string withCase = u"<%'^B" + U16(marker) + u"c'>";
    EXPECT_EQ(Step(seg, u"<%'^b'>", 0), "<T2xb0>");
    EXPECT_EQ(Step(seg, withCase.c_str(), 0), "<T2xB2>");
    EXPECT_EQ(describeCalls, (std::vector<std::string>{"b0", "b0", "B2", "B2"}));
    EXPECT_EQ(describeDepth, 1);
    EXPECT_EQ(DescrNestingDepth(), 0);
    // A failing parse after a placeholder: nothing, and the depth is restored.
    describeDepth = -1;
    // The unknown letter comes after the placeholder, so the depth has already been raised when
    // the parse fails. The recorded 1 proves the placeholder was reached.
    EXPECT_EQ(DescrParseForObject(seg, u"<H<%'^b'><%'Q9'>>", 0, nullptr), nullptr);
    EXPECT_EQ(describeDepth, 1);
    EXPECT_EQ(DescrNestingDepth(), 0);
    {
        // With an outer depth of 4, the parse must return to 4; resetting the depth to 0 would
        // pass the earlier checks but fail here.
        DescrDepthScope outer(4);
        EXPECT_EQ(DescrParseForObject(seg, u"<%'Q9'>", 0, nullptr), nullptr);
        EXPECT_EQ(DescrNestingDepth(), 4);
    }
    EXPECT_EQ(DescrNestingDepth(), 0);
    DescrDescribeArgOverride(nullptr);
}

TEST_F(DescrSteps, NameTemplatesAndKindNodes) {
    char16_t out[128];
    GObj* a = NamedPoint(u"A");
    DescrNameTemplate(a, out, 128);
    EXPECT_EQ(std::u16string(out), u"<%0>");
    GObj* f = calctest::MakeFunction("x^2", {});
    ASSERT_NE(f, nullptr);
    DescrNameTemplate(f, out, 128);
    // A function's template is its name, its variable in brackets, an equals sign and its formula,
    // each filled in later by the argument callback.
    EXPECT_EQ(std::u16string(out), u"<H<%0><T'('><%2xd0><T') = '><%2x+0>>");
    GObj* data = calctest::MakeDataFunction();
    ASSERT_NE(data, nullptr);
    DescrNameTemplate(data, out, 128);
    // A data function has no formula to show, so its template ends after the bracket.
    EXPECT_EQ(std::u16string(out), u"<H<%0><T'('><%2xd0><T')'>>");
    // The size includes the terminating zero: with 4 there is room for three characters, and the
    // result is the number written.
    EXPECT_EQ(DescrNameTemplate(f, out, 4), 3);
    EXPECT_EQ(out[3], 0);
    // The construction's step: a midpoint of A and B.
    GObj* b = NamedPoint(u"B", 10, 0);
    GObj* mid = Named(SceneMake(kRowMidpoint, {SceneMake(kRowSegment, {a, b})}), u"M");
    ASSERT_NE(mid, nullptr);
    // Only two fragments are checked, the opening word and the word for a midpoint, so the rest of
    // the sentence may change without breaking the test.
    const std::string step = Take(DescrKindNode(mid, nullptr));
    EXPECT_NE(step.find("Neka "), std::string::npos) << step;
    EXPECT_NE(step.find("polovište"), std::string::npos) << step;
}

TEST_F(DescrNames, AMeasurementIsNamedByItsCaptionNamePart) {
    GObj* a = NamedPoint(u"A");
    GObj* line =
        Named(SceneMake(kRowLine, {NamedPoint(u"P", 0, 100), NamedPoint(u"Q", 100, 100)}), u"B");
    // This measurement is the distance from a point to a line, with the point as first parent; the
    // description names them in that order.
    GObj* m = SceneMake(44, {a, line});
    ASSERT_NE(m, nullptr);
    auto* mo = reinterpret_cast<MeasureObject*>(m);
    // With caption mode 0 and this item, the name is made from the caption's own name part, a
    // sentence that names both parents in turn.
    mo->part.captionItem = 2;
    mo->part.num.captionMode = 0;
    EXPECT_EQ(Take(DescrObjectMarkup(m, nullptr, kDescrNoCase, 0)),
              "<H<TBxUdaljenost ><T1xA><T4x do ><T1xB>>");
    // Describing a caption parses a template inside the description, so the nesting depth has to
    // be back at 0 afterwards.
    EXPECT_EQ(DescrNestingDepth(), 0);
    // Other caption modes name it by its label.
    mo->part.num.captionMode = 1;
    Named(m, u"d");
    EXPECT_EQ(Take(DescrObjectMarkup(m, nullptr, kDescrNoCase, 0)), "<T1xd>");
}
