// System stand-ins: colours and their override, code page, beep; desktop DC pairs.
#include "plat/system.h"

#include <gtest/gtest.h>

#include "plat/gdi.h"
#include "tests/support/plat_probes.h"

namespace {

UINT lastBeep = 0;

TEST(PlatSystem, SystemColoursAndScopedOverride) {
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    {
        // Each override lasts until the end of this block, and the checks after it expect both
        // default colours back.
        plattest::ScopedSysColor w(COLOR_WINDOW, RGB(20, 200, 26));
        plattest::ScopedSysColor h(COLOR_HIGHLIGHT, RGB(1, 2, 3));
        EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(20, 200, 26));
        EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(1, 2, 3));
    }
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    EXPECT_FALSE(plat::SetSysColor(999, 0));
}

TEST(PlatSystem, CodePageIsCentralEuropean) {
    EXPECT_EQ(GetACP(), 1250u);
}

TEST(PlatSystem, BeepCountsAndCallsTheHook) {
    plat::ResetBeepCount();
    EXPECT_EQ(MessageBeep(0xFFFFFFFF), TRUE);
    EXPECT_EQ(plat::BeepCount(), 1);
    plat::SetBeepHook([](UINT type) { lastBeep = type; });
    MessageBeep(0x40);
    EXPECT_EQ(lastBeep, 0x40u);
    EXPECT_EQ(plat::BeepCount(), 2);
    // Without a hook a beep is still counted, so the count reaches 3 while lastBeep keeps 0x40.
    plat::SetBeepHook(nullptr);
    MessageBeep(0);
    EXPECT_EQ(lastBeep, 0x40u);
    EXPECT_EQ(plat::BeepCount(), 3);
    plat::ResetBeepCount();
    EXPECT_EQ(plat::BeepCount(), 0);
}

TEST(PlatSystem, DesktopDcPairsLeaveNoLiveDcs) {
    plat::ResetGdiDiagnostics();
    // The count is compared with this starting value, so DCs already alive do not matter.
    const auto before = plat::GetGdiCounters().live[int(plat::GdiKind::Dc)];
    for (int i = 0; i < 5; ++i) {
        HDC a = GetDC(GetDesktopWindow());
        HDC b = GetDC(nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Dc)], before + 2);
        EXPECT_EQ(ReleaseDC(GetDesktopWindow(), a), 1);
        EXPECT_EQ(ReleaseDC(nullptr, b), 1);
    }
    EXPECT_EQ(plat::GetGdiCounters().live[int(plat::GdiKind::Dc)], before);
    EXPECT_EQ(plat::GetGdiCounters().staleHandles, 0);
    EXPECT_EQ(plat::GetGdiCounters().deletedWhileSelected, 0);
}

}  // namespace
