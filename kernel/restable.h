// The compiled string table: the strings of res/ sorted by id, and the byte image of the
// string-group table resource. The resource compiler generates the definitions at build time.
// ResLoadString is the system's string loader: everything that loads a text by raw id goes
// through it.
#pragma once

#include <cstddef>
#include <cstdint>

struct ResString {
    uint16_t id;           // string id
    uint16_t length;       // text length in UTF-16 units
    const char16_t* text;  // NUL-terminated
};

extern const ResString kResStrings[];  // ascending ids
extern const size_t kResStringCount;
extern const uint8_t kResGroupTableImage[];  // u16 count, then {u16 first, u16 last}, LE
extern const size_t kResGroupTableImageSize;

// The string of an id, or null when the table holds none.
const ResString* ResFindString(uint32_t id);

// Loads the string of an id into buffer (capacity in characters, counting the terminator):
// the text is cut to capacity - 1 and terminated. Returns the characters copied; 0 (and an
// empty text when capacity >= 1) for an absent id. Capacity 0 or no buffer copies nothing.
int ResLoadString(uint32_t id, char16_t* buffer, int capacity);

// The string-group table resource: its bytes and size.
const uint8_t* ResFindGroupTable(size_t* size);
