// The text port: the font-dependent drawing services that the markup engine measures and draws
// with, reached through one record of function pointers so that tests can put fixed metrics in
// their place. Everything else the engine draws with (style selection, pens, fills, highlight,
// over-marks, caret ends) is called directly. User-interface thread only.
#pragma once

#include "draw/textout.h"

struct MfsTextPort {
    void (*DrawPortTextMetrics)(MfsRenderContext* context, int* ascent, int* descent, int* leading);
    int (*DrawPortTextExtent)(MfsRenderContext* context, TextFontCache* cache, const char16_t* text,
                              int length);
    void (*DrawPortTextIndexAt)(int x, TextFontCache* cache, const char16_t* text, int count,
                                MfsRenderContext* context, int* index, int* trailing);
    int (*DrawPortSymbolWidth)(MfsRenderContext* context, int code, int ascent);
    void (*DrawPortMeasureBracketPair)(int* openWidth, int* closeWidth, MfsRenderContext* context,
                                       int open, int close, int size, int* ascent, int* descent);
    void (*DrawPortDrawTextRun)(int count, TextFontCache* cache, MfsRenderContext* context,
                                const char16_t* text, int rise, int drop);
    void (*DrawPortDrawSymbol)(MfsRenderContext* context, int code, int ascent, int descent);
    void (*DrawPortDrawBracketPair)(MfsRenderContext* context, int open, int close, int width,
                                    int gap);
};

// The record of the real drawing services.
const MfsTextPort* MfsTextPortDefault();
// The record in force.
const MfsTextPort* MfsTextPortCurrent();
// Installs a record (null: the default) and returns the previous one.
const MfsTextPort* MfsTextPortInstall(const MfsTextPort* port);
