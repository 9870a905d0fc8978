// The stored record of a label; see label.h. Record layout: u16 level, u16 shown, u16 reserved,
// i16 offset x, i16 offset y, two u16 0, f64 anchor parameter (bytes 14 to 21), then at byte 22
// the text as a length-prefixed string in the record's encoding.
#include <cstring>

#include "docfile/pickle.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "text/label.h"
#include "text/mfsnode.h"

namespace {

constexpr size_t kLabelRecordHead = 22;
constexpr int kLevelStoredMax = 8;
constexpr int kFileKindCurrent = 5;
constexpr int kPickleBadPass = 31;

// The label of a side that is not a record: an object's, or the free record a memory image's
// cursor points at.
LabelText* labelOf(const PickleSide& side) {
    if (side.kind == kPickleSideObject) return side.obj ? &side.obj->label : nullptr;
    if (side.kind == kPickleSideMemory) return reinterpret_cast<LabelText*>(side.cursor);
    return nullptr;
}

// A label's fields with its text, as read from either form.
struct LabelImage {
    int32_t level;
    int32_t shown;
    uint16_t reserved;
    int16_t offsetX, offsetY;
    double anchor;
    char16_t text[kLabelTextMax + 1];
    int length;
};

int readRecord(const PickleSide& side, LabelImage* out) {
    if (side.size < 0 || size_t(side.size) < kLabelRecordHead || !side.cursor)
        return kPickleBadRecord;
    const uint8_t* r = side.cursor;
    out->level = LoadU16(r);
    if (out->level > kLevelStoredMax) return kPickleUnknown;
    out->shown = LoadU16(r + 2);
    out->reserved = LoadU16(r + 4);
    out->offsetX = int16_t(LoadU16(r + 6));
    out->offsetY = int16_t(LoadU16(r + 8));
    out->anchor = LoadF64(r + 14);
    // The whole stored string, terminator and pad included, must lie inside the record.
    const size_t textBytes = size_t(side.size) - kLabelRecordHead;
    if (textBytes < 2 || textBytes < DocStoredTextSize(LoadU16(r + kLabelRecordHead)))
        return kPickleBadRecord;
    int lossy = 0;
    const int n = DocTextToWide(out->text, kLabelTextMax + 1, r + kLabelRecordHead,
                                size_t(side.size) - kLabelRecordHead, side.desc.encoding, &lossy);
    if (n == 0) return kPickleBadRecord;
    out->length = n - 1;
    return lossy ? kPickleTextLossy : 0;
}

void readLabel(const LabelText* l, LabelImage* out) {
    out->level = l->level;
    out->shown = l->shown;
    out->reserved = l->reserved;
    out->offsetX = l->offsetX;
    out->offsetY = l->offsetY;
    out->anchor = l->anchorParameter;
    int n;
    const char16_t* text = LabelRecordText(l, &n);
    std::memcpy(out->text, text, size_t(n) * sizeof(char16_t));
    out->text[n] = 0;
    out->length = n;
}

int writeRecord(PickleContext* ctx, PickleSide& side, const LabelImage& in) {
    if (in.level > kLevelStoredMax && PickleFileKind(ctx) < kFileKindCurrent)
        return kPickleCannotStore;
    int lossy = 0;
    const size_t textSize =
        DocTextFromWide(side.desc.encoding, in.text, in.length, nullptr, &lossy);
    if (!side.cursor || (side.size >= 0 && size_t(side.size) < kLabelRecordHead + textSize))
        return kPickleBadRecord;
    uint8_t* r = side.cursor;
    std::memset(r, 0, kLabelRecordHead);
    StoreU16(r, uint16_t(in.level));
    StoreU16(r + 2, uint16_t(in.shown));
    StoreU16(r + 4, in.reserved);
    StoreU16(r + 6, uint16_t(in.offsetX));
    StoreU16(r + 8, uint16_t(in.offsetY));
    StoreF64(r + 14, in.anchor);
    DocTextFromWide(side.desc.encoding, in.text, in.length, r + kLabelRecordHead, &lossy);
    return lossy ? kPickleTextLossy : 0;
}

int writeLabel(LabelText* l, const LabelImage& in) {
    MfsFreeTree(l->tree);
    l->tree = nullptr;
    l->width = -1;
    l->level = in.level;
    l->shown = in.shown;
    l->reserved = in.reserved;
    l->offsetX = in.offsetX;
    l->offsetY = in.offsetY;
    l->anchorParameter = in.anchor;
    // The text goes in through the record's own store (a temporary record keeps the old text until
    // the new one is made).
    LabelText fresh{};
    const int rc = LabelTextInit(in.text, &fresh);
    if (l->length > 0) KernelFree(l->text.heap);
    l->text = fresh.text;
    l->length = fresh.length;
    return rc ? kPickleNoMemory : 0;
}

}  // namespace

int LabelPickle(PickleContext* ctx) {
    if (ctx->pass != kPicklePassTransfer && ctx->pass != kPicklePassMeasure) return kPickleBadPass;
    PickleSide& source = ctx->source;
    PickleSide& destination = ctx->destination;
    LabelImage image{};
    int rc = 0;
    if (source.kind == kPickleSideRecord) {
        rc = readRecord(source, &image);
        if (rc != 0 && rc != kPickleTextLossy) return rc;
    } else if (const LabelText* l = labelOf(source)) {
        readLabel(l, &image);
    } else {
        return kPickleNoData;
    }

    if (ctx->pass == kPicklePassMeasure) {
        if (destination.kind == kPickleSideRecord) {
            int lossy = 0;
            destination.size =
                int32_t(kLabelRecordHead + DocTextFromWide(destination.desc.encoding, image.text,
                                                           image.length, nullptr, &lossy));
        } else {
            destination.size = 2 * image.length + 50;
        }
        return 0;
    }

    int written;
    if (destination.kind == kPickleSideRecord) {
        written = writeRecord(ctx, destination, image);
    } else if (LabelText* l = labelOf(destination)) {
        written = writeLabel(l, image);
    } else {
        written = kPickleNoData;
    }
    return written > rc ? written : rc;
}
