// The image store: every picture the kernel shows lives here once, under a 1-based index with a
// reference count. Objects and undo records hold indices, never pixels; adding a picture equal
// pixel for pixel to a shareable stored one gives back that index. Also the cache of the built-in
// icons. One store, created at start-up and destroyed at shut-down; user-interface thread only.
#pragma once

#include <cstdint>

#include "draw/pixbuf.h"

// A stored picture; the store owns it once added.
struct StoredImage {
    PictureHandle picture;  // the pixels; null when a picture record did not decode
    int32_t width;          // picture size in pixels
    int32_t height;
};

// Creates the store (8 free slots, growth step 8); 1 on success, 0 when out of memory (nothing
// left allocated). Nothing happens when it exists.
int ImageStoreCreate();
// Releases every live item whatever its count, then frees the store. Nothing when there is none.
void ImageStoreDestroy();

// Adds item: an equal shareable item already stored (neither unique) gets one more reference and
// item is freed at once; otherwise the first free slot, or a new one after growth, takes it with
// one reference. Returns the index, or 0 when the store cannot grow (item stays the caller's).
int32_t ImageStoreAdd(StoredImage* item, int unique);
// One more reference of a live index.
void ImageStoreAddRef(int32_t index);
// The item of a live index; null for 0, indices beyond the slots and free slots.
StoredImage* ImageStoreGet(int32_t index);
// One reference less; at 0 the item is freed and the slot becomes free. 0, indices beyond the
// slots and free slots are ignored.
void ImageStoreRelease(int32_t index);
// For tests: the slot count, the next growth step and an index's reference count (0 when free).
int32_t ImageStoreSlotCount();
int32_t ImageStoreGrowStep();
int32_t ImageStoreRefs(int32_t index);

// width * 256 + height.
int32_t StoredImageKey(const StoredImage* item);
// Same size and equal pixels; an item without pixels equals nothing.
bool StoredImageEqual(const StoredImage* a, const StoredImage* b);
// The pixel comparison alone.
bool PictureCompare(const StoredImage* a, const StoredImage* b);
// Frees the pixel buffer and the record; null is ignored.
void StoredImageFree(StoredImage* item);
// Frees the pixel buffer and keeps the record (picture null).
void PictureFree(StoredImage* item);

// ---- built-in icons (0 "rdb_sketch", 1 "rdb_doc", 2 "rdb_folder")

inline constexpr int kPicIconCount = 3;
// The icon's name, at most 255 characters; null for n outside 0 to 2.
const char16_t* PicIconName(int n);
// Loads icon n from the PNG resource "IDR_PICICONRES_" + upper-case name into item; 1 or 0.
int PictureIconLoad(StoredImage* item, int n);
// The cached icon n, loaded and added on first use; a failed load caches nothing, so the next call
// tries again. Null for n outside 0 to 2 or when the icon cannot be loaded.
StoredImage* PicIconImage(int n);
// Releases the cached icons.
void PicFreeImageCache();
