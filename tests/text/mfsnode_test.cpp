// The markup node table, node life, structural edits, dirty marking, recounting and the
// normalisation driver.
#include "text/mfsnode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/rect16.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/mfs_check.h"
#include "text/mfsmarkup.h"
#include "text/mfsstyle.h"

namespace {

// Reads markup into a tree that the caller owns and frees with MfsTreeFree. Result codes 0 and 1
// both count as read. The expectation is not fatal, so a failed read still returns, possibly with
// null, which is why many callers assert on the result first.
MfsNode* parse(const std::u16string& markup) {
    MfsNode* root = nullptr;
    int rc = MfsParseTemplate(nullptr, &root, markup.data(), markup.size());
    EXPECT_LT(rc, 2) << "markup did not read";
    return root;
}

// --- MfsNodeTable -----------------------------------------------------------------------------

TEST(MfsNodeTable, LettersFlagsAndSlotsOfEveryRow) {
    struct Expect {
        char16_t letter;
        uint32_t flags;
        bool structure;
    };
    // The array is indexed by type number, so its order must match the type constants. If
    // kMfsTypeCount grows without a new entry here, the extra slot is zero-filled and its letter
    // no longer matches; if it shrinks, the initialiser stops compiling.
    const Expect rows[kMfsTypeCount] = {
        {u'H', 7, false}, {u'V', 1, false}, {u'(', 0, true},  {u'[', 0, true},  {u'{', 0, true},
        {u'|', 0, true},  {u'R', 0, true},  {u'T', 2, false}, {u'/', 0, true},  {u'S', 7, false},
        {u'+', 0, true},  {u'!', 2, false}, {u'-', 0, true},  {u'0', 0, false}, {u'%', 0, false},
        {u'?', 0, false}, {u'F', 0, false}, {u'0', 0, false},
    };
    for (int t = 0; t < kMfsTypeCount; ++t) {
        SCOPED_TRACE(t);
        const MfsNodeTypeRow& r = MfsNodeType[t];
        EXPECT_EQ(r.letter, rows[t].letter);
        EXPECT_EQ(r.flags, rows[t].flags);
        EXPECT_EQ(r.isStructure != 0, rows[t].structure);
        EXPECT_EQ(r.laysOutChildren, t == kMfsColumn ? 1 : 0);
        if (t == kMfsArgument) {
            // Parse time only: no record, no other method.
            EXPECT_EQ(r.instanceSize, 0u);
            EXPECT_NE(r.parse, nullptr);
            EXPECT_EQ(r.measure, nullptr);
            EXPECT_EQ(r.write, nullptr);
            EXPECT_EQ(r.copy, nullptr);
            EXPECT_EQ(r.recount, nullptr);
            continue;
        }
        // Each record begins with the common node part, so no type may ask for less than that.
        EXPECT_GE(r.instanceSize, sizeof(MfsNode));
        EXPECT_NE(r.measure, nullptr);
        EXPECT_NE(r.draw, nullptr);
        EXPECT_NE(r.request, nullptr);
        EXPECT_NE(r.pointToCaret, nullptr);
        EXPECT_NE(r.edgeQuery, nullptr);
        EXPECT_NE(r.writePlain, nullptr);
        EXPECT_NE(r.needsParens, nullptr);
        EXPECT_NE(r.recount, nullptr);
        EXPECT_EQ(r.parse != nullptr, t != kMfsInlineItem) << "the inline item is never read";
        // The range test relies on the numeric order of the types: everything up to kMfsRadical
        // holds children. A type inserted into that range changes this expectation and the one for
        // copy below.
        const bool container = t <= kMfsRadical || t == kMfsFraction || t == kMfsStyleSpan ||
                               t == kMfsSuperscript || t == kMfsSubscript;
        EXPECT_EQ(r.childCaretPos != nullptr, container);
        EXPECT_EQ(r.styleBeforeChild != nullptr,
                  t == kMfsStyleSpan || t == kMfsSuperscript || t == kMfsSubscript);
        EXPECT_EQ(r.normalize != nullptr, t == kMfsRow || t == kMfsColumn || t == kMfsFraction ||
                                              t == kMfsStyleSpan || t == kMfsSuperscript ||
                                              t == kMfsSubscript);
        EXPECT_EQ(r.newForEditor != nullptr, rows[t].structure);
        EXPECT_EQ(r.splitAtWidth != nullptr, t == kMfsRow || t == kMfsText || t == kMfsStyleSpan);
        // A null copy slot does not make a type uncopyable. Rows and fractions have none, yet
        // EveryRequestFailingInTurn copies a tree that contains both.
        const bool copies = t == kMfsColumn || (t >= kMfsParens && t <= kMfsText) ||
                            t == kMfsStyleSpan || t == kMfsSymbol || t == kMfsChoice ||
                            t == kMfsInlineItem;
        EXPECT_EQ(r.copy != nullptr, copies);
    }
    // These types are cast to their own larger structs, so the size allocated for them must be
    // that of the full struct, not just of the common part.
    EXPECT_EQ(MfsNodeType[kMfsColumn].instanceSize, sizeof(MfsColumnNode));
    EXPECT_EQ(MfsNodeType[kMfsChoice].instanceSize, sizeof(MfsChoiceNode));
    EXPECT_EQ(MfsNodeType[kMfsInlineItem].instanceSize, sizeof(MfsItemNode));
}

// Two rows of the table carry the letter '0'. The lookup has to settle on the empty leaf, because
// the inline item's row has no parse function to call.
TEST(MfsNodeTable, ZeroReadsAsTheEmptyLeafNeverTheInlineItem) {
    MfsNode* root = parse(u"<0>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, kMfsEmpty);
    MfsTreeFree(root);
}

// --- MfsTree ----------------------------------------------------------------------------------

TEST(MfsTree, NewNodeUnderAParentIsLastAndDirtiesAncestorsUpToTheFirstDirty) {
    MfsNode* root = parse(u"<H<H<T'a'>><T'b'>>");
    MfsNode* inner = root->firstChild;
    // Lay out by hand: counts right, everything clean, then one ancestor dirty already.
    MfsRecountTree(root);
    // Everything must be clean first, or marks left by parsing would hide which nodes the
    // insertion itself dirties.
    for (MfsNode* n : {root, inner, inner->firstChild, inner->next}) n->dirty = 0;
    root->dirty = 1;
    MfsNode* added = MfsNewNode(kMfsSymbol, inner, 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(inner->firstChild->next, added);
    EXPECT_EQ(added->next, nullptr);
    // A node whose own content is new gets 1, while an ancestor reached by the upward walk gets 2.
    // Root keeps the 1 set by hand; had the walk gone on past it, it would read 2.
    EXPECT_EQ(added->dirty, 1);
    EXPECT_EQ(inner->dirty, 2);
    EXPECT_EQ(root->dirty, 1) << "the walk stops at the first dirty ancestor";
    EXPECT_EQ(added->structureChanged, 1);
    EXPECT_EQ(MfsCheckTree(root), "");
    MfsTreeFree(root);
}

TEST(MfsTree, FreeingAMiddleChildRelinksAndMarksTheAncestors) {
    MfsNode* root = parse(u"<H<H<T'a'><T'b'><T'c'>>>");
    MfsNode* row = root->firstChild;
    for (MfsNode* n : {root, row}) {
        n->dirty = 0;
        n->structureChanged = 0;
    }
    // Freeing a linked node also unlinks it, so "a" must now point at "c". The row's own child
    // list changed, which gives it 1, and root only has a dirty descendant, which gives it 2. The
    // structure flag climbs to root as well.
    MfsTreeFree(row->firstChild->next);
    EXPECT_EQ(MfsDumpTree(root), "H(H(T[a],T[c]))");
    EXPECT_EQ(row->dirty, 1);
    EXPECT_EQ(root->dirty, 2);
    EXPECT_EQ(row->structureChanged, 1);
    EXPECT_EQ(root->structureChanged, 1);
    EXPECT_EQ(MfsCheckTree(root), "");
    MfsTreeFree(root);
}

// One structural edit per row: the markup it starts from, the edit, the tree it leaves.
struct EditCase {
    const char* name;
    const char16_t* markup;
    // An edit may destroy the root it was given, so the loop carries on with the returned pointer
    // and never with the old one.
    std::function<MfsNode*(MfsNode* root)> edit;  // returns the root afterwards
    // A node prints as its letter followed by its children in parentheses, so a bracket shows two
    // opening signs: "((T[b])" is a '(' node holding one text run.
    const char* after;
};

// Counts from 0 and gives null when the node has fewer children than asked for.
MfsNode* child(MfsNode* n, int i) {
    MfsNode* c = n->firstChild;
    while (c && i-- > 0) c = c->next;
    return c;
}

TEST(MfsTree, StructuralEdits) {
    const EditCase cases[] = {
        {"wrap", u"<H<T'a'><T'b'>>",
         [](MfsNode* r) {
             // The wrapper starts unlinked, takes over the place of "b" in the row, and then
             // receives "b" as its child.
             MfsWrapNode(child(r, 1), MfsNewNode(kMfsParens, nullptr, 0));
             return r;
         },
         "H(T[a],((T[b]))"},
        {"replace with a node", u"<H<T'a'><T'b'><T'c'>>",
         [](MfsNode* r) {
             MfsNode* old = child(r, 1);
             // The replaced node comes back detached but not freed. It belongs to the caller
             // again, hence the checks on its links and the MfsTreeFree that follows.
             MfsReplaceChild(old, MfsNewSymbolNode(nullptr, 0x70), r);
             EXPECT_EQ(old->parent, nullptr);
             EXPECT_EQ(old->next, nullptr);
             MfsTreeFree(old);
             return r;
         },
         "H(T[a],!70,T[c])"},
        {"replace with nothing", u"<H<T'a'><T'b'><T'c'>>",
         [](MfsNode* r) {
             MfsNode* old = child(r, 0);
             // With no replacement the gap is simply closed. Taking the first child also covers
             // the case where the parent's firstChild has to move on to "b".
             MfsReplaceChild(old, nullptr, r);
             MfsTreeFree(old);
             return r;
         },
         "H(T[b],T[c])"},
        {"dissolve a three-child row under a column", u"<VL<T'x'><H<T'a'><T'b'><T'c'>><T'y'>>",
         [](MfsNode* r) {
             // The children take the row's place in their old order. With neighbours on both
             // sides, the link from "x" to "a" and the one from "c" to "y" both have to be made.
             MfsDissolveNode(child(r, 1));
             return r;
         },
         "VL(T[x],T[a],T[b],T[c],T[y])"},
        {"dissolve a root", u"<H<T'a'>>",
         [](MfsNode* r) {
             // A root has no parent that could take its children, so nothing is left to hand back.
             // Returning null keeps the loop off the old pointer, and the dump, the check and the
             // free all have to accept null.
             MfsDissolveNode(r);
             return static_cast<MfsNode*>(nullptr);
         },
         "null"},
        {"insert before", u"<H<T'a'><T'b'>>",
         [](MfsNode* r) {
             // The new node does not join the existing row. The target is replaced by a fresh row
             // that holds the pair, and the last argument picks the side: 1 puts the new node
             // before the target, 0 after it.
             EXPECT_EQ(MfsInsertBeside(MfsNewSymbolNode(nullptr, 0x61), child(r, 1), 1), 1);
             return r;
         },
         "H(T[a],H(!61,T[b]))"},
        {"insert after", u"<H<T'a'><T'b'>>",
         [](MfsNode* r) {
             EXPECT_EQ(MfsInsertBeside(MfsNewSymbolNode(nullptr, 0x61), child(r, 0), 0), 1);
             return r;
         },
         "H(H(T[a],!61),T[b])"},
        {"append moves a linked node", u"<H<H<T'a'>><T'b'>>",
         [](MfsNode* r) {
             // The node is still linked under root when it is appended elsewhere. It must leave
             // its old place first, or it would hang in two child lists.
             MfsAppendChild(child(r, 0), child(r, 1));
             return r;
         },
         "H(H(T[a],T[b]))"},
        {"styled row", u"<H<T'a'>>",
         [](MfsNode* r) {
             MfsStyle bold{};
             bold.bold = 2;
             MfsNode* span = nullptr;
             // The returned pointer is the inner row and the span comes back through the last
             // argument. The row is not left childless: it starts with an empty leaf, shown as
             // H(0).
             MfsNode* row = MfsNewStyledRow(r, &bold, &span);
             EXPECT_NE(row, nullptr);
             EXPECT_EQ(row->parent, span);
             return r;
         },
         "H(T[a],S{W2}(H(0)))"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        MfsNode* root = parse(c.markup);
        ASSERT_NE(root, nullptr);
        root = c.edit(root);
        EXPECT_EQ(MfsDumpTree(root), c.after);
        EXPECT_EQ(MfsCheckTree(root), "");
        MfsTreeFree(root);
    }
}

TEST(MfsTree, AppendsInterleavedWithEditsKeepChildOrder) {
    MfsNode* a = parse(u"<H<T'a'>>");
    MfsNode* b = parse(u"<H<T'x'>>");
    MfsNewTextNodeW(a, u"b", 1);
    MfsNewTextNodeW(b, u"y", 1);
    MfsNode* c = MfsNewTextNodeW(a, u"c", 1);
    MfsTreeFree(c);  // the last child goes: the next append follows "b"
    MfsNewTextNodeW(a, u"d", 1);
    MfsNode* moved = MfsNewTextNodeW(b, u"z", 1);
    // "z" leaves the end of b and joins the end of a, so the next append to b must follow "y" and
    // the next one to a must follow "z".
    MfsAppendChild(a, moved);  // leaves b's last child behind
    MfsNewTextNodeW(b, u"w", 1);
    MfsNewTextNodeW(a, u"e", 1);
    MfsNode* inner = MfsNewNode(kMfsRow, a, 0);
    MfsNewTextNodeW(inner, u"f", 1);
    // The dissolved row was a's last child, so "f" becomes the last one and "g" has to land after
    // it. An append that still went by the removed row would write through a freed node.
    MfsDissolveNode(inner);
    MfsNewTextNodeW(a, u"g", 1);
    EXPECT_EQ(MfsDumpTree(a), "H(T[a],T[b],T[d],T[z],T[e],T[f],T[g])");
    EXPECT_EQ(MfsDumpTree(b), "H(T[x],T[y],T[w])");
    EXPECT_EQ(MfsCheckTree(a), "");
    EXPECT_EQ(MfsCheckTree(b), "");
    MfsTreeFree(a);
    MfsTreeFree(b);
}

TEST(MfsTree, LastLeafDescendsEverythingButLastLeafInRowOnlyTransparentContainers) {
    MfsNode* root = parse(u"<H<T'a'><S<H<T'b'><(<T'c'>>>>>");
    // The walk passes through the span and the row inside it, then stops at the bracket and
    // returns that. MfsLastLeaf goes on into the bracket and reaches "c".
    MfsNode* bracket = MfsLastLeafInRow(root);
    EXPECT_EQ(bracket->type, kMfsParens) << "the bracket is not transparent";
    MfsNode* leaf = MfsLastLeaf(root);
    EXPECT_EQ(MfsDumpTree(leaf), "T[c]");
    MfsTreeFree(root);
}

TEST(MfsTree, NodeRectAddsOffsetsAndRefusesUnderADirtyAncestor) {
    MfsNode* root = parse(u"<H<H<T'ab'>>>");
    MfsNode* row = root->firstChild;
    MfsNode* run = row->firstChild;
    // A rectangle is given only when the path up to the root is clean, because the offsets of a
    // dirty node may be out of date.
    for (MfsNode* n : {root, row, run}) n->dirty = 0;
    row->x = 5;
    row->y = -2;
    run->x = 7;
    run->y = 1;
    run->width = 20;
    run->top = 10;
    run->descent = 3;
    Rect16 r{};
    ASSERT_EQ(MfsNodeRect(&r, run), 1);
    // The offsets add up along the parents: x is 5 + 7 = 12 and y is -2 + 1 = -1. The right edge
    // is 12 + 20 = 32; top is measured upwards from y, giving -11, and descent downwards, giving
    // 2.
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.right, 32);
    EXPECT_EQ(r.top, -1 - 10);
    EXPECT_EQ(r.bottom, -1 + 3);
    // The run and its row are still clean here. A dirty mark on the outermost ancestor alone is
    // enough for a refusal.
    root->dirty = 2;
    EXPECT_EQ(MfsNodeRect(&r, run), 0);
    MfsTreeFree(root);
}

TEST(MfsTree, BracketCharacters) {
    const struct {
        int type;
        char16_t open, close;
    } cases[] = {
        {kMfsSquare, u'[', u']'}, {kMfsCurly, u'{', u'}'},   {kMfsBars, u'|', u'|'},
        {kMfsParens, u'(', u')'}, {kMfsRadical, u'(', u')'}, {kMfsRow, u'(', u')'},
    };
    // The radical and the row have no bracket pair of their own and get round ones.
    for (const auto& c : cases) {
        char16_t o = 0;
        char16_t cl = 0;
        MfsBracketChars(c.type, &o, &cl);
        EXPECT_EQ(o, c.open) << c.type;
        EXPECT_EQ(cl, c.close) << c.type;
    }
}

// Caret counts of every type after a recount, and where each child begins.
TEST(MfsTree, RecountAndChildCaretPositionsFollowTheCaretTable) {
    // A row adds up its children: 2 + 1 + 1 = 4. A column adds one position for each break between
    // lines, so "ab", "c" and an empty line give 2 + 1 + 0 + 2 = 5, with lines starting at 0, 3
    // and 5. A bracket adds one position on each side of its content. A fraction adds three: with
    // "ab" above "c" the parts start at 1 and at 1 + 2 + 1 = 4. A choice counts as 1 when an
    // alternative is selected and as 0 when none is.
    const struct {
        const char16_t* markup;
        int count;
        std::vector<int> childStarts;
    } cases[] = {
        {u"<H<T'ab'><!70><T'c'>>", 4, {0, 2, 3}},
        {u"<VL<T'ab'><T'c'><0>>", 3 + 2, {0, 3, 5}},
        {u"<(<T'abc'>>", 5, {1}},
        {u"<R<T'a'>>", 3, {1}},
        {u"</<T'ab'><T'c'>>", 2 + 1 + 3, {1, 4}},
        {u"<+<T'ab'><T'c'>>", 2 + 1 + 2, {0, 3}},
        {u"<-<T'a'><T'cd'>>", 1 + 2 + 2, {0, 2}},
        {u"<S<H<T'abc'>>>", 3, {0}},
        {u"<T'abcd'>", 4, {}},
        {u"<!70>", 1, {}},
        {u"<0>", 0, {}},
        {u"<?1<T'x'>>", 1, {}},
        {u"<?0<T'x'>>", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.markup, c.markup + std::char_traits<char16_t>::length(c.markup)));
        MfsNode* root = parse(c.markup);
        ASSERT_NE(root, nullptr);
        MfsRecountTree(root);
        EXPECT_EQ(root->caretCount, c.count);
        std::vector<int> starts;
        for (MfsNode* k = root->firstChild; k; k = k->next) {
            // Leaf types and the choice have no childCaretPos. The call is not reached for them
            // because their firstChild is null; a choice keeps its alternatives outside the child
            // list.
            starts.push_back(MfsNodeType[root->type].childCaretPos(root, k));
        }
        EXPECT_EQ(starts, c.childStarts);
        EXPECT_EQ(MfsCheckTree(root, true), "");
        MfsTreeFree(root);
    }
}

TEST(MfsTree, RecountLeavesCleanNodesAlone) {
    MfsNode* root = parse(u"<H<H<T'ab'>><T'c'>>");
    MfsRecountTree(root);
    MfsNode* clean = root->firstChild;
    // Follows first children only, which covers the inner row and its run "ab". "c" keeps whatever
    // mark parsing gave it.
    for (MfsNode* n = clean; n; n = n->firstChild) n->dirty = 0;
    clean->caretCount = 99;  // a stale count on a clean node is not touched
    root->dirty = 1;
    // Root is dirty and is counted again from its children, taking the stored 99 of the clean row
    // at face value and adding 1 for "c". A change of count is therefore lost unless the nodes
    // above it are marked dirty too.
    MfsRecountTree(root);
    EXPECT_EQ(clean->caretCount, 99);
    EXPECT_EQ(root->caretCount, 99 + 1);
    MfsTreeFree(root);
}

TEST(MfsTree, NormalizeClearsStructureFlagsVisitsMarkedChildrenAndReportsDirt) {
    // Brackets have no normalisation rule of their own, so the nodes stay in place.
    MfsNode* root = parse(u"<H<[<T'a'>><(<T'b'>>>");
    MfsNode* first = root->firstChild;
    MfsNode* second = first->next;
    MfsRecountTree(root);
    for (MfsNode* n : {root, first, first->firstChild, second, second->firstChild}) n->dirty = 0;
    // The driver goes down only into children whose structureChanged is set. Clearing it here
    // hides the whole second subtree, so the flag on the run below it survives the call.
    second->structureChanged = 0;
    second->firstChild->structureChanged = 1;  // stays: its parent is not visited
    MfsNode* result = MfsNormalize(root, nullptr);
    EXPECT_EQ(result, root);
    EXPECT_EQ(root->structureChanged, 0);
    EXPECT_EQ(first->structureChanged, 0);
    EXPECT_EQ(first->firstChild->structureChanged, 0);
    EXPECT_EQ(second->firstChild->structureChanged, 1);
    EXPECT_EQ(root->dirty, 0) << "nothing dirty, nothing marked";
    first->firstChild->dirty = 1;
    first->dirty = 2;
    first->structureChanged = 1;
    // Root's own structure flag was cleared by the first call, yet its children are still looked
    // at. The dirt found in the first bracket is passed up, and root, clean until now, ends up
    // dirty.
    MfsNormalize(root, nullptr);
    EXPECT_NE(root->dirty, 0);
    EXPECT_EQ(MfsDumpTree(root), "H([(T[a]),((T[b]))");
    EXPECT_EQ(MfsCheckTree(root), "");
    MfsTreeFree(root);
}

TEST(MfsTree, NeedsParentheses) {
    // A run needs parentheses as soon as it holds a space or an operator such as '-' or '!'.
    // Brackets and fractions already enclose their content and need none, while a column needs
    // them even around a single letter. The '+' node is judged by its first child only: "a+b"
    // there gives 1, but "-2" in the second place gives 0. A choice answers for its selected
    // alternative, and with none selected the answer is 0. Symbol 2B is the character code of '+'.
    const struct {
        const char16_t* markup;
        int parens;
    } cases[] = {
        {u"<T'ab'>", 0},
        {u"<T'a b'>", 1},
        {u"<T'a-b'>", 1},
        {u"<T'a!'>", 1},
        {u"<H<T'a'><T'+'>>", 1},
        {u"<H<T'a'><!70>>", 0},
        {u"<VL<T'a'>>", 1},
        {u"<(<T'a+b'>>", 0},
        {u"</<T'a+'><T'b'>>", 0},
        {u"<+<T'a+b'><T'2'>>", 1},
        {u"<+<T'a'><T'-2'>>", 0},
        {u"<!70>", 0},
        {u"<!2B>", 1},
        {u"<?1<T'a b'>>", 1},
        {u"<?0<T'a b'>>", 0},
        {u"<0>", 0},
        {u"<S<T'a*b'>>", 1},
    };
    for (const auto& c : cases) {
        MfsNode* root = parse(c.markup);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(MfsNeedsParens(root), c.parens) << MfsDumpTree(root);
        MfsTreeFree(root);
    }
}

TEST(MfsTree, TextSettersCopyCompareAndRefuseOversizedLengths) {
    MfsNode* run = MfsNewTextNodeA(nullptr, "ab\xE9", 3);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(MfsDumpTree(run), "T[abé]") << "bytes widen one unit each";
    run->dirty = 0;
    // Setting equal text reports success but skips the dirty mark, so it causes no new layout.
    EXPECT_EQ(MfsSetTextW(run, u"ab\u00E9", 3), 1);
    EXPECT_EQ(run->dirty, 0) << "an unchanged text changes nothing";
    EXPECT_EQ(MfsSetTextWz(run, u"xyz"), 1);
    EXPECT_EQ(run->dirty, 1);
    EXPECT_EQ(MfsAppendText(run, u"0123456789abcdefghij", 20), 1);
    EXPECT_EQ(MfsDumpTree(run), "T[xyz0123456789abcdefghij]");
    // The literal holds far fewer units than the length claims, so the refusal has to come before
    // any of the text is read.
    EXPECT_EQ(MfsSetTextW(run, u"x", kMfsMaxTextLength + 1), 0);
    // The length alone is within the limit. It is the sum with the 23 units already in the run
    // that goes over, so the check must include the current length.
    EXPECT_EQ(MfsAppendText(run, u"x", kMfsMaxTextLength), 0);
    EXPECT_EQ(MfsCheckTree(run), "");
    MfsTreeFree(run);
    MfsNode* q = MfsNewPlaceholderRun(nullptr);
    EXPECT_EQ(MfsDumpTree(q), "T[?]");
    MfsTreeFree(q);
}

TEST(MfsTree, ARunTakesItsOwnTextAsInput) {
    MfsNode* run = MfsNewTextNodeW(nullptr, u"abcdefgh", 8);
    auto* t = static_cast<MfsTextNode*>(run);
    // Appending the run to itself grows the buffer it reads from.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(MfsAppendText(run, t->text, t->length), 1);
    EXPECT_EQ(t->length, 8 * 16);
    EXPECT_EQ(MfsDumpTree(run).substr(0, 20), "T[abcdefghabcdefghab");
    // Source and target overlap inside one buffer: the three units from index 2 move to the front,
    // leaving "cde".
    EXPECT_EQ(MfsSetTextW(run, t->text + 2, 3), 1);
    EXPECT_EQ(MfsDumpTree(run), "T[cde]");
    EXPECT_EQ(MfsCheckTree(run), "");
    MfsTreeFree(run);
}

TEST(MfsTree, EditsRefuseWhatWouldLinkANodeTwice) {
    MfsNode* root = parse(u"<H<T'a'><T'b'>>");
    MfsNode* a = child(root, 0);
    // A node cannot be its own neighbour. The call returns 0 and leaves the row as it was.
    EXPECT_EQ(MfsInsertBeside(a, a, 1), 0);
    // Wrapping in a node that is linked elsewhere takes it out of its old place first.
    MfsNode* other = parse(u"<H<(<T'x'>>>");
    MfsNode* bracket = child(other, 0);
    // The bracket is emptied first, so that "b" ends up as its only child. Once the bracket has
    // moved, the other row has no children and prints as a bare "H".
    MfsTreeFree(bracket->firstChild);
    MfsWrapNode(child(root, 1), bracket);
    EXPECT_EQ(MfsDumpTree(root), "H(T[a],((T[b]))");
    EXPECT_EQ(MfsDumpTree(other), "H");
    EXPECT_EQ(MfsCheckTree(root), "");
    MfsTreeFree(root);
    MfsTreeFree(other);
}

TEST(MfsTree, TextFromBytesSplitsLinesIntoAColumn) {
    // A carriage return and a line feed next to each other, in either order, make one break. Two
    // line feeds make two breaks with an empty leaf between them, and a break at the end leaves an
    // empty last line. Input without a break stays a single run, even when it is empty. The last
    // case is one character in two UTF-8 bytes.
    const struct {
        const char* bytes;
        const char* dump;
    } cases[] = {
        {"abc", "T[abc]"},
        {"", "T[]"},
        {"a\r\nb", "VL(T[a],T[b])"},
        {"a\n\rb\nc", "VL(T[a],T[b],T[c])"},
        {"a\n\nb", "VL(T[a],0,T[b])"},
        {"a\r", "VL(T[a],0)"},
        {"\xC5\xBE", "T[ž]"},
    };
    for (const auto& c : cases) {
        // Starts at a value the call would not report, which proves that the flag is written on
        // success too.
        int lossy = -1;
        MfsNode* n =
            MfsNewTextFromBytes(nullptr, c.bytes, int32_t(std::strlen(c.bytes)), 9, &lossy);
        ASSERT_NE(n, nullptr) << c.bytes;
        EXPECT_EQ(MfsDumpTree(n), c.dump);
        EXPECT_EQ(lossy, 0);
        EXPECT_EQ(MfsCheckTree(n), "");
        MfsTreeFree(n);
    }
    int lossy = 0;
    // The byte FF cannot occur in UTF-8. The call still yields a node and reports the loss through
    // the flag instead of failing.
    MfsNode* bad = MfsNewTextFromBytes(nullptr, "a\xFF", 2, 9, &lossy);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(lossy, 1);
    MfsTreeFree(bad);
}

TEST(MfsTree, ChoiceAlternativesAddRemoveAndSelect) {
    MfsNode* choice = MfsNewNode(kMfsChoice, nullptr, 0);
    ASSERT_NE(choice, nullptr);
    for (int i = 0; i < 12; ++i) {
        // Each call returns the new number of alternatives, so the results run from 1 to 12.
        char16_t ch = char16_t(u'a' + i);
        EXPECT_EQ(MfsChoiceAddAlternative(choice, MfsNewTextNodeW(nullptr, &ch, 1)), i + 1);
    }
    // The selection counts from 1, with 0 for none, so 3 picks "c". Removal uses the same
    // numbering: taking out 2 drops "b" and moves "c" to position 2.
    MfsSetParam(choice, 3);
    EXPECT_EQ(MfsDumpTree(MfsChoiceSelected(choice)), "T[c]");
    MfsChoiceRemoveAlternative(choice, 2);
    EXPECT_EQ(choice->typeParam, 0) << "removing resets the selection";
    EXPECT_EQ(static_cast<MfsChoiceNode*>(choice)->altCount, 11);
    MfsSetParam(choice, 2);
    EXPECT_EQ(MfsDumpTree(MfsChoiceSelected(choice)), "T[c]") << "the gap is closed";
    MfsChoiceRemoveAlternative(choice, 0);   // out of range: nothing
    MfsChoiceRemoveAlternative(choice, 12);  // out of range: nothing
    EXPECT_EQ(static_cast<MfsChoiceNode*>(choice)->altCount, 11);
    MfsNode* copy = MfsCopyTree(choice);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(MfsDumpTree(copy), MfsDumpTree(choice));
    // Both trees are freed below. If they shared alternatives, these would be freed twice.
    EXPECT_NE(MfsChoiceSelected(copy), MfsChoiceSelected(choice)) << "alternatives deep-copied";
    EXPECT_EQ(MfsCheckTree(copy), "");
    MfsTreeFree(copy);
    MfsTreeFree(choice);
}

TEST(MfsTree, ChoiceFollowsADirtyAlternativeAndItemsTakeTheirSize) {
    MfsNode* choice = parse(u"<?1<T'a'>>");
    MfsNode* alt = MfsChoiceSelected(choice);
    choice->dirty = 0;
    alt->dirty = 0;
    // The choice does not judge its own state here; it takes over the mark of the selected
    // alternative.
    MfsChoiceMarkDirty(choice);
    EXPECT_EQ(choice->dirty, 0) << "a clean alternative leaves the choice clean";
    MfsSetTextW(alt, u"b", 1);
    MfsChoiceMarkDirty(choice);
    EXPECT_EQ(choice->dirty, 1);
    MfsTreeFree(choice);

    MfsNode* item = MfsNewNode(kMfsInlineItem, nullptr, 0);
    MfsItemSetMeasureCallback(item, [](MfsNode*, MfsRenderContext*) { return 1; });
    item->dirty = 0;
    // A fixed size replaces measuring, so the callback set above is dropped. The second number
    // goes into both top and ascent.
    MfsItemSetSize(item, 30, 12, 4);
    EXPECT_EQ(static_cast<MfsItemNode*>(item)->measure, nullptr);
    EXPECT_EQ(item->width, 30);
    EXPECT_EQ(item->top, 12);
    EXPECT_EQ(item->ascent, 12);
    EXPECT_EQ(item->descent, 4);
    EXPECT_EQ(item->dirty, 1);
    MfsNode* copy = MfsCopyTree(item);
    EXPECT_EQ(copy->width, 30) << "a copy keeps the size";
    MfsTreeFree(copy);
    MfsTreeFree(item);
}

// An inline item's caller data: a counted heap block, so a wrong release or copy shows.
int liveItems = 0;
int itemCopyFails = 0;
// Expects data[0] to hold a block made by newItem or itemCopy, and must run exactly once for each
// such block.
void itemRelease(MfsNode* n) {
    auto* item = static_cast<MfsItemNode*>(n);
    delete reinterpret_cast<int*>(item->data[0]);
    --liveItems;
}
int itemCopy(MfsNode* to, const MfsNode* from) {
    // Refuses before anything is allocated, so the target owns no block and its release must not
    // run.
    if (itemCopyFails) return 0;
    auto* src = static_cast<const MfsItemNode*>(from);
    static_cast<MfsItemNode*>(to)->data[0] =
        reinterpret_cast<uintptr_t>(new int(*reinterpret_cast<int*>(src->data[0])));
    ++liveItems;
    return 1;
}
// The release and copy functions sit in the record itself, so each item brings the rules for its
// own data.
MfsNode* newItem(MfsNode* parent) {
    MfsNode* n = MfsNewNode(kMfsInlineItem, parent, 0);
    auto* item = static_cast<MfsItemNode*>(n);
    item->data[0] = reinterpret_cast<uintptr_t>(new int(7));
    ++liveItems;
    item->release = itemRelease;
    item->copy = itemCopy;
    return n;
}

TEST(MfsTree, CopyOfATreeWhoseItemCopyFailsLeavesNothingAndReleasesNothingTwice) {
    MfsNode* root = parse(u"<H<T'a'><T'b'>>");
    newItem(root);
    // Puts the counter at a known value, so that the checks below do not depend on what ran
    // earlier.
    liveItems = 1;
    MfsNode* copy = MfsCopyTree(root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(liveItems, 2);
    MfsTreeFree(copy);
    EXPECT_EQ(liveItems, 1);
    itemCopyFails = 1;
    EXPECT_EQ(MfsCopyTree(root), nullptr);
    itemCopyFails = 0;
    EXPECT_EQ(liveItems, 1) << "the failed copy must not release the source's data";
    // Reads through the source's pointer after the failed copy. A block released by mistake would
    // already have shown up in the counter above.
    EXPECT_EQ(*reinterpret_cast<int*>(static_cast<MfsItemNode*>(child(root, 2))->data[0]), 7);
    MfsTreeFree(root);
    EXPECT_EQ(liveItems, 0);
}

// --- MfsTreeAlloc -----------------------------------------------------------------------------

// Runs op with the allocator failing from request i on, for i = 0, 1, ... until it succeeds;
// each failing step must return null (or 0), leave the source as it was and leak nothing.
void failEachRequest(const char* name, MfsNode* source,
                     const std::function<bool(MfsNode* source, MfsNode** made)>& op) {
    SCOPED_TRACE(name);
    const std::string before = MfsDumpTree(source);
    FailingAllocator fake;
    bool succeeded = false;
    // An operation that makes three requests fails for i = 0, 1 and 2 and succeeds for i = 3. One
    // that still fails at i = 199 is caught by the last expectation.
    for (long i = 0; i < 200 && !succeeded; ++i) {
        MfsNode* made = nullptr;
        {
            // The guard lives only inside these braces. The source was built before it, so its
            // dump and check run after the guard has ended, while whatever op made has to be freed
            // before that.
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(i);
            // Taken right before op, so any block still held after a failed step shows as a
            // difference.
            const size_t live = fake.liveBlocks();
            succeeded = op(source, &made);
            if (!succeeded) {
                EXPECT_EQ(made, nullptr) << "step " << i;
                EXPECT_EQ(fake.liveBlocks(), live) << "step " << i;
            } else {
                // A bare column is not a complete tree; everything else is.
                if (made->type != kMfsColumn) {
                    EXPECT_EQ(MfsCheckTree(made), "");
                }
                fake.SucceedAlways();
                MfsTreeFree(made);
                EXPECT_EQ(fake.liveBlocks(), live);
            }
        }
        EXPECT_EQ(MfsDumpTree(source), before) << "step " << i;
        if (source) {
            EXPECT_EQ(MfsCheckTree(source), "");
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(MfsTreeAlloc, EveryRequestFailingInTurn) {
    // Mixes a column, a choice with two alternatives, a styled span, a longer run and a fraction,
    // so that a copy can fail part way through many kinds of node.
    MfsNode* source = parse(
        u"<H<VL<T'a'><T'bc'>><?1x5<T'x'><H<!70>>><SW2<H<T'long run of text'>>></<T'1'><T'2'>>>");
    ASSERT_NE(source, nullptr);
    failEachRequest("new column", nullptr, [](MfsNode*, MfsNode** made) {
        *made = MfsNewNode(kMfsColumn, nullptr, 0);
        return *made != nullptr;
    });
    failEachRequest("new choice", nullptr, [](MfsNode*, MfsNode** made) {
        *made = MfsNewNode(kMfsChoice, nullptr, 0);
        return *made != nullptr;
    });
    failEachRequest("copy tree", source, [](MfsNode* src, MfsNode** made) {
        *made = MfsCopyTree(src);
        return *made != nullptr;
    });
    failEachRequest("new styled row", nullptr, [](MfsNode*, MfsNode** made) {
        MfsStyle s{};
        s.italic = 2;
        // The span is the outer node, so freeing it also frees the row. After a failure it must
        // still be null, because it is handed on as the thing made.
        MfsNode* span = nullptr;
        MfsNode* row = MfsNewStyledRow(nullptr, &s, &span);
        *made = span;
        return row != nullptr;
    });
    failEachRequest("insert beside", source, [](MfsNode* src, MfsNode** made) {
        MfsNode* copy = MfsCopyTree(src);
        if (!copy) return false;
        MfsNode* sym = MfsNewSymbolNode(nullptr, 0x70);
        // After a refused insert the symbol is still the caller's to free. The same branch handles
        // a symbol that could not be made, so MfsTreeFree is also called with null here.
        if (!sym || !MfsInsertBeside(sym, copy->firstChild, 1)) {
            MfsTreeFree(sym);
            EXPECT_EQ(MfsDumpTree(copy), MfsDumpTree(src)) << "a refused insert changes nothing";
            MfsTreeFree(copy);
            return false;
        }
        *made = copy;
        return true;
    });
    MfsTreeFree(source);
}

}  // namespace
