// The reader of the older document format (versions 10 to 12): one page, a header and one
// fixed-size record per object with its class data and parent numbers, written either on
// little-endian machines (signature "DVNk", 322-byte header, 116-byte records, trailing tagged
// records) or on big-endian ones (no signature, 356-byte header, 136-byte records in other places).
// A big-endian header or record is first rearranged into the little-endian layout by a table of
// {source, destination, length} rows and then has every multi-byte field reversed by a field
// table. Records are byte arrays read at their offsets; no structure is laid over them.
#pragma once

#include <cstdint>
#include <vector>

#include "docfile/stream.h"

struct BusyRecord;
struct DocRecord;
struct GObj;
struct SketchRecord;

// Sizes of the two layouts.
inline constexpr int kOldHeaderSize = 322;       // little-endian header after the signature
inline constexpr int kOldHeaderSizeBe = 356;     // big-endian header after the object count
inline constexpr int kOldRecordSize = 116;       // little-endian object record
inline constexpr int kOldRecordSizeBe = 136;     // big-endian object record
inline constexpr int kOldObjectLimit = 16384;    // object counts must stay below it
inline constexpr int kOldHeaderSizeField = 326;  // the little-endian header's size field
inline constexpr int kOldFontTableTag = 2001;    // trailing record of the font table
inline constexpr int kOldFontEntrySize = 34;     // u16 old number, 32-byte name

// A field table: pairs {count, width} ended by a count of 0; count fields of width bytes are
// reversed in turn (width 1 is passed over).
struct OldDocField {
    uint8_t count;
    uint8_t width;
};
// A rearranging row: source and destination offsets and a length. A negative length -n is a
// length-prefixed string of up to n - 1 characters, zero-terminated; destination -1 is the side
// slot. A length of 0 ends the table.
struct OldDocMove {
    int16_t source;
    int16_t destination;
    int16_t length;
};

inline constexpr OldDocField kOldHeaderFields[] = {
    {1, 4},  {3, 2}, {2, 4},  {5, 1},                                    // count ... window
    {36, 1}, {1, 4}, {36, 1}, {1, 4}, {36, 1}, {1, 4}, {36, 1}, {1, 4},  // seven font blocks
    {36, 1}, {1, 4}, {36, 1}, {1, 4}, {36, 1}, {1, 4},                   //
    {2, 1},  {2, 2}, {3, 1},  {3, 2}, {2, 1},  {2, 1}, {0, 0}};
inline constexpr OldDocField kOldRecordFields[] = {{1, 2},  {1, 4}, {1, 2}, {2, 4}, {1, 2},
                                                   {1, 4},  {3, 2}, {8, 1}, {1, 4}, {1, 1},
                                                   {72, 1}, {1, 2}, {1, 1}, {0, 0}};

inline constexpr OldDocMove
    kOldHeaderMoves[] = {{0, 4, 2},     {2, 10, 8},    {11, 19, 2},     {15, 21, 1},
                         {17, 22, 1},   {18, 303, 2},  {20, -1, 4},     {24, 23, -33},
                         {58, 56, 3},   {62, 59, 4},   {66, 63, -33},    // font block k = 0
                         {100, 96, 3},  {104, 99, 4},  {108, 103, -33},  // 1
                         {142, 136, 3}, {146, 139, 4}, {150, 143, -33},  // 2
                         {184, 176, 3}, {188, 179, 4}, {192, 183, -33},  // 3
                         {226, 216, 3}, {230, 219, 4}, {234, 223, -33},  // 4
                         {268, 256, 3}, {272, 259, 4}, {276, 263, -33},  // 5
                         {310, 296, 3}, {314, 299, 4}, {318, 309, 3},   {321, 320, 2},
                         {328, 312, 6}, {334, 318, 2}, {0, 0, 0}};
inline constexpr OldDocMove kOldRecordMoves[] = {
    {0, 8, 8},     {8, 16, 2},    {10, 18, 4},   {14, 0, 2},  {16, 23, 1}, {18, 24, 4},
    {39, 29, 2},   {43, 28, 1},   {46, 31, 5},   {52, 36, 4}, {56, 40, 1}, {58, 41, -33},
    {92, 74, -39}, {132, 113, 2}, {134, 115, 1}, {0, 0, 0}};

// Translation tables.
inline constexpr int kOldGenusCount = 41;
inline constexpr uint8_t kOldGenusTable[kOldGenusCount] = {
    90, 90, 90, 4,  90, 90, 90, 11, 12, 13, 14, 15, 16, 17, 18, 19, 90, 90, 68, 20, 90,
    90, 90, 90, 22, 23, 24, 26, 27, 18, 29, 90, 31, 32, 33, 34, 35, 36, 90, 37, 38};
inline constexpr int kOldGenusNone = 90;
inline constexpr int kOldClassCount = 16;
inline constexpr int kOldClassNoReader = 20;
inline constexpr uint8_t kOldClassTable[kOldClassCount] = {0,  1,  2,  3,  17, 4, 20, 10,
                                                           20, 20, 12, 13, 8,  9, 6,  6};
struct OldDocConstruction {
    uint8_t row;   // construction row; 123 and 124 mean none
    uint8_t rule;  // parent rule 0 ... 8
};
inline constexpr int kOldConstructionCount = 68;
inline constexpr int kOldRowNone = 123;
inline constexpr OldDocConstruction kOldConstructionTable[kOldConstructionCount] = {
    {0, 0},   {1, 0},   {2, 1},   {41, 0},  {9, 0},  {37, 0}, {5, 1},  {6, 1},   {3, 0},  {15, 0},
    {15, 0},  {11, 0},  {12, 0},  {21, 0},  {33, 0}, {13, 0}, {14, 0}, {123, 0}, {8, 0},  {4, 0},
    {7, 0},   {10, 0},  {43, 0},  {123, 0}, {20, 0}, {34, 0}, {39, 0}, {105, 0}, {70, 1}, {38, 0},
    {123, 0}, {123, 0}, {93, 0},  {15, 0},  {91, 0}, {94, 0}, {95, 0}, {35, 0},  {40, 0}, {27, 0},
    {26, 0},  {31, 0},  {30, 3},  {29, 0},  {23, 0}, {22, 0}, {24, 2}, {25, 0},  {24, 0}, {123, 0},
    {69, 0},  {69, 0},  {66, 0},  {66, 0},  {60, 0}, {69, 0}, {69, 0}, {71, 7},  {71, 8}, {80, 6},
    {84, 6},  {124, 0}, {124, 0}, {42, 5},  {15, 0}, {15, 0}, {77, 0}, {81, 0}};
inline constexpr int kOldTraceCount = 4;
inline constexpr uint8_t kOldTraceTable[kOldTraceCount] = {0, 1, 0, 1};
struct OldDocLineStyle {
    uint8_t weight;  // 0 hairline, 1 ordinary, 2 medium, 3 thick
    uint8_t dash;    // 0 dotted, 1 dashed, 2 none
};
inline constexpr int kOldLineCount = 3;
inline constexpr OldDocLineStyle kOldLineTable[kOldLineCount] = {{1, 2}, {2, 2}, {1, 1}};
inline constexpr int kOldPaletteCount = 29;
inline constexpr uint32_t kOldPalette[kOldPaletteCount] = {
    0x000000, 0x404040, 0x808080, 0xC0C0C0, 0x0000C0, 0x0000FF, 0x6060FF, 0xA0A0FF,
    0xC000C0, 0xFF00FF, 0xFF60FF, 0xFFA0FF, 0xC00000, 0xFF0000, 0xFF6060, 0xFFA0A0,
    0xC0C000, 0xFFFF00, 0xFFFF60, 0xFFFFA0, 0x00C000, 0x00FF00, 0x60FF60, 0xA0FFA0,
    0x00C0C0, 0x00FFFF, 0x60FFFF, 0xA0FFFF, 0xFFFFFF};
inline constexpr uint8_t kOldAngleUnits[3] = {1, 2, 0};
inline constexpr uint8_t kOldDistanceUnits[3] = {2, 1, 0};

static_assert(sizeof kOldGenusTable == kOldGenusCount);
static_assert(sizeof kOldClassTable == kOldClassCount);
static_assert(sizeof kOldConstructionTable / sizeof kOldConstructionTable[0] ==
              kOldConstructionCount);
static_assert(sizeof kOldPalette / sizeof kOldPalette[0] == kOldPaletteCount);
static_assert(sizeof kOldLineTable / sizeof kOldLineTable[0] == kOldLineCount);

// The state of one reading, shared with the class data readers.
struct OldDocState {
    StreamHandle handle;
    SketchRecord* sketch;
    DocRecord* doc;
    int bigEndian;     // 1 for the big-endian layout
    int version;       // 10 ... 12
    int distanceUnit;  // the sketch's units
    int angleUnit;
    int encoding;  // text encoding of the document's narrow texts
    // Objects whose labels the record built, with the stored places of the labels' centres (from
    // the anchor): the labels are centred there once the fonts are known.
    struct LabelPlace {
        GObj* obj;
        int16_t x, y;
    };
    std::vector<LabelPlace> centred;
    uint32_t size;        // bytes in the stream
    GObj** objects;       // record number (1-based) to object, null for none
    int objectSlots;      // entries of objects
    int highest;          // highest record number stored so far
    GObj* coordSystem;    // the reading's coordinate system, once made
    GObj* numberParam;    // the hidden parameter of value 0 of parent rules 7 and 8, once made
    uint32_t entryStart;  // where the entry being read begins
    int axesFlag;         // header byte 321
    GObj* axes[2];        // the coordinate system's first and second axis
};

// Reads an older-format stream into the current sketch `sketch`: the merged result code (12 when
// objects were left out; 20 and above abandon the reading, the caller freeing the sketch). Data
// that ends inside the objects gives 25 with the objects read before it finished as a whole
// file's are (fonts, label centring, layout), so that the caller may keep them.
int OldDocRead(StreamHandle handle, SketchRecord* sketch, DocRecord* doc, int kind,
               BusyRecord* busy);

// Reads and checks the header (header: kOldHeaderSize bytes in the little-endian layout) and fills
// the sketch and document: 0, 25 for a short stream, 38 for an invalid header.
int OldDocReadHeader(uint8_t* header, OldDocState* state);
// Reverses the byte order of the record's fields by the table.
void OldDocSwapRecord(uint8_t* record, const OldDocField* table);
// The same, only in the big-endian layout.
void OldDocSwapIfNeeded(const OldDocState* state, const OldDocField* table, uint8_t* record);
// Reads sourceLength bytes and rearranges them into destination (cleared first) by the rows.
// side receives the bytes sent to the side slot. 0, or the stream's result.
int OldDocRearrange(StreamHandle handle, int sourceLength, uint8_t* destination,
                    int destinationLength, const OldDocMove* rows, uint8_t side[4]);
// The colour of a palette index; an index above 28 gives the first entry.
uint32_t OldDocPaletteColor(int index);
// The parents read (p0, p1, ...) in the order of an old parent rule 0 ... 6: 0 as read, 1 reversed,
// 2 {p0, p1, p1}, 3 p0 then p2 ... then p1, 4 p1 and p0 exchanged, 5 the last one first and then
// all, 6 p2, p0, p1 and the rest. The caller has checked that enough parents were read
// (OldDocParentsNeeded); any other rule keeps the order (rules 7 and 8 then replace p0 and p1 by
// objects the reader builds from them).
std::vector<GObj*> OldDocArrangeParents(int rule, const std::vector<GObj*>& read);
// Drops the parents no value key refers to and renumbers the references to the parents kept.
void OldDocKeepReferencedParents(std::vector<GObj*>* parents, std::vector<uint16_t>* keys);
// The parents a rule needs: two for rules 2, 3, 4, 7 and 8, three for 6, one for 5, else none.
int OldDocParentsNeeded(int rule);
// The objects of the reading's record numbers; null for numbers outside the map or left out.
GObj* OldDocObjectAt(const OldDocState* state, int number);
