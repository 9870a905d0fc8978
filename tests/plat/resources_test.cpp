// Resource lookup and loading a picture from a resource as the image store does.
#include "plat/resources.h"

#include <cstring>

#include "plat/gdiplus_draw.h"
#include "plat/image_codec.h"
#include "tests/support/gdip_fixture.h"

using PlatResources = GdipTest;

// Registers one named and one numbered entry and looks both up, with near misses that must give
// null. Entry sizes 3 and 2 tell the two apart.
TEST_F(PlatResources, FoundByNameInAnyCaseAndById) {
    static const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    const plat::ResourceEntry table[] = {{u"Logo", 0, a, sizeof a}, {nullptr, 280, b, sizeof b}};
    plat::RegisterResources(table, 2);
    for (const char16_t* name : {u"logo", u"LOGO", u"LoGo"}) {
        HRSRC r = FindResourceW(nullptr, name, RT_RCDATA);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(SizeofResource(nullptr, r), 3u);
        EXPECT_EQ(std::memcmp(LockResource(LoadResource(nullptr, r)), a, 3), 0);
    }
    // The macro packs the number into the pointer itself, so the lookup has to recognise it before
    // it reads the argument as text.
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(280), RT_RCDATA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), 2u);
    EXPECT_EQ(FindResourceW(nullptr, u"missing", RT_RCDATA), nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(281), RT_RCDATA), nullptr);
    // Shares its first four letters with an entry, so a comparison by prefix would wrongly find
    // it.
    EXPECT_EQ(FindResourceW(nullptr, u"Logo2", RT_RCDATA), nullptr);
    // Takes the table out again before the local array goes out of scope, and leaves nothing for
    // the next test to find.
    plat::RegisterResources(nullptr, 0);
}

TEST_F(PlatResources, ImageLoadSequence) {
    std::vector<uint8_t> png;
    uint32_t px[4] = {0xFF112233, 0x80445566, 0, 0xFFFFFFFF};
    // The 8 is the length of a row in bytes: two pixels of four bytes.
    ASSERT_EQ(plat::CodecEncodePng((const uint8_t*)px, 2, 2, 8, 96, 96, &png), Ok);
    const plat::ResourceEntry table[] = {{u"PICTURE", 0, png.data(), png.size()}};
    plat::RegisterResources(table, 1);
    HRSRC r = FindResourceW(nullptr, u"picture", RT_RCDATA);
    ASSERT_NE(r, nullptr);
    DWORD size = SizeofResource(nullptr, r);
    const void* bytes = LockResource(LoadResource(nullptr, r));
    // The stream needs a moveable block that it may free, so the resource's bytes are copied into
    // one.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(h), bytes, size);
    GlobalUnlock(h);
    IStream* s;
    ASSERT_EQ(CreateStreamOnHGlobal(h, 1, &s), S_OK);
    // Ends the stream exactly at the picture's last byte. The block was unlocked before this, as a
    // locked one cannot grow.
    ASSERT_EQ(s->SetSize({size}), S_OK);
    GpImage* img = nullptr;
    ASSERT_EQ(GdipLoadImageFromStream(s, &img), Ok);
    // Dropped before the pixel is read: the image must manage without the caller's reference.
    s->Release();
    ARGB p;
    GdipBitmapGetPixel(img, 1, 0, &p);
    // Pixel (1, 0) is px[1], the half transparent one, so alpha and colour must both survive the
    // PNG.
    EXPECT_EQ(p, 0x80445566u);
    GdipDisposeImage(img);
    plat::RegisterResources(nullptr, 0);
}
