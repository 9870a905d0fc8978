// Rows and columns of formatted text: row layout with fractions kept centred on the text beside
// them, columns that stack rows and wrap them to a width, their caret answers, line breaks,
// normalisation, and the column operations of the text objects.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "draw/portgdi.h"
#include "kernel/heap.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmethods.h"
#include "text/mfsstyle.h"
#include "text/mfstextport.h"

namespace {

// Lays out, edits and normalises two containers of the formatted-text tree: rows, which set
// children side by side, and columns, which stack rows. A column's rowValues array has one entry
// per boundary, entry i standing between rows i and i + 1: 0 is a hard break, 1 a soft break
// without a character, and a larger value is the UTF-16 unit that the soft break swallowed.
// Measuring a column with a wrap width joins and splits rows across soft breaks, so layout changes
// the tree as well as its metrics. Restructuring code reserves value space first, sets the array
// aside while links change, and writes the new entries afterwards. Splits and line breaks pass a
// left and a right piece upwards, rows adding copies of the siblings and columns putting the
// pieces in as two rows.
int columnWrapOn = 1;

MfsColumnNode* asColumn(MfsNode* node) {
    return static_cast<MfsColumnNode*>(node);
}

bool isEmptyLeaf(const MfsNode* n) {
    return n->type == kMfsEmpty ||
           (n->type == kMfsText && static_cast<const MfsTextNode*>(n)->length == 0);
}

bool sameStyle(const MfsStyle& a, const MfsStyle& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const MfsStyle& spanStyle(const MfsNode* n) {
    return static_cast<const MfsStyleNode*>(n)->style;
}

// Takes a child out of its parent with no column bookkeeping of row values (callers keep them).
MfsNode* detach(MfsNode* child) {
    // A child without a parent is left as it is. Afterwards the caller holds the child and has to
    // link or free it.
    MfsNode* parent = child->parent;
    if (parent) MfsReplaceChild(child, nullptr, parent);
    return child;
}

// Row values of a column set aside while its children are restructured, so that the links'
// own bookkeeping leaves them alone; the caller writes the values it means.
struct ValuesAside {
    // Restores the array pointer at the end of the scope. rowCount is not touched, so insertValue
    // or removeValue must follow once the scope has closed; inside it they see a null array and do
    // nothing.
    MfsColumnNode* col;
    uint16_t* values;
    explicit ValuesAside(MfsColumnNode* c) : col(c), values(c->rowValues) {
        c->rowValues = nullptr;
    }
    ~ValuesAside() { col->rowValues = values; }
};

// Room for n more row values; 0 when the array cannot grow.
int reserveValues(MfsColumnNode* col, int n) {
    // A column without an array needs no room and counts as success, because insertValue does
    // nothing for it either.
    if (!col->rowValues || n <= 0 || col->rowCount + n <= col->rowCapacity) return 1;
    void* block = col->rowValues;
    // Capacity grows in steps of 32: with 32 values in use and one more wanted, (33 + 31) / 32 *
    // 32 gives 64.
    const size_t cap = (size_t(col->rowCount + n) + 31) / 32 * 32;
    if (!KernelRealloc(1, cap * sizeof(uint16_t), &block)) return 0;
    // The column's fields change only after the reallocation succeeded, so a failure leaves
    // pointer, count and capacity in agreement.
    col->rowValues = static_cast<uint16_t*>(block);
    col->rowCapacity = int32_t(cap);
    return 1;
}

// A row-value array (all hard) for a column that has none; 0 when it cannot be made.
int ensureValues(MfsColumnNode* col) {
    if (col->rowValues) return 1;
    const int rows = MfsChildCount(col);
    // At least 32 entries, so the first splits of a short column need no reallocation.
    const int cap = std::max(32, (rows + 31) / 32 * 32);
    auto* values = static_cast<uint16_t*>(KernelAlloc(size_t(cap) * sizeof(uint16_t), kAllocZero));
    if (!values) return 0;
    col->rowValues = values;
    col->rowCapacity = cap;
    // One value per boundary: four rows have three values, and both an empty column and a single
    // row have none.
    col->rowCount = std::max(0, rows - 1);
    return 1;
}

int reserveValue(MfsColumnNode* col) {
    return reserveValues(col, 1);
}

// Opens a gap at index at, which must lie in 0 ... rowCount. Capacity is not checked here, so
// reserveValue or reserveValues has to have succeeded before.
void insertValue(MfsColumnNode* col, int at, uint16_t value) {
    if (!col->rowValues) return;
    std::memmove(col->rowValues + at + 1, col->rowValues + at,
                 size_t(col->rowCount - at) * sizeof(uint16_t));
    col->rowValues[at] = value;
    ++col->rowCount;
}

void removeValue(MfsColumnNode* col, int at) {
    if (!col->rowValues || at >= col->rowCount) return;
    std::memmove(col->rowValues + at, col->rowValues + at + 1,
                 size_t(col->rowCount - at - 1) * sizeof(uint16_t));
    --col->rowCount;
}

// A missing array or an index out of range reads as 0, a hard break, so wrapping never joins rows
// over a boundary it knows nothing about.
uint16_t valueAt(const MfsColumnNode* col, int i) {
    return col->rowValues && i >= 0 && i < col->rowCount ? col->rowValues[i] : 0;
}

// Appends n to the row, joining a text run to a text run that ends the row.
void appendToRow(MfsNode* row, MfsNode* n) {
    // A row is flattened: its children are moved over one by one, each getting the same chance to
    // merge with the text before it, and the emptied row is freed.
    if (n->type == kMfsRow) {
        while (MfsNode* c = n->firstChild) appendToRow(row, detach(c));
        MfsTreeFree(n);
        return;
    }
    MfsNode* last = row->firstChild;
    while (last && last->next) last = last->next;
    if (last && last->type == kMfsText && n->type == kMfsText) {
        auto* t = static_cast<MfsTextNode*>(n);
        // When the text cannot be appended, n is not lost: it falls through and becomes a separate
        // run.
        if (t->length == 0 || MfsAppendText(last, t->text, t->length)) {
            MfsTreeFree(n);
            return;
        }
    }
    MfsAppendChild(row, n);
}

// The width of a break character in the style at the end of the row.
int breakWidth(MfsNode* row, MfsRenderContext* rc, uint16_t ch) {
    // Values 0 and 1 stand for no character, so they take no width.
    if (ch <= 1) return 0;
    MfsStyle edge{};
    MfsStyleAtEdge(row, 1, &edge);
    MfsRenderContext c = *rc;
    // The character is measured in the style it would have if it were put back at the end of this
    // row. The port's text style is switched for that and set back to rc's before returning.
    MfsStyleMerge(&c.style, &edge, &rc->style);
    DrawPortSetTextStyle(&c);
    const char16_t unit = char16_t(ch);
    const int w = MfsTextPortCurrent()->DrawPortTextExtent(&c, nullptr, &unit, 1);
    DrawPortSetTextStyle(rc);
    return w;
}

void layoutRow(MfsNode* row, MfsRenderContext* rc) {
    // Rows that are not dirty keep their metrics, so wrapping can call this freely after each join
    // or split.
    if (row->dirty) MfsLayoutNode(row, rc);
}

int indexIn(const MfsNode* parent, const MfsNode* child) {
    int i = 0;
    for (const MfsNode* c = parent->firstChild; c && c != child; c = c->next) ++i;
    return i;
}

// Joins row i into row i - 1 of the column, the break character put back; 1 when joined, 0
// (nothing changed) when the memory ran out.
int joinRows(MfsColumnNode* col, MfsNode* prev, MfsNode* row, int i) {
    // The boundary between rows i - 1 and i has index i - 1, so i must be at least 1.
    const uint16_t ch = valueAt(col, i - 1);
    MfsNode* charRun = nullptr;
    // Everything that can fail for lack of memory is created before the first link changes; that
    // is what lets a 0 return leave the column as it was.
    if (ch > 1) {
        const char16_t unit = char16_t(ch);
        charRun = MfsNewTextNodeW(nullptr, &unit, 1);
        if (!charRun) return 0;
    }
    MfsNode* target = prev;
    // A previous row that is a single leaf or span gets a row around it, since appendToRow needs a
    // row to append to. The new row takes over its place in the column.
    if (prev->type != kMfsRow) {
        target = MfsNewNode(kMfsRow, nullptr, 0);
        if (!target) {
            MfsTreeFree(charRun);
            return 0;
        }
    }
    {
        ValuesAside aside(col);
        if (target != prev) {
            MfsReplaceChild(prev, target, col);
            MfsAppendChild(target, prev);
        }
        if (charRun) appendToRow(target, charRun);
        appendToRow(target, detach(row));
    }
    // The boundary has gone with the join, and later values move down one. This has to wait until
    // the array is back in the column.
    removeValue(col, i - 1);
    MfsMarkDirty(target);
    return 1;
}

// Replaces row i by left and inserts right after it with the break value; 0 (pieces freed,
// nothing changed) when the value array cannot grow.
int splitRow(MfsColumnNode* col, MfsNode* row, int i, MfsNode* left, MfsNode* right,
             uint16_t value) {
    // Reserving comes first because insertValue below cannot report a failure once the row has
    // been replaced.
    if (!reserveValue(col)) {
        MfsTreeFree(left);
        MfsTreeFree(right);
        return 0;
    }
    {
        ValuesAside aside(col);
        // Read before the row is freed, as its next link goes with it.
        MfsNode* after = row->next;
        MfsReplaceChild(row, left, col);
        MfsTreeFree(row);
        if (after) {
            // Put right before `after`: take the later rows off and append them again.
            std::vector<MfsNode*> later;
            for (MfsNode* c = after; c; c = c->next) later.push_back(c);
            for (MfsNode* c : later) detach(c);
            MfsAppendChild(col, right);
            for (MfsNode* c : later) MfsAppendChild(col, c);
        } else {
            MfsAppendChild(col, right);
        }
    }
    // The new boundary lies between left at i and right at i + 1. The value that stood after the
    // old row moves to i + 1 and so follows right.
    insertValue(col, i, value);
    return 1;
}

// Wraps the rows of a column to its wrap width.
void wrapRows(MfsColumnNode* col, MfsRenderContext* rc) {
    for (;;) {
        const int w = col->wrapWidth;
        bool restart = false;
        int i = 0;
        for (MfsNode* row = col->firstChild; row; ++i) {
            layoutRow(row, rc);
            // Join following rows into the previous one while they fit.
            while (i > 0 && row && valueAt(col, i - 1) != 0) {
                // Siblings are linked forwards only here, so the previous row is found by walking
                // from the first one. It is looked up again after a join because joinRows may have
                // put a new row in its place.
                MfsNode* prev = col->firstChild;
                for (int k = 0; k < i - 1; ++k) prev = prev->next;
                const int cw = breakWidth(prev, rc, valueAt(col, i - 1));
                // With a wrap width of 100, a previous row of 60 and a break of 4, a row of 35
                // joins (99) and a row of 36 stays (100).
                if (prev->width + cw + row->width >= w) break;
                if (!joinRows(col, prev, row, i)) break;
                prev = col->firstChild;
                for (int k = 0; k < i - 1; ++k) prev = prev->next;
                layoutRow(prev, rc);
                // The joined row is gone, so the row that followed it now has index i; i stays the
                // same and the loop tests the next candidate.
                row = prev->next;
                if (row) layoutRow(row, rc);
            }
            if (!row) break;
            // Move the start of this row up to the previous one where it fits.
            if (i > 0 && valueAt(col, i - 1) != 0) {
                // The whole row did not fit, but its beginning may. Hard breaks (value 0) are left
                // out here as in the joining loop above.
                MfsNode* prev = col->firstChild;
                for (int k = 0; k < i - 1; ++k) prev = prev->next;
                const int cw = breakWidth(prev, rc, valueAt(col, i - 1));
                // For a wrap width of 100, a previous row of 60 and a break of 4, the room is 36.
                // The split must fit into it; otherwise nothing is moved.
                const int room = w - prev->width - cw;
                MfsNode *left = nullptr, *right = nullptr;
                char16_t ch = 0;
                if (room > 0 && MfsSplitAtWidth(row, room, 1, rc, &left, &right, &ch)) {
                    // The split first makes left row i and the rest row i + 1, then the join
                    // removes boundary i - 1. The rest is thus row i again, with the new break
                    // character as the value before it.
                    if (splitRow(col, row, i, left, right, ch)) {
                        // Rows i and i + 1 are now the left piece and the rest.
                        if (joinRows(col, prev, left, i)) {
                            prev = col->firstChild;
                            for (int k = 0; k < i - 1; ++k) prev = prev->next;
                            layoutRow(prev, rc);
                            row = prev->next;
                        } else {
                            // The split stands although the join failed: left remains a row of its
                            // own, and the pass goes on from it.
                            row = left;
                        }
                        layoutRow(row, rc);
                    }
                }
            }
            // Break a row that is too wide.
            if (row->width >= w) {
                MfsNode *left = nullptr, *right = nullptr;
                char16_t ch = 0;
                // First the last break that fits within w is sought; when there is none, the first
                // break anywhere in the row, which leaves a left piece that is still too wide but
                // as short as it can be.
                if (MfsSplitAtWidth(row, w, 1, rc, &left, &right, &ch) ||
                    MfsSplitAtWidth(row, -1, 0, rc, &left, &right, &ch)) {
                    // A break without a character is stored as a space. A 0 would read as a hard
                    // break, and later wrapping would never join the two pieces again.
                    if (splitRow(col, row, i, left, right, ch ? ch : u' ')) {
                        row = left;
                        layoutRow(row, rc);
                    }
                }
            }
            // In mode 1 an unbreakable row widens the column instead of sticking out of it. The
            // new width exceeds the old one, as row->width >= w, so the restarts come to an end;
            // in other modes the row stays too wide.
            if (row->width >= w && col->wrapMode == 1) {
                col->wrapWidth = row->width + 1;
                // Rows already handled were wrapped to the narrower width, so all of them are laid
                // out again from the first.
                for (MfsNode* r = col->firstChild; r; r = r->next) MfsMarkDirty(r);
                restart = true;
                break;
            }
            row = row->next;
        }
        if (!restart) return;
    }
}

}  // namespace

// Stores the six metrics and returns 1 when at least one differs from before, which lets a
// measuring method report whether its node changed.
int MfsSetMetrics(MfsNode* node, int width, int overhang, int ascent, int top, int descent,
                  int caretCount) {
    const int changed = node->width != width || node->overhang != overhang ||
                        node->ascent != ascent || node->top != top || node->descent != descent ||
                        node->caretCount != caretCount;
    node->width = width;
    node->overhang = overhang;
    node->ascent = ascent;
    node->top = top;
    node->descent = descent;
    node->caretCount = caretCount;
    return changed;
}

// Passes a point on from a parent to one of its children. On entry *node is the parent and x, y
// are relative to it; on return *node is the child or whatever deeper node its method chose, and
// the result is a caret position within that node.
int MfsHandPoint(MfsNode** node, MfsRenderContext* rc, MfsNode* child, int x, int y, int* flag) {
    const MfsNodeTypeRow* row = MfsTypeRow(child->type);
    MfsNode* parent = *node;
    const MfsNodeTypeRow* prow = MfsTypeRow(parent->type);
    MfsRenderContext c = *rc;
    c.x = MfsClamp16(rc->x + child->x);
    c.baseline = MfsClamp16(rc->baseline + child->y);
    // Some parents alter the style for a child. The child must be asked with that style set on the
    // port, or its text would be measured differently from the way it was laid out; the port is
    // set back afterwards.
    const bool hooked = prow && prow->styleBeforeChild;
    if (hooked) {
        MfsStyle change{};
        prow->styleBeforeChild(parent, child, &rc->style, &change);
        MfsStyleMerge(&c.style, &change, &rc->style);
        DrawPortSetTextStyle(&c);
    }
    // A point outside the child is moved to its nearest edge. The inner max calls keep the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    x = std::clamp(x - child->x, 0, std::max(child->width, 0));
    y = std::clamp(y - child->y, -child->top, std::max(child->descent, -child->top));
    *node = child;
    int position = 0;
    if (row && row->pointToCaret) position = row->pointToCaret(node, &c, x, y, flag);
    if (hooked) DrawPortSetTextStyle(rc);
    return position;
}

// Finds the child that owns caret position p. With children of 3 and 2 positions, a row starts
// them at 0 and 3, so p = 3 belongs to the second; a column starts them at 0 and 4, so p = 3 is
// the end of the first.
MfsNode* MfsChildAt(MfsNode* node, int p) {
    const MfsNodeTypeRow* row = MfsTypeRow(node->type);
    if (!row || !row->childCaretPos) return nullptr;
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        const int cs = row->childCaretPos(node, c);
        if (cs <= p && cs + c->caretCount > p) return c;
        // The end of a child belongs to it when no later sibling begins there (as in the walk).
        if (cs + c->caretCount == p && (!c->next || row->childCaretPos(node, c->next) > p))
            return c;
    }
    return nullptr;
}

// Replaces a node by its first child and frees the node with whatever it still holds, so other
// children must have been moved out before. The caller must go on with the returned node; without
// a child, node itself comes back.
MfsNode* MfsUnwrapRoot(MfsNode* node) {
    MfsNode* child = node->firstChild;
    if (!child) return node;
    detach(child);
    MfsTreeFree(node);
    child->structureChanged = 1;
    MfsMarkDirty(child);
    return child;
}

// When the children are spans of one identical style, empties aside, the spans are dissolved and a
// single span is put around the node. The new span is returned; getting node back means that
// nothing was lifted.
MfsNode* MfsLiftCommonStyle(MfsNode* node, const MfsStyle*) {
    const MfsStyle* style = nullptr;
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        if (c->type == kMfsStyleSpan) {
            if (style && !sameStyle(*style, spanStyle(c))) return node;
            style = &spanStyle(c);
        } else if (c->type != kMfsEmpty) {
            return node;
        }
    }
    if (!style) return node;
    MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
    if (!span) return node;
    // Copied before the loop below, because style points into one of the spans about to be
    // dissolved.
    static_cast<MfsStyleNode*>(span)->style = *style;
    {
        // A column's rows keep their values: each span gives way to exactly one row.
        MfsColumnNode* col = node->type == kMfsColumn ? asColumn(node) : nullptr;
        uint16_t* values = col ? col->rowValues : nullptr;
        if (col) col->rowValues = nullptr;
        for (MfsNode* c = node->firstChild; c;) {
            MfsNode* next = c->next;
            if (c->type == kMfsStyleSpan) MfsDissolveNode(c);
            c = next;
        }
        if (col) col->rowValues = values;
    }
    MfsAppendChild(span, node);
    node->structureChanged = 1;
    return span;
}

// ---- rows --------------------------------------------------------------------------------------

int MfsGroupEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent) {
    MfsNode* c = node->firstChild;
    if (!leading)
        while (c && c->next) c = c->next;
    const MfsNodeTypeRow* row = c ? MfsTypeRow(c->type) : nullptr;
    if (!row || !row->edgeQuery) {
        if (ascent) *ascent = 0;
        return 0;
    }
    // The trailing edge belongs to a child that may be shifted off the baseline, so its offset is
    // added; nested groups add theirs on the way down. The leading query leaves dy to the child.
    if (!leading && dy) *dy += c->y;
    return row->edgeQuery(c, leading, dy, ascent);
}

// Places children from left to right. s is the current upward shift: text followed by something
// else, such as a fraction, raises it by half the text's ascent, and going back to text lowers it
// by half of the new text's ascent. Text of ascent 10, a fraction and text of ascent 10 get y = 0,
// -5 and 0.
int MfsRowMeasure(MfsNode* node, MfsRenderContext*) {
    int s = 0, prevHalf = 0, x = 0, count = 0, overhang = 0;
    // Starting as if after text of height 0 keeps a leading fraction on the baseline; text of
    // ascent 10 after it is then lowered to y = 5.
    bool prevText = true;
    // INT_MIN rather than 0, because a shifted child can have a negative top or descent, which a
    // start at 0 would hide. A row without children ends with 0 for both.
    int top = INT_MIN, descent = INT_MIN;
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        const MfsNodeTypeRow* row = MfsTypeRow(c->type);
        int dy = 0, a = 0;
        const bool text = row && row->edgeQuery && row->edgeQuery(c, 1, &dy, &a);
        if (prevText && !text) {
            s += prevHalf;
        } else if (text && !prevText) {
            s -= a / 2;
        }
        prevText = text;
        if (text) prevHalf = a / 2;
        c->x = MfsClamp16(x);
        c->y = MfsClamp16(-s);
        x += c->width;
        top = std::max(top, c->top + s);
        descent = std::max(descent, c->descent - s);
        // Neighbours share the position between them, so the counts are simply added, without the
        // extra one per boundary that a column has.
        count += c->caretCount;
        overhang = c->overhang;
    }
    if (top == INT_MIN) top = descent = 0;
    return MfsSetMetrics(node, x, overhang, top, top, descent, count);
}

int MfsRowPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag) {
    if (flag) *flag = 0;
    MfsNode* chosen = nullptr;
    for (MfsNode* c = (*node)->firstChild; c; c = c->next) {
        chosen = c;
        // The first child whose right edge reaches x is taken; a point beyond all of them goes to
        // the last child.
        if (c->x + c->width >= x) break;
    }
    if (!chosen) return 0;
    return MfsHandPoint(node, rc, chosen, x, y, flag);
}

// Copies of the children of node before `stop` (or after it, after set) into a new row ahead of
// (or behind) piece. Null on failure, piece untouched.
static MfsNode* extendPiece(MfsNode* node, MfsNode* stop, MfsNode* piece, bool after) {
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return nullptr;
    // In the after case the copies have to follow piece, so they wait here until all of them
    // exist.
    std::vector<MfsNode*> copies;
    bool ok = true;
    if (!after) {
        for (MfsNode* c = node->firstChild; c && c != stop; c = c->next) {
            MfsNode* copy = MfsCopyTree(c);
            if (!copy) {
                ok = false;
                break;
            }
            MfsAppendChild(row, copy);
        }
    }
    if (!ok) {
        MfsTreeFree(row);
        return nullptr;
    }
    if (after) {
        for (MfsNode* c = stop->next; c; c = c->next) {
            MfsNode* copy = MfsCopyTree(c);
            if (!copy) {
                ok = false;
                break;
            }
            copies.push_back(copy);
        }
        if (!ok) {
            for (MfsNode* c : copies) MfsTreeFree(c);
            MfsTreeFree(row);
            return nullptr;
        }
    }
    // piece is linked last, when nothing can fail any more; freeing the row on an earlier failure
    // therefore cannot take piece with it.
    MfsAppendChild(row, piece);
    for (MfsNode* c : copies) MfsAppendChild(row, c);
    return row;
}

int MfsRowRequest(MfsNode* node, MfsRequest* rq) {
    const int at = rq->rangeStart - rq->caretBase;
    // A break at the very end needs no child: the left piece is a copy of the whole row and the
    // right one an empty leaf for the caret. The row itself is not changed; whoever takes the
    // pieces replaces it.
    if (rq->kind == kMfsReqLineBreak && at >= node->caretCount) {
        MfsNode* copy = MfsCopyTree(node);
        MfsNode* empty = MfsNewNode(kMfsEmpty, nullptr, 0);
        if (!copy || !empty) {
            MfsTreeFree(copy);
            MfsTreeFree(empty);
            rq->failed = 1;
            return kMfsWalkStop;
        }
        rq->leftPiece = copy;
        rq->rightPiece = empty;
        rq->failed = 0;
        return kMfsWalkStop;
    }
    const int status = MfsContainerRequest(node, rq);
    // Without two pieces there is nothing to extend. That covers other requests, failures, and a
    // column further down that has put the pieces in itself and cleared both pointers.
    if (rq->kind != kMfsReqLineBreak || !rq->leftPiece || !rq->rightPiece) return status;
    MfsNode* child = MfsChildAt(node, at);
    if (!child) return status;
    MfsNode* left = extendPiece(node, child, rq->leftPiece, false);
    MfsNode* right = left ? extendPiece(node, child, rq->rightPiece, true) : nullptr;
    if (!left || !right) {
        // An extended left row already owns the left piece, so exactly one of the two is freed.
        // The right piece is still separate in both cases.
        if (left) {
            MfsTreeFree(left);  // holds the left piece
        } else {
            MfsTreeFree(rq->leftPiece);
        }
        MfsTreeFree(rq->rightPiece);
        rq->leftPiece = rq->rightPiece = nullptr;
        rq->failed = 1;
        return kMfsWalkStop;
    }
    rq->leftPiece = left;
    rq->rightPiece = right;
    return status;
}

// Brings a row into simple form: lifts a common style, gives way to a single child, and otherwise
// drops empties, flattens nested rows, merges neighbouring runs and spans, and moves a column
// outwards. The result may be a different node, with the row itself freed.
MfsNode* MfsRowNormalize(MfsNode* node, const MfsStyle* inherited) {
    MfsNode* lifted = MfsLiftCommonStyle(node, inherited);
    if (lifted != node) return lifted;
    if (node->firstChild && !node->firstChild->next) return MfsUnwrapRoot(node);
    for (MfsNode* c = node->firstChild; c;) {
        MfsNode* next = c->next;
        // The last remaining child is kept even when empty, so a row of empties shrinks to one
        // leaf and not to nothing.
        if (isEmptyLeaf(c) && (c != node->firstChild || next)) {
            MfsTreeFree(c);
        } else if (c->type == kMfsRow) {
            MfsNode* first = c->firstChild;
            MfsDissolveNode(c);
            // Continues with the children that came out of the nested row, so they are checked and
            // merged like the others.
            if (first) next = first;
        } else if (c->type == kMfsStyleSpan && c->firstChild && c->firstChild->type == kMfsColumn) {
            // Push the span down into the rows of its column, then take the column up.
            MfsNode* col = c->firstChild;
            bool ok = true;
            // One span per inner row is created before any link changes; if one is missing, all
            // are freed and this child stays as it is.
            std::vector<MfsNode*> spans;
            for (MfsNode* r = col->firstChild; r && ok; r = r->next) {
                MfsNode* s = MfsNewLike(c);
                if (!s) ok = false;
                spans.push_back(s);
            }
            if (!ok) {
                for (MfsNode* s : spans) MfsTreeFree(s);
                c = next;
                continue;
            }
            {
                ValuesAside aside(asColumn(col));
                size_t k = 0;
                for (MfsNode* r = col->firstChild; r;) {
                    MfsNode* rn = r->next;
                    MfsWrapNode(r, spans[k++]);
                    r = rn;
                }
            }
            MfsDissolveNode(c);
            // The column is now a direct child of the row, and visiting it next takes the branch
            // that moves it out.
            next = col;
        } else if (c->type == kMfsColumn) {
            // The children before the column join its first row, those after its last row.
            MfsNode* col = c;
            MfsNode* firstRow = col->firstChild;
            MfsNode* lastRow = firstRow;
            while (lastRow && lastRow->next) lastRow = lastRow->next;
            if (!firstRow) {
                c = next;
                continue;
            }
            // Row (a, column (r1, r2), b) becomes column (row (a, r1), row (r2, b)). The two
            // helper rows are made only where there are neighbours on that side, and both before
            // anything moves.
            MfsNode* front = node->firstChild != col ? MfsNewNode(kMfsRow, nullptr, 0) : nullptr;
            MfsNode* back = col->next ? MfsNewNode(kMfsRow, nullptr, 0) : nullptr;
            if ((node->firstChild != col && !front) || (col->next && !back)) {
                MfsTreeFree(front);
                MfsTreeFree(back);
                c = next;
                continue;
            }
            {
                ValuesAside aside(asColumn(col));
                if (front) {
                    MfsReplaceChild(firstRow, front, col);
                    while (node->firstChild != col) MfsAppendChild(front, node->firstChild);
                    MfsAppendChild(front, firstRow);
                    // With a single row, the first and last row are the same; the trailing
                    // children must then go behind the new front row, which has taken its place.
                    if (lastRow == firstRow) lastRow = front;
                }
                if (back) {
                    MfsReplaceChild(lastRow, back, col);
                    MfsAppendChild(back, lastRow);
                    while (col->next) MfsAppendChild(back, col->next);
                }
            }
            MfsMarkTreeDirty(col);
            // The column is by now the only child left, so the row gives way to it.
            return MfsUnwrapRoot(node);
        } else if (c->type == kMfsText && next && next->type == kMfsText) {
            auto* t = static_cast<MfsTextNode*>(next);
            if (MfsAppendText(c, t->text, t->length)) {
                MfsTreeFree(next);
                continue;  // c may take the following run too
            }
        } else if (c->type == kMfsStyleSpan) {
            MfsNode* other = next;
            while (other && other->type == kMfsEmpty) other = other->next;
            if (other && other->type == kMfsStyleSpan &&
                sameStyle(spanStyle(c), spanStyle(other))) {
                // The children of both spans are gathered in a new row under the first span; the
                // empties between the spans may stay where they are.
                MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
                if (row) {
                    while (c->firstChild) MfsAppendChild(row, c->firstChild);
                    while (other->firstChild) MfsAppendChild(row, other->firstChild);
                    MfsAppendChild(c, row);
                    MfsTreeFree(other);
                    // Going round with the same c reads its next link afresh, since next may be
                    // the span just freed, and lets c absorb further spans of this style.
                    continue;
                }
            }
        }
        c = next;
    }
    return node;
}

// Splits the row at a break no further right than sr->width, or at the first break when the width
// is negative. The row stays intact: sr->left and sr->right are new rows which the caller owns,
// and both are null after a failure to build them.
int MfsRowSplitAtWidth(MfsNode* node, MfsSplitRequest* sr) {
    const int target = sr->width;
    MfsNode* at = nullptr;
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        at = c;
        // Picks the child that crosses the target, or the last one when the row is narrower.
        if (target < 0 || c->x + c->width > target) break;
    }
    if (!at) return 0;
    auto trySplit = [&](MfsNode* c, int width) {
        const MfsNodeTypeRow* row = MfsTypeRow(c->type);
        if (!row || !row->splitAtWidth) return false;
        // Children measure from their own left edge. The row's target is put back after each
        // attempt, because sr is shared with the caller and by later attempts.
        sr->width = width;
        sr->left = sr->right = nullptr;
        const bool ok = row->splitAtWidth(c, sr);
        sr->width = target;
        return ok;
    };
    MfsNode* broken = nullptr;
    // With a target of 100, a child at x = 70 is asked for a break within 30. If it has none and
    // the break must fit, the children before it are tried from right to left, one at x = 0 with
    // the full 100.
    if (trySplit(at, target < 0 ? -1 : target - at->x)) {
        broken = at;
    } else if (!sr->mustFit) {
        // When the break need not fit, the search goes on to the right and takes the first break
        // it meets.
        for (MfsNode* c = at->next; c && !broken; c = c->next)
            if (trySplit(c, -1)) broken = c;
    } else {
        std::vector<MfsNode*> before;
        for (MfsNode* c = node->firstChild; c != at; c = c->next) before.push_back(c);
        for (auto it = before.rbegin(); it != before.rend() && !broken; ++it)
            if (trySplit(*it, target - (*it)->x)) broken = *it;
    }
    if (!broken) return 0;
    MfsNode* left = extendPiece(node, broken, sr->left, false);
    if (!left) {
        MfsTreeFree(sr->left);
        MfsTreeFree(sr->right);
        sr->left = sr->right = nullptr;
        return 0;
    }
    MfsNode* right = extendPiece(node, broken, sr->right, true);
    if (!right) {
        MfsTreeFree(left);
        MfsTreeFree(sr->right);
        sr->left = sr->right = nullptr;
        return 0;
    }
    sr->left = left;
    sr->right = right;
    return 1;
}

// ---- columns -----------------------------------------------------------------------------------

int MfsColumnMeasure(MfsNode* node, MfsRenderContext* rc) {
    MfsColumnNode* col = asColumn(node);
    // Wrapping keeps its soft breaks in the row values; a column without them gets them here
    // (every boundary hard), or does not wrap while they cannot be made.
    const bool wrapping = columnWrapOn && col->wrapWidth >= 1 && ensureValues(col);
    if (wrapping) {
        wrapRows(col, rc);
    } else {
        for (MfsNode* r = node->firstChild; r; r = r->next) layoutRow(r, rc);
    }
    int width = 0, overhang = 0, total = 0, count = 0, rows = 0;
    for (MfsNode* r = node->firstChild; r; r = r->next) {
        // The overhang is taken from the widest row, the first one among equals; the test for rows
        // == 0 takes it from the first row even at width 0.
        if (r->width > width || rows == 0) {
            width = std::max(width, r->width);
            overhang = r->overhang;
        }
        total += r->top + r->descent;
        count += r->caretCount;
        ++rows;
    }
    // Centred and right-aligned rows are set within the wrap width, not just within the widest
    // row.
    if (wrapping) width = std::max(width, col->wrapWidth);
    // The end of a row and the start of the next are different positions: rows with 3 and 2
    // positions make 6 in all.
    if (rows > 0) count += rows - 1;
    const int top = node->firstChild ? node->firstChild->top : 0;
    // -1 asks for a width fitted to the rows as they stand, and it does not wrap in this pass. One
    // is added because a row as wide as the wrap width already counts as too wide.
    if (col->wrapWidth == -1 && columnWrapOn) col->wrapWidth = width + 1;
    int y = 0;
    for (MfsNode* r = node->firstChild; r; r = r->next) {
        // From baseline to baseline is the descent above plus the top below. Rows of 10 + 3 and 12
        // + 4 get y = 0 and 15; the total of 29 less the first top leaves a descent of 19.
        if (r != node->firstChild) y += r->top;
        r->y = MfsClamp16(y);
        y += r->descent;
        const int free = width - r->width;
        r->x = MfsClamp16(node->typeParam == 1 ? free / 2 : node->typeParam == 2 ? free : 0);
    }
    // The column's rows are laid out here, so its count of children is what it measured.
    node->layoutChildCount = rows;
    return MfsSetMetrics(node, width, overhang, top, top, total - top, count);
}

// A column of one row answers like that row, so it can count as text beside its neighbours. With
// several rows it answers 0, and MfsRowMeasure shifts it as it does a fraction.
int MfsColumnEdgeQuery(MfsNode* node, int leading, int* dy, int* ascent) {
    if (node->firstChild && !node->firstChild->next)
        return MfsGroupEdgeQuery(node, leading, dy, ascent);
    if (ascent) *ascent = node->ascent;
    return 0;
}

int MfsColumnPointToCaret(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag) {
    if (flag) *flag = 0;
    MfsNode* chosen = nullptr;
    for (MfsNode* r = (*node)->firstChild; r; r = r->next) {
        chosen = r;
        // The first row whose bottom reaches y is taken; a point below the column goes to the last
        // row.
        if (r->y + r->descent >= y) break;
    }
    if (!chosen) return 0;
    const int rx = x - chosen->x;
    const bool clamped = rx < 0 || rx > chosen->width;
    int inner = 0;
    const int position = MfsHandPoint(node, rc, chosen, x, y, &inner);
    // Beside the row the flag tells the side, 1 for right and 0 for left; within its width the
    // answer of the row's content is passed on.
    if (flag) *flag = clamped ? (rx > chosen->width ? 1 : 0) : inner;
    return position;
}

// Answers requests at the row ends itself and sends the others into the rows. A line break that
// comes back from a row as two pieces is finished here.
int MfsColumnRequest(MfsNode* node, MfsRequest* rq) {
    MfsColumnNode* col = asColumn(node);
    const int base = rq->caretBase;
    // The column's own positions: the end of each row but the last.
    int i = 0, cs = 0;
    for (MfsNode* r = node->firstChild; r && r->next; r = r->next, ++i) {
        // With rows of 3 and 2 positions and base 0, position 3 is the end of the first row and 4
        // the start of the second. The end of the last row is not handled in this loop but goes to
        // the row.
        const int b = base + cs + r->caretCount;
        cs += r->caretCount + 1;
        // Only a bare caret matches; a range that merely starts at a row end is left to the
        // container walk.
        if (rq->rangeStart != b || rq->rangeEnd > b) continue;
        MfsRenderContext rowRc = rq->rc;
        rowRc.x = MfsClamp16(rq->rc.x + r->x);
        rowRc.baseline = MfsClamp16(rq->rc.baseline + r->y);
        switch (rq->kind) {
            case kMfsReqCaretBox:
                MfsCaretAtEnd(r, &rowRc, rq->caretTop, rq->caretBottom);
                return kMfsWalkStop;
            case kMfsReqInsert:
                if (rq->insertion &&
                    MfsInsertBesideUsing(rq->insertion, MfsLastLeafInRow(r), 0, &rq->spareRow)) {
                    rq->foundNode = rq->insertion;
                    rq->failed = 0;
                }
                return kMfsWalkStop;
            case kMfsReqLineBreak: {
                // The early returns do not touch rq->failed, which is cleared only once the new
                // row is in place.
                if (!reserveValue(col)) return kMfsWalkStop;
                MfsNode* row = MfsNewRowWithEmpty(nullptr);
                if (!row) return kMfsWalkStop;
                std::vector<MfsNode*> later;
                {
                    ValuesAside aside(col);
                    for (MfsNode* c = r->next; c; c = c->next) later.push_back(c);
                    for (MfsNode* c : later) detach(c);
                    MfsAppendChild(node, row);
                    for (MfsNode* c : later) MfsAppendChild(node, c);
                }
                // The new boundary after row i is hard. The value that stood there moves to i + 1,
                // behind the new empty row.
                insertValue(col, i, 0);
                rq->failed = 0;
                return kMfsWalkStop;
            }
            case kMfsReqSplitAtCaret:
                // The caret is moved to the start of the next row, and the request then goes the
                // normal way. The position used below is computed after the loop for this reason.
                rq->rangeStart = rq->rangeEnd = b + 1;
                break;
            default:
                break;
        }
    }
    const int at = rq->rangeStart - base;
    const int status = MfsContainerRequest(node, rq);
    if (rq->kind != kMfsReqLineBreak || !rq->leftPiece || !rq->rightPiece) return status;
    // A break inside a row: the two pieces take the row's place.
    MfsNode* row = MfsChildAt(node, at);
    if (!row || !reserveValue(col)) {
        MfsTreeFree(rq->leftPiece);
        MfsTreeFree(rq->rightPiece);
        rq->leftPiece = rq->rightPiece = nullptr;
        rq->failed = 1;
        return kMfsWalkStop;
    }
    // Taken while the row is still linked; the row is freed before the value is inserted.
    const int index = indexIn(node, row);
    {
        ValuesAside aside(col);
        std::vector<MfsNode*> later;
        for (MfsNode* c = row->next; c; c = c->next) later.push_back(c);
        for (MfsNode* c : later) detach(c);
        MfsTreeFree(row);
        MfsAppendChild(node, rq->leftPiece);
        MfsAppendChild(node, rq->rightPiece);
        for (MfsNode* c : later) MfsAppendChild(node, c);
    }
    insertValue(col, index, 0);
    // The column now owns both pieces. Clearing the pointers keeps an enclosing row from extending
    // them a second time.
    rq->leftPiece = rq->rightPiece = nullptr;
    rq->failed = 0;
    return kMfsWalkStop;
}

MfsNode* MfsColumnNormalize(MfsNode* node, const MfsStyle* inherited) {
    MfsColumnNode* col = asColumn(node);
    // A single row needs no column unless there is a wrap width, which is stored in the column and
    // would be lost with it.
    if (node->firstChild && !node->firstChild->next && col->wrapWidth == 0)
        return MfsUnwrapRoot(node);
    MfsNode* lifted = MfsLiftCommonStyle(node, inherited);
    if (lifted != node) return lifted;
    int i = 0;
    for (MfsNode* c = node->firstChild; c; ++i) {
        // A nested column is recognised both as a direct child and inside a style span; in the
        // second case the span's style has to go to each inner row.
        MfsNode* inner =
            c->type == kMfsColumn ? c
            : c->type == kMfsStyleSpan && c->firstChild && c->firstChild->type == kMfsColumn
                ? c->firstChild
                : nullptr;
        if (!inner) {
            c = c->next;
            continue;
        }
        MfsColumnNode* in = asColumn(inner);
        const int rows = MfsChildCount(inner);
        // Room for the new values and the spans around the inner rows, made before any change.
        std::vector<MfsNode*> spans;
        bool ok = true;
        if (c != inner) {
            for (int k = 0; k < rows && ok; ++k) {
                MfsNode* s = MfsNewLike(c);
                if (!s) ok = false;
                spans.push_back(s);
            }
        }
        if (ok && !reserveValues(col, rows - 1)) ok = false;
        if (!ok) {
            for (MfsNode* s : spans) MfsTreeFree(s);
            c = c->next;
            continue;
        }
        std::vector<uint16_t> values;
        // Copied out now, because the inner array goes when c is freed. If either column has no
        // array, the boundaries between the inner rows become hard.
        for (int k = 0; k + 1 < rows; ++k)
            values.push_back(col->rowValues && in->rowValues ? valueAt(in, k) : 0);
        MfsNode* after = c->next;
        {
            ValuesAside aside(col);
            std::vector<MfsNode*> later;
            for (MfsNode* x = after; x; x = x->next) later.push_back(x);
            for (MfsNode* x : later) detach(x);
            size_t k = 0;
            while (MfsNode* r = inner->firstChild) {
                detach(r);
                if (c != inner) {
                    MfsAppendChild(spans[k], r);
                    r = spans[k];
                }
                ++k;
                MfsAppendChild(node, r);
            }
            MfsTreeFree(c);
            for (MfsNode* x : later) MfsAppendChild(node, x);
        }
        // The inner boundaries go in at i. For outer values p, q and an inner column of three rows
        // at i = 1 with values a, b, the result is p, a, b, q: four values for five rows.
        for (int k = 0; k + 1 < rows; ++k) insertValue(col, i + k, values[size_t(k)]);
        MfsMarkTreeDirty(node);
        node->structureChanged = 1;
        // One nested column is taken up per call, and structureChanged marks the node as altered.
        return node;
    }
    return node;
}

// ---- column operations
// ---------------------------------------------------------------------------

MfsNode* MfsFindColumn(MfsNode* tree) {
    while (tree && tree->type == kMfsStyleSpan) tree = tree->firstChild;
    // The search goes through style spans alone, so a column inside a row is not found and the
    // callers treat the tree as having none.
    return tree && tree->type == kMfsColumn ? tree : nullptr;
}

// Sets the wrap width of the tree's column, putting a new column around the tree when there is
// none; *tree then changes. A width of -1 is replaced at the next measuring, 0 turns wrapping off.
// Returns 0 with the tree unchanged when memory runs out.
int MfsSetWrapWidth(MfsNode** tree, int width, int mode) {
    if (!tree || !*tree) return 0;
    MfsNode* node = MfsFindColumn(*tree);
    MfsNode* made = nullptr;
    if (!node) {
        made = MfsNewNode(kMfsColumn, nullptr, 0);
        if (!made) return 0;
    }
    MfsColumnNode* col = asColumn(made ? made : node);
    // The array is made before a new column is linked to the tree, so that a failure can free the
    // column alone.
    if (width != 0 && !col->rowValues && !ensureValues(col)) {
        MfsTreeFree(made);
        return 0;
    }
    if (made) {
        MfsAppendChild(made, *tree);
        *tree = made;
    }
    // Without the array every boundary reads as hard, so rows made by wrapping stay separate and a
    // width set later does not join them.
    if (width == 0 && col->rowValues) {
        KernelFree(col->rowValues);
        col->rowValues = nullptr;
        col->rowCapacity = col->rowCount = 0;
    }
    if (col->wrapWidth != width || col->wrapMode != mode) {
        col->wrapWidth = width;
        col->wrapMode = mode;
        for (MfsNode* r = col->firstChild; r; r = r->next) MfsMarkDirty(r);
        MfsMarkDirty(col);
    }
    return 1;
}

// Narrows the column to its content and returns how far its left edge must move right to keep a
// right-aligned edge or the centre in place. From 200 to 150 that is 50 when right-aligned, 25
// when centred and 0 otherwise.
int MfsColumnShrinkToFit(MfsNode* tree, MfsRenderContext* rc, int singleRowFixed) {
    MfsNode* node = MfsFindColumn(tree);
    if (!node) return 0;
    MfsColumnNode* col = asColumn(node);
    const int old = col->wrapWidth;
    if (old == 0) return 0;
    if (singleRowFixed && node->firstChild && !node->firstChild->next) {
        // Wrapping is off during this layout, so the row is measured in its natural width and not
        // padded to the old wrap width. The switch is set back at once, as it applies to all
        // columns.
        const int wasOn = MfsSetColumnWrap(0);
        MfsMarkDirty(node);
        MfsLayout(rc, tree);
        MfsSetColumnWrap(wasOn);
        col->wrapWidth = node->width + 1;
    } else {
        // MfsColumnMeasure replaces -1 by the widest row plus one. Soft breaks are not joined in
        // that pass, so the present lines are kept. Wrapping has to be switched on for the
        // replacement to happen.
        col->wrapWidth = -1;
        for (MfsNode* r = node->firstChild; r; r = r->next) MfsMarkDirty(r);
        MfsMarkDirty(node);
        MfsLayout(rc, tree);
    }
    const int change = old - col->wrapWidth;
    return node->typeParam == 2 ? change : node->typeParam == 1 ? change / 2 : 0;
}

// Turns the column into one row built from copies, so the original is still whole when memory runs
// out halfway.
int MfsColumnToRow(MfsNode** tree) {
    if (!tree || !*tree) return 0;
    MfsNode* node = MfsFindColumn(*tree);
    if (!node) return 0;
    MfsColumnNode* col = asColumn(node);
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return 0;
    int i = 0;
    for (MfsNode* r = node->firstChild; r; r = r->next, ++i) {
        MfsNode* copy = MfsCopyTree(r);
        if (!copy) {
            MfsTreeFree(row);
            return 0;
        }
        MfsAppendChild(row, copy);
        // Characters swallowed by soft breaks are put back between the rows; at hard breaks the
        // rows follow each other with nothing in between.
        const uint16_t v = r->next ? valueAt(col, i) : 0;
        if (v > 1) {
            const char16_t unit = char16_t(v);
            if (!MfsNewTextNodeW(row, &unit, 1)) {
                MfsTreeFree(row);
                return 0;
            }
        }
    }
    MfsNode* parent = node->parent;
    MfsStyle inherited{};
    MfsNode* result = MfsNormalize(row, &inherited);
    // A column inside a span is exchanged within its parent and *tree stays the same; a column at
    // the root is freed and *tree is set to the new row.
    if (parent) {
        MfsReplaceChild(node, result, parent);
        MfsTreeFree(node);
    } else {
        MfsTreeFree(node);
        *tree = result;
    }
    return 1;
}

// Switches wrapping for all columns and returns the former setting, so that a caller can restore
// it. Columns are not marked dirty here; the setting takes effect when they are next measured.
int MfsSetColumnWrap(int on) {
    const int was = columnWrapOn;
    columnWrapOn = on ? 1 : 0;
    return was;
}
