// Templates with placeholders "^A" ... "^Z": a "^" and a letter name a placeholder; the case
// marker and a form letter after it ("^A|b") choose a grammatical form ("a" = form 0). Filled
// from typed arguments (TextExpandPlaceholders) or through a caller's callback with measuring and
// truncation (TextFillTemplate). Every write is bounded by the caller's capacity; a "^" or a
// case marker at the very end of a template is literal text.
#pragma once

#include <cstdint>

#include "kernel/objref.h"

// A typed argument of TextExpandPlaceholders.
struct PlaceholderArg {
    uint32_t type;     // kind of replacement, below
    uintptr_t value1;  // integer, group, genus, object handle or text pointer, by type
    uint32_t value2;   // item, plural flag or label level, by type

    enum : uint32_t {
        kInt = 0,          // value1 as a signed decimal integer
        kGroupItem = 1,    // item value2 (16 bits) of string group value1
        kGenusName = 2,    // genus value1, plural when value2 != 0, in the placeholder's form
        kObjectName = 3,   // the name and label of object value1 (an ObjRef), level value2
        kObjectLabel = 4,  // the label text of object value1 (an ObjRef), level value2
        kNarrow = 5,       // a narrow text at value1, widened, at most 255 characters
        kWide = 6,         // a wide text at value1, unchanged
    };

    static PlaceholderArg Int(int v) { return {kInt, uintptr_t(intptr_t(v)), 0}; }
    static PlaceholderArg GroupItem(int group, int item) {
        return {kGroupItem, uintptr_t(intptr_t(group)), uint32_t(item)};
    }
    static PlaceholderArg GenusName(int genus, int plural) {
        return {kGenusName, uintptr_t(intptr_t(genus)), uint32_t(plural)};
    }
    static PlaceholderArg ObjectName(ObjRef obj, int level) {
        return {kObjectName, uintptr_t(obj), uint32_t(level)};
    }
    static PlaceholderArg ObjectLabel(ObjRef obj, int level) {
        return {kObjectLabel, uintptr_t(obj), uint32_t(level)};
    }
    static PlaceholderArg Narrow(const char* text) {
        return {kNarrow, reinterpret_cast<uintptr_t>(text), 0};
    }
    static PlaceholderArg Wide(const char16_t* text) {
        return {kWide, reinterpret_cast<uintptr_t>(text), 0};
    }
};

// Expands a terminated template into output (capacity characters, counting the terminator);
// returns output. Literal text is copied as far as it fits and the output is always terminated
// (capacity >= 1; nothing is written below that). A letter outside the argument count gives
// "<?>"; an argument of an unknown type gives nothing. A replacement is inserted only when it
// and the rest of the template fit in what remains; otherwise it is dropped. A form letter "a" to
// "z" gives form letter - "a", any other character after the marker form 0.
// The texts read as sentences: a genus name right after a number agrees with it ("1 točka",
// "2 točke", "5 točaka"); a genus or object name without a form letter takes the case of the word
// before it (a verb's object the accusative, after "na", "u", "o", "po", "pri", "prema" the
// dative, after "s" the instrumental, after a colon the nominative, else the genitive; an
// attribute such as "slijedeće" or "odabrano" between verb and name leaves the case to the
// verb); a genus name or a table text inside a sentence starts in lower case; labels and object
// names come as plain text (escapes expanded, subscript brackets dropped).
char16_t* TextExpandPlaceholders(char16_t* output, const PlaceholderArg* args,
                                 const char16_t* templ, int argCount, int capacity);

// The replacement callback of TextFillTemplate: with count 0 and no destination it returns the
// length of the replacement of the letter in the form; otherwise it writes the first count
// characters of it to destination.
using TextFillCallback = int (*)(int letter, int form, void* context, int count,
                                 char16_t* destination);

// Fills the first length characters of templ through callback. With capacity 0 or no output it
// only measures and returns the full length. Otherwise it writes at most capacity characters and
// returns how many. In truncate mode a replacement is cut to the room left; else a replacement
// that leaves no room for the rest of the template is replaced by the ellipsis text (when that
// fits). A cut output ends with the ellipsis text. The output is not terminated.
int TextFillTemplate(TextFillCallback callback, void* context, const char16_t* templ, int length,
                     int truncate, int capacity, char16_t* output);

// Appends source (its first length characters, up to its terminator; all of it when length is
// 0) to the text in destination, keeping that below capacity characters, and terminates. Returns
// the characters appended; 0, with nothing written, when destination holds no terminator among
// its first capacity - 1 characters.
int TextAppendW(int length, char16_t* destination, int capacity, const char16_t* source);
int TextAppendA(int length, char* destination, int capacity, const char* source);

// Turns a terminated label or object name (in a buffer of capacity characters) into plain text in
// place: its escapes become their texts and the brackets of a subscript go, as the label's markup
// would draw them ("P[1]" reads "P1").
void TextPlainLabel(char16_t* text, int capacity);
