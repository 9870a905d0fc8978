// Cost of measuring and drawing a style's text through the font runs over the bare layer call on
// the same text: a 20-character label, plain in DejaVu Sans (its cache word already says plain)
// and split in Comic Neue (Greek letters drawn from the Symbol face). The extent is compared with
// GetTextExtentExPointW, the drawing with DrawTextW, of the whole text in the style's font. The
// ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "draw/fonttable.h"
#include "draw/textout.h"
#include "plat/font.h"
#include "plat/gdi.h"

namespace {

constexpr std::u16string_view kPlain = u"Kut ABC iznosi 45 cm";
constexpr std::u16string_view kSplit = u"Kut α između β i γ .";
static_assert(kPlain.size() == 20 && kSplit.size() == 20);

// The table on fixed font files, a memory context with a bitmap, a port on it and a context in
// a face at 16 pixels.
struct Setup {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previousFont = nullptr;
    DrawPort port{};
    MfsRenderContext context{};

    explicit Setup(const char16_t* face) {
        plat::FontSystemUseFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf",
                                  "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"},
                                 nullptr);
        FontTableBuild();
        FontTableSetDefaults();
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 400, 40);
        previousBitmap = SelectObject(dc, bitmap);
        SetBkMode(dc, TRANSPARENT);
        port.dc = dc;
        context.port = &port;
        context.style = MfsStyle{.font = int16_t(FontTableFind(face) + 1),
                                 .size = 16,
                                 .bold = 1,
                                 .italic = 1,
                                 .underline = 1,
                                 .overMark = 1,
                                 .width = 1,
                                 .red = 1,
                                 .green = 1,
                                 .blue = 1,
                                 .steps = 0};
        context.x = 2;
        context.baseline = 30;
        context.opacity = 1.0f;
        font = FontCreateFromRecord(&context.style);
        previousFont = SelectObject(dc, font);
    }
    ~Setup() {
        SelectObject(dc, previousFont);
        DeleteObject(font);
        SelectObject(dc, previousBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        FontTableFree();
        plat::FontSystemUseSystem();
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;
};

void runExtent(benchmark::State& state, const char16_t* face, std::u16string_view text) {
    Setup s(face);
    TextFontCache cache = 1;
    DrawPortTextExtent(&s.context, &cache, text.data(), int(text.size()));  // fills the cache
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DrawPortTextExtent(&s.context, &cache, text.data(), int(text.size())));
}

void bareExtent(benchmark::State& state, const char16_t* face, std::u16string_view text) {
    Setup s(face);
    for (auto _ : state) {
        SIZE size{};
        GetTextExtentExPointW(s.dc, text.data(), int(text.size()), 0, nullptr, nullptr, &size);
        benchmark::DoNotOptimize(size);
    }
}

void runDraw(benchmark::State& state, const char16_t* face, std::u16string_view text) {
    Setup s(face);
    TextFontCache cache = 1;
    for (auto _ : state)
        DrawPortDrawTextRun(int(text.size()), &cache, &s.context, text.data(), 16, 4);
}

void bareDraw(benchmark::State& state, const char16_t* face, std::u16string_view text) {
    Setup s(face);
    for (auto _ : state) {
        RECT r{2, 14, 30000, 30000};
        benchmark::DoNotOptimize(
            DrawTextW(s.dc, text.data(), int(text.size()), &r, DT_NOPREFIX | DT_SINGLELINE));
    }
}

BENCHMARK_CAPTURE(runExtent, Plain, u"DejaVu Sans", kPlain);
BENCHMARK_CAPTURE(bareExtent, Plain, u"DejaVu Sans", kPlain);
BENCHMARK_CAPTURE(runExtent, Split, u"Comic Neue", kSplit);
BENCHMARK_CAPTURE(bareExtent, Split, u"Comic Neue", kSplit);
BENCHMARK_CAPTURE(runDraw, Plain, u"DejaVu Sans", kPlain);
BENCHMARK_CAPTURE(bareDraw, Plain, u"DejaVu Sans", kPlain);
BENCHMARK_CAPTURE(runDraw, Split, u"Comic Neue", kSplit);
BENCHMARK_CAPTURE(bareDraw, Split, u"Comic Neue", kSplit);

// Console output plus, at the end, each run's time over its bare counterpart.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                perIteration_[name.substr(0, name.rfind('_'))] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                perIteration_[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* kind : {"Extent/Plain", "Extent/Split", "Draw/Plain", "Draw/Split"})
            ratio(kind);
    }

  private:
    void ratio(const std::string& kind) {
        const std::string slash = "/";
        const std::string what = kind.substr(0, kind.find('/'));
        const std::string variant = kind.substr(kind.find('/') + 1);
        auto l = perIteration_.find("run" + what + slash + variant);
        auto b = perIteration_.find("bare" + what + slash + variant);
        if (l == perIteration_.end() || b == perIteration_.end() || b->second <= 0) return;
        std::printf("run%s / bare%s (%s) = %.2f\n", what.c_str(), what.c_str(), variant.c_str(),
                    l->second / b->second);
    }
    std::map<std::string, double> perIteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
