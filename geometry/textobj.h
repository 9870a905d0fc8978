// Text-bearing object classes: texts (class 0), and the methods that measurements (class 7) and
// calculations (class 11) share with them: the text record (tree, style, position), the
// reference list through which a text shows other objects, the text-record operation table,
// relayout and hit tests line by line, and the stored text record.
//
// Stored text record (little-endian): u32 magic 2300, u32 total length (a multiple of 4), u32
// offset a; bytes 12 ... 12 + a hold the text's style (eleven i16) and position (two i16); at
// 12 + a lies the text: a u16 byte count n, n bytes and a 0 byte. Markup in records of version 3
// and later, plain text before. Every length is checked against the record and the bytes read
// before anything is read.
//
// Invariant: a text-bearing object owns its tree and its reference list; the list names nodes of
// that tree only, and whoever replaces the tree clears or rebuilds the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "geometry/slots.h"
#include "kernel/gobj.h"
#include "kernel/rect16.h"
#include "text/nodeslot.h"

struct TextArgRow;
struct MfsParseContext;
struct NodeSlotList;
struct CaptionText;
struct PickleSide;

// The class data of a text-bearing object (texts; measurements and calculations begin alike).
struct TextObject {
    GObj obj;                  // the common header
    NodeSlotList* refs;        // caption slots or references (kernel heap, owned); null when none
    int32_t refAnchor;         // 1-based highlighted reference slot, 0 none
    int32_t ownText;           // 1 when the object has its own text
    int32_t pendingRecompute;  // 1 when a recompute is due before the text is read
    MfsNode* tree;             // the text's markup
    StyleSlot style;           // the text's style
    int16_t x;                 // text position, sketch pixels
    int16_t y;
};

// The text-record operations of a text-bearing class (object class slot 28).
struct TextRecordOps {
    StyleSlot* (*styleSlot)(GObj* obj);                     // 0: the text's style slot
    int (*writeMarkup)(GObj* obj, void* writeContext);      // 1: writes the text as markup
    void (*applyStyle)(GObj* obj, const StyleSlot* style);  // 2: applies a style slot
    int (*mayRecompute)(GObj* obj, int mode);               // 3: 1 when it may recompute
    void (*recompute)(GObj* obj);                           // 4: recomputes the text
    // 5 ... 7: the three text-argument callbacks.
    int (*argForms)(GObj* obj, const TextArgRow** rows);
    void (*argFlags)(GObj* obj, int form, int* a, int* b, int* c);
    MfsNode* (*argTree)(GObj* obj, int form, int* reparse, int* plainCopy, int* styled,
                        MfsStyle* style, int* keep, int withStyle);
};

extern const TextRecordOps TextObjRecordOps;

// --- Stored text record ------------------------------------------------------------------------

inline constexpr uint32_t kTextRecordMagic = 2300;
inline constexpr size_t kTextRecordHead = 12;
inline constexpr uint32_t kTextRecordFields = 26;  // the offset a this code writes
inline constexpr size_t kTextRecordMaxText = 65535;

// A stored record as read: its fields and where its text lies (inside the record).
struct TextRecordView {
    uint32_t total;       // the record's total length
    int32_t hasFields;    // 1 when style and position were stored
    MfsStyle style;       // the stored style (zero without fields)
    int16_t x, y;         // the stored position (0 without fields)
    const uint8_t* text;  // the text bytes, or null for an empty text
    size_t length;        // bytes of text
};

// Checks a stored record in bytes: 39 for a wrong magic, a total length below 12, not a multiple
// of 4 or past the bytes; otherwise 0 with the view. A text whose offset, count or bytes lie
// outside the record is empty.
int TextRecordRead(std::span<const uint8_t> bytes, TextRecordView* view);
// The size of a record holding n text bytes.
size_t TextRecordSizeFor(size_t n);
// Writes a record of the fields and text into out: 0 and *written, 39 when out is too small, 20
// when the text is longer than 65,535 bytes (nothing is cut).
int TextRecordWrite(const MfsStyle& style, int16_t x, int16_t y, std::span<const uint8_t> text,
                    std::span<uint8_t> out, size_t* written);
// The text of a tree as a record stores it: markup (version above 2) or plain text, in the
// encoding. 0; 9 when a character had no place in the encoding (written as its substitute); 20
// when it is longer than 65,535 bytes, 100 when out of memory.
int TextRecordEncode(MfsNode* tree, int version, int encoding, std::string* out);
// The record version a side stands for: its file kind code, or the current form without one.
int TextRecordVersion(const PickleSide& side);
// A tree from a record's text: markup (version above 2, read through args when given, else
// without callbacks) or plain text as a text node. 0, 9 warning, 12 syntax error, 100 out of
// memory (nothing made); *out is the caller's on 0 and 9.
int TextRecordDecode(std::span<const uint8_t> text, int version, int encoding,
                     const MfsParseContext* args, MfsNode** out);
// The aligned size of a stored 2300 record (stored 1; 39 when the magic is wrong or the size is
// not a multiple of 4) or of an in-memory text (stored 0: u16 length + 7, rounded up to 4).
// available bounds what may be read.
int TextRecordSize(const uint8_t* record, size_t available, size_t* size, int stored);
// A walk over stored records lying one after another.
struct TextRecordReader {
    const uint8_t* cursor;  // the current record
    const uint8_t* end;     // the first byte past the buffer
};
// The record after the current one: 0 with *next, 39 (the walk ends) when the current size is
// below 12, not a multiple of 4, or runs past the buffer.
int TextObjLabelRecordNext(TextRecordReader* reader, const uint8_t** next);
// In a valid stored record, moves the end of the text back over trailing blanks and "=" before
// *position (clamped to the text's length), stores the new length and terminates the text there.
// 0 with *position the new length, 39 for an invalid record or a text not inside it.
int TextObjLabelTrimEnd(std::span<uint8_t> record, int* position);
// The length of a UTF-16 label text without its trailing run of blanks and equals signs, or -1
// when that run holds no equals sign (older documents' measurement captions).
int TextObjLabelTrimEnd(const char16_t* text, int length);

// --- Class 0 and the shared text methods --------------------------------------------------------

// A new text record: an empty text node in the style at the position. 0 when out of memory.
int TextObjNewRecord(const MfsStyle* style, Point16 pos, CaptionText* out);
void TextObjDrawScaled(DrawPort* port, GObj* obj);
void TextObjTextDispatch(GObj* obj);
void TextObjRelayout(GObj* obj);
// A text-bearing object's text position follows its box's top-left after the box was moved or put
// back (a drag, a nudge, an undo), so a later layout, print or save keeps that place; other
// classes are left alone.
void TextObjFollowBox(GObj* obj);
int TextObjHitTest(Point16 pt, GObj* obj);
// 1 with *part 7 when the point lies in the rectangle of reference slot 7 of a parameter that
// shows its function part.
int TextObjFunctionHit(GObj* obj, Point16 pt, int* part);
// Allocates the reference list with the construction row's count (see textobj.cpp); nothing in
// the sketch states 2 and 3. 1, or 0 when out of memory (no list).
int TextObjAllocRefs(GObj* obj);
// A free text object (genus 56) rescans its references from its tree; others clear every slot.
void TextObjClearRefs(GObj* obj);
// Unless a tool owns it, the sketch is in state 2 or 3 or it has its own text: clears the
// references, recomputes and redraws the object.
void TextObjRecompute(GObj* obj);
// The screen rectangle of the node that shows reference slot index; 0 when the object is
// undefined, the slot is out of range or empty, or the node is not in the tree.
int TextObjRefBounds(int index, GObj* obj, Rect16* out);
// Depth-first search for node under tree (a choice also searches its selected alternative),
// adding the offsets of the nodes on the way to *rect. 1 when found.
int TextNodeFindPath(MfsNode* tree, const MfsNode* node, Rect16* rect);
// Installs the creation record (moving its tree into the object); with no object releases the
// record's tree. 1, or 0 when a node or list cannot be allocated (the record keeps its tree).
int TextObjInitData(GObj* obj, void* data);
void TextObjFreeData(GObj* obj);
// Phase 0 before writing (kind code up to 4: a dynamic text listing an object of a class without
// kObjClassListedInOldText is written as a plain caption without parents, result 5, its parent
// list in *state); phases 1 and 2 put it back. A second restore does nothing.
int TextObjSaveHook(GObj* obj, int phase, const DocFormatDescriptor* desc, StreamHandle handle,
                    int32_t* state);
GObj* TextObjDuplicate(void* context, GObj* obj);
// The stored text record of a text-bearing object between an object, a memory image and a record.
int TextObjStreamRecord(PickleContext* ctx);
const TextArgRoutines* TextObjTextArgs(GObj* obj);
// 2: texts have a colour and no other style property.
uint32_t TextObjPropertyMask(GObj* obj);
// 9: the sketch's text colour.
int TextObjColourCategory(GObj* obj);

// The vertical positions at which two stacked texts meet (upper's first line in *y1, lower's in
// *y2). 1 with both, 0 when either has no laid-out tree.
int TextObjLineOffsets(GObj* upper, GObj* lower, int* y1, int* y2);
