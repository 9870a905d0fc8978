// The image store: sharing of equal pictures, unique items, slot reuse, release counts, growth
// steps, out-of-range indices, allocation failures that leave the store as it was, and the
// built-in icon cache.
#include "draw/imagestore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/heap.h"
#include "plat/image_codec.h"
#include "plat/resources.h"
#include "tests/draw/draw_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

// A store over the failing allocator (succeeding unless a test says otherwise), created and
// destroyed around each test, so every block is the fake's and every one must be freed.
class ImageStore : public DrawFixture {
  protected:
    // The order matters: the guard routes kernel allocations to the fake before the store is
    // created, so the store's own blocks are counted too.
    void SetUp() override {
        DrawFixture::SetUp();
        guard_ = std::make_unique<RawAllocatorGuard>(fake.Record());
        ASSERT_EQ(ImageStoreCreate(), 1);
    }
    // Allocation is set to succeed again first, because a test may end with the fake still
    // failing. The icon cache goes before the store because its entries hold references to store
    // slots. Only then can the live block count be expected to reach zero.
    void TearDown() override {
        fake.SucceedAlways();
        PicFreeImageCache();
        ImageStoreDestroy();
        EXPECT_EQ(fake.liveBlocks(), 0u) << "kernel blocks left";
        guard_.reset();
        plat::RegisterResources(nullptr, 0);
        DrawFixture::TearDown();
    }

    // A new item of w x h filled with colour.
    StoredImage* item(int w, int h, uint32_t colour) {
        // The block is zeroed, so fields not set below start as zero. The caller owns the item
        // until an ImageStoreAdd succeeds; after a failed add it still does.
        auto* it = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
        it->picture = PixBufNewBlank(w, h);
        PixelLock lock;
        EXPECT_TRUE(PixelLockTake(*it->picture, true, &lock));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) PixelLockRow(&lock, y)[x] = colour;
        PixelLockRelease(&lock);
        it->width = w;
        it->height = h;
        return it;
    }

    // Declared before guard_, so it is destroyed after it and outlives the redirection that uses
    // it.
    FailingAllocator fake;

  private:
    std::unique_ptr<RawAllocatorGuard> guard_;
};

TEST_F(ImageStore, EqualPicturesShareOneSlot) {
    const int32_t a = ImageStoreAdd(item(3, 2, 0xFF102030), 0);
    // Counted after the first add, so an equal count later shows that both the second item and its
    // picture were freed.
    const size_t blocks = fake.liveBlocks();
    const int32_t b = ImageStoreAdd(item(3, 2, 0xFF102030), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(ImageStoreRefs(1), 2);
    EXPECT_EQ(fake.liveBlocks(), blocks) << "the second item is freed at once";
    // Same key, other pixels; other size, same pixels.
    EXPECT_EQ(ImageStoreAdd(item(3, 2, 0xFF102031), 0), 2);
    EXPECT_EQ(ImageStoreAdd(item(2, 3, 0xFF102030), 0), 3);
    // The key comes from the size alone, here 3 * 256 + 2 = 770. The 0xFF102031 picture therefore
    // has the same key as slot 1, and only the pixel comparison keeps them apart.
    EXPECT_EQ(StoredImageKey(ImageStoreGet(1)), 3 * 256 + 2);
}

TEST_F(ImageStore, UniqueItemsAreNeverShared) {
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 0xFFFFFFFF), 0), 1);
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 0xFFFFFFFF), 1), 2);  // unique: its own slot
    // Empties slot 1, leaving the unique item in slot 2 as the only possible match for the next
    // add.
    ImageStoreRelease(1);
    // A shareable add does not match the unique slot.
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 0xFFFFFFFF), 0), 1);
    EXPECT_EQ(ImageStoreRefs(2), 1);
    EXPECT_EQ(ImageStoreRefs(1), 1);
}

// The search for an equal picture has to run past free slots before one is taken. Stopping at the
// first free slot would store a second copy of slot 2's picture in slot 1.
TEST_F(ImageStore, FreedSlotsAreReusedAfterTheScan) {
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 1), 0), 1);
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 2), 0), 2);
    ImageStoreRelease(1);
    EXPECT_EQ(ImageStoreGet(1), nullptr);
    // Equal to slot 2, found past the free slot 1.
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 2), 0), 2);
    EXPECT_EQ(ImageStoreRefs(2), 2);
    // A different one takes the free slot.
    EXPECT_EQ(ImageStoreAdd(item(2, 2, 3), 0), 1);
}

TEST_F(ImageStore, ReleasingTwiceFreesOnce) {
    const size_t before = fake.liveBlocks();
    const int32_t i = ImageStoreAdd(item(4, 4, 7), 0);
    ImageStoreRelease(i);
    EXPECT_EQ(fake.liveBlocks(), before);
    // The slot is already free, and the next three indices lie outside 1 to the slot count. All
    // four calls must change nothing, and the add at the end shows the slot is still usable.
    ImageStoreRelease(i);
    ImageStoreRelease(0);
    ImageStoreRelease(ImageStoreSlotCount() + 1);
    ImageStoreRelease(-1);
    EXPECT_EQ(fake.liveBlocks(), before);
    EXPECT_EQ(ImageStoreAdd(item(4, 4, 8), 0), i);
}

TEST_F(ImageStore, GrowthSteps) {
    EXPECT_EQ(ImageStoreSlotCount(), 8);
    // Each colour differs, so no add is shared and the returned indices run from 1 to 8.
    for (int k = 1; k <= 8; k++) EXPECT_EQ(ImageStoreAdd(item(1, 1, uint32_t(k)), 0), k);
    EXPECT_EQ(ImageStoreSlotCount(), 8);
    EXPECT_EQ(ImageStoreAdd(item(1, 1, 9), 0), 9);
    EXPECT_EQ(ImageStoreSlotCount(), 16);
    std::vector<int32_t> counts;
    for (uint32_t k = 10; k <= 201; k++) {
        ImageStoreAdd(item(1, 1, k), 0);
        if (counts.empty() || counts.back() != ImageStoreSlotCount())
            counts.push_back(ImageStoreSlotCount());
    }
    // Slots grow by 8 up to 88, by 16 up to 168, then by 32. The 201st picture no longer fits in
    // 200 slots, which gives the last value, 232. The list opens with 16 because the ninth add has
    // already grown the store.
    const std::vector<int32_t> expected = {16, 24,  32,  40,  48,  56,  64,  72, 80,
                                           88, 104, 120, 136, 152, 168, 200, 232};
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(ImageStoreGrowStep(), 32);
}

TEST_F(ImageStore, GetOutsideTheSlots) {
    ImageStoreAdd(item(1, 1, 1), 0);
    EXPECT_EQ(ImageStoreGet(0), nullptr);
    EXPECT_EQ(ImageStoreGet(ImageStoreSlotCount() + 1), nullptr);
    EXPECT_EQ(ImageStoreGet(2), nullptr);  // free
    ASSERT_NE(ImageStoreGet(1), nullptr);
    EXPECT_EQ(ImageStoreGet(1)->width, 1);
}

// Both items have the same size and a null picture, so nothing but the missing pixels can make
// them differ. Each gets its own slot.
TEST_F(ImageStore, PicturesWithoutPixelsEqualNothing) {
    auto* a = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    a->width = 2, a->height = 2;
    auto* b = static_cast<StoredImage*>(KernelAlloc(sizeof(StoredImage), kAllocZero));
    b->width = 2, b->height = 2;
    EXPECT_FALSE(StoredImageEqual(a, b));
    EXPECT_EQ(ImageStoreAdd(a, 0), 1);
    EXPECT_EQ(ImageStoreAdd(b, 0), 2);
}

TEST_F(ImageStore, AFailingGrowthLeavesTheStoreAsItWas) {
    for (int k = 1; k <= 8; k++) ImageStoreAdd(item(1, 1, uint32_t(k)), 0);
    // Made before the fake starts failing, since building an item allocates as well.
    StoredImage* ninth = item(1, 1, 9);
    const size_t blocks = fake.liveBlocks();
    fake.FailAlways();
    EXPECT_EQ(ImageStoreAdd(ninth, 0), 0);
    EXPECT_EQ(ImageStoreSlotCount(), 8);
    EXPECT_EQ(ImageStoreGrowStep(), 8);
    EXPECT_EQ(fake.liveBlocks(), blocks) << "the item stays the caller's";
    for (int k = 1; k <= 8; k++) EXPECT_EQ(ImageStoreRefs(k), 1);
    // An equal add needs no growth and still shares.
    fake.SucceedAlways();
    StoredImage* equal = item(1, 1, 3);
    fake.FailAlways();
    EXPECT_EQ(ImageStoreAdd(equal, 0), 3);
    EXPECT_EQ(ImageStoreRefs(3), 2);
    fake.SucceedAlways();
    // The refused item can be added again unchanged, which also hands it to the store to be freed.
    EXPECT_EQ(ImageStoreAdd(ninth, 0), 9);
}

TEST_F(ImageStore, CreationFailuresLeaveNothing) {
    fake.SucceedAlways();
    ImageStoreDestroy();
    // The two values make creation fail at different allocations, so undoing a partly built store
    // is covered too.
    for (long failAt : {0L, 1L}) {
        fake.FailFrom(failAt);
        EXPECT_EQ(ImageStoreCreate(), 0);
        EXPECT_EQ(ImageStoreSlotCount(), 0);
    }
    fake.SucceedAlways();
    // TearDown destroys a store, so one is put back.
    ASSERT_EQ(ImageStoreCreate(), 1);
}

TEST_F(ImageStore, DestroyFreesEveryLiveItem) {
    const int32_t i = ImageStoreAdd(item(2, 2, 1), 0);
    ImageStoreAddRef(i);
    ImageStoreAddRef(i);
    ImageStoreAdd(item(2, 2, 2), 1);
    // Slot 1 has three references here and slot 2 holds a unique item; destruction frees both
    // whatever their counts.
    ImageStoreDestroy();
    EXPECT_EQ(fake.liveBlocks(), 0u);
    EXPECT_EQ(ImageStoreGet(i), nullptr);
    ASSERT_EQ(ImageStoreCreate(), 1);
}

TEST_F(ImageStore, IconsLoadOnceAndAFailedOneIsRetried) {
    // EXPECT_STREQ accepts two null pointers as equal, so this checks that an index past the last
    // icon has no name.
    EXPECT_STREQ(reinterpret_cast<const char*>(PicIconName(3)), nullptr);
    EXPECT_TRUE(PicIconName(0) == std::u16string_view(u"rdb_sketch"));
    EXPECT_TRUE(PicIconName(1) == std::u16string_view(u"rdb_doc"));
    EXPECT_TRUE(PicIconName(2) == std::u16string_view(u"rdb_folder"));
    std::vector<uint8_t> png;
    const std::vector<uint32_t> px(32 * 32, 0xFF0080FF);
    // A row is 32 pixels of 4 bytes, hence the stride of 128.
    ASSERT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), 32, 32, 128, 96, 96,
                                   &png),
              Ok);
    // Only the sketch icon is there at first.
    std::vector<plat::ResourceEntry> table = {
        {u"IDR_PICICONRES_RDB_SKETCH", 0, png.data(), png.size()}};
    plat::RegisterResources(table.data(), table.size());
    StoredImage* sketch = PicIconImage(0);
    ASSERT_NE(sketch, nullptr);
    EXPECT_EQ(sketch->width, 32);
    EXPECT_EQ(sketch->height, 32);
    EXPECT_EQ(PicIconImage(0), sketch);  // cached
    // The second call returned the cached pointer without taking another reference.
    EXPECT_EQ(ImageStoreRefs(1), 1);
    const size_t blocks = fake.liveBlocks();
    EXPECT_EQ(PicIconImage(1), nullptr);
    EXPECT_EQ(fake.liveBlocks(), blocks) << "a failed load keeps nothing";
    EXPECT_EQ(PicIconImage(7), nullptr);
    // Once the resource exists, the next call loads it; equal pixels share the sketch icon's slot.
    table.push_back({u"IDR_PICICONRES_RDB_DOC", 0, png.data(), png.size()});
    // Registered again because push_back may have moved the entries and the count has changed.
    plat::RegisterResources(table.data(), table.size());
    EXPECT_EQ(PicIconImage(1), sketch);
    EXPECT_EQ(ImageStoreRefs(1), 2);
    // The cache holds one reference for each of the two loaded icons, so freeing it takes the
    // shared slot from 2 to 0.
    PicFreeImageCache();
    EXPECT_EQ(ImageStoreRefs(1), 0);
}

}  // namespace
