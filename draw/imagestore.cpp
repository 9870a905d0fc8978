// The image store; see imagestore.h.
#include "draw/imagestore.h"

#include <string>

#include "draw/gfxshape.h"
#include "kernel/heap.h"

namespace {

// A freed slot keeps its old key, so refs has to be tested before anything else in it.
struct ImageStoreSlot {
    StoredImage* item;  // meaningful only while refs is above 0
    int32_t key;
    int32_t refs;  // 0: a free slot
    int32_t unique;
};

struct ImageStore {
    int32_t slotCount;
    int32_t growStep;
    ImageStoreSlot* slots;
};

ImageStore* store = nullptr;
// 0 means not loaded; any other value is a store index on which this cache holds one reference.
int32_t iconIndex[kPicIconCount] = {};

// Turns a 1-based index into its slot, or null when it is not live. The pointer must not be kept
// across ImageStoreAdd, whose growth can move the array.
ImageStoreSlot* liveSlot(int32_t index) {
    if (!store || index < 1 || index > store->slotCount) return nullptr;
    ImageStoreSlot* slot = &store->slots[index - 1];
    return slot->refs > 0 ? slot : nullptr;
}

}  // namespace

int ImageStoreCreate() {
    if (store) return 1;
    auto* created = static_cast<ImageStore*>(KernelAlloc(sizeof(ImageStore), kAllocZero));
    auto* slots = static_cast<ImageStoreSlot*>(KernelAlloc(8 * sizeof(ImageStoreSlot), kAllocZero));
    if (!created || !slots) {
        KernelFree(created);
        KernelFree(slots);
        return 0;
    }
    *created = ImageStore{8, 8, slots};
    store = created;
    return 1;
}

void ImageStoreDestroy() {
    if (!store) return;
    for (int32_t i = 0; i < store->slotCount; i++)
        if (store->slots[i].refs > 0) StoredImageFree(store->slots[i].item);
    KernelFree(store->slots);
    KernelFree(store);
    store = nullptr;
    // The old indices would otherwise point at unrelated pictures in a store created later.
    for (int32_t& index : iconIndex) index = 0;
}

// One pass looks for both an equal picture and the first free slot. After a non-zero return the
// caller must not use item again, as it may have been freed in favour of the stored one.
int32_t ImageStoreAdd(StoredImage* item, int unique) {
    if (!store || !item) return 0;
    const int32_t key = StoredImageKey(item);
    int32_t free = 0;
    for (int32_t i = 0; i < store->slotCount; i++) {
        ImageStoreSlot& slot = store->slots[i];
        if (slot.refs <= 0) {
            // The search goes on after a free slot is found, because an equal picture may sit
            // further along.
            if (!free) free = i + 1;
            continue;
        }
        // The key comparison comes first to spare most pixel comparisons.
        if (!unique && !slot.unique && slot.key == key && StoredImageEqual(slot.item, item)) {
            slot.refs++;
            StoredImageFree(item);
            return i + 1;
        }
    }
    if (!free) {
        // The step doubles once the slots exceed ten steps: from 8 the store grows by 8 up to 88,
        // and the next growth adds 16 to make 104.
        const int32_t step =
            store->slotCount > 10 * store->growStep ? 2 * store->growStep : store->growStep;
        void* block = store->slots;
        if (!KernelRealloc(1, size_t(store->slotCount + step) * sizeof(ImageStoreSlot), &block))
            return 0;
        // Step and array change only after the reallocation succeeded, so a failure leaves the
        // store as it was.
        store->growStep = step;
        store->slots = static_cast<ImageStoreSlot*>(block);
        for (int32_t i = store->slotCount; i < store->slotCount + step; i++)
            store->slots[i] = ImageStoreSlot{};
        // The first new slot, taken before the count rises: with 8 full slots the index is 9 and
        // the count becomes 16.
        free = store->slotCount + 1;
        store->slotCount += step;
    }
    store->slots[free - 1] = ImageStoreSlot{item, key, 1, unique ? 1 : 0};
    return free;
}

void ImageStoreAddRef(int32_t index) {
    if (ImageStoreSlot* slot = liveSlot(index)) slot->refs++;
}

// The pointer is borrowed: no reference is added, so it holds only until the last one is released.
StoredImage* ImageStoreGet(int32_t index) {
    ImageStoreSlot* slot = liveSlot(index);
    return slot ? slot->item : nullptr;
}

void ImageStoreRelease(int32_t index) {
    ImageStoreSlot* slot = liveSlot(index);
    if (!slot || --slot->refs > 0) return;
    StoredImageFree(slot->item);
    slot->item = nullptr;
}

int32_t ImageStoreSlotCount() {
    return store ? store->slotCount : 0;
}

int32_t ImageStoreGrowStep() {
    return store ? store->growStep : 0;
}

int32_t ImageStoreRefs(int32_t index) {
    ImageStoreSlot* slot = liveSlot(index);
    return slot ? slot->refs : 0;
}

// Different sizes can share a key, 1 x 300 and 2 x 44 both giving 556, so a match still needs
// StoredImageEqual. Unsigned arithmetic makes large sizes wrap instead of overflowing.
int32_t StoredImageKey(const StoredImage* item) {
    return int32_t(uint32_t(item->width) * 256u + uint32_t(item->height));
}

// Two items without pixels are not equal either, so the store never merges them.
bool PictureCompare(const StoredImage* a, const StoredImage* b) {
    return a->picture && b->picture && PixBufEqual(a->picture, b->picture);
}

bool StoredImageEqual(const StoredImage* a, const StoredImage* b) {
    return a->width == b->width && a->height == b->height && PictureCompare(a, b);
}

void PictureFree(StoredImage* item) {
    if (!item) return;
    ClipDataRelease(item->picture);
    item->picture = nullptr;
}

void StoredImageFree(StoredImage* item) {
    if (!item) return;
    PictureFree(item);
    KernelFree(item);
}

// ---- built-in icons

const char16_t* PicIconName(int n) {
    static const char16_t* const kNames[kPicIconCount] = {u"rdb_sketch", u"rdb_doc", u"rdb_folder"};
    return n >= 0 && n < kPicIconCount ? kNames[n] : nullptr;
}

int PictureIconLoad(StoredImage* item, int n) {
    const char16_t* name = PicIconName(n);
    if (!item || !name) return 0;
    // The prefix is 15 characters long, which the loop's limit counts in. Only a to z are raised,
    // so "rdb_doc" gives "IDR_PICICONRES_RDB_DOC".
    std::u16string resource = u"IDR_PICICONRES_";
    for (const char16_t* c = name; *c && resource.size() < 15 + 255; c++)
        resource += *c >= u'a' && *c <= u'z' ? char16_t(*c - 32) : *c;
    ResourceImage* image = ResourceImageLoad(resource.c_str());
    if (!image) return 0;
    UINT w = 0, h = 0;
    GdipGetImageWidth(image->image, &w);
    GdipGetImageHeight(image->image, &h);
    item->picture = PixBufFromImage(1, image->image);
    item->width = int32_t(w);
    item->height = int32_t(h);
    ResourceImageFree(image);
    // On failure item may already carry a size; PicIconImage then frees the whole record.
    return item->picture ? 1 : 0;
}

StoredImage* PicIconImage(int n) {
    if (n < 0 || n >= kPicIconCount) return nullptr;
    if (!iconIndex[n]) {
        auto* item = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
        if (!item) return nullptr;
        if (!PictureIconLoad(item, n)) {
            StoredImageFree(item);
            return nullptr;
        }
        iconIndex[n] = ImageStoreAdd(item, 0);
        // With index 0 the store did not take the item, so it is still ours to free.
        if (!iconIndex[n]) {
            StoredImageFree(item);
            return nullptr;
        }
    }
    // Fetched by index because the store may have freed item and kept an equal picture.
    return ImageStoreGet(iconIndex[n]);
}

void PicFreeImageCache() {
    for (int32_t& index : iconIndex) {
        // Entries still at 0 are ignored by the release, and a picture with other references
        // survives it.
        ImageStoreRelease(index);
        index = 0;
    }
}
