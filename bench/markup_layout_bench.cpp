// Cost of laying out and drawing 1,000 label-sized markup trees (a style span over a short run,
// and a symbol) against a bare loop calling the same text services directly for the same texts:
// full layout, relayout after one run changed, and drawing into an 800 x 600 bitmap, with the
// real text services and with a constant-advance text port that isolates the engine's own walk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/flat_text_port.h"
#include "bench/markup_setup.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "draw/textout.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "text/mfslayout.h"
#include "text/mfstextport.h"

namespace {

constexpr int kTrees = 1000;

struct Setup : MarkupSetup {
    std::vector<MfsNode*> trees;
    std::vector<std::u16string> texts;

    explicit Setup(bool flat) : MarkupSetup(flat ? &kFlat : nullptr) {
        MfsStyle bold{};
        bold.bold = 2;
        for (int i = 0; i < kTrees; ++i) {
            texts.push_back(u"AB" + std::u16string(1, char16_t(u'0' + i % 10)));
            MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
            static_cast<MfsStyleNode*>(span)->style = bold;
            MfsNewTextNodeW(span, texts.back().data(), int32_t(texts.back().size()));
            trees.push_back(span);
            trees.push_back(MfsNewSymbolNode(nullptr, i % 2 ? 0x70 : 0x103));
        }
    }
    ~Setup() {
        for (MfsNode* t : trees) MfsTreeFree(t);
    }

    void layoutAll() {
        for (MfsNode* t : trees) MfsLayout(&context, t);
    }
    void drawAll() {
        for (size_t i = 0; i < trees.size(); ++i) {
            context.x = int16_t((i % 20) * 40);
            context.baseline = int16_t(20 + (i / 20) * 12 % 580);
            MfsDraw(&context, trees[i], nullptr);
        }
    }
};

void BM_FullLayout(benchmark::State& state) {
    Setup s(state.range(0) != 0);
    for (auto _ : state) {
        for (MfsNode* t : s.trees) MfsMarkTreeDirty(t);
        s.layoutAll();
    }
}
BENCHMARK(BM_FullLayout)->Arg(0)->Arg(1)->ArgName("flat");

void BM_RelayoutOneRun(benchmark::State& state) {
    Setup s(state.range(0) != 0);
    s.layoutAll();
    int i = 0;
    for (auto _ : state) {
        MfsNode* run = s.trees[size_t(2 * (i++ % kTrees))]->firstChild;
        MfsSetTextW(run, i % 2 ? u"XY1" : u"AB1", 3);
        s.layoutAll();
    }
}
BENCHMARK(BM_RelayoutOneRun)->Arg(0)->Arg(1)->ArgName("flat");

void BM_Draw(benchmark::State& state) {
    Setup s(state.range(0) != 0);
    s.layoutAll();
    for (auto _ : state) s.drawAll();
}
BENCHMARK(BM_Draw)->Arg(0)->Arg(1)->ArgName("flat");

// The same texts measured and drawn directly, without trees.
void BM_BareServices(benchmark::State& state) {
    Setup s(false);
    MfsRenderContext c = s.context;
    c.style.bold = 2;
    DrawPortBeginText(&c);
    DrawPortSetTextStyle(&c);
    std::vector<TextFontCache> caches(s.texts.size(), kTextCacheUnknown);
    const bool draw = state.range(0) != 0;
    for (auto _ : state) {
        for (size_t i = 0; i < s.texts.size(); ++i) {
            const std::u16string& t = s.texts[i];
            if (draw) {
                DrawPortDrawTextRun(int(t.size()), &caches[i], &c, t.data(), 12, 4);
                DrawPortDrawSymbol(&c, i % 2 ? 0x70 : 0x103, 12, 4);
            } else {
                benchmark::DoNotOptimize(
                    DrawPortTextExtent(&c, &caches[i], t.data(), int(t.size())));
                benchmark::DoNotOptimize(DrawPortSymbolWidth(&c, i % 2 ? 0x70 : 0x103, 12));
            }
        }
    }
    DrawPortEndText(&c);
}
BENCHMARK(BM_BareServices)->Arg(0)->Arg(1)->ArgName("draw");

}  // namespace
