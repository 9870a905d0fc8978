// Fuzz target of the metafile player: any bytes walked as a metafile and, when they pass, played
// into a small memory DC and into a pixel buffer.
#include <cstdio>
#include <cstdlib>

#include "draw/drawport.h"
#include "draw/pixbuf.h"
#include "fuzz/picture_record_fuzz.h"
#include "plat/emf.h"
#include "plat/gdi.h"
#include "plat/gdiplus.h"

namespace {

[[noreturn]] void broken(const char* what, long value) {
    std::fprintf(stderr, "metafile fuzz: %s (%ld)\n", what, value);
    std::abort();
}

}  // namespace

// Live-object counts are taken before the bytes are parsed and compared at the end, so bytes
// refused as a metafile are held to the same no-leftovers rule as those that play.
int FuzzEmfPlayerInput(const uint8_t* data, size_t size) {
    // The upper bound is 1,048,576 bytes, which also keeps the UINT cast below lossless.
    if (size == 0 || size > 0x100000) return 0;
    // Runs once per process, ahead of the counts, so objects that startup keeps are not taken for
    // leftovers.
    static const bool started = GfxStartup();
    (void)started;
    plat::GdiCounters before = plat::GetGdiCounters();
    const long metafiles = plat::EnhMetaFileLiveCount();
    const long gdip = plat::GdipLiveObjects();
    HENHMETAFILE emf = SetEnhMetaFileBits(UINT(size), data);
    if (emf) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 32);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN), brush = GetCurrentObject(dc, OBJ_BRUSH);
        // At the frame's size, and mirrored into a stretched rectangle.
        const RECT rects[] = {{0, 0, 48, 32}, {40, 30, 4, 2}};
        for (const RECT& r : rects) {
            // The result is ignored: a play that fails must still put the pen and brush back. The
            // second rectangle runs from 40 to 4 and from 30 to 2, so both axes flip.
            PlayEnhMetaFile(dc, emf, &r);
            if (GetCurrentObject(dc, OBJ_PEN) != pen || GetCurrentObject(dc, OBJ_BRUSH) != brush)
                broken("the DC's objects changed", 0);
        }
        // The bitmap has to leave the DC before it is deleted, or this cleanup could itself trip
        // the deleted-while-selected check.
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        if (PictureHandle picture = PixBufNewBlank(24, 16)) {
            PixBufPlayEmf(emf, picture);
            ClipDataRelease(picture);
        }
        DeleteEnhMetaFile(emf);
    }
    const plat::GdiCounters& after = plat::GetGdiCounters();
    // Inequality also catches a handle freed once too often: 5 live before and 4 after stops the
    // run, with the kind's index in the message.
    for (int k = 0; k < int(plat::GdiKind::Count); ++k)
        if (after.live[k] != before.live[k]) broken("GDI objects left", k);
    if (after.deletedWhileSelected != before.deletedWhileSelected)
        broken("an object deleted while selected", 0);
    if (plat::EnhMetaFileLiveCount() != metafiles) broken("metafile handles left", 0);
    if (plat::GdipLiveObjects() != gdip) broken("GDI+ objects left", 0);
    return 0;
}

#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzEmfPlayerInput(data, size);
}
#endif
