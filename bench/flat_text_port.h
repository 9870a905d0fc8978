// A text port of constant metrics for the markup benchmarks: every unit 8 wide, ascent 12,
// descent 4; drawing does nothing. It isolates the engine's own walk from the text services.
#pragma once

#include "text/mfstextport.h"

namespace benchflat {

inline void flatMetrics(MfsRenderContext*, int* a, int* d, int* l) {
    *a = 12;
    *d = 4;
    *l = 0;
}
inline int flatExtent(MfsRenderContext*, TextFontCache*, const char16_t*, int n) {
    return 8 * n;
}
inline void flatIndex(int x, TextFontCache*, const char16_t*, int n, MfsRenderContext*, int* i,
                      int* t) {
    *i = x / 8 < n ? x / 8 : n;
    *t = 0;
}
inline int flatSymbol(MfsRenderContext*, int, int) {
    return 8;
}
inline void flatBrackets(int* o, int* c, MfsRenderContext*, int, int, int, int* a, int* d) {
    *o = *c = 4;
    *a = 12;
    *d = 4;
}
inline void flatRun(int, TextFontCache*, MfsRenderContext*, const char16_t*, int, int) {}
inline void flatDrawSymbol(MfsRenderContext*, int, int, int) {}
inline void flatDrawBrackets(MfsRenderContext*, int, int, int, int) {}

}  // namespace benchflat

inline constexpr MfsTextPort kFlat = {benchflat::flatMetrics,    benchflat::flatExtent,
                                      benchflat::flatIndex,      benchflat::flatSymbol,
                                      benchflat::flatBrackets,   benchflat::flatRun,
                                      benchflat::flatDrawSymbol, benchflat::flatDrawBrackets};
