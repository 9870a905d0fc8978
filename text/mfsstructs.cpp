// Brackets, radicals, fractions, superscripts and subscripts: the one- and two-child structures
// of formatted text, with their metrics, drawing, caret answers, line breaks and the editor's
// constructors.
#include <algorithm>
#include <cstring>

#include "draw/curport.h"
#include "draw/portgdi.h"
#include "draw/viewscale.h"
#include "text/mfslayout.h"
#include "text/mfsmethods.h"
#include "text/mfsstyle.h"
#include "text/mfstextport.h"

namespace {

// Fetched anew on each call, so the port that is current at that moment does the measuring or
// drawing.
const MfsTextPort* port() {
    return MfsTextPortCurrent();
}

// The cast is unchecked: node must be of one of the five types whose table row is sized for an
// MfsBracketNode.
MfsBracketNode* asBracket(MfsNode* node) {
    return static_cast<MfsBracketNode*>(node);
}

// Null when the node has no children or only one, so callers test the result before laying out a
// pair.
MfsNode* secondChild(const MfsNode* node) {
    return node->firstChild ? node->firstChild->next : nullptr;
}

// The range start counted from the structure's own first caret position. A negative result means
// the range began before the structure.
int relative(const MfsRequest* rq) {
    return rq->rangeStart - rq->caretBase;
}

// A reversed range counts as empty too, so it is treated as a bare caret at rangeStart.
bool emptyRange(const MfsRequest* rq) {
    return rq->rangeEnd <= rq->rangeStart;
}

// Either output pointer may be null when the asker wants only one end of the caret.
void setCaret(MfsRequest* rq, int x, int top, int bottom) {
    if (rq->caretTop) *rq->caretTop = POINT{x, top};
    if (rq->caretBottom) *rq->caretBottom = POINT{x, bottom};
}

void fill(MfsRenderContext* rc, int left, int top, int right, int bottom) {
    const Rect16 r{MfsClamp16(left), MfsClamp16(top), MfsClamp16(right), MfsClamp16(bottom)};
    DrawPortHighlightRect(rc->port, &r);
}

// Inserts the request's tree beside the anchor (before it, or after it).
int insertBeside(MfsRequest* rq, MfsNode* anchor, int before) {
    // The walk stops whether or not the insertion worked. failed is cleared only on success and
    // otherwise keeps the value it came with.
    if (rq->insertion && anchor &&
        MfsInsertBesideUsing(rq->insertion, anchor, before, &rq->spareRow)) {
        rq->foundNode = rq->insertion;
        rq->failed = 0;
    }
    return kMfsWalkStop;
}

// Pieces of a line break at a structure's start: an empty leaf, then a copy of the structure.
int breakBefore(MfsRequest* rq, MfsNode* node) {
    // The structure itself stays where it is; the right piece is a copy, so the pieces can be
    // placed or dropped without touching the tree.
    MfsNode* empty = MfsNewNode(kMfsEmpty, nullptr, 0);
    MfsNode* copy = MfsCopyTree(node);
    // Both pieces are needed. If one could not be made the other is given back, and the request's
    // piece pointers are not set.
    if (!empty || !copy) {
        MfsTreeFree(empty);
        MfsTreeFree(copy);
        rq->failed = 1;
        return kMfsWalkStop;
    }
    rq->leftPiece = empty;
    rq->rightPiece = copy;
    rq->failed = 0;
    return kMfsWalkStop;
}

void dropPieces(MfsRequest* rq) {
    MfsTreeFree(rq->leftPiece);
    MfsTreeFree(rq->rightPiece);
    rq->leftPiece = rq->rightPiece = nullptr;
}

// Puts a column of the given alignment holding rows a and b in child's place; 0 on failure
// (nothing changed, a and b still the caller's).
int columnInPlace(MfsNode* child, MfsNode* a, MfsNode* b, int alignment) {
    // The column is made before anything is moved, which is what lets a failure leave the tree
    // unchanged.
    MfsNode* col = MfsNewNode(kMfsColumn, nullptr, 0);
    if (!col) return 0;
    col->typeParam = alignment;
    MfsNode* parent = child->parent;
    // The child leaves the tree before it is freed, and its pointer is dead afterwards. Rows a and
    // b stand in for its content and now belong to the column.
    MfsReplaceChild(child, col, parent);
    MfsTreeFree(child);
    MfsAppendChild(col, a);
    MfsAppendChild(col, b);
    return 1;
}

// A line break that came back from a child of a structure as two pieces: refused unless breaks
// in structures are allowed, else the child becomes a column of the pieces.
int takeBreak(MfsRequest* rq, MfsNode* child, int alignment) {
    // The tests run left to right, so columnInPlace is reached only when the break is allowed and
    // there is a child. In each failing case the pieces still belong to the request and are
    // dropped here.
    if (!rq->allowInStructures || !child ||
        !columnInPlace(child, rq->leftPiece, rq->rightPiece, alignment)) {
        dropPieces(rq);
        rq->failed = 1;
        return kMfsWalkStop;
    }
    // The column owns the pieces now. Were the pointers left set, an enclosing structure would
    // find them after its own container request and wrap them a second time.
    rq->leftPiece = rq->rightPiece = nullptr;
    rq->failed = 0;
    return kMfsWalkStop;
}

// A break at the end of a structure's child: the child becomes a column of itself and an empty
// leaf, when allowed.
int breakAtChildEnd(MfsRequest* rq, MfsNode* child, int alignment) {
    if (!rq->allowInStructures || !child) {
        rq->failed = 1;
        return kMfsWalkStop;
    }
    MfsNode* empty = MfsNewNode(kMfsEmpty, nullptr, 0);
    // The column is tried only once the leaf exists, so a null column stands for either failure
    // and one test covers both.
    MfsNode* col = empty ? MfsNewNode(kMfsColumn, nullptr, 0) : nullptr;
    if (!col) {
        MfsTreeFree(empty);
        rq->failed = 1;
        return kMfsWalkStop;
    }
    col->typeParam = alignment;
    // The child is taken out of its old place before it is appended to the column. Unlike in
    // columnInPlace it lives on as the first row, so pointers to it stay good.
    MfsReplaceChild(child, col, child->parent);
    MfsAppendChild(col, child);
    MfsAppendChild(col, empty);
    rq->failed = 0;
    return kMfsWalkStop;
}

// A structure holding text runs made from the text, for the editor.
MfsNode* newStructure(int type, const char* text, int runs, MfsNode** first, MfsNode** second,
                      MfsNode** target) {
    // The outputs are cleared first, so a caller that gets null back also finds null in each
    // output it asked for.
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    if (target) *target = nullptr;
    MfsNode* node = MfsNewNode(type, nullptr, 0);
    if (!node) return nullptr;
    const int32_t length = text ? int32_t(std::strlen(text)) : 0;
    MfsNode* a = MfsNewTextNodeA(node, text ? text : "", length);
    // The text goes into the first run only; a second run starts empty. It is not tried when the
    // first one failed.
    MfsNode* b = runs > 1 && a ? MfsNewTextNodeA(node, "", 0) : nullptr;
    if (!a || (runs > 1 && !b)) {
        MfsTreeFree(node);
        return nullptr;
    }
    if (first) *first = a;
    if (second) *second = b;
    if (target) *target = a;
    return node;
}

}  // namespace

// ---- brackets and radical ----------------------------------------------------------------------

int MfsBracketMeasure(MfsNode* node, MfsRenderContext* rc) {
    // Picks one of three ways to show the brackets and leaves it in typeParam for drawing: 0 for
    // lines, 1 for ordinary characters, 2 for a pair from an enlarged font. Measuring must
    // therefore come before drawing, and the node's size fields mean different things in each
    // mode.
    MfsBracketNode* b = asBracket(node);
    MfsNode* c = node->firstChild;
    const int cw = c ? c->width : 0, ct = c ? c->top : 0, cd = c ? c->descent : 0;
    // Two positions are added to the content's: one before the opening bracket and one at the end
    // of the content. Content with 3 positions gives 5.
    const int count = (c ? c->caretCount : 0) + 2;
    char16_t open = 0, close = 0;
    MfsBracketChars(node->type, &open, &close);
    int ascent = 0, descent = 0, leading = 0;
    port()->DrawPortTextMetrics(rc, &ascent, &descent, &leading);
    int mode = 0;
    // Ordinary characters serve only when the content has exactly the font's ascent and descent. A
    // taller, deeper or lower content asks for the enlarged pair.
    if (node->type != kMfsBars && node->type != kMfsRadical)
        mode = ct == ascent && cd == descent ? 1 : 2;
    int width = 0, top = ct, desc = cd, x = 0;
    if (mode == 2) {
        int ow = 0, cwid = 0, ga = 0, gd = 0;
        port()->DrawPortMeasureBracketPair(&ow, &cwid, rc, open, close, ct + cd, &ga, &gd);
        if (ga > 0) {
            b->leftWidth = std::max(ow, cwid);
            b->glyphHeight = ga;
            b->stroke = gd;
            width = cw + ow + cwid;
            // e is how far the glyphs exceed the content. The node grows by it on both sides, with
            // the odd pixel below: content 20 + 7 with glyphs 25 + 7 gives e = 5, so top is 22 and
            // descent 10.
            const int e = ga + gd - (ct + cd);
            if (e > 0) {
                top = ct + e / 2;
                desc = cd + e - e / 2;
            }
            x = b->leftWidth;
        } else {
            mode = 1;  // the enlarged font could not be made: drawn as characters
        }
    }
    // This test has to follow the block above, because a failed enlarged font switches the mode to
    // 1 there and still needs its widths measured. The content's top and descent are kept.
    if (mode == 1) {
        const int ow = port()->DrawPortSymbolWidth(rc, open, ascent);
        const int cwid = port()->DrawPortSymbolWidth(rc, close, ascent);
        b->leftWidth = std::max(ow, cwid);
        width = cw + ow + cwid;
        x = b->leftWidth;
    }
    if (mode == 0) {
        // Line sizes are rounded fractions of the height and at least one pixel. Content of 60 +
        // 20 gives t = 1 and h = 82, so the bar is 2 thick and the rise is 1.
        const int t = std::max(1, (ct + cd + 40) / 80);
        const int h = ct + cd + 2 * t;
        b->stroke = t;
        b->barThickness = std::max(1, (h + 20) / 40);
        b->radicalRise = std::max(1, (h + 25) / 70);
        top = ct + 2 * t;
        desc = cd + 2 * t;
        if (node->type == kMfsBars) {
            b->innerGap = b->outerGap = 2 * t;
            b->leftWidth = b->barThickness;
            b->glyphHeight = h;
            // Each side takes a 2t gap, the bar and another 2t gap. With t = 1 and a bar of 2 that
            // is 6 pixels, which is also the child's x below.
            width = cw + 2 * (b->barThickness + 4 * t);
        } else {
            b->innerGap = b->outerGap = t;
            b->leftWidth = h / 2;
            b->glyphHeight = h + b->radicalRise / 2;
            // With h = 82 and t = 1 the sign takes 41 and the gaps 4. The content starts at 43,
            // which leaves 2 pixels on its right.
            width = cw + h / 2 + 4 * t;
            top = ct + 2 * t + b->radicalRise;
            desc = cd;
        }
        x = b->outerGap + b->innerGap + b->leftWidth;
    }
    // Stored after the fallback, so drawing sees the mode that was really measured.
    node->typeParam = mode;
    if (c) {
        c->x = MfsClamp16(x);
        c->y = 0;
    }
    return MfsSetMetrics(node, width, 0, top, top, desc, count);
}

void MfsBracketDraw(MfsNode* node, MfsRenderContext* rc) {
    // The content is drawn first and the brackets after it, with the sizes the last measuring left
    // in the node.
    MfsContainerDraw(node, rc);
    MfsBracketNode* b = asBracket(node);
    MfsNode* c = node->firstChild;
    const int cw = c ? c->width : 0;
    char16_t open = 0, close = 0;
    MfsBracketChars(node->type, &open, &close);
    const int x = rc->x, baseline = rc->baseline;
    const int nodeTop = baseline - node->top;
    if (node->typeParam == 1) {
        // Works on a copy, since moving x for the closing bracket must not shift the caller's
        // context.
        MfsRenderContext at = *rc;
        port()->DrawPortDrawSymbol(&at, open, node->ascent, node->descent);
        at.x = MfsClamp16(x + b->leftWidth + cw);
        port()->DrawPortDrawSymbol(&at, close, node->ascent, node->descent);
    } else if (node->typeParam == 2) {
        // Both glyphs centred on the node's box: the glyph box spans glyph height above its
        // baseline and the font's descent below it.
        const int size = c ? c->top + c->descent : 0;
        const int height = node->top + node->descent;
        MfsRenderContext at = *rc;
        // Glyphs of 25 + 7 in a node of 22 + 10 fill its height exactly, so their baseline falls
        // 25 below the node's top, 3 below the node's own baseline.
        at.baseline =
            MfsClamp16(nodeTop + (height - (b->glyphHeight + b->stroke)) / 2 + b->glyphHeight);
        port()->DrawPortDrawBracketPair(&at, open, close, size, b->leftWidth + cw);
    } else if (node->type == kMfsBars) {
        const int t = b->stroke, a = b->barThickness, h = b->glyphHeight;
        DrawPortPushPen(rc);
        const Rect16 left{MfsClamp16(x + 2 * t), MfsClamp16(nodeTop + t), MfsClamp16(x + 2 * t + a),
                          MfsClamp16(nodeTop + t + h)};
        // The right edge of the right bar, 2t in from the node's edge to mirror the left one.
        const int r = x + node->width - 2 * t;
        const Rect16 right{MfsClamp16(r - a), MfsClamp16(nodeTop + t), MfsClamp16(r),
                           MfsClamp16(nodeTop + t + h)};
        DrawPortFillRect(rc, &left);
        DrawPortFillRect(rc, &right);
        DrawPortPopPen();
    } else {
        GpPointF points[5];
        const int pen = MfsRadicalPoints(node, rc, points);
        // The port state is saved around the polyline so that pen and colour do not leak into
        // later drawing.
        CurPortSaved saved;
        CurPortSave(&saved);
        const CurPortState state{rc->port, DrawPortStyleColor(rc), 1.0f, float(pen), 2};
        CurPortSet(&state);
        CurPortDrawPolyline(points);
        CurPortRestore(&saved);
    }
}

// Builds the sign as one line: a short flat start a third of the way up, down to the foot, up to
// the top, then along over the content. With baseline 100, x 0, top 63, descent 20, t = 1, left
// width 41 and height 82, the pen is 2 and the points run (1, 93), (11, 93), (21, 118), (42, 38),
// then along y = 38 to the node's width less 1.
int MfsRadicalPoints(const MfsNode* node, const MfsRenderContext* rc, GpPointF points[5]) {
    const auto* b = static_cast<const MfsBracketNode*>(node);
    const int t = b->stroke, l = b->leftWidth, g = b->glyphHeight;
    const int pen = (node->top + node->descent) / 50 + 1;
    const float top = float(rc->baseline - node->top + t), bottom = top + float(g);
    const float x0 = float(rc->x + t);
    points[0] = {x0, bottom - float(g / 3)};
    points[1] = {x0 + float(l / 4), bottom - float(g / 3)};
    points[2] = {x0 + float(l / 2), bottom - float(pen)};
    points[3] = {x0 + float(l), top};
    points[4] = {float(rc->x + node->width - t), top};
    return pen;
}

// Answers for the two caret positions the structure owns, 0 before it and count + 1 at the end of
// its content, and hands the others to the container. With 3 content positions the own ones are 0
// and 4, and 1 to 3 belong to the child.
int MfsBracketRequest(MfsNode* node, MfsRequest* rq) {
    MfsBracketNode* b = asBracket(node);
    MfsNode* c = node->firstChild;
    const int count = c ? c->caretCount : 0;
    const int p = relative(rq);
    const int end = rq->rangeEnd - rq->caretBase;
    const int contentEnd = c ? c->x + c->width : b->leftWidth;
    const int closeX =
        node->type == kMfsRadical ? node->width - b->innerGap - b->outerGap : contentEnd;
    // The caret takes the content's height rather than the node's, so tall brackets do not stretch
    // it.
    const int ctop = c ? c->top : node->top, cdesc = c ? c->descent : node->descent;
    if (emptyRange(rq) && (p == 0 || p == count + 1)) {
        switch (rq->kind) {
            case kMfsReqCaretBox:
                setCaret(rq, rq->rc.x + (p == 0 ? 0 : closeX), rq->rc.baseline - ctop,
                         rq->rc.baseline + cdesc);
                return kMfsWalkStop;
            case kMfsReqInsert:
                return p == 0 ? insertBeside(rq, node, 1)
                              : insertBeside(rq, MfsLastLeafInRow(c), 0);
            case kMfsReqWordBounds:
                // The structure counts as one whole word when the caret is at one of its own
                // positions.
                rq->wordStart = rq->caretBase;
                rq->wordEnd = rq->caretBase + node->caretCount;
                return kMfsWalkGo;
            case kMfsReqSplitAtCaret:
                // Steps the caret over the bracket. From 0 it becomes 1, the first position
                // inside, and the container request below sees the moved range. From count + 1 it
                // passes the end of the structure, so the walk simply goes on.
                rq->rangeStart = rq->rangeEnd = rq->caretBase + p + 1;
                if (p != 0) return kMfsWalkGo;
                break;
            case kMfsReqLineBreak:
                if (p == 0) return breakBefore(rq, node);
                return breakAtChildEnd(rq, c, 1);
            default:
                break;
        }
    }
    if (rq->kind == kMfsReqHighlight && !rq->wholeNodes) {
        const int nodeTop = rq->rc.baseline - node->top,
                  nodeBottom = rq->rc.baseline + node->descent;
        // The opening strip belongs to position 0 and the closing one to count + 1. With 3 content
        // positions the closing strip needs a range that starts at 4 or before and reaches 5.
        if (p <= 0 && end >= 1)
            fill(&rq->rc, rq->rc.x, nodeTop, rq->rc.x + (c ? c->x : 0), nodeBottom);
        if (p <= count + 1 && end >= count + 2)
            fill(&rq->rc, rq->rc.x + contentEnd, nodeTop, rq->rc.x + node->width, nodeBottom);
        // The band above a radical's content is filled only when the range covers the whole
        // structure; the two side strips leave it bare.
        if (node->type == kMfsRadical && p <= 0 && end >= count + 2 && c)
            fill(&rq->rc, rq->rc.x + c->x, nodeTop, rq->rc.x + contentEnd,
                 rq->rc.baseline - c->top);
    }
    const int status = MfsContainerRequest(node, rq);
    // Two pieces here mean the break happened inside the content, and they must be absorbed before
    // the request travels further up.
    if (rq->kind == kMfsReqLineBreak && rq->leftPiece && rq->rightPiece) return takeBreak(rq, c, 1);
    return status;
}

// Chooses among the four positions around the brackets by x alone, each bracket being split at its
// middle. With width 42, content from 6 to 36 and 3 positions inside, x = 2 gives 0, 10 gives 1,
// 30 gives 4 and 40 gives 5, which is past the structure.
int MfsBracketPointToCaret(MfsNode** node, MfsRenderContext*, int x, int, int* flag) {
    if (flag) *flag = 0;
    MfsNode* n = *node;
    MfsNode* c = n->firstChild;
    const int count = c ? c->caretCount : 0;
    x = std::clamp(x, 0, n->width);
    const int left = c ? c->x : 0;
    const int right = c ? c->x + c->width : n->width;
    if (x * 2 < n->width) return x * 2 < left ? 0 : 1;
    return x * 2 < right + n->width ? count + 1 : count + 2;
}

// The bracket and radical constructors ask for one run, so second comes back null and target is
// the run holding the text.
MfsNode* MfsBracketNewRound(const char* text, MfsNode** first, MfsNode** second, MfsNode** target) {
    return newStructure(kMfsParens, text, 1, first, second, target);
}

MfsNode* MfsBracketNewSquare(const char* text, MfsNode** first, MfsNode** second,
                             MfsNode** target) {
    return newStructure(kMfsSquare, text, 1, first, second, target);
}

MfsNode* MfsBracketNewCurly(const char* text, MfsNode** first, MfsNode** second, MfsNode** target) {
    return newStructure(kMfsCurly, text, 1, first, second, target);
}

MfsNode* MfsBracketNewBars(const char* text, MfsNode** first, MfsNode** second, MfsNode** target) {
    return newStructure(kMfsBars, text, 1, first, second, target);
}

MfsNode* MfsRadicalNew(const char* text, MfsNode** first, MfsNode** second, MfsNode** target) {
    return newStructure(kMfsRadical, text, 1, first, second, target);
}

// ---- fraction
// ------------------------------------------------------------------------------------

namespace {

// Rule thickness and the two drawing metrics.
int ruleFor(const MfsRenderContext* rc) {
    // Below size 25 the fixed minimum applies; from there the rule grows with the font, 2 at size
    // 25 and 3 at 36.
    const int size = MfsFontSizeFor(&rc->style);
    return size < 25 ? DrawMetrics.fracBarMin : size / 12;
}

}  // namespace

// Stacks the two children around a rule that straddles the baseline, r / 2 above it and the rest
// below. With r = 3, gap 2 and children of 10 + 3, top is 16, descent 17, the numerator's y is -6
// and the denominator's 14.
int MfsFractionMeasure(MfsNode* node, MfsRenderContext* rc) {
    MfsNode* n = node->firstChild;
    MfsNode* d = secondChild(node);
    if (!n || !d) return MfsSetMetrics(node, 0, 0, 0, 0, 0, 3);
    const int r = ruleFor(rc);
    const int m = DrawMetrics.fracOverhang, g = DrawMetrics.fracGap;
    const int w = std::max(n->width + n->overhang, d->width + d->overhang);
    // Side space is a 32nd of the wider child but at least 2; a width of 96 gives 3.
    const int p = std::max(2, w / 32);
    const int width = w + 2 * (p + m);
    const int top = r / 2 + n->descent + n->top + g;
    const int descent = (r + 1) / 2 + d->top + d->descent + g;
    n->x = MfsClamp16((width - n->width) / 2);
    n->y = MfsClamp16(-n->descent - r / 2 - g);
    d->x = MfsClamp16((width - d->width) / 2);
    d->y = MfsClamp16((r + 1) / 2 + d->top + g);
    // Compared before the new values are stored, since a changed rule or side space must be
    // reported even when the outer metrics come out equal.
    const int changed = node->typeParam != r || static_cast<MfsFractionNode*>(node)->sideSpace != p;
    node->typeParam = r;
    static_cast<MfsFractionNode*>(node)->sideSpace = p;
    // MfsSetMetrics stands first because || would skip it if changed were already true. The three
    // extra positions are before the fraction, after the numerator and after the denominator.
    return MfsSetMetrics(node, width, 0, top, top, descent, n->caretCount + d->caretCount + 3) ||
           changed;
}

void MfsFractionDraw(MfsNode* node, MfsRenderContext* rc) {
    MfsContainerDraw(node, rc);
    // typeParam holds the rule thickness from measuring, so the rule drawn matches the space kept
    // for it.
    const int r = node->typeParam, m = DrawMetrics.fracOverhang;
    const int top = rc->baseline - r / 2;
    const Rect16 rule{MfsClamp16(rc->x + m), MfsClamp16(top), MfsClamp16(rc->x + node->width - m),
                      MfsClamp16(top + r)};
    DrawPortPushPen(rc);
    DrawPortFillRect(rc, &rule);
    DrawPortPopPen();
}

// Reports only the fraction's ascent; the vertical shift is left as the caller had it.
int MfsFractionEdgeQuery(MfsNode* node, int, int*, int* ascent) {
    if (ascent) *ascent = node->ascent;
    return 0;
}

int MfsFractionPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag) {
    if (flag) *flag = 0;
    MfsNode* f = *node;
    MfsNode* n = f->firstChild;
    MfsNode* d = secondChild(f);
    if (!n || !d) return 0;
    // Half the rule plus the gap. With r = 3 and gap 2, y above -3 goes to the numerator and below
    // 3 to the denominator. In between, a point under the baseline gives the denominator's first
    // position, any other the numerator's end.
    const int band = f->typeParam / 2 + DrawMetrics.fracGap;
    if (y < -band) return MfsHandPoint(node, rc, n, x, y, flag);
    if (y > band) return MfsHandPoint(node, rc, d, x, y, flag);
    return y > 0 ? n->caretCount + 2 : n->caretCount + 1;
}

int MfsFractionRequest(MfsNode* node, MfsRequest* rq) {
    MfsNode* n = node->firstChild;
    MfsNode* d = secondChild(node);
    if (!n || !d) return MfsContainerRequest(node, rq);
    const int nc = n->caretCount, dc = d->caretCount;
    const int p = relative(rq);
    const int end = rq->rangeEnd - rq->caretBase;
    if (emptyRange(rq) && (p == 0 || p == nc + 1 || p == nc + dc + 2)) {
        // Null stands for the position before the fraction; otherwise this is the child at whose
        // end the caret sits. With 2 and 3 positions in the children, the own positions are 0, 3
        // and 7.
        MfsNode* child = p == 0 ? nullptr : p == nc + 1 ? n : d;
        switch (rq->kind) {
            case kMfsReqCaretBox:
                if (!child) {
                    setCaret(rq, rq->rc.x, rq->rc.baseline - node->top,
                             rq->rc.baseline + node->descent);
                } else {
                    // The child's baseline, since y is measured downwards from the fraction's
                    // baseline.
                    const int b = rq->rc.baseline + child->y;
                    setCaret(rq, rq->rc.x + child->x + child->width, b - child->top,
                             b + child->descent);
                }
                return kMfsWalkStop;
            case kMfsReqWordBounds:
                rq->wordStart = rq->caretBase;
                rq->wordEnd = rq->caretBase + node->caretCount;
                return kMfsWalkGo;
            case kMfsReqSplitAtCaret:
                // From 0 the caret enters the numerator, and from the numerator's end it enters
                // the denominator. After the denominator it leaves the fraction, which needs no
                // container request.
                rq->rangeStart = rq->rangeEnd = rq->caretBase + p + 1;
                if (p == nc + dc + 2) return kMfsWalkGo;
                break;
            case kMfsReqInsert:
                return child ? insertBeside(rq, MfsLastLeafInRow(child), 0)
                             : insertBeside(rq, node, 1);
            case kMfsReqLineBreak:
                return child ? breakAtChildEnd(rq, child, 1) : breakBefore(rq, node);
            default:
                break;
        }
    }
    // The rule and its gaps belong to the position after the numerator, so they are filled only
    // when the range covers that one. An empty range cannot pass both tests.
    if (rq->kind == kMfsReqHighlight && !rq->wholeNodes && p < nc + 2 && end > nc + 1) {
        const int r = node->typeParam, g = DrawMetrics.fracGap;
        fill(&rq->rc, rq->rc.x, rq->rc.baseline - r / 2 - g, rq->rc.x + node->width,
             rq->rc.baseline + (r + 1) / 2 + g);
    }
    const int status = MfsContainerRequest(node, rq);
    // p still tells which child the break fell in, because it was taken before the container
    // request ran.
    if (rq->kind == kMfsReqLineBreak && rq->leftPiece && rq->rightPiece)
        return takeBreak(rq, MfsChildAt(node, p), 1);
    return status;
}

MfsNode* MfsFractionNewForEditor(const char* text, MfsNode** first, MfsNode** second,
                                 MfsNode** target) {
    return newStructure(kMfsFraction, text, 2, first, second, target);
}

// ---- superscript and subscript -----------------------------------------------------------------

void MfsScriptPushStyle(MfsNode* node, MfsNode* child, const MfsStyle*, MfsStyle* out) {
    *out = MfsStyle{};
    // Only the second child is set one step down; the base gets an empty style and so no change.
    if (child && child != node->firstChild) out->steps = 1;
}

int MfsScriptMeasure(MfsNode* node, MfsRenderContext*) {
    MfsNode* b = node->firstChild;
    MfsNode* s = secondChild(node);
    if (!b || !s) return MfsSetMetrics(node, 0, 0, 0, 0, 0, 2);
    int u = 0;
    // The script rises 3/7 of the base's top, more if its own top would stay below the base's, and
    // at least its descent so that it never dips under the baseline. For a base top of 14, a
    // script of 5 + 2 starts at 6 and is raised to 9.
    if (node->type == kMfsSuperscript) {
        u = b->top * 3 / 7;
        if (s->top + u < b->top) u = b->top - s->top;
        if (u < s->descent) u = s->descent;
    } else {
        // u is the rise, so negative means lowered. The script's top is put at half the base's
        // top, then moved down if its bottom would end above the base's: base 14 + 5 and script 9
        // + 2 give -2, then -3.
        u = b->top / 2 - s->top;
        if (u - s->descent > -b->descent) u = s->descent - b->descent;
    }
    b->x = 0;
    b->y = 0;
    s->x = MfsClamp16(b->width);
    s->y = MfsClamp16(-u);
    const int top = std::max(s->top + u, b->top);
    // The base starts at position 0 itself, so unlike a bracket the script node has no position of
    // its own in front.
    return MfsSetMetrics(node, b->width + s->width, s->overhang, top, top,
                         std::max(b->descent, s->descent - u), b->caretCount + s->caretCount + 2);
}

// Passes the question to the base, which gives the structure its edge. A type without this method
// answers with ascent 0.
int MfsScriptEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent) {
    MfsNode* b = node->firstChild;
    const MfsNodeTypeRow* row = b ? MfsTypeRow(b->type) : nullptr;
    if (!row || !row->edgeQuery) {
        if (ascent) *ascent = 0;
        return 0;
    }
    if (!leading && dy) *dy += b->y;
    return row->edgeQuery(b, leading, dy, ascent);
}

int MfsScriptPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag) {
    if (flag) *flag = 0;
    MfsNode* n = *node;
    MfsNode* b = n->firstChild;
    MfsNode* s = secondChild(n);
    if (!b || !s) return 0;
    const int bc = b->caretCount, sc = s->caretCount;
    if (x < b->x + b->width) {
        if (y > b->top) return MfsHandPoint(node, rc, b, x, y, flag);
        return x * 2 < b->width ? 0 : bc + 1;
    }
    if (x > n->width) return bc + sc + 2;
    // The right side is the lower edge of a script that touches the node's top: a script of 9 + 3
    // under a node top of 15 takes points above -3.
    if (y < s->top + s->descent - n->top) return MfsHandPoint(node, rc, s, x, y, flag);
    return x * 2 < s->x * 2 + s->width ? bc : bc + sc + 2;
}

// The only position handled here is the end of the base; position 0 is already the base's own and
// goes to the container.
int MfsScriptRequest(MfsNode* node, MfsRequest* rq) {
    MfsNode* b = node->firstChild;
    MfsNode* s = secondChild(node);
    if (!b || !s) return MfsContainerRequest(node, rq);
    const int p = relative(rq);
    if (emptyRange(rq) && p == b->caretCount) {
        switch (rq->kind) {
            case kMfsReqCaretBox: {
                MfsCaretAtEnd(b, &rq->rc, rq->caretTop, rq->caretBottom);
                return kMfsWalkStop;
            }
            case kMfsReqWordBounds:
                rq->wordStart = rq->caretBase;
                rq->wordEnd = rq->caretBase + node->caretCount;
                return kMfsWalkGo;
            case kMfsReqSplitAtCaret:
                // Moves from the end of the base to the script's first position, then lets the
                // container request act on the moved range.
                rq->rangeStart = rq->rangeEnd = rq->caretBase + p + 1;
                break;
            case kMfsReqInsert:
                return insertBeside(rq, MfsLastLeafInRow(b), 0);
            case kMfsReqLineBreak:
                return breakAtChildEnd(rq, b, 2);
            default:
                break;
        }
    }
    const int status = MfsContainerRequest(node, rq);
    if (rq->kind == kMfsReqLineBreak && rq->leftPiece && rq->rightPiece) {
        MfsNode* child = MfsChildAt(node, p);
        // A broken base gets the same alignment as in breakAtChildEnd above, a broken script 0.
        return takeBreak(rq, child, child == b ? 2 : 0);
    }
    return status;
}

MfsNode* MfsScriptNormalize(MfsNode* node, const MfsStyle* inherited) {
    MfsNode* lifted = MfsLiftCommonStyle(node, inherited);
    // When lifting the style yields another node, that node is the result and the script check is
    // skipped.
    if (lifted != node) return lifted;
    MfsNode* s = secondChild(node);
    if (!s || s->type != kMfsEmpty) return node;
    // An empty script leaves nothing to raise or lower, so it goes and the wrapper is removed.
    // Callers must carry on with the returned pointer, not the one they passed.
    MfsTreeFree(s);
    return MfsUnwrapRoot(node);
}

MfsNode* MfsSuperscriptNew(const char* text, MfsNode** first, MfsNode** second, MfsNode** target) {
    // The caret goes to the script.
    MfsNode* script = nullptr;
    // The script is caught in a local so that target can point to it even when the caller passes
    // no second. The text itself goes to the base.
    MfsNode* node = newStructure(kMfsSuperscript, text, 2, first, &script, target);
    if (second) *second = script;
    if (node && target) *target = script;
    return node;
}

MfsNode* MfsSubscriptNew(const char* text, MfsNode** first, MfsNode** second, MfsNode** target) {
    // The caret goes to the script.
    MfsNode* script = nullptr;
    // As for the superscript, a failed construction leaves target null, because it is moved only
    // when there is a node.
    MfsNode* node = newStructure(kMfsSubscript, text, 2, first, &script, target);
    if (second) *second = script;
    if (node && target) *target = script;
    return node;
}
