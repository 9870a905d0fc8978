// Web page export: the HTML page that shows the front sketch of a document in the Jarvane web
// applet. The page's fixed parts are written byte for byte; its "Construction" parameter holds
// one statement per exportable object (webstmt), numbered in the sketch's order. Objects the
// applet cannot show are left out with everything built on them, and selected afterwards.
#pragma once

#include <cstdint>
#include <string>

#include "docfile/stream.h"

struct DocRecord;
struct GObj;

inline constexpr int kWebExportRuleCount = 75;
inline constexpr int kWebExportAnyClass = 20;

// Rules: when a row applies, once its construction and class match.
inline constexpr int kWebRuleAlways = 0;
inline constexpr int kWebRuleParentCount = 1;  // parent count equals the operand
inline constexpr int kWebRuleAction = 2;       // button action type equals the operand
inline constexpr int kWebRuleAxis = 3;         // 0: horizontal axis, 1: vertical
inline constexpr int kWebRuleGenusIs = 4;      // genus is, or descends from, the operand
inline constexpr int kWebRuleGenusNot = 5;     // genus does not descend from the operand
inline constexpr int kWebRuleColourMode = 6;   // colour mode nibble equals the operand
inline constexpr int kWebRuleToggle = 7;       // a toggling hide or show button
inline constexpr int kWebRuleFixed = 8;        // a point that cannot be dragged

// One row of the export rule table.
struct WebExportRule {
    int16_t construction;  // construction row
    int16_t objClass;      // object class, kWebExportAnyClass for any
    int16_t rule;          // kWebRule...
    int16_t operand;
    const char* name;   // applet statement name
    uint8_t args[5];    // argument kinds, 0 = none
    uint8_t styleMask;  // bit 0 hidden, 1 colour, 3 line, 4 traced, 5 point size
};
extern const WebExportRule WebExportRules[kWebExportRuleCount];

// The first row that applies to obj, or null.
const WebExportRule* WebExportFindRule(GObj* obj);

struct WebExportWriter;
// False when a parent is left out, for a free measurement that is undefined or whose label is not
// placed, for a locus whose parents are not of the classes the applet traces, and for an animate
// button that moves anything but points on objects.
bool WebExportObjectSupported(GObj* obj, const WebExportWriter* w);

// The page title: the sketch's title, else the file name before its last '.'; UTF-8 cut to at
// most 320 bytes at a character boundary, without '"', '&', '<' and '>'.
std::string WebExportPageTitle(const char16_t* sketchTitle, const char16_t* fileName);

// Writes the page of the document's front sketch into the stream: kWebExportDone (16),
// kWebExportLeftOut (17), or the first stream error (the page is then incomplete and the caller
// discards it). The front sketch is current for the duration and the previous one afterwards.
// Left-out objects that are not hidden become the selection.
int WebExportPage(StreamHandle stream, DocRecord* doc, const char16_t* fileName);

// The save of a web page (save type 3): the page is written to a temporary file beside path,
// the applet archive is put into path's folder, and the temporary file replaces path only when
// the page is complete. Returns 16 or 17, 18 or 19 (the same with "jrv5.jar" missing beside the
// page), or an error of 20 and above with path untouched. On 16 and 17 *address receives
// "file://" and the full path.
int WebExportSaveFile(const char16_t* path, DocRecord* doc, std::u16string* address);
