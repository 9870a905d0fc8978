// Pickling: one mechanism that moves a piece of object data between a live object, a memory
// image and a stored record. A caller fills a context naming a source side, a destination side
// and a pass, and calls the pickle function of what is being moved; the same function measures,
// converts and exchanges.
//
// Result codes: 0 ok; 3 stored data shorter than expected (the rest at defaults); 4 longer (the
// extra ignored); 12 unknown construction, genus or class; 13 not storable in the chosen format;
// 39 bad record; 100 out of memory; 101 an object side without its data list. Larger codes win.
#pragma once

#include <cstddef>
#include <cstdint>

struct GObj;

inline constexpr int kPicklePassTransfer = 0;  // convert the source into the destination
inline constexpr int kPicklePassMeasure = 1;   // set the destination's measured size only
inline constexpr int kPicklePassExchange = 2;  // swap the bytes of the two sides

inline constexpr int kPickleSideObject = 0;  // a live object
inline constexpr int kPickleSideMemory = 1;  // a memory image
inline constexpr int kPickleSideRecord = 2;  // a stored record

// Every writer of narrow text (text records, markup, labels, button addresses, custom
// transformation names, table texts, entry texts) reports a character its encoding cannot hold
// with this warning; the document form turns it into its own (11).
inline constexpr int kPickleTextLossy = 9;
// The data ended before the document's end record: opened as a copy with what was read. Shares
// its number with kDocOlderTool, which the header gives back only to a tools-only read.
inline constexpr int kDocDamagedKept = 2;
inline constexpr int kPickleShort = 3;
inline constexpr int kPickleLong = 4;
// Written in a reduced form (a style, visibility or genus the format cannot carry): the user is
// asked before such a file replaces another.
inline constexpr int kPickleReduced = 5;
inline constexpr int kPickleUnknown = 12;
inline constexpr int kPickleCannotStore = 13;
inline constexpr int kPickleAbort = 20;
inline constexpr int kPickleBadRecord = 39;
inline constexpr int kPickleNoMemory = 100;
inline constexpr int kPickleNoData = 101;

// How a stored record is laid out: {1 document page, 2 clip; text encoding (3 Windows-1252,
// 8 UTF-16 for memory images, 9 UTF-8); record kind code; file kind code}. The file kind code is
// 1, 4 or 5 for save types 0, 1 and 2; the record kind code 1 for a document page at save type 0,
// 0 for a clip at that type, 4 at save types 1 and 2.
struct DocFormatDescriptor {
    int32_t form;
    int32_t encoding;
    int32_t recordKind;
    int32_t fileKind;
};

// Fills desc for a page (form 1) or clip (form 2) saved at save type 0, 1 or 2.
void DocFormatDescriptorFill(DocFormatDescriptor* desc, int form, int saveType);

struct PickleSide {
    int32_t kind;      // kPickleSide...
    int32_t size;      // bytes available (source); measured size, -1 before pass 1 (destination)
    uint8_t* cursor;   // next byte of a memory image or record
    int32_t selector;  // where an object's data lies, 0 ... 7
    GObj* obj;         // the object of an object side
    void* base;        // an object side's other record: a creation record, or the ArenaList*
                       // that receives new numeric data
    DocFormatDescriptor desc = {};  // layout of a memory image or record
};

struct PickleContext {
    int32_t pass;     // kPicklePass...
    int32_t advance;  // 1: each block moved advances the non-object cursors
    PickleSide source;
    PickleSide destination;
};

// The side that is a stored record, source first; null when neither is.
inline const PickleSide* PickleRecordSide(const PickleContext* ctx) {
    if (ctx->source.kind == kPickleSideRecord) return &ctx->source;
    if (ctx->destination.kind == kPickleSideRecord) return &ctx->destination;
    return nullptr;
}
// The record side's file kind code (format version), 0 without a record side.
inline int PickleFileKind(const PickleContext* ctx) {
    const PickleSide* side = PickleRecordSide(ctx);
    return side ? side->desc.fileKind : 0;
}
// The record side's record kind code (1: older values), 0 without a record side.
inline int PickleRecordKind(const PickleContext* ctx) {
    const PickleSide* side = PickleRecordSide(ctx);
    return side ? side->desc.recordKind : 0;
}

// --- Results ---

// The answer of a pickle method whose record is not built yet: 12 reading a stored record, 13
// writing one (from the object on), else 20. A page holding such an object saves the rest.
inline int PickleUnbuiltResult(const PickleContext* ctx) {
    if (ctx->source.kind == kPickleSideRecord) return kPickleUnknown;
    if (ctx->source.kind == kPickleSideObject || ctx->destination.kind == kPickleSideRecord)
        return kPickleCannotStore;
    return kPickleAbort;
}

inline bool ResultIsAbort(int code) {
    return code >= kPickleAbort;
}
// Keeps the larger of *result and code; answers whether the result now aborts. A warning code
// (1 to 19) is also noted in the thread's active census, when there is one.
bool ResultMerge(int* result, int code);

// The warnings an operation's parts reported, each kind once: its result keeps only the largest,
// and a save that loses two kinds of content must name both. While a census is active every
// warning code that ResultMerge takes on this thread is noted in it. Censuses nest: the innermost
// notes, and ResultCensusEnd hands its notes on to the one it was begun inside.
struct ResultCensus {
    uint32_t warnings = 0;          // bit c set for each warning code c taken (1 to 19)
    ResultCensus* outer = nullptr;  // the census active before this one; null for none
};
// Makes census (emptied) the active one.
void ResultCensusBegin(ResultCensus* census);
// Ends census, the active one, and makes the one before it active again.
void ResultCensusEnd(ResultCensus* census);

// --- Blocks and records ---

// Converts one block between memory form and stored form; direction 0 memory to record, 1 record
// to memory; side is the record side. Returns a result code.
using PickleConverter = int (*)(void* destination, const void* source, int direction,
                                const PickleSide* side);

// Where an object side's data lies: selectors 0 and 1 base plus offset, 2, 5 and 7 the base
// itself, 3, 4 and 6 the caller's default.
void* PickleGetItem(const PickleSide* side, size_t offset, void* fallback);

// Moves one fixed block of memSize bytes in memory form and storedSize bytes in stored form at
// offset in an object's item. scratch holds memSize bytes for the exchange pass. Every cursor
// write is held to the side's size when the side states one (>= 0): a block that does not fit
// is 39.
int PickleBlock(PickleContext* ctx, size_t offset, void* scratch, size_t memSize, size_t storedSize,
                PickleConverter converter);

// Coder modes of PickleReadRecord.
inline constexpr int kPickleCodeDecode = 0;
inline constexpr int kPickleCodeMeasure = 1;
inline constexpr int kPickleCodeEncode = 2;
// A coder: measure sets *needed from the record; decode moves record bytes to the memory cursor,
// updating both cursors and *remaining; encode moves memory bytes to the record cursor.
using PickleCoder = int (*)(int mode, const uint8_t** in, uint8_t** out, size_t* remaining,
                            size_t* needed);

// Moves variable-length data at offset of an object side (or the sides' cursors). Within one
// family (object or memory image, or record and record) it copies the measured size; a record
// decoded shorter than needed gives 3, bytes left over 4. defaultSize is the memory size when
// nothing is measured.
int PickleReadRecord(PickleContext* ctx, size_t offset, size_t defaultSize, PickleCoder coder);

// For a record source: shorter than minimum raises *result to 39 and answers true (stop); longer
// than a nonzero expected raises it to 4.
bool PickleCheckSize(const PickleContext* ctx, size_t minimum, size_t expected, int* result);

// Bounds of a 12-byte-header record in available bytes from start: 39 when available is less
// than dataLength + 12. Any out pointer may be null.
int PickleReadRecordHeader(size_t available, size_t dataLength, const uint8_t* start,
                           const uint8_t** end, size_t* dataLengthOut, const uint8_t** dataStart,
                           size_t* rest);
// Writes {tag, 12 + first + second, first} little-endian and steps *cursor past it.
void PickleWriteRecordHeader(uint8_t** cursor, uint32_t tag, uint32_t first, uint32_t second);
// 0 and the second word when the first word of size bytes is 2300; else 39.
int PickleHeaderCheck2300(const uint8_t* data, size_t size, uint32_t* second);
// A string record from data to end: 16-bit prefix, NUL-terminated text, a pad byte to even
// length. Answers whether it is well formed within end.
bool PickleStringRecordCheck(const uint8_t* data, const uint8_t* end);

// --- Bounded cursors: each answers false without moving when fewer bytes remain than needed ---

bool PickleReadPair(const uint8_t** cursor, size_t* remaining, int32_t* a, int32_t* b);
bool PickleReadShort(const uint8_t** cursor, size_t* remaining, int16_t* value);
bool PickleReadBool(const uint8_t** cursor, size_t* remaining, int32_t* value);
bool PickleReadU24(const uint8_t** cursor, size_t* remaining, uint32_t* value);
bool PickleWriteU24(uint8_t** cursor, size_t* remaining, uint32_t value);
bool PickleWriteShort(uint8_t** cursor, size_t* remaining, int16_t value);
bool PickleWriteDouble(uint8_t** cursor, size_t* remaining, double value);
bool PickleWriteBool(uint8_t** cursor, size_t* remaining, int32_t value);

// --- Numeric data ---

// Copiers between memory form and stored form: byte copies on this little-endian host.
using PickleCopier = void (*)(void* destination, const void* source, size_t count);
void PickleCopyBytes(void* destination, const void* source, size_t count);
// Copies whole 8-byte units: count rounded down to a multiple of 8.
void PickleCopyDoubles(void* destination, const void* source, size_t count);

// Moves a numeric-data block with its kind word: storedSize bytes in a record, memSize in memory.
// translateGenus also maps the genus in the kind word's high half.
int PickleKindData(size_t storedSize, PickleContext* ctx, size_t memSize, int translateGenus,
                   PickleCopier copier);
// Bytes of an object's numeric data: a stored or memory source's size minus the kind word, an
// object's value count times 4. -1 for a stored or memory source under 4 bytes.
int64_t PickleNumericSize(const PickleContext* ctx);
int PickleNumericData(PickleContext* ctx);

// --- Object header ---

// Memory form of an object header: the first 48 bytes of a GObj (GObjTemplate). Stored form (the
// sketch stream's object header): u16 stored id, hidden, traced (low 16 bits), class id, genus
// serial, style word; with record kind code above 1 the colour's red, green, blue and a zero byte;
// with file kind code above 4 u16 opacity x 65535, u16 0, i32 layer key, u32 style flags.
inline constexpr size_t kObjHeaderMemorySize = 48;

struct ObjStyle {
    int32_t lineWidth;  // 0 ... 3
    int32_t lineDash;   // 0 ... 2
    int32_t pointSize;  // 0 ... 3
};

// Splits a stored style word into its nibbles (low first), each outside its range replaced by its
// default; answers whether all were in range and the word is below 4096.
bool StyleUnpack(uint32_t word, ObjStyle* style);
uint32_t StylePack(const ObjStyle* style);
// The one style code of the older formats: 2 for a width above 1, else 1 for dash 2, else 0.
int StyleOldCode(const ObjStyle* style);
// The style of an older code: 0 (1, 1, 2), 1 (1, 2, 2), 2 (2, 2, 2); codes above 2 as 1.
ObjStyle StyleFromOldCode(int code);

// The converter between the memory and stored forms of an object header.
int ObjHeaderExchange(void* destination, const void* source, int direction, const PickleSide* side);
// The record callback of an object header.
int ObjHeaderRecord(PickleContext* ctx);
// Bytes of an object's class-specific memory image, 0 for a class without state.
size_t ObjClassRecordSize(GObj* obj);
