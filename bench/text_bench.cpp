// Cost of the layer's text calls over the bare libraries on the same face: a 24-character
// Croatian string in DejaVu Sans at 16 pixels, measured (GetTextExtentExPointW against a HarfBuzz
// shape-and-sum loop) and drawn on an 800 x 600 RGB24 surface (DrawTextW against
// cairo_show_glyphs of pre-shaped glyphs). The ratios are printed after the run.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plat/font.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

namespace {

const char* const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::u16string_view kText = u"Kut između pravaca ćšžđč";
// Holds the text to 24 UTF-16 units, the length the calls below pass and the size of the partial
// widths array.
static_assert(kText.size() == 24);
constexpr double kEm = 16;

// Value 0 switches kerning, ligatures and contextual alternates off over the whole buffer, so the
// bare path sums plain glyph advances.
const hb_feature_t kOff[] = {
    {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'a', 'l', 't'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// The layer on the test face, a DC over an 800 x 600 surface with the font selected.
struct Layer {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ previous = nullptr;
    Layer() {
        // Must come before the font is created, so that the face name is looked up among the given
        // file alone.
        plat::FontSystemUseFiles({kFace}, nullptr);
        dc = plat::CreateSurfaceDC(surface);
        LOGFONTW lf{};
        // A negative height asks for the em size, here 16 pixels; a positive one would mean the
        // cell height, with internal leading included.
        lf.lfHeight = -LONG(kEm);
        lf.lfWeight = FW_NORMAL;
        std::u16string name = u"DejaVu Sans";
        // copy writes no terminator; the zeroed structure supplies it after the 11 units of the
        // name.
        name.copy(lf.lfFaceName, name.size());
        font = CreateFontIndirectW(&lf);
        previous = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    // Undoes the setup in reverse: the font is deselected before it is deleted, and the surface
    // outlives the DC drawing on it.
    ~Layer() {
        SelectObject(dc, previous);
        DeleteObject(font);
        DeleteDC(dc);
        cairo_surface_destroy(surface);
        plat::FontSystemUseSystem();
    }
};

// HarfBuzz objects for the same font file. The members are initialized in declaration order and
// each needs an earlier one, so the order of blob, face, font and upem matters.
struct Bare {
    hb_blob_t* blob = hb_blob_create_from_file(kFace);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    hb_buffer_t* buffer = hb_buffer_create();
    unsigned upem = hb_face_get_upem(face);
    // With the scale equal to the units per em, advances come out in font units and callers
    // convert them to pixels.
    Bare() { hb_font_set_scale(font, int(upem), int(upem)); }
    ~Bare() {
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    // Shapes kText into the shared buffer and returns the glyph count. Glyph and position arrays
    // fetched from the buffer hold only until the next call.
    unsigned shape() {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(kText.data()),
                            int(kText.size()), 0, int(kText.size()));
        // Clearing the buffer also drops its segment properties, so they are set again on each
        // call. The guess then fills in script and language and keeps this direction.
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, kOff, 4);
        unsigned n = 0;
        hb_buffer_get_glyph_positions(buffer, &n);
        return n;
    }
};

void LayerExtent(benchmark::State& state) {
    Layer layer;
    // Receives one running width per character, so it needs as many entries as the text has units.
    std::vector<INT> partial(kText.size());
    for (auto _ : state) {
        SIZE size{};
        INT fit = 0;
        // 1000 is the width limit for the fit count. At a full em per character the text would
        // take 24 * 16 = 384 pixels.
        GetTextExtentExPointW(layer.dc, kText.data(), INT(kText.size()), 1000, &fit, partial.data(),
                              &size);
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(LayerExtent);

void BareShapeAndSum(benchmark::State& state) {
    Bare bare;
    const double k = kEm / bare.upem;
    for (auto _ : state) {
        const unsigned n = bare.shape();
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(bare.buffer, nullptr);
        long sum = 0;
        // Each advance is rounded to whole pixels before it is added, not the total. With 2048
        // units per em, an advance of 1300 is 10.16 pixels and adds 10.
        for (unsigned i = 0; i < n; ++i) sum += std::lround(pos[i].x_advance * k);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BareShapeAndSum);

void LayerDrawText(benchmark::State& state) {
    Layer layer;
    for (auto _ : state) {
        // Set anew in each round, so every draw starts from the same rectangle.
        RECT rect{10, 10, 790, 590};
        benchmark::DoNotOptimize(
            DrawTextW(layer.dc, kText.data(), INT(kText.size()), &rect, DT_NOPREFIX));
    }
}
BENCHMARK(LayerDrawText);

void BareShowGlyphs(benchmark::State& state) {
    Bare bare;
    // Shaping happens once, outside the loop; only the drawing is timed.
    const unsigned n = bare.shape();
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(bare.buffer, nullptr);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(bare.buffer, nullptr);
    std::vector<cairo_glyph_t> glyphs(n);
    double x = 10;
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, codepoint holds a glyph index, which is what cairo expects. The baseline
        // lies at y = 25, 15 pixels below the top of the rectangle LayerDrawText uses.
        glyphs[i] = {info[i].codepoint, x, 10 + 15};
        // The pen moves by whole pixels, as in BareShapeAndSum: an advance of 10.16 takes x from
        // 10 to 20.
        x += std::lround(pos[i].x_advance * kEm / bare.upem);
    }
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    FT_Face ft = nullptr;
    FT_New_Face(lib, kFace, 0, &ft);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 600);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, kEm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // Keeps cairo from rounding font metrics to device pixels; the positions are already fixed in
    // glyphs.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (auto _ : state) {
        cairo_show_glyphs(cr, glyphs.data(), int(n));
        // Completes any pending drawing within the round, so its cost is timed there.
        cairo_surface_flush(surface);
    }
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(face);
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
}
BENCHMARK(BareShowGlyphs);

// Console output plus, at the end, each layer call's time over its bare counterpart.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // A plain run, or the median when repetitions are aggregated.
        for (const Run& r : runs) {
            // The bare function name, without the suffix that aggregates carry, so a median is
            // stored under the same key as a plain run.
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                perIteration_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                perIteration_[name] = r.GetAdjustedRealTime();
        }
        // The times are only noted above; the normal console output still comes from the base
        // class.
        ConsoleReporter::ReportRuns(runs);
    }
    // Runs after the last benchmark, when both times of each pair have been stored.
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("LayerExtent", "BareShapeAndSum");
        ratio("LayerDrawText", "BareShowGlyphs");
    }

  private:
    void ratio(const char* layer, const char* bare) {
        auto l = perIteration_.find(layer), b = perIteration_.find(bare);
        // Prints nothing when either benchmark was filtered out of the run or the bare time isn't
        // positive.
        if (l == perIteration_.end() || b == perIteration_.end() || b->second <= 0) return;
        std::printf("%s / %s = %.2f\n", layer, bare, l->second / b->second);
    }
    std::map<std::string, double> perIteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The ratios are printed from within this call, through the reporter's Finalize.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
