// Paste of a clip stream into the current sketch; see sketchpaste.h.
#include "docfile/sketchpaste.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/linksvc.h"
#include "calc/derive.h"
#include "docfile/fileops.h"
#include "docfile/pickle.h"
#include "docfile/sketchread.h"
#include "docfile/stream.h"
#include "draw/pixbuf.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/xform.h"
#include "kernel/arena.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/fileio.h"
#include "tools/editcmd.h"
#include "tools/menudirty.h"
#include "tools/toolcopy.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

constexpr int kPasteStep = 20;          // each repeated paste moves this far down and right
constexpr int32_t kPasteLimit = 30000;  // placements stay this far inside the 16-bit range
constexpr int kBuiltinNameRoom = 257;   // 256 characters and the terminator

// Clamping comes before the narrowing, so a sum such as 32760 + 20 = 32780 becomes 30000 instead
// of wrapping to a negative coordinate.
int16_t clampPlacement(int32_t v) {
    return int16_t(std::clamp(v, -kPasteLimit, kPasteLimit));
}

// Moves an object in place: it is both source and destination of its class's transform. A class
// without a transform stays where it is.
void translate(GObj* obj, int dx, int dy) {
    const ObjClassRow& row = GObjClassRows[obj->objClass];
    if (!row.transform || (dx == 0 && dy == 0)) return;
    XformParams params = {};
    params.dx = dx;
    params.dy = dy;
    row.transform(obj, obj, &params, XformTranslatePoints);
}

// Constructions that keep their position as a parameter follow their parents and are not moved.
bool followsParents(const GObj* obj) {
    // The range test guards the table index; a constraint outside the table answers false, so such
    // an object is moved.
    return obj->constraint >= 0 && obj->constraint < kConstraintCount &&
           (ConstraintTable[obj->constraint].flags & kConstraintParamPosition);
}

}  // namespace

Point16 SketchPastePlacement(const SketchRecord* s, const Rect16& source) {
    const Rect16& w = s->window;
    bool have = false;
    int32_t x = 0, y = 0;
    const Point16 origin = EditCopyOrigin();
    // The last paste outranks the copy origin. For both, x alone tells whether the position is
    // set, and y is not tested.
    if (s->pastePosition.x != kNoPastePosition) {
        x = int32_t(s->pastePosition.x) + kPasteStep;
        y = int32_t(s->pastePosition.y) + kPasteStep;
        have = true;
    } else if (origin.x != kNoPastePosition) {
        x = int32_t(w.left) + origin.x;
        y = int32_t(w.top) + origin.y;
        have = true;
    }
    if (have) {
        x = clampPlacement(x);
        y = clampPlacement(y);
        // The far corner is summed in 32 bits from the clamped near corner, and only then clamped
        // itself.
        const int32_t right = x + int32_t(source.right) - source.left;
        const int32_t bottom = y + int32_t(source.bottom) - source.top;
        const Rect16 moved = {int16_t(x), int16_t(y), clampPlacement(right),
                              clampPlacement(bottom)};
        // Overlapping the window in part is enough. In a window from 0 to 400, a paste after one
        // at 390 would start at 410, out of view, and so falls through to the centre.
        if (Rect16Overlap(&moved, &w)) return {int16_t(x), int16_t(y)};
    }
    // Only the source's size counts here: a window from 0 to 800 and a source from 100 to 300 give
    // (0 + 800 + 100 - 300) / 2 = 300, so the copy spans 300 to 500.
    x = (int32_t(w.left) + w.right + source.left - source.right) / 2;
    y = (int32_t(w.top) + w.bottom + source.top - source.bottom) / 2;
    return {clampPlacement(x), clampPlacement(y)};
}

int SketchPasteRead(SketchRecord* temp, const Rect16* source) {
    SketchRecord* s = CurrentSketch;
    if (!s || !temp) return 100;
    const Point16 at = SketchPastePlacement(s, *source);
    // Stored even when the placement fell back to the centre, so that the next paste steps on from
    // there.
    s->pastePosition = at;
    const int dx = int(at.x) - source->left;
    const int dy = int(at.y) - source->top;
    auto* steps = static_cast<SketchToolSteps*>(temp->toolData);
    const int count = steps ? steps->count : 0;
    // A clip stream stores its givens first; a count past the step list is held to it.
    const int givens = std::clamp(temp->toolEntryCount, 0, count);
    ToolCopyMap map = {temp, givens, count, count, nullptr, 0};
    // Slot i belongs to step i. At least one slot is requested, so a null result means failed
    // allocation even when there are no steps.
    map.slots = static_cast<ToolGestureSlot*>(
        KernelAlloc(size_t(count > 0 ? count : 1) * sizeof(ToolGestureSlot), kAllocZero));
    if (!map.slots) return 100;
    const int mode = s->loadMode;
    s->loadMode = kLoadPaste;
    std::vector<ToolGestureSlot> made;
    int rc = 0;
    for (int i = 0; i < count && rc == 0; ++i) {
        GObj* out = nullptr;
        rc = i < givens ? ToolCopyObjectAt(&map, i, &out, 1)
                        : ToolCopyObject(&map, steps->objects[i], 0, &out);
        if (rc || !out) break;
        if (i < givens || !followsParents(out)) translate(out, dx, dy);
        // A given is always a new object (its slot reads as matched for the steps' sake); a step
        // may reuse an equal object, which its slot says.
        made.push_back(i < givens ? ToolGestureSlot{ObjRefOf(out), 0, 0} : map.slots[i]);
    }
    // Restored before the result is looked at, so that success and rollback both leave the sketch
    // in its former mode.
    s->loadMode = mode;
    if (rc) {
        ToolRollBackCopies(made);
        ArenaFree(&map.derivatives);
        KernelFree(map.slots);
        SketchUnionUpdateRect(nullptr);
        return rc;
    }
    // The distinct new objects, in creation order.
    std::vector<GObj*> created;
    for (const ToolGestureSlot& slot : made) {
        // A reused object was in the sketch before the paste. Listed here it would be recorded as
        // created, and undo would take it away.
        if ((slot.flags & kToolSlotExisting) || !ObjRefIsLive(slot.object)) continue;
        GObj* o = ObjRefDeref(slot.object);
        // Each object may appear once: linking A, B, A below would turn the chain into a loop.
        if (std::find(created.begin(), created.end(), o) == created.end()) created.push_back(o);
    }
    CalcRederiveList(&map.derivatives);
    ArenaFree(&map.derivatives);
    KernelFree(map.slots);
    if (!created.empty()) {
        int genus = 0;
        GObj* chain = nullptr;
        // Newest first: undoing a creation detaches children before their parents.
        for (GObj* o : created) {
            genus = GenusCommonAncestor(genus, o->genus);
            // Pushing at the front reverses the list: A, B, C becomes C, B, A.
            o->chainNext = chain;
            chain = o;
        }
        const UndoDescriptor descriptor = {
            kUndoActionPaste, UndoGenusNameIndex(genus, int(created.size())), 0, nullptr};
        uint8_t* cursor = nullptr;
        UndoRecord* record = UndoBeginRecord(&descriptor, 1, 4 * created.size(), &cursor);
        // Without a record the paste could not be undone, so the copies are taken back. This works
        // from made, as the slots are already freed.
        if (!record) {
            ToolRollBackCopies(made);
            SketchUnionUpdateRect(nullptr);
            return 100;
        }
        UndoWriteObjectChain(chain, kUndoCreated, &cursor, int(created.size()));
        UndoCommit(record, 0);
        MenuMarkGroupDirty(kMenuGroupModified);
    }
    SelClearSelection();
    for (GObj* o : created) {
        Rect16 bounds;
        Rect16SetEmpty(&bounds);
        // Bounds are gathered before and after the recompute, so the update covers both the old
        // and the new extent.
        GObjUnionBounds(o, &bounds);
        GObjRecompute(o, &bounds, 1);
        GObjUnionBounds(o, &bounds);
        SketchUnionUpdateRect(&bounds);
        if (GObjIsShownAndDefined(o)) SelAddObject(o);
    }
    return 0;
}

int SketchFilePaste(uint8_t* data, uint32_t length, const Rect16* source, int older) {
    StreamHandle handle = 0;
    // Until the stream is open the block is still this function's to free; afterwards it goes with
    // the handle, and freeing it here as well would release it twice.
    if (StreamOpenMemoryOver(data, length, &handle) != 0) {
        KernelFree(data);
        return 100;
    }
    DocFormatDescriptor desc;
    DocFormatDescriptorFill(&desc, 2, older ? 1 : 2);
    SketchRecord* temp = nullptr;
    int rc;
    {
        // The pasted pictures decode within one budget: past it nothing is pasted.
        PixBufBudgetScope budget;
        rc = SketchFileRead(&desc, handle, &temp, nullptr, nullptr, 0, nullptr, 1);
        // A reading code of 20 or more is kept, as it already stops the paste.
        if (PixBufBudgetExceeded() && rc < 20) rc = 100;
    }
    // Lower codes, such as 12 for a dropped object, still let the rest be merged, and the merge's
    // own result then replaces them.
    if (rc < 20) {
        rc = temp ? SketchPasteRead(temp, source) : 100;
    }
    // The merge reads its steps from temp, so temp must last until the merge has returned.
    if (temp) SketchDestroy(temp);
    StreamRelease(handle);
    return rc;
}

int BuiltinFileCreate(const char16_t* folder, int n) {
    if (n < 0 || n > kBuiltinSampleTools) return kFileNotFound;
    char16_t source[kBuiltinNameRoom] = {};
    char16_t target[kBuiltinNameRoom] = {};
    // Names lie in pairs: n = 1 loads string 2 as the source and string 3 as the target.
    StrGroupLoadW(kStrGroupBuiltinFiles, 2 * n, source, kBuiltinNameRoom);
    StrGroupLoadW(kStrGroupBuiltinFiles, 2 * n + 1, target, kBuiltinNameRoom);
    std::string sourceName, targetName, to;
    // Both buffers start zeroed, so a name that was not loaded reads as empty and is caught here.
    if (!source[0] || !target[0] || !plat::WidePathToUtf8(source, &sourceName) ||
        !plat::WidePathToUtf8(target, &targetName))
        return kFileNotFound;
    std::vector<char> path(plat::kPathUnits * 4, 0);
    if (!UiHelpDocPath(path.data(), path.size(), sourceName.c_str())) return kFileNotFound;
    // Checked after the source path, so a missing folder gives the copy failure code only once the
    // source path has been built.
    if (!folder || !plat::WidePathToUtf8(folder, &to)) return kBuiltinCopyFailed;
    return UiCopyFileToFolder(targetName.c_str(), path.data(), to.c_str());
}
