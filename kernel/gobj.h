// Objects: the common header of every sketch object (the class data of its object class follows
// it), the one path by which objects come into being (a construction applied to an ordered parent
// list, reusing an equal existing object where the construction allows), the links that tie an
// object into the current sketch (object list, drawing-layer ring, parent and child lists) and
// destruction.
//
// Invariants kept here, for the current sketch: an object is in the object list exactly when its
// list links are not kNoLink, and then it is in the ring of its category; every parent item of an
// object has the object among its children once per occurrence; the sketch's hiddenCount counts
// the listed objects whose hidden is exactly 1; every object holds its own live ObjRef.
#pragma once

#include <cstdint>

#include "geometry/constraint.h"
#include "kernel/arena.h"
#include "kernel/notify.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct ObjClassRow;
struct TupleCacheNode;

// A text style slot: the style record of a text group (eleven 16-bit attributes, 22 bytes).
using StyleSlot = MfsStyle;

// Bits of the 8-bit flags field.
inline constexpr uint8_t kGObjFlagHighlighted = 0x01;
inline constexpr uint8_t kGObjFlagPressed = 0x02;
inline constexpr uint8_t kGObjFlagLabelDragged = 0x10;  // its label is being dragged

// Creation status bits, as GObjCreate reports them. Callers test bits, never compare with 1.
inline constexpr uint16_t kStatusReused = 1;      // an equal existing object was returned
inline constexpr uint16_t kStatusShownAgain = 2;  // it was hidden and has been shown
inline constexpr uint16_t kStatusReversed = 4;    // its parents matched in reverse order

inline constexpr int kGObjLayerKeyUnplaced = -999999;  // layerKey of an area not yet ordered
inline constexpr int kGObjCategoryCount = 12;
inline constexpr int kGObjAreaCategory = 1;

struct GObj {
    // The fields that the dependents pass and the update loop read for every object come first,
    // so that they share the record's first cache line.
    GObj* listNext;           // null at the end of the list
    GObj* chainNext;          // scratch chain link, valid only inside the operation that built it
    ArenaList parents;        // ordered parents (ObjRef items), in the construction's order
    uint32_t visitMark;       // graph mark generation or list order number; 0 at creation
    int32_t constraint;       // construction row; 0 = free object
    int32_t hidden;           // 0 shown; 1 hidden by the user; 2, 3 tool steps; 4 hidden uncounted
    int32_t objClass;         // object class, 0 ... 19
    int32_t defined;          // nonzero when the object has a position or value
    int32_t toolIndex;        // -1, or the object's entry in the tool document that holds it
    uint32_t recomputeCount;  // +1 per recompute and per undo restore of stored state
    Rect16 bounds;            // screen bounds in sketch pixels, written when computed
    ArenaList children;       // objects that have this one among their parents (ObjRef), unordered
    // The label next: the update walk reads for every object whether it is shown (and a shown
    // one's stored place), so it follows the first cache line rather than lying further out.
    LabelText label;  // the object's label; zero at creation
    // Then what the redraw pass reads for each object of a drawing-layer ring.
    GObj* selNext;          // next selected object; kNoLink not selected, null the last
    GObj* ringPrev;         // drawing-layer ring neighbours; kNoLink = not in a ring. While the
    GObj* ringNext;         //   object is detached for undo, ringNext holds its list predecessor
    Rect16 extent;          // drawn extent, written only by classes with a view-dependent extent
    int32_t traced;         // nonzero: leaves a trace while it moves
    int32_t motionState;    // nonzero while a drag or motion moves it
    uint8_t flags;          // bits 0 highlighted, 1 pressed, 4 label dragged; display 2, 3, 6, 7
    int32_t genus;          // genus, 0 ... 89
    int32_t layerKey;       // order key in the area ring; kGObjLayerKeyUnplaced = not placed yet
    float opacity;          // fill opacity, 0 ... 1
    int32_t lineWidth;      // pen width style index; highlighted objects draw 2 pixels wider
    int32_t lineDash;       // dash style; highlighted objects draw with style 2
    int32_t pointSize;      // point size style index
    uint32_t styleFlags;    // bit 0: a class with property bit 0x20 may take opacity 0
    uint32_t colour;        // 0x00BBGGRR
    StyleSlot textStyle;    // style of the object's own text; zero at creation
    GObj* listPrev;         // object list neighbours; kNoLink in both while not listed
    uintptr_t updateFlags;  // scratch of update-list collection; 0 otherwise
    ArenaList values;       // construction values
    uint32_t markBits;      // marked-object bits; 0 at creation
    GObj* motionNext;       // link in the chain of moving objects; kNoLink when not in it
    int32_t preview;        // nonzero in an unfinished custom-tool result; hit tests skip it
    int32_t selectable;     // 1 at creation; 0 keeps it out of rectangle selection
    int32_t shadow;         // 1 for a shadow copy sharing its source's values list
    TupleCacheNode* tupleCache;  // head of the object's intersection-cache nodes
    ListenerList listeners;      // event 1 destroyed, 2 removed from the sketch, 3 inserted
    uint32_t parseStamp;         // the expression parser's stamp word
    ObjRef ref;                  // the object's own handle, freed with the record
};

// The "no link" value of the pointer links.
inline GObj* const kNoLink = reinterpret_cast<GObj*>(intptr_t(-1));

// The rules every module reads the header by.
// In the current sketch's object list.
inline bool GObjIsListed(const GObj* obj) {
    return obj->listNext != kNoLink;
}
// In the current sketch's selection.
inline bool GObjIsSelected(const GObj* obj) {
    return obj->selNext != kNoLink;
}
// Has a position or value and is shown (hidden 0).
inline bool GObjIsShownAndDefined(const GObj* obj) {
    return obj->defined && obj->hidden == 0;
}
// A row of the construction table.
inline bool GObjValidRow(int constraint) {
    return constraint >= 0 && constraint < kConstraintCount;
}

// The caller-made header prefix that creation copies. objClass is read only for constraint 0,
// genus only for constraints 0 and 90.
struct GObjTemplate {
    int32_t constraint;
    int32_t traced;
    int32_t hidden;
    int32_t objClass;
    int32_t genus;
    int32_t layerKey;
    float opacity;
    int32_t lineWidth;
    int32_t lineDash;
    int32_t pointSize;
    uint32_t styleFlags;
    uint32_t colour;
};

// The class table that creation, linking and destruction read: ObjClassTable, unless a test
// points it at a table of its own.
extern const ObjClassRow* GObjClassRows;

// --- Handles and typed lists ---

// The object's own handle.
inline ObjRef ObjRefOf(const GObj* obj) {
    return obj ? obj->ref : 0;
}
// Item i of an object list as an object; null for a 0 handle or an index outside the list.
GObj* GObjListAt(ArenaList list, int i);
// How many parents and children the object has (0 for an empty list).
inline int GObjParentCount(const GObj* obj) {
    return ArenaCountOf(obj->parents);
}
inline int GObjChildCount(const GObj* obj) {
    return ArenaCountOf(obj->children);
}
// Parent i of the object; null for an index outside its list.
inline GObj* GObjParentAt(const GObj* obj, int i) {
    return GObjListAt(obj->parents, i);
}
// Appends the object's handle (ArenaAppend); 1, or 0 with the list unchanged.
int GObjListAppend(ArenaList* list, GObj* obj);

// --- Allocation and creation ---

// A new record of the class's instance size from the kernel heap, with its handle and the header
// set from the template (links, motion and tool index -1, selectable 1, lists and counters 0,
// label zeroed). Genus, text style, bounds and class data are the caller's. Null when the record
// or its handle cannot be had.
GObj* GObjAlloc(const GObjTemplate* templ, int objClass);

// Creation by construction, for tools and commands: takes ownership of parents and values (freed
// on failure or reuse), builds the template from the construction row, the preference styles and
// the sketch colours and a style parent, then GObjCreateWithParents with reuse allowed. The
// object is not computed (GObjRecompute). Status receives 0 or kStatus* bits. Null on failure
// (out of memory, a refused initial datum, a failed undo record), leaving the sketch as before.
GObj* GObjCreate(int constraint, int hidden, ArenaList parents, void* data, ArenaList values,
                 int insert, int recordUndo, uint16_t* status);

// The creation core. label (null or a record to move into the object) and data follow the same
// ownership as parents and values. With allowReuse an equal object found by the construction's
// duplicate rule is returned instead (status kStatusReused, | kStatusReversed, | kStatusShownAgain
// when it was hidden and the template is shown). insert appends the object to the sketch's list;
// recordUndo records the creation as one undo action.
GObj* GObjCreateWithParents(const GObjTemplate* templ, void* data, ArenaList parents,
                            ArenaList values, LabelText* label, int insert, int recordUndo,
                            uint16_t* status, int allowReuse);

// The duplicate match of rule 1 ... 15 (rule 0 never matches). auxOnly: the new object is an
// auxiliary one (hidden 2 or more). reversed receives 1 when the parent lists matched in reverse.
GObj* GObjFindExisting(int rule, ArenaList parents, ArenaList values, int constraint, void* data,
                       int auxOnly, int* reversed);
// 1 when a point other than exclude lies on both a and b by construction, stored in found.
int GObjFindCommonPoint(GObj* a, GObj* b, GObj* exclude, GObj** found);
// 1 when a and b are the same transformation applied to possibly different first parents.
int GObjSameConstruction(GObj* a, GObj* b);
// 1 when b lies on a by construction (the incidence masks, followed down equal constructions).
int GObjHasParentIn(GObj* a, GObj* b);

// Records a creation as one undo action (type 1 new, or 8 shown again, then 28 with the
// selection). Nothing is recorded for a reused object that was not shown again. Returns obj, or
// null when the record cannot be allocated: a new object is then destroyed (removed from the
// sketch when inserted), a shown-again one hidden again (hidden 1).
GObj* GObjRecordCreateUndo(uint16_t status, GObj* obj, int inserted);

// --- Links ---

// Stores the list (an empty one is freed and stored as 0) and appends obj to each parent's
// children, in parent order. 1; or 0 with every link taken back and obj->parents 0, the list then
// still the caller's. Adds 1 to the structure counter.
int GObjSetParents(GObj* obj, ArenaList parents);
// Removes obj from each parent's children (the last item fills the hole); the parents list
// stays. Adds 1 to the structure counter.
void GObjUnlinkFromParents(GObj* obj);
// As GObjUnlinkFromParents for an object whose creation is taken back: a parent's child list
// left empty is freed too, so the parents are as before the creation.
void GObjUnlinkCreated(GObj* obj);
// Object-list links only: puts obj into the current sketch's list after `after` (null: at the
// start), or takes it out leaving its own links as they were. Nothing is told or counted.
void GObjListSpliceIn(GObj* obj, GObj* after);
void GObjListSpliceOut(GObj* obj);
// Links obj into a non-empty ring just after prev.
void GObjRingInsertAfter(GObj* prev, GObj* obj);
// Inserts obj in the object list after `after` (kNoLink: at the end; null: at the start), tells
// its listeners (3) and the marked slots, links it into its ring and counts it.
void GObjInsertInSketch(GObj* obj, GObj* after);
// Takes obj out of the selection, tells its listeners (2), stops its motions and button, unlinks
// it from the list and its ring and uncounts it. An object that is not listed keeps its links.
void GObjRemoveFromSketch(GObj* obj);
// Ring links: link by the category's order rules; unlink (an emptied ring becomes null, a removed
// head is replaced by its successor, a last-selected entry naming obj is cleared); both.
void GObjLinkToClassList(GObj* obj);
void GObjUnlinkFromClassList(GObj* obj);
void GObjRelinkClassList(GObj* obj);
// The drawing category 0 ... 11.
int GObjCategory(GObj* obj);
int GObjIsAreaCategory(GObj* obj);

// --- Style ---

// Copies the sketch's style slot of the class's text group into textStyle; captions and value
// texts also take the sketch colour of the object's colour category.
void GObjApplyStyleDefaults(GObj* obj);
// An object of text group 0 draws its label in its own style: the label takes textStyle and is
// measured again. Other objects are left as they are.
void GObjLabelTakesStyle(GObj* obj);
// For a defined, shown object: grows rect by its bounds and its label's rectangle.
void GObjUnionBounds(GObj* obj, Rect16* rect);
// A shown, laid-out label's rectangle from its stored place: the object's bounds corner moved by
// the label's position, its laid-out size, each side clamped to +-30000. 0 when the label is not
// shown or its layout is pending (width -1).
inline int GObjLabelStoredRect(const GObj* obj, Rect16* rect) {
    const LabelText& l = obj->label;
    if (!l.shown || l.width < 0) return 0;
    auto clamp = [](int v) { return int16_t(v > 30000 ? 30000 : v < -30000 ? -30000 : v); };
    const int left = obj->bounds.left + l.positionX, top = obj->bounds.top + l.positionY;
    *rect = {clamp(left), clamp(top), clamp(left + l.width), clamp(top + l.height)};
    return 1;
}
// The box an object paints, as update rectangles count it: its bounds and its shown label's
// rectangle (what GObjUnionBounds adds); 0 for an undefined or hidden object. A laid-out label is
// read from its stored place; only a shown label whose layout is pending goes to the label
// service, which lays it out.
inline int GObjPaintedBox(GObj* obj, Rect16* box) {
    if (!obj->defined || obj->hidden != 0) return 0;
    *box = obj->bounds;
    if (!obj->label.shown) return 1;
    Rect16 label;
    if (GObjLabelStoredRect(obj, &label) || LabelGetRect(obj, &label)) Rect16Union(box, &label);
    return 1;
}

// --- Destruction ---

// Frees the object: intersection cache, label, parent links, (removeFromSketch) its place in the
// sketch, its place in the selection, marked slots, listeners (told 1), class data, (freeLists)
// its lists, its handle and its record.
void GObjDestroy(GObj* obj, int removeFromSketch, int freeLists);

// --- Batches ---

// The batch's item source: object i and its status, or null when it cannot be had.
using GObjBatchGetter = GObj* (*)(int index, void* user, uint16_t* status);
// Undoes item i (called last first).
using GObjBatchRollback = void (*)(int index, void* user, GObj* obj, uint16_t status);

inline constexpr int kBatchNoUndo = -999;  // nameIndex: record nothing

// Creates count objects as one user action (see the source for the steps). nameIndex is the undo
// record's name index, -1 from the selection, kBatchNoUndo for none. Returns the last object the
// getter gave, or null when a getter, the pairs array or the undo record failed; every pair is
// then rolled back (without the pairs array, each item is asked of the getter again for that).
// hideFirstParents hides each result's shown first parent with 4, except one that the batch itself
// showed again.
GObj* GObjBuildBatch(int selectResult, int hideFirstParents, int count, GObjBatchGetter getter,
                     GObjBatchRollback rollback, void* user,
                     int nameIndex);  // The standard rollback is BatchRollbackItem (batch.h).
