// Custom tools: copying objects of a tool document (or clip form) into the current sketch through
// a copy map, applying a tool to the selection, and the helpers that applying a tool shares with
// the gesture engine.
//
// The source objects live in the source sketch: their parents, values and class data are read
// with that sketch current, then the copy is made in the current sketch. Class data travel
// through the class's stored-record (and, in a full copy, pickle) method over a memory image,
// never as raw bytes.
#pragma once

#include <cstdint>
#include <vector>

struct DocSettingsBlock;
struct GObj;
struct SketchRecord;
struct ToolCopyMap;
struct ToolGestureSlot;

inline constexpr int kToolLabelMax = 255;  // characters of an expanded label

// For a new analytic measurement, or a new measurement whose text is still its own caption, not
// hidden, in a sketch whose settings show measured objects' labels: shows the labels of the
// parents its name is built from.
void LabelShowMeasuredParents(GObj* obj, const DocSettingsBlock* settings);
// 1 when a new object of the construction may show its parents' labels (LabelShowMeasuredParents)
// in a sketch of these settings: a measurement or an analytic measurement where measured objects
// get labels.
int LabelMeasuredParentsMayShow(int construction, const DocSettingsBlock* settings);
// The objects whose labels LabelShowMeasuredParents may show for an object with these parents:
// each parent and, through a parent that may be named after its own parents (a label below level
// 3), its parents in turn; each object once, nulls left out.
std::vector<GObj*> LabelMeasuredParentsReach(const std::vector<GObj*>& parents);

// The labels that copies show on objects already in the sketch (a measurement naming its parents)
// and the page's name counters are the copying command's: from ToolCopyNamingBegin on, the copies
// take them before they change, and ToolCopyNamingEnd joins them to the record the command
// committed since (the current sketch's newer undoTop), so that its undo takes them back and its
// redo shows them again. Without such a record (nothing made, or rolled back) End takes them back
// at once. Begin while a command is recording does nothing; End without one does nothing.
void ToolCopyNamingBegin();
void ToolCopyNamingEnd();
// Lets go of what a command recording in sketch took, without touching the sketch (it is being
// destroyed).
void ToolCopyNamingForget(SketchRecord* sketch);

// Copies the source object into the current sketch with its parents mapped through the map's
// slots, writing the new (or reused) object into the source's slot and *out. A full copy in load
// modes 4 and 6 (clip forms), a tool copy otherwise; an equal existing object is reused except in
// mode 3. place puts a new point on a path at a random position. 0; 100 out of memory; 202 a
// parent has no object in its slot, or the mapped parents do not fit the construction. On error
// *out is null and nothing is left in the sketch.
int ToolCopyObject(ToolCopyMap* map, GObj* source, int place, GObj** out);
// Copies source object index as an independent object into its slot (flags 1): with keepValues
// a free object of its class that keeps its values (clip forms), else an undefined free point
// (or, for a measurement or calculation, a free calculation of its genus) that keeps a typed
// label. Codes as ToolCopyObject.
int ToolCopyObjectAt(ToolCopyMap* map, int index, GObj** out, int keepValues);
// Replaces each reference "{n}" (1 <= n <= the map's object count) in text (a terminated text of
// at most kToolLabelMax characters, kToolLabelMax + 1 units of room) by the label of the object
// standing for n; "?" when there is none. The result stays within kToolLabelMax characters.
void ToolExpandLabelRefs(ToolCopyMap* map, char16_t* text);
// Applies the tool once per application the selection gives (ToolMatchSelection) as one undo
// step. 0; 100 out of memory; 202 a step's parents did not fit; 206 assumed givens are missing
// (the report is shown); 200 when the selection does not fit the tool. On an error the sketch
// is as before.
int ToolApplyToSelection(SketchRecord* tool);
// Writes the undo record of an application over the filled slots (ObjRef, flags): created (type
// 1), shown (8) and existing (26) objects, the strongest mark winning. 0 or 100.
int ToolApplyUndo(const ToolGestureSlot* slots, int count, const char16_t* name);
// Takes back what a copy made: created objects are destroyed and shown ones hidden again, newest
// first.
void ToolRollBackCopies(const std::vector<ToolGestureSlot>& made);
// Adds the created step objects (slots from the given count to the object count) that are
// defined, shown and selectable to the selection.
void ToolSelectCreatedSteps(ToolCopyMap* map);
// Puts a point on an object (construction 15) at a random position of its path inside the
// current sketch's window (the random-point curve operation); the caller recomputes it.
void ToolPlaceOnPathRandomly(GObj* point);
