// Editing operations on caret ranges. An operation allocates what it needs before it changes the
// tree, or undoes the few cuts it made, so a refused edit leaves the very nodes the tree had, with
// their text and layout.
#include "text/mfsedit.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "draw/portgdi.h"
#include "text/mfseditor.h"
#include "text/mfslayout.h"
#include "text/mfsmethods.h"
#include "text/mfsstyle.h"

namespace {

MfsNode* rootOf(MfsNode* node) {
    while (node && node->parent) node = node->parent;
    return node;
}

// The runs an edit cut at its ends, to rejoin when it is refused later.
struct Cuts {
    MfsNode** root;
    MfsNode* original;  // the root before the edit
    MfsRenderContext* rc;
    MfsNode* right[2] = {nullptr, nullptr};
    int count = 0;
    Cuts(MfsNode** r, MfsRenderContext* context) : root(r), original(*r), rc(context) {}
    // The edit is refused: the cuts are undone newest first, the root is the one it was, counted
    // and laid out again (the same nodes measure as they did).
    void undo() {
        while (count > 0) MfsRejoinRun(right[--count]);
        *root = original;
        MfsRecountTree(*root);
        if (rc && (*root)->dirty) MfsLayoutBorrowing(rc, *root);
    }
};

MfsRequest newRequest(MfsRenderContext* rc, int start, int end, int kind) {
    MfsRequest rq{};
    rq.rc = *rc;
    rq.rangeStart = std::min(start, end);
    rq.rangeEnd = std::max(start, end);
    rq.kind = kind;
    return rq;
}

void finish(MfsNode** root, MfsRenderContext* rc) {
    *root = MfsNormalize(*root, &rc->style);
    MfsLayout(rc, *root);
}

// The last leaf reached through the last children of end-in-last-child types.
MfsNode* endLeaf(MfsNode* node) {
    while (node && node->firstChild && (MfsTypeRow(node->type)->flags & kMfsEndInLastChild)) {
        MfsNode* last = node->firstChild;
        while (last->next) last = last->next;
        node = last;
    }
    return node;
}

bool isLeaf(const MfsNode* node) {
    return !MfsTypeRow(node->type)->childCaretPos;
}

// MfsSplitAtCaret; *cut (when given) names the run cut off at the position, or null when the
// position already was a boundary.
MfsNode* splitRun(MfsNode** tree, MfsRenderContext* rc, int position, int* atStart, int* boundary,
                  MfsNode** cut) {
    if (atStart) *atStart = 0;
    if (boundary) *boundary = position;
    if (cut) *cut = nullptr;
    if (!tree || !*tree) return nullptr;
    MfsRecountTree(*tree);
    MfsNode* found = nullptr;
    int before = 0;
    if (position < (*tree)->caretCount) {
        MfsRequest rq = newRequest(rc, position, position, kMfsReqSplitAtCaret);
        rq.failed = 0;
        MfsRunRequest(*tree, &rq);
        if (rq.failed) return nullptr;  // the run could not be cut; it is as it was
        found = rq.foundNode;
        before = rq.foundBefore;
        if (cut) *cut = rq.cutOff;
    }
    if (!found) {
        found = MfsLastLeaf(*tree);
        before = 0;
    }
    *tree = rootOf(found);
    MfsRecountTree(*tree);
    if (atStart) *atStart = before;
    if (boundary) *boundary = MfsPositionInTree(found) + (before ? 0 : found->caretCount);
    return found;
}

// Inserts tree at position p (kind 7); 1 when it found a place. A row given in *spare is used
// for the insertion (and set to null). Nothing is freed here; a refusal leaves root as it was.
int insertTree(MfsNode* root, MfsRenderContext* rc, int p, MfsNode* tree, MfsNode** spare) {
    if (p >= root->caretCount) return MfsInsertBesideUsing(tree, endLeaf(root), 0, spare);
    MfsRequest rq = newRequest(rc, p, p, kMfsReqInsert);
    rq.insertion = tree;
    rq.spareRow = spare ? *spare : nullptr;
    rq.failed = 1;
    MfsRunRequest(root, &rq);
    if (spare) *spare = rq.spareRow;
    return rq.failed ? 0 : 1;
}

// MfsSplitAtCaret, recording a run it cut in cuts.
MfsNode* splitAt(MfsNode** tree, MfsRenderContext* rc, int position, Cuts* cuts) {
    MfsNode* cut = nullptr;
    MfsNode* found = splitRun(tree, rc, position, nullptr, nullptr, &cut);
    if (found && cut) cuts->right[cuts->count++] = cut;
    return found;
}

// ---- word bounds ---------------------------------------------------------------------------

int wordVisit(MfsNode* node, MfsRequest* rq) {
    const int status = MfsVisitChild(node, rq);
    if (!rq->foundNode && rq->wordEnd >= 0) rq->foundNode = node;
    return status;
}

struct Word {
    int start, end;
    MfsNode* node;
};

Word wordAt(MfsNode* tree, MfsRenderContext* rc, int p, int extend) {
    MfsRequest rq = newRequest(rc, p, p, kMfsReqWordBounds);
    rq.extendOverSpace = extend;
    rq.wordStart = rq.wordEnd = -1;
    rq.visit = wordVisit;
    MfsRunRequest(tree, &rq);
    if (rq.wordEnd < 0) return Word{p, p, nullptr};
    return Word{rq.wordStart, rq.wordEnd, rq.foundNode};
}

bool wordMember(const MfsNode* n) {
    return (MfsTypeRow(n->type)->flags & kMfsWordRunMember) != 0;
}

// Both leaves are word-run members joined only through word-run members.
bool wordLinked(MfsNode* a, MfsNode* b) {
    if (!a || !b || !wordMember(a) || !wordMember(b)) return false;
    std::vector<MfsNode*> up;
    for (MfsNode* n = a; n; n = n->parent) up.push_back(n);
    MfsNode* common = nullptr;
    for (MfsNode* n = b; n && !common; n = n->parent)
        if (std::find(up.begin(), up.end(), n) != up.end()) common = n;
    for (MfsNode* n : {a, b})
        for (MfsNode* m = n; m && m != common; m = m->parent)
            if (!wordMember(m)) return false;
    return true;
}

// ---- moving a range out of a tree --------------------------------------------------------------

// Moves a caret range out of a tree in two passes over the same decisions. The plan pass changes
// nothing and makes every node the move will need (stand-ins, rows, spans, structures); when one
// cannot be made the tree is untouched. The move pass takes those nodes in the same order and
// cannot fail. The range's ends must be node boundaries (MfsSplitAtCaret), so no run is cut.
struct Mover {
    bool failed = false;
    bool planning = true;
    std::vector<MfsNode*> made;  // the plan's nodes, in the order the move takes them
    size_t taken = 0;

    ~Mover() {
        for (size_t i = taken; i < made.size(); ++i) MfsTreeFree(made[i]);
    }
    // A node the move needs: made by make in the plan, taken from the plan in the move.
    template <typename Make>
    MfsNode* need(Make make) {
        if (failed) return nullptr;
        if (!planning && taken < made.size()) return made[taken++];
        MfsNode* n = make();
        if (!n) {
            failed = true;
            return nullptr;
        }
        if (planning) made.push_back(n);
        return n;
    }
    // Moves the caret range [s, e] (relative to node, not its whole range) out of node and
    // returns it as a new tree, or null when nothing moved. While planning, the result only tells
    // whether something would move.
    MfsNode* cut(MfsNode* node, int s, int e);
    // The same for a child of node, the child taken whole when the range covers it; a
    // structure's child taken whole leaves placeholder in its place.
    MfsNode* cutChild(MfsNode* node, MfsNode* child, int s, int e, int placeholder);
    MfsNode* cutColumn(MfsNode* node, int s, int e);
    // Puts the parts in a new row (null for none, the part itself for one).
    MfsNode* rowOf(std::vector<MfsNode*>& parts);
};

MfsNode* Mover::cutChild(MfsNode* node, MfsNode* child, int s, int e, int placeholder) {
    s = std::max(s, 0);
    e = std::min(e, child->caretCount);
    if (s >= e || failed) return nullptr;
    if (s == 0 && e == child->caretCount) {
        if (placeholder < 0) {
            if (!planning) MfsReplaceChild(child, nullptr, node);
            return child;
        }
        MfsNode* stand = need([&] {
            return placeholder == kMfsRow ? MfsNewRowWithEmpty(nullptr)
                                          : MfsNewNode(kMfsEmpty, nullptr, 0);
        });
        if (!stand) return nullptr;
        if (!planning) MfsReplaceChild(child, stand, node);
        return child;
    }
    return cut(child, s, e);
}

MfsNode* Mover::rowOf(std::vector<MfsNode*>& parts) {
    if (parts.empty() || failed) return nullptr;
    if (parts.size() == 1) return parts[0];
    MfsNode* row = need([] { return MfsNewNode(kMfsRow, nullptr, 0); });
    if (row && !planning)
        for (MfsNode* p : parts) MfsAppendChild(row, p);
    return row;
}

MfsNode* Mover::cut(MfsNode* node, int s, int e) {
    if (failed || s >= e) return nullptr;
    const MfsNodeTypeRow* row = MfsTypeRow(node->type);
    if (node->type == kMfsText) {
        // Only reached when an end lies inside the run: the moved part is a new run, and the
        // run keeps the rest in its own buffer (shorter, so nothing is allocated).
        auto* t = static_cast<MfsTextNode*>(node);
        MfsNode* part = need([&] { return MfsNewTextNodeW(nullptr, t->text + s, e - s); });
        if (!part || planning) return part;
        std::memmove(t->text + s, t->text + e, size_t(t->length - e) * sizeof(char16_t));
        t->length -= e - s;
        t->text[t->length] = 0;
        t->shaping = kMfsShapingStale;
        MfsMarkDirty(node);
        return part;
    }
    if (isLeaf(node)) return nullptr;
    switch (node->type) {
        case kMfsRow:
        case kMfsStyleSpan: {
            // Where each child begins, taken before any of them changes.
            std::vector<std::pair<MfsNode*, int>> children;
            for (MfsNode* c = node->firstChild; c; c = c->next)
                children.push_back({c, row->childCaretPos(node, c)});
            std::vector<MfsNode*> parts;
            for (auto [c, cs] : children) {
                MfsNode* part = cutChild(node, c, s - cs, e - cs, -1);
                if (part) parts.push_back(part);
            }
            MfsNode* moved = rowOf(parts);
            if (!moved || node->type == kMfsRow) return moved;
            MfsNode* span = need([&] { return MfsNewLike(node); });
            if (span && !planning) MfsAppendChild(span, moved);
            return span;
        }
        case kMfsColumn:
            return cutColumn(node, s, e);
        case kMfsFraction:
        case kMfsSuperscript:
        case kMfsSubscript: {
            MfsNode* a = node->firstChild;
            MfsNode* b = a ? a->next : nullptr;
            if (!a || !b) return nullptr;
            const int place = node->type == kMfsFraction ? kMfsRow : kMfsEmpty;
            const int as = row->childCaretPos(node, a), bs = row->childCaretPos(node, b);
            MfsNode* ma = cutChild(node, a, s - as, e - as, place);
            MfsNode* mb = cutChild(node, b, s - bs, e - bs, place);
            if (failed) return nullptr;
            if (!ma || !mb) return ma ? ma : mb;
            // The range crosses from one child into the other: a new structure of the two parts.
            MfsNode* moved = need([&] { return MfsNewLike(node); });
            if (moved && !planning) {
                MfsAppendChild(moved, ma);
                MfsAppendChild(moved, mb);
            }
            return moved;
        }
        default: {
            MfsNode* c = node->firstChild;
            if (!c) return nullptr;
            const int cs = row->childCaretPos(node, c);
            return cutChild(node, c, s - cs, e - cs, kMfsEmpty);
        }
    }
}

MfsNode* Mover::cutColumn(MfsNode* node, int s, int e) {
    auto* col = static_cast<MfsColumnNode*>(node);
    std::vector<MfsNode*> rows;
    std::vector<int> starts;
    int pos = 0;
    for (MfsNode* r = node->firstChild; r; r = r->next) {
        rows.push_back(r);
        starts.push_back(pos);
        pos += r->caretCount + 1;
    }
    // Each caret position lies in exactly one row: [start, start + count].
    int f = -1, l = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int cs = starts[i], ce = cs + rows[i]->caretCount;
        if (f < 0 && s >= cs && s <= ce) f = int(i);
        if (e >= cs && e <= ce) l = int(i);
    }
    if (l < f) l = f;
    if (f < 0) return nullptr;
    // The moved part: one row per hard boundary crossed.
    std::vector<std::vector<MfsNode*>> movedRows(1);
    MfsNode* keepFirst = nullptr;
    MfsNode* keepLast = nullptr;
    for (int i = f; i <= l && !failed; ++i) {
        MfsNode* r = rows[size_t(i)];
        const int cs = starts[size_t(i)];
        const int a = std::max(s - cs, 0), b = std::min(e - cs, r->caretCount);
        MfsNode* part = nullptr;
        if (a == 0 && b == r->caretCount) {
            part = r;  // taken whole below
        } else if (a < b) {
            part = cut(r, a, b);
        }
        if (part == r) {
            if (i == f || i == l) {
                // Keep an empty row in place of a first or last row taken whole.
                MfsNode* empty = need([] { return MfsNewRowWithEmpty(nullptr); });
                if (!empty) break;
                if (i == f) keepFirst = empty;
                if (i == l) keepLast = empty;
            }
        } else {
            if (i == f) keepFirst = r;
            if (i == l) keepLast = r;
        }
        if (part) movedRows.back().push_back(part);
        if (i < l) {
            const uint16_t v = col->rowValues && i < col->rowCount ? col->rowValues[i] : 0;
            if (v == 0) {
                movedRows.emplace_back();
            } else if (v > 1) {
                const char16_t unit = char16_t(v);
                MfsNode* ch = need([&] { return MfsNewTextNodeW(nullptr, &unit, 1); });
                if (!ch) break;
                movedRows.back().push_back(ch);
            }
        }
    }
    // What is kept of the first and last rows becomes one row.
    MfsNode* kept = keepFirst;
    MfsNode* joined = nullptr;
    if (!failed && keepLast && keepLast != keepFirst && kept && kept->type != kMfsRow)
        joined = need([] { return MfsNewNode(kMfsRow, nullptr, 0); });
    // The moved column's rows (filled after the rows are taken out), and the column when there
    // are several.
    std::vector<MfsNode*> built;
    for (auto& mr : movedRows) {
        if (failed) break;
        MfsNode* r = mr.empty()       ? need([] { return MfsNewRowWithEmpty(nullptr); })
                     : mr.size() == 1 ? mr[0]
                                      : need([] { return MfsNewNode(kMfsRow, nullptr, 0); });
        if (r) built.push_back(r);
    }
    MfsNode* moved = nullptr;
    if (!failed && built.size() > 1)
        moved = need([&] { return MfsNewNode(kMfsColumn, nullptr, node->typeParam); });
    if (failed) return nullptr;
    if (planning) return built.size() == 1 ? built[0] : moved;
    // Take out the rows f to l and put back what is kept of them.
    uint16_t* values = col->rowValues;
    col->rowValues = nullptr;
    MfsNode* after = rows[size_t(l)]->next;
    std::vector<MfsNode*> later;
    for (MfsNode* x = after; x; x = x->next) later.push_back(x);
    for (MfsNode* x : later) MfsReplaceChild(x, nullptr, node);
    for (int i = f; i <= l; ++i) MfsReplaceChild(rows[size_t(i)], nullptr, node);
    if (keepLast && keepLast != keepFirst) {
        if (!kept) {
            kept = keepLast;
        } else if (kept->type == kMfsRow) {
            MfsAppendChild(kept, keepLast);
        } else {
            MfsAppendChild(joined, kept);
            MfsAppendChild(joined, keepLast);
            kept = joined;
        }
    }
    if (kept) MfsAppendChild(node, kept);
    for (MfsNode* x : later) MfsAppendChild(node, x);
    col->rowValues = values;
    if (values && l > f) {
        std::memmove(values + f, values + l, size_t(col->rowCount - l) * sizeof(uint16_t));
        col->rowCount -= l - f;
    }
    for (size_t i = 0; i < built.size(); ++i)
        if (movedRows[i].size() > 1)
            for (MfsNode* p : movedRows[i]) MfsAppendChild(built[i], p);
    if (built.size() == 1) return built[0];
    moved->typeParam = node->typeParam;
    for (MfsNode* r : built) MfsAppendChild(moved, r);
    return moved;
}

// ---- styles over a range -----------------------------------------------------------------------

struct StyledLeaf {
    MfsNode* leaf;
    MfsStyle style;  // what remains to apply
};

struct StyleWalk {
    std::vector<StyledLeaf> leaves;
    const MfsStyle* style;
};

int applyVisit(MfsNode* node, MfsRequest* rq) {
    if (!isLeaf(node)) return MfsVisitChild(node, rq);
    auto* walk = static_cast<StyleWalk*>(rq->target);
    if (node->caretCount > 0 && rq->caretBase >= rq->rangeStart &&
        rq->caretBase + node->caretCount <= rq->rangeEnd) {
        MfsStyle remaining = *walk->style;
        if (!MfsStyleReduce(&remaining, &rq->rc.style))
            walk->leaves.push_back(StyledLeaf{node, remaining});
    }
    return kMfsWalkGo;
}

struct CommonWalk {
    bool any = false;
    MfsStyle style{};
    void take(const MfsStyle& s) {
        if (!any) {
            style = s;
            any = true;
            return;
        }
        int16_t* a = &style.font;
        const int16_t* b = &s.font;
        for (int i = 0; i < 11; ++i)
            if (a[i] != b[i]) a[i] = 0;
        if (style.red != s.red || style.green != s.green || style.blue != s.blue || !style.red ||
            !style.green || !style.blue)
            style.red = style.green = style.blue = 0;
    }
};

// The style in force at the end (or start) of a node reached at rc.
MfsStyle edgeStyle(MfsNode* node, const MfsRenderContext* rc, int atEnd) {
    MfsStyle change{};
    MfsStyleAtEdge(node, atEnd, &change);
    MfsStyle out{};
    MfsStyleMerge(&out, &change, &rc->style);
    return out;
}

int commonVisit(MfsNode* node, MfsRequest* rq) {
    auto* walk = static_cast<CommonWalk*>(rq->target);
    if (isLeaf(node)) {
        if (node->caretCount > 0 || rq->rangeStart == rq->rangeEnd) walk->take(rq->rc.style);
        return kMfsWalkGo;
    }
    if (rq->rangeStart == rq->rangeEnd && MfsTypeRow(node->type)->isStructure) {
        // A structure's own position after a child (the end of a numerator, a denominator, a
        // base or a bracket's content) has the style at that child's end.
        const MfsNodeTypeRow* row = MfsTypeRow(node->type);
        for (MfsNode* c = node->firstChild; c; c = c->next) {
            if (rq->caretBase + row->childCaretPos(node, c) + c->caretCount != rq->rangeStart)
                continue;
            MfsRenderContext inner = rq->rc;
            if (row->styleBeforeChild) {
                MfsStyle change{};
                row->styleBeforeChild(node, c, &rq->rc.style, &change);
                MfsStyleMerge(&inner.style, &change, &rq->rc.style);
            }
            walk->take(edgeStyle(c, &inner, 1));
        }
    }
    if (node->type == kMfsColumn) {
        // Boundaries inside the range take in the styles at both sides.
        int pos = rq->caretBase;
        for (MfsNode* r = node->firstChild; r && r->next; r = r->next) {
            const int b = pos + r->caretCount;
            pos = b + 1;
            if (rq->rangeStart <= b && (rq->rangeEnd > b || rq->rangeStart == rq->rangeEnd) &&
                rq->rangeStart >= b - r->caretCount) {
                if (rq->rangeStart == b) walk->take(edgeStyle(r, &rq->rc, 1));
                if (rq->rangeEnd > b) walk->take(edgeStyle(r->next, &rq->rc, 0));
            }
        }
    }
    return MfsVisitChild(node, rq);
}

int alignVisit(MfsNode* node, MfsRequest* rq) {
    if (node->type == kMfsColumn) {
        const int alignment = *static_cast<int*>(rq->target);
        if (node->typeParam != alignment) MfsSetParam(node, alignment);
    }
    return MfsVisitChild(node, rq);
}

}  // namespace

// ---- entry points ------------------------------------------------------------------------------

void MfsWordAt(MfsNode* tree, MfsRenderContext* rc, int position, int extendOverSpace, int* start,
               int* end) {
    *start = *end = position;
    if (!tree) return;
    if (tree->dirty) MfsLayout(rc, tree);
    Word w = wordAt(tree, rc, position, extendOverSpace);
    // Continue into neighbouring text through word-run members.
    MfsNode* leftNode = w.node;
    for (int ws = w.start; leftNode && ws > 0;) {
        Word prev = wordAt(tree, rc, ws - 1, 0);
        if (prev.end < ws || prev.start >= ws || !wordLinked(leftNode, prev.node)) break;
        ws = prev.start;
        leftNode = prev.node;
        w.start = ws;
    }
    MfsNode* rightNode = w.node;
    for (int we = w.end; rightNode && we < tree->caretCount;) {
        Word next = wordAt(tree, rc, we, 0);
        if (next.start > we || next.end <= we || !wordLinked(rightNode, next.node)) break;
        we = next.end;
        rightNode = next.node;
        w.end = we;
    }
    *start = w.start;
    *end = w.end;
}

MfsNode* MfsSplitAtCaret(MfsNode** tree, MfsRenderContext* rc, int position, int* atStart,
                         int* boundary) {
    return splitRun(tree, rc, position, atStart, boundary, nullptr);
}

int MfsInsertAt(MfsNode** root, int* position, MfsRenderContext* rc, MfsNode* tree, int layOut,
                MfsNode** spare) {
    if (!root || !*root || !tree) {
        MfsTreeFree(tree);
        return 0;
    }
    Cuts cuts(root, rc);
    MfsRecountTree(*root);
    if (!insertTree(*root, rc, *position, tree, spare)) {
        MfsTreeFree(tree);
        cuts.undo();
        return 0;
    }
    *root = rootOf(tree);
    MfsRecountTree(*root);
    *position = MfsPositionInTree(tree) + tree->caretCount;
    if (layOut) {
        finish(root, rc);
    }
    return 1;
}

int MfsBreakLine(MfsNode** root, int position, MfsRenderContext* rc, int allowInStructures) {
    if (!root || !*root) return 0;
    // The break is built from copies of the pieces; the tree changes only when a row stack takes
    // them, which cannot fail, so a refusal leaves it as it was.
    Cuts cuts(root, rc);
    MfsRecountTree(*root);
    MfsRequest rq = newRequest(rc, position, position, kMfsReqLineBreak);
    rq.allowInStructures = allowInStructures;
    rq.failed = 1;
    MfsRunRequest(*root, &rq);
    if (rq.failed) {
        MfsTreeFree(rq.leftPiece);
        MfsTreeFree(rq.rightPiece);
        cuts.undo();
        return 0;
    }
    if (rq.leftPiece && rq.rightPiece) {
        // No column took the pieces: the whole tree becomes a column of the two.
        MfsNode* col = MfsNewNode(kMfsColumn, nullptr, 0);
        if (!col) {
            MfsTreeFree(rq.leftPiece);
            MfsTreeFree(rq.rightPiece);
            cuts.undo();
            return 0;
        }
        MfsAppendChild(col, rq.leftPiece);
        MfsAppendChild(col, rq.rightPiece);
        MfsTreeFree(*root);
        *root = col;
    }
    finish(root, rc);
    return 1;
}

void MfsSetAlignment(MfsNode* tree, int start, int end, MfsRenderContext* rc, int alignment) {
    if (!tree) return;
    MfsRecountTree(tree);
    MfsRequest rq = newRequest(rc, start, end, kMfsReqSetAlignment);
    rq.target = &alignment;
    rq.visit = alignVisit;
    MfsRunRequest(tree, &rq);
}

int MfsApplyStyleToRange(MfsNode** tree, MfsRenderContext* rc, int start, int end,
                         const MfsStyle* style) {
    if (!tree || !*tree || !style) return 0;
    Cuts cuts(tree, rc);
    const int s = std::min(start, end), e = std::max(start, end);
    if (!splitAt(tree, rc, e, &cuts) || !splitAt(tree, rc, s, &cuts)) {
        cuts.undo();
        return 0;
    }
    StyleWalk walk;
    walk.style = style;
    MfsRequest rq = newRequest(rc, s, e, kMfsReqApplyStyle);
    rq.target = &walk;
    rq.visit = applyVisit;
    if (s < e) MfsRunRequest(*tree, &rq);
    std::vector<MfsNode*> spans;
    for (size_t i = 0; i < walk.leaves.size(); ++i) {
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        if (!span) {
            for (MfsNode* x : spans) MfsTreeFree(x);
            cuts.undo();
            return 0;
        }
        spans.push_back(span);
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        MfsNode* leaf = walk.leaves[i].leaf;
        auto* span = static_cast<MfsStyleNode*>(spans[i]);
        span->style = walk.leaves[i].style;
        MfsWrapNode(leaf, span);
        if (leaf == *tree) *tree = span;
        // The span takes the leaf's geometry until the next layout.
        span->x = leaf->x;
        span->y = leaf->y;
        leaf->x = leaf->y = 0;
        MfsSetMetrics(span, leaf->width, leaf->overhang, leaf->ascent, leaf->top, leaf->descent,
                      leaf->caretCount);
    }
    *tree = rootOf(*tree);
    finish(tree, rc);
    return 1;
}

void MfsCommonStyle(MfsNode* tree, MfsRenderContext* rc, int start, int end, MfsStyle* out) {
    *out = rc->style;
    if (!tree) return;
    MfsRecountTree(tree);
    CommonWalk walk;
    const int s = std::min(start, end), e = std::max(start, end);
    if (s == e && s >= tree->caretCount) {
        walk.take(edgeStyle(tree, rc, 1));
    } else {
        MfsRequest rq = newRequest(rc, s, e, kMfsReqCommonStyle);
        rq.target = &walk;
        rq.visit = commonVisit;
        MfsRunRequest(tree, &rq);
        if (!walk.any) walk.take(edgeStyle(tree, rc, s == 0 ? 0 : 1));
    }
    walk.take(walk.style);  // settles the colour rule for a single leaf
    *out = walk.style;
}

int MfsReplaceRange(MfsNode** root, int* start, int* end, MfsRenderContext* rc, MfsNode* insert,
                    MfsNode** removed) {
    if (removed) *removed = nullptr;
    if (!root || !*root) {
        MfsTreeFree(insert);
        return 0;
    }
    Cuts cuts(root, rc);
    MfsRecountTree(*root);
    const int count = (*root)->caretCount;
    const int s = std::clamp(std::min(*start, *end), 0, count);
    const int e = std::clamp(std::max(*start, *end), 0, count);
    if (!splitAt(root, rc, e, &cuts) || !splitAt(root, rc, s, &cuts)) {
        MfsTreeFree(insert);
        cuts.undo();
        return 0;
    }
    if (s == e) {
        int p = s;
        if (insert && !MfsInsertAt(root, &p, rc, insert, 1)) {
            cuts.undo();
            return 0;
        }
        *start = *end = s;
        return 1;
    }
    MfsRecountTree(*root);
    const int before = (*root)->caretCount;
    const bool whole = s == 0 && e == before;
    // Everything the edit needs is made before the tree changes: the move's nodes, the empty
    // leaf left for a whole tree, the span and row that hold the removed part, the row the
    // insertion goes in.
    Mover mover;
    if (!whole) mover.cut(*root, s, e);
    MfsNode* emptyRoot = whole && !mover.failed ? MfsNewNode(kMfsEmpty, nullptr, 0) : nullptr;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    MfsNode* span = row ? MfsNewNode(kMfsStyleSpan, nullptr, 0) : nullptr;
    MfsNode* spare = insert ? MfsNewNode(kMfsRow, nullptr, 0) : nullptr;
    if (mover.failed || (whole && !emptyRoot) || !span || (insert && !spare)) {
        MfsTreeFree(emptyRoot);
        MfsTreeFree(row);
        MfsTreeFree(span);
        MfsTreeFree(spare);
        MfsTreeFree(insert);
        cuts.undo();
        return 0;
    }
    MfsNode* moved = nullptr;
    mover.planning = false;
    if (whole) {
        moved = *root;
        *root = emptyRoot;
    } else {
        moved = mover.cut(*root, s, e);
    }
    static_cast<MfsStyleNode*>(span)->style = rc->style;
    MfsAppendChild(span, row);
    if (moved) MfsAppendChild(row, moved);
    MfsRecountTree(*root);
    const int movedCount = before - (*root)->caretCount;
    int done = 1;
    if (insert) {
        // Position s is a node boundary and the row is at hand, so the insertion finds its place.
        if (insertTree(*root, rc, s, insert, &spare)) {
            *root = rootOf(insert);
            MfsRecountTree(*root);
        } else {
            assert(!"an insertion at a boundary is refused");
            MfsTreeFree(insert);
            done = 0;
        }
        MfsTreeFree(spare);
    }
    *start = *end = std::clamp(e - movedCount, 0, (*root)->caretCount);
    if (removed) {
        *removed = MfsNormalize(span, nullptr);
    } else {
        MfsTreeFree(span);
    }
    return done;
}
