// Creation batches; see batch.h.
#include "kernel/batch.h"

#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/graph.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "text/textsvc.h"

namespace {

// A count of zero or less frees the list rather than leaving an allocated list without items.
void setCount(ArenaList* batch, int count) {
    if (count <= 0)
        ArenaFree(batch);
    else
        ArenaSetCount(*batch, uint32_t(count));
}

}  // namespace

int BatchAppend(ArenaList* batch, GObj** object, uint16_t status) {
    if (status == kStatusReused) return 1;
    GObj* obj = *object;
    if (ArenaAppend(batch, ObjRefOf(obj))) {
        if (ArenaAppend(batch, status)) {
            Rect16 rect;
            Rect16SetEmpty(&rect);
            GObjRecompute(obj, &rect, 1);
            SketchUnionUpdateRect(&rect);
            LabelAutoShowPoint(obj);
            return 1;
        }
        // The handle went in but its status did not; dropping it keeps whole pairs, so a count of
        // 5 returns to 4.
        setCount(batch, ArenaCountOf(*batch) - 1);
    }
    // This object has no pair, so a later BatchRollbackTo would miss it; it has to be undone here.
    BatchRollbackItem(0, nullptr, obj, status);
    *object = nullptr;
    return 0;
}

void BatchRollbackTo(int i, ArenaList* batch) {
    // The index counts items, not pairs: with 6 items and i = 2, the pairs at items 4 and 2 are
    // undone, newest first, and 2 items stay.
    for (int count = ArenaCountOf(*batch); count > i && count >= 2; count -= 2) {
        GObj* obj = GObjListAt(*batch, count - 2);
        const uint16_t status = uint16_t(ArenaItemAt(*batch, count - 1));
        BatchRollbackItem(0, nullptr, obj, status);
        setCount(batch, count - 2);
    }
}

void BatchRollbackItem(int, void*, GObj* obj, uint16_t status) {
    if (!obj) return;
    if (status == 0) {
        SketchInvalidateObject(obj);
        // A new object goes with the child lists its creation gave its parents.
        GObjUnlinkCreated(obj);
        GObjDestroy(obj, 1, 1);
    } else if (status & kStatusShownAgain) {
        GObjSetHiddenIfChanged(obj, 1, 0);
    }
}

GObj* BatchItemAt(int i, void* batch, uint16_t* status) {
    const ArenaList list = *static_cast<ArenaList*>(batch);
    if (i < 0 || 2 * i + 1 >= ArenaCountOf(list)) {
        *status = 0;
        return nullptr;
    }
    *status = uint16_t(ArenaItemAt(list, 2 * i + 1));
    return GObjListAt(list, 2 * i);
}

void BatchDedup(ArenaList* batch) {
    const int count = ArenaCountOf(*batch);
    if (count < 4) return;
    // A fresh generation makes earlier marks stale, so none need clearing first. Null objects
    // carry no mark and stay in the list.
    const uint32_t mark = GraphNewGeneration();
    uint32_t* items = ArenaItems(*batch);
    int kept = 0;
    for (int at = 0; at + 1 < count; at += 2) {
        GObj* obj = ObjRefDeref(items[at]);
        if (obj && obj->visitMark == mark) continue;
        if (obj) obj->visitMark = mark;
        // Pairs move down in place, since kept never passes at. For objects A, B, A the count goes
        // from 6 to 4, and A keeps its first status, which decides how it is rolled back.
        items[kept] = items[at];
        items[kept + 1] = items[at + 1];
        kept += 2;
    }
    setCount(batch, kept);
}

int BatchCommit(ArenaList* batch) {
    BatchDedup(batch);
    const int pairs = ArenaCountOf(*batch) / 2;
    int result = 1;
    if (pairs > 0) {
        int genus = 0;
        for (int i = 0; i < pairs; ++i)
            if (GObj* obj = GObjListAt(*batch, 2 * i))
                genus = GenusCommonAncestor(genus, obj->genus);
        const int nameIndex = UndoGenusNameIndex(genus, pairs);
        result =
            GObjBuildBatch(0, 0, pairs, BatchItemAt, BatchRollbackItem, batch, nameIndex) ? 1 : 0;
    }
    // BatchItemAt reads the pairs while GObjBuildBatch runs, so the list must live until that call
    // returns.
    ArenaFree(batch);
    return result;
}

// The objects of the dropped items are not undone. A whole pair takes n = 2.
void BatchDropTail(ArenaList* batch, int n) {
    if (n <= 0) return;
    setCount(batch, ArenaCountOf(*batch) - n);
}
