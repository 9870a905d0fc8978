// Layout, drawing, caret geometry and the request walker of markup trees.
#include "text/mfslayout.h"

#include <algorithm>
#include <iterator>

#include "draw/portgdi.h"
#include "draw/textout.h"
#include "kernel/pool.h"
#include "kernel/rect16.h"
#include "text/mfsstyle.h"

// Lays out, draws and answers caret questions for trees of markup nodes, with per-type behaviour
// looked up in a table row of hooks. Layout runs bottom up over dirty nodes and stores sizes that
// drawing, hit testing and caret geometry then read, so those entry points lay out a dirty tree
// first. Walks carry a render context whose origin and style are adjusted on the way down, and
// children's hook styles are merged over their parent's. Requests go through a visitor that
// alternates between MfsVisitChild and a type's request hook, such as MfsContainerRequest, while
// tracking the caret position at which the current node begins.
int MfsMeasureCalls[kMfsTypeCount];

void MfsResetMeasureCalls() {
    std::fill(std::begin(MfsMeasureCalls), std::end(MfsMeasureCalls), 0);
}

namespace {

// The clip rectangle of the calling thread's draw walk in progress, or null: paint bands draw
// markup on several threads at once.
constinit thread_local const Rect16* drawClip = nullptr;

const MfsNodeTypeRow* rowOf(const MfsNode* node) {
    return node ? MfsTypeRow(node->type) : nullptr;
}

// The node's box with its origin at (x, baseline), clamped to 16 bits.
Rect16 boxAt(int x, int baseline, const MfsNode* node) {
    return Rect16{MfsClamp16(x), MfsClamp16(baseline - node->top), MfsClamp16(x + node->width),
                  MfsClamp16(baseline + node->descent)};
}

// Merges the node's hook style for the child into style; true when the node has a hook.
bool mergeHook(MfsNode* node, MfsNode* child, MfsStyle* style) {
    // The hook sees the style in force and reports its differences in a separate record. The outer
    // style is copied before merging because the merge writes to the same object it would
    // otherwise read from.
    const MfsNodeTypeRow* row = rowOf(node);
    if (!row || !row->styleBeforeChild) return false;
    MfsStyle change{};
    row->styleBeforeChild(node, child, style, &change);
    const MfsStyle outer = *style;
    MfsStyleMerge(style, &change, &outer);
    return true;
}

// The context moved to a child's origin.
MfsRenderContext childContext(const MfsRenderContext* rc, const MfsNode* child) {
    MfsRenderContext c = *rc;
    c.x = MfsClamp16(rc->x + child->x);
    c.baseline = MfsClamp16(rc->baseline + child->y);
    return c;
}

// Only these kinds need the style in force at a child; for the others the walker skips the style
// hooks altogether.
bool styledKind(int kind) {
    return kind == kMfsReqHighlight || kind == kMfsReqCaretBox || kind == kMfsReqApplyStyle ||
           kind == kMfsReqMoveRange || kind == kMfsReqCommonStyle;
}

}  // namespace

// Sums, from the node up to the root, the offset each parent's row gives for the child on the
// path. A node at 2 in a parent that itself sits at 5 in the root yields 7. A parent type with no
// childCaretPos hook adds nothing, and a root or null node gives 0.
int MfsPositionInTree(MfsNode* node) {
    int pos = 0;
    for (MfsNode* n = node; n && n->parent; n = n->parent) {
        const MfsNodeTypeRow* row = rowOf(n->parent);
        if (row && row->childCaretPos) pos += row->childCaretPos(n->parent, n);
    }
    return pos;
}

namespace {

// The port's measuring and drawing brackets; a context without a port walks without them.
void beginMeasure(MfsRenderContext* rc) {
    if (rc->port) DrawPortBeginGdi(rc);
}
void endMeasure(MfsRenderContext* rc) {
    if (rc->port) DrawPortEndGdi(rc);
}
void beginText(MfsRenderContext* rc) {
    if (rc->port) DrawPortBeginText(rc);
}
void endText(MfsRenderContext* rc) {
    if (rc->port) DrawPortEndText(rc);
}

void layoutIfDirty(MfsRenderContext* rc, MfsNode* tree) {
    if (tree->dirty) MfsLayout(rc, tree);
}

}  // namespace

int16_t MfsClamp16(int v) {
    // Adding to zero turns the saturating add into a clamp: 40000 becomes 32767 rather than
    // wrapping to a negative coordinate.
    int16_t out = 0;
    Int16AddSaturated(&out, v);
    return out;
}

// ---- layout --------------------------------------------------------------------------------

void MfsLayout(MfsRenderContext* rc, MfsNode* tree) {
    PoolCheckNotInBand("markup layout");
    if (!tree) return;
    // Layout works on a copy, so opacity and any style changes made while measuring do not reach
    // the caller's context.
    MfsRenderContext c = *rc;
    c.opacity = 1.0f;
    beginMeasure(&c);
    DrawPortSetTextStyle(&c);
    MfsLayoutNode(tree, &c);
    endMeasure(&c);
}

// Returns 1 only when the node's measure hook reports a change, which is what makes the parent
// measure again. A change that leaves a child's result the same therefore stops there instead of
// remeasuring up to the root.
int MfsLayoutNode(MfsNode* node, MfsRenderContext* rc) {
    const MfsNodeTypeRow* row = rowOf(node);
    if (!row) return 0;
    bool childChanged = false;
    int count = 0;
    if (!row->laysOutChildren) {
        for (MfsNode* c = node->firstChild; c; c = c->next) {
            // Clean children are counted too, since the total is compared with the one from the
            // last layout to notice added or removed children.
            ++count;
            const MfsStyle saved = rc->style;
            const bool hooked = mergeHook(node, c, &rc->style);
            if (hooked) DrawPortSetTextStyle(rc);
            // Clean children are not entered, so a dirty node deep in the tree is reached only if
            // its ancestors are marked dirty as well.
            if (c->dirty && MfsLayoutNode(c, rc)) childChanged = true;
            if (hooked) {
                rc->style = saved;
                DrawPortSetTextStyle(rc);
            }
        }
    } else {
        // These types get no recursion here; their children are left to the measure hook, and only
        // the count is needed.
        count = MfsChildCount(node);
    }
    bool measure = false;
    if (count != node->layoutChildCount) {
        node->layoutChildCount = count;
        measure = true;
    } else if (node->dirty == 1 || childChanged || (row->laysOutChildren && node->dirty)) {
        // A dirty value of 1 forces a measure of the node itself. Another nonzero value only
        // brings the walk here, and the node is measured if a child changed, or if its type lays
        // out its own children and so could not report that through childChanged.
        measure = true;
    }
    int changed = 0;
    if (measure && row->measure) {
        ++MfsMeasureCalls[node->type];
        changed = row->measure(node, rc) ? 1 : 0;
    }
    node->dirty = 0;
    return changed;
}

// ---- drawing -------------------------------------------------------------------------------

bool MfsTreePaintReady(const MfsNode* tree) {
    if (!tree) return true;
    if (tree->dirty) return false;
    if (tree->type == kMfsChoice) {
        const auto* choice = static_cast<const MfsChoiceNode*>(tree);
        const int selected = tree->typeParam;
        // The selection is 1-based: 2 reads alts[1]. A value outside 1 to altCount selects no
        // alternative, and then only the ordinary children are checked.
        if (selected >= 1 && selected <= choice->altCount) {
            const MfsChoiceAlt& alt = choice->alts[selected - 1];
            if (alt.relayout || !MfsTreePaintReady(alt.tree)) return false;
        }
    }
    for (const MfsNode* c = tree->firstChild; c; c = c->next)
        if (!MfsTreePaintReady(c)) return false;
    return true;
}

void MfsDraw(MfsRenderContext* rc, MfsNode* tree, const Rect16* clip) {
    const MfsNodeTypeRow* row = rowOf(tree);
    if (!row || !rc->port) return;
    // Must come before the clip test, which uses the node's measured extents.
    layoutIfDirty(rc, tree);
    if (clip) {
        const Rect16 box = boxAt(rc->x, rc->baseline, tree);
        if (!Rect16Overlap(&box, clip)) return;
    }
    MfsRenderContext c = *rc;
    // The previous clip is put back at the end, so a draw started from inside another one on this
    // thread leaves the outer walk's clip intact.
    const Rect16* outerClip = drawClip;
    drawClip = clip;
    beginText(&c);
    DrawPortSetTextStyle(&c);
    if (row->draw) row->draw(tree, &c);
    endText(&c);
    drawClip = outerClip;
}

const Rect16* MfsCurrentDrawClip() {
    return drawClip;
}

void MfsContainerDraw(MfsNode* node, MfsRenderContext* rc) {
    for (MfsNode* child = node->firstChild; child; child = child->next) {
        const MfsNodeTypeRow* row = rowOf(child);
        if (!row || !row->draw) continue;
        MfsRenderContext c = childContext(rc, child);
        if (drawClip) {
            const Rect16 box = boxAt(c.x, c.baseline, child);
            // Skipping here drops the child's whole subtree before its style hook runs or the port
            // is touched.
            if (!Rect16Overlap(&box, drawClip)) continue;
        }
        const bool hooked = mergeHook(node, child, &c.style);
        if (hooked) DrawPortSetTextStyle(&c);
        row->draw(child, &c);
        // The child drew with its own copy of the context, so only the port's text style has to be
        // returned to the parent's for the next sibling.
        if (hooked) DrawPortSetTextStyle(rc);
    }
}

// ---- requests ------------------------------------------------------------------------------

int MfsVisitChild(MfsNode* node, MfsRequest* rq) {
    const MfsNodeTypeRow* row = rowOf(node);
    if (!row) return kMfsWalkGo;
    // A node lying wholly inside the range is highlighted as one box and not entered. With base 4
    // and 3 carets, range 4 to 8 covers it since 7 <= 8, while range 5 to 8 goes on to the request
    // hook for a partial highlight.
    if (rq->kind == kMfsReqHighlight && rq->wholeNodes && node->caretCount > 0 &&
        rq->caretBase >= rq->rangeStart && rq->caretBase + node->caretCount <= rq->rangeEnd) {
        const Rect16 box = boxAt(rq->rc.x, rq->rc.baseline, node);
        DrawPortHighlightRect(rq->rc.port, &box);
        return kMfsWalkGo;
    }
    return row->request ? row->request(node, rq) : kMfsWalkGo;
}

// Passes the request to the children that meet its range, with origin, style and caret base set
// for each. The context and base are restored after each visit, so siblings start from the
// parent's values.
int MfsContainerRequest(MfsNode* node, MfsRequest* rq) {
    const MfsNodeTypeRow* row = rowOf(node);
    if (!row || !row->childCaretPos) return kMfsWalkGo;
    const int base = rq->caretBase;
    const MfsRenderContext saved = rq->rc;
    for (MfsNode* child = node->firstChild; child; child = child->next) {
        // Read again for each child: a split at a caret moves the range on past a structure's
        // own position.
        const int start = rq->rangeStart;
        // An empty range is widened to one position, so a caret at 5 is tested as 5 up to 6 and
        // can overlap a child.
        const int end = rq->rangeEnd > start ? rq->rangeEnd : start + 1;
        const int cs = base + row->childCaretPos(node, child);
        const int ce = cs + child->caretCount;
        // A caret position is answered by the child it lies in, or by a child that ends there
        // when no later sibling begins there: the end of a last child (or of an empty one) has
        // an owner too.
        const bool endOwner =
            start == rq->rangeEnd && ce == start &&
            (!child->next || base + row->childCaretPos(node, child->next) > start);
        // A child spanning 3 to 5 does not overlap a caret at 5, yet it answers if it is the last
        // child or the next sibling begins at 6. If the next begins at 5, that sibling answers
        // instead.
        if (!(cs < end && ce > start) && !endOwner) continue;
        rq->rc = childContext(&saved, child);
        rq->caretBase = cs;
        // The order of the tests matters: mergeHook must run for every styled kind because it
        // updates the child's style, while select ends up true only for a highlight whose style
        // was merged, the one case here that sets the port's text style.
        const bool select = styledKind(rq->kind) && mergeHook(node, child, &rq->rc.style) &&
                            rq->kind == kMfsReqHighlight;
        if (select) DrawPortSetTextStyle(&rq->rc);
        const int status = rq->visit(child, rq);
        rq->rc = saved;
        rq->caretBase = base;
        if (select) DrawPortSetTextStyle(&rq->rc);
        if (status == kMfsWalkStop) return kMfsWalkStop;
    }
    return kMfsWalkGo;
}

int MfsRunRequest(MfsNode* root, MfsRequest* rq) {
    if (!root) return kMfsWalkGo;
    // A caller may supply its own visitor; the walker calls it for children as well, not just for
    // the root.
    if (!rq->visit) rq->visit = MfsVisitChild;
    rq->caretBase = 0;
    return rq->visit(root, rq);
}

void MfsDrawHighlight(MfsNode* tree, MfsRenderContext* rc, int start, int end, int wholeNodes) {
    if (!tree) return;
    layoutIfDirty(rc, tree);
    MfsRequest rq{};
    rq.rc = *rc;
    // The two ends may come in either order, as when a selection is dragged backwards.
    rq.rangeStart = std::min(start, end);
    rq.rangeEnd = std::max(start, end);
    rq.kind = kMfsReqHighlight;
    rq.wholeNodes = wholeNodes;
    beginText(&rq.rc);
    DrawPortSetTextStyle(&rq.rc);
    MfsRunRequest(tree, &rq);
    endText(&rq.rc);
}

// Both points start at the context's origin, so a null tree, or a walk that no node answers, still
// leaves defined values.
void MfsCaretBox(MfsNode* tree, MfsRenderContext* rc, int position, POINT* top, POINT* bottom) {
    *top = POINT{rc->x, rc->baseline};
    *bottom = *top;
    if (!tree) return;
    layoutIfDirty(rc, tree);
    if (position >= tree->caretCount) {
        MfsCaretAtEnd(tree, rc, top, bottom);
        return;
    }
    MfsRequest rq{};
    rq.rc = *rc;
    // Equal ends make this a caret rather than a selection, which lets the walker's end-owner rule
    // apply. Negative positions count as 0.
    rq.rangeStart = rq.rangeEnd = std::max(position, 0);
    rq.kind = kMfsReqCaretBox;
    rq.caretTop = top;
    rq.caretBottom = bottom;
    MfsRunRequest(tree, &rq);
}

// Follows last children for as long as the node's type has its end inside its last child, adding
// up offsets and merging styles, then takes the right edge of the node it stops at. The tree must
// not be null.
void MfsCaretAtEnd(MfsNode* tree, const MfsRenderContext* rc, POINT* top, POINT* bottom) {
    MfsStyle style = rc->style;
    int x = rc->x, baseline = rc->baseline;
    MfsNode* node = tree;
    for (;;) {
        const MfsNodeTypeRow* row = rowOf(node);
        MfsNode* last = node->firstChild;
        if (!row || !(row->flags & kMfsEndInLastChild) || !last) break;
        while (last->next) last = last->next;
        mergeHook(node, last, &style);
        x += last->x;
        baseline += last->y;
        node = last;
    }
    *top = POINT{x + node->width, baseline - node->ascent};
    *bottom = POINT{x + node->width, baseline + node->descent};
    DrawPortCaretEnds(&style, top, bottom);
}

int MfsPointToCaret(MfsNode* tree, MfsRenderContext* rc, POINT point, MfsNode** out) {
    if (out) *out = tree;
    if (!tree) return 0;
    layoutIfDirty(rc, tree);
    MfsRenderContext c = *rc;
    beginText(&c);
    int x = point.x - rc->x;
    int y = point.y - rc->baseline;
    // A point outside is pulled to the nearest pixel inside, so clicks beyond an edge still find a
    // caret: with width 50, x 80 becomes 49. The outer max keeps a zero-width tree at 0.
    x = std::max(std::min(x, tree->width - 1), 0);
    y = std::max(std::min(y, tree->descent - 1), -tree->top);
    MfsNode* node = tree;
    for (bool descended = true; descended;) {
        descended = false;
        for (MfsNode* child = node->firstChild; child; child = child->next) {
            const int cx = x - child->x, cy = y - child->y;
            // Boxes are half open, so a point on the shared edge of two adjacent children belongs
            // to the right one. Where boxes overlap, the first child in order wins. If none
            // contains the point, the descent ends at the current node.
            if (cx >= 0 && cx < child->width && cy >= -child->top && cy < child->descent) {
                mergeHook(node, child, &c.style);
                c.x = MfsClamp16(c.x + child->x);
                c.baseline = MfsClamp16(c.baseline + child->y);
                x = cx;
                y = cy;
                node = child;
                descended = true;
                break;
            }
        }
    }
    DrawPortSetTextStyle(&c);
    int position = 0;
    const MfsNodeTypeRow* row = rowOf(node);
    if (row && row->pointToCaret) {
        int flag = 0;
        // The hook gets the address of node and may replace it; the position sum and the returned
        // node below use whatever it leaves there.
        position = row->pointToCaret(&node, &c, x, y, &flag);
    }
    // Makes the result relative to the given tree, which may itself sit inside a larger one: node
    // at 12, tree at 5 and a local position of 2 give 9.
    position += MfsPositionInTree(node) - MfsPositionInTree(tree);
    endText(&c);
    if (out) *out = node;
    return position;
}

// Collects the styles merged on the way to the first or last leaf, starting from an empty style.
// The start edge descends through any node with children, but the end edge stops at the first node
// whose type is not transparent.
void MfsStyleAtEdge(MfsNode* node, int atEnd, MfsStyle* out) {
    *out = MfsStyle{};
    while (node) {
        MfsNode* child = node->firstChild;
        if (atEnd) {
            const MfsNodeTypeRow* row = rowOf(node);
            if (!row || !(row->flags & kMfsTransparent)) break;
            while (child && child->next) child = child->next;
        }
        if (!child) break;
        mergeHook(node, child, out);
        node = child;
    }
}

// Returns 1 with both halves normalized, or 0 with left and right null when the type cannot split
// or its hook declines.
int MfsSplitAtWidth(MfsNode* tree, int width, int mustFit, MfsRenderContext* rc, MfsNode** left,
                    MfsNode** right, char16_t* breakChar) {
    *left = *right = nullptr;
    if (breakChar) *breakChar = 0;
    const MfsNodeTypeRow* row = rowOf(tree);
    if (!row || !row->splitAtWidth) return 0;
    layoutIfDirty(rc, tree);
    MfsSplitRequest sr{};
    sr.port = rc->port;
    sr.style = rc->style;
    sr.width = width;
    sr.mustFit = mustFit;
    MfsRenderContext c = *rc;
    beginMeasure(&c);
    const int ok = row->splitAtWidth(tree, &sr);
    // The hook reports having selected a font, so the context's own text style is set again before
    // the measuring bracket closes.
    if (sr.fontSelected) DrawPortSetTextStyle(&c);
    endMeasure(&c);
    if (!ok) {
        // A hook that fails may already have built part of a half; it is freed here because the
        // caller receives only nulls.
        MfsTreeFree(sr.left);
        MfsTreeFree(sr.right);
        return 0;
    }
    *left = MfsNormalize(sr.left, &rc->style);
    *right = MfsNormalize(sr.right, &rc->style);
    if (breakChar) *breakChar = sr.breakChar;
    return 1;
}
