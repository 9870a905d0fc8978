// Custom tools: creating a tool from the selection (its givens and steps classified, the genus
// of each worked out, the objects copied into a new tool document that joins the front
// document's tool list) and the clip form of a selection, built by the same copier.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "docfile/stream.h"
#include "tools/toolmatch.h"

struct CDVNView;
struct GObj;
struct SketchRecord;
struct ToolCopyMap;

inline constexpr int kToolNothingDefined = 200;  // the selection defines no tool
inline constexpr int kToolAskUndefined = 201;    // include undefined determined objects?
inline constexpr int kToolNameCancelled = 105;

// The classification of the sketch's objects while a tool is created.
enum ToolMark : int {
    kMarkNone = 0,
    kMarkSelected = 1,    // selected, not yet classified
    kMarkDetermined = 2,  // determined by the selection but not selected
    kMarkGiven = 3,
    kMarkImplicit = 4,  // not selected, needed by a step
    kMarkStep = 5,
};
struct ToolMarks {
    std::unordered_map<GObj*, int> marks;
    int givens = 0;
    int steps = 0;
    int asked = 0;   // 1 once the question about undefined objects was asked
    int answer = 0;  // its answer
    int Of(GObj* obj) const {
        auto it = marks.find(obj);
        return it == marks.end() ? kMarkNone : it->second;
    }
};

// 1 when every parent of obj is selected or determined; a parent that the construction names as
// its implicit coordinate system is accepted (and marked selected) either way. No parents: 0.
int ToolIsDetermined(GObj* obj, ToolMarks* marks);
// Classifies obj's parents: selected ones become givens, determined ones implicit steps (whose
// parents are classified in turn).
void ToolMarkGivens(GObj* obj, ToolMarks* marks);
// Marks the current sketch's steps, givens and implicit steps and counts givens and steps.
void ToolClassifySelection(ToolMarks* marks);
// Builds a tool document (forClip 0) or clip form (1) from the records (givens first) of the
// current sketch's objects into *out. 0 or 100 (or a copy's code); nothing is left on error.
int ToolDocBuild(ToolBuildRecord* records, int forClip, int givenCount, int objectCount,
                 SketchRecord** out);
// Labels the new tool's givens (the copies in the map's given slots) so their labels differ.
void ToolAutoLabelGivens(SketchRecord* source, ToolCopyMap* map);
// A new tool document from the current sketch's selection, named by the user. 0; 100; 105 the
// naming was cancelled; 200 the selection defines no tool.
int ToolCreateFromSelection(SketchRecord** out);
// The create-new-tool command on the front document: errors are shown as alerts; on success the
// new tool is in the front document's list (replacing a tool of the same name) and current.
void ToolCreateCommand();
// The selection as a clip form: a sketch stream (save type 2, clip form) in a new memory stream
// whose handle (at position 0) and size are returned; the caller owns the stream. For a copy the
// undefined children of the selection go with it, for a cut all its children; the selection is
// as before afterwards (for a cut the children stay selected). 0; 100; a copy's or the
// writer's abort code.
int ClipBuildFromSelection(int cut, StreamHandle* out, uint32_t* size, CDVNView* view);
