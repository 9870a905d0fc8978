// Object labels: the record and its levels, markup, derived names and their propagation, the
// stored record, and automatic names.
#include "text/label.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docfile/genusname.h"
#include "docfile/pickle.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/mark.h"
#include "kernel/nesting.h"
#include "kernel/sketch.h"
#include "kernel/undo.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_docsvc.h"
#include "tests/support/fake_services.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/support/small_stack.h"
#include "tests/text/markup_fixture.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/button.h"

namespace {

std::u16string Text(GObj* obj) {
    int n;
    const char16_t* t = LabelRecordText(&obj->label, &n);
    return std::u16string(t, size_t(n));
}

// Raises an object's label to level 2 as the derived-name commands do.
std::u16string Derived(GObj* obj) {
    EXPECT_EQ(LabelBuild(obj, kLabelDerived, nullptr, 1, 0), 0);
    return Text(obj);
}

// A rotation image of obj about centre.
GObj* Rotate(GObj* obj, GObj* centre) {
    return gobjtest::Make(kRowRotation, {obj, centre}, 0, gobjtest::Rotation(10));
}

// Markup of a tree, written with choices resolved.
std::u16string Markup(MfsNode* tree) {
    MfsWriteContext ctx{};
    ctx.encoding = 8;
    return tree ? WriteW(tree, &ctx) : u"null";
}

// ---------------------------------------------------------------------------------------------

TEST(LabelRecord, InlineAndHeapTextsReadBackTerminated) {
    for (const char16_t* text : {u"", u"A", u"ABCD", u"ABCDE", u"P[12]'"}) {
        LabelText l{};
        ASSERT_EQ(LabelTextInit(text, &l), 0);
        int n = -1;
        const char16_t* back = LabelRecordText(&l, &n);
        EXPECT_EQ(std::u16string(back), text);  // terminated within the record
        EXPECT_EQ(size_t(n), std::u16string(text).size());
        EXPECT_EQ(l.length != 0, n > 4) << "only texts above 4 units live on the heap";
        EXPECT_EQ(l.level, kLabelAutomatic);
        LabelTextFree(&l);
    }
}

TEST(LabelRecord, LevelsAreRaisedNeverLowered) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    // New points of text group 0 get numbered names counted per alphabet.
    EXPECT_EQ(a->label.level, kLabelNumbered);
    EXPECT_EQ(Text(a), u"#1");
    EXPECT_EQ(Text(b), u"#2");
    GObj* hidden = gobjtest::Point(1);
    EXPECT_EQ(hidden->label.level, kLabelProvisional);
    EXPECT_EQ(Text(hidden), u"#");  // the first character of the provisional alphabet

    // Level 2 for a free point finds no parents and falls through to an automatic name.
    EXPECT_EQ(LabelBuild(a, kLabelDerived, nullptr, 1, 0), 0);
    EXPECT_EQ(a->label.level, kLabelAutomatic);
    EXPECT_EQ(Text(a), u"A");
    // Asking for less changes nothing.
    EXPECT_EQ(LabelBuild(a, kLabelNumbered, nullptr, 1, 0), 0);
    EXPECT_EQ(Text(a), u"A");
    // A typed text is cut at 256 units.
    std::u16string typed(300, u'q');
    EXPECT_EQ(LabelBuild(a, kLabelTyped, typed.c_str(), 1, 0), 0);
    EXPECT_EQ(Text(a), typed.substr(0, kLabelTextMax));
    EXPECT_EQ(a->label.level, kLabelTyped);
    EXPECT_EQ(LabelBuild(a, kLabelAutomatic, nullptr, 1, 0), 0);
    EXPECT_EQ(Text(a).size(), size_t(kLabelTextMax));

    // A measurement asked for level 3 gets its alphabet's next name at level 6.
    GObj* m = gobjtest::FreeOfClass(kClassMeasure, kGenusMeasurement);
    EXPECT_EQ(LabelBuild(m, kLabelMeasured, nullptr, 1, 0), 0);
    EXPECT_EQ(m->label.level, kLabelAutomatic);
    EXPECT_EQ(Text(m), u"m[1]");

    // The derived argument raises a plain object's request to an automatic name.
    GObj* c = gobjtest::Point();
    EXPECT_EQ(LabelBuild(c, kLabelDerived, nullptr, 1, 1), 0);
    EXPECT_EQ(c->label.level, kLabelAutomatic);
    EXPECT_EQ(Text(c), u"B");
    (void)b;
}

TEST(LabelRecord, ButtonsTakeTheirCaption) {
    ScopedSketch sketch;
    ToolServicesGuard tools(RecordingToolServices());
    tools.record().BtnCaptionText = [](GObj*, char16_t* buffer, int size) {
        std::u16string caption = u"Pokreni";
        EXPECT_GE(size, int(caption.size()) + 1);
        std::memcpy(buffer, caption.c_str(), (caption.size() + 1) * sizeof(char16_t));
        return 6;
    };
    GObj* button = gobjtest::FreeOfClass(kClassButton, 0);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(Text(button), u"Pokreni");
    EXPECT_EQ(button->label.level, kLabelNumbered);
}

TEST(LabelRecord, SetTextStoresOnceAndPropagates) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(Derived(seg), u"AB");

    ServiceLog().Clear();
    TextServices services = *TextServicesDefault();
    services.LabelInvalidate =
        Recorder<"LabelInvalidate", decltype(services.LabelInvalidate)>::Call;
    services.LabelComputeAnchor =
        Recorder<"LabelComputeAnchor", decltype(services.LabelComputeAnchor)>::Call;
    TextServicesGuard text(services);

    // An equal text is no change at all.
    EXPECT_EQ(LabelSetText(a, u"A", 1), 0);
    EXPECT_TRUE(ServiceLog().All().empty());
    a->label.tree = MfsNewNode(kMfsRow, nullptr, 0);
    a->label.width = 12;
    // A shown label: old and new rectangles invalidated, re-anchored, the tree made again from the
    // new text and measured by the relayout.
    a->label.shown = 1;
    a->defined = 1;
    EXPECT_EQ(LabelSetText(a, u"Q", 1), 0);
    EXPECT_NE(Markup(a->label.tree).find(u"Q"), std::u16string::npos) << U8(Markup(a->label.tree));
    EXPECT_NE(a->label.width, 12);
    EXPECT_GE(a->label.width, 0);
    EXPECT_GE(ServiceLog().Calls("LabelInvalidate").size(), 2u);
    EXPECT_EQ(ServiceLog().Calls("LabelComputeAnchor").size(), 1u);
    // And the segment named after it follows.
    EXPECT_EQ(Text(seg), u"QB");
    EXPECT_EQ(seg->label.level, kLabelDerived);
    // Without propagation it does not.
    EXPECT_EQ(LabelSetText(a, u"R", 0), 0);
    EXPECT_EQ(Text(seg), u"QB");
}

TEST(LabelRecord, OutOfMemoryLeavesAnEmptyLabel) {
    ScopedSketch sketch;
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // Each allocation of storing a text and building the shown label's tree fails in turn.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        fake.SucceedAlways();
        GObj* a = gobjtest::Point();
        a->defined = 1;
        a->label.shown = 1;
        LabelTreeFree(a);
        LabelTextFree(&a->label);
        a->label.shown = 1;
        const size_t before = fake.liveBlocks();
        fake.FailFrom(k);
        const int rc = LabelSetTextUser(a, u"A[1]'x", 0);
        fake.SucceedAlways();
        if (rc == 100) {
            EXPECT_EQ(Text(a), u"");
        } else {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(Text(a), u"A[1]'x");
        }
        const bool treeMade = a->label.tree != nullptr;
        LabelTreeFree(a);
        LabelTextFree(&a->label);
        EXPECT_EQ(fake.liveBlocks(), before) << "leaked";
        if (rc == 0 && treeMade) break;
        ASSERT_LT(k, 200);
    }
}

TEST(LabelRecord, ShowNamesAndReportsTheChange) {
    ScopedSketch sketch;
    SketchIsFront = 1;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* poly = gobjtest::Make(8, {a, b, gobjtest::Point(), a});
    ASSERT_NE(poly, nullptr);
    ServiceLog().Clear();
    ToolServicesGuard tools(RecordingToolServices());
    DocServicesGuard docs(RecordingDocServices());

    LabelShow(a, 1, nullptr, 1);
    EXPECT_EQ(a->label.shown, 1);
    EXPECT_EQ(Text(a), u"A");
    EXPECT_EQ(a->label.level, kLabelAutomatic);
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 1u);
    EXPECT_EQ(ServiceLog().Calls("MenuMarkGroupDirty").size(), 1u);
    // Showing again changes no flag and reports nothing.
    LabelShow(a, 1, nullptr, 1);
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 1u);
    // Off the front sketch the menu is left alone.
    SketchIsFront = 0;
    LabelShow(a, 0, nullptr, 1);
    EXPECT_EQ(ServiceLog().Calls("DocSetModified").size(), 2u);
    EXPECT_EQ(ServiceLog().Calls("MenuMarkGroupDirty").size(), 1u);

    // A point shown again after being placed is placed anew (nothing crowds it: right of and below
    // the point), not moved to the given point.
    b->defined = 1;
    b->label.anchorParameter = 0.5;
    b->label.offsetX = 3;
    const Point16 at = {100, 100};
    LabelShow(b, 1, &at, 0);
    EXPECT_EQ(b->label.anchorParameter, 0);
    EXPECT_EQ(b->label.offsetX, 8);
    EXPECT_EQ(b->label.offsetY, 5);
    // A first showing below level 3 takes the class's style defaults and goes to the point.
    GObj* e = gobjtest::Point();
    e->textStyle.size = 99;
    LabelShow(e, 1, &at, 0);
    EXPECT_NE(e->textStyle.size, 99);
    EXPECT_LE(e->label.offsetX, 8);
    LabelShow(b, 0, nullptr, 0);

    // A polygon of three vertices counts as labelled when its vertices are, and showing its label
    // shows theirs.
    for (GObj* v : {a, b}) v->defined = 1;
    GObjListAt(poly->parents, 2)->defined = 1;
    EXPECT_EQ(LabelIsShown(poly), 0);
    LabelShow(poly, 1, nullptr, 0);
    EXPECT_EQ(poly->label.shown, 0);
    EXPECT_EQ(LabelIsShown(poly), 1);
    EXPECT_EQ(b->label.shown, 1);
    SketchIsFront = 0;
}

TEST(LabelRecord, NameAndTextInABoundedBuffer) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    LabelSetTextUser(a, u"Q1", 0);
    char16_t name[256];
    const std::u16string genus(name, size_t(GenusNameLoad(name, a->genus, 0, 1)));
    ASSERT_FALSE(genus.empty());
    const std::u16string full = genus + u" Q1";
    char16_t out[64];
    EXPECT_EQ(LabelGetNameAndText(out, a, 1, 0, 64, 1), int(full.size()));
    EXPECT_EQ(std::u16string(out), full);
    // Cut to the capacity, one unit kept for the terminator.
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(LabelGetNameAndText(out, a, 1, 0, 4, 1), int(full.size()));
    EXPECT_EQ(std::u16string(out), full.substr(0, 3));
    // Without terminate every unit is text, and nothing beyond is written.
    std::fill(std::begin(out), std::end(out), u'#');
    LabelGetNameAndText(out, a, 1, 0, 4, 0);
    EXPECT_EQ(std::u16string(out, 5), full.substr(0, 4) + u"#");
    // A null buffer measures.
    EXPECT_EQ(LabelGetNameAndText(nullptr, a, 1, 0, 0, 0), int(full.size()));
}

TEST(LabelRecord, UndoneDeletionMarksTheLabelStale) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    a->label.width = 30;
    a->label.tree = MfsNewNode(kMfsRow, nullptr, 0);
    UndoDetachObject(a, 1);
    ASSERT_EQ(UndoReattachObject(a), 0);
    EXPECT_EQ(a->label.width, -1);
    EXPECT_EQ(a->label.tree, nullptr);
}

// ---------------------------------------------------------------------------------------------

// Label text to markup with italics on, as the tree is written.
std::u16string Runs(const std::u16string& text, int italic = 1, int32_t* mnemonic = nullptr) {
    MfsNode* tree =
        LabelBuildMarkup(text.data(), text.data() + text.size(), nullptr, mnemonic, italic);
    std::u16string out = Markup(tree);
    MfsTreeFree(tree);
    return out;
}

TEST(LabelMarkup, Runs) {
    struct Case {
        const char16_t* text;
        int italic;
        const char16_t* markup;
    } cases[] = {
        {u"AB", 1, u"<SS2<T2xAB>>"},
        {u"A1", 1, u"<SS2<T2xA1>>"},
        {u"12", 1, u"<T2x12>"},
        {u"x+1", 1, u"<H<SS2<T1xx>><T2x+1>>"},
        {u"2x", 1, u"<T2x2x>"},
        {u"A,B", 1, u"<H<SS2<T1xA>><T1x,><SS2<T1xB>>>"},
        {u"ΔA", 1, u"<H<T1xΔ><SS2<T1xA>>>"},
        {u"AB", 0, u"<T2xAB>"},
        {u"", 1, u"<0>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Runs(c.text, c.italic), c.markup) << U8(c.text);
}

TEST(LabelMarkup, Subscripts) {
    struct Case {
        const char16_t* text;
        const char16_t* markup;
    } cases[] = {
        {u"A[1]", u"<-<SS2<T1xA>><T1x1>>"},
        {u"A[1]'", u"<H<-<SS2<T1xA>><T1x1>><SS2<T1x'>>>"},
        {u"[1]", u"<T3x[1]>"},
        {u"A[]", u"<H<SS2<T1xA>><T2x[]>>"},
        {u"A[B[2]]", u"<-<SS2<T1xA>><-<SS2<T1xB>><T1x2>>>"},
        {u"AB[1", u"<H<SS2<T2xAB>><T2x[1>>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Runs(c.text), c.markup) << U8(c.text);
    const char16_t* text = u"A[B[2]]x";
    const char16_t *open, *close;
    ASSERT_TRUE(LabelFindSubscript(text, text + 8, &open, &close));
    EXPECT_EQ(open - text, 1);
    EXPECT_EQ(close - text, 6);
}

int TestEscapes(int item, char16_t* buffer, int capacity) {
    static const char16_t* pairs[] = {u"{alpha}", u"α",      u"{bad}",    u"<H<Q>>", u"{box}",
                                      u"<!70>",   u"{long}", u"ABCDEFGH", u"",       u""};
    if (item < 0 || item >= int(std::size(pairs))) return 0;
    std::u16string s = pairs[item];
    const int n = std::min(int(s.size()), capacity - 1);
    std::memcpy(buffer, s.data(), size_t(n) * 2);
    buffer[n] = 0;
    return n;
}

TEST(LabelMarkup, Escapes) {
    struct Case {
        const char16_t* text;
        const char16_t* markup;
    } cases[] = {
        {u"{alpha}", u"<SS2<T1xα>>"},
        {u"{Delta}", u"<T1xΔ>"},
        {u"{1/2}", u"<SS2<T1x½>>"},
        {u"1{alpha}", u"<T2x1α>"},                      // inside an upright run: upright
        {u"{nema}", u"<H<T1x{><SS2<T4xnema>><T1x}>>"},  // not an escape: braces are separators
    };
    for (const Case& c : cases) EXPECT_EQ(Runs(c.text), c.markup) << U8(c.text);
    LabelEscapeSourceOverride(TestEscapes);
    EXPECT_EQ(Runs(u"{bad}"),
              u"<H<T1x{><SS2<T3xbad>><T1x}>>");  // markup that does not read: no escape
    EXPECT_EQ(Runs(u"{box}"), u"<SS2<!70>>");
    LabelEscapeSourceOverride(nullptr);
}

TEST(LabelMarkup, ExpandEscapesInPlace) {
    char16_t text[32] = u"{alpha}+{beta}";
    EXPECT_TRUE(LabelExpandEscapes(text, 32));
    EXPECT_EQ(std::u16string(text), u"α+β");
    EXPECT_FALSE(LabelExpandEscapes(text, 32));

    LabelEscapeSourceOverride(TestEscapes);
    // "{long}" (6 units) becomes 8: it fits 10 units with the terminator only once there is room.
    char16_t tight[10] = u"{long}x";
    EXPECT_FALSE(LabelExpandEscapes(tight, 9));
    EXPECT_EQ(std::u16string(tight), u"{long}x");
    EXPECT_TRUE(LabelExpandEscapes(tight, 10));
    EXPECT_EQ(std::u16string(tight), u"ABCDEFGHx");
    // Markup replacements are left for the tree.
    char16_t box[16] = u"{box}{alpha}";
    EXPECT_TRUE(LabelExpandEscapes(box, 16));
    EXPECT_EQ(std::u16string(box), u"{box}α");
    LabelEscapeSourceOverride(nullptr);
}

TEST(LabelMarkup, Mnemonics) {
    struct Case {
        const char16_t* text;
        char16_t mnemonic;
        const char16_t* markup;
    } cases[] = {
        {u"&Pokreni", u'P', u"<H<SS2U2<T1xP>><SS2<T6xokreni>>>"},
        {u"A&&B", 0, u"<SS2<T3xA&B>>"},
        {u"A& B", 0, u"<H<SS2<T2xA&>><T1x ><SS2<T1xB>>>"},
        {u"A&!", 0, u"<SS2<T3xA&!>>"},
        {u"&A&B", u'A', u"<H<SS2U2<T1xA>><SS2<T2x&B>>>"},
        {u"1&2", u'2', u"<H<T1x1><SU2<T1x2>>>"},
    };
    for (const Case& c : cases) {
        int32_t mnemonic = -1;
        EXPECT_EQ(Runs(c.text, 1, &mnemonic), c.markup) << U8(c.text);
        EXPECT_EQ(mnemonic, c.mnemonic ? int32_t(c.mnemonic) : -1) << U8(c.text);
    }
    // A surrogate pair stays whole and is refused as a mnemonic.
    ScopedSketch sketch;
    GObj* button = gobjtest::FreeOfClass(kClassButton, 0);
    ASSERT_NE(button, nullptr);
    LabelSetTextUser(button, u"&\U0001D400x", 0);
    LabelBuildTree(button);
    EXPECT_EQ(reinterpret_cast<ButtonObject*>(button)->key, 0);
    EXPECT_EQ(Markup(button->label.tree).find(u"U2"), std::u16string::npos);
    LabelSetTextUser(button, u"&Pokreni", 0);
    LabelBuildTree(button);
    EXPECT_EQ(reinterpret_cast<ButtonObject*>(button)->key, u'P');
    EXPECT_FALSE(LabelSetMnemonic(u'+', button));
    EXPECT_FALSE(LabelSetMnemonic(0xD835, button));
}

TEST(LabelMarkup, TypedCharacters) {
    for (auto [in, out, mapped] : {std::tuple{u'p', u'π', true},
                                   {u'P', u'π', true},
                                   {u't', u'θ', true},
                                   {u'x', u'x', false}}) {
        char16_t c = in;
        EXPECT_EQ(LabelMapTypedChar(&c), mapped);
        EXPECT_EQ(c, out);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(LabelDerivedNames, FromParents) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* c = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    EXPECT_EQ(Derived(seg), u"AB");
    GObj* tri = gobjtest::Make(8, {a, b, c, a});
    char16_t name[kLabelTextMax + 1];
    EXPECT_EQ(LabelDerivedName(tri, name, 0), 0);
    EXPECT_EQ(std::u16string(name), u"ABC");
    int first, last;
    LabelParentRange(tri, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 2);  // the closing repeat of the first vertex is dropped
    GObj* img = Rotate(a, c);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(Derived(img), u"A'");
    GObj* img2 = Rotate(img, c);
    EXPECT_EQ(Derived(img2), u"A''");
    // A label that is not simple needs separators.
    LabelSetTextUser(a, u"P1x", 0);
    GObj* q = gobjtest::Point();
    LabelSetTextUser(q, u"Q", 0);
    GObj* seg2 = gobjtest::Make(kRowSegment, {a, q});
    EXPECT_EQ(Derived(seg2), u"P1x|Q");
    EXPECT_EQ(LabelPairNeedsSeparator(q, b), 0);
    for (auto [text, simple] :
         {std::pair{u"A", 1}, {u"A[12]", 1}, {u"A''", 1}, {u"AB", 0}, {u"A[1]'", 0}, {u"A[]", 0}}) {
        const std::u16string s = text;
        EXPECT_EQ(LabelTextIsSimple(s.data(), int(s.size())), simple) << U8(s);
    }
}

TEST(LabelDerivedNames, ParentRanges) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* circle = gobjtest::Make(kRowCircle, {a, b});
    GObj* c = gobjtest::Point();
    GObj* d = gobjtest::Point();
    struct Case {
        GObj* obj;
        int first, last;
        const char16_t* name;
    } cases[] = {
        // c and d are the first points named, A and B.
        {gobjtest::Make(91, {circle, c, d}), 1, 2, u"AB"},  // the name skips the circle
        {gobjtest::Make(114, {circle, c}), 1, 1, u"A'"},    // named after the second parent
        {gobjtest::Make(kRowSegment, {c, d}), 0, 1, u"AB"},
        {Rotate(c, a), 0, 0, u"A'"},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.obj, nullptr);
        int first, last;
        LabelParentRange(k.obj, &first, &last);
        EXPECT_EQ(first, k.first) << k.obj->constraint;
        EXPECT_EQ(last, k.last) << k.obj->constraint;
        char16_t name[kLabelTextMax + 1];
        EXPECT_EQ(LabelDerivedName(k.obj, name, 0), 0);
        EXPECT_EQ(std::u16string(name), k.name) << k.obj->constraint;
    }
}

TEST(LabelDerivedNames, DescribedNamesAndFollowingTheParents) {
    ScopedSketch sketch;
    GObj* f = gobjtest::FreeOfClass(kClassCalc, kGenusFunction);
    ASSERT_NE(f, nullptr);
    LabelSetTextUser(f, u"f", 0);
    GObj* derivative = gobjtest::Make(kRowDerivative, {f});
    ASSERT_NE(derivative, nullptr);
    ASSERT_TRUE(GenusIsA(derivative->genus, kGenusDerivativeBase));
    // Level 4 describes a derivative: its function's name with a prime.
    EXPECT_EQ(LabelBuild(derivative, kLabelDescribed, nullptr, 1, 0), 0);
    EXPECT_EQ(Text(derivative), u"f'");
    EXPECT_EQ(derivative->label.level, kLabelDescribed);
    // Renaming the function renames the derivative.
    LabelSetTextUser(f, u"g", 0);
    EXPECT_EQ(Text(derivative), u"g'");

    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    // At level 1 a segment follows its parents only once both have real names.
    EXPECT_EQ(LabelFollowsParents(seg), 0);
    LabelBuild(a, kLabelAutomatic, nullptr, 1, 0);
    LabelBuild(b, kLabelAutomatic, nullptr, 1, 0);
    EXPECT_EQ(LabelFollowsParents(seg), 1);
    Derived(seg);
    EXPECT_EQ(LabelFollowsParents(seg), 1);
    LabelSetTextUser(seg, u"s", 0);
    EXPECT_EQ(LabelFollowsParents(seg), 0);
}

TEST(LabelDerivedNames, ShowingTheParentsBehindAName) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* c = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    GObj* image = Rotate(seg, c);
    Derived(image);
    LabelShowRangeParents(image);
    // The image's name comes from the segment, whose own name comes from A and B.
    EXPECT_EQ(a->label.shown, 1);
    EXPECT_EQ(b->label.shown, 1);
    EXPECT_EQ(seg->label.shown, 0);
    EXPECT_EQ(c->label.shown, 0);
    EXPECT_EQ(image->label.shown, 1);
    EXPECT_EQ(Text(image), u"AB'");
}

TEST(LabelDerivedNames, RenamesReachImagesAgainAndAgain) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* c = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    GObj* image = Rotate(seg, c);
    EXPECT_EQ(Derived(seg), u"AB");
    EXPECT_EQ(Derived(image), u"AB'");
    LabelSetTextUser(a, u"D", 0);
    EXPECT_EQ(Text(seg), u"DB");
    EXPECT_EQ(Text(image), u"DB'");
    // Every level set aside during the walk came back.
    EXPECT_EQ(a->label.level, kLabelTyped);
    EXPECT_EQ(seg->label.level, kLabelDerived);
    EXPECT_EQ(image->label.level, kLabelDerived);
    LabelSetTextUser(a, u"E", 0);
    EXPECT_EQ(Text(seg), u"EB");
    EXPECT_EQ(Text(image), u"EB'");
}

// The dependency operations of the walk test: every object answers yes, and updates are logged.
std::vector<GObj*>& Updated() {
    static std::vector<GObj*> log;
    return log;
}
LabelDependencyOps EveryObjectDepends(GObj*) {
    return {[](GObj*, int) { return 1; }, [](GObj* obj) { Updated().push_back(obj); }};
}

TEST(LabelDerivedNames, DependentTextsUpdateOnceInOrder) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    GObj* mid = gobjtest::Make(kRowMidpoint, {seg});
    GObj* seg2 = gobjtest::Make(kRowSegment, {mid, a});
    Derived(seg);
    Updated().clear();
    LabelDependencyOverride(EveryObjectDepends);
    LabelSetTextUser(a, u"D", 0);
    LabelDependencyOverride(nullptr);
    // a itself, then its dependents in list order, each once.
    EXPECT_EQ(Updated(), (std::vector<GObj*>{a, seg, mid, seg2}));
    EXPECT_EQ(sketch->markCounts[kLabelRenamedMark - kMarkFlagFirst], 0);
    for (GObj* obj : {a, seg, mid, seg2}) EXPECT_FALSE(MarkHasFlag(obj, kLabelRenamedMark));
}

// An update that names another object while it runs (a name derived on first use as a text is
// built): the objects that rename concerns update after it, never inside it, each once, wherever
// they stand in the list. Inside it a text being named would be asked for its name half-built.
struct NestedRename {
    GObj* updating = nullptr;  // renames `renamed` from its update
    GObj* renamed = nullptr;
    GObj* inside = nullptr;  // the update running, or null
    std::vector<std::string> log;
    std::vector<GObj*> order;
};
NestedRename& Nested() {
    static NestedRename n;
    return n;
}
LabelDependencyOps NestedRenameDepends(GObj*) {
    return {[](GObj*, int) { return 1; },
            [](GObj* o) {
                NestedRename& n = Nested();
                n.log.push_back(n.inside ? "nested" : "top");
                n.order.push_back(o);
                GObj* const outer = n.inside;
                n.inside = o;
                if (o == n.updating && Text(n.renamed) != u"Q") LabelSetText(n.renamed, u"Q", 1);
                n.inside = outer;
            }};
}

TEST(LabelDerivedNames, ARenameInsideAnUpdateWaitsForIt) {
    for (const bool dependentFirst : {false, true}) {
        SCOPED_TRACE(dependentFirst ? "the renamed object's dependent first in the list"
                                    : "the renamed object's dependent after the update");
        ScopedSketch sketch;
        GObj* a = gobjtest::Point();
        GObj* b = gobjtest::Point();
        GObj* c = gobjtest::Point();
        // seg over a updates when a is renamed and renames c; cd over c updates then.
        GObj* cd = dependentFirst ? gobjtest::Make(kRowSegment, {c, b}) : nullptr;
        GObj* seg = gobjtest::Make(kRowSegment, {a, b});
        if (!dependentFirst) cd = gobjtest::Make(kRowSegment, {c, b});
        Nested() = NestedRename{};
        Nested().updating = seg;
        Nested().renamed = c;
        LabelDependencyOverride(NestedRenameDepends);
        LabelSetTextUser(a, u"D", 0);
        LabelDependencyOverride(nullptr);
        EXPECT_EQ(Text(c), u"Q");
        EXPECT_EQ(Nested().log, (std::vector<std::string>{"top", "top", "top", "top"}));
        // In dependency order: the renamed object before its dependent.
        EXPECT_EQ(Nested().order, (std::vector<GObj*>{a, seg, c, cd}));
        EXPECT_EQ(sketch->markCounts[kLabelRenamedMark - kMarkFlagFirst], 0);
        for (GObj* obj : {a, b, c, seg, cd}) EXPECT_FALSE(MarkHasFlag(obj, kLabelRenamedMark));
    }
}

namespace {

struct SampledRename {
    GObj* sampling = nullptr;  // samples and renames `renamed` from its update
    GObj* renamed = nullptr;
    std::vector<int> nesting;  // the nesting counter at each update
    std::vector<GObj*> order;
};
SampledRename& Sampled() {
    static SampledRename r;
    return r;
}
LabelDependencyOps SampledRenameDepends(GObj*) {
    return {[](GObj*, int) { return 1; },
            [](GObj* o) {
                SampledRename& r = Sampled();
                r.nesting.push_back(KernelNestingCounter);
                r.order.push_back(o);
                if (o == r.sampling && Text(r.renamed) != u"Q") {
                    NestingScope sample;
                    LabelSetText(r.renamed, u"Q", 1);
                }
            }};
}

}  // namespace

// A rename while a locus or an iteration samples (nesting raised): the texts it concerns update
// once the nesting is back to 0, never inside the sample, where they would read and keep the
// sampled state. An update that samples and renames again inside its own sample is followed the
// same way: every concerned text updates once, outside any sample.
TEST(LabelDerivedNames, ARenameInsideASampleUpdatesAfterIt) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    GObj* b = gobjtest::Point();
    GObj* c = gobjtest::Point();
    GObj* seg = gobjtest::Make(kRowSegment, {a, b});
    GObj* cd = gobjtest::Make(kRowSegment, {c, b});
    Sampled() = SampledRename{};
    Sampled().sampling = seg;
    Sampled().renamed = c;
    LabelDependencyOverride(SampledRenameDepends);
    {
        NestingScope sample;
        {
            NestingScope nested;
            LabelSetTextUser(a, u"D", 0);
        }
        EXPECT_TRUE(Sampled().order.empty()) << "updated inside the sample";
    }
    LabelDependencyOverride(nullptr);
    EXPECT_EQ(KernelNestingCounter, 0);
    EXPECT_EQ(Text(a), u"D");
    EXPECT_EQ(Text(c), u"Q");
    EXPECT_EQ(Sampled().order, (std::vector<GObj*>{a, seg, c, cd}));
    EXPECT_EQ(Sampled().nesting, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(sketch->markCounts[kLabelRenamedMark - kMarkFlagFirst], 0);
    for (GObj* obj : {a, b, c, seg, cd}) EXPECT_FALSE(MarkHasFlag(obj, kLabelRenamedMark));
}

TEST(LabelDerivedNames, LongChainOfImagesOnASmallStack) {
    ScopedSketch sketch;
    constexpr int kChain = 20000;
    GObj* a = gobjtest::Point();
    std::vector<GObj*> chain{a};
    // Each image turns about a centre of its own, so that no image equals an earlier one.
    for (int i = 0; i < kChain; ++i) chain.push_back(Rotate(chain.back(), gobjtest::Point()));
    ASSERT_NE(chain.back(), nullptr);
    OnSmallStack([&] {
        for (size_t i = 1; i < chain.size(); ++i)
            LabelBuild(chain[i], kLabelDerived, nullptr, 1, 0);
        LabelSetTextUser(a, u"D", 0);
    });
    EXPECT_EQ(Text(chain[1]), u"D'");
    EXPECT_EQ(Text(chain.back()).substr(0, 2), u"D'");
    EXPECT_EQ(Text(chain.back()).size(), size_t(kLabelTextMax));
    EXPECT_EQ(chain.back()->label.level, kLabelDerived);
}

// ---------------------------------------------------------------------------------------------

PickleContext Context(int pass, PickleSide source, PickleSide destination) {
    PickleContext ctx{};
    ctx.pass = pass;
    ctx.source = source;
    ctx.destination = destination;
    return ctx;
}

PickleSide ObjectSide(GObj* obj) {
    PickleSide s{};
    s.kind = kPickleSideObject;
    s.obj = obj;
    s.size = -1;
    return s;
}

PickleSide MemorySide(LabelText* label) {
    PickleSide s{};
    s.kind = kPickleSideMemory;
    s.cursor = reinterpret_cast<uint8_t*>(label);
    s.size = -1;
    return s;
}

PickleSide RecordSide(std::vector<uint8_t>& bytes, int encoding, int fileKind = 5) {
    PickleSide s{};
    s.kind = kPickleSideRecord;
    s.cursor = bytes.data();
    s.size = int32_t(bytes.size());
    s.desc.encoding = encoding;
    s.desc.fileKind = fileKind;
    return s;
}

// The label written as a record of its measured size.
std::vector<uint8_t> Store(GObj* obj, int encoding, int* rc, int fileKind = 5) {
    std::vector<uint8_t> none;
    PickleSide measured = RecordSide(none, encoding, fileKind);
    measured.size = -1;
    PickleContext m = Context(kPicklePassMeasure, ObjectSide(obj), measured);
    EXPECT_EQ(LabelPickle(&m), 0);
    std::vector<uint8_t> bytes(size_t(std::max(m.destination.size, 0)));
    PickleContext w =
        Context(kPicklePassTransfer, ObjectSide(obj), RecordSide(bytes, encoding, fileKind));
    *rc = LabelPickle(&w);
    return bytes;
}

TEST(LabelStoredRecord, RoundTripsThroughEveryForm) {
    ScopedSketch sketch;
    for (int encoding : {89, kEncodingUtf8, kEncodingUtf16}) {
        for (int n : {0, 4, 5, 255}) {
            SCOPED_TRACE(testing::Message() << "encoding " << encoding << " n " << n);
            std::u16string text;
            for (int i = 0; i < n; ++i) text += char16_t(u'a' + i % 26);
            if (n > 2) text[1] = u'č';
            GObj* a = gobjtest::Point();
            LabelSetTextUser(a, text.c_str(), 0);
            a->label.shown = 1;
            a->label.reserved = 0x1234;
            a->label.offsetX = -7;
            a->label.offsetY = 4;
            a->label.anchorParameter = 0.375;
            int rc;
            std::vector<uint8_t> bytes = Store(a, encoding, &rc);
            EXPECT_EQ(rc, 0);
            const size_t units = encoding == kEncodingUtf16 ? 2 : 1;
            size_t textBytes = units * text.size() + (encoding == kEncodingUtf8 && n > 2 ? 1 : 0);
            EXPECT_EQ(bytes.size(), (textBytes + 26) & ~size_t(1));

            LabelText free{};
            PickleContext r =
                Context(kPicklePassTransfer, RecordSide(bytes, encoding), MemorySide(&free));
            EXPECT_EQ(LabelPickle(&r), 0);
            GObj* b = gobjtest::Point();
            PickleContext back = Context(kPicklePassTransfer, MemorySide(&free), ObjectSide(b));
            EXPECT_EQ(LabelPickle(&back), 0);
            LabelTextFree(&free);
            EXPECT_EQ(Text(b), text);
            EXPECT_EQ(b->label.level, kLabelTyped);
            EXPECT_EQ(b->label.shown, 1);
            EXPECT_EQ(b->label.reserved, 0x1234);
            EXPECT_EQ(b->label.offsetX, -7);
            EXPECT_EQ(b->label.offsetY, 4);
            EXPECT_EQ(b->label.anchorParameter, 0.375);
            EXPECT_EQ(b->label.width, -1);

            // Every truncation is refused whole, never read past.
            for (size_t cut = 0; cut < bytes.size(); ++cut) {
                std::vector<uint8_t> shortRecord(bytes.begin(), bytes.begin() + long(cut));
                GObj* c = b;
                PickleContext t =
                    Context(kPicklePassTransfer, RecordSide(shortRecord, encoding), ObjectSide(c));
                EXPECT_EQ(LabelPickle(&t), kPickleBadRecord) << cut;
            }
        }
    }
}

TEST(LabelStoredRecord, CodesForLevelsLossAndPasses) {
    ScopedSketch sketch;
    GObj* a = gobjtest::Point();
    LabelSetTextUser(a, u"č", 0);
    int rc;
    std::vector<uint8_t> bytes = Store(a, 3, &rc);  // Windows-1252 has no č
    EXPECT_EQ(rc, 9);
    bytes = Store(a, 89, &rc);
    EXPECT_EQ(rc, 0);
    bytes[0] = 9;
    PickleContext r = Context(kPicklePassTransfer, RecordSide(bytes, 89), ObjectSide(a));
    EXPECT_EQ(LabelPickle(&r), kPickleUnknown);
    a->label.level = 9;
    Store(a, 89, &rc, 4);
    EXPECT_EQ(rc, kPickleCannotStore);
    a->label.level = kLabelTyped;
    PickleContext other = Context(2, ObjectSide(a), RecordSide(bytes, 89));
    EXPECT_EQ(LabelPickle(&other), 31);
}

// ---------------------------------------------------------------------------------------------

std::vector<std::u16string> Names(int record, int count) {
    std::vector<std::u16string> names;
    char16_t out[41];
    for (int i = 0; i < count; ++i) {
        LabelAutoName(out, record);
        names.push_back(out);
    }
    return names;
}

TEST(AutoNames, AlphabetsAndCounters) {
    ScopedSketch sketch;
    auto points = Names(1, 28);
    EXPECT_EQ(points[0], u"A");
    EXPECT_EQ(points[25], u"Z");
    EXPECT_EQ(points[26], u"A[1]");
    EXPECT_EQ(points[27], u"B[1]");
    EXPECT_EQ(Names(3, 2), (std::vector<std::u16string>{u"c[1]", u"c[2]"}));
    EXPECT_EQ(Names(9, 3), (std::vector<std::u16string>{u"x", u"y", u"x[1]"}));
    EXPECT_EQ(Names(10, 2), (std::vector<std::u16string>{u"[1]", u"[2]"}));
    EXPECT_EQ(Names(20, 4), (std::vector<std::u16string>{u"#", u"%", u"d", u"#[1]"}));
    // Counters are per sketch.
    {
        ScopedSketch second;
        EXPECT_EQ(Names(1, 1)[0], u"A");
    }
    EXPECT_EQ(Names(1, 1)[0], u"C[1]");
    // An index at or past the alphabet's end takes its last character.
    for (int letter : {26, 40}) {
        sketch->labelCounters[1] = {letter, 0, 1};
        EXPECT_EQ(Names(1, 2), (std::vector<std::u16string>{u"Z", u"A[1]"})) << letter;
    }
    // An empty alphabet with no subscript still names [1].
    sketch->labelCounters[10] = {3, 0, 1};
    EXPECT_EQ(Names(10, 1)[0], u"[1]");

    ScopedSketch copy;
    LabelCopyAlphabets(copy.get(), sketch.get());
    EXPECT_EQ(std::memcmp(copy->labelCounters, sketch->labelCounters, sizeof copy->labelCounters),
              0);
}

TEST(AutoNames, StyleClasses) {
    ScopedSketch sketch;
    CalcServicesGuard calc(RecordingCalcServices());
    GObj* function = gobjtest::FreeOfClass(kClassCalc, kGenusFunction);
    GObj* calculation = gobjtest::FreeOfClass(kClassCalc, kGenusMeasurement);
    ServiceLog().Clear();
    EXPECT_EQ(LabelStyleClass(function), 11);
    EXPECT_EQ(LabelStyleClass(calculation), 7);
    ServiceLog().Script("CalcIsParameter", int64_t{1});
    EXPECT_EQ(LabelStyleClass(calculation), 0);
    ServiceLog().Script("CalcIsParameter", int64_t{0});
    EXPECT_EQ(LabelStyleClass(gobjtest::Point()), 1);
}

TEST(AutoNames, StoredCounters) {
    ScopedSketch sketch;
    sketch->labelCounters[3] = {2, 70000, 9};
    std::vector<uint8_t> bytes(6);
    PickleSide none{};
    none.kind = kPickleSideObject;
    PickleContext w = Context(kPicklePassTransfer, none, RecordSide(bytes, 89));
    ASSERT_EQ(LabelCounterPickle(&w, 3), 0);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 0, 0xFF, 0xFF, 0, 0}));
    for (auto [size, rc] : {std::pair{5, 39}, {6, 0}, {8, 4}}) {
        std::vector<uint8_t> in = {7, 0, 3, 0, 0, 0, 0, 0};
        in.resize(size_t(size));
        sketch->labelCounters[3] = {1, 1, 9};
        PickleContext r = Context(kPicklePassTransfer, RecordSide(in, 89), none);
        EXPECT_EQ(LabelCounterPickle(&r, 3), rc) << size;
        if (rc == 39) {
            EXPECT_EQ(sketch->labelCounters[3].letter, 1);
            continue;
        }
        EXPECT_EQ(sketch->labelCounters[3].letter, 7);
        EXPECT_EQ(sketch->labelCounters[3].subscript, 3);
        EXPECT_EQ(sketch->labelCounters[3].numbered, 1);
    }

    // The previous form: 13 entries, entry 11 holding record 20.
    std::vector<uint8_t> old(78);
    for (int i = 0; i < 13; ++i) old[size_t(i) * 6] = uint8_t(i + 1);
    PickleContext r = Context(kPicklePassTransfer, RecordSide(old, 89), none);
    EXPECT_EQ(LabelCountersPickle(&r), 0);
    EXPECT_EQ(sketch->labelCounters[10].letter, 11);
    EXPECT_EQ(sketch->labelCounters[20].letter, 12);
    EXPECT_EQ(sketch->labelCounters[12].letter, 13);
    std::vector<uint8_t> shortOld(old.begin(), old.end() - 1);
    PickleContext s = Context(kPicklePassTransfer, RecordSide(shortOld, 89), none);
    EXPECT_EQ(LabelCountersPickle(&s), 39);
    std::vector<uint8_t> bad = old;
    bad[6] = 0x01;
    bad[7] = 0x02;  // a letter of 513
    bad[0] = 40;
    PickleContext b = Context(kPicklePassTransfer, RecordSide(bad, 89), none);
    EXPECT_EQ(LabelCountersPickle(&b), 0);
    EXPECT_EQ(sketch->labelCounters[0].letter, 1);  // ignored whole
    std::vector<uint8_t> longOld = old;
    longOld.resize(80);
    PickleContext l = Context(kPicklePassTransfer, RecordSide(longOld, 89), none);
    EXPECT_EQ(LabelCountersPickle(&l), 4);
}

}  // namespace
