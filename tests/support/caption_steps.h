// Steps that bring captions into the shapes other suites start from.
#pragma once

struct GObj;
struct MfsNode;
struct NodeSlotList;

// What a reference edit gave the caption: its new tree and reference list, and the commit's result
// (1 when it took; 0 with nulls when a step before the commit failed).
struct CaptionRefEdit {
    MfsNode* tree = nullptr;
    NodeSlotList* refs = nullptr;
    int result = 0;
};

// Edits caption's text to prefix followed by a reference to object (and suffix after it) and
// commits it as the editor does, the caption moved dx pixels; a caption that gains a reference
// becomes a dynamic text.
CaptionRefEdit CaptionEditToReference(GObj* caption, const char16_t* prefix, GObj* object, int dx,
                                      const char16_t* suffix = u"");
