// The object class table: one row per object class (0 ... 19) with the attributes and function
// slots through which the kernel draws, hit-tests, stores, transforms, labels and colours an
// object, the text-group table, and the default methods that several classes share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/slots.h"
#include "kernel/gobj.h"

struct TextRecordOps;

inline constexpr int kObjClassCount = 20;

// Object class numbers: the rows of the class table.
inline constexpr int kClassText = 0;  // captions, coordinate and equation texts, dynamic texts
inline constexpr int kClassPoint = 1;
inline constexpr int kClassStraight = 2;  // segments, rays, lines
inline constexpr int kClassCircle = 3;
inline constexpr int kClassPolygon = 4;
inline constexpr int kClassInterior = 5;  // circle interiors
inline constexpr int kClassSampled = 6;   // loci, plots
inline constexpr int kClassMeasure = 7;
inline constexpr int kClassCoordSystem = 8;
inline constexpr int kClassAxis = 9;
inline constexpr int kClassButton = 10;
inline constexpr int kClassCalc = 11;  // calculations, parameters, functions
inline constexpr int kClassArc = 12;
inline constexpr int kClassArcArea = 13;  // sectors and arc segments
inline constexpr int kClassIterRule = 14;
inline constexpr int kClassIterImage = 15;
inline constexpr int kClassPicture = 16;
inline constexpr int kClassTable = 17;
inline constexpr int kClassAngleMark = 18;
inline constexpr int kClassSegmentMark = 19;
inline constexpr int kViewClassNone = 10;
inline constexpr int kTextGroupCount = 6;
inline constexpr int kTextGroupNone = 8;
inline constexpr int kLayerPerObject = 13;  // the layer is decided per object
inline constexpr int kObjClassStoredOther = 21;

// Path predicate values besides a function.
inline constexpr int8_t kPathNever = 0;
inline constexpr int8_t kPathAlways = -1;
inline constexpr int8_t kPathByFunction = 1;

// Placement kinds.
inline constexpr uint8_t kPlaceTextBox = 0;
inline constexpr uint8_t kPlaceButton = 1;
inline constexpr uint8_t kPlaceGeometric = 3;

// Class flags.
inline constexpr uint32_t kObjClassThinPen = 0x01;       // new objects: lineWidth 1, lineDash 2
inline constexpr uint32_t kObjClassRecomputeAll = 0x02;  // the recompute-all command recomputes it
inline constexpr uint32_t kObjClassListedInOldText =
    0x04;                                                 // a dynamic text of version 4 may list it
inline constexpr uint32_t kObjClassNoCaptionArgs = 0x08;  // captions take no text arguments from it

// Property bits of slot 21.
inline constexpr uint32_t kObjPropStyle = 0x01;
inline constexpr uint32_t kObjPropColour = 0x02;
inline constexpr uint32_t kObjPropDash = 0x04;
inline constexpr uint32_t kObjPropWidth = 0x08;
inline constexpr uint32_t kObjPropPointSize = 0x10;
inline constexpr uint32_t kObjPropEdges = 0x20;
inline constexpr uint32_t kObjPropOpacity = 0x40;

struct ObjClassRow {
    uint8_t classNo;                   // 0: equal to the row
    size_t instanceSize;               // 1: bytes of the class's object record, header included
    uint8_t viewClass;                 // 2: ViewClassTable row, or kViewClassNone
    ObjDrawFn draw;                    // 3
    ObjDrawFn drawSelected;            // 4: null for classes that cannot be selected
    ObjDrawFn drawScaled;              // 5: draws at the print scale and restores the geometry
    ObjRelayoutFn relayout;            // 6
    ObjHitTestFn hitTest;              // 7
    ObjRectTestFn rectTest;            // 8: null = never
    ObjInitDataFn initData;            // 9
    ObjReleaseFn release;              // 10
    ObjPickleFn pickleState;           // 11: null = no state
    ObjSaveHookFn saveHook;            // 12
    ObjDuplicateFn duplicate;          // 13: null = cannot be duplicated
    ObjIterateFn iterate;              // 14
    ObjTransformFn transform;          // 15: null = not transformable
    uint8_t imageClass;                // 16: class of an image of such an object
    ObjPickleFn storedRecord;          // 17
    ObjPredicateFn hasLabel;           // 18
    ObjOpacityFn defaultOpacity;       // 19
    uint8_t layer;                     // 20: drawing layer 0 ... 11, or kLayerPerObject
    ObjMaskFn propertyMask;            // 21
    uint8_t screenAnchored;            // 22: placed by a screen position of its own
    uint8_t secondRectExtent;          // 23: drawn area is the second rectangle
    uint8_t textGroup;                 // 24: 0 ... 5, or kTextGroupNone
    int8_t pathRule;                   // 25: kPathNever, kPathAlways, kPathByFunction
    ObjPredicateFn pathFn;             // 25: the deciding function for kPathByFunction
    uint8_t placement;                 // 26: kPlace...
    ObjTextArgsFn textArgs;            // 27
    const TextRecordOps* textRecords;  // 28
    ObjColourFn colourCategory;        // 29
    ObjTrackFn trackHandle;            // 30
    ObjAnchorFn anchor;                // 31
    uint32_t classFlags;               // 32: kObjClass... bits
};

extern const ObjClassRow ObjClassTable[kObjClassCount];
// The relayout handler of each text group.
extern const ObjRelayoutFn TextGroupTable[kTextGroupCount];

// Default methods shared by several classes.
// 1 when the screen point lies inside the object's bounds, edges included.
int ObjClassBoxHitTest(Point16 pt, GObj* obj);
// 1 when the rectangle overlaps the object's bounds.
int ObjClassBoxHitRect(const Rect16* r, GObj* obj);
// Maps the centre of source's bounds through map and moves target's bounds by the difference
// between the mapped centre and target's centre, each offset rounded and clamped to +-30000;
// the bounds saturate at the 16-bit range.
void ObjClassBoxTransform(GObj* source, GObj* target, const XformParams* params, XformPointsFn map);
// The default state record: the screen box as four 16-bit values (left, top, right, bottom),
// little-endian. Reading a record shorter than 8 bytes gives 39 and changes nothing; a longer
// one is read with 4. Pass 1 measures 8 bytes.
int ObjClassPickleState(PickleContext* ctx);
// Copies the box between an object and 8 bytes of a record (toRecord 1: object to record).
void ObjClassCopyBox(GObj* obj, uint8_t* record, int toRecord);
// A state record of count (1 ... 6) doubles that lie one after another in the class data at
// offset bytes from the object's start, stored little-endian. Measures 8 count bytes; a stored
// record shorter than that gives 39 and changes nothing, a longer one is read with 4; an object
// side without its object, or a side without its bytes, gives 101. *readInto receives the object
// whose doubles were replaced (a transfer into an object or an exchange), else null, so that the
// caller rebuilds what derives from them.
int ObjClassPickleDoubles(PickleContext* ctx, size_t offset, int count, GObj** readInto);
// A new object of the same class and genus, defined, not listed, owning copies of the parent and
// values lists (never a shadow: destroying it frees only its own lists). Null when memory runs out,
// with both copies released.
GObj* ObjClassClone(void* context, GObj* obj);
int ObjClassHasLabel(GObj* obj);
int ObjClassNoLabel(GObj* obj);
float ObjClassOpaque(GObj* obj);
// The preference's interior opacity for objects of drawing layer 1, else 1.
float ObjClassAreaOpacity(GObj* obj);
// 0x0f, or 0x0d for an image coloured by a parameter (construction row 89).
uint32_t ObjClassCurveMask(GObj* obj);
// 0x41, plus 0x02 unless a row-89 image, plus 0x08 with styleFlags bit 0, plus 0x20 for a genus
// below 77 under the polygon genus 15.
uint32_t ObjClassAreaMask(GObj* obj);
int ObjClassColourCurve(GObj* obj);  // 2
int ObjClassColourArea(GObj* obj);   // 3
// With the current sketch's random-interior switch on and a palette of at least 2 colours,
// draws up to 10 indices with the kernel generator and makes the colour at the first index
// inside the palette the sketch's interior colour (category 3). Returns 1 when it set one.
int ObjClassPickRandomColour(const uint32_t* palette, int count);
// The attachment point from the bounds: x at the middle (type 0), one third (1) or two thirds
// (2) of the width, y at the middle. Inside the current sketch's window: 1 (0 for type 2).
// Otherwise the centre of the part of the bounds inside the window (of the window when they do
// not meet) and 0.
int ObjClassAnchorPoint(GObj* obj, int type, Point16* out);
int ObjClassAnchorDefault(GObj* obj, int type, Point16* out);
// 1 when a tool owns the object (it is an entry of a tool document).
int ObjClassToolOwned(GObj* obj);
// Unless a tool owns the object, calls its class's text-group handler.
void ObjClassTextDispatch(GObj* obj);
// Unless a tool owns the object, calls the text-group handler; with invalidate set it also
// invalidates the object (and the label of text groups 0 and 5) before and after.
void ObjClassRelayout(int invalidate, GObj* obj);
// Applies a style record to an object (see objclass.cpp). Callers without a size step pass 0.
void ObjClassApplyStyle(int sizeStep, GObj* obj, const StyleSlot* style);
// The style an object's text shows now: a text's own style (text groups 1 and 2), else the
// object's text style.
const StyleSlot* ObjClassShownStyle(const GObj* obj);
// The next larger (step > 0) or smaller (step < 0) size of 8, 9, 10, 12, 14, 16, 18, 24, 36, 48,
// 64, 72; a size above 128 stepping down gives 128, one below 8 stepping up gives 8, anything
// else stays.
int StyleFontSizeStep(int size, int step);
// Reads style slot i (text group 0 ... 5) of the current sketch, or of the preference defaults
// without a current sketch. A slot outside the table reads as the zero style.
void StyleSlotLoad(StyleSlot* out, int slot);
// Stores style slot i, marking it used in the sketch, and in the preferences when they record
// styles. A slot outside the table is ignored.
void StyleSlotStore(int slot, const StyleSlot* style);
// The class number written to documents: classes 0 ... 19 themselves, anything else 21.
int ObjClassStreamId(int objClass);
// The class of the image of an object of this class; itself for classes outside the table.
int ObjClassImageOf(int objClass);
// The common step of stored-record methods: pass 1 measures size bytes; a transfer hands the
// block of class data at offset (or the record's bytes when the side is not an object) to the
// copy callback and returns its result.
using ObjClassCopyFn = int (*)(PickleContext* ctx, uint8_t* block, int size, int storedSize);
int ObjClassRecordBlock(PickleContext* ctx, int size, size_t offset, int storedSize,
                        ObjClassCopyFn copy);
