// Editing operations on caret ranges. Each operation that can fail part-way keeps a copy of the
// tree taken before the edit and puts it back on failure, so a refused edit never loses text.
#include "text/mfsedit.h"

#include <algorithm>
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

// A copy of the tree to put back when the edit fails.
struct Backup {
    MfsNode** root;
    MfsNode* copy;
    MfsRenderContext* rc;
    Backup(MfsNode** r, MfsRenderContext* context) : root(r), copy(MfsCopyTree(*r)), rc(context) {}
    ~Backup() { MfsTreeFree(copy); }
    bool ok() const { return copy != nullptr; }
    // The edit failed: the tree as it was takes the root's place, counted and laid out as the
    // tree was (a copy comes without its layout), so that positions and sizes read from it hold.
    void restore() {
        MfsTreeFree(*root);
        *root = copy;
        copy = nullptr;
        MfsRecountTree(*root);
        if (rc) MfsLayoutBorrowing(rc, *root);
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

// Inserts tree at position p (kind 7); 1 when it found a place. Nothing is freed here.
int insertTree(MfsNode* root, MfsRenderContext* rc, int p, MfsNode* tree) {
    if (p >= root->caretCount) return MfsInsertBeside(tree, endLeaf(root), 0);
    MfsRequest rq = newRequest(rc, p, p, kMfsReqInsert);
    rq.insertion = tree;
    rq.failed = 1;
    MfsRunRequest(root, &rq);
    return rq.failed ? 0 : 1;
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

struct Mover {
    bool failed = false;
    // Moves the caret range [s, e] (relative to node, not its whole range) out of node and
    // returns it as a new tree, or null when nothing moved.
    MfsNode* cut(MfsNode* node, int s, int e);
    // The same for a child of node, the child taken whole when the range covers it; a
    // structure's child taken whole leaves placeholder in its place.
    MfsNode* cutChild(MfsNode* node, MfsNode* child, int s, int e, int placeholder);
    MfsNode* cutColumn(MfsNode* node, int s, int e);
};

MfsNode* Mover::cutChild(MfsNode* node, MfsNode* child, int s, int e, int placeholder) {
    s = std::max(s, 0);
    e = std::min(e, child->caretCount);
    if (s >= e) return nullptr;
    if (s == 0 && e == child->caretCount) {
        if (placeholder < 0) {
            MfsReplaceChild(child, nullptr, node);
            return child;
        }
        MfsNode* stand = placeholder == kMfsRow ? MfsNewRowWithEmpty(nullptr)
                                                : MfsNewNode(kMfsEmpty, nullptr, 0);
        if (!stand) {
            failed = true;
            return nullptr;
        }
        MfsReplaceChild(child, stand, node);
        return child;
    }
    return cut(child, s, e);
}

// Puts the parts in a new row (null for none, the part itself for one).
static MfsNode* rowOf(std::vector<MfsNode*>& parts, bool* failed) {
    if (parts.empty()) return nullptr;
    if (parts.size() == 1) return parts[0];
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) {
        for (MfsNode* p : parts) MfsTreeFree(p);
        *failed = true;
        return nullptr;
    }
    for (MfsNode* p : parts) MfsAppendChild(row, p);
    return row;
}

MfsNode* Mover::cut(MfsNode* node, int s, int e) {
    if (failed || s >= e) return nullptr;
    const MfsNodeTypeRow* row = MfsTypeRow(node->type);
    if (node->type == kMfsText) {
        auto* t = static_cast<MfsTextNode*>(node);
        MfsNode* part = MfsNewTextNodeW(nullptr, t->text + s, e - s);
        std::u16string rest(t->text, size_t(s));
        rest.append(t->text + e, size_t(t->length - e));
        if (!part || !MfsSetTextW(node, rest.data(), int32_t(rest.size()))) {
            MfsTreeFree(part);
            failed = true;
            return nullptr;
        }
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
                if (failed) break;
                MfsNode* part = cutChild(node, c, s - cs, e - cs, -1);
                if (part) parts.push_back(part);
            }
            MfsNode* moved = rowOf(parts, &failed);
            if (!moved || node->type == kMfsRow) return moved;
            MfsNode* span = MfsNewLike(node);
            if (!span) {
                MfsTreeFree(moved);
                failed = true;
                return nullptr;
            }
            MfsAppendChild(span, moved);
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
            MfsNode* mb = failed ? nullptr : cutChild(node, b, s - bs, e - bs, place);
            if (failed || !ma || !mb) {
                if (failed) {
                    MfsTreeFree(ma);
                    MfsTreeFree(mb);
                    return nullptr;
                }
                return ma ? ma : mb;
            }
            // The range crosses from one child into the other: a new structure of the two parts.
            MfsNode* moved = MfsNewLike(node);
            if (!moved) {
                MfsTreeFree(ma);
                MfsTreeFree(mb);
                failed = true;
                return nullptr;
            }
            MfsAppendChild(moved, ma);
            MfsAppendChild(moved, mb);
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
    std::vector<uint16_t> crossed;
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
                MfsNode* empty = MfsNewRowWithEmpty(nullptr);
                if (!empty) {
                    failed = true;
                    break;
                }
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
            crossed.push_back(v);
            if (v == 0) {
                movedRows.emplace_back();
            } else if (v > 1) {
                const char16_t unit = char16_t(v);
                MfsNode* ch = MfsNewTextNodeW(nullptr, &unit, 1);
                if (!ch) {
                    failed = true;
                    break;
                }
                movedRows.back().push_back(ch);
            }
        }
    }
    // Take out the rows f to l; what is kept of the first and last becomes one row.
    uint16_t* values = col->rowValues;
    col->rowValues = nullptr;
    MfsNode* after = rows[size_t(l)]->next;
    std::vector<MfsNode*> later;
    for (MfsNode* x = after; x; x = x->next) later.push_back(x);
    for (MfsNode* x : later) MfsReplaceChild(x, nullptr, node);
    std::vector<MfsNode*> wholeRows;
    for (int i = f; i <= l; ++i) {
        MfsNode* r = rows[size_t(i)];
        MfsReplaceChild(r, nullptr, node);
        if (r != keepFirst && r != keepLast) {
            // Moved whole (it is in movedRows), unless a failure left it nowhere.
            bool listed = false;
            for (auto& mr : movedRows)
                if (std::find(mr.begin(), mr.end(), r) != mr.end()) listed = true;
            if (!listed) wholeRows.push_back(r);
        }
    }
    for (MfsNode* r : wholeRows) MfsTreeFree(r);
    MfsNode* kept = keepFirst;
    if (keepLast && keepLast != keepFirst) {
        if (!kept) {
            kept = keepLast;
        } else if (kept->type == kMfsRow) {
            MfsAppendChild(kept, keepLast);
        } else {
            MfsNode* joined = MfsNewNode(kMfsRow, nullptr, 0);
            if (joined) {
                MfsAppendChild(joined, kept);
                MfsAppendChild(joined, keepLast);
                kept = joined;
            } else {
                MfsTreeFree(keepLast);
                failed = true;
            }
        }
    }
    if (kept) MfsAppendChild(node, kept);
    for (MfsNode* x : later) MfsAppendChild(node, x);
    col->rowValues = values;
    if (values && l > f) {
        std::memmove(values + f, values + l, size_t(col->rowCount - l) * sizeof(uint16_t));
        col->rowCount -= l - f;
    }
    // Build the moved column.
    std::vector<MfsNode*> built;
    for (auto& mr : movedRows) {
        MfsNode* r = rowOf(mr, &failed);
        if (!r) r = failed ? nullptr : MfsNewRowWithEmpty(nullptr);
        if (!r) {
            failed = true;
            continue;
        }
        built.push_back(r);
    }
    if (failed) {
        for (MfsNode* r : built) MfsTreeFree(r);
        return nullptr;
    }
    if (built.size() == 1) return built[0];
    MfsNode* moved = MfsNewNode(kMfsColumn, nullptr, node->typeParam);
    if (!moved) {
        for (MfsNode* r : built) MfsTreeFree(r);
        failed = true;
        return nullptr;
    }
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
    if (atStart) *atStart = 0;
    if (boundary) *boundary = position;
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

int MfsInsertAt(MfsNode** root, int* position, MfsRenderContext* rc, MfsNode* tree, int layOut) {
    if (!root || !*root || !tree) {
        MfsTreeFree(tree);
        return 0;
    }
    Backup backup(root, rc);
    if (!backup.ok()) {
        MfsTreeFree(tree);
        return 0;
    }
    MfsRecountTree(*root);
    if (!insertTree(*root, rc, *position, tree)) {
        MfsTreeFree(tree);
        backup.restore();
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
    Backup backup(root, rc);
    if (!backup.ok()) return 0;
    MfsRecountTree(*root);
    MfsRequest rq = newRequest(rc, position, position, kMfsReqLineBreak);
    rq.allowInStructures = allowInStructures;
    rq.failed = 1;
    MfsRunRequest(*root, &rq);
    if (rq.failed) {
        MfsTreeFree(rq.leftPiece);
        MfsTreeFree(rq.rightPiece);
        backup.restore();
        return 0;
    }
    if (rq.leftPiece && rq.rightPiece) {
        // No column took the pieces: the whole tree becomes a column of the two.
        MfsNode* col = MfsNewNode(kMfsColumn, nullptr, 0);
        if (!col) {
            MfsTreeFree(rq.leftPiece);
            MfsTreeFree(rq.rightPiece);
            backup.restore();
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
    Backup backup(tree, rc);
    if (!backup.ok()) return 0;
    const int s = std::min(start, end), e = std::max(start, end);
    if (!MfsSplitAtCaret(tree, rc, e, nullptr, nullptr) ||
        !MfsSplitAtCaret(tree, rc, s, nullptr, nullptr)) {
        backup.restore();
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
            backup.restore();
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
    Backup backup(root, rc);
    if (!backup.ok()) {
        MfsTreeFree(insert);
        return 0;
    }
    MfsRecountTree(*root);
    const int count = (*root)->caretCount;
    const int s = std::clamp(std::min(*start, *end), 0, count);
    const int e = std::clamp(std::max(*start, *end), 0, count);
    if (!MfsSplitAtCaret(root, rc, e, nullptr, nullptr) ||
        !MfsSplitAtCaret(root, rc, s, nullptr, nullptr)) {
        MfsTreeFree(insert);
        backup.restore();
        return 0;
    }
    if (s == e) {
        int p = s;
        if (insert && !MfsInsertAt(root, &p, rc, insert, 1)) {
            backup.restore();
            return 0;
        }
        *start = *end = s;
        return 1;
    }
    MfsRecountTree(*root);
    const int before = (*root)->caretCount;
    Mover mover;
    MfsNode* moved = nullptr;
    if (s == 0 && e == before) {
        moved = *root;
        *root = MfsNewNode(kMfsEmpty, nullptr, 0);
        if (!*root) {
            *root = moved;
            moved = nullptr;
            mover.failed = true;
        }
    } else {
        moved = mover.cut(*root, s, e);
    }
    MfsNode* span = nullptr;
    if (!mover.failed) {
        MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
        span = row ? MfsNewNode(kMfsStyleSpan, nullptr, 0) : nullptr;
        if (!span) {
            MfsTreeFree(row);
            mover.failed = true;
        } else {
            static_cast<MfsStyleNode*>(span)->style = rc->style;
            MfsAppendChild(span, row);
            if (moved) MfsAppendChild(row, moved);
            moved = nullptr;
        }
    }
    if (mover.failed) {
        MfsTreeFree(moved);
        MfsTreeFree(insert);
        backup.restore();
        return 0;
    }
    MfsRecountTree(*root);
    const int movedCount = before - (*root)->caretCount;
    if (insert) {
        if (!insertTree(*root, rc, s, insert)) {
            MfsTreeFree(insert);
            MfsTreeFree(span);
            backup.restore();
            return 0;
        }
        *root = rootOf(insert);
        MfsRecountTree(*root);
    }
    *start = *end = std::clamp(e - movedCount, 0, (*root)->caretCount);
    if (removed) {
        *removed = MfsNormalize(span, nullptr);
    } else {
        MfsTreeFree(span);
    }
    return 1;
}
