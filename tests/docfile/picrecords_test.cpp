// Picture records in documents: the image section holds each distinct picture once (1300) and
// the pictures refer to it by number (8004); a document with pictures reopens with the same
// pixels and saves again byte for byte; the previous version leaves images under transformations
// out and writes bitmaps (8002); malformed bodies are refused without an over-read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/docfile.h"
#include "docfile/prefs.h"
#include "draw/drawport.h"
#include "draw/imagestore.h"
#include "draw/picmesh.h"
#include "draw/picture.h"
#include "geometry/constraint.h"
#include "kernel/loadstore.h"
#include "plat/emf.h"
#include "plat/gdi.h"
#include "plat/image_codec.h"
#include "tests/docfile/docfile_test.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/picmesh_scene.h"
#include "tests/support/plot_fixture.h"
#include "tests/support/sketch_snapshot.h"
#include "tools/menudirty.h"

namespace {

using doctest::AddPage;
using doctest::InSketch;
using doctest::Opened;
using doctest::ScopedDoc;
using sketchtest::Record;

constexpr int kRowRotateStored = 33;

// The picture record tests: the image store and graphics started, a sketch, a reader of one
// image body into a fresh picture, and pictures at a placement.
class PicRecords : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        ASSERT_TRUE(GfxStartup());
        ASSERT_EQ(ImageStoreCreate(), 1);
    }
    void TearDown() override {
        MenuFlushUpdates();
        ImageStoreDestroy();
        GfxShutdown();
        StreamTest::TearDown();
    }
    // Reads one body into a fresh picture of the given class-record sizes.
    int read(uint32_t tag, const Bytes& body, int16_t imageW = 0, int16_t imageH = 0) {
        Bytes bytes(8 + body.size() + (body.size() & 1), 0);
        StoreLe(bytes.data(), uint32_t(body.size()), 4);
        StoreLe(bytes.data() + 4, tag, 4);
        std::memcpy(bytes.data() + 8, body.data(), body.size());
        StreamHandle h = OpenOver(bytes);
        object = gobjtest::FreeOfClass(kPicClass, 62);
        auto* p = reinterpret_cast<PicObject*>(object);
        p->imageWidth = p->displayWidth = imageW;
        p->imageHeight = p->displayHeight = imageH;
        const int rc = PicReadImageBody(object, h);
        uint32_t at = 0, size = 0;
        StreamTell(h, &at);
        StreamGetSize(h, &size);
        EXPECT_EQ(at, size) << "the reader steps to the record's padded end";
        StreamRelease(h);
        return rc;
    }
    GObj* picture(int w, int h, const Mat23& m) {
        GObj* obj = gobjtest::FreeOfClass(kPicClass, 62);
        auto* p = reinterpret_cast<PicObject*>(obj);
        p->imageWidth = p->displayWidth = int16_t(w);
        p->imageHeight = p->displayHeight = int16_t(h);
        p->matrix = m;
        PicCornersFromMatrix(obj);
        return obj;
    }
    ScopedSketch sketch;
    GObj* object = nullptr;
};

PictureHandle solid(int w, int h, uint32_t colour) {
    PictureHandle p = PixBufNewBlank(w, h);
    PixelLock lock;
    EXPECT_TRUE(PixelLockTake(*p, true, &lock));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) PixelLockRow(&lock, y)[x] = colour + uint32_t(x + y);
    PixelLockRelease(&lock);
    PixBufReplicateBorder(*p);
    return p;
}

std::vector<GObj*> picturesOf(SketchRecord* page) {
    std::vector<GObj*> out;
    for (GObj* o = page->firstObject; o; o = o->listNext)
        if (o->objClass == kPicClass) out.push_back(o);
    return out;
}

const PicObject& pic(GObj* obj) {
    return *reinterpret_cast<const PicObject*>(obj);
}

// Every chunk of the tag in the saved bytes, at any depth (records are nested in the pages'
// streams).
std::vector<Record> recordsTagged(const Bytes& doc, uint32_t tag) {
    std::vector<Record> out;
    for (size_t at = 4; at + 8 <= doc.size(); at++) {
        if (LoadLe(&doc[at + 4], 4) != tag) continue;
        const uint32_t length = uint32_t(LoadLe(&doc[at], 4));
        if (at + 8 + length > doc.size()) continue;
        out.push_back(
            {tag, Bytes(doc.begin() + long(at) + 8, doc.begin() + long(at + 8 + length))});
    }
    return out;
}

// A page with two pictures of equal pixels and a rotated image of the first.
void PicturePage(DocRecord* doc) {
    SketchRecord* page = AddPage(doc, [] {
        ASSERT_EQ(PicLoadImageFromSource(0, Point16{10, 10}, solid(6, 4, 0xFF203040), 1), 1);
        ASSERT_EQ(PicLoadImageFromSource(0, Point16{100, 50}, solid(6, 4, 0xFF203040), 1), 1);
        GObj* first = picturesOf(CurrentSketch)[0];
        GObj* centre = geomtest::FreePoint(10, 10);
        GObj* turned =
            gobjtest::Make(kRowRotateStored, {first, centre}, 0, gobjtest::Values({-1, 0, 90, 1}));
        ASSERT_NE(turned, nullptr);
        GObjRecompute(turned, nullptr, 0);
    });
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 640, 480};
    doc->windowWidth = 640;
    doc->windowHeight = 480;
}

TEST_F(PicRecords, EqualPicturesAreStoredOnceAndReopenWithTheirPixels) {
    ScopedDoc doc;
    PicturePage(doc.get());
    SketchRecord* page = DocSketchAt(doc.get(), 0);
    const std::vector<GObj*> before = picturesOf(page);
    ASSERT_EQ(before.size(), 3u);
    const int32_t index = pic(before[0]).imageIndex;
    EXPECT_EQ(pic(before[1]).imageIndex, index);
    EXPECT_EQ(pic(before[2]).imageIndex, index);
    EXPECT_EQ(ImageStoreRefs(index), 3);
    int rc = -1;
    const Bytes saved = doctest::Save(doc.get(), 2, &rc);
    ASSERT_LT(rc, 20);
    EXPECT_EQ(ImageStoreRefs(index), 3) << "the image table gave its reference back";
    const std::vector<Record> images = recordsTagged(saved, kPicTagImageRecord);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(LoadLe(images[0].body.data(), 4), 6u);
    EXPECT_EQ(LoadLe(images[0].body.data() + 4, 4), 4u);
    const std::vector<Record> entries = recordsTagged(saved, kPicTagImageEntry);
    ASSERT_EQ(entries.size(), 2u);  // the two base pictures; the rotated image has none
    EXPECT_EQ(entries[0].body, (Bytes{0, 0}));
    EXPECT_EQ(entries[1].body, (Bytes{0, 0}));

    Opened opened;
    doctest::Open(saved, &opened);
    ASSERT_EQ(opened.rc, 0);
    SketchRecord* back = DocSketchAt(opened.doc, 0);
    const std::vector<GObj*> after = picturesOf(back);
    ASSERT_EQ(after.size(), 3u);
    const int32_t reopened = pic(after[0]).imageIndex;
    EXPECT_EQ(reopened, index) << "equal pixels share the slot of the open document's picture";
    EXPECT_EQ(ImageStoreRefs(index), 6);
    for (GObj* o : after) {
        EXPECT_EQ(pic(o).imageWidth, 6);
        EXPECT_EQ(pic(o).imageHeight, 4);
    }
    for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 6; k++)
            EXPECT_DOUBLE_EQ((&pic(after[i]).matrix.a)[k], (&pic(before[i]).matrix.a)[k]) << i;
    }
    // Saved again: the same bytes.
    int rc2 = -1;
    const Bytes again = doctest::Save(opened.doc, 2, &rc2);
    EXPECT_EQ(rc2, rc);
    EXPECT_TRUE(again == saved);
}

TEST_F(PicRecords, ThePreviousVersionWritesBitmapsAndLeavesImagesOut) {
    ScopedDoc doc;
    PicturePage(doc.get());
    int rc = -1;
    const Bytes saved = doctest::Save(doc.get(), 1, &rc);
    EXPECT_EQ(rc, 13);  // the rotated image is left out
    EXPECT_TRUE(recordsTagged(saved, kPicTagImageRecord).empty());
    EXPECT_TRUE(recordsTagged(saved, kPicTagImageEntry).empty());
    EXPECT_EQ(recordsTagged(saved, kPicTagDib).size(), 2u);
    Opened opened;
    doctest::Open(saved, &opened);
    ASSERT_LT(opened.rc, 20);
    ASSERT_NE(DocSketchAt(opened.doc, 0), nullptr);
    const std::vector<GObj*> after = picturesOf(DocSketchAt(opened.doc, 0));
    ASSERT_EQ(after.size(), 2u);
    const StoredImage* image = ImageStoreGet(pic(after[0]).imageIndex);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 6);
    PixelLock lock;
    ASSERT_TRUE(PixelLockTake(*image->picture, false, &lock));
    EXPECT_EQ(PixelLockRow(&lock, 1)[2], 0xFF203043u);
    PixelLockRelease(&lock);
}

// Documents of the older file kinds (below 3) may hold pictures with their bitmap bodies: reading
// keeps them with their sizes and pixels. (Saving at type 0 leaves pictures out and reports 13, as
// that format has no picture class.)
TEST_F(PicRecords, PicturesOfOlderDocumentsAreKeptWhenRead) {
    ScopedDoc doc;
    SketchRecord* page = AddPage(doc.get(), [] {
        ASSERT_EQ(PicLoadImageFromSource(0, Point16{10, 10}, solid(6, 4, 0xFF203040), 1), 1);
    });
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 640, 480};
    int rc = -1;
    EXPECT_TRUE(recordsTagged(doctest::Save(doc.get(), 0, &rc), kPicTagDib).empty());
    EXPECT_EQ(rc, 13) << "the type-0 format has no pictures: the save says not everything is saved";
    const Bytes compatible = doctest::Save(doc.get(), 1, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(recordsTagged(compatible, kPicTagDib).size(), 1u);
    // The same document with the header of an older layout: file kind 2 or 1, record kind 2.
    const std::vector<Record> headers = recordsTagged(compatible, kDocTagHeader);
    ASSERT_EQ(headers.size(), 1u);
    const auto at = std::search(compatible.begin(), compatible.end(), headers[0].body.begin(),
                                headers[0].body.end());
    ASSERT_NE(at, compatible.end());
    for (int fileKind : {2, 1}) {
        SCOPED_TRACE(fileKind);
        Bytes older = compatible;
        const size_t header = size_t(at - compatible.begin());
        StoreLe(older.data() + header, uint16_t(fileKind), 2);
        StoreLe(older.data() + header + 14, uint16_t(2), 2);
        Opened opened;
        doctest::Open(older, &opened);
        ASSERT_LT(opened.rc, 20);
        ASSERT_NE(DocSketchAt(opened.doc, 0), nullptr);
        const std::vector<GObj*> after = picturesOf(DocSketchAt(opened.doc, 0));
        ASSERT_EQ(after.size(), 1u) << "the picture is not left out";
        EXPECT_EQ(pic(after[0]).imageWidth, 6);
        EXPECT_EQ(pic(after[0]).imageHeight, 4);
        const StoredImage* image = ImageStoreGet(pic(after[0]).imageIndex);
        ASSERT_NE(image, nullptr);
        PixelLock lock;
        ASSERT_TRUE(PixelLockTake(*image->picture, false, &lock));
        EXPECT_EQ(PixelLockRow(&lock, 1)[2], 0xFF203043u);
        PixelLockRelease(&lock);
    }
}

Bytes pngBytes(int w, int h) {
    const std::vector<uint32_t> px(size_t(w) * h, 0xFF445566);
    std::vector<uint8_t> png;
    EXPECT_EQ(plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), w, h, w * 4, 96, 96,
                                   &png),
              Ok);
    return Bytes(png.begin(), png.end());
}

TEST_F(PicRecords, ImageBytesTakeTheDecodedSize) {
    // The class record said 100 x 50; the PNG is 7 x 3.
    EXPECT_EQ(read(kPicTagImageBytes, pngBytes(7, 3), 100, 50), 0);
    EXPECT_EQ(pic(object).imageWidth, 7);
    EXPECT_EQ(pic(object).imageHeight, 3);
    EXPECT_EQ(pic(object).displayWidth, 100);
    const StoredImage* image = ImageStoreGet(pic(object).imageIndex);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 7);
}

TEST_F(PicRecords, EntryNumbersIndexTheImageTable) {
    // A table of two images.
    for (int w : {3, 5}) {
        const Bytes png = pngBytes(w, 2);
        Bytes body(8 + png.size());
        StoreLe(body.data(), 99, 4);  // a stored size that disagrees with the picture
        StoreLe(body.data() + 4, 99, 4);
        std::memcpy(body.data() + 8, png.data(), png.size());
        StreamHandle h = OpenOver(body);
        EXPECT_EQ(PicReadImageRecord(h, uint32_t(body.size())), 0);
        StreamRelease(h);
    }
    ASSERT_EQ(DocImageTableCount(), 2);
    const int32_t last = DocImageTableAt(1);
    EXPECT_EQ(ImageStoreGet(last)->width, 5);
    EXPECT_EQ(read(kPicTagImageEntry, Bytes{2, 0}), kPickleBadRecord);  // the count
    EXPECT_EQ(pic(object).imageIndex, 0);
    EXPECT_EQ(read(kPicTagImageEntry, Bytes{1, 0}), 0);  // count - 1 shares the last image
    EXPECT_EQ(pic(object).imageIndex, last);
    EXPECT_EQ(ImageStoreRefs(last), 2);
    EXPECT_EQ(pic(object).imageWidth, 5);
    EXPECT_EQ(read(kPicTagImageEntry, Bytes{1}), kPickleShort);  // an odd 1-byte body
    EXPECT_EQ(read(kPicTagImageEntry, Bytes{1, 0, 0}), kPickleLong);
    // A record of 8 bytes or less is bad.
    StreamHandle h = OpenOver(Bytes(8, 0));
    EXPECT_EQ(PicReadImageRecord(h, 8), kPickleBadRecord);
    StreamRelease(h);
    PicReleaseImages();
    EXPECT_EQ(DocImageTableCount(), 0);
}

TEST_F(PicRecords, BitmapBodies) {
    // A 2 x 1, 24-bit bottom-up DIB in the big-endian envelope.
    Bytes dib(40 + 8, 0);
    StoreLe(dib.data(), 40, 4);
    StoreLe(dib.data() + 4, 2, 4);
    StoreLe(dib.data() + 8, 1, 4);
    StoreLe(dib.data() + 12, 1, 2);
    StoreLe(dib.data() + 14, 24, 2);
    dib[40] = 0x30, dib[41] = 0x20, dib[42] = 0x10;
    auto envelope = [&](uint32_t magic, uint32_t version, uint32_t n) {
        Bytes b = {uint8_t(magic >> 24),
                   uint8_t(magic >> 16),
                   uint8_t(magic >> 8),
                   uint8_t(magic),
                   0,
                   0,
                   0,
                   uint8_t(version),
                   uint8_t(n >> 24),
                   uint8_t(n >> 16),
                   uint8_t(n >> 8),
                   uint8_t(n)};
        b.insert(b.end(), dib.begin(), dib.end());
        return b;
    };
    for (uint32_t version : {0u, 2u}) {
        EXPECT_EQ(read(kPicTagDib, envelope(0x20444942, version, uint32_t(dib.size()))), 0);
        ASSERT_NE(pic(object).imageIndex, 0) << version;
        EXPECT_EQ(pic(object).imageWidth, 2);
    }
    // Version 3, the reversed magic "BID " and a count past the chunk: no picture.
    EXPECT_EQ(read(kPicTagDib, envelope(0x20444942, 3, uint32_t(dib.size()))), kPickleLong);
    EXPECT_EQ(pic(object).imageIndex, 0);
    EXPECT_EQ(read(kPicTagDib, envelope(0x42494420, 2, uint32_t(dib.size()))), kPickleLong);
    EXPECT_EQ(pic(object).imageIndex, 0);
    EXPECT_EQ(read(kPicTagDib, envelope(0x20444942, 2, uint32_t(dib.size()) + 1)), kPickleLong);
    EXPECT_EQ(pic(object).imageIndex, 0);
    EXPECT_EQ(read(kPicTagDib, envelope(0x20444942, 2, 0xFFFFFFF0u)), kPickleLong);
    EXPECT_EQ(pic(object).imageIndex, 0);
}

// The bytes of a plain metafile of w x h screen pixels (96 dpi over 1920 x 1080 pixels, 508 x
// 286 mm) with a red square at (2, 2)-(6, 6).
Bytes metafileBytes(int w, int h) {
    const RECT frame{0, 0, LONG(std::lround(w * 50800.0 / 1920)),
                     LONG(std::lround(h * 28600.0 / 1080))};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    Rectangle(dc, 2, 2, 6, 6);
    SelectObject(dc, old);
    DeleteObject(red);
    HENHMETAFILE emf = CloseEnhMetaFile(dc);
    Bytes out(GetEnhMetaFileBits(emf, 0, nullptr));
    GetEnhMetaFileBits(emf, UINT(out.size()), out.data());
    DeleteEnhMetaFile(emf);
    return out;
}

TEST_F(PicRecords, MetafileBodies) {
    const Bytes emf = metafileBytes(20, 12);
    ASSERT_FALSE(emf.empty());
    ASSERT_EQ(ScreenDpi, 96);
    const uint32_t savedKey = KernelPrefs.pictureColour;
    KernelPrefs.pictureColour = RGB(255, 255, 255);
    // Without a stored size the frame gives it; the key colour (white by default) clears what
    // the metafile did not paint.
    EXPECT_EQ(read(kPicTagEmf, emf), 0);
    ASSERT_NE(pic(object).imageIndex, 0);
    EXPECT_EQ(pic(object).imageWidth, 20);
    EXPECT_EQ(pic(object).imageHeight, 12);
    const StoredImage* image = ImageStoreGet(pic(object).imageIndex);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 20);
    PixelLock lock;
    ASSERT_TRUE(PixelLockTake(*image->picture, false, &lock));
    EXPECT_EQ(PixelLockRow(&lock, 3)[3], 0xFFFF0000u);
    EXPECT_EQ(PixBufAlpha(PixelLockRow(&lock, 8)[15]), 0u);
    PixelLockRelease(&lock);
    // A stored size plays the metafile at that size.
    EXPECT_EQ(read(kPicTagEmf, emf, 40, 24), 0);
    image = ImageStoreGet(pic(object).imageIndex);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 24);
    ASSERT_TRUE(PixelLockTake(*image->picture, false, &lock));
    EXPECT_EQ(PixelLockRow(&lock, 8)[8], 0xFFFF0000u);  // inside the black outline
    PixelLockRelease(&lock);
    // Bytes that do not walk as a metafile give no picture.
    Bytes cut(emf.begin(), emf.begin() + long(emf.size() / 2));
    EXPECT_EQ(read(kPicTagEmf, cut), kPickleLong);
    EXPECT_EQ(pic(object).imageIndex, 0);
    Bytes wrongTotal = emf;
    StoreLe(wrongTotal.data() + 48, uint32_t(emf.size() + 4), 4);
    EXPECT_EQ(read(kPicTagEmf, wrongTotal), kPickleLong);
    EXPECT_EQ(pic(object).imageIndex, 0);
    KernelPrefs.pictureColour = savedKey;
}

// ---- hand-assembled fixtures

Bytes fixture(const char* name, const std::map<std::string, std::vector<uint8_t>>& splices = {}) {
    return HexFixtureLoad(std::string("tests/docfile/data/") + name, splices);
}

// Moves a picture's class record or state between a record of the file and record kinds and the
// object.
int pickle(int (*method)(PickleContext*), GObj* obj, Bytes* record, bool toRecord, int fileKind,
           int recordKind = 4) {
    PickleContext ctx{};
    PickleSide& rec = toRecord ? ctx.destination : ctx.source;
    PickleSide& live = toRecord ? ctx.source : ctx.destination;
    live.kind = kPickleSideObject;
    live.obj = obj;
    live.size = -1;
    rec.kind = kPickleSideRecord;
    rec.desc = {1, 9, recordKind, fileKind};
    if (toRecord) {
        ctx.pass = kPicklePassMeasure;
        rec.size = -1;
        const int rc = method(&ctx);
        if (rc >= kPickleAbort) return rc;
        record->assign(size_t(rec.size), 0);
    } else {
        rec.size = int32_t(record->size());
    }
    ctx.pass = kPicklePassTransfer;
    rec.cursor = record->data();
    return method(&ctx);
}

TEST_F(PicRecords, ImageRecordTakesThePicturesOwnSize) {
    const Bytes body = fixture("pic_image_record_1300.hex", {{"png", pngBytes(2, 1)}});
    StreamHandle h = OpenOver(body);
    EXPECT_EQ(PicReadImageRecord(h, uint32_t(body.size())), 0);
    StreamRelease(h);
    ASSERT_EQ(DocImageTableCount(), 1);
    const StoredImage* image = ImageStoreGet(DocImageTableAt(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 2);  // not the stored 9 x 9
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ((*image->picture)->width, 2);
    PicReleaseImages();
}

TEST_F(PicRecords, ClassRecordBothWaysAndTheOlderSizeRepair) {
    GObj* obj = picture(6, 4, Mat23{1, 0, 0, 0, 1, 0});
    auto& p = *reinterpret_cast<PicObject*>(obj);
    p.displayWidth = 20, p.displayHeight = 10;
    Bytes written;
    EXPECT_EQ(pickle(PicStreamRecord, obj, &written, true, 5), 0);
    EXPECT_EQ(written, fixture("pic_class_2316.hex"));
    p.displayWidth = p.displayHeight = p.imageWidth = p.imageHeight = 0;
    Bytes record = fixture("pic_class_2316.hex");
    EXPECT_EQ(pickle(PicStreamRecord, obj, &record, false, 5), 0);
    EXPECT_EQ(std::vector<int>({p.displayWidth, p.displayHeight, p.imageWidth, p.imageHeight}),
              std::vector<int>({20, 10, 6, 4}));
    struct Case {
        const char* file;
        int fileKind;
        std::vector<int> want;  // display w, h, image w, h
    };
    const Case cases[] = {
        {"pic_class_2316_v4_image_size_bad.hex", 4, {30, 20, 30, 20}},
        {"pic_class_2316_v4_all_bad.hex", 4, {0, 0, 0, 0}},
        // The current format takes the values as they are (an unset image size stays unset).
        {"pic_class_2316_v4_image_size_bad.hex", 5, {30, 20, 6000, 4}},
        {"pic_class_2316_v4_all_bad.hex", 5, {30, 9000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " kind " + std::to_string(c.fileKind));
        Bytes r = fixture(c.file);
        EXPECT_EQ(pickle(PicStreamRecord, obj, &r, false, c.fileKind), 0);
        EXPECT_EQ(std::vector<int>({p.displayWidth, p.displayHeight, p.imageWidth, p.imageHeight}),
                  c.want);
    }
    // Older layouts (file kinds below 3, record kinds 1 and 2) keep the picture: the record is
    // read, never answered with 13, which would leave the object out of the document.
    for (int fileKind : {1, 2}) {
        for (int recordKind : {1, 2}) {
            SCOPED_TRACE(testing::Message()
                         << "file kind " << fileKind << " record kind " << recordKind);
            p.displayWidth = p.displayHeight = p.imageWidth = p.imageHeight = 0;
            Bytes r = fixture("pic_class_2316.hex");
            EXPECT_EQ(pickle(PicStreamRecord, obj, &r, false, fileKind, recordKind), 0);
            EXPECT_EQ(
                std::vector<int>({p.displayWidth, p.displayHeight, p.imageWidth, p.imageHeight}),
                std::vector<int>({20, 10, 6, 4}));
        }
    }
}

TEST_F(PicRecords, StatesBothWays) {
    // The matrix state in the current format.
    GObj* obj = picture(6, 4, Mat23{2, 0, 10, 0, 0.5, 20});
    Bytes written;
    EXPECT_EQ(pickle(PicPickleState, obj, &written, true, 5), 0);
    EXPECT_EQ(written, fixture("pic_state_matrix.hex"));
    GObj* other = picture(6, 4, Mat23{1, 0, 0, 0, 1, 0});
    Bytes matrix = fixture("pic_state_matrix.hex");
    EXPECT_EQ(pickle(PicPickleState, other, &matrix, false, 5), 0);
    const Mat23& m = reinterpret_cast<PicObject*>(other)->matrix;
    EXPECT_EQ(std::vector<double>({m.a, m.b, m.c, m.d, m.e, m.f}),
              std::vector<double>({2, 0, 10, 0, 0.5, 20}));
    EXPECT_EQ(other->bounds.left, 6);  // corners rebuilt, with the margin
    EXPECT_EQ(other->bounds.bottom, 26);
    Bytes shortState(40, 0);
    EXPECT_EQ(pickle(PicPickleState, other, &shortState, false, 5), kPickleBadRecord);

    // The older formats write the screen box without its margin...
    GObj* placed = picture(6, 4, Mat23{1, 0, 10, 0, 1, 20});
    const Rect16 before = placed->bounds;
    for (int fileKind : {1, 4}) {
        Bytes box;
        EXPECT_EQ(pickle(PicPickleState, placed, &box, true, fileKind), 0) << fileKind;
        EXPECT_EQ(box, fixture("pic_state_box.hex")) << fileKind;
        EXPECT_EQ(placed->bounds.left, before.left) << "the bounds are given back";
    }
    // ... and an 8-byte state reads back into a picture filling that box.
    GObj* read = picture(3, 2, Mat23{1, 0, 0, 0, 1, 0});
    Bytes box = fixture("pic_state_box.hex");
    EXPECT_EQ(pickle(PicPickleState, read, &box, false, 4), 0);
    const Mat23& r = reinterpret_cast<PicObject*>(read)->matrix;
    EXPECT_EQ(std::vector<double>({r.a, r.b, r.c, r.d, r.e, r.f}),
              std::vector<double>({2, 0, 10, 0, 2, 20}));
    EXPECT_EQ(read->bounds.left, 6);
    EXPECT_EQ(read->bounds.right, 20);
}

TEST_F(PicRecords, BitmapBodyFixtures) {
    auto body = [](uint32_t magic, uint32_t version, uint32_t count) {
        auto be = [](uint32_t v) {
            return std::vector<uint8_t>{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                        uint8_t(v)};
        };
        return fixture("pic_dib_body_8002.hex",
                       {{"magic", be(magic)}, {"version", be(version)}, {"count", be(count)}});
    };
    for (uint32_t version : {0u, 2u}) {
        EXPECT_EQ(read(kPicTagDib, body(0x20444942, version, 48)), 0) << version;
        ASSERT_NE(pic(object).imageIndex, 0);
        EXPECT_EQ(pic(object).imageWidth, 2);
        PixelLock lock;
        ASSERT_TRUE(PixelLockTake(*ImageStoreGet(pic(object).imageIndex)->picture, false, &lock));
        EXPECT_EQ(PixelLockRow(&lock, 0)[0], 0xFF102030u);
        EXPECT_EQ(PixelLockRow(&lock, 0)[1], 0xFF405060u);
        PixelLockRelease(&lock);
    }
    // Version 3, the magic read the other way round, and a count past the chunk: no picture.
    const Bytes refused[] = {body(0x20444942, 3, 48), body(0x42494420, 2, 48),
                             body(0x20444942, 2, 49), body(0x20444942, 2, 0xFFFFFFF0u)};
    for (const Bytes& b : refused) {
        EXPECT_EQ(read(kPicTagDib, b), kPickleLong);
        EXPECT_EQ(pic(object).imageIndex, 0);
    }
}

TEST_F(PicRecords, AnOddEntryBodyStepsOverItsPadByte) {
    Bytes chunk = fixture("pic_entry_odd_chunk.hex");
    chunk.push_back(0xEE);  // what follows the chunk
    StreamHandle h = OpenOver(chunk);
    object = gobjtest::FreeOfClass(kPicClass, 62);
    EXPECT_EQ(PicReadImageBody(object, h), kPickleShort);
    uint32_t at = 0;
    StreamTell(h, &at);
    EXPECT_EQ(at, 10u);  // past the pad byte
    StreamRelease(h);
    EXPECT_EQ(pic(object).imageIndex, 0);
}

}  // namespace

// The image of a picture under a point-to-point map is stored with its quad count and allowed
// distortion and reopens as the same mesh.
TEST_F(PicRecords, AMeshReopensWithItsCountAndDistortion) {
    plottest::PrefsScope prefs;
    KernelPrefs.maxSamples = 1000;
    ScopedDoc doc;
    std::vector<MeshQuad> quadsBefore;
    SketchRecord* page = AddPage(doc.get(), [&] {
        ASSERT_EQ(PicLoadImageFromSource(0, Point16{40, 30}, solid(12, 8, 0xFF203040), 1), 1);
        GObj* source = picturesOf(CurrentSketch)[0];
        GObj* centre = geomtest::FreePoint(200, 150);
        GObj* driver = geomtest::FreePoint(210, 150);
        GObj* image =
            gobjtest::Make(kRowRotateStored, {driver, centre}, 0, gobjtest::Values({-1, 0, 30, 1}));
        ASSERT_NE(image, nullptr);
        GObjRecompute(image, nullptr, 0);
        GObj* mesh = meshscene::Mesh(source, {driver, image, centre}, 48);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(PicGridDensitySet(mesh, 1), 1);
        GObjRecompute(mesh, nullptr, 0);
        ASSERT_EQ(mesh->defined, 1);
        int count = 0;
        const MeshQuad* q = PicMeshQuads(mesh, &count);
        quadsBefore.assign(q, q + count);
    });
    ASSERT_NE(page, nullptr);
    page->window = {0, 0, 640, 480};
    int rc = -1;
    const Bytes saved = doctest::Save(doc.get(), 2, &rc);
    ASSERT_LT(rc, 20);
    Opened opened;
    doctest::Open(saved, &opened);
    ASSERT_EQ(opened.rc, 0);
    SketchRecord* back = DocSketchAt(opened.doc, 0);
    InSketch(back, [&] {
        GObj* mesh = nullptr;
        for (GObj* o = back->firstObject; o; o = o->listNext)
            if (o->constraint == kRowPictureImage) mesh = o;
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->defined, 1);
        EXPECT_EQ(PicMeshTolerance(mesh), 0.25);
        int count = 0;
        const MeshQuad* q = PicMeshQuads(mesh, &count);
        ASSERT_EQ(count, 48);
        ASSERT_EQ(quadsBefore.size(), 48u);
        EXPECT_EQ(std::memcmp(q, quadsBefore.data(), sizeof(MeshQuad) * 48), 0);
    });
}
