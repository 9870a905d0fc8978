// Links and inline items: making a link around a subtree, its states, binding the records to a
// rebuilt or copied tree, the node and link under a point, links whose target went away, and the
// measuring and drawing of the framed value box and the check box.
#include "text/richtext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "docfile/prefs.h"
#include "draw/curport.h"
#include "draw/portgdi.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "tests/support/draw_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_text_port.h"
#include "tests/support/sketch_snapshot.h"
#include "tests/text/markup_fixture.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

// Deleter that lets a unique_ptr own a whole tree. Resetting or leaving a Tree frees the nodes
// linked into it, so raw pointers got from Child are good only as long as the Tree is.
struct TreeFree {
    void operator()(MfsNode* n) const { MfsTreeFree(n); }
};
using Tree = std::unique_ptr<MfsNode, TreeFree>;

// Owns the list of link records for one test. The list head is handed out by address, because
// making a link puts a new record in front and resolving may take records away. Records and nodes
// are freed separately: a record can outlive the tree its node was in.
struct LinksFree {
    RichTextLink* list = nullptr;
    ~LinksFree() { RichTextFreeLinks(&list); }
};

// A failed parse is only reported, since the fatal gtest checks cannot be used in a function that
// returns a value; the test then goes on with whatever root was left, which is null if the parser
// did not set it.
Tree Read(const char16_t* markup) {
    MfsNode* root = nullptr;
    EXPECT_EQ(MfsParseTemplateZ(nullptr, &root, markup), 0) << U8(markup);
    return Tree(root);
}

// Counts from 0 and gives null when the index is past the last child: for index 2 the loop takes
// two steps and stops. Since a link takes the place of the subtree it wraps, indices stay the same
// after RichTextMakeLink.
MfsNode* Child(MfsNode* parent, int index) {
    MfsNode* c = parent->firstChild;
    while (c && index--) c = c->next;
    return c;
}

// Gives only the visible text, so a test can check that wrapping or removing nodes leaves the
// wording as expected.
std::string Plain(MfsNode* tree) {
    MfsWriteContext ctx{nullptr, nullptr, kMfsWritePlain, 8, nullptr};
    return WriteA(tree, &ctx);
}

// Measures without a port, at the origin. The tests also use it to clear the dirty marks before
// they look for new ones. Size 0 leaves the choice of size to the fake port's fallbackSize.
void Layout(MfsNode* tree, int size = 16) {
    MfsStyle style{};
    style.size = int16_t(size);
    MfsRenderContext rc{nullptr, style, 0, 0, 1.0f};
    MfsLayout(&rc, tree);
}

// The span is looked up through the alternative now shown, so the result is null once a link shows
// something other than a style span.
MfsStyleNode* SpanOf(const RichTextLink* link) {
    MfsNode* shown = MfsChoiceSelected(link->node);
    return shown && shown->type == kMfsStyleSpan ? static_cast<MfsStyleNode*>(shown) : nullptr;
}

// Keeps the list order, head first, and the record pointers themselves, so comparing two results
// checks both identity and order.
std::vector<RichTextLink*> Records(RichTextLink* list) {
    std::vector<RichTextLink*> out;
    for (; list; list = list->next) out.push_back(list);
    return out;
}

class RichTextLinks : public DrawFixture {
  protected:
    ScopedSketch sketch;
    FakeTextPort text;
};

TEST_F(RichTextLinks, MakeLinkWrapsTheSubtreeInAChoiceAndAStyleSpan) {
    Tree tree = Read(u"<H<T'AB'><T' je '><T'CD'>>");
    LinksFree links;
    MfsNode* slot = Child(tree.get(), 2);
    // RichTextMakeLink overwrites slot with the new choice node, so the wrapped subtree needs its
    // own pointer for the checks below.
    MfsNode* subtree = slot;
    GObj* target = NamedPoint(u"C");
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 0, kLinkDescribe, target), 1);
    RichTextLink* link = links.list;
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->next, nullptr);
    EXPECT_EQ(slot, link->node);
    EXPECT_EQ(Child(tree.get(), 2), link->node);  // in the subtree's place
    EXPECT_EQ(link->node->parent, tree.get());
    EXPECT_EQ(link->node->type, kMfsChoice);
    // The node leads back to its record through param, and the record leads to the node through
    // link->node.
    EXPECT_EQ(link->node->param, reinterpret_cast<intptr_t>(link));
    EXPECT_EQ(link->node->typeParam, 1);
    EXPECT_EQ(static_cast<MfsChoiceNode*>(link->node)->altCount, 1);
    MfsStyleNode* span = SpanOf(link);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->firstChild, subtree);
    EXPECT_EQ(subtree->parent, span);
    EXPECT_EQ(span->style.underline, 1);
    EXPECT_EQ(span->style.red, 1);
    EXPECT_EQ(span->style.green, 1);
    EXPECT_EQ(span->style.blue, 256);
    EXPECT_EQ(link->red, 1);
    EXPECT_EQ(link->green, 1);
    EXPECT_EQ(link->blue, 256);
    EXPECT_EQ(link->action, kLinkDescribe);
    // The third argument was 0, so no item is recorded. The check box tests pass 1 and find the
    // box here.
    EXPECT_EQ(link->item, nullptr);
    EXPECT_EQ(RichTextLinkTarget(link), target);
    EXPECT_EQ(Plain(tree.get()), "AB je CD");

    // A second link goes to the head of the list.
    MfsNode* first = Child(tree.get(), 0);
    ASSERT_EQ(RichTextMakeLink(&links.list, &first, 0, kLinkProperties, target), 1);
    EXPECT_EQ(first, links.list->node);
    EXPECT_EQ(Records(links.list), (std::vector<RichTextLink*>{links.list, link}));
}

// Each round lets k allocations through and fails the rest, with k growing until the call
// succeeds, so every allocation in RichTextMakeLink gets its turn to be the first that fails. A
// failed call must leave the list, the slot and the tree's markup as they were.
TEST_F(RichTextLinks, MakeLinkOutOfMemoryChangesNothing) {
    for (long k = 0;; ++k) {
        Tree tree = Read(u"<H<T'AB'><T'CD'>>");
        const std::u16string before = WriteW(tree.get());
        LinksFree links;
        MfsNode* slot = Child(tree.get(), 1);
        MfsNode* subtree = slot;
        int ok;
        {
            // The failing allocator is in force for this block only: the tree and its markup are
            // made before it, so the live blocks counted are those of RichTextMakeLink alone.
            FailingAllocator fake;
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            ok = RichTextMakeLink(&links.list, &slot, 1, kLinkDescribe, nullptr);
            if (!ok) {
                EXPECT_EQ(fake.liveBlocks(), 0u) << "step " << k;
            }
        }
        if (ok) {
            // Success at k = 0, where every allocation fails, would mean that the call allocated
            // nothing through this allocator and that no failure had been tried.
            EXPECT_GT(k, 0);
            break;
        }
        EXPECT_EQ(links.list, nullptr);
        EXPECT_EQ(slot, subtree);
        EXPECT_EQ(WriteW(tree.get()), before);
        // Ends the test if the call still fails at k = 20, instead of looping for ever.
        ASSERT_LT(k, 20);
    }
}

TEST_F(RichTextLinks, StatesUnderlineRecolourAndMarkDirty) {
    // One link through a run of states; a style recolours it, none keeps its colour.
    const MfsStyle pressed{0, 0, 0, 0, 0, 0, 0, 256, 1, 256, 0};
    // The fields are filled by position; only the three colour values 1, 1, 256 matter here. They
    // are the colour a new link starts with.
    const MfsStyle blue{0, 0, 0, 0, 0, 0, 0, 1, 1, 256, 0};
    struct Step {
        int state;
        const MfsStyle* colour;
        int underline;
        int16_t red, green, blue;
    };
    // The rows build on each other and cannot be reordered. The pressed row sets 256, 1, 256; the
    // hovered row after it passes no style and so still expects 256, 1, 256; the last row passes
    // blue and gets 1, 1, 256 back. Underline follows the state alone: 1 when normal, 2 when
    // hovered or pressed.
    const Step steps[] = {
        {kLinkHovered, nullptr, 2, 1, 1, 256},    {kLinkNormal, nullptr, 1, 1, 1, 256},
        {kLinkPressed, &pressed, 2, 256, 1, 256}, {kLinkHovered, nullptr, 2, 256, 1, 256},
        {kLinkNormal, &blue, 1, 1, 1, 256},
    };
    Tree tree = Read(u"<H<T'a'><T'b'>>");
    LinksFree links;
    MfsNode* slot = Child(tree.get(), 1);
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 0, kLinkDescribe, nullptr), 1);
    RichTextLink* link = links.list;
    MfsStyleNode* span = SpanOf(link);
    ASSERT_NE(span, nullptr);
    for (const Step& c : steps) {
        // Clears the marks of the previous step, so the dirty values checked below come from this
        // state change.
        Layout(tree.get());
        ASSERT_EQ(tree->dirty, 0);
        RichTextSetLinkState(c.state, link, c.colour);
        EXPECT_EQ(span->style.underline, c.underline) << "state " << c.state;
        EXPECT_EQ(span->style.red, c.red);
        EXPECT_EQ(span->style.green, c.green);
        EXPECT_EQ(span->style.blue, c.blue);
        EXPECT_EQ(link->red, c.red);
        EXPECT_EQ(link->green, c.green);
        EXPECT_EQ(link->blue, c.blue);
        EXPECT_EQ(span->dirty, 1);
        EXPECT_NE(link->node->dirty, 0);
        // The span that changed is marked 1, while the root above it gets 2: something below it
        // needs layout.
        EXPECT_EQ(tree->dirty, 2);
    }
}

TEST_F(RichTextLinks, ANonStyleAlternativeChangesOnlyTheLinkColour) {
    Tree tree = Read(u"<H<T'a'><T'b'>>");
    LinksFree links;
    MfsNode* slot = Child(tree.get(), 1);
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 0, kLinkDescribe, nullptr), 1);
    RichTextLink* link = links.list;
    MfsNode* plain = MfsNewTextNodeA(nullptr, "x", 1);
    ASSERT_NE(plain, nullptr);
    // Alternatives are numbered from 1, so the second one is 2, although the alts array starts at
    // 0.
    ASSERT_EQ(MfsChoiceAddAlternative(link->node, plain), 2);
    MfsSetParam(link->node, 2);
    Layout(tree.get());
    // Entry 0 is the style span that RichTextMakeLink made, no longer shown since alternative 2
    // was chosen.
    auto* hidden =
        static_cast<MfsStyleNode*>(static_cast<MfsChoiceNode*>(link->node)->alts[0].tree);
    const MfsStyle hiddenBefore = hidden->style;
    const MfsStyle pressed{0, 0, 0, 0, 0, 0, 0, 256, 1, 256, 0};
    RichTextSetLinkState(kLinkPressed, link, &pressed);
    EXPECT_EQ(link->red, 256);
    EXPECT_EQ(link->green, 1);
    EXPECT_EQ(link->blue, 256);
    // Nothing visible changed, so no node may be marked for layout, even though the record took
    // the new colour.
    EXPECT_EQ(plain->dirty, 0);
    EXPECT_EQ(link->node->dirty, 0);
    EXPECT_EQ(tree->dirty, 0);
    EXPECT_EQ(hidden->style.underline, hiddenBefore.underline);
    EXPECT_EQ(hidden->style.red, hiddenBefore.red);
}

TEST_F(RichTextLinks, ResolveDropsLinksWhoseNodeIsGoneAndKeepsTheOrder) {
    Tree tree = Read(u"<H<T'a'><T'b'><T'c'><T'd'>>");
    LinksFree links;
    // Holds the records oldest first (a, b, c), the reverse of the list, so that each can be named
    // after the list has changed.
    std::vector<RichTextLink*> made;
    for (int i = 0; i < 3; ++i) {
        MfsNode* slot = Child(tree.get(), i);
        ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 0, kLinkDescribe, nullptr), 1);
        made.push_back(links.list);
    }
    // The list is newest first: c, b, a. The tree is rebuilt without b's node.
    MfsTreeFree(made[1]->node);
    // Record b still holds the address of the freed node here, so resolving has to go by the nodes
    // it finds in the tree and not follow the old pointer.
    RichTextResolveLinks(tree.get(), &links.list);
    EXPECT_EQ(Records(links.list), (std::vector<RichTextLink*>{made[2], made[0]}));
    // With b's node gone, c has moved up from index 2 to index 1.
    EXPECT_EQ(made[2]->node, Child(tree.get(), 1));
    EXPECT_EQ(made[0]->node, Child(tree.get(), 0));
    EXPECT_EQ(Plain(tree.get()), "acd");
}

TEST_F(RichTextLinks, ResolveRebindsNodesAndItemsInACopiedTree) {
    Tree tree = Read(u"<H<T'a'><T'b'>>");
    LinksFree links;
    // A link holding a check box and some text.
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    ASSERT_NE(row, nullptr);
    MfsNode* box = RichTextNewCheckBox();
    ASSERT_NE(box, nullptr);
    MfsAppendChild(row, box);
    ASSERT_NE(MfsNewTextNodeA(row, " Sakriveno", 10), nullptr);
    MfsAppendChild(tree.get(), row);
    MfsNode* slot = row;
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 1, kLinkToggleHidden, nullptr), 1);
    RichTextLink* link = links.list;
    EXPECT_EQ(link->item, box);
    MfsNode* plainSlot = Child(tree.get(), 0);
    ASSERT_EQ(RichTextMakeLink(&links.list, &plainSlot, 0, kLinkDescribe, nullptr), 1);

    Tree copy(MfsCopyTree(tree.get()));
    ASSERT_NE(copy, nullptr);
    // The old tree goes before the links are resolved, so both records hold stale node pointers
    // and the first one a stale item as well. They become usable again only through
    // RichTextResolveLinks.
    tree.reset();
    RichTextResolveLinks(copy.get(), &links.list);
    ASSERT_EQ(Records(links.list).size(), 2u);
    // The link on the plain text was made last, so it heads the list.
    EXPECT_EQ(links.list->node, Child(copy.get(), 0));
    EXPECT_EQ(link->node, Child(copy.get(), 2));
    ASSERT_NE(link->item, nullptr);
    // The copy was made while the old tree was still alive, so its box cannot have the old box's
    // address.
    EXPECT_NE(link->item, box);
    // The path down is choice, style span, row, box: the selected alternative is the span, its
    // first child the row, and the row's first child the box.
    EXPECT_EQ(link->item, MfsChoiceSelected(link->node)->firstChild->firstChild);
    // A new check box starts with value 1, and the copy keeps it.
    EXPECT_EQ(RichTextCheckBoxValue(link->item), 1);
    // The item takes the link state.
    RichTextSetLinkState(kLinkHovered, link, nullptr);
    EXPECT_EQ(RichTextCheckBoxState(link->item), 1);
}

TEST_F(RichTextLinks, ALinkWhoseItemIsGoneIsDropped) {
    Tree tree = Read(u"<H<T'a'><T'b'>>");
    LinksFree links;
    MfsNode* box = RichTextNewCheckBox();
    ASSERT_NE(box, nullptr);
    MfsAppendChild(tree.get(), box);
    MfsNode* slot = box;
    // The box is itself the wrapped subtree here, not a child of it, and is still found as the
    // item.
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 1, kLinkToggleHidden, nullptr), 1);
    ASSERT_EQ(links.list->item, box);
    // The alternative shown is replaced by plain text: no item is left under or after it.
    MfsNode* plain = MfsNewTextNodeA(nullptr, "x", 1);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(MfsChoiceAddAlternative(links.list->node, plain), 2);
    MfsSetParam(links.list->node, 2);
    // The choice node is still in the tree, so it is the missing item alone that makes the record
    // go.
    RichTextResolveLinks(tree.get(), &links.list);
    EXPECT_EQ(links.list, nullptr);
}

TEST_F(RichTextLinks, NodeAtUsesHalfOpenBoxesAndFindsNothingInAGap) {
    Tree tree = Read(u"<H<T'ab'><T'cd'>>");
    LinksFree links;
    MfsNode* slot = Child(tree.get(), 1);
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 0, kLinkDescribe, nullptr), 1);
    Layout(tree.get());
    MfsNode* left = Child(tree.get(), 0);
    // This is the choice that replaced the text 'cd'. A point on that text reports the choice, not
    // the span or the text below it.
    MfsNode* link = Child(tree.get(), 1);
    ASSERT_GT(left->width, 0);
    ASSERT_EQ(link->x, left->width);
    const Point16 origin{100, 50};
    // The origin lies on the baseline, so the box reaches up by top and down by descent. With a
    // top of 12 and a descent of 4 it would cover rows 38 to 53, and bottom would be 54.
    const int top = 50 - left->top, bottom = 50 + left->descent;
    struct Case {
        int x, y;
        MfsNode* expected;
    };
    const Case cases[] = {
        {100, top, left},
        {100 + left->width - 1, bottom - 1, left},
        {100 + left->width, 50, link},  // the right edge belongs to the next child
        {99, 50, nullptr},
        {100, top - 1, nullptr},
        {100, bottom, nullptr},  // the bottom edge is outside
        {100 + left->width + link->width, 50, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RichTextNodeAt(tree.get(), Point16{int16_t(c.x), int16_t(c.y)}, origin),
                  c.expected)
            << c.x << ", " << c.y;
    }
    // Mind the argument order: RichTextLinkAt takes the origin before the point, RichTextNodeAt
    // the point before the origin.
    EXPECT_EQ(
        RichTextLinkAt(tree.get(), origin, Point16{int16_t(100 + left->width), 50}, links.list),
        links.list);
    EXPECT_EQ(RichTextLinkAt(tree.get(), origin, Point16{100, 50}, links.list), nullptr);
    // A choice that is not a record of the list is no link.
    EXPECT_EQ(RichTextLinkAt(tree.get(), origin, Point16{int16_t(100 + left->width), 50}, nullptr),
              nullptr);

    // A gap between the two children: the second moved right by 6.
    link->x = int16_t(link->x + 6);
    // The children no longer touch, so the six columns between them belong to neither, and the row
    // that holds both is not reported in their place.
    for (int x = 100 + left->width; x < 100 + left->width + 6; ++x)
        EXPECT_EQ(RichTextNodeAt(tree.get(), Point16{int16_t(x), 50}, origin), nullptr) << x;
    EXPECT_EQ(RichTextNodeAt(tree.get(), Point16{int16_t(100 + left->width + 6), 50}, origin),
              link);
}

TEST_F(RichTextLinks, NodeAtDescendsToTheDeepestNode) {
    Tree tree = Read(u"<H<T'a'><SW2<H<T'bb'><T'c'>>><T'd'>>");
    Layout(tree.get());
    MfsNode* span = Child(tree.get(), 1);
    MfsNode* inner = span->firstChild;
    MfsNode* c = Child(inner, 1);
    // Each x is relative to the parent node, so the position of the deepest node is the sum along
    // the path.
    const int x = span->x + inner->x + c->x;
    EXPECT_EQ(RichTextNodeAt(tree.get(), Point16{int16_t(x), 0}, Point16{0, 0}), c);
    // Moving the point and the origin by the same 10 must give the same node.
    EXPECT_EQ(RichTextNodeAt(tree.get(), Point16{int16_t(x + 10), 0}, Point16{10, 0}), c);
}

TEST_F(RichTextLinks, ALinkToADeletedTargetHasNone) {
    LinksFree links;
    Tree tree = Read(u"<H<T'a'>>");
    GObj* point = NamedPoint(u"A");
    MfsNode* slot = Child(tree.get(), 0);
    ASSERT_EQ(RichTextMakeLink(&links.list, &slot, 0, kLinkDescribe, point), 1);
    ASSERT_EQ(RichTextLinkTarget(links.list), point);
    GObjDestroy(point, 1, 1);
    // The test does not touch the record after destroying the object, so the lookup itself has to
    // notice that the target is gone and must not hand out the old pointer.
    EXPECT_EQ(RichTextLinkTarget(links.list), nullptr);
    // A link without a target has none either.
    MfsNode* again = links.list->node;
    // Wraps the first link's own choice node in a second link. The new record goes to the head, so
    // links.list below means the one without a target.
    ASSERT_EQ(RichTextMakeLink(&links.list, &again, 0, kLinkDescribe, nullptr), 1);
    EXPECT_EQ(RichTextLinkTarget(links.list), nullptr);
}

TEST_F(RichTextLinks, ValueBoxMeasuresItsContentOrItsCache) {
    // Without content: the cache, zeros at first.
    Tree empty(RichTextNewValueBox(nullptr));
    ASSERT_NE(empty, nullptr);
    Layout(empty.get());
    // The margins are 5 on the left and right and 3 above and below, so a cached size of zero
    // still gives a box 10 wide with an ascent and descent of 3.
    EXPECT_EQ(empty->width, 10);
    EXPECT_EQ(empty->ascent, 3);
    EXPECT_EQ(empty->top, 3);
    EXPECT_EQ(empty->descent, 3);
    EXPECT_EQ(empty->overhang, 0);
    EXPECT_EQ(empty->caretCount, 1);

    // With content: its size plus the margins, the content at (5, 0).
    Tree box(RichTextNewValueBox(MfsNewTextNodeA(nullptr, "12.5", 4)));
    ASSERT_NE(box, nullptr);
    Layout(box.get(), 16);
    MfsNode* content = box->firstChild;
    ASSERT_NE(content, nullptr);
    ASSERT_GT(content->width, 0);
    EXPECT_EQ(box->width, content->width + content->overhang + 10);
    EXPECT_EQ(box->top, content->top + 3);
    EXPECT_EQ(box->ascent, content->ascent + 3);
    EXPECT_EQ(box->descent, content->descent + 3);
    EXPECT_EQ(content->x, 5);
    EXPECT_EQ(content->y, 0);
    // The start value -1 shows that the call really writes editing, since 0 is the expected
    // answer.
    int w = 0, t = 0, d = 0, editing = -1;
    ASSERT_TRUE(RichTextValueBoxCache(box.get(), &w, &t, &d, &editing));
    // The cache holds the content's size without the margins; layout adds them each time.
    EXPECT_EQ(w, content->width + content->overhang);
    EXPECT_EQ(t, content->top);
    EXPECT_EQ(d, content->descent);
    EXPECT_EQ(editing, 0);
    const std::u16string written = WriteW(box.get());
    // The frame leaves no trace in the markup: the box writes just what its content writes.
    EXPECT_EQ(written, WriteW(content));

    // Being edited: the editor's size from the cache, the same size again keeps it clean.
    RichTextValueBoxSetEditing(box.get(), 40, 20, 6);
    EXPECT_FALSE(RichTextValueBoxCache(box.get(), &w, &t, &d, &editing));  // dirty
    Layout(box.get(), 16);
    // The editor's size replaces the content's, though the content is still there: 40 + 10 = 50
    // wide, 20 + 3 = 23 up and 6 + 3 = 9 down.
    EXPECT_EQ(box->width, 50);
    EXPECT_EQ(box->ascent, 23);
    EXPECT_EQ(box->top, 23);
    EXPECT_EQ(box->descent, 9);
    ASSERT_TRUE(RichTextValueBoxCache(box.get(), &w, &t, &d, &editing));
    EXPECT_EQ(editing, 1);
    RichTextValueBoxSetEditing(box.get(), 40, 20, 6);
    EXPECT_EQ(box->dirty, 0);
    RichTextValueBoxEndEdit(box.get());
    // Ending the edit has to mark the box dirty, or it would keep the editor's size; the next
    // layout measures the content again.
    EXPECT_EQ(box->dirty, 1);
    Layout(box.get(), 16);
    EXPECT_EQ(box->width, content->width + content->overhang + 10);

    // An empty box writes as an empty leaf.
    Tree leaf(MfsNewNode(kMfsEmpty, nullptr, 0));
    EXPECT_EQ(WriteW(empty.get()), WriteW(leaf.get()));
}

TEST_F(RichTextLinks, CheckBoxMeasuresFromTheFontAscent) {
    struct Case {
        int size, ascent;  // the fake port's ascent is floor(3 size / 4)
    };
    for (const Case c : {Case{18, 13}, Case{16, 12}, Case{0, 0}}) {
        text.fallbackSize = c.size;
        Tree box(RichTextNewCheckBox());
        ASSERT_NE(box, nullptr);
        Layout(box.get(), 0);
        // The ascent is rounded up to an even number, then split into three quarters above the
        // baseline and one quarter below. Size 16 gives 12, so 9 up and 3 down; size 0 leaves just
        // the margin as width.
        const int a = c.ascent + (c.ascent & 1);
        EXPECT_EQ(box->width, a + kCheckBoxMargin) << c.size;
        EXPECT_EQ(box->ascent, a - a / 4);
        EXPECT_EQ(box->top, a - a / 4);
        EXPECT_EQ(box->descent, a / 4);
        EXPECT_EQ(box->overhang, 0);
        EXPECT_EQ(RichTextCheckBoxValue(box.get()), 1);
        EXPECT_EQ(RichTextCheckBoxState(box.get()), 0);
    }
    text.fallbackSize = 18;
    Tree box(RichTextNewCheckBox());
    Layout(box.get(), 0);
    // The first case again in plain numbers, so the test does not rest on the formula in the loop
    // alone: ascent 13 becomes 14, 14 / 4 = 3 goes below the baseline and 11 stays above.
    EXPECT_EQ(box->width, 14 + kCheckBoxMargin);
    EXPECT_EQ(box->ascent, 11);
    EXPECT_EQ(box->descent, 3);
}

// Dark pixels (all channels below 128) inside a rectangle.
int Dark(const plat::PixelView& v, int left, int top, int right, int bottom) {
    int n = 0;
    // Right and bottom are excluded, so a strip from top to top + 2 is two rows. Coordinates are
    // not clipped to the picture; callers have to stay inside it.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const COLORREF p = plattest::RgbAt(v, x, y);
            if (GetRValue(p) < 128 && GetGValue(p) < 128 && GetBValue(p) < 128) ++n;
        }
    return n;
}

TEST_F(RichTextLinks, CheckBoxDrawsAFrameAndATickOnlyWhenTicked) {
    text.fallbackSize = 40;  // ascent 30: a box large enough to probe
    int ticked = 0;
    // Value 0 is a clear box, 1 a ticked one and 2 a filled square.
    for (int value : {0, 1, 2}) {
        CanvasPort canvas(80, 80);
        Tree box(RichTextNewCheckBox());
        ASSERT_NE(box, nullptr);
        RichTextCheckBoxSetValue(box.get(), value);
        MfsRenderContext rc{&canvas.port, MfsStyle{}, 10, 50, 1.0f};
        MfsLayout(&rc, box.get());
        ASSERT_EQ(box->width, 30 + kCheckBoxMargin);
        MfsDraw(&rc, box.get(), nullptr);
        const plat::PixelView v = canvas.View();
        // The margin is taken off on the left, the right and the top, but not at the bottom. With
        // 30 split into 23 up and 7 down, the frame is 30 minus the margin both ways, so it is
        // square.
        const int left = 10 + kCheckBoxMargin, top = 50 - box->ascent + kCheckBoxMargin;
        const int right = 10 + box->width - kCheckBoxMargin, bottom = 50 + box->descent;
        // The frame: dark pixels on each edge.
        EXPECT_GT(Dark(v, left, top, right, top + 2), 0) << value;
        EXPECT_GT(Dark(v, left, bottom - 2, right, bottom), 0) << value;
        EXPECT_GT(Dark(v, left, top, left + 2, bottom), 0) << value;
        // Nothing outside the box.
        EXPECT_EQ(Dark(v, 0, 0, 80, top - 1), 0) << value;
        // One column of slack is left beside the frame here, as one row is above it.
        EXPECT_EQ(Dark(v, right + 1, 0, 80, 80), 0) << value;
        // The inside: empty when clear, ink for the tick and the filled square.
        const int inner = Dark(v, left + 3, top + 3, right - 3, bottom - 3);
        if (value == 0) {
            EXPECT_EQ(inner, 0);
        } else {
            EXPECT_GT(inner, 8) << value;
        }
        if (value == 1) {
            ticked = inner;
            // The tick's low corner lies left of the centre, below the middle.
            const int w = right - left, h = bottom - top;
            // Probes 5 by 5 pixels around the point two fifths across and seven tenths down, where
            // the two strokes of the tick meet.
            EXPECT_GT(Dark(v, left + w * 2 / 5 - 2, top + h * 7 / 10 - 2, left + w * 2 / 5 + 3,
                           top + h * 7 / 10 + 3),
                      0);
            // The upper left third must stay empty, which tells a tick from a filled square.
            EXPECT_EQ(Dark(v, left + 3, top + 3, left + w / 3, top + h / 3), 0);  // no fill
        }
        if (value == 2) {
            const int w = right - left, h = bottom - top;
            // The probe is 2 by 2 pixels, so more than 3 means that all four are dark.
            EXPECT_GT(Dark(v, left + w / 2 - 1, top + h / 2 - 1, left + w / 2 + 1, top + h / 2 + 1),
                      3);
        }
    }
    EXPECT_GT(ticked, 0);
}

TEST_F(RichTextLinks, ValueBoxDrawsFillContentAndFrame) {
    CanvasPort canvas(120, 60, RGB(255, 255, 255));
    DocSettingsBlock* settings = SketchCurrentSettings();
    ASSERT_NE(settings, nullptr);
    const uint32_t savedColour = settings->colours[kColourBackground];
    // Yellow differs from the white canvas and is not counted as dark, since its red and green are
    // 255. So the fill can be told from both the surroundings and the frame.
    settings->colours[kColourBackground] = RGB(255, 255, 0);
    Tree box(RichTextNewValueBox(nullptr));
    ASSERT_NE(box, nullptr);
    // Gives a box without content a real size: 40 + 10 = 50 wide, 14 + 3 = 17 up and 4 + 3 = 7
    // down.
    RichTextValueBoxSetEditing(box.get(), 40, 14, 4);
    MfsRenderContext rc{&canvas.port, MfsStyle{}, 20, 30, 1.0f};
    MfsLayout(&rc, box.get());
    MfsDraw(&rc, box.get(), nullptr);
    // The settings belong to the sketch, not to the box, so the colour is put back as soon as the
    // drawing is done; the checks read only pixels already on the canvas.
    settings->colours[kColourBackground] = savedColour;
    const plat::PixelView v = canvas.View();
    // With the origin at 20, 30 the box covers columns 20 to 69 and rows 13 to 36, so the centre
    // tested below is 45, 25.
    const int left = 20, top = 30 - box->ascent, right = 20 + box->width,
              bottom = 30 + box->descent;
    EXPECT_EQ(box->width, 50);
    // Inside: the fill colour; the frame: dark on each side; outside: white.
    EXPECT_EQ(plattest::RgbAt(v, (left + right) / 2, (top + bottom) / 2), RGB(255, 255, 0));
    // The strip is 50 by 2 pixels, so a frame line one pixel thick passes easily, while a few
    // stray dark pixels do not.
    EXPECT_GT(Dark(v, left, top, right, top + 2), 20);
    EXPECT_GT(Dark(v, left, bottom - 2, right, bottom), 20);
    EXPECT_GT(Dark(v, left, top, left + 2, bottom), 10);
    EXPECT_GT(Dark(v, right - 2, top, right, bottom), 10);
    EXPECT_EQ(plattest::RgbAt(v, left - 2, top - 2), RGB(255, 255, 255));
    EXPECT_EQ(plattest::RgbAt(v, right + 1, bottom + 1), RGB(255, 255, 255));
}

}  // namespace
