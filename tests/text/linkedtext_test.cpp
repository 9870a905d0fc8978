// Linked descriptions: the sentence of an object with its names as links (the subject bold, a
// properties link), the children sentence, the hidden check box once per list, the reason of an
// undefined object naming its undefined parent, the formula's referenced objects, prepared-node
// templates, a string ending in "^", the hover and press state of links, the balanced wrap width,
// and allocation failures at every step.
#include "text/linkedtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calc/measure.h"
#include "docfile/genusname.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/paramcolor.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/calc_fixture.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/scene_objects.h"
#include "tests/text/markup_fixture.h"
#include "text/caption.h"
#include "text/descr.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/hover.h"
#include "tools/toolbox.h"

namespace {

constexpr int kRowDistance = 44;

struct TreeFree {
    void operator()(MfsNode* n) const { MfsTreeFree(n); }
};
using Tree = std::unique_ptr<MfsNode, TreeFree>;

struct Links {
    RichTextLink* list = nullptr;
    ~Links() { RichTextFreeLinks(&list); }
    std::vector<RichTextLink*> All() const {
        std::vector<RichTextLink*> out;
        for (RichTextLink* l = list; l; l = l->next) out.push_back(l);
        return out;
    }
    int Count(int action, GObj* target) const {
        int n = 0;
        for (RichTextLink* l = list; l; l = l->next)
            if (l->action == action && RichTextLinkTarget(l) == target) ++n;
        return n;
    }
};

std::string Plain(MfsNode* tree) {
    return calctest::CaptionPlainText(tree);
}

// The plain sentence of string group 11 for the object, as the unlinked description reads.
std::string Sentence(GObj* obj) {
    char16_t* text = GObjDescribeText(kStrGroupDescriptionSentences, GObjDescrIndex(obj, 0), obj);
    EXPECT_NE(text, nullptr);
    if (!text) return "null";
    std::string s = U8(std::u16string(text));
    RtFree(text);
    return s;
}

std::string Load(int group, int item) {
    char16_t buffer[300];
    const int n = StrGroupLoadW(group, item, buffer, 300);
    return U8(std::u16string(buffer, size_t(n)));
}

// The plain text of a link's shown alternative.
std::string LinkText(const RichTextLink* link) {
    MfsNode* shown = MfsChoiceSelected(link->node);
    MfsNode* copy = shown ? MfsCopyTree(shown) : nullptr;
    Tree t(copy);
    return Plain(t.get());
}

// Whether the subtree holds a bold style span.
bool HasBold(MfsNode* node) {
    for (; node; node = node->next) {
        if (node->type == kMfsStyleSpan && static_cast<MfsStyleNode*>(node)->style.bold == 2)
            return true;
        if (node->type == kMfsChoice && HasBold(MfsChoiceSelected(node))) return true;
        if (HasBold(node->firstChild)) return true;
    }
    return false;
}

class LinkedText : public DrawFixture {
  protected:
    calctest::CalcSketch sketch{1, 1};

    // Segment AB with its midpoint M.
    void Midpoint() {
        a = NamedPoint(u"A");
        b = NamedPoint(u"B", 100, 0);
        ab = SceneMake(kRowSegment, {a, b});
        m = Named(SceneMake(kRowMidpoint, {ab}), u"M");
        ASSERT_NE(m, nullptr);
    }
    GObj *a = nullptr, *b = nullptr, *ab = nullptr, *m = nullptr;
};

}  // namespace

TEST_F(LinkedText, MidpointBoldSubjectWithPropertiesLinkAndTheSegmentAsDescribeLink) {
    Midpoint();
    Links links;
    Tree tree(LinkedTextDescribeObject(m, &links.list, 1, 0));
    ASSERT_NE(tree, nullptr);
    // The segment is named by its name markup (AB under a bar), without the genus name that the
    // unlinked sentence gives it.
    EXPECT_EQ(Plain(tree.get()), "Polovište M je polovište AB.");
    ASSERT_EQ(links.All().size(), 2u);
    // Newest first: the segment, then the subject.
    RichTextLink* segment = links.All()[0];
    RichTextLink* subject = links.All()[1];
    EXPECT_EQ(subject->action, kLinkProperties);
    EXPECT_EQ(RichTextLinkTarget(subject), m);
    EXPECT_TRUE(HasBold(MfsChoiceSelected(subject->node)));
    EXPECT_EQ(segment->action, kLinkDescribe);
    EXPECT_EQ(RichTextLinkTarget(segment), ab);
    EXPECT_FALSE(HasBold(MfsChoiceSelected(segment->node)));
    EXPECT_EQ(tree->firstChild, subject->node);
    EXPECT_NE(LinkText(segment).find("AB"), std::string::npos);
    EXPECT_EQ(subject->red, 1);
    EXPECT_EQ(subject->blue, 256);

    // Without the subject link the subject stays bold and unlinked.
    Links unlinked;
    Tree plain(LinkedTextDescribeObject(m, &unlinked.list, 0, 0));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Plain(plain.get()), "Polovište M je polovište AB.");
    ASSERT_EQ(unlinked.All().size(), 1u);
    EXPECT_EQ(RichTextLinkTarget(unlinked.list), ab);
    EXPECT_TRUE(HasBold(plain.get()));
}

TEST_F(LinkedText, PerpendicularLineReadsWithItsCases) {
    GObj* p = NamedPoint(u"A");
    GObj* q = NamedPoint(u"B", 100, 0);
    GObj* line = Named(SceneMake(kRowLine, {p, q}), u"p");
    GObj* c = NamedPoint(u"C", 40, 60);
    GObj* perp = Named(SceneMake(kRowPerpendicular, {c, line}), u"q");
    ASSERT_NE(perp, nullptr);
    Links links;
    Tree tree(LinkedTextDescribeObject(perp, &links.list, 1, 0));
    ASSERT_NE(tree, nullptr);
    const std::string text = Plain(tree.get());
    EXPECT_EQ(text, Sentence(perp));
    EXPECT_EQ(text.rfind("Pravac ", 0), 0u) << text;
    EXPECT_NE(text.find(" je okomit na "), std::string::npos);
    EXPECT_NE(text.find(" i prolazi kroz "), std::string::npos);
    EXPECT_EQ(links.Count(kLinkDescribe, line), 1);
    EXPECT_EQ(links.Count(kLinkDescribe, c), 1);
    EXPECT_EQ(links.Count(kLinkProperties, perp), 1);
}

// The children sentence of a line with none, one, three and five children (images of points
// reflected in it), as a reader reads it: the subject in the nominative, the children listed in
// the nominative inside the sentence, from four on by their names alone.
TEST_F(LinkedText, ChildrenSentencesForNoneOneThreeAndFive) {
    const struct {
        int children;
        const char* sentence;
    } cases[] = {
        {0, "Pravac s nema djece."},
        {1, "Pravac s ima jedno dijete: točka M1."},
        {3, "Pravac s ima 3 djecu: točka M1, točka M2 i točka M3."},
        {5, "Pravac s ima 5 djecu: M1, M2, M3, M4 i M5."},
    };
    for (const auto& k : cases) {
        GObj* pa = NamedPoint(u"P");
        GObj* pb = NamedPoint(u"R", 100, 0);
        GObj* line = Named(SceneMake(kRowLine, {pa, pb}), u"s");
        ASSERT_NE(line, nullptr);
        std::vector<GObj*> kids;
        for (int i = 0; i < k.children; ++i) {
            const std::u16string name = u"M" + std::u16string(1, char16_t(u'1' + i));
            GObj* source =
                NamedPoint((u"Q" + std::u16string(1, char16_t(u'1' + i))).c_str(), 20.0 * i, 50);
            kids.push_back(Named(SceneMake(kRowReflection, {source, line}), name.c_str()));
            ASSERT_NE(kids.back(), nullptr);
        }
        Links links;
        Tree tree(LinkedTextChildren(line, &links.list, 1, 0));
        ASSERT_NE(tree, nullptr) << k.children;
        EXPECT_EQ(Plain(tree.get()), k.sentence);
        EXPECT_EQ(links.Count(kLinkProperties, line), 1);
        for (GObj* kid : kids) EXPECT_EQ(links.Count(kLinkDescribe, kid), 1);
        EXPECT_EQ(links.All().size(), size_t(k.children + 1));
    }
}

TEST_F(LinkedText, AHiddenSubjectGetsTheCheckBoxOncePerList) {
    Midpoint();
    m->hidden = 1;
    Links links;
    Tree tree(LinkedTextDescribeObject(m, &links.list, 1, 1));
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(Plain(tree.get()).find(" [ Sakriveno]"), std::string::npos) << Plain(tree.get());
    ASSERT_EQ(links.Count(kLinkToggleHidden, m), 1);
    RichTextLink* hide = nullptr;
    for (RichTextLink* l : links.All())
        if (l->action == kLinkToggleHidden) hide = l;
    ASSERT_NE(hide, nullptr);
    ASSERT_NE(hide->item, nullptr);
    EXPECT_EQ(RichTextCheckBoxValue(hide->item), 1);

    // The children sentence of the same list names the subject again, without a second box.
    Tree children(LinkedTextChildren(m, &links.list, 1, 1));
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(Plain(children.get()).find("Sakriveno"), std::string::npos);
    EXPECT_EQ(links.Count(kLinkToggleHidden, m), 1);

    // Not asked for: no box.
    Links other;
    Tree plain(LinkedTextDescribeObject(m, &other.list, 1, 0));
    EXPECT_EQ(Plain(plain.get()).find("Sakriveno"), std::string::npos);
    EXPECT_EQ(other.Count(kLinkToggleHidden, m), 0);
}

TEST_F(LinkedText, DescribeAllJoinsTheDescriptionAndTheChildren) {
    Midpoint();
    Links links;
    Tree tree(LinkedTextDescribeAll(ab, &links.list, kLinkedLinkSubject));
    ASSERT_NE(tree, nullptr);
    const std::string text = Plain(tree.get());
    EXPECT_EQ(text.rfind(Sentence(ab), 0), 0u) << text;
    // The children sentence after the description starts with "To".
    EXPECT_NE(text.find(" " + Load(kStrGroupInfoTexts, 13) + " ima jedno dijete: "),
              std::string::npos)
        << text;
    EXPECT_EQ(links.Count(kLinkDescribe, m), 1);
    EXPECT_EQ(links.Count(kLinkProperties, ab), 1);
    // Every record is bound to a node of the tree.
    for (RichTextLink* l : links.All()) EXPECT_NE(l->node, nullptr);
}

TEST_F(LinkedText, AnUndefinedPointNamesItsOneUndefinedParentAsALink) {
    GObj* p = NamedPoint(u"A");
    GObj* q = NamedPoint(u"B", 10, 0);
    GObj* line = Named(SceneMake(kRowLine, {p, q}), u"p");
    GObj* on = Named(SceneMake(kRowPointOnPath, {line}), u"Q");
    ASSERT_NE(on, nullptr);
    line->defined = 0;
    on->defined = 0;
    Links links;
    Tree tree(LinkedTextDescribeObject(on, &links.list, 1, 0));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(Plain(tree.get()), Sentence(on));
    EXPECT_NE(Plain(tree.get()).find(" Ne postoji jer "), std::string::npos);
    // The line is named twice: as the path (a parent) and in the reason.
    EXPECT_EQ(links.Count(kLinkDescribe, line), 2);
}

TEST_F(LinkedText, TheFormulaLinksEveryReferencedObject) {
    // Two distances from points to a line, named by their captions.
    GObj* line =
        Named(SceneMake(kRowLine, {NamedPoint(u"P", 0, 100), NamedPoint(u"R", 100, 100)}), u"p");
    GObj* d1 = SceneMake(kRowDistance, {NamedPoint(u"A", 0, 0), line});
    GObj* d2 = SceneMake(kRowDistance, {NamedPoint(u"B", 50, 20), line});
    ASSERT_TRUE(d1 && d2);
    GObj* calc = calctest::MakeCalculation("$0+2*$1", {d1, d2});
    ASSERT_NE(calc, nullptr);
    Links links;
    LinkedTextRequest request{};
    request.obj = calc;
    Tree tree(LinkedTextPlaceholder(&links.list, u'Z', 0, &request));
    ASSERT_NE(tree, nullptr);
    // The formula reads as the unlinked one does.
    Tree unlinked(DescrCalcTextNode(&calctest::AsCalc(calc)->program, calc->parents, nullptr,
                                    nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(unlinked, nullptr);
    EXPECT_EQ(Plain(tree.get()), Plain(unlinked.get()));
    EXPECT_NE(Plain(tree.get()).find(" + 2"), std::string::npos) << Plain(tree.get());
    EXPECT_EQ(links.Count(kLinkDescribe, d1), 1);
    EXPECT_EQ(links.Count(kLinkDescribe, d2), 1);
    EXPECT_EQ(links.All().size(), 2u);
}

TEST_F(LinkedText, TemplateFillNodesUsesEachNodeOnceAndFreesTheRest) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.SucceedAlways();
    {
        MfsNode* nodes[3] = {MfsNewTextNodeA(nullptr, "jedan", 5),
                             MfsNewTextNodeA(nullptr, "dva", 3),
                             MfsNewTextNodeA(nullptr, "tri", 3)};
        int rc = -1;
        Tree tree(TemplateFillNodes("<H<%B><T' i '><%A><T' '><%B>>", nodes, 3, &rc));
        ASSERT_NE(tree, nullptr);
        EXPECT_LT(rc, 2);
        EXPECT_EQ(Plain(tree.get()), "dva i jedan ");    // B once; the second B is an empty leaf
        for (MfsNode* n : nodes) EXPECT_EQ(n, nullptr);  // C freed
    }
    EXPECT_EQ(fake.liveBlocks(), 0u);
    {
        MfsNode* nodes[2] = {MfsNewTextNodeA(nullptr, "a", 1), MfsNewTextNodeA(nullptr, "b", 1)};
        int rc = -1;
        EXPECT_EQ(TemplateFillNodes("<H<%A><%C>>", nodes, 2, &rc), nullptr);
        EXPECT_EQ(rc, 3);
        EXPECT_EQ(nodes[0], nullptr);
        EXPECT_EQ(nodes[1], nullptr);
    }
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(LinkedText, AStringEndingInACaretIsPlainText) {
    Midpoint();
    struct Case {
        std::u16string text;
        std::string plain;
    };
    const std::u16string marker(1, GenusCaseMarker);
    const Case cases[] = {
        {u"Kut ^", "Kut ^"},  {u"Kut ^" + marker, "Kut ^" + U8(marker)},
        {u"^", "^"},          {u"^a" + marker, "M"},
        {u"x ^a y", "x M y"},
    };
    for (const Case& c : cases) {
        // An exact-size buffer: a read past its end shows under the address sanitizer.
        std::unique_ptr<char16_t[]> exact(new char16_t[c.text.size()]);
        std::copy(c.text.begin(), c.text.end(), exact.get());
        LinkedTextRequest request{};
        request.obj = m;
        Links links;
        MfsNode* row = nullptr;
        ASSERT_TRUE(
            LinkedTextFromDescr(exact.get(), int(c.text.size()), &request, &links.list, &row))
            << U8(c.text);
        Tree tree(row);
        EXPECT_EQ(Plain(tree.get()), c.plain) << U8(c.text);
    }
}

TEST_F(LinkedText, ActiveLinkTableOfHoverPressMoveAndRelease) {
    Midpoint();
    Links links;
    Tree tree(LinkedTextDescribeObject(m, &links.list, 1, 0));
    ASSERT_NE(tree, nullptr);
    RichTextLink* segment = links.All()[0];
    ASSERT_EQ(RichTextLinkTarget(segment), ab);
    struct Step {
        RichTextLink* over;  // the link under the pointer
        int pressed;
        bool changed;
        int state;
        bool click;
        int cursor;
        bool highlighted;  // the segment's highlight bit
    };
    const Step steps[] = {
        {segment, 0, true, 1, false, 20, true},   // hover
        {segment, 0, false, 1, false, 20, true},  // still
        {segment, 1, true, 2, false, 20, true},   // press
        {nullptr, 1, true, 3, false, 20, true},   // move off
        {nullptr, 0, true, 0, false, 17, false},  // release off: no click
        {segment, 1, true, 2, false, 20, true},   // press again
        {nullptr, 1, true, 3, false, 20, true},   // move off
        {segment, 1, true, 2, false, 20, true},   // move back
        {segment, 0, true, 1, true, 20, true},    // release over it: the click
    };
    LinkedTextActive active{};
    int i = 0;
    for (const Step& s : steps) {
        RichTextLink* clicked = reinterpret_cast<RichTextLink*>(1);
        EXPECT_EQ(LinkedTextSetActiveNode(s.over, &active, s.pressed, &clicked), s.changed)
            << "step " << i;
        EXPECT_EQ(active.state, s.state) << "step " << i;
        EXPECT_EQ(clicked, s.click ? segment : nullptr) << "step " << i;
        if (s.changed) {
            EXPECT_EQ(KernelCursorCode, s.cursor) << "step " << i;
        }
        EXPECT_EQ((ab->flags & kGObjFlagHighlighted) != 0, s.highlighted) << "step " << i;
        auto* span = static_cast<MfsStyleNode*>(MfsChoiceSelected(segment->node));
        EXPECT_EQ(span->style.red, s.state == 2 ? 256 : 1) << "step " << i;
        EXPECT_EQ(span->style.underline, s.state == 0 ? 1 : 2) << "step " << i;
        ++i;
    }
    LinkedTextResetActive(&active);
    EXPECT_EQ(active.link, nullptr);
    EXPECT_EQ(active.state, 0);
    HoverSetHighlight(nullptr);
}

TEST_F(LinkedText, ALinkToADeletedTargetHighlightsNothing) {
    Midpoint();
    Links links;
    Tree tree(LinkedTextDescribeObject(m, &links.list, 1, 0));
    ASSERT_NE(tree, nullptr);
    RichTextLink* segment = links.All()[0];
    GObjDestroy(m, 1, 1);
    m = nullptr;
    RichTextLink* subject = links.All()[1];
    LinkedTextActive active{};
    EXPECT_TRUE(LinkedTextSetActiveNode(subject, &active, 0, nullptr));
    EXPECT_EQ(HoverSetHighlight(nullptr), nullptr);  // nothing was highlighted
    EXPECT_EQ(RichTextLinkTarget(subject), nullptr);
    EXPECT_EQ(RichTextLinkTarget(segment), ab);
}

TEST_F(LinkedText, BalanceWidthAboutFiveToOneUpTo400PositionsAndFourToOneAbove) {
    FakeTextPort text;
    for (int words : {6, 30, 70, 150}) {
        std::string line;
        for (int i = 0; i < words; ++i) line += "rijec ";
        Tree holder(MfsNewTextNodeA(nullptr, line.c_str(), int(line.size())));
        ASSERT_NE(holder, nullptr);
        MfsNode* tree = holder.release();
        MfsStyle style{};
        style.size = 16;
        MfsRenderContext rc{nullptr, style, 0, 0, 1.0f};
        MfsLayout(&rc, tree);
        const int positions = tree->caretCount;
        const double k = positions <= 400 ? 5.0 : 4.0;
        const int expected = int(
            std::floor(k * std::sqrt(double(tree->top + tree->descent) * tree->width / k) + 0.5));
        RichTextBalanceWidth(&rc, &tree);
        Tree owned(tree);
        MfsNode* column = MfsFindColumn(tree);
        ASSERT_NE(column, nullptr);
        const int wrap = static_cast<MfsColumnNode*>(column)->wrapWidth;
        EXPECT_GT(wrap, 0);
        EXPECT_LE(wrap, expected) << words;
        EXPECT_EQ(Plain(tree), line) << words;
        const double ratio = double(tree->width) / double(tree->top + tree->descent);
        if (words >= 30) {
            EXPECT_GT(ratio, k * 0.6) << words << " words, " << positions << " positions";
            EXPECT_LT(ratio, k * 1.4) << words << " words, " << positions << " positions";
        }
    }
}

TEST_F(LinkedText, AFailureAtEveryAllocationFreesAllLinks) {
    Midpoint();
    m->hidden = 1;
    {
        // Once first: labels raised on the way stay.
        Links warm;
        Tree tree(LinkedTextDescribeAll(ab, &warm.list, kLinkedLinkSubject | kLinkedHideToggle));
        ASSERT_NE(tree, nullptr);
        Tree tree2(LinkedTextDescribeAll(m, &warm.list, kLinkedLinkSubject | kLinkedHideToggle));
        ASSERT_NE(tree2, nullptr);
    }
    for (GObj* obj : {m, ab}) {
        bool done = false;
        for (long k = 0; !done && k < 2000; ++k) {
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            RichTextLink* list = nullptr;
            MfsNode* tree =
                LinkedTextDescribeAll(obj, &list, kLinkedLinkSubject | kLinkedHideToggle);
            if (tree) {
                done = true;
                EXPECT_GT(k, 3);
                MfsTreeFree(tree);
                RichTextFreeLinks(&list);
            } else {
                EXPECT_EQ(list, nullptr) << "step " << k;
            }
            EXPECT_EQ(fake.liveBlocks(), 0u) << "step " << k;
        }
        EXPECT_TRUE(done);
    }
}

// ---- DescriptionGrammar: the sentences a user reads in the information balloons and the object
// properties, compared whole with sentences written by hand.

namespace {

class DescriptionGrammar : public LinkedText {
  protected:
    // Construction rows the scene uses besides the named ones.
    static constexpr int kRowPolygon = 8;
    static constexpr int kRowCircleInterior = 10;
    static constexpr int kRowRotationByMark = 36;  // about a centre by an angle mark's sweep
    static constexpr int kRowMarkedAngle = 49;     // the angle an angle mark marks
    static constexpr int kRowAngleMark = 116;
    // A construction of every kind the table below describes:
    //   A, B, C, P free points; j the segment AB and M its midpoint; q the perpendicular from P to
    //   j and S their intersection; k the circle about A through B, T a point on it and d its
    //   interior; p the polygon ABC; u an angle mark at A and m the angle it marks; C' the image
    //   of C rotated about B by the mark's angle; t a parameter, and A', l' and M' the images of
    //   A, of the line l through B and C, and of M coloured by t.
    void Scene() {
        a = NamedPoint(u"A", 0, 0);
        b = NamedPoint(u"B", 100, 0);
        c = NamedPoint(u"C", 40, 80);
        p = NamedPoint(u"P", 60, 60);
        j = Named(SceneMake(kRowSegment, {a, b}), u"j");
        m = Named(SceneMake(kRowMidpoint, {j}), u"M");
        q = Named(SceneMake(kRowPerpendicular, {p, j}), u"q");
        intersection = Named(SceneMake(kRowStraightMeet, {q, j}), u"S");
        circle = Named(SceneMake(kRowCircle, {a, b}), u"k");
        onCircle = Named(SceneMake(kRowPointOnPath, {circle}), u"T");
        PlaceOnPath(onCircle, GeomPoint{0, 150});
        interior = Named(SceneMake(kRowCircleInterior, {circle}), u"d");
        polygon = Named(SceneMake(kRowPolygon, {a, b, c}), u"p");
        mark = Named(SceneMake(kRowAngleMark, {b, a, c}), u"u");
        measure = Named(SceneMake(kRowMarkedAngle, {mark}), u"m");
        rotated = Named(SceneMake(kRowRotationByMark, {c, b, mark}), u"C'");
        line = Named(SceneMake(kRowLine, {b, c}), u"l");
        // A parameter as the calculator makes one, which a label change's recompute keeps.
        t = Named(calctest::MakeCaptionedCalculation("0.5", {}, 3), u"t");
        // The measurement and the parameter show their captions as the program makes them: the
        // measurement its value, the parameter its name and value.
        CaptionRefreshValue(measure);
        reinterpret_cast<MeasureObject*>(t)->part.num.captionMode = 3;
        CaptionRefreshValue(t);
        for (GObj* o : {j, m, q, intersection, circle, onCircle, interior, polygon, mark, measure,
                        rotated, line, t})
            ASSERT_NE(o, nullptr);
        colouredPoint = Coloured(a, u"A'");
        colouredLine = Coloured(line, u"l'");
        colouredMidpoint = Coloured(m, u"M'");
    }
    // A point on a path placed at the path's point nearest to near, as the point tool puts it.
    static void PlaceOnPath(GObj* on, GeomPoint near) {
        ASSERT_NE(on, nullptr);
        GObj* path = GObjListAt(on->parents, 0);
        const CurveClassRow* row = CurveRowOf(path);
        ASSERT_TRUE(row && row->nearestPoint);
        GeomPoint kept;
        double param = 0;
        CurveParamBlock block = {};
        row->nearestPoint(path, near, &kept, &param, &block);
        ArenaFree(&on->values);
        on->values = 0;
        for (int i = 0; i < row->blockItems; ++i) ArenaAppend(&on->values, block.items[i]);
        GObjUpdateFrom(on);
        ASSERT_TRUE(on->defined);
    }
    GObj* Coloured(GObj* source, const char16_t* name) {
        uint16_t status = 0;
        GObj* image =
            GObjCreate(kRowParamColour, 0, gobjtest::Parents({source, t}), nullptr,
                       ParamColorRecordList({kParamColorSpectrumModel, 0.0, 1.0}), 1, 0, &status);
        EXPECT_NE(image, nullptr);
        if (image) GObjRecompute(image, nullptr, 0);
        return Named(image, name);
    }
    static std::string Describe(GObj* obj) {
        Links links;
        Tree tree(LinkedTextDescribeObject(obj, &links.list, 1, obj->hidden ? 1 : 0));
        return tree ? Plain(tree.get()) : "null";
    }
    static std::string Children(GObj* obj) {
        Links links;
        Tree tree(LinkedTextChildren(obj, &links.list, 1, 0));
        return tree ? Plain(tree.get()) : "null";
    }
    static std::string Both(GObj* obj) {
        Links links;
        Tree tree(LinkedTextDescribeAll(obj, &links.list, kLinkedLinkSubject));
        return tree ? Plain(tree.get()) : "null";
    }

    GObj *c = nullptr, *p = nullptr, *j = nullptr, *q = nullptr, *intersection = nullptr;
    GObj *circle = nullptr, *onCircle = nullptr, *interior = nullptr, *polygon = nullptr;
    GObj *mark = nullptr, *measure = nullptr, *rotated = nullptr, *line = nullptr, *t = nullptr;
    GObj *colouredPoint = nullptr, *colouredLine = nullptr, *colouredMidpoint = nullptr;
};

}  // namespace

TEST_F(DescriptionGrammar, EachKindReadsAsAWholeCroatianSentence) {
    Scene();
    const struct {
        GObj* obj;
        const char* description;
    } cases[] = {
        {a, "Točka A je slobodan objekt."},
        {m, "Polovište M je polovište dužine j."},
        {j, "Dužina j je dužina s krajnjim točkama A i B."},
        {q, "Pravac q je okomit na dužinu j i prolazi kroz točku P."},
        {circle, "Kružnica k je kružnica sa središtem A koja prolazi kroz točku B."},
        {intersection, "Presjek S je sjecište okomice q i dužine j."},
        {onCircle, "Točka T je točka na kružnici k."},
        {polygon, "Trokut p je poligon s vrhovima A, B i C."},
        {interior, "Unutarnjost kružnice d je unutarnjost kružnice k."},
        // A measurement is named by its caption's name part, here the name of the mark.
        {measure, "u je mjera kuta koji označava oznaka kuta u."},
        {rotated,
         "Točka C' je slika točke C zarotirana oko središta B za kut koji označava oznaka kuta u."},
        {colouredPoint, "Točka A' je točka A čija boja ovisi o vrijednosti skalarnog parametra t."},
        {colouredLine,
         "Pravac l' je pravac l čija boja ovisi o vrijednosti skalarnog parametra t."},
        {colouredMidpoint,
         "Točka M' je polovište M čija boja ovisi o vrijednosti skalarnog parametra t."},
    };
    for (const auto& k : cases) EXPECT_EQ(Describe(k.obj), k.description);
}

TEST_F(DescriptionGrammar, ChildrenAndBothWithNoneOneThreeAndFiveChildren) {
    Scene();
    // The circle's third child.
    ASSERT_NE(Named(SceneMake(kRowReflection, {circle, line}), u"k'"), nullptr);
    const struct {
        GObj* obj;
        const char* children;
        const char* both;
    } cases[] = {
        {intersection, "Presjek S nema djece.",
         "Presjek S je sjecište okomice q i dužine j. To nema djece."},
        {m, "Polovište M ima jedno dijete: točka M'.",
         "Polovište M je polovište dužine j. To ima jedno dijete: točka M'."},
        {q, "Okomica q ima jedno dijete: presjek S.",
         "Pravac q je okomit na dužinu j i prolazi kroz točku P. To ima jedno dijete: presjek S."},
        {t, "Skalarni parametar t ima 3 djecu: točka A', pravac l' i točka M'.", nullptr},
        {j, "Dužina j ima 3 djecu: polovište M, okomica q i presjek S.",
         "Dužina j je dužina s krajnjim točkama A i B. To ima 3 djecu: polovište M, okomica q i "
         "presjek S."},
        {a, "Točka A ima 5 djecu: j, k, p, u i A'.",
         "Točka A je slobodan objekt. To ima 5 djecu: j, k, p, u i A'."},
        {circle,
         "Kružnica k ima 3 djecu: točka T, unutarnjost kružnice d i"
         " kružnica k'.",
         nullptr},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(Children(k.obj), k.children);
        if (k.both) {
            EXPECT_EQ(Both(k.obj), k.both);
        }
    }
}

TEST_F(DescriptionGrammar, HiddenAndUndefinedSubjects) {
    Scene();
    // A hidden midpoint offers its check box after its name.
    m->hidden = 1;
    EXPECT_EQ(Describe(m), "Polovište M [ Sakriveno] je polovište dužine j.");
    m->hidden = 0;
    // The meet of two parallel lines does not exist, and says why.
    GObj* first =
        Named(SceneMake(kRowLine, {NamedPoint(u"E", 0, 200), NamedPoint(u"F", 100, 200)}), u"e");
    GObj* second =
        Named(SceneMake(kRowLine, {NamedPoint(u"G", 0, 250), NamedPoint(u"H", 100, 250)}), u"f");
    GObj* meet = Named(SceneMake(kRowStraightMeet, {first, second}), u"X");
    ASSERT_NE(meet, nullptr);
    ASSERT_FALSE(meet->defined);
    EXPECT_EQ(Describe(meet),
              "Presjek X je sjecište pravca e i pravca f. Ne postoji jer se roditelji ne sijeku.");
    EXPECT_EQ(Children(meet), "Presjek X nema djece.");
}

TEST_F(LinkedText, AParameterReadsAsItsPlainSentence) {
    // A parameter has no formula of its own and its caption no name part: its sentence is read
    // all the same.
    GObj* parameter = calctest::MakeParameter(2);
    ASSERT_NE(parameter, nullptr);
    GObjRecompute(parameter, nullptr, 1);
    Links links;
    Tree tree(LinkedTextDescribeObject(parameter, &links.list, 0, 0));
    ASSERT_NE(tree, nullptr);
    // The formatted name writes the index as a subscript (t[1] in plain text).
    EXPECT_EQ(Sentence(parameter), "Skalarni parametar t1 je parametar .");
    EXPECT_EQ(Plain(tree.get()), "Skalarni parametar t[1] je parametar .");
}
