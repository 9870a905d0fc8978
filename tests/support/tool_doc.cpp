// Hand-built tool documents; see tool_doc.h.
#include "tests/support/tool_doc.h"

#include "docfile/sketchread.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "tests/support/scene_objects.h"
#include "tools/toollist.h"
#include "tools/tooluse.h"

OneGivenToolDoc::OneGivenToolDoc() {
    doc = SketchCreate(nullptr);
    SketchRecord* previous = nullptr;
    SketchSetCurrent(doc, &previous);
    GObj* given = ScenePoint(10, 10);
    given->toolIndex = 0;
    SketchSetCurrent(previous, nullptr);
    auto* steps = static_cast<SketchToolSteps*>(KernelAlloc(sizeof(SketchToolSteps), 0));
    steps->count = 1;
    steps->objects[0] = given;
    doc->toolData = steps;
    doc->toolEntries = static_cast<SketchToolEntry*>(KernelAlloc(sizeof(SketchToolEntry), 0));
    doc->toolEntries[0] = {given, kGenusPoint};
    doc->toolEntryCount = 1;
}

OneGivenToolDoc::~OneGivenToolDoc() {
    // As the program destroys a tool document: a gesture running it ends, and the script view
    // and the custom tool let it go first.
    ToolUseEnd(1, 1, 0);
    ToolDocDestroy(doc);
}
