// Push reader for JSON text: fed one byte at a time, it reports the structure as events through a
// callback. The grammar is one state table over character classes. Numbers are converted without
// any locale; integers are 64-bit. Deviations from the strict grammar: a number may end right after
// its decimal point ("1."), and /* ... */ comments may stand between tokens when allowed. The text
// must begin with '{' or '['.
#pragma once

#include <cstddef>
#include <cstdint>

// Event types handed to the callback.
enum JsonEvent : int {
    kJsonArrayBegin = 1,
    kJsonArrayEnd = 2,
    kJsonObjectBegin = 3,
    kJsonObjectEnd = 4,
    kJsonInteger = 5,  // value.integer
    kJsonFloat = 6,  // value.number, or value.text with floats as text; also integers beyond int64
    kJsonNull = 7,
    kJsonTrue = 8,
    kJsonFalse = 9,
    kJsonString = 10,  // value.text (UTF-8, terminated), value.length
    kJsonKey = 11,     // value.text, value.length
};

// The value of an event; only the fields its type names are set. text stays valid during the call.
struct JsonValue {
    int64_t integer;
    double number;
    const char* text;
    size_t length;
};

// Returns nonzero to go on, zero to stop the reading (the feed then fails). value is null for
// events without a value.
using JsonCallback = int (*)(void* context, int type, const JsonValue* value);

struct JsonReaderConfig {
    JsonCallback callback;  // or null
    void* context;          // handed to the callback
    int depth;              // maximum depth counting the outermost level; 0 counts as 1, < 0 none
    int allowComments;      // 1: /* ... */ between tokens
    int floatsAsText;       // 1: floats are sent as their text
};

struct JsonReader;

// No callback, no context, depth 127, no comments, floats as numbers.
void JsonConfigInit(JsonReaderConfig* config);

// A new reader (run-time allocator), or null when out of memory; a null config takes the defaults.
JsonReader* JsonNew(const JsonReaderConfig* config);
// Frees the reader and its heap buffers; null is ignored.
void JsonFree(JsonReader* reader);

// Feeds one byte (0 ... 255). Returns 1 while the text is valid so far, 0 on an invalid
// character, a grammar error, a nesting beyond the depth, a callback that returned 0, an invalid
// surrogate or running out of memory. Once it has returned 0 it keeps returning 0.
int JsonFeedChar(JsonReader* reader, int c);

// 1 when the text fed so far is one complete value, 0 otherwise.
int JsonDone(const JsonReader* reader);

// True when every character of text is a space, tab, line feed or carriage return.
bool JsonIsWhitespace(const char* text);
