// Custom tools: the report that a tool's assumed givens found no object with their label. The
// message is markup built from a template (string group 13 item 176 for one missing given, 177
// for several) and shown by the missing-givens dialog (kernel dialog kind 20).
#pragma once

#include <cstdint>

struct GObj;
struct MfsNode;
struct MfsParseContext;
struct SketchRecord;
struct ToolGestureSlot;

inline constexpr int kDialogMissingGivens = 20;

// What the template's placeholders read.
struct MissingGivensContext {
    SketchRecord* tool;
    const ToolGestureSlot* slots;  // the copy map's slots, by tool index
    int32_t missing;               // assumed givens whose slot is empty
    int32_t commonGenus;           // their least common genus
    bool descriptions;             // list items are descriptions (D), else labels (C)
};

// Counts the assumed givens without an object in their slot; when there are any, builds the
// report and shows it. Returns the missing count.
int ToolMissingGivensReport(SketchRecord* tool, const ToolGestureSlot* slots);
// The report's markup tree for the context (missing count and genus filled in), or null when
// nothing is missing or the template cannot be read. The caller frees it.
MfsNode* MissingGivensBuild(MissingGivensContext* context);
// The template's placeholder callback (context->callerData is a MissingGivensContext): A the
// genus name (plural for several, the case from the form letter), B the count, C the labels, D
// the descriptions, E the tool's title; any other letter nothing.
int MissingGivensArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context);
