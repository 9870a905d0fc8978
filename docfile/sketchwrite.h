// The sketch stream: one page stored as chunked records, a 36-byte header first and an end record
// last, in document form (header 1000, end 1001: the page with its settings, class states,
// selection and creator) or clip form (header 1002, end 1003: objects, the givens and comment of a
// custom tool). This half writes it; docfile/sketchread.h reads it back.
//
// Object numbers are 1-based positions among the written objects, parents before children; the
// writer keeps its own handle-to-number map and never touches the objects' graph marks.
#pragma once

#include <cstdint>

#include "docfile/pickle.h"
#include "docfile/stream.h"

struct BusyRecord;
struct GObj;
struct GObjTemplate;
struct SketchRecord;

// Record tags of the sketch stream.
inline constexpr uint32_t kSketchTagDocHeader = 1000;
inline constexpr uint32_t kSketchTagDocEnd = 1001;
inline constexpr uint32_t kSketchTagClipHeader = 1002;
inline constexpr uint32_t kSketchTagClipEnd = 1003;
inline constexpr uint32_t kSketchTagTitle = 1100;
inline constexpr uint32_t kSketchTagLabelBlock = 1200;
inline constexpr uint32_t kSketchTagFonts = 1201;
inline constexpr uint32_t kSketchTagStyles = 1203;
inline constexpr uint32_t kSketchTagToolGivens = 1204;
inline constexpr uint32_t kSketchTagObjHeader = 2000;
inline constexpr uint32_t kSketchTagParents = 2002;
inline constexpr uint32_t kSketchTagNumeric = 2003;
inline constexpr uint32_t kSketchTagLabel = 2005;
inline constexpr uint32_t kSketchTagStyle6 = 2006;
inline constexpr uint32_t kSketchTagObjEnd = 2007;
inline constexpr uint32_t kSketchTagStyleIndex = 2008;
inline constexpr uint32_t kSketchTagStateBase = 2200;    // + class id; 2199 for slot 20
inline constexpr uint32_t kSketchTagClassBase = 2300;    // + class id
inline constexpr uint32_t kSketchTagCounterBase = 2400;  // + class id; 2399 for slot 20
inline constexpr uint32_t kSketchTagSelection = 9000;
inline constexpr uint32_t kSketchTagPageId = 9001;
inline constexpr uint32_t kSketchTagColour = 9003;
inline constexpr uint32_t kSketchTagCreator = 9004;
inline constexpr uint32_t kSketchTagMarked = 9005;
inline constexpr uint32_t kSketchTagNoFrame = 9006;
inline constexpr uint32_t kSketchTagComment = 9007;
inline constexpr uint32_t kSketchTagDpi = 9008;
inline constexpr uint32_t kSketchTagCustomXform = 9009;

inline constexpr uint32_t kSketchHeaderStoredSize = 36;
inline constexpr char kSketchCreator[] = "DVN5_w_1014N/Dec 17 2010";

// The memory image of the header record: the page fields it carries.
struct SketchHeaderImage {
    int16_t left, top, right, bottom;  // the page's window rectangle
    uint16_t pageId;
    int32_t snapPoints;    // 0 or 1
    int32_t angleUnit;     // the setting of record 10042
    int32_t distanceUnit;  // the setting of record 10041
    int32_t traceFading;   // the setting of record 10021
    uint32_t objectCount;
};

// The converter of the header between its memory image and its 36 stored bytes.
int SketchHeaderExchange(void* destination, const void* source, int direction,
                         const PickleSide* side);
// The record callback of the header: a stored header under 36 bytes is 39, a longer one 4.
int SketchRecHeader(PickleContext* ctx);

// One written object: the object, its number (0: not written), its text-style index, and 1 when
// an earlier pass left it out (the format cannot store it), so it is neither written nor listed.
struct SketchWriteEntry {
    GObj* object;
    uint32_t number;
    uint32_t styleIndex;
    int32_t leftOut;
};

// Whether the object's style index goes into the stream with it: objects of text groups 1 to 5,
// and an object of text group 0 whose label is stored (a label at level 3 or more). The page's
// style list holds the styles of every object with a text group, stored or not.
bool SketchObjectStoresStyle(const GObj* obj);

// Writes one record whose body a pickle callback produces from ctx's source side: measures, fills
// a buffer of the measured size (buffer when it fits in bufferSize, else a block of its own) and
// writes the chunk. The larger of the results.
int SketchRecWrite(PickleContext* ctx, const DocFormatDescriptor* desc,
                   int (*callback)(PickleContext*), uint32_t tag, StreamHandle handle,
                   uint8_t* buffer, size_t bufferSize);
// Writes a UTF-16 text as a narrow text record in the descriptor's encoding, NUL-terminated and
// padded to even length: at least 9 when characters had no equivalent, 100 without memory.
int SketchRecWriteText(const char16_t* text, const DocFormatDescriptor* desc, StreamHandle handle,
                       uint32_t tag);

// Writes the sketch as one stream in document form (form 1) or clip form (form 0) at save type 0,
// 1 or 2, ending the stream at its end record. busy (or null) is told the progress. markSaved:
// on 0 the sketch's saved-undo position becomes its current one. Returns the merged result: 0, a
// warning (5 data reduced to the format, 9 texts lost characters, 13 objects left out) or an abort
// code. The current sketch is the same afterwards.
// The creation template that gives back an object's header fields (construction, class, genus,
// hidden, layer key and style).
GObjTemplate GObjTemplateOf(const GObj* obj);

int SketchFileWrite(StreamHandle handle, SketchRecord* sketch, int form, int markSaved,
                    int saveType, BusyRecord* busy);
