// Typing into a long caption through the markup editor against the markup engine alone: 1,000
// characters typed one by one at the end and in the middle of a 2,000-character caption, each
// through MfsEditorInsertText (undo snapshot, insertion, normalising, layout, caret), against a
// bare loop that inserts the same one-character runs with MfsInsertAt into the same tree without
// an editor; and 1,000 caret moves to the right (MfsEditKey) against a bare loop asking the
// engine for the same caret boxes. Each run reports ns per character (or move), the bare loop's,
// and "x_bare", the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_report.h"
#include "bench/markup_setup.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "text/mfsedit.h"
#include "text/mfseditor.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/mfstextport.h"

namespace {

constexpr int kCaption = 2000;
constexpr int kTyped = 1000;
constexpr int kRight = 3;

using Clock = std::chrono::steady_clock;

// The markup set-up (real text services) with the caption typed into.
struct Setup : MarkupSetup {
    // A laid-out caption of kCaption characters: words of six letters.
    MfsNode* caption() {
        std::u16string text;
        for (int i = 0; i < kCaption; ++i) text += i % 7 == 6 ? u' ' : char16_t(u'a' + i % 26);
        MfsNode* tree = MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
        MfsLayout(&context, tree);
        return tree;
    }
};

// The same characters inserted into the same tree by the engine alone.
double bareTyping(Setup& s, int at) {
    MfsNode* tree = s.caption();
    const auto t0 = Clock::now();
    for (int i = 0; i < kTyped; ++i) {
        const char16_t c = u'x';
        int position = at + i;
        MfsInsertAt(&tree, &position, &s.context, MfsNewTextNodeW(nullptr, &c, 1), 1);
    }
    const double seconds = Seconds(Clock::now() - t0);
    MfsTreeFree(tree);
    return seconds;
}

void report(benchmark::State& state, double seconds, double bareSeconds, int n) {
    const double iterations = double(state.iterations());
    if (iterations <= 0) return;
    state.counters["ns_per_op"] = seconds / iterations / n * 1e9;
    state.counters["bare_ns_per_op"] = bareSeconds / iterations / n * 1e9;
    state.counters["x_bare"] = bareSeconds > 0 ? seconds / bareSeconds : 0;
}

// range(0): 0 types at the end, 1 in the middle.
void BM_Typing(benchmark::State& state) {
    Setup s;
    const int at = state.range(0) ? kCaption / 2 : kCaption;
    double seconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const Rect16 frame = {10, 20, 10, 20};
        MfsEditor* e = MfsEditorNew(s.caption(), &s.context, &frame);
        MfsEditorSetSel(at, at, e);
        const auto t0 = Clock::now();
        for (int i = 0; i < kTyped; ++i) {
            const char16_t c = u'x';
            MfsEditorInsertText(1, &c, e);
        }
        const double once = Seconds(Clock::now() - t0);
        MfsTreeFree(MfsEditorFreeBody(e, 0));
        seconds += once;
        bareSeconds += bareTyping(s, at);
        state.SetIterationTime(once);
    }
    report(state, seconds, bareSeconds, kTyped);
}
BENCHMARK(BM_Typing)->Arg(0)->Arg(1)->ArgName("middle")->UseManualTime();

void BM_CaretMoves(benchmark::State& state) {
    Setup s;
    double seconds = 0, bareSeconds = 0;
    MfsNode* bare = s.caption();
    for (auto _ : state) {
        const Rect16 frame = {10, 20, 10, 20};
        MfsEditor* e = MfsEditorNew(s.caption(), &s.context, &frame);
        const auto t0 = Clock::now();
        for (int i = 0; i < kTyped; ++i) MfsEditKey(e, kRight, 0);
        const double once = Seconds(Clock::now() - t0);
        MfsTreeFree(MfsEditorFreeBody(e, 0));
        const auto t1 = Clock::now();
        for (int i = 1; i <= kTyped; ++i) {
            POINT top{}, bottom{};
            MfsCaretBox(bare, &s.context, i, &top, &bottom);
            benchmark::DoNotOptimize(top);
        }
        bareSeconds += Seconds(Clock::now() - t1);
        seconds += once;
        state.SetIterationTime(once);
    }
    MfsTreeFree(bare);
    report(state, seconds, bareSeconds, kTyped);
}
BENCHMARK(BM_CaretMoves)->UseManualTime();

}  // namespace
