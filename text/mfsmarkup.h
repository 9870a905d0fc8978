// Markup notation: reading a markup text (UTF-16 or bytes in a text encoding) into a node tree,
// writing a tree back as markup, and its plain-text form in UTF-8.
//
// The reader is bounded: every unit it reads lies before the end its caller gives, every count
// taken from the data is checked against the units left before anything is allocated, and
// nesting is limited to kMfsMaxNesting elements, counted across nested reader calls. On any
// result of 2 or more everything the reader made is freed and the out node is null. The writer
// never writes past the capacity it is given and returns the full length, so a caller sees a
// truncation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/mfsnode.h"

struct MfsParseContext;

// (out node, argument text: UTF-16 units or bytes as the input, length in units, parent,
// context): makes whatever node it likes under the parent; returns 0, 1 or a code above 1 that
// ends the read.
using MfsArgumentCallback = int (*)(MfsNode** out, const void* text, int32_t length,
                                    MfsNode* parent, MfsParseContext* context);
// (value, context) -> value: maps a "P" style value between stored and in-memory font numbers.
using MfsFontCallback = int (*)(int value, void* context);

// The caller's record for reading markup.
struct MfsParseContext {
    MfsArgumentCallback argument;  // called for each "%" element; null: an empty leaf, result 1
    MfsFontCallback font;          // maps a "P" value; null keeps it
    int32_t encoding;              // 8 UTF-16 input; else bytes in that text encoding
    int32_t lossy;                 // set to 1 when a byte text cannot be converted exactly
    uint16_t flags;                // kMfsKeepWrapWidth, kMfsIgnoreRowData
    void* callerData;              // read only by the callbacks
};

// Parse flags.
inline constexpr uint16_t kMfsKeepWrapWidth = 1;  // keep the wrap width stored in row data
inline constexpr uint16_t kMfsIgnoreRowData = 2;  // read over a column's row data

// Context sentinels: null reads UTF-16 without callbacks; kMfsParseBytes1252 reads bytes in text
// encoding 3 without callbacks. The reader never writes through either.
inline MfsParseContext* const kMfsParseBytes1252 =
    reinterpret_cast<MfsParseContext*>(~uintptr_t(0));

// Deepest nesting of elements the reader accepts.
inline constexpr int kMfsMaxNesting = 256;

// The reader's position: units from cursor up to end, each unitSize bytes.
struct MfsParseState {
    MfsParseContext* context;  // null, kMfsParseBytes1252 or the caller's record
    const uint8_t* cursor;     // next unit
    const uint8_t* end;        // first unit past the input
    int32_t unitSize;          // 2 for UTF-16, 1 for bytes
};

// Sets up a state over length units of text, read as the context says.
void MfsParseStateInit(MfsParseState* state, MfsParseContext* context, const void* text,
                       size_t length);

// Reads one element "<", letter, body, ">" under the parent (null: a root). Returns 0, 1
// (warning), 2 (out of memory), 3 (syntax error) or an argument callback's code; *out is the node
// read, or null on 2 or more (nothing the call made remains).
int MfsParseElement(MfsParseState* state, MfsNode** out, MfsNode* parent);

// Reads the element of a template of length units; the root has no parent. Results as
// MfsParseElement; on 0 and 1 *root is never null (an empty leaf when a callback made nothing).
int MfsParseTemplate(MfsParseContext* context, MfsNode** root, const void* text, size_t length);
// The same for the program's own zero-terminated templates.
int MfsParseTemplateZ(MfsParseContext* context, MfsNode** root, const void* text);

// Writer flags.
inline constexpr uint16_t kMfsWritePlain = 1;            // the plain-text form, UTF-8
inline constexpr uint16_t kMfsWriteSkipStyle = 2;        // children of style spans without the span
inline constexpr uint16_t kMfsWriteColumnAsRow = 4;      // columns as rows joined by "<T1x >"
inline constexpr uint16_t kMfsWriteChoicesResolved = 8;  // only the selected alternative
inline constexpr uint16_t kMfsWriteQuote = 16;           // text runs in quotes where possible
inline constexpr uint16_t kMfsWriteLossy = 32;           // set when a byte conversion lost text
inline constexpr uint16_t kMfsWriteSymbolWords = 64;     // plain text: symbols as words
inline constexpr uint16_t kMfsWriteAsciiMinus = 128;     // plain text: en dash and minus as "-"

struct MfsWriteContext;
// (node, output cursor or null, out length in units, context): nonzero when it writes the node
// itself. With a null cursor it only counts; it must never write more than it counts.
using MfsNodeOverride = int (*)(MfsNode* node, void* cursor, int32_t* length,
                                MfsWriteContext* context);

// The caller's record for writing markup.
struct MfsWriteContext {
    MfsFontCallback font;      // maps a "P" value for writing; null keeps it
    MfsNodeOverride override;  // offered every node; null for none
    uint16_t flags;            // writer flags; kMfsWriteLossy is set by the writer
    int32_t encoding;          // 8 UTF-16; else bytes in that text encoding
    void* callerData;          // read only by the callbacks
};

// The writer's position. Units past the capacity are counted, not written.
struct MfsWriteState {
    MfsWriteContext* context;  // null: UTF-16, no callbacks, flags 0
    uint8_t* buffer;           // output, or null to count only
    size_t capacity;           // units the buffer holds
    size_t length;             // units produced so far (written or counted)
    int32_t unitSize;          // 2 for UTF-16, 1 for bytes
    int32_t encoding;          // output encoding: 8 UTF-16, else bytes in that text encoding
    int32_t plain;             // 1 while writing the plain-text form (UTF-8)
};

// Writes the tree as markup (or with kMfsWritePlain its plain text, UTF-8 bytes) into buffer,
// at most capacity units, no terminator. Returns the full length in units; with a null buffer
// it only counts. The root is written as if it had no parent and no siblings.
size_t MfsWriteTemplate(MfsNode* root, void* buffer, size_t capacity, MfsWriteContext* context);

// Hexadecimal, upper case, no leading zeros, 0 as no digits. Write: returns the digit count;
// a null cursor only counts.
int MfsWriteHexA(uint32_t value, char* cursor);
int MfsWriteHexW(uint32_t value, char16_t* cursor);
// Reads digits of either case as a value modulo 2^32 from the state; no digits read 0.
uint32_t MfsReadHex(MfsParseState* state);

// A column's row data (a foreign element of version 1), written when the column wraps, has two
// or more rows and some nonzero row value. MfsWriteRowData writes it unconditionally.
void MfsWriteRowDataIfAny(MfsNode* column, MfsWriteState* state);
void MfsWriteRowData(MfsNode* column, MfsWriteState* state);
