// The drawing set-up of the markup benchmarks: DejaVu Sans and the symbol font from fixed files,
// an 800 x 600 bitmap port and a 14-point DejaVu Sans render context over it, with the text port
// given (null: the real text services). Everything is let go in reverse order on destruction.
#pragma once

#include <cstdint>

#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "text/mfslayout.h"
#include "text/mfstextport.h"

struct MarkupSetup {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    DrawPort port{};
    MfsRenderContext context{};

    explicit MarkupSetup(const MfsTextPort* textPort = nullptr) {
        MfsTextPortInstall(textPort);
        plat::FontSystemUseFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"},
                                 nullptr);
        FontTableBuild();
        FontTableSetDefaults();
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 800, 600);
        previousBitmap = SelectObject(dc, bitmap);
        port.dc = dc;
        port.background = RGB(255, 255, 255);
        context.port = &port;
        context.style = MfsStyle{};
        context.style.font = int16_t(FontTableFind(u"DejaVu Sans") + 1);
        context.style.size = 14;
        context.opacity = 1.0f;
    }
    ~MarkupSetup() {
        DrawPortStacksFree();
        SelectObject(dc, previousBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        FontTableFree();
        plat::FontSystemUseSystem();
        MfsTextPortInstall(nullptr);
    }
    MarkupSetup(const MarkupSetup&) = delete;
    MarkupSetup& operator=(const MarkupSetup&) = delete;
};
