// Layout, drawing and caret answers of the leaves (text runs, empty leaves, foreign elements,
// symbols, choices, inline items) and of style spans, with the over-marks of runs and symbols.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/portgdi.h"
#include "kernel/rect16.h"
#include "text/mfslayout.h"
#include "text/mfsmethods.h"
#include "text/mfsstyle.h"
#include "text/mfstextport.h"

namespace {

// The port is asked for on each call and not kept here, so a leaf works with whichever one is
// current at that moment.
const MfsTextPort* port() {
    return MfsTextPortCurrent();
}

int setMetrics(MfsNode* node, int width, int overhang, int ascent, int top, int descent,
               int caretCount) {
    return MfsSetMetrics(node, width, overhang, ascent, top, descent, caretCount);
}

// Extra room for slanted text, given only from italic value 2 up: an ascent of 20 yields 20 / 8 +
// 1 = 3.
int overhangFor(const MfsStyle* style, int ascent) {
    return style->italic >= 2 ? ascent / 8 + 1 : 0;
}

// The top lies above the ascent by the over-mark's height, rounded up so the mark never reaches
// past the box. The width must be known first, because marks 5 and 6 grow with it.
int topFor(const MfsStyle* style, int ascent, int width) {
    if (style->overMark < 2) return ascent;
    return ascent + int(std::ceil(MfsOverMarkHeight(style, width)));
}

MfsTextNode* asText(MfsNode* node) {
    return static_cast<MfsTextNode*>(node);
}

// A null buffer and a zero length both count as no text. Empty leaves and foreign elements come
// through the same methods as runs, so this is tested before the text is handed to the port.
bool hasText(const MfsTextNode* t) {
    return t->text && t->length > 0;
}

// Width of the run's first units. Zero or a negative count gives 0, and a count at or past the
// length means the whole run, so callers need not clamp.
int extentOf(MfsTextNode* t, MfsRenderContext* rc, int units) {
    if (!hasText(t) || units <= 0) return 0;
    if (units >= t->length) return port()->DrawPortTextExtent(rc, &t->shaping, t->text, t->length);
    // A prefix is measured with a cache word of its own: what it finds (a prefix before the
    // first symbol is plain) must not stand for the whole run.
    uint32_t prefix = t->shaping;
    return port()->DrawPortTextExtent(rc, &prefix, t->text, units);
}

// Edges are computed in int and saturate on the way into the 16-bit rectangle, so a far right edge
// of 40000 becomes 32767 rather than wrapping to a negative one.
void highlight(MfsRenderContext* rc, int left, int top, int right, int bottom) {
    const Rect16 r{MfsClamp16(left), MfsClamp16(top), MfsClamp16(right), MfsClamp16(bottom)};
    DrawPortHighlightRect(rc->port, &r);
}

// Either output may be null. The caret rises to the ascent, not to the top, so an over-mark does
// not lengthen it.
void caretAt(MfsRequest* rq, MfsNode* node, int x) {
    if (rq->caretTop) *rq->caretTop = POINT{x, rq->rc.baseline - node->ascent};
    if (rq->caretBottom) *rq->caretBottom = POINT{x, rq->rc.baseline + node->descent};
}

// Only U+0020 separates words and offers a wrap break; tabs and no-break spaces count as part of a
// word.
bool isSpace(char16_t c) {
    return c == u' ';
}

// A wrap piece: a run of the text, or an empty leaf marking an empty piece.
MfsNode* newPiece(const char16_t* text, int length) {
    // The kMfsWrapPiece parameter sets this leaf apart from an ordinary empty one:
    // MfsStyleNormalize drops the span around an ordinary empty leaf outright, but not around a
    // wrap piece.
    return length > 0 ? MfsNewTextNodeW(nullptr, text, length)
                      : MfsNewNode(kMfsEmpty, nullptr, kMfsWrapPiece);
}

// Cuts a run at o (0 < o < length): the run keeps the text before o, a new run with the rest goes
// beside it under a new row in its place. The new run, or null (run unchanged) on failure.
MfsNode* cutRun(MfsNode* node, int o) {
    MfsTextNode* t = asText(node);
    // The tail is copied before anything is changed, so a failure here or in the insertion leaves
    // the run as it was.
    MfsNode* right = MfsNewTextNodeW(nullptr, t->text + o, t->length - o);
    if (!right) return nullptr;
    if (!MfsInsertBeside(right, node, 0)) {
        MfsTreeFree(right);
        return nullptr;
    }
    // Only the length shrinks; the buffer and its capacity stay, which lets MfsRejoinRun put the
    // tail back without allocating.
    t->length = o;
    t->text[o] = 0;
    // The shaping word described the whole text and must not be used for the shortened one.
    t->shaping = kMfsShapingStale;
    MfsMarkDirty(node);
    MfsRecountTree(node->parent);
    return right;
}

}  // namespace

// Undoes cutRun. It acts only when the row holds exactly two text runs and the given one is the
// second; in any other shape the tree is left alone.
void MfsRejoinRun(MfsNode* right) {
    MfsNode* row = right ? right->parent : nullptr;
    MfsNode* left = row ? row->firstChild : nullptr;
    if (!left || left->next != right || right->next || left->type != kMfsText ||
        right->type != kMfsText)
        return;
    MfsTextNode* l = asText(left);
    // The comparison keeps one unit for the terminator: halves of 2 and 4 units need a capacity of
    // at least 7.
    MfsTextNode* r = asText(right);
    // The left run kept its buffer, which held the whole text before the cut.
    if (l->length + r->length >= l->capacity) return;
    if (r->length > 0)
        std::memcpy(l->text + l->length, r->text, size_t(r->length) * sizeof(char16_t));
    l->length += r->length;
    l->text[l->length] = 0;
    l->shaping = kMfsShapingStale;
    // The right run goes first, so that the left one is alone in the row when the row itself is
    // removed.
    MfsTreeFree(right);
    MfsNode* parent = row->parent;
    if (parent) {
        MfsDissolveNode(row);
    } else {
        // A row without a parent is the root of its tree, so the left run is detached and becomes
        // the root before the row is freed.
        MfsReplaceChild(left, nullptr, row);
        MfsTreeFree(row);
    }
    MfsMarkDirty(left);
    if (left->parent) MfsRecountTree(left->parent);
}

namespace {

// Line-break pieces: left and right, or both null and failed on an allocation failure.
int breakPieces(MfsRequest* rq, MfsNode* left, MfsNode* right) {
    // Whichever piece did get made is freed, so the request never holds one without the other.
    if (!left || !right) {
        MfsTreeFree(left);
        MfsTreeFree(right);
        rq->failed = 1;
        return kMfsWalkStop;
    }
    // From here the request owns two parentless trees; MfsStyleRequest may still wrap them on the
    // way up.
    rq->leftPiece = left;
    rq->rightPiece = right;
    rq->failed = 0;
    return kMfsWalkStop;
}

MfsNode* newEmpty() {
    return MfsNewNode(kMfsEmpty, nullptr, 0);
}

}  // namespace

// Height follows the font through a unit of size / 13. With a unit of 1 and a width of 100, mark 2
// takes 1, marks 3 and 4 take 7, mark 5 about 21.7 and mark 6 takes 26. Any other value needs no
// room.
double MfsOverMarkHeight(const MfsStyle* style, int width) {
    const double unit = MfsFontSizeFor(style) / 13.0;
    switch (style->overMark) {
        case 2:
            return unit;
        case 3:
        case 4:
            return unit * 5 + 2;
        case 5:
            return width * 0.2071067839860916 + unit;
        case 6:
            return width * 0.25 + unit;
        default:
            return 0;
    }
}

// Relies on the node's measured width and top and on rc carrying the style it was measured with,
// because the mark is placed in the strip that topFor added above the ascent.
void MfsDrawOverMark(MfsNode* node, MfsRenderContext* rc) {
    const int mark = rc->style.overMark;
    if (mark < 2 || mark > 6) return;
    const float pen = float(MfsFontSizeFor(&rc->style) / 13.0);
    const int w = node->width;
    // For italic value 2 the mark moves right by a ninth of the top, so a top of 27 shifts it by
    // 3.
    const int x0 = rc->x + (rc->style.italic == 2 ? node->top / 9 : 0);
    const int top = rc->baseline - node->top;
    if (mark <= 4) {
        // The strip's height is computed again with the same rounding as in topFor, so the line
        // lands one unit below the ascent line: for a strip of 7 it lies at top + 8.
        const int y1 = top + 1 + int(std::ceil(MfsOverMarkHeight(&rc->style, w)));
        const RECT line{x0, y1, x0 + w - 1, y1};
        // Mark 2 passes neither flag, mark 3 only the last one, and mark 4 both.
        DrawPortOverArrow(&line, rc, pen, mark == 4, mark >= 3);
    } else if (mark == 5) {
        // The square is wider than the node and centred on it: a width of 100 gives a side of 141
        // and a left edge at x0 + 50 - 70, 20 units before the node.
        const int c = int(w * 1.414213562731);
        const int left = x0 + w / 2 - c / 2;
        const RECT box{left, top, left + c, top + c};
        DrawPortOverArc(&box, rc, pen);
    } else {
        // A wide node gets a quarter of its width, a narrow one a third of its top: 40 wide with a
        // top of 20 gives 10, 10 wide with a top of 24 gives 8.
        const int h = w >= node->top ? w / 4 : node->top / 3;
        const RECT box{x0, top, x0 + w, top + h};
        DrawPortOverHat(&box, rc, pen);
    }
}

// ---- text runs, empty leaves, foreign elements ----------------------------------------------

int MfsTextLikeMeasure(MfsNode* node, MfsRenderContext* rc) {
    MfsTextNode* t = asText(node);
    int ascent = 0, descent = 0, leading = 0;
    // The font is asked even when there is no text, so an empty leaf still has the height of its
    // style and a caret in it can be seen.
    port()->DrawPortTextMetrics(rc, &ascent, &descent, &leading);
    const bool text = hasText(t);
    const int width = text ? port()->DrawPortTextExtent(rc, &t->shaping, t->text, t->length) : 0;
    // Only a text run contributes caret positions, one per UTF-16 unit; the other leaf types
    // measured here count 0.
    return setMetrics(node, width, text ? overhangFor(&rc->style, ascent) : 0, ascent,
                      text ? topFor(&rc->style, ascent, width) : ascent, descent,
                      node->type == kMfsText ? t->length : 0);
}

void MfsTextLikeDraw(MfsNode* node, MfsRenderContext* rc) {
    MfsTextNode* t = asText(node);
    if (!hasText(t)) return;
    port()->DrawPortDrawTextRun(t->length, &t->shaping, rc, t->text, node->ascent, node->descent);
    MfsDrawOverMark(node, rc);
}

int MfsTextLikeRequest(MfsNode* node, MfsRequest* rq) {
    MfsTextNode* t = asText(node);
    const int length = hasText(t) ? t->length : 0;
    // Both ends become offsets in this run. With a base of 5, a range of 3 to 9 and a length of 3,
    // o is 0 and e is 3.
    const int o = std::clamp(rq->rangeStart - rq->caretBase, 0, length);
    const int e = std::clamp(rq->rangeEnd - rq->caretBase, 0, length);
    switch (rq->kind) {
        case kMfsReqHighlight:
            if (o != e) {
                // The box runs from top to descent, so an over-mark is highlighted with its text.
                highlight(&rq->rc, rq->rc.x + extentOf(t, &rq->rc, o), rq->rc.baseline - node->top,
                          rq->rc.x + extentOf(t, &rq->rc, e), rq->rc.baseline + node->descent);
            }
            return kMfsWalkGo;
        case kMfsReqWordBounds: {
            int s = o, f = o;
            // On a space the flag picks the side. In "ab cd" at 2 it gives the next word, 3 to 5;
            // without it the word before, 0 to 2. Elsewhere both ends spread to the nearest space,
            // so 4 also gives 3 to 5.
            if (o < length && isSpace(t->text[o])) {
                if (rq->extendOverSpace) {
                    s = f = o + 1;
                    while (f < length && !isSpace(t->text[f])) ++f;
                } else {
                    f = o;
                    s = o;
                    while (s > 0 && !isSpace(t->text[s - 1])) --s;
                }
            } else {
                while (s > 0 && !isSpace(t->text[s - 1])) --s;
                while (f < length && !isSpace(t->text[f])) ++f;
            }
            // Results go back to tree positions. The walk continues, so a leaf visited later
            // replaces them with its own.
            rq->wordStart = rq->caretBase + s;
            rq->wordEnd = rq->caretBase + f;
            return kMfsWalkGo;
        }
        case kMfsReqCaretBox: {
            POINT top{rq->rc.x + extentOf(t, &rq->rc, o), rq->rc.baseline - node->ascent};
            POINT bottom{top.x, rq->rc.baseline + node->descent};
            // The port receives the style and may move both ends, so the outputs are stored only
            // afterwards.
            DrawPortCaretEnds(&rq->rc.style, &top, &bottom);
            if (rq->caretTop) *rq->caretTop = top;
            if (rq->caretBottom) *rq->caretBottom = bottom;
            return kMfsWalkStop;
        }
        case kMfsReqSplitAtCaret:
            // Only a position strictly inside the run needs a cut; at either edge the node itself
            // is reported with its side.
            if (o > 0 && o < length && !cutRun(node, o)) {
                rq->failed = 1;
                return kMfsWalkStop;
            }
            rq->foundNode = node;
            rq->foundBefore = o == 0 ? 1 : 0;
            // The length was taken before the cut, so the test still tells whether one was made;
            // the new run then follows the node directly. "abcd" at 2 leaves "ab" here and reports
            // "cd".
            rq->cutOff = o > 0 && o < length ? node->next : nullptr;
            rq->failed = 0;
            return kMfsWalkStop;
        case kMfsReqInsert: {
            MfsNode* anchor = node;
            int before = o == 0 ? 1 : 0;
            // Inside a run the new node goes before the cut-off half, which places it between the
            // two halves.
            if (o > 0 && o < length) {
                anchor = cutRun(node, o);
                // The failed mark is not touched here; it stays as the caller set it until an
                // insertion succeeds.
                if (!anchor) return kMfsWalkStop;
                before = 1;
            }
            if (rq->insertion &&
                MfsInsertBesideUsing(rq->insertion, anchor, before, &rq->spareRow)) {
                rq->foundNode = rq->insertion;
                rq->failed = 0;
            } else if (anchor != node) {
                MfsRejoinRun(anchor);  // the run goes back to the one node it was
            }
            return kMfsWalkStop;
        }
        case kMfsReqLineBreak:
            // The pieces are built from copies, so the run in the tree does not change.
            if (o > 0 && o < length)
                return breakPieces(rq, MfsNewTextNodeW(nullptr, t->text, o),
                                   MfsNewTextNodeW(nullptr, t->text + o, length - o));
            // A leaf without text also ends here, since its offset is clamped to 0.
            if (o == 0) return breakPieces(rq, newEmpty(), MfsCopyTree(node));
            return breakPieces(rq, MfsCopyTree(node), newEmpty());
        default:
            return kMfsWalkGo;
    }
}

int MfsTextLikePointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int, int* flag) {
    if (flag) *flag = 0;
    MfsTextNode* t = asText(*node);
    if (!hasText(t)) return 0;
    int index = 0, trailing = 0;
    port()->DrawPortTextIndexAt(x, &t->shaping, t->text, t->length, rc, &index, &trailing);
    // The port's index is kept within the run, so adding it to a base never points into a
    // neighbour.
    return std::clamp(index, 0, t->length);
}

int MfsTextLikeEdgeQuery(MfsNode* node, int, int*, int* ascent) {
    // The result 1 says that the edge is text, the same meaning as the flags an inline item
    // returns.
    if (ascent) *ascent = node->ascent;
    return 1;
}

int MfsTextSplitAtWidth(MfsNode* node, MfsSplitRequest* sr) {
    MfsTextNode* t = asText(node);
    // Without text there is no space to break at, and the style is not even selected.
    if (!hasText(t)) return 0;
    MfsRenderContext rc{sr->port, sr->style, 0, 0, 1.0f};
    DrawPortSetTextStyle(&rc);
    // Told to the caller because font selection is global drawing state that now differs from
    // before the split.
    sr->fontSelected = 1;
    int chosen = -1;
    for (int i = 0; i < t->length; ++i) {
        if (!isSpace(t->text[i])) continue;
        // The width is that of the text before the space, leaving the space out. A null shaping
        // word is passed, since a prefix must not use the run's own.
        const int w = i == 0 ? 0 : port()->DrawPortTextExtent(&rc, nullptr, t->text, i);
        // With breaks at widths 30, 60 and 90 and a target of 70, mustFit runs through all and
        // keeps 60; without it the first break at or past the target wins, 90. A target of -1
        // takes 30.
        if (sr->mustFit) {
            if (w < sr->width) chosen = i;
        } else if (sr->width < 0 || w >= sr->width) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) return 0;
    // The space goes into neither piece and is reported in breakChar: "ab cd" broken at 2 gives
    // "ab" and 5 - 2 - 1 = 2 units of "cd".
    sr->left = newPiece(t->text, chosen);
    sr->right = newPiece(t->text + chosen + 1, t->length - chosen - 1);
    if (!sr->left || !sr->right) {
        MfsTreeFree(sr->left);
        MfsTreeFree(sr->right);
        sr->left = sr->right = nullptr;
        return 0;
    }
    sr->breakChar = t->text[chosen];
    return 1;
}

// ---- atoms: symbols, choices, inline items ----------------------------------------------------

int MfsAtomRequest(MfsNode* node, MfsRequest* rq) {
    // An atom cannot be entered: an offset of 0 or less is before it and 1 or more is after it, so
    // nothing is clamped or cut.
    const int start = rq->rangeStart - rq->caretBase;
    const int end = rq->rangeEnd - rq->caretBase;
    switch (rq->kind) {
        case kMfsReqHighlight:
            // Highlighted only when the range covers it from 0 to 1. A choice with nothing
            // selected has no caret position and is never highlighted.
            if (node->caretCount > 0 && start <= 0 && end >= 1) {
                highlight(&rq->rc, rq->rc.x, rq->rc.baseline - node->top, rq->rc.x + node->width,
                          rq->rc.baseline + node->descent);
            }
            return kMfsWalkGo;
        case kMfsReqWordBounds:
            rq->wordStart = rq->caretBase;
            rq->wordEnd = rq->caretBase + node->caretCount;
            return kMfsWalkGo;
        case kMfsReqCaretBox:
            caretAt(rq, node, rq->rc.x + (start >= 1 ? node->width : 0));
            return kMfsWalkStop;
        case kMfsReqSplitAtCaret:
            rq->foundNode = node;
            rq->foundBefore = start <= 0 ? 1 : 0;
            rq->failed = 0;
            return kMfsWalkStop;
        case kMfsReqInsert:
            if (rq->insertion &&
                MfsInsertBesideUsing(rq->insertion, node, start <= 0 ? 1 : 0, &rq->spareRow)) {
                rq->foundNode = rq->insertion;
                rq->failed = 0;
            }
            return kMfsWalkStop;
        case kMfsReqLineBreak:
            // The atom goes whole to one side as a copy, with an empty leaf on the other.
            if (start <= 0) return breakPieces(rq, newEmpty(), MfsCopyTree(node));
            return breakPieces(rq, MfsCopyTree(node), newEmpty());
        default:
            return kMfsWalkGo;
    }
}

// The nearer edge answers: for a width of 10, x = 5 gives 0 and x = 6 gives 1. An atom without a
// caret position gives 0.
int MfsAtomPointToCaret(MfsNode** node, MfsRenderContext*, int x, int, int* flag) {
    if (flag) *flag = 0;
    return (*node)->caretCount > 0 && x * 2 > (*node)->width ? 1 : 0;
}

int MfsSymbolMeasure(MfsNode* node, MfsRenderContext* rc) {
    int ascent = 0, descent = 0, leading = 0;
    port()->DrawPortTextMetrics(rc, &ascent, &descent, &leading);
    // The ascent goes along with the symbol code held in typeParam, so the metrics must be read
    // before the width.
    const int width = port()->DrawPortSymbolWidth(rc, node->typeParam, ascent);
    return setMetrics(node, width, overhangFor(&rc->style, ascent), ascent,
                      topFor(&rc->style, ascent, width), descent, 1);
}

void MfsSymbolDraw(MfsNode* node, MfsRenderContext* rc) {
    port()->DrawPortDrawSymbol(rc, node->typeParam, node->ascent, node->descent);
    MfsDrawOverMark(node, rc);
}

int MfsChoiceMeasure(MfsNode* node, MfsRenderContext* rc) {
    auto* choice = static_cast<MfsChoiceNode*>(node);
    // Every alternative loses its layout because the style here may have changed; only the
    // selected one is laid out now, and another one waits until MfsChoiceDraw meets it selected.
    for (int32_t i = 0; i < choice->altCount; ++i) choice->alts[i].relayout = 1;
    MfsNode* tree = MfsChoiceSelected(node);
    if (!tree) return setMetrics(node, 0, 0, 0, 0, 0, 0);
    // Layout passes over clean nodes, so the whole alternative must be marked to take up the new
    // style.
    MfsMarkTreeDirty(tree);
    MfsLayout(rc, tree);
    // The nested layout selects fonts of its own; the style of this node has to be current again
    // for what follows.
    DrawPortSetTextStyle(rc);
    // Selection counts from 1, with 0 for none, hence the index one lower.
    choice->alts[node->typeParam - 1].relayout = 0;
    tree->x = tree->y = 0;
    return setMetrics(node, tree->width, tree->overhang, tree->ascent, tree->top, tree->descent, 1);
}

void MfsChoiceDraw(MfsNode* node, MfsRenderContext* rc) {
    auto* choice = static_cast<MfsChoiceNode*>(node);
    MfsNode* tree = MfsChoiceSelected(node);
    if (!tree) return;
    MfsChoiceAlt& alt = choice->alts[node->typeParam - 1];
    // Reached when the selection moved to an alternative that was not laid out by the last
    // measure.
    if (alt.relayout) {
        MfsMarkTreeDirty(tree);
        MfsLayout(rc, tree);
        alt.relayout = 0;
    }
    // The clip of the draw walk in progress is passed on, so the nested draw skips the same area.
    MfsDraw(rc, tree, MfsCurrentDrawClip());
    DrawPortSetTextStyle(rc);
}

int MfsChoiceEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent) {
    MfsNode* tree = MfsChoiceSelected(node);
    const MfsNodeTypeRow* row = tree ? MfsTypeRow(tree->type) : nullptr;
    // With nothing selected the edge still counts as text, with an ascent of 0.
    if (!row || !row->edgeQuery) {
        if (ascent) *ascent = 0;
        return 1;
    }
    return row->edgeQuery(tree, leading, dy, ascent);
}

int MfsItemMeasure(MfsNode* node, MfsRenderContext* rc) {
    auto* item = static_cast<MfsItemNode*>(node);
    // Set before the callback runs, so the item's own measure method has the last word. Without a
    // callback the answer is always 1.
    node->caretCount = 1;
    if (!item->measure) return 1;
    return item->measure(node, rc) ? 1 : 0;
}

void MfsItemDraw(MfsNode* node, MfsRenderContext* rc) {
    auto* item = static_cast<MfsItemNode*>(node);
    if (item->draw) {
        item->draw(node, rc);
        return;
    }
    // The frame covers left to right - 1 and top to bottom - 1.
    const Rect16 outline{rc->x, MfsClamp16(rc->baseline - 50), MfsClamp16(rc->x + 50),
                         rc->baseline};
    DrawPortFrameRect(rc->port, &outline);
}

int MfsItemEdgeQuery(MfsNode* node, int leading, int*, int* ascent) {
    auto* item = static_cast<MfsItemNode*>(node);
    if (ascent) *ascent = node->ascent;
    return leading ? item->leadingIsText : item->trailingIsText;
}

// ---- style spans -------------------------------------------------------------------------------

void MfsStyleBeforeChild(MfsNode* node, MfsNode*, const MfsStyle*, MfsStyle* out) {
    *out = static_cast<MfsStyleNode*>(node)->style;
}

int MfsStyleMeasure(MfsNode* node, MfsRenderContext*) {
    MfsNode* c = node->firstChild;
    if (!c) return setMetrics(node, 0, 0, 0, 0, 0, 0);
    // The child shares the span's origin, so the span's metrics are simply the child's. Only the
    // first child is read, which the reader ensures by mending spans to one child.
    c->x = c->y = 0;
    return setMetrics(node, c->width, c->overhang, c->ascent, c->top, c->descent, c->caretCount);
}

int MfsStyleRequest(MfsNode* node, MfsRequest* rq) {
    // The walk runs first because the pieces come from the leaf below; each span then wraps them
    // on the way back, so nested spans end up in their old order.
    const int status = MfsContainerRequest(node, rq);
    if (rq->kind != kMfsReqLineBreak || !rq->leftPiece || !rq->rightPiece) return status;
    // The pieces that come back are wrapped in copies of the span, except a piece that stands
    // outside it: the left one for a break at its start, the right one for a break at its end.
    const int at = rq->rangeStart - rq->caretBase;
    MfsNode** pieces[2] = {&rq->leftPiece, &rq->rightPiece};
    const bool wrap[2] = {at > 0, at < node->caretCount};
    for (int i = 0; i < 2; ++i) {
        if (!wrap[i]) continue;
        MfsNode* span = MfsNewLike(node);
        if (!span) {
            // A piece that was already wrapped now stands in the request as its span, so freeing
            // both entries releases everything.
            MfsTreeFree(rq->leftPiece);
            MfsTreeFree(rq->rightPiece);
            rq->leftPiece = rq->rightPiece = nullptr;
            rq->failed = 1;
            return kMfsWalkStop;
        }
        MfsAppendChild(span, *pieces[i]);
        *pieces[i] = span;
    }
    return status;
}

int MfsStylePointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag) {
    if (flag) *flag = 0;
    MfsNode* child = (*node)->firstChild;
    const MfsNodeTypeRow* row = child ? MfsTypeRow(child->type) : nullptr;
    if (!row || !row->pointToCaret) return 0;
    MfsStyle change{};
    MfsStyleBeforeChild(*node, child, &rc->style, &change);
    // The child's style is built in a copy of the context, so the caller's stays valid for the
    // reset after the call.
    MfsRenderContext c = *rc;
    MfsStyleMerge(&c.style, &change, &rc->style);
    // The point is pulled into the child's box, so a click outside it still finds the nearest
    // position. The outer max keeps x at 0 for a child without width.
    x = std::max(std::min(x - child->x, child->width - 1), 0);
    y = std::max(std::min(y - child->y, child->descent - 1), -child->top);
    *node = child;
    DrawPortSetTextStyle(&c);
    const int position = row->pointToCaret(node, &c, x, y, flag);
    DrawPortSetTextStyle(rc);
    return position;
}

int MfsStyleEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent) {
    MfsNode* c = node->firstChild;
    if (!leading)
        while (c && c->next) c = c->next;
    const MfsNodeTypeRow* row = c ? MfsTypeRow(c->type) : nullptr;
    if (!row || !row->edgeQuery) {
        if (ascent) *ascent = 0;
        return 0;
    }
    // Vertical offsets add up on the way down, giving the edge leaf's place relative to the node
    // first asked.
    if (dy) *dy += c->y;
    return row->edgeQuery(c, leading, dy, ascent);
}

// The span's only child taken out of it, the span freed; the child is returned.
static MfsNode* unwrapSpan(MfsNode* node) {
    MfsNode* child = node->firstChild;
    if (node->parent) {
        MfsDissolveNode(node);
        return child;
    }
    if (!child || child->next) return node;  // nothing to stand in its place alone
    // The child is unlinked from both sides before the span is freed; otherwise it would be freed
    // with it.
    node->firstChild = nullptr;
    child->parent = nullptr;
    MfsTreeFree(node);
    MfsMarkDirty(child);
    return child;
}

MfsNode* MfsStyleNormalize(MfsNode* node, const MfsStyle* inherited) {
    auto* span = static_cast<MfsStyleNode*>(node);
    MfsNode* child = node->firstChild;
    if (!child) return node;
    if (child->type == kMfsStyleSpan) {
        auto* inner = static_cast<MfsStyleNode*>(child);
        // The inner span takes over the outer one's style beneath its own, so the outer span can
        // go without changing how the child looks.
        MfsStyleMerge(&inner->style, &inner->style, &span->style);
        MfsNode* result = unwrapSpan(node);
        if (result == child) child->structureChanged = 1;
        return result;
    }
    // An ordinary empty leaf loses its span at once. Everything else, wrap pieces included, loses
    // it only when MfsStyleReduce against the inherited style returns nonzero.
    if (child->type != kMfsEmpty || child->param == kMfsWrapPiece) {
        if (!MfsStyleReduce(&span->style, inherited)) return node;
    }
    return unwrapSpan(node);
}

int MfsStyleSplitAtWidth(MfsNode* node, MfsSplitRequest* sr) {
    MfsNode* child = node->firstChild;
    const MfsNodeTypeRow* row = child ? MfsTypeRow(child->type) : nullptr;
    if (!row || !row->splitAtWidth) return 0;
    // The request is shared by the whole walk, so the span's style holds only while its child is
    // split and is put back whatever the outcome.
    const MfsStyle outer = sr->style;
    MfsStyleMerge(&sr->style, &static_cast<MfsStyleNode*>(node)->style, &outer);
    const int ok = row->splitAtWidth(child, sr);
    sr->style = outer;
    if (!ok) return 0;
    MfsNode* pieces[2] = {sr->left, sr->right};
    for (MfsNode*& piece : pieces) {
        MfsNode* wrap = MfsNewLike(node);
        if (!wrap) {
            // The array already holds the wrapped form of a finished piece, so both frees together
            // release spans and contents, and the request is left with nulls.
            MfsTreeFree(pieces[0]);
            MfsTreeFree(pieces[1]);
            sr->left = sr->right = nullptr;
            return 0;
        }
        MfsAppendChild(wrap, piece);
        piece = wrap;
    }
    sr->left = pieces[0];
    sr->right = pieces[1];
    return 1;
}
