// The sketch record and the current sketch: one page of a document with its settings, visible
// window and update rectangle. Almost every kernel function acts on the current sketch.
// INTERIM: only the fields and operations the definition tables read; creation, destruction,
// the arena switch, rings and the rest of the record are not built yet.
#pragma once

#include <cstdint>

#include "docfile/docsvc.h"
#include "kernel/rect16.h"

struct GObj;

struct SketchRecord {
    Rect16 window;              // visible part of the sketch in sketch coordinates
    DocSettingsBlock settings;  // text style table, colour list, random-interior switch ...
    uint32_t stylesUsed;        // bit g: the sketch's style slot g has been set
    Rect16 updateRect;          // area to redraw
    int32_t loadMode;           // 0 interactive; 1 or 2 while a stream is read
    int32_t state;              // operation state; 2 and 3 pause text recomputation
};

// The current sketch, or null.
extern SketchRecord* CurrentSketch;

// Makes sketch (or null) current and reports the previous one through previous when given.
void SketchSetCurrent(SketchRecord* sketch, SketchRecord** previous);
// The settings block of the current sketch, or null without one.
DocSettingsBlock* SketchCurrentSettings();
// Adds the object's screen bounds to the current sketch's update rectangle.
void SketchInvalidateObject(GObj* obj);
