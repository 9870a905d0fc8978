// Web export statements: one statement of the applet's construction language per object, written
// into the page's "Construction" parameter: "{" n "} " name "(" arguments ")" [style] ";\r\n".
// Numbers, texts, colours and expressions are put into the applet's notation here; the rule that
// says which statement an object gets, and the page around the statements, are webexport's.
//
// Every writing primitive returns the stream's result; the first nonzero one ends the statement.
// kWebExportLeftOut (17) is no error: the page export leaves the object out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "docfile/stream.h"

struct GObj;
struct WebExportRule;

inline constexpr int kWebExportDone = 16;     // every object was written
inline constexpr int kWebExportLeftOut = 17;  // an object (or more) was left out

// Export marks: 0 not yet visited, 1 left out, n >= 2 written as applet object n - 1.
inline constexpr uint32_t kWebMarkLeftOut = 1;

// The writer record, one per export.
struct WebExportWriter {
    StreamHandle stream;                               // where the page goes
    intptr_t callerValue;                              // kept for the caller
    const char16_t* fileName;                          // the page's file name, without folder
    int32_t written;                                   // statements written so far
    GObj* obj;                                         // the object being written
    int32_t fullStyle;                                 // 1: every style item and text
    const WebExportRule* rule;                         // the object's export rule
    int32_t listCount;                                 // items of the current list
    int32_t valueCursor;                               // next word of the object's values list
    std::unordered_map<const GObj*, uint32_t>* marks;  // export marks; absent = 0
    int32_t attribute;     // 1: statements go into an attribute value ('&' and '<' as references)
    std::string* pending;  // while a statement is built: its text, written when complete
};

// The export mark of an object (0 when it has none).
uint32_t WebExportMarkOf(const WebExportWriter* w, const GObj* obj);

// --- Writing primitives ---

int WebExportWriteChar(char c, WebExportWriter* w);
// Narrow text, unchanged.
int WebExportWriteText(std::string_view text, WebExportWriter* w);
// "%d".
int WebExportWriteInt(int64_t value, WebExportWriter* w);
// "%g" with '.' as the decimal separator whatever the locale; kWebExportLeftOut for a value that
// is not finite (the applet cannot read "nan" or "inf"), with nothing written.
int WebExportWriteNumber(double value, WebExportWriter* w);
// "'" + the escaped UTF-8 text + "'": a single quote doubled, a double quote as four single
// quotes, ';' as ':'.
int WebExportWriteQuoted(std::string_view utf8, WebExportWriter* w);
// The list separator: "," when the current list already has items (then counts the item).
int WebExportWriteSeparator(WebExportWriter* w);

// "%g" of a finite value in the "C" notation, 6 significant digits.
std::string WebExportFormatNumber(double value);
// The UTF-8 form of a UTF-16 text; a lone surrogate becomes U+FFFD.
std::string WebExportUtf8(const char16_t* text, size_t length);

// --- Statements ---

// Full style: the object is shown, or a hide/show button (construction 70, action 0 or 1), a
// dynamic text (87) or a pegged text (104) depends on it.
int WebExportFullStyle(GObj* obj);

// Writes the statement of obj as object w->written + 1: 0, kWebExportLeftOut (not exportable:
// unsupported, no rule, a number that is not finite, an argument the row cannot give) or a
// stream error. On kWebExportLeftOut nothing of the statement reaches the stream.
int WebExportWriteObject(GObj* obj, WebExportWriter* w);

// Named colours, first match wins: {name, 0x00BBGGRR}.
struct WebNamedColour {
    const char* name;
    uint32_t rgb;
};
inline constexpr int kWebNamedColourCount = 8;
extern const WebNamedColour WebNamedColours[kWebNamedColourCount];
