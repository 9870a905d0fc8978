// Fuzz target of the picture records: any bytes read as one of a picture's records into a fresh
// picture, with an image table of three entries read first.
#include "fuzz/picture_record_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "docfile/pickle.h"
#include "docfile/stream.h"
#include "draw/imagestore.h"
#include "draw/picture.h"
#include "fuzz/fuzz_watch.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "kernel/pagedarray.h"
#include "plat/gdiplus.h"
#include "plat/image_codec.h"

namespace {

// Reads the input as one of seven record forms into a new picture object, after three small PNG
// images have filled the image table. readOnce() does a complete round in its own sketch: table,
// picture, record, size checks, release. The entry point runs it first as a warm-up for each form,
// then once under the kernel watch with the input. Afterwards the image store must hold no
// references and the count of GDI+ objects must be back at its earlier value.
[[noreturn]] void broken(const char* what, long value) {
    fuzzwatch::Broken("picture record", what, value);
}

// A memory stream holding `bytes`, at its start.
StreamHandle streamOver(const uint8_t* bytes, size_t size) {
    StreamHandle h = 0;
    if (StreamOpenMemory(0, 1, &h) != 0) return 0;
    if (size && StreamWrite(uint32_t(size), bytes, h) != 0) {
        StreamRelease(h);
        return 0;
    }
    // Writing left the position at the end, so without this the reader would start past the data.
    StreamSeek(h, 0, 0);
    return h;
}

// Image record bodies of 1 x 1, 2 x 2 and 3 x 3 PNG pictures, made once.
const std::vector<std::vector<uint8_t>>& tableRecords() {
    static const std::vector<std::vector<uint8_t>> records = [] {
        std::vector<std::vector<uint8_t>> out;
        for (int n = 1; n <= 3; ++n) {
            // The colour differs with the size: for n = 2 there are four pixels of 0xFF102032, in
            // rows of 8 bytes.
            const std::vector<uint32_t> px(size_t(n) * n, 0xFF102030u + uint32_t(n));
            std::vector<uint8_t> png;
            plat::CodecEncodePng(reinterpret_cast<const uint8_t*>(px.data()), n, n, n * 4, 96, 96,
                                 &png);
            // The body is width and height as 4-byte little-endian numbers, then the PNG; for n =
            // 2 it starts 02 00 00 00 02 00 00 00.
            std::vector<uint8_t> body(8);
            StoreLe(body.data(), uint32_t(n), 4);
            StoreLe(body.data() + 4, uint32_t(n), 4);
            body.insert(body.end(), png.begin(), png.end());
            out.push_back(std::move(body));
        }
        return out;
    }();
    return records;
}

// A stored image and its pixel buffer agree on the size.
void checkImage(int32_t index, const char* what) {
    const StoredImage* image = ImageStoreGet(index);
    // An index without an image, or an image without a pixel buffer, has no two sizes to compare
    // and passes.
    if (!image || !image->picture) return;
    const DVNPixelBuffer* b = *image->picture;
    if (b->width != image->width || b->height != image->height) broken(what, index);
}

// Indexed by choice - 3, so the order here fixes which tag choices 3 to 6 stand for.
constexpr uint32_t kBodyTags[] = {kPicTagEmf, kPicTagDib, kPicTagImageBytes, kPicTagImageEntry};

// Choice 0 reads an image record from a stream, 1 and 2 go through a pickle context over memory,
// and 3 to 6 wrap the body in a tagged chunk. The two kinds matter only for choices 1 and 2, and
// choice 0 leaves `obj` unused.
int readRecord(int choice, int fileKind, int recordKind, const uint8_t* body, size_t n, GObj* obj) {
    if (choice == 0) {
        StreamHandle h = streamOver(body, n);
        // 100 is not negative, so readOnce() accepts a stream that could not be made as an
        // ordinary failure.
        if (!h) return 100;
        const int rc = PicReadImageRecord(h, uint32_t(n));
        StreamRelease(h);
        return rc;
    }
    if (choice == 1 || choice == 2) {
        // The context's cursor gets a private copy of exactly n bytes, which must stay alive until
        // the call below returns.
        std::vector<uint8_t> copy(body, body + n);
        PickleContext ctx{};
        ctx.pass = kPicklePassTransfer;
        ctx.source.kind = kPickleSideRecord;
        ctx.source.size = int32_t(n);
        ctx.source.cursor = copy.empty() ? nullptr : copy.data();
        ctx.source.desc = {1, 9, recordKind, fileKind};
        ctx.destination.kind = kPickleSideObject;
        ctx.destination.size = -1;
        ctx.destination.obj = obj;
        return choice == 1 ? PicStreamRecord(&ctx) : PicPickleState(&ctx);
    }
    // A chunk {length, tag, body, pad} for the body reader.
    std::vector<uint8_t> chunk(8 + n + (n & 1), 0);
    StoreLe(chunk.data(), uint32_t(n), 4);
    StoreLe(chunk.data() + 4, kBodyTags[choice - 3], 4);
    std::copy(body, body + n, chunk.begin() + 8);
    StreamHandle h = streamOver(chunk.data(), chunk.size());
    if (!h) return 100;
    const int rc = PicReadImageBody(obj, h);
    StreamRelease(h);
    return rc;
}

// One read: a new sketch, the image table, a fresh picture and the record; the sizes checked.
void readOnce(int choice, int fileKind, int recordKind, const uint8_t* body, size_t n) {
    ScopedSketch sketch;
    for (const std::vector<uint8_t>& record : tableRecords())
        readRecord(0, 5, 4, record.data(), record.size(), nullptr);
    GObjTemplate templ = {};
    templ.objClass = kPicClass;
    templ.genus = 62;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, nullptr, 0, 0, nullptr, 1, 0, &status, 0);
    if (!obj) broken("no picture object", status);
    const int rc = readRecord(choice, fileKind, recordKind, body, n, obj);
    // Positive codes are accepted, as most inputs are expected to be refused.
    if (rc < 0) broken("negative result", rc);
    // Runs over the table as it stands after the read, so an entry the tested record added is
    // checked too.
    for (int32_t i = 0; i < DocImageTableCount(); ++i)
        checkImage(DocImageTableAt(i), "table image size differs from its pixels");
    const auto* pic = reinterpret_cast<const PicObject*>(obj);
    if (const StoredImage* image = ImageStoreGet(pic->imageIndex)) {
        checkImage(pic->imageIndex, "object image size differs from its pixels");
        // The object's copy of the size is compared only when the stored image has pixels.
        if (image->picture &&
            (pic->imageWidth != image->width || pic->imageHeight != image->height))
            broken("object image size differs from its stored image", pic->imageWidth);
    }
    // Has to run before the caller's closing checks, which look for images still referenced.
    PicReleaseImages();
}

}  // namespace

int FuzzPictureRecordInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    const bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    // The stream table's first page exists before the watch.
    if (!PagedArrayAt(StreamTable, 1)) return 0;
    const bool ownStore = ImageStoreSlotCount() == 0;
    if (ownStore && !ImageStoreCreate()) return 0;
    // Blocks made once for the process come from a first read of each record, before the watch.
    static const bool started = [] {
        fuzzwatch::WarmProcessBlocks();
        GfxStartup();
        const uint8_t entry[2] = {1, 0};
        // Each of the seven choices is run with file kind 5, record kind 4 and a two-byte body.
        for (int choice = 0; choice < 7; ++choice) readOnce(choice, 5, 4, entry, sizeof entry);
        return true;
    }();
    (void)started;
    const int choice = data[0] % 7;
    static constexpr int kFileKinds[] = {1, 4, 5, 5};
    // A first byte of 17 gives choice 3 and form 2 (file kind 5, record kind 4); 24 gives choice 3
    // and form 3, the same file kind with record kind 1.
    const int form = data[0] / 7 % 4;
    const int fileKind = kFileKinds[form], recordKind = form == 3 ? 1 : form == 0 ? 0 : 4;
    // Taken after the warm-up, so objects made by GfxStartup() are not counted against this input.
    const long gdipBefore = plat::GdipLiveObjects();

    fuzzwatch::Watch watch;
    const KernelRawAllocator previous = fuzzwatch::BeginWatch(&watch, "picture record", size);
    readOnce(choice, fileKind, recordKind, data + 1, size - 1);
    fuzzwatch::EndWatch(watch, previous);
    for (int32_t i = 1; i <= ImageStoreSlotCount(); ++i)
        if (ImageStoreRefs(i)) broken("image left in the store", i);
    if (plat::GdipLiveObjects() != gdipBefore)
        broken("GDI+ objects left", plat::GdipLiveObjects() - gdipBefore);
    // The store and the table go only if this call made them, and after the scan above, which
    // still needs the slots.
    if (ownStore) ImageStoreDestroy();
    if (ownTable) StreamTableFree();
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureRecordInput(data, size);
}
#endif
