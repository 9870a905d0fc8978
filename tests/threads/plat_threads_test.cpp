// The stand-in drawing layer on several threads at once. Each row of the table is a workload in
// phases; every thread makes its own memory DC over its own bitmap, runs the phases (all threads
// meet between phases) and keeps its pixels. The same threads then run the phases one at a time,
// in turn: each thread's pixels and results must be the same both ways, the objects of every
// kind must be back to their counts at the start, and ThreadSanitizer must report nothing.
#include <gtest/gtest.h>

#include <barrier>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "draw/drawport.h"
#include "draw/portgdi.h"
#include "kernel/rect16.h"
#include "plat/call_log.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/gdiplus.h"
#include "plat/uniscribe.h"
#include "tests/support/test_fonts.h"
#include "text/textsvc.h"

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kRounds = 6;

// What the threads of one run share, and what each of them leaves.
struct Shared {
    int threads = 0;
    HFONT sharedFont = nullptr;                // made before the threads start
    std::vector<HDC> dcs;                      // per thread, its own
    std::vector<DrawPort> ports;               // per thread, over its DC
    std::vector<HGDIOBJ> handles;              // per thread, passed between threads by the rows
    std::vector<std::vector<long>> results;    // per thread: what its calls returned
    std::vector<std::vector<BYTE>> pixels;     // per thread: its bitmap at the end
    std::unique_ptr<plat::CallLog> log;        // opened and closed by thread 0
    std::vector<plat::CallRecord> logRecords;  // what that log held when closed
};

COLORREF colourOf(int thread, int k) {
    return RGB((thread * 40 + k * 13) % 256, (thread * 90 + 30) % 256, (k * 70 + 60) % 256);
}

ARGB argbOf(int thread, int k) {
    const COLORREF c = colourOf(thread, k);
    return 0xFF000000u | (ARGB(c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void note(Shared& run, int thread, long value) {
    run.results[thread].push_back(value);
}

// ---- the rows' workloads ----

// Pens, brushes, fonts and regions made by the thread, selected, drawn with, and deleted.
void objects(Shared& run, int, int t) {
    HDC dc = run.dcs[t];
    for (int k = 0; k < kRounds; ++k) {
        HPEN pen = CreatePen(PS_SOLID, k % 3, colourOf(t, k));
        HBRUSH brush = CreateSolidBrush(colourOf(t, k + 1));
        LOGFONTW lf = plattest::TestLogFont(u"Arial", -(10 + (t + k) % 5));
        HFONT font = CreateFontIndirectW(&lf);
        HRGN clip = CreateRectRgn(k, k, kWidth - k * 3, kHeight - k);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldFont = SelectObject(dc, font);
        note(run, t, SelectClipRgn(dc, clip));
        note(run, t, Ellipse(dc, 4 + k * 5, 4 + k * 3, 40 + k * 6, 30 + k * 4));
        note(run, t, Rectangle(dc, 50 - k, 8 + k, 90 - k, 20 + k * 5));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, colourOf(t, k + 2));
        note(run, t, TextOutW(dc, 2 + k, 40, u"Ab", 2));
        note(run, t, SelectClipRgn(dc, nullptr));
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldFont);
        note(run, t,
             DeleteObject(pen) + DeleteObject(brush) + DeleteObject(font) + DeleteObject(clip));
    }
}

// GDI+ graphics over the thread's DC, with its own pens, brushes and paths.
void gdiPlus(Shared& run, int, int t) {
    GpGraphics* g = nullptr;
    note(run, t, GdipCreateFromHDC(run.dcs[t], &g));
    if (!g) return;
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    for (int k = 0; k < kRounds; ++k) {
        GpPen* pen = nullptr;
        GpSolidFill* fill = nullptr;
        GpPath* path = nullptr;
        note(run, t, GdipCreatePen1(argbOf(t, k), 1.5f + k, UnitPixel, &pen));
        note(run, t, GdipCreateSolidFill(argbOf(t, k + 3) & 0x90FFFFFF, &fill));
        note(run, t, GdipCreatePath(FillModeAlternate, &path));
        GdipAddPathArc(path, 5.0f + k * 7, 6.0f + k * 2, 30, 24, 15.0f * k, 250);
        GdipAddPathLine(path, 70, 10.0f + k * 5, 90, 60.0f - k * 3);
        GdipClosePathFigure(path);
        note(run, t, GdipFillPath(g, fill, path));
        note(run, t, GdipDrawPath(g, pen, path));
        note(run, t, GdipDrawLine(g, pen, 0, 63.0f - k * 4, 95, k * 9.5f));
        GdipDeletePath(path);
        GdipDeleteBrush(fill);
        GdipDeletePen(pen);
    }
    note(run, t, GdipDeleteGraphics(g));
}

// One font, made before the threads start, selected on every thread: shaped, measured, drawn.
void sharedFontText(Shared& run, int, int t) {
    HDC dc = run.dcs[t];
    HGDIOBJ old = SelectObject(dc, run.sharedFont);
    SetBkMode(dc, TRANSPARENT);
    const std::u16string texts[] = {u"Trokut ABC", u"\u010dvor \u0161to \u017eeli", u"fi ffl AV"};
    for (int k = 0; k < kRounds; ++k) {
        const std::u16string& s = texts[(t + k) % 3];
        const WCHAR* w = s.c_str();
        SetTextColor(dc, colourOf(t, k));
        INT fit = 0;
        std::vector<INT> partial(s.size());
        SIZE size{};
        note(run, t, GetTextExtentExPointW(dc, w, INT(s.size()), 60, &fit, partial.data(), &size));
        note(run, t, fit);
        note(run, t, size.cx);
        note(run, t, TextOutW(dc, k * 3 - 2, k * 9, w, INT(s.size())));
        SCRIPT_STRING_ANALYSIS a = nullptr;
        note(run, t,
             ScriptStringAnalyse(dc, w, INT(s.size()), INT(s.size()) * 3 + 16, -1, SSA_GLYPHS, 0,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, &a));
        if (a) {
            note(run, t, ScriptString_pSize(a)->cx);
            note(run, t, ScriptStringOut(a, 10 + k, 50 - k * 4, 0, nullptr, 0, 0, FALSE));
            ScriptStringFree(&a);
        }
    }
    SelectObject(dc, old);
}

// A pen and a brush made on each thread and deleted by the next one. The pen, held by nobody,
// is gone: its maker's calls are refused and counted. The brush stays selected in its maker's
// DC, which draws with it and lets it go last.
void deletedElsewhere(Shared& run, int phase, int t) {
    HDC dc = run.dcs[t];
    const int next = (t + 1) % run.threads;
    switch (phase) {
        case 0:
            run.handles[2 * t] = CreatePen(PS_SOLID, 3, colourOf(t, 1));
            run.handles[2 * t + 1] = CreateSolidBrush(colourOf(t, 2));
            note(run, t, SelectObject(dc, run.handles[2 * t + 1]) != nullptr);
            break;
        case 1:
            note(run, t, DeleteObject(run.handles[2 * next]));
            note(run, t, DeleteObject(run.handles[2 * next + 1]));
            break;
        case 2:
            note(run, t, SelectObject(dc, run.handles[2 * t]) == nullptr);
            note(run, t, DeleteObject(run.handles[2 * t]));
            note(run, t, GetObjectType(run.handles[2 * t]));
            note(run, t, Rectangle(dc, 10 + t, 10, 70, 50 - t));
            note(run, t, SelectObject(dc, GetStockObject(NULL_BRUSH)) == run.handles[2 * t + 1]);
            // The brush is freed now: the handle is as stale as the pen's.
            note(run, t, GetObjectType(run.handles[2 * t + 1]));
            break;
    }
}

// The stock objects, selected everywhere at once; deleting them does nothing.
void stockEverywhere(Shared& run, int, int t) {
    HDC dc = run.dcs[t];
    for (int k = 0; k < kRounds; ++k) {
        HGDIOBJ pen = GetStockObject(BLACK_PEN);
        HGDIOBJ brush = GetStockObject(NULL_BRUSH);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        note(run, t, Rectangle(dc, k * 4 + t, k * 3, kWidth - k * 5, kHeight - k * 2 - t));
        note(run, t, DeleteObject(pen));
        note(run, t, DeleteObject(brush));
        note(run, t, GetObjectType(pen));
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
    }
}

// Thread 0 arms the GDI+ pen fault and opens a call log; every thread then makes pens and draws.
// Only thread 0's first pen fails, and its log holds only its own calls.
void faultHook(Shared& run, int phase, int t) {
    HDC dc = run.dcs[t];
    switch (phase) {
        case 0:
            if (t == 0) {
                plat::GdipFaultArm(plat::GdipFault::Pen, 1);
                run.log = std::make_unique<plat::CallLog>();
            }
            break;
        case 1: {
            GpGraphics* g = nullptr;
            note(run, t, GdipCreateFromHDC(dc, &g));
            for (int k = 0; k < 3; ++k) {
                GpPen* pen = nullptr;
                note(run, t, GdipCreatePen1(argbOf(t, k), 2.0f, UnitPixel, &pen));
                if (pen) {
                    note(run, t, GdipDrawLine(g, pen, 0, 10.0f + k * 20, 90, 20.0f + t * 5));
                    GdipDeletePen(pen);
                }
            }
            GdipDeleteGraphics(g);
            note(run, t, MoveToEx(dc, 5, 60, nullptr));
            note(run, t, LineTo(dc, 90, 5 + t));
            break;
        }
        case 2:
            if (t == 0) {
                plat::GdipFaultClear();
                run.logRecords = run.log->Records();
                run.log.reset();
            }
            break;
    }
}

// The drawing-state and pen stacks and the XOR target, opened on every thread before any closes:
// each thread sees only its own levels, pens and target.
void drawingStacks(Shared& run, int phase, int t) {
    DrawPort& port = run.ports[t];
    MfsRenderContext context{};
    context.port = &port;
    const COLORREF colour = colourOf(t, 4);
    context.style.red = int16_t(GetRValue(colour) + 1);
    context.style.green = int16_t(GetGValue(colour) + 1);
    context.style.blue = int16_t(GetBValue(colour) + 1);
    context.opacity = 1.0f;
    switch (phase) {
        case 0:
            port = DrawPort{};
            port.dc = run.dcs[t];
            port.background = RGB(255, 255, 255);
            DrawPortSaveState(&port);
            DrawPortMakePen(&context, 1 + t % 3);
            DrawPortPushPen(&context);
            DrawPortSwitchCurrent(nullptr, run.dcs[t]);
            note(run, t, DrawPortState.nesting);
            break;
        case 1: {
            // Every other thread has opened its own levels meanwhile.
            note(run, t, DrawPortState.nesting);
            note(run, t, DrawPortPenColor() == colour);
            note(run, t, DrawPortXorTarget() == run.dcs[t]);
            const Rect16 frame{int16_t(2 + t), 3, int16_t(80 - t), 50};
            DrawPortFrameRect(&port, &frame);
            DrawPortPopPen();
            DrawPortMoveTo(&port, 0, 60);
            DrawPortLineTo(&port, 90, 4 * t);
            DrawPortRestoreState(&port);
            note(run, t, DrawPortState.nesting);
            DrawPortStacksFree();
            note(run, t, DrawPortXorTarget() == nullptr);
            break;
        }
    }
}

struct Row {
    const char* name;
    int phases;
    std::function<void(Shared&, int, int)> work;
};

const Row kRows[] = {
    {"DCs over own bitmaps; pens, brushes, fonts, regions selected and deleted", 1, objects},
    {"GDI+ graphics, pens, paths", 1, gdiPlus},
    {"text shaped and drawn with one shared font", 1, sharedFontText},
    {"a handle deleted on one thread used on another", 3, deletedElsewhere},
    {"a stock object everywhere", 1, stockEverywhere},
    {"a fault hook armed on one thread", 3, faultHook},
    {"drawing-state stacks opened on every thread", 2, drawingStacks},
};

// Runs a row's phases on `threads` threads: all at once with a meeting between phases, or
// strictly in turn (thread 0's phase 0, thread 1's phase 0, ..., thread 0's phase 1, ...).
void runRow(const Row& row, Shared& run, bool inTurn) {
    const int n = run.threads;
    run.dcs.assign(n, nullptr);
    run.ports.assign(n, DrawPort{});
    run.handles.assign(2 * n, nullptr);
    run.results.assign(n, {});
    run.pixels.assign(n, {});
    std::barrier meet(n);
    std::mutex turnLock;
    std::condition_variable turnChanged;
    int turn = 0;
    auto step = [&](int index, const std::function<void()>& fn) {
        if (!inTurn) {
            fn();
            meet.arrive_and_wait();
            return;
        }
        std::unique_lock<std::mutex> lock(turnLock);
        turnChanged.wait(lock, [&] { return turn == index; });
        fn();
        ++turn;
        turnChanged.notify_all();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            int index = t;
            step(index, [&] {
                HDC dc = CreateCompatibleDC(nullptr);
                HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
                SelectObject(dc, bitmap);
                PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
                run.dcs[t] = dc;
                run.handles[2 * t] = bitmap;
            });
            HBITMAP bitmap = static_cast<HBITMAP>(run.handles[2 * t]);
            for (int p = 0; p < row.phases; ++p) {
                index += n;
                step(index, [&] { row.work(run, p, t); });
            }
            index += n;
            step(index, [&] {
                HDC dc = run.dcs[t];
                plat::PixelView view;
                if (plat::DcPixels(dc, &view)) {
                    for (int y = 0; y < view.height; ++y)
                        for (int x = 0; x < view.width * 4; ++x)
                            if (x % 4 != 3) run.pixels[t].push_back(view.data[y * view.stride + x]);
                }
                DeleteDC(dc);
                DeleteObject(bitmap);
            });
        });
    }
    for (std::thread& th : threads) th.join();
}

struct Live {
    std::int64_t gdi[int(plat::GdiKind::Count)] = {};
    long gdiPlus = 0;
    std::int64_t analyses = 0;
    bool operator==(const Live& o) const {
        for (int k = 0; k < int(plat::GdiKind::Count); ++k)
            if (gdi[k] != o.gdi[k]) return false;
        return gdiPlus == o.gdiPlus && analyses == o.analyses;
    }
};

Live liveNow() {
    Live l;
    const plat::GdiCounters c = plat::GetGdiCounters();
    for (int k = 0; k < int(plat::GdiKind::Count); ++k) l.gdi[k] = c.live[k];
    l.gdiPlus = plat::GdipLiveObjects();
    l.analyses = plat::LiveScriptStringAnalyses();
    return l;
}

class PlatThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fonts_.ok());
        GdiplusStartupInput in{1, nullptr, 0, 0};
        ASSERT_EQ(GdiplusStartup(&token_, &in, nullptr), Ok);
        plat::ResetGdiDiagnostics();
    }
    void TearDown() override {
        plat::ResetGdiDiagnostics();
        GdiplusShutdown(token_);
    }
    plattest::ScopedTestFonts fonts_;
    ULONG_PTR token_ = 0;
};

constexpr int kThreadCounts[] = {2, 4, 8};

TEST_F(PlatThreads, EachThreadDrawsAsAloneAndEveryObjectIsGivenBack) {
    for (const int n : kThreadCounts) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(n) + " threads");
            const Live start = liveNow();
            const LOGFONTW lf = plattest::TestLogFont(u"Times New Roman", -15);
            Shared together, inTurn;
            together.threads = inTurn.threads = n;
            together.sharedFont = inTurn.sharedFont = CreateFontIndirectW(&lf);
            ASSERT_NE(together.sharedFont, nullptr);

            const plat::GdiCounters before = plat::GetGdiCounters();
            runRow(row, inTurn, true);
            const plat::GdiCounters between = plat::GetGdiCounters();
            runRow(row, together, false);
            const plat::GdiCounters after = plat::GetGdiCounters();
            EXPECT_EQ(DeleteObject(together.sharedFont), TRUE);
            EXPECT_EQ(liveNow(), start);

            // Refusals are counted the same whether the threads ran together or in turn.
            EXPECT_EQ(after.staleHandles - between.staleHandles,
                      between.staleHandles - before.staleHandles);
            EXPECT_EQ(after.deletedWhileSelected - between.deletedWhileSelected,
                      between.deletedWhileSelected - before.deletedWhileSelected);
            for (int t = 0; t < n; ++t) {
                SCOPED_TRACE("thread " + std::to_string(t));
                ASSERT_EQ(together.pixels[t].size(), size_t(kWidth * kHeight * 3));
                EXPECT_TRUE(together.pixels[t] == inTurn.pixels[t]);
                EXPECT_EQ(together.results[t], inTurn.results[t]);
                int drawn = 0;
                for (BYTE b : together.pixels[t]) drawn += b != 255;
                EXPECT_GT(drawn, 0);
            }
            EXPECT_EQ(together.logRecords, inTurn.logRecords);
        }
    }
}

// What the rows with cross-thread rules promise, beyond matching the run in turn.
TEST_F(PlatThreads, RefusalsFaultsAndLogsStayWithTheirThread) {
    for (const int n : kThreadCounts) {
        SCOPED_TRACE(std::to_string(n) + " threads");
        Shared run;
        run.threads = n;

        plat::ResetGdiDiagnostics();
        runRow(kRows[3], run, false);
        // Per thread: its pen refused three ways, its brush deleted while selected and, once let
        // go, refused too.
        EXPECT_EQ(plat::GetGdiCounters().staleHandles, 4 * n);
        EXPECT_EQ(plat::GetGdiCounters().deletedWhileSelected, n);
        for (int t = 0; t < n; ++t) {
            SCOPED_TRACE("thread " + std::to_string(t));
            const std::vector<long> expected = {1, TRUE, TRUE, 1, FALSE, 0, TRUE, 1, 0};
            EXPECT_EQ(run.results[t], expected);
        }

        Shared faults;
        faults.threads = n;
        runRow(kRows[5], faults, false);
        for (int t = 0; t < n; ++t) {
            SCOPED_TRACE("thread " + std::to_string(t));
            // GdipCreateFromHDC, then per pen its status and, when made, its line.
            std::vector<long> expected = {Ok};
            for (int k = 0; k < 3; ++k) {
                const bool fails = t == 0 && k == 0;
                expected.push_back(fails ? OutOfMemory : Ok);
                if (!fails) expected.push_back(Ok);
            }
            expected.push_back(TRUE);
            expected.push_back(TRUE);
            EXPECT_EQ(faults.results[t], expected);
        }
        Shared stacks;
        stacks.threads = n;
        runRow(kRows[6], stacks, false);
        for (int t = 0; t < n; ++t) {
            SCOPED_TRACE("thread " + std::to_string(t));
            // Open levels after the save, still one after the others' saves, the thread's own pen
            // colour and XOR target, none after the restore, no target after the stacks are freed.
            const std::vector<long> expected = {1, 1, 1, 1, 0, 1};
            EXPECT_EQ(stacks.results[t], expected);
        }

        int lines = 0;
        for (const plat::CallRecord& r : faults.logRecords) lines += r.name == "LineTo";
        EXPECT_EQ(lines, 1) << "the log holds thread 0's calls only";
    }
}

}  // namespace
