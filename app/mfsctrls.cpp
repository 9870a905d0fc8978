// What the formatted-text controls share: the plain text of a formula, the colour-filled image a
// drawing port paints on before it goes to the window, the style a control's formula is drawn in,
// and the repaint on focus changes. The controls themselves: the formula button and object-text
// window in mfsbutton.cpp, the field in mfsfield.cpp, the menu button and drawn pop-up menu in
// menuctrls.cpp, the owner-drawn lists in mfslists.cpp. See mfsctrls.h.
#include "app/mfsctrls.h"

#include <cairo.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/mfsimage.h"
#include "app/mfsport.h"
#include "app/wxtext.h"
#include "draw/fonttable.h"
#include "kernel/codepage.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

using mfsctrls::filledImage;
using mfsctrls::paintImage;
using mfsctrls::SurfacePort;

std::u16string MfsTreePlainText(const MfsNode* tree) {
    if (!tree) return {};
    MfsWriteContext ctx{};
    ctx.flags = kMfsWritePlain;
    ctx.encoding = kEncodingUtf8;
    auto* root = const_cast<MfsNode*>(tree);
    const size_t n = MfsWriteTemplate(root, nullptr, 0, &ctx);
    std::string bytes(n, '\0');
    MfsWriteTemplate(root, bytes.data(), n, &ctx);
    return WxToWide(wxString::FromUTF8(bytes.data(), bytes.size()));
}

namespace mfsctrls {

// An image of size filled with a colour, for a port to draw on; paintImage puts it on the
// device context at rect and frees it.
cairo_surface_t* filledImage(wxSize size, const wxColour& back) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x, size.y);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgb(cr, back.Red() / 255.0, back.Green() / 255.0, back.Blue() / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(image);
    return image;
}
void paintImage(wxDC& dc, cairo_surface_t* image, const wxRect& rect) {
    cairo_surface_flush(image);
    if (auto* target = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext())) {
        cairo_save(target);
        cairo_rectangle(target, rect.x, rect.y, rect.width, rect.height);
        cairo_clip(target);
        cairo_set_source_surface(target, image, rect.x, rect.y);
        cairo_paint(target);
        cairo_restore(target);
    }
    cairo_surface_destroy(image);
}

// Focus changes repaint the window (its face shows the focus).
void repaintOnFocus(wxWindow* w) {
    auto repaint = [w](wxFocusEvent& e) {
        e.Skip();
        w->Refresh(false);
    };
    w->Bind(wxEVT_SET_FOCUS, repaint);
    w->Bind(wxEVT_KILL_FOCUS, repaint);
}

// The style a formula control draws in: the font number (of the window font's face, else the
// preferred interface face, when not positive) and size (the font's pixel height when not
// positive), the other attributes 1, the size steps 0.
MfsStyle windowStyle(const wxFont& font, int number, int size) {
    if (number <= 0) {
        const std::u16string face = WxToWide(font.GetFaceName());
        number = MfsPortFontIndex(face.c_str());
        if (number <= 0) {
            char16_t ui[32] = {};
            FontPreferredUi(ui);
            number = MfsPortFontIndex(ui);
        }
    }
    if (size <= 0) size = std::max(8, font.GetPixelSize().y > 0 ? font.GetPixelSize().y : 13);
    return MfsStyle{int16_t(number), int16_t(size), 1, 1, 1, 1, 1, 1, 1, 1, 0};
}

}  // namespace mfsctrls

void MfsPaintOnImage(wxDC& dc, const wxRect& rect, const wxColour& back, const MfsStyle& style,
                     const std::function<void(MfsRenderContext*, cairo_surface_t*)>& draw) {
    if (rect.width <= 0 || rect.height <= 0) return;
    cairo_surface_t* image = filledImage(rect.GetSize(), back);
    {
        SurfacePort port(image, style);
        if (port.ok()) draw(port.context(), image);
    }
    paintImage(dc, image, rect);
}

void MfsMeasureOnScratch(const MfsStyle& style,
                         const std::function<void(MfsRenderContext*)>& measure) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    {
        SurfacePort port(scratch, style);
        if (port.ok()) measure(port.context());
    }
    cairo_surface_destroy(scratch);
}
