// Custom transformations: the per-sketch list, its listeners and menu names, and the stored
// records of the sketch stream.
#include "geometry/customxform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/menubuild.h"
#include "app/shellsvc.h"
#include "calc/locus.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/paramcolor.h"
#include "geometry/pointobj.h"
#include "geometry/xform.h"
#include "kernel/alert.h"
#include "kernel/batch.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/nesting.h"
#include "kernel/recompute.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "text/textsvc.h"
#include "tools/menudirty.h"

namespace {

constexpr uint32_t kTagCustomXform = 9009;
// A chunk is the pre-image's number at byte 0, the image's at 4, a zero word at 8, the name's byte
// count at 12 and the name from 16. A 5-byte name gives 24 bytes: the name in 16 to 20, then three
// zero bytes.
constexpr uint32_t kFixedBytes = 19;  // three words, the name's length and three pad bytes

// Copies at most 255 characters of src into a 256-unit name.
void copyName(char16_t* dst, const char16_t* src, int length = -1) {
    // A negative length means src ends at its terminator; otherwise the copy stops at the
    // terminator or at length, whichever comes first. A null src gives an empty name. n never
    // passes 255, so the terminator below always fits.
    int n = 0;
    if (src)
        while (n < kCustomXformNameUnits - 1 && (length < 0 || n < length) && src[n]) ++n;
    if (n) std::memcpy(dst, src, size_t(n) * sizeof(char16_t));
    dst[n] = 0;
}

// The listener of both points: the entry dies with either. A release without the destruction
// event (the point's list going away) ends it too, since the point is leaving.
void pointListener(void* subject, void* user, int event) {
    // The subject is null when the callback comes from a removal, not from an event.
    // CustomXformRemove clears both listener fields before it retires them, so two empty fields
    // mean the record is already being freed; a field still set means the point's list went away
    // by itself. With a subject, only event 1 ends the entry.
    auto* record = static_cast<CustomXformRecord*>(user);
    if (!subject) {
        // Called back by our own NotifyRemove, or the list released under us.
        if (!record->preListener && !record->imageListener) return;
    } else if (event != 1) {
        return;
    }
    // Read before the removal, which frees the record.
    SketchRecord* sketch = record->sketch;
    CustomXformRemove(record, 1);
    if (sketch && sketch == FrontSketch) MenuGroupSetDirty(kMenuGroupCustomXforms);
}

}  // namespace

// Stores references, not pointers, so each use resolves the points anew through CustomXformPoint.
// The record starts zeroed, without listeners, sketch or successor, so one that was never appended
// can be given to CustomXformRemove with unlink 0.
CustomXformRecord* CustomXformNew(GObj* pre, GObj* image, const char16_t* name) {
    auto* record = static_cast<CustomXformRecord*>(RtAlloc(sizeof(CustomXformRecord)));
    if (!record) return nullptr;
    std::memset(record, 0, sizeof *record);
    record->pre = pre ? pre->ref : 0;
    record->image = image ? image->ref : 0;
    copyName(record->name, name);
    return record;
}

// Takes over the record: on failure it is freed here, and the caller must not touch it again. An
// entry joins the list only with listeners on both points, since either one's end must remove it.
// New entries go to the tail, so the positions of earlier ones, which CustomXformAt counts by,
// don't shift.
int CustomXformAppend(SketchRecord* sketch, CustomXformRecord* record) {
    GObj* pre = ObjRefDeref(record->pre);
    GObj* image = ObjRefDeref(record->image);
    if (pre && image) {
        record->preListener = NotifyAdd(&pre->listeners, record, pointListener);
        if (record->preListener)
            record->imageListener = NotifyAdd(&image->listeners, record, pointListener);
    }
    // Also catches a point that could not be resolved: no listener was added then, and both fields
    // are still zero from CustomXformNew.
    if (!record->preListener || !record->imageListener) {
        CustomXformRemove(record, 0);
        return 0;
    }
    record->sketch = sketch;
    record->next = nullptr;
    CustomXformRecord** tail = &sketch->customXforms;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    return 1;
}

// Retires the listeners and frees the record. Pass unlink 0 when the record is in no list or the
// caller takes it out itself; a linked record removed that way would leave the list pointing at
// freed memory.
void CustomXformRemove(CustomXformRecord* record, int unlink) {
    if (!record) return;
    if (unlink && record->sketch) {
        // Walks the links instead of the records, so the head of the list needs no case of its
        // own.
        for (CustomXformRecord** at = &record->sketch->customXforms; *at; at = &(*at)->next) {
            if (*at == record) {
                *at = record->next;
                break;
            }
        }
    }
    // Cleared first: the retirement calls the listener back, which then knows to do nothing.
    ListenerNode* nodes[2] = {record->preListener, record->imageListener};
    record->preListener = record->imageListener = nullptr;
    for (ListenerNode* node : nodes)
        if (node) NotifyRemove(node);
    RtFree(record);
}

void CustomXformFreeAll(SketchRecord* sketch) {
    // The head moves on before the record is freed, so the list never holds a freed entry, and no
    // search is needed to unlink it.
    while (CustomXformRecord* record = sketch->customXforms) {
        sketch->customXforms = record->next;
        record->sketch = nullptr;
        CustomXformRemove(record, 0);
    }
}

int CustomXformCount(const SketchRecord* sketch) {
    int n = 0;
    for (const CustomXformRecord* r = sketch ? sketch->customXforms : nullptr; r; r = r->next) ++n;
    return n;
}

// Counts from 0 in list order. A missing sketch, a negative n or an n past the end gives null.
CustomXformRecord* CustomXformAt(const SketchRecord* sketch, int n) {
    CustomXformRecord* r = sketch && n >= 0 ? sketch->customXforms : nullptr;
    for (; r && n > 0; --n) r = r->next;
    return r;
}

// The buffer must hold kCustomXformNameUnits units. It receives an empty string when the current
// sketch has no entry n.
void CustomXformNames(int n, char16_t* buffer) {
    const CustomXformRecord* r = CustomXformAt(CurrentSketch, n);
    copyName(buffer, r ? r->name : nullptr);
}

GObj* CustomXformPoint(const CustomXformRecord* record, int image) {
    return ObjRefDeref(image ? record->image : record->pre);
}

int CustomXformSave(StreamHandle handle, SketchRecord* sketch, const DocFormatDescriptor* desc,
                    CustomXformNumberOf numberOf, void* context) {
    int result = 0;
    for (CustomXformRecord* r = sketch->customXforms; r; r = r->next) {
        GObj* pre = CustomXformPoint(r, 0);
        GObj* image = CustomXformPoint(r, 1);
        // A point detached by an undoable delete keeps its entry but is not written.
        if (!pre || !image || !GObjIsListed(pre) || !GObjIsListed(image)) continue;
        // A number of 0 means the object has none in this stream. The entry is then skipped
        // without an error, since a record naming only one of its points could not be loaded.
        const uint32_t preNumber = numberOf(context, pre);
        const uint32_t imageNumber = numberOf(context, image);
        if (!preNumber || !imageNumber) continue;
        // The name is converted twice: first without a destination, to learn its size in the
        // document's encoding, then into the body. The loss flag is reset in between, so the one
        // reported belongs to the bytes written.
        int units = 0;
        while (r->name[units]) ++units;
        int lossy = 0;
        const int bytes =
            units ? CodePageFromWide(desc->encoding, 0, r->name, units, nullptr, &lossy) : 0;
        std::vector<uint8_t> body(size_t(bytes) + kFixedBytes + 1, 0);
        StoreLe(body.data(), preNumber, 4);
        StoreLe(body.data() + 4, imageNumber, 4);
        StoreLe(body.data() + 8, 0, 4);
        StoreLe(body.data() + 12, uint32_t(bytes), 4);
        lossy = 0;
        if (bytes) {
            char* at = reinterpret_cast<char*>(body.data() + 16);
            CodePageFromWide(desc->encoding, bytes, r->name, units, &at, &lossy);
        }
        int rc =
            StreamWriteChunk(uint32_t(bytes) + kFixedBytes, kTagCustomXform, body.data(), handle);
        // The name went out with the code page's substitutes: the save warns of lost characters
        // (no object was left out).
        if (!rc && lossy) rc = kPickleTextLossy;
        if (ResultMerge(&result, rc)) return result;
    }
    return result;
}

namespace {

// "^B ^A" with the type word and the first number no entry of the sketch is named with.
void numberedName(const SketchRecord* sketch, int typeString, char16_t* out) {
    // Tries 1, 2, 3 and so on until no entry has the resulting name. With "X 1" and "X 3" in the
    // list, the type word "X" gives "X 2".
    char16_t templ[64], type[64];
    ResLoadString(3696, templ, 64);
    ResLoadString(uint32_t(typeString), type, 64);
    for (int number = 1;; ++number) {
        char16_t digits[16];
        int d = 0;
        char tmp[16];
        const int len = std::snprintf(tmp, sizeof tmp, "%d", number);
        for (; d < len; ++d) digits[d] = char16_t(tmp[d]);
        digits[d] = 0;
        std::u16string name;
        // Only ^A and ^B are replaced; a caret before another character is copied as it stands.
        for (const char16_t* t = templ; *t; ++t) {
            if (t[0] == u'^' && (t[1] == u'A' || t[1] == u'B')) {
                name += t[1] == u'A' ? digits : type;
                ++t;
            } else {
                name += *t;
            }
        }
        bool taken = false;
        for (const CustomXformRecord* r = sketch->customXforms; r && !taken; r = r->next)
            taken = name.compare(0, std::u16string::npos, r->name) == 0;
        if (!taken) {
            copyName(out, name.c_str());
            return;
        }
    }
}

}  // namespace

// Reads one chunk and appends the entry it describes. An entry that cannot be rebuilt, because of
// an oversized name length, an unknown object or points no longer connected, is dropped with
// result 0; only read errors, a chunk that is too short and lack of memory are reported.
int CustomXformLoad(StreamHandle handle, SketchRecord* sketch, const DocFormatDescriptor* desc,
                    CustomXformObjectAt objectAt, void* context) {
    void* raw = nullptr;
    uint32_t tag = 0;
    uint32_t length = 0;
    if (int rc = StreamReadChunkScratch(handle, &tag, &length, &raw)) return rc;
    const auto* body = static_cast<const uint8_t*>(raw);
    if (length < kFixedBytes + 1) return kPickleShort;
    const uint32_t n = uint32_t(LoadLe(body + 12, 4));
    // Compared in 64 bits: n + 19 would wrap for n near 2^32.
    if (uint64_t(n) > uint64_t(length) - kFixedBytes) return 0;
    GObj* pre = objectAt(context, uint32_t(LoadLe(body, 4)));
    GObj* image = objectAt(context, uint32_t(LoadLe(body + 4, 4)));
    if (!pre || !image) return 0;
    char16_t name[kCustomXformNameUnits] = {};
    if (n) {
        const char* src = reinterpret_cast<const char*>(body + 16);
        int lossy = 0;
        // As in saving, the first call only measures. The wide text may be longer than a name;
        // copyName cuts it to 255 units and also stops at a zero inside it.
        const int units = CodePageToWide(desc->encoding, 0, src, int(n), nullptr, &lossy);
        if (units > 0) {
            std::vector<char16_t> wide(size_t(units) + 1, 0);
            char16_t* at = wide.data();
            CodePageToWide(desc->encoding, units, src, int(n), &at, &lossy);
            copyName(name, wide.data(), units);
        }
    }
    if (!name[0]) numberedName(sketch, 3697, name);
    CustomXformRecord* record = CustomXformNew(pre, image, name);
    if (!record) return kPickleNoMemory;
    // Mode 2 checks the connection without stepping the point or showing a message. No swapped
    // flag is passed, so a record whose points depend on each other the other way round is refused
    // rather than turned.
    if (!CustomXformCheck(nullptr, image, pre, 2, nullptr)) {
        CustomXformRemove(record, 0);
        return 0;
    }
    return CustomXformAppend(sketch, record) ? 0 : kPickleNoMemory;
}

// --- Checking a pair ---

namespace {

// Starts at 1 because the first object is the point whose coordinates the caller has just set; it
// must not be recomputed from its own construction. The chain runs from pre-image to image, so
// each step sees the fresh result of the one before.
void recomputeChain(const std::vector<GObj*>& chain) {
    for (size_t i = 1; i < chain.size(); ++i) GObjRecompute(chain[i], nullptr, 0);
}

// Steps pre over the sketch's rectangle: true when the image moved at some step.
bool mapMoves(const std::vector<GObj*>& chain, bool* everDefined) {
    // The cast relies on CustomXformCheck having verified that the front of the chain is a point.
    // The sketch's real point is moved for the test, so its position and defined flag are saved
    // here and put back at the end.
    auto* pre = reinterpret_cast<PointObject*>(chain.front());
    GObj* image = chain.back();
    const double savedX = pre->x, savedY = pre->y;
    const int savedDefined = pre->obj.defined;
    // Forced on so that the map can be tried even while the point itself is undefined.
    pre->obj.defined = 1;
    ++KernelNestingCounter;
    const Rect16 r = CurrentSketch->window;
    // At least a pixel: a rectangle without width or height still ends.
    const double stepX = std::max(1.0, (double(r.right) - r.left) / 20);
    // A window 400 high gives steps of 20 and so 21 rows; one 10 high would give steps of 0.5,
    // which are raised to 1, and so 11 rows.
    const double stepY = std::max(1.0, (double(r.bottom) - r.top) / 20);
    bool accepted = false, remembered = false;
    double firstX = 0, firstY = 0;
    for (double x = r.left; !accepted && x <= r.right; x += stepX) {
        for (double y = r.top; !accepted && y <= r.bottom; y += stepY) {
            pre->x = x;
            pre->y = y;
            recomputeChain(chain);
            if (!image->defined) continue;
            *everDefined = true;
            GeomPoint q = PointObjPosition(image);
            // The first defined image becomes the reference, and the point is at once tried half a
            // pixel away. A translation is accepted here: the image moves by 0.5 in x and y, more
            // than the 0.1 allowed for rounding. A constant map goes through the whole grid.
            if (!remembered) {
                remembered = true;
                firstX = q.x;
                firstY = q.y;
                pre->x = x + 0.5;
                pre->y = y + 0.5;
                recomputeChain(chain);
                if (!image->defined) continue;
                q = PointObjPosition(image);
            }
            if (std::fabs(q.x - firstX) > 0.1 || std::fabs(q.y - firstY) > 0.1) accepted = true;
        }
    }
    // The chain is recomputed once more after the restore; otherwise the intermediate objects and
    // the image would keep the values of the last trial position.
    pre->x = savedX;
    pre->y = savedY;
    pre->obj.defined = savedDefined;
    recomputeChain(chain);
    NestingLower();
    return accepted;
}

}  // namespace

// Mode 0 is for defining, mode 1 for applying, and both may ask the user; mode 2 tests the
// structure only, in silence. With swapped given, a path from image to pre is accepted too and
// reported there; the caller must then exchange its own pointers. chain, if given, receives the
// path from pre-image to image and is written only on success.
bool CustomXformCheck(int* swapped, GObj* image, GObj* pre, int mode, std::vector<GObj*>* chain) {
    if (swapped) *swapped = 0;
    if (!pre || !image || pre->objClass != image->objClass) return false;
    if (!GObjIsListed(pre) || !GObjIsListed(image) || !CurrentSketch) {
        if (mode == 1) AlertShowError(kAlertNoPoints, 0);
        return false;
    }
    if (!LocusFindPath(nullptr, pre, image, 0)) {
        if (!swapped || !LocusFindPath(nullptr, image, pre, 0)) {
            if (mode == 1) AlertShowError(kAlertNotConnected, 0);
            return false;
        }
        *swapped = 1;
        std::swap(pre, image);
    }
    std::vector<GObj*> list;
    // Copied into a vector at once, because the path is linked through chainNext, the same field
    // the selection chains use.
    for (GObj* obj = pre; obj; obj = obj->chainNext) list.push_back(obj);
    // Both objects were found to share a class above, so a point at the front means that the image
    // is a point as well, which mapMoves needs to read its position.
    if (list.front()->objClass != kClassPoint) return false;
    if (mode != 2) {
        // A map that is never defined or never moves is not refused outright: the user is asked,
        // with separate texts for the two cases and for defining and applying.
        bool everDefined = false;
        if (!mapMoves(list, &everDefined)) {
            const int code = !everDefined
                                 ? (mode == 0 ? kAlertNeverDefine : kAlertNeverApply)
                                 : (mode == 0 ? kAlertConstantDefine : kAlertConstantApply);
            if (!AlertAskConfirm(0, code, 0)) return false;
        }
    }
    if (chain) *chain = std::move(list);
    return true;
}

// --- Defining ---

namespace {

bool nameTaken(const SketchRecord* sketch, const char16_t* name) {
    for (const CustomXformRecord* r = sketch->customXforms; r; r = r->next)
        if (std::u16string(r->name) == std::u16string(name)) return true;
    return false;
}

// Replaces ^A, ^B and ^C of a template.
std::u16string fill(const char16_t* templ, const std::u16string& a, const std::u16string& b,
                    const std::u16string& c) {
    std::u16string out;
    // Inserted text is not scanned again, so a label that itself contains ^B comes out unchanged.
    for (const char16_t* t = templ; *t; ++t) {
        if (t[0] == u'^' && t[1] >= u'A' && t[1] <= u'C') {
            out += t[1] == u'A' ? a : t[1] == u'B' ? b : c;
            ++t;
        } else {
            out += *t;
        }
    }
    return out;
}

std::u16string labelOf(GObj* obj) {
    int length = 0;
    const char16_t* text = LabelGetText(obj, 0, &length);
    return text && length > 0 ? std::u16string(text, size_t(length)) : std::u16string();
}

}  // namespace

void CustomXformDefine(int32_t argument) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    GObj* pre = nullptr;
    GObj* image = nullptr;
    // With argument 1 the first selected object must be a parameter colouring, and its source,
    // which must have construction row 0, becomes the pre-image. Otherwise the first two selected
    // objects are taken in chain order and further ones are ignored.
    GObj* first = SelBuildChain();
    if (argument == 1) {
        GObj* source =
            first && first->constraint == kRowParamColour ? ParamColorFindSource(first) : nullptr;
        if (source && source->constraint == 0) {
            pre = source;
            image = first;
        }
    } else if (first && first->chainNext) {
        pre = first;
        image = first->chainNext;
    }
    // A selection that cannot define a transformation is refused with one message that says
    // what is needed, and nothing changes; the checks of the pair alone come first, so that
    // only a pair that qualifies is stepped over the sketch and may ask.
    int swapped = 0;
    if (!pre || !image || !CustomXformCheck(&swapped, image, pre, 2, nullptr)) {
        AlertShowError(argument == 1 ? kAlertDefineNeedsColour : kAlertDefineNeedsPoints, 0);
        return;
    }
    if (!CustomXformCheck(&swapped, image, pre, 0, nullptr)) return;  // the user declined
    // Exchanged only after both checks. Each check starts from the selection order and sets
    // swapped anew, so exchanging in between would make the second one report 0 for the turned
    // pair.
    if (swapped) std::swap(pre, image);
    // The same pair may be defined twice, but only after a confirmation; agreeing adds a second
    // entry and leaves the first in place. Only the first match is asked about.
    for (const CustomXformRecord* r = sketch->customXforms; r; r = r->next) {
        if (CustomXformPoint(r, 0) != pre || CustomXformPoint(r, 1) != image) continue;
        char16_t caption[256], text[256];
        StrGroupLoadW(kStrGroupAlertTexts, 166, caption, 256);
        StrGroupLoadW(kStrGroupAlertTexts, 167, text, 256);
        const std::u16string question = fill(text, r->name, u"", u"");
        if (UiMessageBox(kMsgBoxYes | kMsgBoxNo, question.c_str(), nullptr, 0, caption) != 1)
            return;
        break;
    }
    // The proposed name: the labels and the type word, else the type word numbered.
    const int typeString = argument == 1 ? 3698 : 3697;
    char16_t templ[64], type[64];
    ResLoadString(uint32_t(typeString), type, 64);
    char16_t name[kCustomXformNameUnits] = {};
    if (LabelIsShown(pre) && LabelIsShown(image)) {
        ResLoadString(3695, templ, 64);
        copyName(name, fill(templ, labelOf(pre), labelOf(image), type).c_str());
    }
    // Covers three cases: a label is hidden, the labels gave an empty name, or the proposed name
    // is already in the list.
    if (!name[0] || nameTaken(sketch, name)) numberedName(sketch, typeString, name);
    // Asks until the name is free or the user cancels. Nothing has been created yet, so cancelling
    // leaves the sketch as it was.
    for (;;) {
        if (!UiAskTransformName(name)) return;
        name[kCustomXformNameUnits - 1] = 0;
        if (!nameTaken(sketch, name)) break;
        AlertShowError(kAlertNameUsed, 0);
    }
    CustomXformRecord* record = CustomXformNew(pre, image, name);
    // No cleanup is needed on failure, as CustomXformAppend has already freed the record.
    if (!record || !CustomXformAppend(sketch, record)) {
        AlertShowError(kPickleNoMemory, 0);
        return;
    }
    if (sketch == FrontSketch) MenuGroupSetDirty(kMenuGroupCustomXforms);
    DocSetModified(sketch->doc, 1);
}

void CustomXformFromSelection(int32_t) {
    if (!CurrentSketch) return;
    const GObj* head = CurrentSketch->selection;
    CustomXformDefine(head && head->constraint == kRowParamColour ? 1 : 0);
}

// --- Applying ---

namespace {

struct ApplyStep {
    GObj* object;  // the selected object
    int step;      // 1 ... k: chain object step; 0: one image carried along the chain
};

struct ApplyBatch {
    std::vector<ApplyStep> steps;
    std::vector<GObj*> chain;
    CustomXformRecord* record;
    GObj* previous;  // the last image made
};

// Makes the object for one step. Steps must be asked for in ascending order, because a step above
// 1 builds on the image stored by the call before. Step 0 makes a locus of the chain's image,
// driven by the selected object in place of the pre-image.
GObj* applyGetter(int index, void* user, uint16_t* status) {
    auto* batch = static_cast<ApplyBatch*>(user);
    *status = 0;
    if (index < 0 || size_t(index) >= batch->steps.size()) return nullptr;
    const ApplyStep& s = batch->steps[size_t(index)];
    GObj* image = nullptr;
    if (s.step == 0) {
        image = LocusCreate(s.object, batch->chain.back(), batch->chain.front(), batch->record);
    } else {
        GObj* model = batch->chain[size_t(s.step)];
        // Repeats the chain object's construction with only its first parent replaced. For a chain
        // that rotates about C and then dilates about D, step 1 rotates the selected object about
        // C and step 2 dilates that result about D; C and D themselves are shared, not copied.
        GObj* from = s.step == 1 ? s.object : batch->previous;
        ArenaList parents = 0, values = 0;
        bool ok = from && GObjListAppend(&parents, from);
        for (int i = 1; ok && i < ArenaCountOf(model->parents); ++i)
            ok = ArenaAppend(&parents, ArenaItemAt(model->parents, i));
        // The values are duplicated so that the new object has a list of its own, apart from the
        // model's.
        if (ok && model->values) ok = ArenaDuplicate(model->values, &values);
        if (!ok) {
            ArenaFree(&parents);
            ArenaFree(&values);
            return nullptr;
        }
        image = GObjCreate(model->constraint, 0, parents, nullptr, values, 1, 0, status);
        if (image && *status == 0 && image->objClass == kClassPoint) {
            const DocSettingsBlock* settings = SketchCurrentSettings();
            if (settings && settings->labelNewPoints) LabelAutoShowPoint(image);
        }
    }
    batch->previous = image;
    return image;
}

// True when every step is a transformation row applied to the object before it as first parent.
// Only then can the chain be replayed by swapping first parents; a step that uses the previous
// object in another role, such as a centre, makes it fail.
bool isPureChain(const std::vector<GObj*>& chain) {
    for (size_t j = 1; j < chain.size(); ++j) {
        const int row = chain[j]->constraint;
        if (!GObjValidRow(row) || row == kRowParamColour ||
            ConstraintTable[row].xformVariant >= kXformVariantCount ||
            GObjListAt(chain[j]->parents, 0) != chain[j - 1])
            return false;
    }
    return chain.size() > 1;
}

// Points, pictures and paths, a path being a genus with a curve class. The genus is range-checked
// before it indexes the table.
bool transformable(GObj* obj) {
    return obj->objClass == kClassPoint || GenusIsA(obj->genus, kGenusPicture) ||
           (obj->genus >= 0 && obj->genus < kGenusCount &&
            GenusTable[obj->genus].curveClass != kCurveClassNone);
}

}  // namespace

void CustomXformApply(int n) {
    SketchRecord* sketch = CurrentSketch;
    CustomXformRecord* record = CustomXformAt(sketch, n);
    if (!record) return;
    ApplyBatch batch;
    batch.record = record;
    if (!CustomXformCheck(nullptr, CustomXformPoint(record, 1), CustomXformPoint(record, 0), 1,
                          &batch.chain))
        return;
    const bool pure = isPureChain(batch.chain);
    const int k = pure ? int(batch.chain.size()) - 1 : 0;
    const std::unordered_set<GObj*> inChain(batch.chain.begin(), batch.chain.end());
    int excluded = 0;
    std::vector<GObj*> objects;
    // Built only after CustomXformCheck has copied its path into batch.chain, and copied in turn
    // into objects before anything is created, since both use the chainNext links.
    for (GObj* obj = SelBuildChainEarliestFirst(); obj; obj = obj->chainNext) {
        if (!transformable(obj)) continue;
        // Non-point members of the chain are passed over, since the map is built from them. That
        // is reported only when nothing else is left to transform.
        if (inChain.count(obj) && obj->objClass != kClassPoint) {
            ++excluded;
            continue;
        }
        objects.push_back(obj);
    }
    if (objects.empty()) {
        if (excluded)
            AlertShowError(excluded == 1 ? kAlertOnlyChainOne : kAlertOnlyChainSeveral, 0);
        return;
    }
    for (GObj* obj : objects) {
        // With k = 2, a picture A and a circle path B outside genera 3 and 6, the steps are {A,1},
        // {A,2} and {B,0}: two replayed constructions for A, the second being its image, and one
        // locus for B.
        const bool replicate = k > 0 && (GenusIsA(obj->genus, 6) || GenusIsA(obj->genus, 3) ||
                                         GenusIsA(obj->genus, kGenusPicture));
        if (replicate)
            for (int j = 1; j <= k; ++j) batch.steps.push_back({obj, j});
        else
            batch.steps.push_back({obj, 0});
    }
    GObjBuildBatch(1, 0, int(batch.steps.size()), applyGetter, BatchRollbackItem, &batch, -1);
}

// --- The menu ---

int CustomXformMenuState(int, int, int* text, int* form, int* execute, int32_t* argument) {
    *text = 280;
    *form = 0;
    *execute = 74;
    *argument = 0;
    // The section is rebuilt even for a count of 0, which a missing sketch also gives, so names
    // from another sketch don't stay behind.
    const int count = CustomXformCount(CurrentSketch);
    MenuRebuildDynamicSection(count);
    return count > 0;
}

// --- Editing ---

namespace {

struct EditState {
    std::vector<CustomXformRecord*> records;  // list order when the dialog opened; id = index + 1
    CustomXformRecord* lit;                   // the entry whose points are highlighted
};

// Does nothing for a null record and skips a point that can no longer be resolved. Each changed
// point is invalidated so that it is redrawn.
void highlight(CustomXformRecord* record, bool on) {
    if (!record) return;
    for (int image : {0, 1}) {
        GObj* point = CustomXformPoint(record, image);
        if (!point) continue;
        if (on)
            point->flags |= kGObjFlagHighlighted;
        else
            point->flags &= uint8_t(~kGObjFlagHighlighted);
        SketchInvalidateObject(point);
    }
}

void editSelect(int32_t id, void* user) {
    auto* state = static_cast<EditState*>(user);
    // The old entry is switched off before the new one is lit. The two may share a point, which
    // would end up dark in the other order.
    highlight(state->lit, false);
    state->lit =
        id >= 1 && size_t(id) <= state->records.size() ? state->records[size_t(id) - 1] : nullptr;
    highlight(state->lit, true);
}

// An empty or all-space name gives the entry's previous name back.
int editRename(int32_t id, char16_t* text, void* user) {
    auto* state = static_cast<EditState*>(user);
    for (const char16_t* t = text; *t; ++t)
        if (*t != u' ') return 1;
    if (id < 1 || size_t(id) > state->records.size()) return 1;
    // The records are not renamed until the dialog has closed, so this is the name the entry had
    // when it opened.
    copyName(text, state->records[size_t(id) - 1]->name);
    return 0;
}

}  // namespace

void CustomXformEdit(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    EditState state = {};
    for (CustomXformRecord* r = sketch->customXforms; r; r = r->next) state.records.push_back(r);
    const int count = int(state.records.size());
    std::vector<int32_t> ids(size_t(count) + 1, 0);
    // One element more than needed keeps both arrays non-empty when the sketch has no entries.
    std::vector<char16_t[kCustomXformNameUnits]> texts(size_t(count) + 1);
    for (int i = 0; i < count; ++i) {
        ids[size_t(i)] = i + 1;
        copyName(texts[size_t(i)], state.records[size_t(i)]->name);
    }
    UserStringList list = {count, 0,      ids.data(), texts.data(), 1,
                           1,     &state, editSelect, editRename};
    const int ok = UiRunDialog(0, nullptr, 21, &list, 0);
    // Done before the result is looked at, so that cancelling also clears the highlight.
    highlight(state.lit, false);
    if (!ok || list.count < 0 || list.count > count) return;
    // Unchanged count, order and names change nothing.
    bool changed = list.count != count;
    for (int i = 0; !changed && i < list.count; ++i)
        changed = list.ids[i] != i + 1 ||
                  std::u16string(list.texts[i]) != std::u16string(state.records[size_t(i)]->name);
    if (!changed) return;
    std::vector<CustomXformRecord*> kept;
    std::vector<bool> keep(size_t(count), false);
    for (int i = 0; i < list.count; ++i) {
        const int id = list.ids[i];
        // Ids that are out of range or repeated are ignored. Linking a record twice would close
        // the list into a loop.
        if (id < 1 || id > count || keep[size_t(id) - 1]) continue;
        keep[size_t(id) - 1] = true;
        CustomXformRecord* r = state.records[size_t(id) - 1];
        bool blank = true;
        for (const char16_t* t = list.texts[i]; *t && blank; ++t) blank = *t == u' ';
        if (!blank) copyName(r->name, list.texts[i]);
        kept.push_back(r);
    }
    // The list is emptied first and rebuilt from kept, so the dropped records need no unlinking.
    // With entries A, B, C and returned ids 3, 1, B is freed and the list becomes C, A.
    sketch->customXforms = nullptr;
    for (int i = 0; i < count; ++i)
        if (!keep[size_t(i)]) {
            state.records[size_t(i)]->sketch = nullptr;
            CustomXformRemove(state.records[size_t(i)], 0);
        }
    CustomXformRecord** tail = &sketch->customXforms;
    for (CustomXformRecord* r : kept) {
        // Clears the link from the old order; the last entry would otherwise still point at a
        // former neighbour, possibly one just freed.
        r->next = nullptr;
        *tail = r;
        tail = &r->next;
    }
    MenuGroupSetDirty(kMenuGroupCustomXforms);
    DocSetModified(sketch->doc, 1);
}
