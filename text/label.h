// Object labels: the label record of every object (LabelText, kept in GObj::label), the levels by
// which a label's text is chosen, derived names built from the parents' labels, the passing on of
// a renamed label to the objects whose names and texts quote it, showing and hiding labels, the
// conversion of label text into markup, automatic names from the per-sketch alphabets, and the
// stored records of labels and name counters.
//
// Invariants: a label's text is inline (length 0, at most 4 units and a terminator) or a heap
// buffer of length units plus a terminator owned by the record; a stored level is never lowered by
// a rebuild; level 8 stands only while the label's dependents are being renamed, and every such
// walk restores the level it found. User-interface thread only; the current sketch is the object's.
#pragma once

#include <cstdint>

#include "text/textsvc.h"

struct DrawPort;
struct GObj;
struct MfsNode;
struct PickleContext;
struct SketchRecord;

// Longest label text, in UTF-16 units.
inline constexpr int kLabelTextMax = 256;
// The anchor parameter of a label not placed yet.
inline constexpr double kLabelNotPlaced = 9101966.0335;

// Label levels: how the text was chosen. A higher level is never replaced by a lower one.
inline constexpr int kLabelProvisional = 0;  // a name from the provisional alphabet (record 20)
inline constexpr int kLabelNumbered = 1;     // "#1", "#2" ... or a button's caption
inline constexpr int kLabelDerived = 2;      // built from the parents' labels
inline constexpr int kLabelMeasured = 3;     // asks for a measurement's automatic name
inline constexpr int kLabelDescribed = 4;    // derived name, plot equation or button caption
inline constexpr int kLabelAutomatic = 6;    // the next name of the object's alphabet
inline constexpr int kLabelTyped = 7;        // typed by the user
inline constexpr int kLabelRebuilding = 8;   // while the label's dependents are renamed

// The bit-flag mark of objects whose texts must update after a rename (bit 4 of markBits).
inline constexpr int kLabelRenamedMark = 29;
// Alphabet record of provisional names.
inline constexpr int kLabelProvisionalRecord = 20;

// --- The record --------------------------------------------------------------------------------

// Zeroes the record and stores a copy of the zero-terminated text (cut at kLabelTextMax), level 6.
// Returns 0, or 100 when out of memory (the text is then empty).
int LabelTextInit(const char16_t* text, LabelText* record);
// The record's text (always terminated) and its length in units.
const char16_t* LabelRecordText(const LabelText* record, int* length);

// Brings the label up to level (LabelBuild, with propagation) when its level is lower; returns
// the result code.
int LabelNeedText(int level, GObj* obj);

// Stores the zero-terminated text (cut at kLabelTextMax) as the label. Nothing happens when it
// equals the current text (result 0). Otherwise the tree is dropped and the size marked stale, the
// class relays the object out, a shown label is re-anchored and its old and new rectangles
// invalidated, and with propagate the change is passed on. 0, or 100 when out of memory: the label
// is then empty.
int LabelSetText(GObj* obj, const char16_t* text, int propagate);
// A text typed by the user: level 7, then LabelSetText with propagation. invalidate also
// invalidates the shown label afterwards. Returns LabelSetText's result.
int LabelSetTextUser(GObj* obj, const char16_t* text, int invalidate);

// Shows or hides the label (a polygon named by its vertices shows or hides theirs instead). A
// label shown below level 3 gets a new name; a point given (point non-null) places the label's
// lower right corner just up and left of it. A change of the shown flag marks the document
// modified and, on the front sketch, the label menu group dirty.
void LabelShow(GObj* obj, int show, const Point16* point, int invalidate);

// The label's relayout (the relayout handler of text group 0): for a shown label of a visible,
// defined object the tree is laid out, its size stored and the offset kept in range; otherwise the
// size is marked stale.
void LabelRelayout(GObj* obj);
// Draws the label's tree (built first when missing) in the label style with its box corner at
// (x, y): the baseline lies the tree's extent above it below y. relayout lays the tree out again
// first. Without a port the tree is only laid out, on the current view's port, and its size
// stored: width the tree's width plus its italic overhang, height its extent above and below.
void LabelDraw(GObj* obj, DrawPort* port, int x, int y, int relayout, float opacity);
// Draws the label's tree, laid out before, in style rather than the label's own, as LabelDraw
// places it; nothing without a tree.
void LabelDrawInStyle(GObj* obj, DrawPort* port, int x, int y, float opacity,
                      const MfsStyle& style);

// --- Derived names -----------------------------------------------------------------------------

// The first and last parent whose labels make the object's derived name; last < first for none.
void LabelParentRange(GObj* obj, int* first, int* last);
// The derived name into out (kLabelTextMax + 1 units, terminated): the range's labels, brought to
// level 2, each with a prime for images (or when prime is set), separated by "|" when a label
// is not simple. Returns 0 or the result code of a parent that could not be named.
int LabelDerivedName(GObj* obj, char16_t* out, int prime);
// 1 when the label of a or b, brought to level 2, is not simple (a first).
int LabelPairNeedsSeparator(GObj* a, GObj* b);
// 1 when the text is simple: one unit, one unit and one bracketed subscript ending the text, or
// one unit followed only by primes.
int LabelTextIsSimple(const char16_t* text, int length);
// 1 when the object's name stands for its parents' names.
int LabelFollowsParents(GObj* obj);
// The derived or descriptive name of an object into out (kLabelTextMax + 1 units): true when the
// object is named after its parents (or is a plot, a derivative, a button or an angle mark),
// with *result the result code; false otherwise (out is then empty).
bool LabelDescribe(GObj* obj, char16_t* out, int* result, int derived);
// Shows the labels of the parents a derived name is built from: parents that are themselves named
// after their parents (below level 3) are walked in turn, the others shown. The first parent is
// skipped for constructions whose name skips it.
void LabelShowParents(GObj* obj);
// The same for the parents of the name range of a level-2 label; then shows the object's own label
// when its level is above 1.
void LabelShowRangeParents(GObj* obj);
// 1 when every vertex of a polygon is visible and each typed vertex label is simple.
int LabelParentsSimple(GObj* obj);
// Shows or hides every vertex label of a polygon; answers LabelParentsSimple.
int LabelShowVertexLabels(GObj* obj, int invalidate, int show);

// The dispatch point of the label-dependency operations (the class's text-record operations):
// whether the object must update (mode 1: the object or its parent changed; 2: a parent was
// updated), and the update. Tests may install an override; null restores the class rows.
struct LabelDependencyOps {
    int (*mayRecompute)(GObj* obj, int mode);  // null: the object has no such operation
    void (*recompute)(GObj* obj);
};
using LabelDependencyLookup = LabelDependencyOps (*)(GObj* obj);
LabelDependencyLookup LabelDependencyOverride(LabelDependencyLookup lookup);

// --- Markup ------------------------------------------------------------------------------------

// (Re)builds the label's markup tree from its text; a failure leaves the tree null.
void LabelBuildTree(GObj* obj);
// Frees the tree and marks the size stale.
void LabelTreeFree(GObj* obj);
// A deep copy of the label's tree (built first), or null.
MfsNode* LabelCopyTree(GObj* obj);
// The markup of text[start ... end) with bracketed subscripts, appended to parent when given.
// mnemonic (may be null) receives the first "&" character taken as a mnemonic (0 for none; only
// looked for when *mnemonic is -1 on entry). Null when out of memory.
MfsNode* LabelBuildMarkup(const char16_t* start, const char16_t* end, MfsNode* parent,
                          int32_t* mnemonic, int italic);
// The runs of a text without subscripts, as a normalised row (an empty leaf for an empty text).
MfsNode* LabelTextToMarkup(int length, const char16_t* text, int32_t* mnemonic, int italic);
// The subscript brackets of text[start ... end): true with the "[" and its matching "]".
bool LabelFindSubscript(const char16_t* start, const char16_t* end, const char16_t** open,
                        const char16_t** close);
// The escape that text begins with: its replacement node (null when text begins with none or the
// replacement's markup does not read), the escape's length and whether the replacement is
// upright text.
MfsNode* LabelMatchEscape(const char16_t* text, const char16_t* end, int* length, int* upright);
// Replaces in place, repeatedly, the first {name} escape whose replacement is plain text; stops
// where a longer replacement would pass capacity (units, terminator included). True when
// something was replaced.
bool LabelExpandEscapes(char16_t* text, int capacity);
// Replaces a typed character by its substitute (p, P: pi; t, T: theta); true when replaced.
bool LabelMapTypedChar(char16_t* ch);
// For a typed label of a button, stores ch as the button's mnemonic unless it is 0, a space,
// "!", "+", "-" or half of a surrogate pair; true when stored.
bool LabelSetMnemonic(char16_t ch, GObj* obj);
// Where the escape pairs are read from (item 2k the escape, 2k + 1 its replacement; an empty
// escape ends the table): string group 23, unless a test installs a source. Null restores it.
using LabelEscapeSource = int (*)(int item, char16_t* buffer, int capacity);
LabelEscapeSource LabelEscapeSourceOverride(LabelEscapeSource source);

// --- Automatic names ---------------------------------------------------------------------------

// The alphabet record of the object's kind.
int LabelStyleClass(GObj* obj);
// Writes the next name of alphabet record (0 ... 20) into out (41 units, terminated) and
// advances that record's counters in the current sketch. Returns the name's length.
int LabelAutoName(char16_t* out, int record);
// The next automatic name of the object's alphabet into out; *level becomes 6.
int LabelNextName(GObj* obj, char16_t* out, int* level);
void LabelCopyAlphabets(SketchRecord* destination, const SketchRecord* source);

// --- Bodies of the text-service entries (the default TextServices record) -------------------

void LabelTextFreeBody(LabelText* label);
const char16_t* LabelGetTextBody(GObj* obj, int level, int* length);
int LabelBuildBody(GObj* obj, int level, const char16_t* text, int propagate, int derived);
void LabelInitObjectBody(GObj* obj);
int LabelIsShownBody(GObj* obj);
void LabelAutoShowPointBody(GObj* obj);
// Stores the object's derived or descriptive name when LabelDescribe gives one and the label is
// not above it; returns the level stored (2 or 4), or 0.
int LabelDescribeBody(GObj* obj);
// Raises the label to an automatic name (level 6); 1 when stored.
int LabelAutoNameBody(GObj* obj);
int LabelGetNameAndTextBody(char16_t* out, GObj* obj, int form, int level, int capacity,
                            int terminate);
void LabelPropagateChangeBody(GObj* obj);
// While held (holds nest), the updates of texts that a rename concerns wait; the last release
// runs them. Held while a caption builds an object's name, so that no text reads it half-built,
// and while a locus holds its driver, so that no text reads the driver at a sample.
void LabelHoldUpdates();
void LabelReleaseUpdates();
void LabelLoadAlphabetsBody(SketchRecord* sketch);

// --- Stored records ----------------------------------------------------------------------------

// Moves a label between an object (object side: obj's label), a free LabelText (memory side: the
// cursor points at one) and a stored record (record side). Pass 1 measures the destination. Codes:
// 0; 9 a text not converted exactly; 12 a stored level above 8; 13 a level above 8 written for
// the previous document version; 31 another pass; 39 a record too short for its fields or text;
// 100 out of memory.
int LabelPickle(PickleContext* ctx);
// The counters of alphabet record index (0 ... 20) as a 6-byte record {u16 letter, u16
// subscript, u16 0}, with the current sketch. Reading needs 6 bytes (else 39), more gives 4, and
// the numbered counter restarts at 1.
int LabelCounterPickle(PickleContext* ctx, int index);
// The previous document form: 13 entries of 6 bytes for the records 0 ... 10, 20, 12, applied
// only when every letter is at most 512 and every subscript at most 32768.
int LabelCountersPickle(PickleContext* ctx);
