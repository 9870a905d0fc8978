// Markup node tree: the records of a formatted text, the table MfsNodeType of the 18 node types
// through which everything type-specific is reached, and the life of a node (creation, freeing,
// copying), the structural edits, dirty marking, caret recounting and the normalisation driver.
//
// Invariants: a node's parent link names the node whose child list holds it, and a root has no
// parent and no siblings; dirty state 2 on a node means some descendant has state 1 or 2;
// whoever holds a root owns the whole tree and frees it with MfsFreeTree. The alternatives of a
// choice are separate roots owned by the choice. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/textsvc.h"

struct Rect16;
struct MfsParseState;
struct MfsWriteState;
struct MfsRequest;       // a position request; its fields belong to the caret-geometry module
struct MfsSplitRequest;  // a wrap split request; likewise

// Type numbers: rows of MfsNodeType.
enum MfsType : int32_t {
    kMfsRow = 0,
    kMfsColumn = 1,
    kMfsParens = 2,
    kMfsSquare = 3,
    kMfsCurly = 4,
    kMfsBars = 5,
    kMfsRadical = 6,
    kMfsText = 7,
    kMfsFraction = 8,
    kMfsStyleSpan = 9,
    kMfsSuperscript = 10,
    kMfsSymbol = 11,
    kMfsSubscript = 12,
    kMfsEmpty = 13,
    kMfsArgument = 14,
    kMfsChoice = 15,
    kMfsForeign = 16,
    kMfsInlineItem = 17,
    kMfsTypeCount = 18,
};

// Creation parameter of an empty leaf made by a wrap split.
inline constexpr intptr_t kMfsWrapPiece = -3;

// The fields every node begins with.
struct MfsNode {
    int32_t type;              // row of MfsNodeType, 0 to 17
    MfsNode* firstChild;       // first child, or null
    MfsNode* next;             // next sibling under the same parent, or null
    intptr_t param;            // creation parameter; a choice's sub-value; -3 marks a wrap piece
    int32_t dirty;             // 0 laid out, 1 measure again, 2 a descendant must be measured
    int32_t layoutChildCount;  // children seen by the last layout pass
    MfsNode* parent;           // parent, or null for a root
    int32_t structureChanged;  // 1 when this node or its subtree must be normalised
    int16_t x;                 // origin's offset from the parent's origin, pixels
    int16_t y;                 // baseline's offset from the parent's baseline, downwards
    int32_t width;             // advance width, pixels
    int32_t overhang;          // italic lean past the width, pixels
    int32_t ascent;            // ascent for aligning neighbours, pixels
    int32_t top;               // extent above the baseline, pixels
    int32_t descent;           // extent below the baseline, pixels
    int32_t caretCount;        // caret steps inside the node
    int32_t typeParam;         // alignment, symbol code, selected choice, bracket mode, rule
};

// Column (type 1): typeParam is the alignment, 0 left, 1 centred, 2 right.
struct MfsColumnNode : MfsNode {
    int32_t wrapWidth;    // 0 no wrapping; -1 automatic; else the width in pixels
    int32_t wrapMode;     // 1: a row wider than the wrap width widens it; 0: it stays wider
    int32_t rowCapacity;  // allocated entries of rowValues (a multiple of 32)
    int32_t rowCount;     // entries in use: one per row boundary
    uint16_t* rowValues;  // per boundary: 0 hard break, 1 soft break, else the removed char
};

// Brackets and radical (types 2 to 6): typeParam is the drawing mode 0, 1 or 2.
struct MfsBracketNode : MfsNode {
    int32_t leftWidth;     // width left of the content
    int32_t glyphHeight;   // mode 2: enlarged glyph height; mode 0: stroke height
    int32_t stroke;        // mode 2: enlarged font's descent; mode 0: stroke thickness
    int32_t innerGap;      // mode 0: gap between stroke and content
    int32_t outerGap;      // mode 0: gap outside the stroke
    int32_t barThickness;  // mode 0
    int32_t radicalRise;   // mode 0
};

// Text run (type 7), and the shape of the empty leaf (13) and the foreign element (16), which
// never hold text.
struct MfsTextNode : MfsNode {
    char16_t* text;    // zero-terminated UTF-16 owned by the node; null for no text
    int32_t length;    // units
    int32_t capacity;  // units allocated (length + 17 when set)
    uint32_t shaping;  // the drawing services' font cache word (TextFontCache); 1 to remake
};
inline constexpr uint32_t kMfsShapingStale = 1;

// Fraction (type 8): typeParam is the rule thickness.
struct MfsFractionNode : MfsNode {
    int32_t sideSpace;  // space beside the wider child, pixels
};

// Style span (type 9).
struct MfsStyleNode : MfsNode {
    MfsStyle style;
};

// One alternative of a choice.
struct MfsChoiceAlt {
    MfsNode* tree;     // a separate root owned by the choice
    int32_t relayout;  // 1 when the tree must be laid out again
};

// Choice (type 15): typeParam is the selected alternative, 1-based, 0 for none.
struct MfsChoiceNode : MfsNode {
    int32_t altCapacity;  // entries allocated (5 at creation, grown by 5)
    int32_t altCount;     // entries in use
    MfsChoiceAlt* alts;
};

// Inline item (type 17): an object placed in a text by its owner, reached through callbacks.
struct MfsItemNode : MfsNode {
    int32_t leadingIsText;                                // 1 at creation
    int32_t trailingIsText;                               // 1 at creation
    int (*measure)(MfsNode* node, MfsRenderContext* rc);  // sets the size; null keeps it
    void (*draw)(MfsNode* node, MfsRenderContext* rc);    // null draws a placeholder
    MfsNode* (*tree)(MfsNode* node);                      // new tree standing for the item, or null
    void (*release)(MfsNode* node);                       // releases the caller data
    int (*copy)(MfsNode* to, const MfsNode* from);        // copies the caller data; 0 on failure
    uintptr_t data[4];                                    // caller words
};

// Bits of MfsNodeTypeRow::flags.
inline constexpr uint32_t kMfsEndInLastChild = 1;  // end caret after the last child
inline constexpr uint32_t kMfsWordRunMember = 2;   // word selection continues through the node
inline constexpr uint32_t kMfsTransparent = 4;     // last-leaf searches descend through it

// One row of MfsNodeType. A null slot is a method the type does not have.
struct MfsNodeTypeRow {
    size_t instanceSize;  // record size of the type; 0 for the argument, never a node
    uint32_t flags;
    // (node, 1 leading / 0 trailing, in/out vertical offset, out ascent): 1 when that edge is text.
    int (*edgeQuery)(MfsNode* node, int leading, int* dy, int* ascent);
    // Computes the metrics and the children's offsets; 1 when any metric changed.
    int (*measure)(MfsNode* node, MfsRenderContext* rc);
    void (*draw)(MfsNode* node, MfsRenderContext* rc);
    int (*init)(MfsNode* node);   // fills the type fields; 0 refuses the node
    void (*free)(MfsNode* node);  // releases the type's own storage, not the children
    int (*request)(MfsNode* node, MfsRequest* request);
    // (in/out node, context, point relative to the node, out flag): the caret position.
    int (*pointToCaret)(MfsNode** node, MfsRenderContext* rc, int x, int y, int* flag);
    // Caret position at which the child begins, relative to the node's own start.
    int (*childCaretPos)(MfsNode* node, MfsNode* child);
    // The style changes that apply inside the child.
    void (*styleBeforeChild)(MfsNode* node, MfsNode* child, const MfsStyle* inherited,
                             MfsStyle* out);
    // Restructures the node after edits; returns the node now standing in its place.
    MfsNode* (*normalize)(MfsNode* node, const MfsStyle* inherited);
    // (narrow text, out first part, out second part, out caret target): a new node, or null.
    MfsNode* (*newForEditor)(const char* text, MfsNode** first, MfsNode** second,
                             MfsNode** caretTarget);
    // (type, out node, parent, state): reads the element body; result 0 to 3 or a callback code.
    int (*parse)(int type, MfsNode** out, MfsNode* parent, MfsParseState* state);
    void (*write)(MfsNode* node, MfsWriteState* state);  // the element body after the letter
    void (*writePlain)(MfsNode* node, MfsWriteState* state);
    int (*copy)(MfsNode* to, const MfsNode* from);  // copies the type fields; 0 on failure
    int (*needsParens)(MfsNode* node);
    int isStructure;  // 1 for the types the editor treats as one structure
    int (*splitAtWidth)(MfsNode* node, MfsSplitRequest* request);
    void (*recount)(MfsNode* node);  // caret count from the children
    int laysOutChildren;             // 1 when measure lays out the children itself
    char16_t letter;                 // the markup letter
};

extern const MfsNodeTypeRow MfsNodeType[kMfsTypeCount];

// The row for a type number; null outside 0 to 17.
const MfsNodeTypeRow* MfsTypeRow(int type);

// --- Creation and freeing ---------------------------------------------------------------------

// A new node of the type, appended under the parent when one is given, or null when the memory
// or the type's init refuses. The node and its parent chain are marked dirty.
MfsNode* MfsNewNode(int type, MfsNode* parent, intptr_t param);
// The markup tree's own free (the default TextServices entry stands behind MfsFreeTree): frees
// the children, unlinks the node from its parent (parent and ancestors get structure changed,
// the parent is marked dirty), runs the type's free method and releases the record. Null is
// ignored.
void MfsTreeFree(MfsNode* node);
// A deep copy without a parent, or null; a failure frees the partial copy.
MfsNode* MfsCopyTree(const MfsNode* node);
// An unlinked node of the same type and creation parameter with the type fields copied, without
// the children; null on failure.
MfsNode* MfsNewLike(const MfsNode* node);
// A row holding one empty leaf, under the parent when given; null on failure (nothing left made).
MfsNode* MfsNewRowWithEmpty(MfsNode* parent);
// A style span (style copied in) holding a row holding an empty leaf; returns the row and the
// span in *styleNode. Null on failure, nothing left made.
MfsNode* MfsNewStyledRow(MfsNode* parent, const MfsStyle* style, MfsNode** styleNode);

// --- Links and edits --------------------------------------------------------------------------

// Appends the node as the parent's last child; a null parent leaves the node alone.
void MfsAppendChild(MfsNode* parent, MfsNode* node);
// Puts newNode in old's place and makes old its only child; marks both dirty.
void MfsWrapNode(MfsNode* old, MfsNode* newNode);
// Puts newNode (or nothing) in old's place under parent; old keeps no links.
void MfsReplaceChild(MfsNode* old, MfsNode* newNode, MfsNode* parent);
// Replaces the node by its children in order, then frees it.
void MfsDissolveNode(MfsNode* node);
// A new row in the anchor's place holding node and anchor (node first when before is set).
// Returns 1, or 0 leaving everything as it was.
int MfsInsertBeside(MfsNode* node, MfsNode* anchor, int before);
// As MfsInsertBeside, the new row taken from *spare (set to null) when one is given there, so
// that an edit that allocated it beforehand cannot fail here.
int MfsInsertBesideUsing(MfsNode* node, MfsNode* anchor, int before, MfsNode** spare);
MfsNode* MfsLastLeaf(MfsNode* node);
MfsNode* MfsLastLeafInRow(MfsNode* node);
// The node's box relative to its root; 0 (box not valid) while the node or an ancestor is dirty.
int MfsNodeRect(Rect16* rect, const MfsNode* node);
void MfsBracketChars(int type, char16_t* open, char16_t* close);
int MfsNeedsParens(MfsNode* node);
// Sets the type parameter and marks the node dirty.
void MfsSetParam(MfsNode* node, int32_t value);
// The children of a node, counted.
int MfsChildCount(const MfsNode* node);

// --- Dirty marking, recounting, normalisation -------------------------------------------------

void MfsMarkDirty(MfsNode* node);
void MfsMarkTreeDirty(MfsNode* node);
void MfsMarkStructureChanged(MfsNode* node);
void MfsRecountTree(MfsNode* node);
MfsNode* MfsNormalize(MfsNode* root, const MfsStyle* inherited);

// --- Leaves -----------------------------------------------------------------------------------

// Longest text a run takes: its capacity (length + 17) must stay within int32_t.
inline constexpr int32_t kMfsMaxTextLength = INT32_MAX - 17;

MfsNode* MfsNewTextNodeW(MfsNode* parent, const char16_t* text, int32_t length);
// Narrow text is widened one unit per byte (Latin-1).
MfsNode* MfsNewTextNodeA(MfsNode* parent, const char* text, int32_t length);
// Replace a run's text; 1 on success (also when unchanged), 0 on failure leaving the text.
int MfsSetTextW(MfsNode* node, const char16_t* text, int32_t length);
int MfsSetTextA(MfsNode* node, const char* text, int32_t length);
int MfsSetTextWz(MfsNode* node, const char16_t* text);
int MfsAppendText(MfsNode* node, const char16_t* text, int32_t length);
// A run converted from bytes in the encoding, or a left-aligned column of one run per line
// (an empty line an empty leaf) when the bytes hold line breaks. *lossy (when given) tells of
// an inexact conversion. Null on failure.
MfsNode* MfsNewTextFromBytes(MfsNode* parent, const char* bytes, int32_t length, int encoding,
                             int* lossy = nullptr);
MfsNode* MfsNewPlaceholderRun(MfsNode* parent);
MfsNode* MfsNewSymbolNode(MfsNode* parent, int32_t code);
// Appends an alternative (owned by the choice from then on) and returns the new count, or 0 when
// it cannot grow (the tree stays the caller's).
int MfsChoiceAddAlternative(MfsNode* choice, MfsNode* tree);
// Frees alternative index (1-based), closes the gap, selects none and marks the choice dirty.
void MfsChoiceRemoveAlternative(MfsNode* choice, int index);
// The selected alternative's tree, or null.
MfsNode* MfsChoiceSelected(const MfsNode* choice);
// Marks the choice dirty when its selected alternative is.
void MfsChoiceMarkDirty(MfsNode* choice);
// Sets an inline item's size (width, height above the baseline, descent), drops its measure
// callback and marks it dirty.
void MfsItemSetSize(MfsNode* item, int32_t width, int32_t above, int32_t descent);
void MfsItemSetMeasureCallback(MfsNode* item, int (*measure)(MfsNode*, MfsRenderContext*));
