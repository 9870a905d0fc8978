// Colour by parameter: the mapping of values to colours, the compute and colouring record of
// construction 89, and its command.
#include "geometry/paramcolor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "dialogs/dlgsvc.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/xform.h"
#include "kernel/alert.h"
#include "kernel/batch.h"
#include "kernel/gobj.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "plat/system.h"
#include "text/textsvc.h"

namespace {

// A channel of 0 ... 1 to a byte, truncated toward zero; a value that is no number gives 0.
uint8_t channelByte(double x) {
    // The finite test comes first, so positive infinity also gives 0 rather than 255. In range,
    // 0.5 becomes 127.
    if (!std::isfinite(x) || x <= 0) return 0;
    if (x >= 1) return 255;
    return uint8_t(x * 255);
}

double normalised(double start, double value, int rangeMode, double end) {
    double r = 0;
    ParamColorMap(start, value, &r, rangeMode, end);
    return r;
}

}  // namespace

// Divides the offset from start by the span and keeps the fractional part; the whole part tells
// which repetition the value lies in. With a range of 0 to 10, the value 13 gives whole part 1 and
// fraction 0.3: clamping turns that into 1, bouncing into 0.7, and plain repetition keeps 0.3. An
// empty range gives 0 without dividing.
void ParamColorMap(double start, double value, double* fraction, int rangeMode, double end) {
    double r = 0;
    const double span = end - start;
    if (span != 0) {
        const double b = (value - start) / span;
        double c = std::floor(b);
        r = b - c;
        if (rangeMode == int(kParamColorClamp)) {
            // Below the range the whole part is negative, above it positive. Clearing c afterwards
            // makes the count even, so the parity steps below leave a clamped result alone.
            if (c < 0) r = 0;
            if (c > 0) r = 1;
            c = 0;
        }
        c = std::fabs(c);
        // fmod keeps the parity of counts beyond the integers; an infinite count has none.
        const bool odd = std::isfinite(c) && std::fmod(c, 2.0) == 1.0;
        // A value exactly on an odd boundary belongs to the end of the repetition before it. For 0
        // to 10, the value 10 gives 1 and not 0, so the end of the range gets the end colour; 20
        // has an even count and gives 0.
        if (odd && r == 0) {
            r = 1;
            // c decreases by one: now even, so no bounce below.
        } else if (rangeMode == int(kParamColorBounce) && odd) {
            r = 1 - r;
        }
    }
    // Limited to [0, 1]; what is no number (an infinite or NaN value) becomes 0.
    if (!(r >= 0)) r = 0;
    if (r > 1) r = 1;
    *fraction = r;
}

void ParamColorSpectrum(double end, double value, uint8_t* rgb, int rangeMode, double start,
                        int spectrum) {
    const double r = normalised(start, value, rangeMode, end);
    double red, green, blue;
    if (!spectrum) {
        red = green = blue = r;
    } else {
        // Spreads the fraction over 3850 to 6750, and the branches below blend neighbouring
        // colours. They meet at their limits: at 4400 both sides give pure blue, at 5100 pure
        // green, at 6450 pure red. A fraction of 0.5 gives 5300, which falls in the third branch
        // and yields the bytes 69, 249, 0.
        const double h = 3850 + 2900 * r;
        if (h < 4400) {
            red = (4400 - h) / 600;
            green = 0;
            blue = 1;
        } else if (h < 5100) {
            const double a = (5100 - h) / 700, b = (h - 4400) / 700;
            red = 0;
            green = 1 - a * a;
            blue = 1 - b * b;
        } else if (h < 6450) {
            const double a = (6450 - h) / 1350, b = (h - 5100) / 1350;
            red = 1 - a * a;
            green = 1 - b * b;
            blue = 0;
        } else {
            red = 1;
            green = 0;
            blue = 0;
        }
    }
    rgb[0] = channelByte(red);
    rgb[1] = channelByte(green);
    rgb[2] = channelByte(blue);
}

// Maps three values through the same range and repetition mode, then takes the fractions as red,
// green and blue, or as hue, saturation and value when rgbModel is 0.
void ParamColorThree(int rangeMode, const double* values, double start, double end, int rgbModel,
                     uint8_t* rgb) {
    const double x1 = normalised(start, values[0], rangeMode, end);
    const double x2 = normalised(start, values[1], rangeMode, end);
    const double x3 = normalised(start, values[2], rangeMode, end);
    double red = x1, green = x2, blue = x3;
    if (!rgbModel) {
        const double H = x1, S = x2, V = x3;
        // Without saturation the hue has no effect, and the result is a grey of brightness V.
        if (S == 0) {
            red = green = blue = V;
        } else {
            const double whole = std::floor(6 * H);
            // The remainder folds a hue of exactly 1, where whole is 6, back to sector 0, so both
            // ends of the hue range give the same colour. A hue of 0.5 with S and V at 1 lands in
            // sector 3 with f at 0, giving red 0, green 1, blue 1.
            const int i = int(whole) % 6;
            const double f = 6 * H - whole;
            const double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
            switch (i) {
                case 0:
                    red = V, green = t, blue = p;
                    break;
                case 1:
                    red = q, green = V, blue = p;
                    break;
                case 2:
                    red = p, green = V, blue = t;
                    break;
                case 3:
                    red = p, green = q, blue = V;
                    break;
                case 4:
                    red = t, green = p, blue = V;
                    break;
                default:
                    red = V, green = p, blue = q;
                    break;
            }
        }
    }
    rgb[0] = channelByte(red);
    rgb[1] = channelByte(green);
    rgb[2] = channelByte(blue);
}

// Word 0 holds the mode, words 1 and 2 the start, words 3 and 4 the end. The doubles are copied
// bytewise because they begin at an odd word and may not be aligned for a double. A missing or
// short list returns false and leaves out untouched.
bool ParamColorRecordOf(ArenaList values, ParamColorRecord* out) {
    int count = 0;
    const uint32_t* items = values ? ArenaCountAndPointer(values, &count) : nullptr;
    if (!items || count < kParamColorItems) return false;
    out->mode = items[0];
    std::memcpy(&out->start, items + 1, sizeof(double));
    std::memcpy(&out->end, items + 3, sizeof(double));
    return true;
}

// Writes the word layout that ParamColorRecordOf reads, so the two must change together. When an
// append fails, the partial list is freed and 0 returned, so a caller never receives an incomplete
// record.
ArenaList ParamColorRecordList(const ParamColorRecord& record) {
    uint32_t items[kParamColorItems];
    items[0] = record.mode;
    std::memcpy(items + 1, &record.start, sizeof(double));
    std::memcpy(items + 3, &record.end, sizeof(double));
    ArenaList list = 0;
    for (uint32_t w : items) {
        if (!ArenaAppend(&list, w)) {
            ArenaFree(&list);
            return 0;
        }
    }
    return list;
}

// The low four bits of the mode word hold the repetition mode and the next four the colour model,
// which is the return value. Each output pointer may be null, and none is written when the object
// is no coloured image or has no complete record.
int ParamColorGetRange(GObj* obj, double* end, int* rangeMode, double* start) {
    ParamColorRecord rec;
    if (!obj || obj->constraint != kRowParamColour || !ParamColorRecordOf(obj->values, &rec))
        return 0;
    if (end) *end = rec.end;
    if (rangeMode) *rangeMode = int(rec.mode & 0xF);
    if (start) *start = rec.start;
    return int(rec.mode & 0xF0);
}

// Follows the first parent through coloured images of coloured images until it meets an object of
// another construction. An object that is not itself a coloured image gives null.
GObj* ParamColorFindSource(GObj* obj) {
    if (!obj || obj->constraint != kRowParamColour) return nullptr;
    // Parents are older than their children, so the chain ends; the bound only guards a damaged
    // graph.
    for (int steps = 0; obj && obj->constraint == kRowParamColour; steps++) {
        if (steps > (1 << 20)) return nullptr;
        obj = GObjListAt(obj->parents, 0);
    }
    return obj;
}

// Parent 0 is the object to colour, and the parents after it are the one or three value sources.
// The image takes its colour from the values and its geometry from the target. Each early exit
// marks the image undefined and leaves its previous colour in place.
void ParamColorCompute(GObj* obj, const ObjRef* parents) {
    const int count = ArenaCountOf(obj->parents);
    GObj* target = parents && count > 0 ? ObjRefDeref(parents[0]) : nullptr;
    ParamColorRecord rec;
    const int sources = count - 1;
    if (!target || (sources != 1 && sources != 3) || !ParamColorRecordOf(obj->values, &rec)) {
        obj->defined = 0;
        return;
    }
    double values[3];
    for (int i = 0; i < sources; i++) {
        GObj* source = ObjRefDeref(parents[1 + i]);
        // One source without a finite value makes the whole image undefined, so no colour is
        // computed from a partial set.
        if (!source || !CalcObjValue(source, &values[i]) || !std::isfinite(values[i])) {
            obj->defined = 0;
            return;
        }
    }
    // The transform slot is looked up by the image's own class, with a range check before the
    // table is read. A class with a null slot cannot copy the target's geometry, so the image
    // becomes undefined.
    const ObjTransformFn transform = obj->objClass >= 0 && obj->objClass < kObjClassCount
                                         ? ObjClassTable[obj->objClass].transform
                                         : nullptr;
    if (!transform) {
        obj->defined = 0;
        return;
    }
    const uint32_t model = rec.mode & 0xF0;
    const int rangeMode = int(rec.mode & 0xF);
    uint8_t rgb[3];
    if (sources == 1) {
        ParamColorSpectrum(rec.end, values[0], rgb, rangeMode, rec.start,
                           model == kParamColorSpectrumModel);
    } else {
        // Parent 3 (the first selected) drives red or hue, parent 1 blue or value.
        const double ordered[3] = {values[2], values[1], values[0]};
        ParamColorThree(rangeMode, ordered, rec.start, rec.end, model == kParamColorRgbModel, rgb);
    }
    // Red goes into the lowest byte: 255, 128, 0 is stored as 0x0080FF.
    obj->colour = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    obj->defined = target->defined;
    XformParams identity = {};
    // The class's own transform runs with a map that copies points, so the image lies exactly on
    // its target.
    transform(target, obj, &identity, XformCopyPoints);
}

// The 20-byte colour record behind the kind word; byte copies on this little-endian host keep
// the u32 mode word and the two doubles field by field.
int ParamColorPickle(PickleContext* ctx) {
    return PickleKindData(4 * kParamColorItems, ctx, 4 * kParamColorItems, 0, PickleCopyBytes);
}

// --- The command ---

namespace {

// The range used last, shared by both dialogs for the program run.
double LastRangeStart = 0;
double LastRangeEnd = 1;

// Lives on the command's stack while the batch is built. The command owns both lists and frees
// them, and the getter only reads them.
struct ColourBatch {
    ArenaList targets;  // earliest selected first
    ArenaList sources;  // most recently selected first
    ParamColorRecord record;
};

// Makes the image for the target at index. Its parent list is the target followed by the sources,
// the order ParamColorCompute relies on. If either list cannot be built, the parents gathered so
// far are freed and null is returned.
GObj* colourImageGetter(int index, void* user, uint16_t* status) {
    auto* batch = static_cast<ColourBatch*>(user);
    *status = 0;
    GObj* target = GObjListAt(batch->targets, index);
    if (!target) return nullptr;
    ArenaList parents = 0;
    bool ok = GObjListAppend(&parents, target);
    for (int i = 0; ok && i < ArenaCountOf(batch->sources); i++)
        ok = GObjListAppend(&parents, GObjListAt(batch->sources, i));
    ArenaList values = ok ? ParamColorRecordList(batch->record) : 0;
    if (!values) {
        ArenaFree(&parents);
        return nullptr;
    }
    GObj* image = GObjCreate(kRowParamColour, 0, parents, nullptr, values, 1, 0, status);
    // A missing image or a nonzero status goes straight back to the caller, before any property of
    // the image is touched.
    if (!image || *status) return image;
    image->traced = target->traced;
    // Only a visible point is labelled automatically, and only when the current sketch's settings
    // ask for labels on new points.
    if (image->objClass == kClassPoint && image->hidden == 0) {
        const DocSettingsBlock* s = SketchCurrentSettings();
        if (s && s->labelNewPoints) LabelAutoShowPoint(image);
    }
    return image;
}

}  // namespace

// Resets the stored choices of both dialogs together with the shared range, because the command
// fills each dialog's range from the shared pair and not from its record.
void ParamColorResetSettings() {
    UniColorizeSettings = {0, 0, 0.0, 1.0};
    TriColorizeSettings = {0, 0, 0.0, 1.0};
    LastRangeStart = 0;
    LastRangeEnd = 1;
}

// Sorts the selection into value sources, objects to colour and the rest, asks for range and
// model, then builds one coloured image for each target. Every exit after the lists come into use
// has to call release.
void ParamColorCommand(int32_t) {
    if (!CurrentSketch) return;
    ColourBatch batch = {};
    auto release = [&] {
        ArenaFree(&batch.targets);
        ArenaFree(&batch.sources);
    };
    std::vector<GObj*> others;
    int targets = 0;
    bool ok = true;
    for (GObj* obj = SelBuildChainEarliestFirst(); obj; obj = obj->chainNext) {
        // Each new source is put in front by rebuilding the list. Selecting A, B, C gives C, B, A,
        // which become parents 1 to 3; the compute reverses them again, so A drives red or hue.
        if (GenusIsA(obj->genus, kGenusMeasurement)) {
            // Sources are kept most recently selected first.
            ArenaList moved = 0;
            ok = ok && GObjListAppend(&moved, obj);
            for (int i = 0; ok && i < ArenaCountOf(batch.sources); i++)
                ok = GObjListAppend(&moved, GObjListAt(batch.sources, i));
            ArenaFree(&batch.sources);
            batch.sources = moved;
            others.push_back(obj);
        } else if (GenusIsA(obj->genus, 6) || GenusIsA(obj->genus, 3)) {
            ok = ok && GObjListAppend(&batch.targets, obj);
            targets++;
        } else {
            others.push_back(obj);
        }
    }
    // Checked only after the loop: once an append fails, ok stays false and no further appends are
    // tried, and the partial lists are freed here.
    if (!ok) {
        release();
        AlertShowError(kPickleNoMemory, 0);
        return;
    }
    if (!targets) {
        release();
        return;
    }
    const int sources = ArenaCountOf(batch.sources);
    // The compute needs exactly one or three values: any other count would make images that are
    // never defined.
    if (sources != 1 && sources != 3) {
        release();
        MessageBeep(UINT(-1));
        return;
    }
    ParamColorDialogRecord* settings = sources == 1 ? &UniColorizeSettings : &TriColorizeSettings;
    // The dialog edits a copy, so cancelling leaves the stored settings unchanged. The range comes
    // from the last accepted run of either dialog.
    ParamColorDialogRecord copy = *settings;
    copy.start = LastRangeStart;
    copy.end = LastRangeEnd;
    const int kind = sources == 1 ? 12 : 13;
    // Equal ends are treated like a cancel, since an empty range would map every value to the
    // fraction 0 and so to a single colour.
    if (!UiRunDialog(0, nullptr, kind, &copy, sources == 1 ? 46 : 47) || copy.start == copy.end) {
        release();
        return;
    }
    *settings = copy;
    LastRangeStart = copy.start;
    LastRangeEnd = copy.end;
    // Sources and unusable objects leave the selection only once the dialog is accepted, so a
    // cancelled command keeps the selection as it was.
    for (GObj* obj : others) SelRemoveBySearch(obj);

    // A repetition number outside 0 ... 2 falls back to clamping, so nothing else reaches the low
    // bits of the mode word.
    const uint32_t repetition =
        copy.repetition >= 0 && copy.repetition <= 2 ? uint32_t(copy.repetition) : kParamColorClamp;
    const uint32_t model = sources == 1
                               ? (copy.model == 0 ? kParamColorSpectrumModel : kParamColorGreyModel)
                               : (copy.model == 0 ? kParamColorRgbModel : kParamColorHsvModel);
    // Model and repetition occupy separate bits, so joining them loses nothing, and the compute
    // takes them apart with the masks 0xF0 and 0xF.
    batch.record = {model | repetition, copy.start, copy.end};
    GObjBuildBatch(1, 1, targets, colourImageGetter, BatchRollbackItem, &batch, -1);
    // The lists may be freed only now, because the getter reads them for each image during the
    // batch.
    release();
}
