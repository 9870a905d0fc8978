// Device contexts: the SaveDC/RestoreDC stack, clipping, window DCs over a host, memory, desktop
// and metafile DCs.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "plat/emf.h"
#include "plat/gdi.h"
#include "tests/support/fake_window_host.h"
#include "tests/support/plat_probes.h"

namespace {

using plattest::MemoryCanvas;
using plattest::PixelsNot;

constexpr COLORREF kWhite = RGB(255, 255, 255);

// One level's worth of distinct state.
struct Level {
    // The four handles belong to the test, not to this struct: copying a Level copies handles, and
    // the test that creates them deletes each one once at its end.
    HPEN pen;
    HBRUSH brush;
    HBITMAP bitmap;
    COLORREF text;
    INT bkMode, rop2, stretch, graphics;
    POINT at;
    RECT clip;  // logical rectangle intersected into the clip
};

// Puts every field of the level into the DC. The objects that SelectObject displaces are not kept
// here, so a caller that wants them back must read them from the DC first.
void apply(HDC dc, const Level& l) {
    SelectObject(dc, l.pen);
    SelectObject(dc, l.brush);
    SelectObject(dc, l.bitmap);
    SetTextColor(dc, l.text);
    SetBkMode(dc, l.bkMode);
    SetROP2(dc, l.rop2);
    SetStretchBltMode(dc, l.stretch);
    SetGraphicsMode(dc, l.graphics);
    MoveToEx(dc, l.at.x, l.at.y, nullptr);
    // Intersecting can only narrow a clip, so the clip of the previous level is removed first.
    // Without this, level 1's rectangle would be cut down by level 0's.
    SelectClipRgn(dc, nullptr);
    IntersectClipRect(dc, l.clip.left, l.clip.top, l.clip.right, l.clip.bottom);
}

// Checks every field; setters are used as getters (they return the previous value).
void expectLevel(HDC dc, const Level& l) {
    // These checks leave the DC as they found it when it matches the level, so this can run again
    // and again between saves and restores.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), l.pen);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), l.brush);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), l.bitmap);
    // Writing the expected value and comparing what comes back changes nothing on a match. On a
    // mismatch the failure is reported and the state then holds the expected value.
    EXPECT_EQ(SetTextColor(dc, l.text), l.text);
    EXPECT_EQ(SetBkMode(dc, l.bkMode), l.bkMode);
    EXPECT_EQ(SetROP2(dc, l.rop2), l.rop2);
    EXPECT_EQ(SetStretchBltMode(dc, l.stretch), l.stretch);
    EXPECT_EQ(SetGraphicsMode(dc, l.graphics), l.graphics);
    POINT at;
    MoveToEx(dc, l.at.x, l.at.y, &at);
    EXPECT_EQ(at.x, l.at.x);
    EXPECT_EQ(at.y, l.at.y);
    // The clip: a whole-surface fill lands exactly inside it.
    auto v = plattest::ViewOfBitmap(l.bitmap);
    // Writes straight into the bitmap's pixels, past the DC and its clip, so that paint left by an
    // earlier check of the same level cannot be counted.
    plattest::FillRgb(v, kWhite);
    // Odd levels carry R2_NOT. The fill runs under R2_COPYPEN so the brush colour is what lands,
    // and the level's own mode is put back afterwards.
    const INT rop = SetROP2(dc, R2_COPYPEN);
    PatBlt(dc, 0, 0, 100, 100, PATCOPY);
    SetROP2(dc, rop);
    // The expected pixels, with right and bottom exclusive. Level 3 has the clip {3, 3, 6, 5}, so
    // it wants columns 3 to 5 on rows 3 and 4, six pixels.
    std::set<std::pair<INT, INT>> want;
    for (INT y = l.clip.top; y < l.clip.bottom; ++y)
        for (INT x = l.clip.left; x < l.clip.right; ++x) want.insert({x, y});
    EXPECT_EQ(PixelsNot(v, kWhite), want);
}

TEST(PlatGdiDc, RestoreDcRestoresEveryStateField) {
    HDC dc = CreateCompatibleDC(nullptr);
    std::vector<Level> levels;
    for (INT i = 0; i < 4; ++i) {
        // Neighbouring levels differ in every field, so restoring the wrong one shows. The
        // two-valued modes alternate with i, and the rest grow with it: level 3 has a pen of width
        // 3, the brush RGB(0, 28, 0) and the position (3, 6). No brush is white, which the clip
        // check relies on to see the fill.
        levels.push_back(
            Level{CreatePen(PS_SOLID, i, RGB(i, 0, 0)), CreateSolidBrush(RGB(0, i * 9 + 1, 0)),
                  CreateCompatibleBitmap(dc, 12, 12), RGB(i, i, i), i % 2 ? TRANSPARENT : OPAQUE,
                  i % 2 ? R2_NOT : R2_COPYPEN, i % 2 ? HALFTONE : COLORONCOLOR,
                  i % 2 ? GM_ADVANCED : GM_COMPATIBLE, POINT{i, 2 * i}, RECT{i, i, i + 3, i + 2}});
    }
    // The DC's initial objects, needed at the end to push the test's own objects out before they
    // are deleted.
    HGDIOBJ firstPen = GetCurrentObject(dc, OBJ_PEN), firstBrush = GetCurrentObject(dc, OBJ_BRUSH),
            firstBitmap = GetCurrentObject(dc, OBJ_BITMAP);
    // Each save happens before the next level is applied, so save 1 holds levels[0], save 2 holds
    // levels[1] and save 3 holds levels[2]. levels[3] is only the current state.
    for (INT i = 0; i < 4; ++i) {
        if (i > 0) {
            EXPECT_EQ(SaveDC(dc), i);
        }
        apply(dc, levels[size_t(i)]);
    }
    expectLevel(dc, levels[3]);
    // A negative argument counts back from the newest save. This pops save 3 and leaves a depth of
    // 2, which is why the next SaveDC returns 3 again.
    EXPECT_EQ(RestoreDC(dc, -1), TRUE);
    expectLevel(dc, levels[2]);
    EXPECT_EQ(SaveDC(dc), 3);
    apply(dc, levels[3]);
    EXPECT_EQ(RestoreDC(dc, 2), TRUE);  // back to what SaveDC returning 2 saved
    expectLevel(dc, levels[1]);
    // Restoring to save 2 dropped save 3 as well as save 2 itself, leaving a depth of 1. The next
    // two saves are therefore numbered 2 and 3, and -3 then reaches back to save 1, which holds
    // levels[0].
    EXPECT_EQ(SaveDC(dc), 2);
    EXPECT_EQ(SaveDC(dc), 3);
    EXPECT_EQ(RestoreDC(dc, -3), TRUE);
    expectLevel(dc, levels[0]);

    // Bad levels change nothing: depth stays as it was.
    EXPECT_EQ(SaveDC(dc), 1);
    apply(dc, levels[1]);
    EXPECT_EQ(SaveDC(dc), 2);
    apply(dc, levels[2]);
    // With two saves, 1, 2, -1 and -2 are the valid arguments. The list takes the values just
    // outside them, zero, and both integer extremes; INT32_MIN has no positive counterpart, so
    // plain negation would overflow.
    for (INT bad : {0, 3, -3, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(RestoreDC(dc, bad), FALSE) << bad;
        expectLevel(dc, levels[2]);
    }
    // Getting 3 here proves the depth was still 2 after the refused calls. Restoring to 1 then
    // empties the whole stack at once.
    EXPECT_EQ(SaveDC(dc), 3);
    EXPECT_EQ(RestoreDC(dc, 1), TRUE);
    expectLevel(dc, levels[0]);
    EXPECT_EQ(RestoreDC(dc, -1), FALSE);  // nothing left to restore

    // With the stack empty and these three back in place, the DC holds none of the levels'
    // objects, so the deletes below need not wait for it.
    SelectObject(dc, firstPen);
    SelectObject(dc, firstBrush);
    SelectObject(dc, firstBitmap);
    for (const Level& l : levels) {
        DeleteObject(l.pen);
        DeleteObject(l.brush);
        DeleteObject(l.bitmap);
    }
    DeleteDC(dc);
    // A negative count would mean that some object was released more often than it was created.
    for (int k = 0; k < int(plat::GdiKind::Count); ++k)
        EXPECT_GE(plat::GetGdiCounters().live[k], 0);
}

TEST(PlatGdiDc, ClipIsCopiedNarrowedAndCleared) {
    MemoryCanvas c(20, 12);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(c.dc, black);
    // Each call repaints from white and draws well past the 20 x 12 canvas. The FillRect alone
    // covers the whole clip, so the result equals the clip exactly, and the line and the ellipse
    // can only add pixels by leaking out of it.
    auto fillAll = [&] {
        plattest::FillRgb(c.View(), kWhite);
        RECT all{-5, -5, 50, 50};
        FillRect(c.dc, &all, black);
        MoveToEx(c.dc, 0, 6, nullptr);
        LineTo(c.dc, 20, 6);
        Ellipse(c.dc, -3, -3, 30, 20);
        return PixelsNot(c.View(), kWhite);
    };
    auto rect = [](INT l, INT t, INT r, INT b) {
        std::set<std::pair<INT, INT>> p;
        for (INT y = t; y < b; ++y)
            for (INT x = l; x < r; ++x) p.insert({x, y});
        return p;
    };
    HRGN rgn = CreateRectRgn(2, 3, 10, 9);
    EXPECT_EQ(SelectClipRgn(c.dc, rgn), SIMPLEREGION);
    EXPECT_EQ(DeleteObject(rgn), TRUE);  // the DC keeps its own copy
    EXPECT_EQ(fillAll(), rect(2, 3, 10, 9));
    // Columns 2 to 10 meet 5 to 20 in 5 to 10, while rows 3 to 9 lie inside 0 to 20 and stay as
    // they are.
    EXPECT_EQ(IntersectClipRect(c.dc, 5, 0, 20, 20), SIMPLEREGION);
    EXPECT_EQ(fillAll(), rect(5, 3, 10, 9));
    // Columns 5 to 10 and 12 to 15 do not meet. An empty clip must block all drawing and must not
    // be taken for having no clip.
    EXPECT_EQ(IntersectClipRect(c.dc, 12, 0, 15, 20), NULLREGION);
    EXPECT_TRUE(fillAll().empty());
    // A null region removes the clip, so even the empty one left by the last step gives way to the
    // full surface.
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(fillAll(), rect(0, 0, 20, 12));
    SelectObject(c.dc, old);
    DeleteObject(black);
}

TEST(PlatGdiDc, WindowDcDrawsOnTheHostsCurrentImageAndInvalidates) {
    plattest::FakeWindowHost host(10, 8, 120);
    RECT client;
    ASSERT_EQ(GetClientRect(host.Window(), &client), TRUE);
    EXPECT_EQ(client.right, 10);
    EXPECT_EQ(client.bottom, 8);
    HDC dc = GetDC(host.Window());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    MoveToEx(dc, 0, 2, nullptr);
    // The line runs to x = 30 on an image 10 wide. Drawing reports one rectangle per call,
    // half-open, so a line on row 2 gives top 2 and bottom 3.
    LineTo(dc, 30, 2);
    ASSERT_EQ(host.invalidated.size(), 1u);
    EXPECT_EQ(host.invalidated[0].left, 0);
    EXPECT_EQ(host.invalidated[0].right, 10);  // clipped to the image
    EXPECT_EQ(host.invalidated[0].top, 2);
    EXPECT_EQ(host.invalidated[0].bottom, 3);

    host.Resize(40, 20);  // a new image; the DC follows it
    MoveToEx(dc, 0, 15, nullptr);
    LineTo(dc, 30, 15);
    // The new image holds only the second line, columns 0 to 29. The first line, on row 2, was
    // drawn on the old image and does not carry over.
    EXPECT_EQ(PixelsNot(plattest::ViewOf(host.Image()), kWhite).size(), 30u);
    ASSERT_EQ(host.invalidated.size(), 2u);
    EXPECT_EQ(host.invalidated[1].right, 30);

    POINT p{7, 9};
    // No mapping was set, so device and logical coordinates are the same.
    EXPECT_EQ(DPtoLP(dc, &p, 1), TRUE);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 9);

    // Unregistered: the DC is inert.
    host.Unregister();
    EXPECT_EQ(GetClientRect(host.Window(), &client), FALSE);
    // The count of invalidations must stay at two. The handle itself is still valid for ReleaseDC,
    // which is called here without the window.
    LineTo(dc, 0, 0);
    EXPECT_EQ(host.invalidated.size(), 2u);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST(PlatGdiDc, MemoryDesktopAndBitmapLimits) {
    HDC mem = CreateCompatibleDC(nullptr);
    plat::PixelView v;
    // A new memory DC already has a bitmap selected, one pixel in size and without alpha, so it
    // must be given a larger one before drawing on it is useful.
    ASSERT_TRUE(plat::BitmapPixels(static_cast<HBITMAP>(GetCurrentObject(mem, OBJ_BITMAP)), &v));
    EXPECT_EQ(v.width, 1);
    EXPECT_EQ(v.height, 1);
    EXPECT_FALSE(v.alpha);
    struct Size {
        INT w, h;
        bool ok;
    };
    // Both sides must be from 1 to 32767. The area is limited too: 20000 x 20000 passes the side
    // limit but asks for 400 million pixels and is refused.
    for (Size s : {Size{0, 0, false}, Size{0, 5, false}, Size{-1, 5, false}, Size{32768, 1, false},
                   Size{20000, 20000, false}, Size{32767, 1, true}, Size{1, 1, true}}) {
        HBITMAP b = CreateCompatibleBitmap(mem, s.w, s.h);
        EXPECT_EQ(b != nullptr, s.ok) << s.w << "x" << s.h;
        if (b) DeleteObject(b);
    }
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 96);
    DeleteDC(mem);

    // This window only serves as a witness: drawing on the desktop DC must neither invalidate it
    // nor change its image.
    plattest::FakeWindowHost host(10, 8);
    HDC desk = GetDC(GetDesktopWindow());
    EXPECT_EQ(GetObjectType(desk), OBJ_DC);
    EXPECT_EQ(GetDeviceCaps(desk, LOGPIXELSY), 96);
    RECT r;
    EXPECT_EQ(GetClientRect(GetDesktopWindow(), &r), TRUE);
    MoveToEx(desk, 0, 0, nullptr);
    // Drawing on the desktop reports success although it reaches no window, so callers see no
    // error.
    EXPECT_EQ(LineTo(desk, 100, 100), TRUE);
    EXPECT_EQ(Rectangle(desk, 0, 0, 50, 50), TRUE);
    EXPECT_TRUE(host.invalidated.empty());
    EXPECT_TRUE(PixelsNot(plattest::ViewOf(host.Image()), kWhite).empty());
    EXPECT_EQ(DeleteDC(desk), FALSE);  // window DCs are released, not deleted
    EXPECT_EQ(ReleaseDC(GetDesktopWindow(), desk), 1);
}

TEST(PlatGdiDc, MetafileWritesCommentGroupsInOrder) {
    RECT frame{0, 0, 2540, 1270};  // 25.4 mm x 12.7 mm: 96 x 48 pixels at 96 dpi
    const std::string path = plattest::TestOutputDir() + "/comment_groups.emf";
    // Each byte of the path becomes one UTF-16 unit, which is right as long as the path is plain
    // ASCII.
    const std::u16string wide(path.begin(), path.end());
    HDC meta = CreateEnhMetaFileW(nullptr, wide.c_str(), &frame, u"test");
    ASSERT_NE(meta, nullptr);
    plat::PixelView v;
    ASSERT_TRUE(plat::DcPixels(meta, &v));
    EXPECT_EQ(v.width, 96);
    EXPECT_EQ(v.height, 48);
    std::vector<std::vector<BYTE>> sent;
    for (BYTE i = 0; i < 3; ++i) {
        // Four letters, then a little-endian 32-bit number that is 2 to open a group and 3 to
        // close it. The extra byte i makes the three opening comments differ, so a swapped order
        // would show.
        std::vector<BYTE> begin{'G', 'D', 'I', 'C', 2, 0, 0, 0, i};
        std::vector<BYTE> end{'G', 'D', 'I', 'C', 3, 0, 0, 0};
        EXPECT_NE(GdiComment(meta, UINT(begin.size()), begin.data()), 0);
        MoveToEx(meta, 0, i, nullptr);
        LineTo(meta, 10, i);
        EXPECT_NE(GdiComment(meta, UINT(end.size()), end.data()), 0);
        sent.push_back(begin);
        sent.push_back(end);
    }
    // The comments can be read while the metafile is still being recorded, and again from the
    // finished handle below.
    EXPECT_EQ(plat::MetafileComments(meta), sent);
    HENHMETAFILE done = CloseEnhMetaFile(meta);
    ASSERT_NE(done, nullptr);
    // The bytes hold the three pairs, each line's raster record between its own pair.
    std::vector<BYTE> bytes(GetEnhMetaFileBits(done, 0, nullptr));
    // The call with a null buffer returned the size in bytes, and this second one fills the vector
    // made to that size.
    GetEnhMetaFileBits(done, UINT(bytes.size()), bytes.data());
    std::vector<plat::EmfRecord> records;
    ASSERT_TRUE(plat::EmfWalk(bytes, &records));
    std::vector<std::vector<BYTE>> read;
    std::vector<int> blendsPerGroup;
    for (const plat::EmfRecord& r : records) {
        if (r.type == EMR_GDICOMMENT) {
            // A comment record has its type and size in bytes 0 to 7, the data length from byte 8
            // and the data from byte 12. Two length bytes are enough for comments this short. An
            // opening comment has n = 9, so bytes 12 to 20 are read and any padding after them is
            // left out.
            const size_t n = r.bytes[8] | r.bytes[9] << 8;
            read.emplace_back(r.bytes.begin() + 12, r.bytes.begin() + 12 + long(n));
            // Byte 4 follows the four letters, so 2 there marks an opening comment and starts a
            // new count. Later blends are added to the group opened last.
            if (read.back()[4] == 2) blendsPerGroup.push_back(0);
        }
        if (r.type == EMR_ALPHABLEND) ++blendsPerGroup.back();
    }
    EXPECT_EQ(read, sent);
    EXPECT_EQ(blendsPerGroup, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(plat::MetafileComments(done), sent);
    DeleteEnhMetaFile(done);
    // The named file holds the same bytes.
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    EXPECT_EQ(file, bytes);

    MemoryCanvas c(4, 4);
    const BYTE payload[4] = {1, 2, 3, 4};
    // On a memory DC a comment succeeds but is not kept, so code that writes comments need not
    // check what kind of DC it has.
    EXPECT_NE(GdiComment(c.dc, 4, payload), 0);
    EXPECT_TRUE(plat::MetafileComments(c.dc).empty());
}

}  // namespace

namespace {

TEST(PlatGdiDc, RetainedDcOutlivesDeleteDc) {
    const auto before = plat::GetGdiCounters().live[int(plat::GdiKind::Dc)];
    HDC dc = CreateCompatibleDC(nullptr);
    plat::RetainDC(dc);
    EXPECT_EQ(DeleteDC(dc), TRUE);
    // The extra reference keeps the DC counted as live, although DeleteDC succeeded and has
    // already ended the use of the handle for drawing.
    EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Dc)], before + 1);
    EXPECT_EQ(LineTo(dc, 1, 1), FALSE);  // the caller's handle is gone
    // This was the last reference, so the DC is freed here and the count returns to its start.
    plat::ReleaseDCRef(dc);
    EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Dc)], before);
}

}  // namespace
