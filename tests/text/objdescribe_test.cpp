// Object description sentences: the placeholder codes of GObjDescribeArg over real objects and the
// real string table, the item a construction's variants choose, the sentence that explains an
// undefined object, and the allocated text of GObjDescribeText.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calc/calcobj.h"
#include "calc/iter.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/scene_objects.h"
#include "tests/text/markup_fixture.h"
#include "text/label.h"
#include "tools/button.h"

namespace {

// The replacement of a code, measured and written; the two lengths must agree.
std::string Arg(GObj* obj, char16_t letter, int form = 0) {
    // GObjDescribeArg gets the object through the first slot of a pointer array, so one object is
    // wrapped in an array of one.
    void* context[1] = {obj};
    // With capacity 0 and no buffer the call just measures. The result is the exact capacity
    // passed to the writing call below, so a mismatch between the two passes shows up as a failed
    // expectation.
    const int n = GObjDescribeArg(letter, form, context, 0, nullptr);
    // Four units of padding filled with # keep the buffer non-empty even when the code yields
    // nothing. A negative length counts as zero here and in the resize below, because a direct
    // cast to size_t would ask for a huge string.
    std::u16string text(size_t(n > 0 ? n : 0) + 4, u'#');
    const int written = GObjDescribeArg(letter, form, context, n, text.data());
    EXPECT_EQ(written, n) << "code " << char(letter);
    text.resize(size_t(n > 0 ? n : 0));
    return U8(text);
}

// A template expanded for the object through GObjDescribeText.
std::string Sentence(GObj* obj, int group, int item) {
    // The caller owns the returned text, so it is copied into a std::string before RtFree. On a
    // null result the test is marked failed and the word "null" is returned, which lets the
    // caller's comparison report a mismatch instead of crashing.
    char16_t* text = GObjDescribeText(group, item, obj);
    EXPECT_NE(text, nullptr);
    if (!text) return "null";
    std::string s = U8(std::u16string(text));
    RtFree(text);
    return s;
}

// Loads the raw entry of the string table with no placeholder expanded, as the expected side for
// reasons that contain no codes. The string is built from the returned length rather than from a
// terminator.
std::string Load(int group, int item) {
    char16_t buffer[300];
    const int n = StrGroupLoadW(group, item, buffer, 300);
    return U8(std::u16string(buffer, size_t(n)));
}

// A values list of 64 bytes with doubles at the given byte offsets (the rest zero).
ArenaList ValuesAt(std::initializer_list<std::pair<int, double>> slots, int bytes = 64) {
    // The list holds 32-bit words, so the doubles are first laid out in a zeroed byte block and
    // then cut into words. A slot {12, 2.5} fills bytes 12 to 19, which become words 3 and 4.
    // memcpy is used because such an offset is not a multiple of 8. Each offset plus 8 must fit
    // within bytes.
    std::vector<uint8_t> raw(size_t(bytes), 0);
    for (auto [offset, v] : slots) std::memcpy(raw.data() + offset, &v, sizeof v);
    ArenaList list = 0;
    // Appends whole words, so bytes should be a multiple of 4. With 52 bytes the list gets 13
    // words and ends in the middle of the double at offset 48, which the short-list cases rely on.
    for (int i = 0; i + 4 <= bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, raw.data() + i, 4);
        EXPECT_EQ(ArenaAppend(&list, w), 1);
    }
    return list;
}

// A bare listed object of the class, genus and construction with the parents (not computed).
GObj* Bare(int objClass, int genus, int constraint, std::initializer_list<GObj*> parents) {
    // The object is created without parents and gets its construction row and parents afterwards.
    // Nothing here computes it, so tests can combine classes, rows and parents that would make no
    // sensible geometry and then patch its fields directly.
    GObjTemplate templ = {};
    templ.objClass = objClass;
    templ.genus = genus;
    templ.opacity = 1.0f;
    uint16_t status;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    EXPECT_NE(obj, nullptr);
    if (!obj) return nullptr;
    obj->constraint = constraint;
    // An empty list skips GObjSetParents, so the object stays parentless and the caller can attach
    // a list of its own later.
    if (parents.size()) {
        EXPECT_EQ(GObjSetParents(obj, gobjtest::Parents(parents)), 1);
    }
    return obj;
}

// The first construction row whose description item is code.
int RowOfCode(int code) {
    // The first match wins when several rows share a code. If none matches, the test is marked
    // failed and row 0 is returned, which keeps later table lookups in range.
    for (int r = 0; r < kConstraintCount; ++r)
        if (ConstraintTable[r].descrItem == code) return r;
    ADD_FAILURE() << "no row has code " << code;
    return 0;
}

// GoogleTest builds a fresh fixture for each test, so unit changes or flags set on the sketch in
// one test do not reach the next.
class DescrFixture : public ::testing::Test {
  protected:
    calctest::CalcSketch sketch{1, 1};  // degrees and centimetres
};

// The three suites add nothing to the fixture. They exist to group the tests by subject:
// replacement of codes, choice of the sentence item, and reasons for undefined objects.
class GObjDescribeCodes : public DescrFixture {};
class GObjDescrIndexTable : public DescrFixture {};
class GObjUndefinedReasons : public DescrFixture {};

}  // namespace

// Lower-case a, b and c give the bare names of the object, its first parent and its second parent.
// The capitals put the genus noun in front. The form argument picks the inflection and the capital
// letter: for the same midpoint, form 4 gives "Polovište M" and form 0 gives "polovišta M".
TEST_F(GObjDescribeCodes, NamesAndLabelsOfTheObjectAndItsParents) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 100, 0);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    GObj* m = Named(SceneMake(kRowMidpoint, {ab}), u"M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Arg(m, u'a'), "M");
    EXPECT_EQ(Arg(ab, u'b'), "A");
    EXPECT_EQ(Arg(ab, u'c'), "B");
    EXPECT_EQ(Arg(m, u'A', 4), "Polovište M");
    EXPECT_EQ(Arg(m, u'A', 0), "polovišta M");
    EXPECT_EQ(Arg(m, u'B', 0), Arg(ab, u'A', 0));
    // A parent past the parents gives nothing.
    EXPECT_EQ(Arg(m, u'C'), "");
    // The midpoint has the segment as its single parent, so c, which asks for the second, has
    // nothing to name. The free point below has no parents at all, so even B is empty.
    EXPECT_EQ(Arg(m, u'c'), "");
    EXPECT_EQ(Arg(a, u'B'), "");
    // The whole sentence of the midpoint.
    EXPECT_EQ(Sentence(m, kStrGroupDescriptionSentences, GObjDescrIndex(m, 0)),
              "Polovište M je polovište " + Arg(ab, u'A', 0) + ".");
}

TEST_F(GObjDescribeCodes, UndefinedExplanationNamesTheOneUndefinedParent) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 100, 0);
    GObj* c = NamedPoint(u"C", 0, 100);
    GObj* ab = Named(SceneMake(kRowSegment, {a, b}), u"s");
    GObj* m = Named(SceneMake(kRowMidpoint, {ab}), u"M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Arg(m, u'#'), "");  // defined
    // The flags are cleared by hand and nothing is recomputed afterwards, so the objects stay
    // undefined while their coordinates remain usable.
    ab->defined = 0;
    m->defined = 0;
    const std::string one = Arg(m, u'#');
    EXPECT_EQ(one, " Ne postoji jer " + Arg(ab, u'A', 4) + " ne postoji(e).");
    // Several undefined parents: item 3.
    GObj* tri = SceneMake(8, {a, b, c});
    ASSERT_NE(tri, nullptr);
    // Two of the three parents are undefined now, so no single one can be named and the general
    // sentence is used.
    a->defined = 0;
    b->defined = 0;
    tri->defined = 0;
    EXPECT_EQ(Arg(tri, u'#'), Load(kStrGroupUndefinedReasons, 3));
    // None undefined: the construction's own reason.
    a->defined = b->defined = 1;
    EXPECT_EQ(Arg(tri, u'#'), Load(kStrGroupUndefinedReasons, ConstraintTable[8].undefItem));
    // In a tool document nothing is explained.
    sketch->toolDocActive = 1;
    // The midpoint and its segment are still undefined from the first part of the test, so the
    // empty result comes from the tool document flag and not from a defined object.
    EXPECT_EQ(Arg(m, u'#'), "");
    sketch->toolDocActive = 0;
}

TEST_F(GObjDescribeCodes, DemonstrativesByForm) {
    // The object is the same point in each case, yet the words speak of a value, a button and an
    // angle marker. The noun therefore follows the form argument and not the object's genus.
    GObj* a = NamedPoint(u"A");
    EXPECT_EQ(Arg(a, u'*', 0), "Ova vrijednost");
    EXPECT_EQ(Arg(a, u'*', 1), "Ova tipka");
    EXPECT_EQ(Arg(a, u'*', 10), "Ova oznaka kuta");
}

TEST_F(GObjDescribeCodes, NumbersFromTheValuesListByOffset) {
    GObj* o = NamedPoint(u"P");
    ASSERT_NE(o, nullptr);
    struct Case {
        char16_t letter;
        std::initializer_list<std::pair<int, double>> slots;
        const char* text;
    };
    // Each slot is a byte offset and a double, and units are stored as doubles too. Code 1 reads
    // its number at 8 and its length unit at 16, where 0 is pixels, 1 is cm and 2 is inches. The
    // number is printed as stored, so 3 stays 3 under each unit. Code 4 has an angle unit at 24,
    // with 1 for degrees and 0 for radians. Code 8 prints a fraction as a percentage, so 0.25
    // becomes 25.
    const Case cases[] = {
        {u'0', {{12, 2.5}}, "2.5"},
        {u'6', {{0, 3.25}}, "3.25"},
        {u'7', {{8, -4}}, "-4"},
        {u'9', {{4, 7}}, "7"},
        {u'8', {{0, 0.25}}, "25"},
        {u'1', {{8, 3}, {16, 0}}, "3 pikseli"},
        {u'1', {{8, 3}, {16, 1}}, "3 cm"},
        {u'1', {{8, 3}, {16, 2}}, "3 in."},
        {u'3', {{32, 1.5}, {16, 1}}, "1.5 cm"},
        {u'2', {{40, 6}, {48, 2}}, "6 in."},
        {u'4', {{16, 30}, {24, 1}}, "30°"},
        {u'4', {{16, 2}, {24, 0}}, "2 radijani"},
        {u'5', {{8, 2}}, "2 radijani"},
        {u'Q', {{0, 1}}, "1 radijani"},
    };
    for (const Case& c : cases) {
        // The object's list is released before the field is overwritten, because assigning a new
        // handle would otherwise lose the old storage.
        ArenaFree(&o->values);
        o->values = ValuesAt(c.slots);
        EXPECT_EQ(Arg(o, c.letter), c.text) << "code " << char(c.letter);
    }
    // A list too short for the code's offset (or its unit) gives nothing, never a read past it.
    struct Short {
        char16_t letter;
        int bytes;
    };
    // Each length cuts off a value or its unit. Code 2 needs bytes 40 to 47 for the number and 48
    // to 55 for the unit: 48 bytes lack the unit altogether, and 52 hold half of it. Code 0 starts
    // at 12 and needs 20 bytes, so 16 are too few.
    const Short shorts[] = {{u'0', 16}, {u'2', 48}, {u'2', 52}, {u'3', 36}, {u'4', 24},
                            {u'1', 16}, {u'6', 4},  {u'9', 8},  {u'Q', 0}};
    for (const Short& s : shorts) {
        ArenaFree(&o->values);
        o->values = s.bytes ? ValuesAt({}, s.bytes) : 0;
        EXPECT_EQ(Arg(o, s.letter), "") << "code " << char(s.letter) << " over " << s.bytes;
    }
}

TEST_F(GObjDescribeCodes, ListsShowSixNamesThenTheEllipsis) {
    std::vector<GObj*> points;
    const char16_t* names[] = {u"A", u"B", u"C", u"D", u"E", u"F", u"G"};
    for (int i = 0; i < 7; ++i) points.push_back(NamedPoint(names[i], 10.0 * i, (i % 2) * 50.0));
    // The buttons are created without parents because the two lists are built together below: both
    // hold the same points in the same order, and the second has one more.
    GObj* six = Bare(kClassButton, 20, 62, {});
    GObj* seven = Bare(kClassButton, 20, 62, {});
    ArenaList p6 = 0, p7 = 0;
    for (int i = 0; i < 7; ++i) {
        if (i < 6) {
            ASSERT_EQ(GObjListAppend(&p6, points[size_t(i)]), 1);
        }
        ASSERT_EQ(GObjListAppend(&p7, points[size_t(i)]), 1);
    }
    ASSERT_EQ(GObjSetParents(six, p6), 1);
    ASSERT_EQ(GObjSetParents(seven, p7), 1);
    EXPECT_EQ(Arg(six, u'y'), "A, B, C, D, E, F");
    // Six names is the limit, so the seventh parent turns into the ellipsis. The counts below
    // still report 7, as they are not subject to that limit.
    EXPECT_EQ(Arg(seven, u'y'), "A, B, C, D, E, F…");
    EXPECT_EQ(Arg(seven, u'x'), "7");
    EXPECT_EQ(Arg(seven, u'X'), "7");
    // Every second parent, with the common genus name in front.
    EXPECT_EQ(Arg(seven, u'W', 4), "Točke A, C, E, G");
    EXPECT_EQ(Arg(seven, u'w', 4), "Točke B, D, F");
    // Y gives just the common genus noun, in the plural here, without the names that W and w
    // append.
    EXPECT_EQ(Arg(seven, u'Y', 4), "Točke");
    // Pairs of names.
    EXPECT_EQ(Arg(six, u'v'), Arg(points[0], u'A') + " do " + Arg(points[1], u'A') + ", " +
                                  Arg(points[2], u'A') + " do " + Arg(points[3], u'A') + ", " +
                                  Arg(points[4], u'A') + " do " + Arg(points[5], u'A'));
    // Repeated parents count once for ^X.
    GObj* rep = Bare(kClassButton, 20, 62, {points[0], points[1], points[0]});
    EXPECT_EQ(Arg(rep, u'X'), "2");
    EXPECT_EQ(Arg(rep, u'x'), "3");
    EXPECT_EQ(Arg(rep, u'r'), "->");
    EXPECT_EQ(Arg(rep, u'T'), "{...}");
}

TEST_F(GObjDescribeCodes, IterationCountsAndMaps) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 10, 0);
    GObj* c = NamedPoint(u"C", 20, 0);
    GObj* d = NamedPoint(u"D", 30, 0);
    GObj* e = NamedPoint(u"E", 40, 0);
    // A rule of two maps (A, B to C, D); a depth rule keeps its depth parameter first.
    GObj* rule = Bare(kClassIterRule, 51, 16, {a, b, c, d});
    ASSERT_NE(rule, nullptr);
    auto* it = reinterpret_cast<IterObject*>(rule);
    // The depth and map count are written straight into the iteration record, since a bare object
    // is not computed.
    it->depth = 5;
    it->mapCount = 2;
    EXPECT_EQ(Arg(rule, u':'), "5");
    EXPECT_EQ(Arg(rule, u';'), "2");
    // With mapCount 2 the parents split into two runs: positions 0 and 1 are the originals (A, B)
    // and positions 2 and 3 their images (C, D). V then pairs position i with position i +
    // mapCount, giving A to C and B to D.
    EXPECT_EQ(Arg(rule, u'I'), "A, B");
    EXPECT_EQ(Arg(rule, u'i'), "C, D");
    EXPECT_EQ(Arg(rule, u't', 4), "Točke");
    EXPECT_EQ(Arg(rule, u'V'),
              Arg(a, u'A') + " do " + Arg(c, u'A') + ", " + Arg(b, u'A') + " do " + Arg(d, u'A'));
    GObj* deep = Bare(kClassIterRule, 51, 17, {e, a, c});
    auto* dt = reinterpret_cast<IterObject*>(deep);
    dt->mapCount = 1;
    EXPECT_EQ(Arg(deep, u'I'), "A");
    EXPECT_EQ(Arg(deep, u'i'), "C");
    // With one map the noun is singular, where the two-map rule above gave the plural.
    EXPECT_EQ(Arg(deep, u't', 4), "Točka");
    EXPECT_EQ(Arg(deep, u'V'), Arg(a, u'A') + " do " + Arg(c, u'A'));
    // Not an iteration: counts are 0 and the lists empty.
    EXPECT_EQ(Arg(a, u':'), "0");
    EXPECT_EQ(Arg(a, u'I'), "");
}

TEST_F(GObjDescribeCodes, ParameterRangesCalculationsAndFunctionVariables) {
    GObj* dist = calctest::MakeParameter(1, 1, kGenusDistanceMeasure);
    GObj* angle = calctest::MakeParameter(1, 1, kGenusAngleMeasure);
    GObj* plain = calctest::MakeParameter(1, 1, 64);
    ASSERT_TRUE(dist && angle && plain);
    // Ranges are stored in internal units: pixels for a distance and radians for an angle. The
    // text converts them to the sketch's units, so 2 * kPixelsPerCm reads "2 cm" and half of pi
    // reads "90°". The plain parameter has no unit and is printed as it stands.
    calctest::AsCalc(dist)->rangeLow = 0;
    calctest::AsCalc(dist)->rangeHigh = 2 * calctest::kPixelsPerCm;
    calctest::AsCalc(angle)->rangeLow = 0;
    calctest::AsCalc(angle)->rangeHigh = std::acos(-1.0) / 2;
    calctest::AsCalc(plain)->rangeLow = -3;
    calctest::AsCalc(plain)->rangeHigh = 4.5;
    EXPECT_EQ(Arg(dist, u'U'), "2 cm");
    EXPECT_EQ(Arg(dist, u'u'), "0 cm");
    EXPECT_EQ(Arg(angle, u'U'), "90°");
    EXPECT_EQ(Arg(plain, u'U'), "4.5");
    EXPECT_EQ(Arg(plain, u'u'), "-3");
    // Switches the sketch to radians and inches while the stored ranges stay the same. The results
    // are no longer round numbers (2 cm is about 0.787 in.), so just the unit suffix is checked.
    sketch.SetUnits(0, 2);
    EXPECT_NE(Arg(dist, u'U').find(" in."), std::string::npos);
    EXPECT_NE(Arg(angle, u'U').find(" radijani"), std::string::npos);

    GObj* calc = calctest::MakeCalculation("1+2", {});
    ASSERT_NE(calc, nullptr);
    char16_t def[64];
    const int n = CalcDefinitionText(calc, def, 64);
    EXPECT_EQ(Arg(calc, u'Z'), U8(std::u16string(def, size_t(n))));
    // Guards the comparison above, which would also pass if both texts were empty.
    EXPECT_NE(Arg(calc, u'Z'), "");
    GObj* f = calctest::MakeFunction("x^2", {}, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Arg(f, u'z'), Load(kStrGroupCalculatorTexts, 34));
    // A point has no calculation behind it, so the code yields empty text.
    EXPECT_EQ(Arg(NamedPoint(u"A"), u'Z'), "");
}

TEST_F(GObjDescribeCodes, DescribeTextAllocatesTheMeasuredLengthPlusEleven) {
    GObj* a = NamedPoint(u"A");
    GObj* b = NamedPoint(u"B", 100, 0);
    GObj* ab = SceneMake(kRowSegment, {a, b});
    ASSERT_NE(ab, nullptr);
    char16_t templ[300];
    const int length =
        StrGroupLoadW(kStrGroupDescriptionSentences, GObjDescrIndex(ab, 0), templ, 300);
    void* context[1] = {ab};
    // Measures the expanded sentence by running the template with GObjDescribeArg as its callback
    // and no output buffer. This gives an expected length that does not depend on
    // GObjDescribeText.
    const int measured = TextFillTemplate(GObjDescribeArg, context, templ, length, 0, 0, nullptr);
    FailingAllocator fake;
    {
        // The guard routes raw allocations through the fake for this block. The text is both
        // allocated and freed inside the block, so the same allocator sees both and can report the
        // block's size.
        RawAllocatorGuard guard(fake.Record());
        char16_t* text = GObjDescribeText(kStrGroupDescriptionSentences, GObjDescrIndex(ab, 0), ab);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(int(std::u16string(text).size()), measured);
        EXPECT_EQ(U8(std::u16string(text)),
                  "Dužina " + Arg(ab, u'a') + " je dužina s krajnjim točkama A i B.");
        RtFree(text);
        const std::vector<size_t> freed = fake.freedSizes();
        // RtFree(text) is the last release before the list is read, so its size is at the back
        // whatever else was freed earlier. The expected size is in bytes: a sentence of 40 units
        // would need 51 units, or 102 bytes.
        ASSERT_FALSE(freed.empty());
        EXPECT_EQ(freed.back(), size_t(measured + 11) * sizeof(char16_t));
        // From here each allocation fails, and GObjDescribeText has to report that by returning
        // null.
        fake.FailAlways();
        EXPECT_EQ(GObjDescribeText(kStrGroupDescriptionSentences, 2, ab), nullptr);
    }
}

TEST_F(GObjDescrIndexTable, ChoicesByParentsClassAndData) {
    std::vector<GObj*> p;
    for (int i = 0; i < 7; ++i) p.push_back(ScenePoint(10.0 * i, 5.0 * (i % 3)));
    // The arc and circle have no geometry of their own. They serve as parents whose class decides
    // the item.
    GObj* arc = Bare(kClassArc, kGenusArc, 0, {});
    GObj* circle = Bare(kClassCircle, 22, 0, {});
    struct Case {
        int code;
        std::vector<GObj*> parents;
        int item;
    };
    // The choice depends on how many parents there are and, for a single one, on its class. Code
    // 153 gives item 53 for four points and 52 for three, but 109 for one arc and 111 for one
    // circle.
    const Case cases[] = {
        {152, {p[0], p[1], p[2]}, 57},
        {152, {circle, circle}, 56},
        {153, {p[0], p[1], p[2], p[3]}, 53},
        {153, {p[0], p[1], p[2]}, 52},
        {153, {arc}, 109},
        {153, {circle}, 111},
        {154, {p[0], p[1], p[2], p[3]}, 51},
        {154, {p[0], p[1], p[2]}, 50},
        {154, {arc}, 110},
    };
    for (const Case& c : cases) {
        // GObjDescrIndex starts from the object's construction row, so the code is first turned
        // back into a row that carries it.
        GObj* o = Bare(kClassMeasure, 28, RowOfCode(c.code), {});
        ArenaList list = 0;
        for (GObj* q : c.parents) ASSERT_EQ(GObjListAppend(&list, q), 1);
        ASSERT_EQ(GObjSetParents(o, list), 1);
        EXPECT_EQ(GObjDescrIndex(o, 0), c.item)
            << "code " << c.code << " over " << c.parents.size();
    }
    // Direct items are the construction's own.
    for (int r = 0; r < kConstraintCount; ++r) {
        // Codes above this bound are not items themselves but select a rule that inspects the
        // object, so they are left to the other tests.
        if (ConstraintTable[r].descrItem > kDescrItemLastDirect) continue;
        GObj* o = Bare(kClassPoint, 4, r, {});
        EXPECT_EQ(GObjDescrIndex(o, 0), ConstraintTable[r].descrItem) << "row " << r;
        // The second argument asks for the detailed variant. Direct items have none, so the result
        // is the same as with 0.
        EXPECT_EQ(GObjDescrIndex(o, 1), ConstraintTable[r].descrItem) << "row " << r;
    }
}

TEST_F(GObjDescrIndexTable, ButtonsByActionTypeAndParents) {
    std::vector<GObj*> p;
    for (int i = 0; i < 3; ++i) p.push_back(ScenePoint(10.0 * i, 0));
    struct Case {
        int type;
        int parents;
        int item;
    };
    // One parent selects a singular sentence and several a plural one: type 0 gives 97 for one and
    // 84 for two. Type 3 is split differently, with 87 for two parents and 94 for three.
    const Case cases[] = {
        {3, 3, 94}, {3, 2, 87}, {2, 1, 96}, {2, 2, 86}, {0, 1, 97},
        {0, 2, 84}, {1, 1, 98}, {1, 3, 85}, {7, 1, 99}, {7, 2, 91},
    };
    for (const Case& c : cases) {
        GObj* b = Bare(kClassButton, 20, RowOfCode(155), {});
        ArenaList list = 0;
        for (int i = 0; i < c.parents; ++i) ASSERT_EQ(GObjListAppend(&list, p[size_t(i)]), 1);
        ASSERT_EQ(GObjSetParents(b, list), 1);
        reinterpret_cast<ButtonObject*>(b)->action = c.type;
        EXPECT_EQ(GObjDescrIndex(b, 0), c.item) << "type " << c.type << " over " << c.parents;
    }
}

// Buttons made as the Action menu makes them: hide and show buttons that alternate (option bit 2,
// on for new ones) read items 100 (one target) and 95 (several); other actions ignore the bit.
TEST_F(GObjDescrIndexTable, AlternatingHideAndShowButtons) {
    std::vector<GObj*> p;
    for (int i = 0; i < 3; ++i) p.push_back(ScenePoint(10.0 * i, 0));
    struct Case {
        int action;
        int targets;
        bool alternate;
        int item;
    };
    const Case cases[] = {
        {kBtnHide, 1, false, 97},   {kBtnHide, 1, true, 100},   {kBtnHide, 3, true, 95},
        {kBtnShow, 1, false, 98},   {kBtnShow, 1, true, 100},   {kBtnShow, 2, true, 95},
        {kBtnShow, 2, false, 85},   {kBtnAnimate, 1, true, 96}, {kBtnMove, 3, true, 94},
        {kBtnAnimate, 2, true, 86},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "action " << c.action << " over " << c.targets
                                        << (c.alternate ? ", alternating" : ""));
        GObj* head = nullptr;
        // Runs backwards so that the chain ends up in index order: for three targets p[2] is
        // linked to null, p[1] to p[2] and p[0] to p[1]. Rewriting each link also cuts the chain
        // left by the previous case, as the points are shared.
        for (int i = c.targets - 1; i >= 0; --i) {
            p[size_t(i)]->chainNext = head;
            head = p[size_t(i)];
        }
        GObj* b = BtnCreate(c.action, head, 0);
        ASSERT_NE(b, nullptr);
        // The targets of the chain must have become the button's parents, because the item depends
        // on their number.
        ASSERT_EQ(ArenaCountOf(b->parents), c.targets);
        // New hide and show buttons alternate; the bit is set or cleared as the case says.
        if (c.alternate)
            BtnOf(b)->flags |= kBtnAlternate;
        else
            BtnOf(b)->flags &= uint16_t(~kBtnAlternate);
        EXPECT_EQ(GObjDescrIndex(b, 0), c.item);
        EXPECT_EQ(GObjDescrIndex(b, 1), c.item);
    }
}

TEST_F(GObjDescrIndexTable, FreeObjectsByClass) {
    GObj* text = Bare(kClassText, kGenusText, 0, {});
    EXPECT_EQ(GObjDescrIndex(text, 0), 126);
    GObj* button = Bare(kClassButton, 20, 0, {});
    // The button is reused because just its action changes between the cases. Action 0 gives item
    // 0 here, since a button without a construction gets an item for some actions only.
    for (auto [type, item] : {std::pair{5, 89}, {6, 90}, {0, 0}}) {
        reinterpret_cast<ButtonObject*>(button)->action = type;
        EXPECT_EQ(GObjDescrIndex(button, 0), item) << "type " << type;
    }
    GObj* fn = calctest::MakeFunction("x", {});
    ASSERT_NE(fn, nullptr);
    // Clearing the construction makes the function a free object, so its item comes from its class
    // and genus instead of from a table row.
    fn->constraint = 0;
    EXPECT_EQ(GObjDescrIndex(fn, 0), GenusIsA(fn->genus, kGenusFunction) ? 127 : 128);
    GObj* param = calctest::MakeParameter(2);
    EXPECT_EQ(GObjDescrIndex(param, 0), 128);
    // Pictures: genus 63 and its descendants are drawings.
    GObj* picture = Bare(kClassPicture, 62, 0, {});
    EXPECT_EQ(GObjDescrIndex(picture, 0), 118);
    // The genus is changed in place on the same picture, so the differing items can come from
    // nothing but the genus.
    picture->genus = 63;
    EXPECT_EQ(GObjDescrIndex(picture, 0), 124);
    picture->genus = kGenusFirstUnion;  // a union genus is never a drawing
    EXPECT_EQ(GObjDescrIndex(picture, 0), 118);
    GObj* point = Bare(kClassPoint, 4, 0, {});
    EXPECT_EQ(GObjDescrIndex(point, 0), 0);
}

TEST_F(GObjDescrIndexTable, DetailedVariantsIterationsColoursAndPictures) {
    GObj* calc = calctest::MakeCalculation("1", {});
    ASSERT_NE(calc, nullptr);
    // Gives the calculation a row with code 157, whose item has a short form (58) and a detailed
    // form (158).
    calc->constraint = RowOfCode(157);
    EXPECT_EQ(GObjDescrIndex(calc, 0), 58);
    EXPECT_EQ(GObjDescrIndex(calc, 1), 158);
    // A notation of 1 turns the detailed form off, so the same request now gets the short item.
    calctest::AsCalc(calc)->notation = 1;
    EXPECT_EQ(GObjDescrIndex(calc, 1), 58);

    GObj* plot = Bare(kClassSampled, 55, RowOfCode(158), {});
    // For this plot the detailed item 159 needs both the request and a label at the described
    // level. With an automatic label the request falls back to 79.
    plot->label.level = kLabelDescribed;
    EXPECT_EQ(GObjDescrIndex(plot, 0), 79);
    EXPECT_EQ(GObjDescrIndex(plot, 1), 159);
    plot->label.level = kLabelAutomatic;
    EXPECT_EQ(GObjDescrIndex(plot, 1), 79);

    // Row 16 is the plain rule and row 17 the one with a depth. Each has an item for a single map
    // (14 and 15) and one for several (16 and 17).
    for (auto [row, maps, item] : {std::tuple{16, 1, 14}, {16, 2, 16}, {17, 1, 15}, {17, 3, 17}}) {
        GObj* rule = Bare(kClassIterRule, 51, row, {});
        reinterpret_cast<IterObject*>(rule)->mapCount = maps;
        EXPECT_EQ(GObjDescrIndex(rule, 0), item) << "row " << row << " maps " << maps;
    }

    GObj* a = ScenePoint(0, 0);
    GObj* v = calctest::MakeParameter(1);
    // One parameter after the point selects 101. Three parameters make it a colour of three
    // components, and the first word of the values list then decides between 102 and 103.
    GObj* colour = Bare(kClassPoint, 4, kRowParamColour, {a, v});
    EXPECT_EQ(GObjDescrIndex(colour, 0), 101);
    GObj* rgb = Bare(kClassPoint, 4, kRowParamColour, {a, v, v, v});
    // Values makes sure the list has storage. Its first word is then overwritten directly, since
    // the record is read as an integer and not as a double.
    rgb->values = gobjtest::Values({0});
    ArenaItems(rgb->values)[0] = 0x30;
    EXPECT_EQ(GObjDescrIndex(rgb, 0), 102);
    ArenaItems(rgb->values)[0] = 0x40;
    EXPECT_EQ(GObjDescrIndex(rgb, 0), 103);
    ArenaFree(&rgb->values);
    EXPECT_EQ(GObjDescrIndex(rgb, 0), 103);  // no record: the other model

    for (int row = 96; row <= 100; ++row) {
        GObj* pic = Bare(kClassPicture, 62, row, {});
        // The picture rows map to items by a fixed step: row 96 gives 113 and row 100 gives 117. A
        // drawing of the same row is six items further on, so row 96 gives 119.
        EXPECT_EQ(GObjDescrIndex(pic, 0), row + 17) << "row " << row;
        pic->genus = 63;
        EXPECT_EQ(GObjDescrIndex(pic, 0), row + 23) << "row " << row;
    }
}

namespace {

// A curve row whose operation 13 answers a scripted status.
int scriptedStatus = kCurveValueDefined;
// Ignores the object and the parameter, zeroes whichever outputs were passed and returns
// scriptedStatus. A test can thus make a path give a chosen answer without building such a curve.
int ScriptedValueAt(GObj*, const double*, GeomPoint* out, double range[2]) {
    if (out) *out = {0, 0};
    if (range) range[0] = range[1] = 0;
    return scriptedStatus;
}

}  // namespace

TEST_F(GObjUndefinedReasons, ReasonsByConstructionAndParents) {
    char16_t buffer[256];
    int one = -1;
    // The outputs start with values that cannot be valid results, so the checks below prove that
    // the call resets both even for a defined object. The pointer is compared and not followed.
    GObj* parent = reinterpret_cast<GObj*>(1);
    // A defined object.
    GObj* a = NamedPoint(u"A");
    EXPECT_EQ(GObjFindUndefinedParent(a, buffer, &one, &parent), 0);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(parent, nullptr);

    // Two circles that do not meet.
    GObj* b = NamedPoint(u"B", 10, 0);
    GObj* c = NamedPoint(u"C", 500, 0);
    GObj* d = NamedPoint(u"D", 510, 0);
    GObj* c1 = SceneMake(kRowCircle, {a, b});
    GObj* c2 = SceneMake(kRowCircle, {c, d});
    GObj* meet = SceneMake(kRowCircleMeet, {c1, c2});
    ASSERT_NE(meet, nullptr);
    // The meeting point is left undefined by its own computation, with no flag set by hand. As the
    // reason lies in the construction and not in a parent, the row's own item is used and one
    // stays 0.
    ASSERT_EQ(meet->defined, 0);
    ASSERT_EQ(GObjFindUndefinedParent(meet, buffer, &one, &parent), 1);
    EXPECT_EQ(ConstraintTable[kRowCircleMeet].undefItem, 5);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 5));
    EXPECT_EQ(one, 0);

    // A point whose only undefined parent is a line.
    GObj* line = Named(SceneMake(kRowLine, {a, b}), u"p");
    ASSERT_NE(line, nullptr);
    GObj* on = Named(SceneMake(kRowPointOnPath, {line}), u"Q");
    ASSERT_NE(on, nullptr);
    line->defined = 0;
    on->defined = 0;
    ASSERT_EQ(GObjFindUndefinedParent(on, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 2));
    // A value of 1 says that the reason is a template about a single parent, and parent then tells
    // which. The # code uses the pair to fill in the name, as the last check shows.
    EXPECT_EQ(one, 1);
    EXPECT_EQ(parent, line);
    EXPECT_EQ(Arg(on, u'#'), " Ne postoji jer " + Arg(line, u'A', 4) + " ne postoji(e).");
}

TEST_F(GObjUndefinedReasons, ValueOnPathByTheValueAndThePathsAnswer) {
    char16_t buffer[256];
    int one = 0;
    GObj* parent = nullptr;
    GObj* a = ScenePoint(0, 0);
    GObj* b = ScenePoint(100, 0);
    GObj* seg = SceneMake(kRowSegment, {a, b});
    ASSERT_NE(seg, nullptr);
    // Construction 110 on a segment: an infinite value, then a value outside [0, 1].
    GObj* value = calctest::MakeParameter(INFINITY);
    GObj* plotted = SceneMake(kRowPlottedValue, {value, seg});
    ASSERT_NE(plotted, nullptr);
    ASSERT_EQ(plotted->defined, 0);
    ASSERT_EQ(GObjFindUndefinedParent(plotted, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 18));
    // Changes the stored value without recomputing the plotted point, so the reason has to come
    // from the current value. 5 is finite but lies beyond the segment's end at 1, which turns
    // reason 18 into 16.
    calctest::AsCalc(value)->part.num.value = 5;
    plotted->defined = 0;
    ASSERT_EQ(GObjFindUndefinedParent(plotted, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 16));
    // The same at a break of the path: the path's operation answers "undefined".
    std::vector<CurveClassRow> rows(CurveClassRows, CurveClassRows + kCurveClassCount);
    // The operation is replaced in each row of a local copy, so it does not matter which curve
    // class the segment uses and the real table stays unchanged.
    for (CurveClassRow& r : rows) r.valueAt = ScriptedValueAt;
    const CurveClassRow* saved = CurveClassRows;
    CurveClassRows = rows.data();
    scriptedStatus = kCurveValueUndefined;
    // The value is still 5, for which the real segment led to reason 16. Getting 17 now shows that
    // the path's answer decides, and the out-of-range answer below brings 16 back.
    ASSERT_EQ(GObjFindUndefinedParent(plotted, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 17));
    scriptedStatus = kCurveValueOutOfRange;
    ASSERT_EQ(GObjFindUndefinedParent(plotted, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 16));
    // Puts the real table back before the remaining cases, which need the segment's own operation
    // again.
    CurveClassRows = saved;

    // Construction 111 keeps its value first in its values list; the path is its first parent.
    GObj* fixed = SceneMake(111, {seg});
    ASSERT_NE(fixed, nullptr);
    ArenaFree(&fixed->values);
    // This construction has no value parent, so the number is planted in its list. 7 is finite and
    // outside [0, 1], which gives 16. NaN and an empty list both give 18, the reason for a value
    // that cannot be used.
    fixed->values = gobjtest::Values({7});
    fixed->defined = 0;
    ASSERT_EQ(GObjFindUndefinedParent(fixed, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 16));
    ArenaFree(&fixed->values);
    fixed->values = gobjtest::Values({NAN});
    ASSERT_EQ(GObjFindUndefinedParent(fixed, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 18));
    ArenaFree(&fixed->values);  // no value at all
    ASSERT_EQ(GObjFindUndefinedParent(fixed, buffer, &one, &parent), 1);
    EXPECT_EQ(U8(std::u16string(buffer)), Load(kStrGroupUndefinedReasons, 18));
}
