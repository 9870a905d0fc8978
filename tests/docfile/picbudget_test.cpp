// The pixel budget of one document read or one paste: a maximal picture fits; a document or a
// paste whose pictures pass it is refused before the picture that would pass it is decoded,
// nothing made; decoding one picture holds at most one copy besides its buffer; pictures within it
// reopen pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/sketchpaste.h"
#include "docfile/sketchwrite.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "draw/pixbuf.h"
#include "kernel/heap.h"
#include "plat/gdi.h"
#include "plat/image_codec.h"
#include "tests/docfile/docfile_test.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/sketch_snapshot.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hook and its count of allocated bytes (GCC ships no header
// for them).
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                              void (*onFree)(const volatile void*));
}
#define DV_ALLOCATION_HOOK 1
#endif

namespace {

using doctest::Opened;
using doctest::ScopedDoc;

// The highest count of allocated bytes any allocation reached while the watch was on: the
// sanitizer's allocation hook looks at the allocator's own count, allocating nothing itself.
std::atomic<size_t> peakBytes{0};
std::atomic<bool> watching{false};

#if defined(DV_ALLOCATION_HOOK)
void onAllocate(const volatile void*, size_t) {
    if (!watching) return;
    const size_t now = __sanitizer_get_current_allocated_bytes();
    size_t seen = peakBytes.load();
    while (now > seen && !peakBytes.compare_exchange_weak(seen, now)) {
    }
}
void onFree(const volatile void*) {}
#endif

// Runs f and gives how far the allocated bytes rose above where they stood before it.
template <class F>
size_t peakAbove(F f) {
#if defined(DV_ALLOCATION_HOOK)
    const size_t before = __sanitizer_get_current_allocated_bytes();
    peakBytes = before;
    watching = true;
    f();
    watching = false;
    return peakBytes > before ? peakBytes - before : 0;
#else
    f();
    return 0;
#endif
}

// A w x h RGB PNG of one colour but for its first pixel, written row by row (the constant rows
// compress to almost nothing, so an 8000 x 8000 picture takes some 190 KB).
std::vector<uint8_t> bigPng(int w, int h, uint32_t first) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(w) * 3, 0x40);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                o->insert(o->end(), data, data + n);
            },
            [](png_structp) {});
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y) {
            row[0] = uint8_t(y == 0 ? first >> 16 : 0x40);
            row[1] = uint8_t(y == 0 ? first >> 8 : 0x40);
            row[2] = uint8_t(y == 0 ? first : 0x40);
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    } else {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

constexpr int kBig = 8000;
constexpr size_t kBigBufferBytes = size_t(kBig + 2) * (kBig + 2) * 4;

class PictureBudget : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        ASSERT_TRUE(GfxStartup());
        ASSERT_EQ(ImageStoreCreate(), 1);
    }
    void TearDown() override {
        EXPECT_EQ(PixBufBudgetLeft(), -1) << "a budget was left open";
        ImageStoreDestroy();
        GfxShutdown();
        StreamTest::TearDown();
    }

    // A free picture in the current sketch whose stored image writes as the given PNG: a 1 x 1
    // buffer of its own colour (so no two are shared) with the PNG as its cached encoding.
    static GObj* pictureWritingAs(const std::vector<uint8_t>& png, uint32_t colour, int w, int h) {
        const int32_t index = meshscene::StorePicture(1, 1, [&](int, int) { return colour; });
        StoredImage* item = ImageStoreGet(index);
        if (!item) return nullptr;
        DVNPixelBuffer* buffer = *item->picture;
        buffer->encoded = GlobalAlloc(GMEM_MOVEABLE, png.size());
        std::memcpy(GlobalLock(buffer->encoded), png.data(), png.size());
        GlobalUnlock(buffer->encoded);
        buffer->encodedSize = int32_t(png.size());
        item->width = w;
        item->height = h;
        return meshscene::FreePicture(1, 1, index, Mat23{1, 0, 10, 0, 1, 10});
    }
};

TEST_F(PictureBudget, AMaximalPictureIsAccepted) {
    const std::vector<uint8_t> png = bigPng(8192, 8192, 0xFF0000);
    ASSERT_FALSE(png.empty());
    PixBufBudgetScope budget;
    PictureHandle picture = PixBufFromBytes(png.data(), png.size(), 1);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ((*picture)->width, 8192);
    EXPECT_EQ((*picture)->height, 8192);
    EXPECT_EQ(PixBufBudgetLeft(), kPixBufBudgetPixels - plat::kCodecMaxPixels);
    EXPECT_FALSE(PixBufBudgetExceeded());
    ClipDataRelease(picture);
}

TEST_F(PictureBudget, DecodingOnePeaksAtMostAtTwiceItsBuffer) {
#if !defined(DV_ALLOCATION_HOOK)
    GTEST_SKIP() << "needs the sanitizer's allocation hook";
#else
    const std::vector<uint8_t> png = bigPng(kBig, kBig, 0x00FF00);
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
    PictureHandle picture = nullptr;
    const size_t peak = peakAbove([&] { picture = PixBufFromBytes(png.data(), png.size(), 1); });
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_GE(peak, kBigBufferBytes);
    EXPECT_LE(peak, 2 * kBigBufferBytes) << "more than one copy besides the buffer";
    ClipDataRelease(picture);
#endif
}

// Ten distinct 8000 x 8000 pictures: two fit the budget, the third is refused before it is
// decoded, and the read ends out of memory with no document.
TEST_F(PictureBudget, ADocumentPastTheBudgetIsRefused) {
    Bytes bytes;
    {
        ScopedDoc doc;
        std::vector<std::vector<uint8_t>> pngs;
        for (uint32_t i = 0; i < 10; ++i) pngs.push_back(bigPng(kBig, kBig, 0x100000 * (i + 1)));
        doctest::AddPage(doc.get(), [&] {
            for (uint32_t i = 0; i < 10; ++i)
                ASSERT_NE(pictureWritingAs(pngs[i], 0xFF000000u | (i + 1), kBig, kBig), nullptr);
        });
        int rc = -1;
        bytes = doctest::Save(doc.get(), 2, &rc);
        ASSERT_LT(rc, 20);
    }
#if defined(DV_ALLOCATION_HOOK)
    __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree);
#endif
    Opened opened;
    const size_t peak = peakAbove([&] { doctest::Open(bytes, &opened); });
#if defined(DV_ALLOCATION_HOOK)
    __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
    // The two pictures that fit, and no pixel memory past them (the stream's bytes are small).
    EXPECT_LE(peak, 2 * kBigBufferBytes + (size_t(32) << 20));
#endif
    EXPECT_EQ(opened.rc, 100);
    EXPECT_EQ(opened.doc, nullptr);
    (void)peak;
}

// A clip form of one 8000 x 8000 picture pastes it; one of three distinct ones passes the budget
// at the third and pastes nothing.
TEST_F(PictureBudget, APastePastTheBudgetMakesNothing) {
    for (uint32_t count : {1u, 3u}) {
        SCOPED_TRACE(count);
        Bytes clip;
        {
            SketchRecord* source = SketchCreate(nullptr);
            doctest::InSketch(source, [&] {
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_NE(pictureWritingAs(bigPng(kBig, kBig, 0x200000 * (i + 1)),
                                               0xFF000000u | (i + 1), kBig, kBig),
                              nullptr);
            });
            StreamHandle h = 0;
            ASSERT_EQ(StreamOpenMemory(0, 1, &h), 0);
            EXPECT_LT(SketchFileWrite(h, source, 0, 1, 2, nullptr), 20);
            clip = sketchtest::TakeBytes(h);
            SketchDestroy(source);
        }
        ScopedSketch target;
        const SketchSnapshot before = TakeSketchSnapshot();
        auto* data = static_cast<uint8_t*>(KernelAlloc(clip.size(), 0));
        ASSERT_NE(data, nullptr);
        std::memcpy(data, clip.data(), clip.size());
        const Rect16 sourceRect = {0, 0, 100, 100};
        const int rc = SketchFilePaste(data, uint32_t(clip.size()), &sourceRect, 0);
        if (count == 1) {
            EXPECT_LT(rc, 20);
            EXPECT_NE(TakeSketchSnapshot(), before) << "the picture is pasted";
        } else {
            EXPECT_EQ(rc, 100);
            EXPECT_EQ(TakeSketchSnapshot(), before);
            EXPECT_EQ(target->undoTop, nullptr);
        }
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

// Pictures well within the budget reopen with the same pixels.
TEST_F(PictureBudget, PicturesWithinItReopenPixelEqual) {
    Bytes bytes;
    std::vector<int32_t> indices;
    {
        ScopedDoc doc;
        doctest::AddPage(doc.get(), [&] {
            for (uint32_t k = 1; k <= 2; ++k) {
                const int32_t index = meshscene::StorePicture(300, 200, [k](int x, int y) {
                    return 0xFF000000u | uint32_t(x * 7 + y * 13 + int(k) * 101) * 2654435761u >> 8;
                });
                ASSERT_NE(index, 0);
                ImageStoreAddRef(index);  // kept for the comparison after the document is gone
                indices.push_back(index);
                ASSERT_NE(meshscene::FreePicture(300, 200, index, Mat23{1, 0, 0, 0, 1, 0}),
                          nullptr);
            }
        });
        int rc = -1;
        bytes = doctest::Save(doc.get(), 2, &rc);
        ASSERT_LT(rc, 20);
    }
    Opened opened;
    doctest::Open(bytes, &opened);
    ASSERT_LT(opened.rc, 20);
    ASSERT_NE(opened.doc, nullptr);
    int matched = 0;
    doctest::InSketch(opened.doc->frontPage, [&] {
        for (GObj* o = CurrentSketch->firstObject; o; o = o->listNext) {
            if (o->objClass != kPicClass) continue;
            const StoredImage* read = ImageStoreGet(reinterpret_cast<PicObject*>(o)->imageIndex);
            ASSERT_NE(read, nullptr);
            for (int32_t index : indices)
                if (PixBufEqual(read->picture, ImageStoreGet(index)->picture)) ++matched;
        }
    });
    EXPECT_EQ(matched, 2);
    for (int32_t index : indices) ImageStoreRelease(index);
}

// A budget is its thread's: another thread making pictures meanwhile neither sees it nor takes
// from it, and a budget that thread opens and closes leaves this one open as it was.
TEST_F(PictureBudget, ABudgetBelongsToTheThreadThatOpenedIt) {
    PixBufBudgetScope budget;
    PictureHandle here = PixBufNewBlank(100, 50);
    ASSERT_NE(here, nullptr);
    const int64_t left = PixBufBudgetLeft();
    EXPECT_EQ(left, kPixBufBudgetPixels - 100 * 50);
    int64_t seen = 0, ownLeft = 0, afterOwn = 0;
    bool made = false;
    std::thread other([&] {
        seen = PixBufBudgetLeft();
        PictureHandle there = PixBufNewBlank(300, 200);
        made = there != nullptr;
        ClipDataRelease(there);
        {
            PixBufBudgetScope own;
            PictureHandle counted = PixBufNewBlank(10, 10);
            ownLeft = PixBufBudgetLeft();
            ClipDataRelease(counted);
        }
        afterOwn = PixBufBudgetLeft();
    });
    other.join();
    EXPECT_EQ(seen, -1);
    EXPECT_TRUE(made);
    EXPECT_EQ(ownLeft, kPixBufBudgetPixels - 10 * 10);
    EXPECT_EQ(afterOwn, -1);
    EXPECT_EQ(PixBufBudgetLeft(), left);
    EXPECT_FALSE(PixBufBudgetExceeded());
    ClipDataRelease(here);
}

}  // namespace
