// The running in-sketch text edit's state, shared by the edit's life (txtedit.cpp) and its
// reference clicks (txtreference.cpp). Private to those two files; other code reaches the edit
// through txtedit.h. One edit runs at a time: `edit.mode` is kTxtEditNone between edits.
#pragma once

#include "kernel/arena.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "text/txtedit.h"

struct MarkPreview;
struct MfsEditor;
struct SketchRecord;

namespace txtedit {

struct EditState {
    int mode = kTxtEditNone;
    MfsEditor* editor = nullptr;
    ObjRef object{};
    SketchRecord* sketch = nullptr;
    int minimumHeight = 0;
    int isNew = 0;
    int savedHidden = 0;
    Overlay overlay{};
    char16_t pendingHigh = 0;
    int originalWrap = 0;            // the text's own wrapping width (0 none, -1 no column at all)
    int editWrap = 0;                // the width the edit began with
    ArenaList references = 0;        // mode 0: the text's parents, and the objects referenced since
    ObjRef pressed{};                // the object a reference press highlighted
    MarkPreview* preview = nullptr;  // the angle-mark preview of that press, or null
    ArenaList newMarks = 0;          // mode 0: creation batch of the marks reference clicks made
};
extern EditState edit;

// r grown by the editing frame's margins (5 across, 3 down).
Rect16 inflated(const Rect16& r);
// A reference press ends: its preview goes, the object it highlighted loses the highlight.
void endReferencePress();

}  // namespace txtedit
