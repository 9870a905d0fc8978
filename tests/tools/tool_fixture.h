// A tool document built by a test: its objects made in it, then its steps and givens list.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "calc/calcsvc.h"
#include "docfile/sketchread.h"
#include "docfile/stream.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tests/support/track_script.h"
#include "text/label.h"
#include "text/textsvc.h"
#include "tools/button.h"
#include "tools/toollist.h"

namespace tooltest {

// The current sketch's selection, newest first.
inline std::vector<GObj*> Selected() {
    std::vector<GObj*> out;
    for (GObj* o = CurrentSketch->selection; o && o != kNoLink; o = o->selNext) out.push_back(o);
    return out;
}

// Selects objects in the order given (the last one ends up most recently selected).
inline void SelectInOrder(std::initializer_list<GObj*> objs) {
    SelClearSelection();
    for (GObj* o : objs) SelAddObject(o);
}

// A button of the action over the targets, handed over in their order as the creation command
// takes a selection; null when it cannot be made.
inline GObj* ButtonOver(int action, const std::vector<GObj*>& targets) {
    GObj* chain = nullptr;
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        (*it)->chainNext = chain;
        chain = *it;
    }
    return BtnCreate(action, chain, 0);
}

// The caption a button shows.
inline std::u16string ButtonCaption(GObj* button) {
    int length = 0;
    const char16_t* text = LabelGetText(button, kLabelProvisional, &length);
    return std::u16string(text ? text : u"", size_t(length));
}

// A tool document whose objects are built in it by the caller (objects in tool order, givens
// first), finished with its givens list of (object index, genus) pairs.
struct TestTool {
    SketchRecord* doc = nullptr;
    std::vector<GObj*> objects;
    SketchRecord* previous = nullptr;
    TestTool() {
        doc = SketchCreate(nullptr);
        SketchSetCurrent(doc, &previous);
    }
    // Ends building: the objects get their tool indices, the document its steps and givens.
    void Finish(const std::vector<std::pair<int, int>>& givens) {
        SketchSetCurrent(previous, nullptr);
        const size_t n = objects.size();
        auto* steps = static_cast<SketchToolSteps*>(
            KernelAlloc(sizeof(SketchToolSteps) + n * sizeof(GObj*), 0));
        steps->count = int(n);
        for (size_t i = 0; i < n; ++i) {
            objects[i]->toolIndex = int(i);
            steps->objects[i] = objects[i];
        }
        doc->toolData = steps;
        doc->toolEntries = static_cast<SketchToolEntry*>(
            KernelAlloc((givens.size() + 1) * sizeof(SketchToolEntry), 0));
        for (size_t i = 0; i < givens.size(); ++i)
            doc->toolEntries[i] = {objects[size_t(givens[i].first)], givens[i].second};
        doc->toolEntryCount = int(givens.size());
    }
    // The document no longer belongs to the test (a list took it).
    SketchRecord* Release() {
        SketchRecord* d = doc;
        doc = nullptr;
        return d;
    }
    ~TestTool() {
        if (doc) ToolDocDestroy(doc);
    }
};

// The stream table for the scope, as the program sets it up at start; freed only when this made it.
struct StreamTableScope {
    bool made = false;
    StreamTableScope() {
        if (!StreamTable) made = StreamTableInit() == 0;
    }
    ~StreamTableScope() {
        if (made) StreamTableFree();
    }
    StreamTableScope(const StreamTableScope&) = delete;
    StreamTableScope& operator=(const StreamTableScope&) = delete;
};

// Puts the program's own text record and the undo entries of its calculation services into the
// harness, so that labels, captions and the undo of their steps are the program's own.
inline void UseProgramsTextAndUndo(TrackHarness& h) {
    h.text().record() = *TextServicesDefault();
    const CalcServices* calc = CalcServicesDefault();
    h.calc().record().CoordSysUndoChange = calc->CoordSysUndoChange;
    h.calc().record().GraphUndoCoordChange = calc->GraphUndoCoordChange;
    h.calc().record().GraphUndoCoordFree = calc->GraphUndoCoordFree;
    h.calc().record().PlotUndoDomainSwap = calc->PlotUndoDomainSwap;
}

}  // namespace tooltest
