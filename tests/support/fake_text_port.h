// A text port of fixed metrics for the markup engine's tests. From f = MfsFontSizeFor(style), or
// fallbackSize when that is 0: ascent floor(3f / 4), descent f - ascent, no internal leading; each
// UTF-16 unit advances floor(f / 2), condensed to (a * 8 + 5) / 10 under T 2 and widened to
// (a * 5 + 2) / 4 under T 3 and above. Symbols measure as the drawing services define them; a
// bracket pair for height H has glyph height ceil(3H / 4) + 1, descent ceil(H / 4) and widths
// floor(H / 4) + 1 and + 2. Drawing records what was asked and draws nothing, except the
// line-drawn symbol codes, which go to MfsDrawSymbolShape as the real service does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "text/mfstextport.h"

struct FakeTextDraw {
    std::string service;  // "DrawTextRun", "DrawSymbol", "DrawBracketPair"
    std::u16string text;  // the run's text
    int code = 0;         // symbol or opening bracket code
    int x = 0;
    int baseline = 0;
    MfsStyle style{};     // P # W S U O T and the script level as the context had them
    COLORREF colour = 0;  // the style colour faded by the context's opacity
};

class FakeTextPort {
  public:
    // Installs the fake for the object's lifetime; the previous record comes back after.
    FakeTextPort();
    ~FakeTextPort();
    FakeTextPort(const FakeTextPort&) = delete;
    FakeTextPort& operator=(const FakeTextPort&) = delete;

    // The size used when the style leaves the port's own size (MfsFontSizeFor gives 0).
    int fallbackSize = 16;
    std::vector<FakeTextDraw> draws;
    std::map<std::string, int> calls;  // per service name

    // The fake's rules, for tests that compute expected values.
    int SizeFor(const MfsStyle* style) const;
    int Advance(const MfsStyle* style) const;
    static FakeTextPort* Current();

  private:
    const MfsTextPort* previous_;
    FakeTextPort* outer_;
};
