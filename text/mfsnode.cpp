// Markup node tree: node life, structural edits, dirty marking, recounting, the normalisation
// driver, and the per-type init, free, copy, recount, child-caret and needs-parentheses methods.
// See mfsnode.h for the invariants.
#include "text/mfsnode.h"

#include <cstring>

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/rect16.h"
#include "text/mfsmethods.h"
#include "text/mfsstyle.h"

namespace {

// --- Link primitives: every structural edit goes through these two ----------------------------

// The node most recently appended, while it is still its parent's last child: readers and
// builders append child after child, and the hint keeps that linear. Cleared whenever the node
// is unlinked or freed; trusted only while it still has its parent and no next sibling.
thread_local MfsNode* tailHint = nullptr;

// Walks the whole list, so the cost grows with the number of children; a parent without children
// gives null.
MfsNode* lastChild(const MfsNode* parent) {
    MfsNode* c = parent->firstChild;
    while (c && c->next) c = c->next;
    return c;
}

// A child that is not in the list gives the number of children, the same index as an append.
int indexOf(const MfsNode* parent, const MfsNode* child) {
    int i = 0;
    for (const MfsNode* c = parent->firstChild; c && c != child; c = c->next) ++i;
    return i;
}

// Null means there are no row values to keep in step, either because the node is not a column or
// because its array was never allocated. linkBefore and unlink then skip the boundary work.
MfsColumnNode* wrappingColumn(MfsNode* n) {
    if (!n || n->type != kMfsColumn) return nullptr;
    auto* col = static_cast<MfsColumnNode*>(n);
    return col->rowValues ? col : nullptr;
}

// Keeps one row value per boundary when a row is inserted at index i of a column that wraps:
// the new boundary is a hard break. Returns 0 when the array cannot grow.
int columnInsertBoundary(MfsColumnNode* col, int rowsBefore, int index) {
    // A column of n rows has n - 1 boundaries, so the first row brings none. rowCount counts these
    // boundary values, not rows.
    if (rowsBefore == 0) return 1;
    if (col->rowCount + 1 > col->rowCapacity) {
        // The array is grown through a local pointer, and the column's fields change only after
        // success, so a failed growth leaves pointer and capacity as they were.
        void* block = col->rowValues;
        size_t cap = size_t(col->rowCapacity) + 32;
        if (!KernelRealloc(1, cap * sizeof(uint16_t), &block)) return 0;
        col->rowValues = static_cast<uint16_t*>(block);
        col->rowCapacity = int32_t(cap);
    }
    // With values 5, 7 between three rows, a row inserted at index 1 gives 0, 5, 7: the new
    // boundary lies above the new row, and the old value moves below it. Index 0 has no boundary
    // above, so the new value goes between the new row and the old first row. Index 3 gives 5, 7,
    // 0.
    int at = index == 0 ? 0 : index - 1;
    // After a failed growth the array can hold fewer values than the column has boundaries; the
    // clamp keeps the move within the values that exist.
    if (at > col->rowCount) at = col->rowCount;
    std::memmove(col->rowValues + at + 1, col->rowValues + at,
                 size_t(col->rowCount - at) * sizeof(uint16_t));
    col->rowValues[at] = 0;
    ++col->rowCount;
    return 1;
}

// The boundary below the removed row goes, or the last one when the row had none below it. From
// values 5, 7, removing row 0 leaves 7, and removing row 2, the last, leaves 5.
void columnRemoveBoundary(MfsColumnNode* col, int index) {
    if (col->rowCount == 0) return;
    int at = index < col->rowCount ? index : col->rowCount - 1;
    std::memmove(col->rowValues + at, col->rowValues + at + 1,
                 size_t(col->rowCount - at - 1) * sizeof(uint16_t));
    --col->rowCount;
}

// Links an unlinked node under parent before `before` (null: at the end). No marking.
void linkBefore(MfsNode* parent, MfsNode* node, MfsNode* before) {
    // The row values are adjusted before the links change, because the count and the index passed
    // on must describe the list without the new node.
    if (MfsColumnNode* col = wrappingColumn(parent)) {
        // A failed growth leaves the boundary unvalued; readers of the array treat it as hard.
        columnInsertBoundary(col, MfsChildCount(parent),
                             before ? indexOf(parent, before) : MfsChildCount(parent));
    }
    if (!parent->firstChild || parent->firstChild == before) {
        node->parent = parent;
        node->next = parent->firstChild;
        parent->firstChild = node;
        if (!node->next) tailHint = node;
        return;
    }
    MfsNode* p = parent->firstChild;
    if (!before) {
        // The hint, or the ancestor of it that is the parent's last child: a container just
        // read is the last child of its own parent.
        for (MfsNode* h = tailHint; h; h = h->parent) {
            // The climb ends at the first ancestor that sits directly under parent. If that one
            // has gained a next sibling the hint is stale, and the search falls back to the first
            // child.
            if (h->parent == parent) {
                if (!h->next) p = h;
                break;
            }
        }
    }
    // From a good hint the walk below stops at once. A `before` that is not in the list is never
    // met, so the node then lands at the end.
    node->parent = parent;
    while (p->next && p->next != before) p = p->next;
    node->next = p->next;
    p->next = node;
    if (!node->next) tailHint = node;
}

// Takes a node out of its parent's list. No marking.
void unlink(MfsNode* node) {
    MfsNode* parent = node->parent;
    if (node == tailHint) tailHint = nullptr;
    if (!parent) return;
    // The row's index has to be read while the node is still in the list, as indexOf finds it by
    // walking that list.
    if (MfsColumnNode* col = wrappingColumn(parent))
        columnRemoveBoundary(col, indexOf(parent, node));
    if (parent->firstChild == node) {
        parent->firstChild = node->next;
    } else {
        MfsNode* p = parent->firstChild;
        while (p && p->next != node) p = p->next;
        if (p) p->next = node->next;
    }
    // Both links are cleared because linkBefore expects an unlinked node. A caller that needs the
    // old position must save node->next before calling.
    node->parent = nullptr;
    node->next = nullptr;
}

// Sets state 2 on the ancestors of a dirty node up to the first that is already dirty.
void propagateDirty(MfsNode* node) {
    // State 1 means the node itself changed, 2 that something below it did. Stopping early is
    // right only while every dirty node has dirty ancestors. Code that moves a node therefore
    // resets its mark to 0 and marks it again, so that the new ancestors learn of it.
    for (MfsNode* p = node->parent; p && p->dirty == 0; p = p->parent) p->dirty = 2;
}

// Marks what a change of parent's child list needs.
void childListChanged(MfsNode* parent) {
    // The two marks serve different passes: structureChanged leads MfsNormalize down to the
    // change, and dirty leads MfsRecountTree.
    MfsMarkStructureChanged(parent);
    MfsMarkDirty(parent);
}

// Frees a subtree that no longer has a parent: children first, then the type's storage.
void releaseSubtree(MfsNode* node) {
    // The parent is not touched, so a linked node must go through unlink first, as MfsTreeFree
    // does.
    if (node == tailHint) tailHint = nullptr;
    MfsNode* c = node->firstChild;
    while (c) {
        MfsNode* next = c->next;
        releaseSubtree(c);
        c = next;
    }
    const MfsNodeTypeRow* row = MfsTypeRow(node->type);
    // The children are already freed when this runs and firstChild still points at them, so a free
    // method may release only the type's own storage and must not walk the child list.
    if (row && row->free) row->free(node);
    KernelFree(node);
}

// A node record of the type with init run, unlinked; null on failure.
MfsNode* allocNode(int type, intptr_t param) {
    const MfsNodeTypeRow* row = MfsTypeRow(type);
    // A row with instance size 0 describes a type for which no node can be made.
    if (!row || row->instanceSize == 0) return nullptr;
    auto* node = static_cast<MfsNode*>(KernelAlloc(row->instanceSize, kAllocZero));
    if (!node) return nullptr;
    node->type = type;
    node->param = param;
    node->structureChanged = 1;
    // After a failed init only the record is freed and the type's free method does not run, so an
    // init must leave nothing allocated when it returns 0.
    if (row->init && !row->init(node)) {
        KernelFree(node);
        return nullptr;
    }
    return node;
}

// Links a new unlinked node under the parent (when given) and marks it as MfsNewNode does.
MfsNode* adopt(MfsNode* parent, MfsNode* node) {
    if (parent) {
        linkBefore(parent, node, nullptr);
        MfsMarkStructureChanged(parent);
    }
    // Text setters may already have marked the node while it had no parent. Without the reset
    // MfsMarkDirty would return at once and the new ancestors would stay clean.
    node->dirty = 0;
    MfsMarkDirty(node);
    return node;
}

MfsTextNode* asText(MfsNode* n) {
    return static_cast<MfsTextNode*>(n);
}

// Adds the counts of the children before stop; a null stop adds them all.
int sumCounts(const MfsNode* node, const MfsNode* stop) {
    int sum = 0;
    for (const MfsNode* c = node->firstChild; c && c != stop; c = c->next) sum += c->caretCount;
    return sum;
}

// Replaces a run's text by length units that fill() writes. Nothing happens when same() says
// the text is unchanged.
template <class Fill, class Same>
int setText(MfsNode* node, int32_t length, Fill fill, Same same) {
    if (!node || node->type != kMfsText || length < 0 || length > kMfsMaxTextLength) return 0;
    MfsTextNode* t = asText(node);
    // Unchanged text counts as success and leaves the node unmarked, which spares a new layout.
    // The length test comes first because an empty run may have no buffer for same() to read.
    if (t->length == length && (length == 0 || same(t->text))) return 1;
    char16_t* text = nullptr;
    if (length > 0) {
        // The 17 extra units are one for the terminator and 16 spare. A run of 5 units gets 22, so
        // MfsAppendText can add 16 more before it has to grow the buffer.
        text = static_cast<char16_t*>(KernelAlloc(size_t(length + 17) * sizeof(char16_t), 0));
        if (!text) return 0;
        // The new buffer is filled before the old one is freed, so the source may lie inside the
        // run's present text.
        fill(text);
        text[length] = 0;
    }
    KernelFree(t->text);
    t->text = text;
    // An empty run has a null buffer, length 0 and capacity 0; code that reads the text must go by
    // the length.
    t->length = length;
    t->capacity = length > 0 ? length + 17 : 0;
    t->shaping = kMfsShapingStale;
    MfsMarkDirty(node);
    return 1;
}

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

// A run (or an empty leaf for no bytes) converted from bytes, under the parent.
MfsNode* MfsNewRunFromBytes(MfsNode* parent, const char* bytes, int32_t length, int encoding,
                            int* lossy) {
    if (length <= 0) return MfsNewNode(kMfsEmpty, parent, 0);
    int loss = 0;
    // The first pass only measures, so the buffer can be sized before the second pass converts
    // into it.
    int need = MfsWidenBytes(encoding, bytes, length, nullptr, 0, &loss);
    MfsNode* node = allocNode(kMfsText, 0);
    if (!node) return nullptr;
    if (need > 0) {
        if (need > kMfsMaxTextLength) {
            releaseSubtree(node);
            return nullptr;
        }
        auto* text = static_cast<char16_t*>(KernelAlloc(size_t(need + 17) * sizeof(char16_t), 0));
        if (!text) {
            releaseSubtree(node);
            return nullptr;
        }
        int got = MfsWidenBytes(encoding, bytes, length, text, need, &loss);
        if (got <= 0) {
            // A conversion that yields nothing still gives a run, an empty one, and is reported as
            // loss. Null is kept for allocation failure and for text over the length limit.
            KernelFree(text);
            loss = 1;
        } else {
            text[got] = 0;
            MfsTextNode* t = asText(node);
            t->text = text;
            t->length = got;
            t->capacity = need + 17;
        }
    } else {
        loss = 1;
    }
    // The flag is only ever raised here, so a caller converting several lines collects the loss of
    // all of them and has to clear it once beforehand.
    if (loss && lossy) *lossy = 1;
    return adopt(parent, node);
}

// --- Conversions used by the reader and the text constructors ---------------------------------

int MfsWidenBytes(int encoding, const char* bytes, int32_t length, char16_t* out, int capacity,
                  int* lossy) {
    int loss = 0;
    char16_t* dst = out;
    int n = out ? CodePageToWide(encoding, capacity, bytes, length, &dst, &loss)
                : CodePageToWide(encoding, 0, bytes, length, nullptr, &loss);
    if (loss && lossy) *lossy = 1;
    return n;
}

// --- Creation and freeing ---------------------------------------------------------------------

const MfsNodeTypeRow* MfsTypeRow(int type) {
    return type >= 0 && type < kMfsTypeCount ? &MfsNodeType[type] : nullptr;
}

MfsNode* MfsNewNode(int type, MfsNode* parent, intptr_t param) {
    MfsNode* node = allocNode(type, param);
    return node ? adopt(parent, node) : nullptr;
}

void MfsTreeFree(MfsNode* node) {
    if (!node) return;
    if (MfsNode* parent = node->parent) {
        // The parent is read and the node unlinked before anything is freed, so the remaining tree
        // is whole when its marks are set.
        unlink(node);
        childListChanged(parent);
    }
    releaseSubtree(node);
}

// Makes the node alone, without children or parent; MfsCopyTree adds the children.
MfsNode* MfsNewLike(const MfsNode* source) {
    if (!source) return nullptr;
    MfsNode* node = allocNode(source->type, source->param);
    if (!node) return nullptr;
    node->typeParam = source->typeParam;
    const MfsNodeTypeRow* row = MfsTypeRow(source->type);
    // On failure the half-made copy goes through the type's free method, so a copy method must
    // leave the node in a state that can be freed before it returns 0.
    if (row->copy && !row->copy(node, source)) {
        releaseSubtree(node);
        return nullptr;
    }
    // Set directly instead of through MfsMarkDirty, since there is no parent yet to pass the mark
    // on to.
    node->dirty = 1;
    return node;
}

MfsNode* MfsCopyTree(const MfsNode* source) {
    MfsNode* node = MfsNewLike(source);
    if (!node) return nullptr;
    MfsNode* tail = nullptr;
    for (const MfsNode* c = source->firstChild; c; c = c->next) {
        MfsNode* copy = MfsCopyTree(c);
        if (!copy) {
            // This also frees the children copied so far, because each was linked as soon as it
            // was complete. The child that failed has already cleaned up after itself.
            releaseSubtree(node);
            return nullptr;
        }
        // Linked by hand and not with linkBefore: a wrapping column's copy already holds all the
        // row values of its source, and linkBefore would insert another boundary for each row.
        copy->parent = node;
        if (tail) {
            tail->next = copy;
        } else {
            node->firstChild = copy;
        }
        tail = copy;
    }
    return node;
}

MfsNode* MfsNewRowWithEmpty(MfsNode* parent) {
    MfsNode* row = allocNode(kMfsRow, 0);
    if (!row) return nullptr;
    // The row is completed before it is linked, so a failure leaves the parent untouched.
    if (!MfsNewNode(kMfsEmpty, row, 0)) {
        releaseSubtree(row);
        return nullptr;
    }
    return adopt(parent, row);
}

// Returns the inner row, where content goes, while *styleNode receives the span around it. A null
// style keeps the default that init gave the span. The parent sees nothing until both nodes exist.
MfsNode* MfsNewStyledRow(MfsNode* parent, const MfsStyle* style, MfsNode** styleNode) {
    if (styleNode) *styleNode = nullptr;
    MfsNode* span = allocNode(kMfsStyleSpan, 0);
    if (!span) return nullptr;
    if (style) static_cast<MfsStyleNode*>(span)->style = *style;
    MfsNode* row = MfsNewRowWithEmpty(span);
    if (!row) {
        releaseSubtree(span);
        return nullptr;
    }
    adopt(parent, span);
    if (styleNode) *styleNode = span;
    return row;
}

// --- Links and edits --------------------------------------------------------------------------

int MfsChildCount(const MfsNode* node) {
    int n = 0;
    for (const MfsNode* c = node ? node->firstChild : nullptr; c; c = c->next) ++n;
    return n;
}

void MfsAppendChild(MfsNode* parent, MfsNode* node) {
    if (!parent || !node) return;
    // A node that is still linked is moved: its former parent loses it and is marked before the
    // new link is made.
    if (node->parent) {
        MfsNode* old = node->parent;
        unlink(node);
        childListChanged(old);
    }
    linkBefore(parent, node, nullptr);
    childListChanged(parent);
    if (node->dirty) {
        propagateDirty(node);
    } else {
        MfsMarkDirty(node);
    }
}

void MfsWrapNode(MfsNode* old, MfsNode* newNode) {
    if (!old || !newNode || old == newNode) return;
    // The new node leaves its former place before old->next is read below, so it may have been
    // that very sibling. It must not be an ancestor of old, or the links would form a ring.
    if (MfsNode* prev = newNode->parent) {
        unlink(newNode);
        childListChanged(prev);
    }
    MfsNode* parent = old->parent;
    if (parent) {
        MfsNode* after = old->next;
        unlink(old);
        linkBefore(parent, newNode, after);
        MfsMarkStructureChanged(parent);
    }
    // The old node goes behind any children that the new node already has.
    linkBefore(newNode, old, nullptr);
    newNode->structureChanged = 1;
    // Both nodes changed parents, so their marks are reset and set anew. The wrapper comes last
    // because its own new parent has to receive the mark too.
    old->dirty = 0;
    MfsMarkDirty(old);
    newNode->dirty = 0;
    MfsMarkDirty(newNode);
}

void MfsReplaceChild(MfsNode* old, MfsNode* newNode, MfsNode* parent) {
    // Nothing happens unless old really is a child of parent. The old node is only unlinked, not
    // freed, and belongs to the caller afterwards; a null newNode makes this a plain removal.
    if (!old || !parent || old->parent != parent) return;
    MfsNode* after = old->next;
    unlink(old);
    if (newNode) {
        if (newNode->parent) {
            MfsNode* prev = newNode->parent;
            unlink(newNode);
            childListChanged(prev);
        }
        linkBefore(parent, newNode, after);
        newNode->structureChanged = 1;
    }
    childListChanged(parent);
    if (newNode) propagateDirty(newNode);
}

void MfsDissolveNode(MfsNode* node) {
    if (!node) return;
    MfsNode* parent = node->parent;
    // A root has no list into which its children could be lifted, so the whole tree is freed,
    // children included.
    if (!parent) {
        MfsTreeFree(node);
        return;
    }
    MfsNode* after = node->next;
    unlink(node);
    MfsNode* c = node->firstChild;
    // Detaching the children first makes releaseSubtree at the end free only the emptied node.
    node->firstChild = nullptr;
    while (c) {
        MfsNode* next = c->next;
        c->parent = nullptr;
        c->next = nullptr;
        // Each child goes in front of the same following sibling, which keeps their order.
        linkBefore(parent, c, after);
        c->dirty = 0;
        MfsMarkDirty(c);
        c = next;
    }
    childListChanged(parent);
    releaseSubtree(node);
}

int MfsInsertBeside(MfsNode* node, MfsNode* anchor, int before) {
    return MfsInsertBesideUsing(node, anchor, before, nullptr);
}

// Puts a new row in the anchor's place and both nodes inside it. A caller can pass a row made
// earlier through spare, which removes the allocation and so the only way to fail once the
// arguments are valid. A row taken is set to null in *spare and belongs to the tree.
int MfsInsertBesideUsing(MfsNode* node, MfsNode* anchor, int before, MfsNode** spare) {
    if (!node || !anchor || node == anchor) return 0;
    MfsNode* row = nullptr;
    if (spare && *spare) {
        row = *spare;
        *spare = nullptr;
    } else {
        row = allocNode(kMfsRow, 0);
    }
    // The row is secured before the first edit, so a result of 0 leaves both trees as they were.
    if (!row) return 0;
    if (node->parent) {
        MfsNode* old = node->parent;
        unlink(node);
        childListChanged(old);
    }
    MfsNode* parent = anchor->parent;
    if (parent) {
        MfsNode* after = anchor->next;
        unlink(anchor);
        linkBefore(parent, row, after);
    }
    linkBefore(row, before ? node : anchor, nullptr);
    linkBefore(row, before ? anchor : node, nullptr);
    node->structureChanged = 1;
    anchor->structureChanged = 1;
    MfsMarkDirty(row);
    if (parent) childListChanged(parent);
    node->dirty = 0;
    MfsMarkDirty(node);
    anchor->dirty = 0;
    MfsMarkDirty(anchor);
    return 1;
}

MfsNode* MfsLastLeaf(MfsNode* node) {
    while (node && node->firstChild) node = lastChild(node);
    return node;
}

MfsNode* MfsLastLeafInRow(MfsNode* node) {
    // Goes down only through types flagged transparent. Any other container ends the descent and
    // is itself the answer, where MfsLastLeaf would go on into it.
    while (node && node->firstChild && (MfsNodeType[node->type].flags & kMfsTransparent)) {
        node = lastChild(node);
    }
    return node;
}

int MfsNodeRect(Rect16* rect, const MfsNode* node) {
    if (!rect || !node) return 0;
    int x = 0;
    int y = 0;
    for (const MfsNode* n = node; n; n = n->parent) {
        // A dirty node anywhere on the path may have an outdated position or size, so no rectangle
        // is given.
        if (n->dirty) return 0;
        // The root's own x and y are left out, which makes the result relative to the root's
        // origin.
        if (n->parent) {
            x += n->x;
            y += n->y;
        }
    }
    rect->left = int16_t(x);
    // Node positions name the baseline, with top measured upwards and descent downwards: at y 40
    // with top 12 and descent 4 the rectangle runs from 28 to 44.
    rect->top = int16_t(y - node->top);
    rect->right = int16_t(x + node->width);
    rect->bottom = int16_t(y + node->descent);
    return 1;
}

void MfsBracketChars(int type, char16_t* open, char16_t* close) {
    char16_t o = u'(';
    char16_t c = u')';
    if (type == kMfsSquare) {
        o = u'[';
        c = u']';
    } else if (type == kMfsCurly) {
        o = u'{';
        c = u'}';
    } else if (type == kMfsBars) {
        o = c = u'|';
    }
    if (open) *open = o;
    if (close) *close = c;
}

int MfsNeedsParens(MfsNode* node) {
    // Null is a valid argument, which lets the script and choice methods pass on a first child or
    // a selection that may not exist.
    if (!node) return 0;
    const MfsNodeTypeRow* row = MfsTypeRow(node->type);
    return row && row->needsParens ? row->needsParens(node) : 0;
}

void MfsSetParam(MfsNode* node, int32_t value) {
    if (!node) return;
    node->typeParam = value;
    MfsMarkDirty(node);
}

// --- Dirty marking, recounting, normalisation -------------------------------------------------

void MfsMarkDirty(MfsNode* node) {
    // A node in state 2 is raised to 1. Its ancestors are then dirty already, so the propagation
    // stops at the first of them.
    if (!node || node->dirty == 1) return;
    node->dirty = 1;
    propagateDirty(node);
}

void MfsMarkTreeDirty(MfsNode* node) {
    if (!node) return;
    for (MfsNode* c = node->firstChild; c; c = c->next) MfsMarkTreeDirty(c);
    MfsMarkDirty(node);
}

void MfsMarkStructureChanged(MfsNode* node) {
    // Runs up to the root without stopping at a node already marked: a new node starts out marked
    // while the ancestors it is linked under may not be, so a mark says nothing about those above
    // it.
    for (; node; node = node->parent) node->structureChanged = 1;
}

void MfsRecountTree(MfsNode* node) {
    if (!node || node->dirty == 0) return;
    // Children come before their parent because the containers add up the counts of their
    // children. Clean subtrees keep the counts they have, and the dirty marks stay set.
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        if (c->dirty) MfsRecountTree(c);
    }
    if (const MfsNodeTypeRow* row = MfsTypeRow(node->type); row && row->recount) row->recount(node);
}

MfsNode* MfsNormalize(MfsNode* node, const MfsStyle* inherited) {
    const MfsStyle base = inherited ? *inherited : MfsStyle{};
    while (node) {
        const MfsNodeTypeRow* row = MfsTypeRow(node->type);
        MfsNode* kids = node->firstChild;
        // The list is taken apart and rebuilt, since normalising a child can return another node
        // in its place, or null to drop it.
        node->firstChild = nullptr;
        MfsNode* tail = nullptr;
        bool dirtyChild = false;
        // Earlier children are re-linked before a later one is normalised, so a hook sees the
        // child's position among them.
        for (MfsNode* c = kids; c;) {
            MfsNode* next = c->next;
            // While it is normalised the child has no parent, so marks set inside it stop at the
            // child. That is why its dirty state is collected below and passed on to the node
            // afterwards.
            c->parent = nullptr;
            c->next = nullptr;
            MfsNode* result = c;
            // A child without the mark has no structural change in its subtree and is linked back
            // as it is.
            if (c->structureChanged) {
                MfsStyle style = base;
                if (row->styleBeforeChild) {
                    MfsStyle change{};
                    row->styleBeforeChild(node, c, &base, &change);
                    MfsStyleMerge(&style, &change, &base);
                }
                result = MfsNormalize(c, &style);
            }
            if (result) {
                // Linked directly because linkBefore would add a row value for each child of a
                // wrapping column.
                result->parent = node;
                if (tail) {
                    tail->next = result;
                } else {
                    node->firstChild = result;
                }
                tail = result;
                if (result->dirty) dirtyChild = true;
            }
            c = next;
        }
        if (dirtyChild) MfsMarkDirty(node);
        // Cleared before the method runs, so that a mark found afterwards can only mean that a new
        // pass is wanted.
        node->structureChanged = 0;
        MfsNode* current = row->normalize ? row->normalize(node, &base) : node;
        // A method that changed the node marks it again; the pass repeats until none does.
        if (!current || !current->structureChanged) return current;
        node = current;
    }
    return node;
}

// --- Per-type methods: containers -------------------------------------------------------------

int MfsGroupChildCaretPos(MfsNode* node, MfsNode* child) {
    // Children of a row follow one another without a gap: each starts where the counts before it
    // end.
    return sumCounts(node, child);
}

void MfsGroupRecount(MfsNode* node) {
    node->caretCount = sumCounts(node, nullptr);
}

int MfsGroupNeedsParens(MfsNode* node) {
    for (MfsNode* c = node->firstChild; c; c = c->next) {
        if (MfsNeedsParens(c)) return 1;
    }
    return 0;
}

int MfsNeverParens(MfsNode*) {
    return 0;
}

int MfsColumnInit(MfsNode* node) {
    static_cast<MfsColumnNode*>(node)->wrapMode = 1;
    return 1;
}

void MfsColumnFree(MfsNode* node) {
    KernelFree(static_cast<MfsColumnNode*>(node)->rowValues);
}

// Each row break takes one caret position. Rows of 3 and 4 positions start at 0 and 4, and
// MfsColumnRecount gives 3 + 4 + 1 = 8. The two methods must count alike.
int MfsColumnChildCaretPos(MfsNode* node, MfsNode* child) {
    int pos = 0;
    for (MfsNode* c = node->firstChild; c && c != child; c = c->next) pos += c->caretCount + 1;
    return pos;
}

void MfsColumnRecount(MfsNode* node) {
    int rows = MfsChildCount(node);
    node->caretCount = sumCounts(node, nullptr) + (rows > 0 ? rows - 1 : 0);
}

int MfsColumnNeedsParens(MfsNode*) {
    return 1;
}

int MfsColumnCopy(MfsNode* to, const MfsNode* from) {
    auto* dst = static_cast<MfsColumnNode*>(to);
    const auto* src = static_cast<const MfsColumnNode*>(from);
    dst->wrapWidth = src->wrapWidth;
    dst->wrapMode = src->wrapMode;
    // The copy gets its own array, since each column frees its own. A source without one leaves
    // the copy without one too, so wrappingColumn treats both the same.
    if (src->rowValues) {
        size_t cap = size_t(src->rowCapacity > 0 ? src->rowCapacity : 32);
        auto* values = static_cast<uint16_t*>(KernelAlloc(cap * sizeof(uint16_t), kAllocZero));
        if (!values) return 0;
        std::memcpy(values, src->rowValues, size_t(src->rowCount) * sizeof(uint16_t));
        dst->rowValues = values;
        dst->rowCapacity = int32_t(cap);
        dst->rowCount = src->rowCount;
    }
    return 1;
}

// The opening sign takes position 0, so the content starts at 1; the closing sign makes up the
// second of the two positions that MfsBracketRecount adds.
int MfsBracketChildCaretPos(MfsNode*, MfsNode*) {
    return 1;
}

void MfsBracketRecount(MfsNode* node) {
    node->caretCount = sumCounts(node, nullptr) + 2;
}

int MfsBracketCopy(MfsNode* to, const MfsNode* from) {
    auto* dst = static_cast<MfsBracketNode*>(to);
    const auto* src = static_cast<const MfsBracketNode*>(from);
    dst->leftWidth = src->leftWidth;
    dst->glyphHeight = src->glyphHeight;
    dst->stroke = src->stroke;
    dst->innerGap = src->innerGap;
    dst->outerGap = src->outerGap;
    dst->barThickness = src->barThickness;
    dst->radicalRise = src->radicalRise;
    return 1;
}

// One position each lies before the numerator, between the two parts and after the denominator.
// With counts 2 and 3 the numerator starts at 1, the denominator at 2 + 2 = 4, and the total is 5
// + 3 = 8.
int MfsFractionChildCaretPos(MfsNode* node, MfsNode* child) {
    MfsNode* numerator = node->firstChild;
    if (child == numerator || !numerator) return 1;
    return numerator->caretCount + 2;
}

void MfsFractionRecount(MfsNode* node) {
    node->caretCount = sumCounts(node, nullptr) + 3;
}

int MfsStyleInit(MfsNode* node) {
    static_cast<MfsStyleNode*>(node)->style = MfsStyle{};
    return 1;
}

int MfsStyleCopy(MfsNode* to, const MfsNode* from) {
    static_cast<MfsStyleNode*>(to)->style = static_cast<const MfsStyleNode*>(from)->style;
    return 1;
}

// The base starts at the node's own start, and one position separates it from the script. With
// counts 2 and 1 the script starts at 3 and MfsScriptRecount gives 5.
int MfsScriptChildCaretPos(MfsNode* node, MfsNode* child) {
    MfsNode* base = node->firstChild;
    if (child == base || !base) return 0;
    return base->caretCount + 1;
}

void MfsScriptRecount(MfsNode* node) {
    node->caretCount = sumCounts(node, nullptr) + 2;
}

// Only the base, the first child, decides; the content of the script has no influence.
int MfsScriptNeedsParens(MfsNode* node) {
    return MfsNeedsParens(node->firstChild);
}

// --- Per-type methods: leaves -----------------------------------------------------------------

int MfsTextLikeInit(MfsNode* node) {
    asText(node)->shaping = kMfsShapingStale;
    return 1;
}

void MfsTextLikeFree(MfsNode* node) {
    KernelFree(asText(node)->text);
}

void MfsTextRecount(MfsNode* node) {
    node->caretCount = asText(node)->length;
}

// Going through the setter gives the copy a buffer of its own and stale shaping, so nothing is
// shared with the source.
int MfsTextCopy(MfsNode* to, const MfsNode* from) {
    const auto* src = static_cast<const MfsTextNode*>(from);
    return MfsSetTextW(to, src->text, src->length);
}

// A space or one of these operators anywhere in the run is enough: "a+b" needs parentheses, "ab"
// does not. An empty run never enters the loop, so its null buffer is not read.
int MfsTextNeedsParens(MfsNode* node) {
    const MfsTextNode* t = asText(node);
    for (int32_t i = 0; i < t->length; ++i) {
        switch (t->text[i]) {
            case u' ':
            case u'+':
            case u'-':
            case u'/':
            case u'*':
            case u'<':
            case u'>':
            case u'!':
                return 1;
            default:
                break;
        }
    }
    return 0;
}

void MfsEmptyRecount(MfsNode* node) {
    node->caretCount = 0;
}

void MfsAtomRecount(MfsNode* node) {
    node->caretCount = 1;
}

int MfsSymbolCopy(MfsNode* to, const MfsNode* from) {
    to->typeParam = from->typeParam;
    return 1;
}

// The listed codes are the exceptions; a code not named here gets parentheses.
int MfsSymbolNeedsParens(MfsNode* node) {
    switch (node->typeParam) {
        case 0x3F:
        case 0x61:
        case 0x62:
        case 0x65:
        case 0x67:
        case 0x6A:
        case 0x70:
        case 0x71:
        case 0xA5:
        case 0xB0:
        case 0xD0:
            return 0;
        default:
            return 1;
    }
}

int MfsChoiceInit(MfsNode* node) {
    auto* choice = static_cast<MfsChoiceNode*>(node);
    choice->alts = static_cast<MfsChoiceAlt*>(KernelAlloc(5 * sizeof(MfsChoiceAlt), kAllocZero));
    if (!choice->alts) return 0;
    choice->altCapacity = 5;
    return 1;
}

void MfsChoiceFree(MfsNode* node) {
    auto* choice = static_cast<MfsChoiceNode*>(node);
    // The alternatives are held in the array and not in the child list, so releaseSubtree does not
    // reach them and they have to be freed here.
    for (int32_t i = 0; i < choice->altCount; ++i) MfsTreeFree(choice->alts[i].tree);
    KernelFree(choice->alts);
    choice->alts = nullptr;
    choice->altCount = 0;
}

MfsNode* MfsChoiceSelected(const MfsNode* node) {
    if (!node || node->type != kMfsChoice) return nullptr;
    const auto* choice = static_cast<const MfsChoiceNode*>(node);
    // The selection counts from 1. Zero, or a number beyond the alternatives, means that nothing
    // is selected.
    int i = node->typeParam;
    return i >= 1 && i <= choice->altCount ? choice->alts[i - 1].tree : nullptr;
}

void MfsChoiceRecount(MfsNode* node) {
    // A selected alternative counts as a single caret position however much it holds; without a
    // selection the choice takes none.
    node->caretCount = MfsChoiceSelected(node) ? 1 : 0;
}

int MfsChoiceCopy(MfsNode* to, const MfsNode* from) {
    auto* dst = static_cast<MfsChoiceNode*>(to);
    const auto* src = static_cast<const MfsChoiceNode*>(from);
    dst->typeParam = src->typeParam;
    for (int32_t i = 0; i < src->altCount; ++i) {
        MfsNode* tree = MfsCopyTree(src->alts[i].tree);
        if (!tree) return 0;  // the alternatives copied so far go with the node's free
        if (!MfsChoiceAddAlternative(to, tree)) {
            // The choice owns a tree only once the add has succeeded, so after a failure it is
            // still this method's to free.
            MfsTreeFree(tree);
            return 0;
        }
    }
    return 1;
}

int MfsChoiceNeedsParens(MfsNode* node) {
    return MfsNeedsParens(MfsChoiceSelected(node));
}

int MfsItemInit(MfsNode* node) {
    auto* item = static_cast<MfsItemNode*>(node);
    item->leadingIsText = 1;
    item->trailingIsText = 1;
    return 1;
}

void MfsItemFree(MfsNode* node) {
    auto* item = static_cast<MfsItemNode*>(node);
    if (item->release) item->release(node);
}

int MfsItemCopy(MfsNode* to, const MfsNode* from) {
    auto* dst = static_cast<MfsItemNode*>(to);
    const auto* src = static_cast<const MfsItemNode*>(from);
    dst->leadingIsText = src->leadingIsText;
    dst->trailingIsText = src->trailingIsText;
    dst->measure = src->measure;
    dst->draw = src->draw;
    dst->tree = src->tree;
    dst->copy = src->copy;
    // The data words are copied bit by bit and the copy callback may then give the new item data
    // of its own. Items whose words own something need that callback, because release runs for
    // each copy.
    std::memcpy(dst->data, src->data, sizeof dst->data);
    dst->width = src->width;
    dst->ascent = src->ascent;
    dst->top = src->top;
    dst->descent = src->descent;
    if (src->copy && !src->copy(to, from)) {
        // The words still name the source's data: the failed copy must not release them.
        std::memset(dst->data, 0, sizeof dst->data);
        return 0;
    }
    // Set last on purpose: until here MfsItemFree finds no release callback on the copy, so
    // freeing a failed copy does not release data that belongs to the source.
    dst->release = src->release;
    return 1;
}

// --- Leaves: constructors and setters ---------------------------------------------------------

MfsNode* MfsNewTextNodeW(MfsNode* parent, const char16_t* text, int32_t length) {
    MfsNode* node = allocNode(kMfsText, 0);
    if (!node) return nullptr;
    if (!MfsSetTextW(node, text, length)) {
        releaseSubtree(node);
        return nullptr;
    }
    return adopt(parent, node);
}

MfsNode* MfsNewTextNodeA(MfsNode* parent, const char* text, int32_t length) {
    MfsNode* node = allocNode(kMfsText, 0);
    if (!node) return nullptr;
    if (!MfsSetTextA(node, text, length)) {
        releaseSubtree(node);
        return nullptr;
    }
    return adopt(parent, node);
}

int MfsSetTextW(MfsNode* node, const char16_t* text, int32_t length) {
    // A null text is accepted only together with length 0, which makes an empty run.
    if (length > 0 && !text) return 0;
    return setText(
        node, length,
        [&](char16_t* dst) { std::memcpy(dst, text, size_t(length) * sizeof(char16_t)); },
        [&](const char16_t* old) {
            return std::memcmp(old, text, size_t(length) * sizeof(char16_t)) == 0;
        });
}

char16_t* MfsTextTake(MfsNode* node, int32_t length) {
    if (!node || node->type != kMfsText || length <= 0 || length > kMfsMaxTextLength)
        return nullptr;
    auto* text = static_cast<char16_t*>(KernelAlloc(size_t(length + 17) * sizeof(char16_t), 0));
    if (!text) return nullptr;
    MfsTextNode* t = asText(node);
    // The old text is freed before the caller fills the new buffer, so unlike in MfsSetTextW the
    // source must not be the run's own text.
    KernelFree(t->text);
    // The terminator is already in place; the caller writes exactly length units in front of it.
    text[length] = 0;
    t->text = text;
    t->length = length;
    t->capacity = length + 17;
    t->shaping = kMfsShapingStale;
    MfsMarkDirty(node);
    return text;
}

int MfsSetTextA(MfsNode* node, const char* text, int32_t length) {
    if (length > 0 && !text) return 0;
    return setText(
        node, length,
        [&](char16_t* dst) {
            // Bytes are widened by value, without a text encoding. The cast to unsigned char keeps
            // a byte such as 0xE9 at 0x00E9, where a signed char would give 0xFFE9.
            for (int32_t i = 0; i < length; ++i)
                dst[i] = char16_t(static_cast<unsigned char>(text[i]));
        },
        [&](const char16_t* old) {
            for (int32_t i = 0; i < length; ++i) {
                if (old[i] != char16_t(static_cast<unsigned char>(text[i]))) return false;
            }
            return true;
        });
}

int MfsSetTextWz(MfsNode* node, const char16_t* text) {
    // Null reads as empty text, and text over the limit is cut at kMfsMaxTextLength instead of
    // being refused.
    int32_t n = 0;
    while (text && text[n] && n < kMfsMaxTextLength) ++n;
    return MfsSetTextW(node, text, n);
}

int MfsAppendText(MfsNode* node, const char16_t* text, int32_t length) {
    if (!node || node->type != kMfsText || length < 0 || (length > 0 && !text)) return 0;
    if (length == 0) return 1;
    MfsTextNode* t = asText(node);
    // Written as a subtraction so that the test itself cannot overflow, as adding the two lengths
    // first could.
    if (length > kMfsMaxTextLength - t->length) return 0;
    int32_t total = t->length + length;
    if (total + 1 > t->capacity) {
        // Capacity grows by the new text and 16 spare units: 22 units with 30 appended become 68.
        // A run without a buffer starts from 17. The sum is made in 64 bits so that it can be
        // capped before it is narrowed.
        int64_t cap = int64_t(t->capacity > 0 ? t->capacity : 17) + length + 16;
        if (cap > INT32_MAX) cap = INT32_MAX;
        // The text may be the run's own: find it again in the moved buffer.
        const bool own = t->text && text >= t->text && text < t->text + t->length;
        const ptrdiff_t at = own ? text - t->text : 0;
        void* block = t->text;
        if (!KernelRealloc(1, size_t(cap) * sizeof(char16_t), &block)) return 0;
        t->text = static_cast<char16_t*>(block);
        t->capacity = int32_t(cap);
        if (own) text = t->text + at;
    }
    std::memcpy(t->text + t->length, text, size_t(length) * sizeof(char16_t));
    t->length = total;
    t->text[total] = 0;
    t->shaping = kMfsShapingStale;
    MfsMarkDirty(node);
    return 1;
}

MfsNode* MfsNewTextFromBytes(MfsNode* parent, const char* bytes, int32_t length, int encoding,
                             int* lossy) {
    if (lossy) *lossy = 0;
    if (length < 0 || (length > 0 && !bytes)) return nullptr;
    bool lines = false;
    for (int32_t i = 0; i < length && !lines; ++i) lines = isLineBreak(bytes[i]);
    if (!lines) {
        // Built without a parent, so that the empty leaf can be swapped for an empty run before
        // anything is linked.
        MfsNode* run = MfsNewRunFromBytes(nullptr, bytes, length, encoding, lossy);
        if (run && run->type == kMfsEmpty) {
            // No bytes: an empty run rather than an empty leaf.
            releaseSubtree(run);
            run = MfsNewTextNodeW(nullptr, nullptr, 0);
        }
        return run ? adopt(parent, run) : nullptr;
    }
    MfsNode* column = allocNode(kMfsColumn, 0);
    if (!column) return nullptr;
    int32_t start = 0;
    // The loop runs one step past the last byte to close the final line. "ab" CR LF "c" gives two
    // rows, and text that ends in a break gets an empty last row.
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && !isLineBreak(bytes[i])) continue;
        if (!MfsNewRunFromBytes(column, bytes + start, i - start, encoding, lossy)) {
            releaseSubtree(column);
            return nullptr;
        }
        // CR LF and LF CR are one break.
        if (i + 1 < length && isLineBreak(bytes[i + 1]) && bytes[i + 1] != bytes[i]) ++i;
        start = i + 1;
    }
    return adopt(parent, column);
}

MfsNode* MfsNewPlaceholderRun(MfsNode* parent) {
    return MfsNewTextNodeW(parent, u"?", 1);
}

MfsNode* MfsNewSymbolNode(MfsNode* parent, int32_t code) {
    MfsNode* node = allocNode(kMfsSymbol, 0);
    if (!node) return nullptr;
    node->typeParam = code;
    return adopt(parent, node);
}

// Takes ownership of the tree and returns its number, counted from 1. On 0 the tree still belongs
// to the caller. The new alternative is not selected by this.
int MfsChoiceAddAlternative(MfsNode* node, MfsNode* tree) {
    if (!node || node->type != kMfsChoice || !tree) return 0;
    auto* choice = static_cast<MfsChoiceNode*>(node);
    if (choice->altCount == choice->altCapacity) {
        void* block = choice->alts;
        size_t cap = size_t(choice->altCapacity) + 5;
        if (!KernelRealloc(1, cap * sizeof(MfsChoiceAlt), &block)) return 0;
        choice->alts = static_cast<MfsChoiceAlt*>(block);
        choice->altCapacity = int32_t(cap);
    }
    choice->alts[choice->altCount] = MfsChoiceAlt{tree, 1};
    ++choice->altCount;
    MfsMarkDirty(node);
    return choice->altCount;
}

void MfsChoiceRemoveAlternative(MfsNode* node, int index) {
    if (!node || node->type != kMfsChoice) return;
    auto* choice = static_cast<MfsChoiceNode*>(node);
    if (index < 1 || index > choice->altCount) return;
    MfsNode* tree = choice->alts[index - 1].tree;
    std::memmove(choice->alts + index - 1, choice->alts + index,
                 size_t(choice->altCount - index) * sizeof(MfsChoiceAlt));
    --choice->altCount;
    MfsTreeFree(tree);
    // Removal shifts the numbers of the later alternatives, so the selection is dropped whichever
    // one was taken out, and the caller has to select again.
    node->typeParam = 0;
    MfsMarkDirty(node);
}

// An alternative has no parent link to its choice, so marks made inside it end at its own root.
// This carries a mark on the selected one over to the choice, and so to the tree around it.
void MfsChoiceMarkDirty(MfsNode* choice) {
    MfsNode* selected = MfsChoiceSelected(choice);
    if (selected && selected->dirty) MfsMarkDirty(choice);
}

void MfsItemSetSize(MfsNode* node, int32_t width, int32_t above, int32_t descent) {
    if (!node || node->type != kMfsInlineItem) return;
    auto* item = static_cast<MfsItemNode*>(node);
    // A fixed size replaces an earlier measure callback, so the one set last holds. The size is
    // kept in the node's own metrics, which MfsItemCopy therefore copies as well.
    item->measure = nullptr;
    node->width = width;
    node->ascent = above;
    node->top = above;
    node->descent = descent;
    MfsMarkDirty(node);
}

void MfsItemSetMeasureCallback(MfsNode* node, int (*measure)(MfsNode*, MfsRenderContext*)) {
    if (!node || node->type != kMfsInlineItem) return;
    static_cast<MfsItemNode*>(node)->measure = measure;
}
