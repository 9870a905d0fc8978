#include "app/scriptprint.h"

#include <algorithm>

#include "draw/fonttable.h"
#include "draw/plainport.h"
#include "draw/textout.h"
#include "draw/viewscale.h"
#include "kernel/rect16.h"
#include "plat/font.h"
#include "plat/gdi.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "tools/scriptviewbar.h"

namespace {

constexpr int kPointsPerInch = 72;
constexpr int kTitlePointsFirst = 12;
constexpr int kTitlePointsLater = 10;
constexpr int kCommentPoints = 10;
constexpr int kCommentGapPoints = 10;
constexpr int kRowsGapPoints = 12;
constexpr int kRowPoints = 14;
constexpr int kRowGapPoints = 3;
constexpr int kSeparatorPoints = 6;

int64_t points(int pts, int dpi) {
    return int64_t(pts) * dpi / kPointsPerInch;
}

// The kernel's print scale for the device: zoom 100 at the device's resolution, the printable
// size kept within 16 bits.
class PrintScaleScope {
  public:
    explicit PrintScaleScope(const PrintDeviceInfo& device) {
        layout_.printableWidth = int16_t(std::clamp(device.width, 0, 32767));
        layout_.printableHeight = int16_t(std::clamp(device.height, 0, 32767));
        layout_.printerDpi = device.dpi;
        layout_.zoom = 100.0;
        ViewScaleSetPrint(&layout_);
    }
    ~PrintScaleScope() { ViewScaleSetPrint(nullptr); }
    PrintScaleScope(const PrintScaleScope&) = delete;
    PrintScaleScope& operator=(const PrintScaleScope&) = delete;

  private:
    PrintLayout layout_{};
};

// A font made and selected into dc for a scope.
class FontScope {
  public:
    FontScope(HDC dc, const LOGFONTW& lf) : dc_(dc), font_(CreateFontIndirectW(&lf)) {
        if (font_) old_ = SelectObject(dc_, font_);
    }
    ~FontScope() {
        if (!font_) return;
        SelectObject(dc_, old_);
        DeleteObject(font_);
    }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
    bool ok() const { return font_ != nullptr; }

  private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_ = nullptr;
};

LOGFONTW logFont(int pts, int dpi, LONG weight, BYTE family, const char16_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = -LONG(std::min<int64_t>(points(pts, dpi), 16384));
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = BYTE(VARIABLE_PITCH | family);
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

// The face a roman variable-pitch font of the default character set realises on dc.
void printerFace(HDC dc, int dpi, char16_t* face) {
    face[0] = 0;
    FontScope font(dc, logFont(kCommentPoints, dpi, FW_NORMAL, FF_ROMAN, nullptr));
    if (font.ok()) GetTextFaceW(dc, LF_FACESIZE, face);
}

// Text at pts in a rectangle from (left, y) to (right, bottom): its height; drawn when draw.
int64_t textBlock(HDC dc, const LOGFONTW& lf, const std::u16string& text, int left, int64_t y,
                  int right, int bottom, UINT format, bool draw) {
    FontScope font(dc, lf);
    if (!font.ok()) return 0;
    RECT r{left, LONG(std::min<int64_t>(y, INT32_MAX)), right, bottom};
    RECT measure = r;
    const INT height =
        DrawTextW(dc, text.c_str(), INT(text.size()), &measure, format | DT_CALCRECT);
    if (draw) DrawTextW(dc, text.c_str(), INT(text.size()), &r, format);
    return height;
}

// What every page of one layout pass shares.
struct PagePass {
    const ScriptPrintJob* job;
    HDC dc;
    const char16_t* face;  // the printer's roman face
};

// Lays out page from row first on the pass's context, drawing it when draw: the row after the
// page's last.
int32_t layoutPage(const PagePass& pass, int32_t page, int32_t first, bool draw) {
    const ScriptPrintJob& job = *pass.job;
    HDC dc = pass.dc;
    const int dpi = job.device.dpi;
    const int r = dpi;  // one-inch margins
    const int right = std::max(r, job.device.width - r);
    const int bottom = std::max(r, job.device.height - r);
    int64_t y = r;
    if (draw) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    if (!job.title.empty()) {
        char16_t titleFace[LF_FACESIZE] = {};
        FontDialogFaceName(titleFace);
        const int pts = page == 1 ? kTitlePointsFirst : kTitlePointsLater;
        y += textBlock(dc, logFont(pts, dpi, FW_BOLD, FF_SWISS, titleFace), job.title, r, y, right,
                       int(std::min<int64_t>(y + r, bottom)), DT_NOPREFIX | DT_SINGLELINE, draw);
    }
    if (page == 1 && !job.comment.empty()) {
        y += points(kCommentGapPoints, dpi);
        // The comment runs down to the bottom margin, wrapped between the side margins.
        y += textBlock(dc, logFont(kCommentPoints, dpi, FW_NORMAL, FF_ROMAN, pass.face),
                       job.comment, r, y, right, bottom, DT_NOPREFIX | DT_WORDBREAK, draw);
    }
    y += points(kRowsGapPoints, dpi);

    const MfsStyle style{
        int16_t(FontTableFind(pass.face) + 1), kRowPoints, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    DrawPort port{};
    MfsRenderContext rc{};
    DrawPortInitTextContext(&port, &style, &rc, dc, 0);
    const Rect16 clip{int16_t(std::clamp(r, 0, 32767)), int16_t(std::clamp(r, 0, 32767)),
                      int16_t(std::clamp(right, 0, 32767)), int16_t(std::clamp(bottom, 0, 32767))};
    int32_t row = first;
    for (; row <= job.rows; ++row) {
        MfsNode* tree = ScriptModel().RowMarkup(row);
        if (!tree) {
            y += points(kSeparatorPoints, dpi);
            continue;
        }
        rc.style = style;
        MfsLayout(&rc, tree);
        const int64_t end = y + tree->ascent + tree->descent + points(kRowGapPoints, dpi);
        // A row that passes the bottom margin starts the next page, unless no row is on this
        // page yet: then it stays here alone, clipped, so the layout advances.
        if (end > bottom && row > first) {
            MfsFreeTree(tree);
            break;
        }
        if (draw && port.graphics) {
            rc.style = style;
            rc.x = int16_t(std::clamp(r, 0, 32767));
            rc.baseline = int16_t(std::clamp<int64_t>(y + tree->ascent, -30000, 30000));
            const int saved = SaveDC(port.dc);
            IntersectClipRect(port.dc, clip.left, clip.top, clip.right, clip.bottom);
            MfsDraw(&rc, tree, &clip);
            RestoreDC(port.dc, saved);
        }
        MfsFreeTree(tree);
        y = end;
        if (end > bottom) {
            ++row;
            break;
        }
    }
    DrawPortFree(&port);
    return row;
}

// Lays out pages 1 to page on dc, drawing page when draw. The rows of page.
ScriptPrintPageInfo layoutUpTo(const ScriptPrintJob* job, HDC dc, int32_t page, bool draw) {
    char16_t face[LF_FACESIZE] = {};
    printerFace(dc, job->device.dpi, face);
    const PagePass pass{job, dc, face};
    PrintScaleScope scale(job->device);
    int32_t first = 1;
    for (int32_t p = 1;; ++p) {
        const int32_t next = layoutPage(pass, p, first, draw && p == page);
        if (p >= page || next > job->rows) return {first, next, next <= job->rows};
        first = next;
    }
}

// A measuring context for the layout passes that draw nothing.
class ScratchDc {
  public:
    ScratchDc() : dc_(CreateCompatibleDC(nullptr)) {}
    ~ScratchDc() {
        if (dc_) DeleteDC(dc_);
    }
    ScratchDc(const ScratchDc&) = delete;
    ScratchDc& operator=(const ScratchDc&) = delete;
    HDC get() const { return dc_; }

  private:
    HDC dc_;
};

}  // namespace

int32_t ScriptPrintBegin(ScriptPrintJob* job, const PrintDeviceInfo& device) {
    job->device = device;
    job->device.dpi = std::max(device.dpi, 1);
    ScratchDc scratch;
    job->pageCount = 1;
    if (!scratch.get()) return job->pageCount;
    // One pass from page 1 to the end: each page's first row follows the previous page's last.
    char16_t face[LF_FACESIZE] = {};
    printerFace(scratch.get(), job->device.dpi, face);
    const PagePass pass{job, scratch.get(), face};
    PrintScaleScope scale(job->device);
    int32_t first = 1;
    for (int32_t p = 1;; ++p) {
        const int32_t next = layoutPage(pass, p, first, false);
        if (next > job->rows) {
            job->pageCount = p;
            break;
        }
        first = next;
    }
    return job->pageCount;
}

bool ScriptPrintPage(ScriptPrintJob* job, HDC dc, int32_t page) {
    if (page < 1 || page > job->pageCount || !dc) return false;
    layoutUpTo(job, dc, page, true);
    return true;
}

ScriptPrintPageInfo ScriptPrintLayoutOf(const ScriptPrintJob* job, int32_t page) {
    ScratchDc scratch;
    if (!scratch.get() || page < 1) return {1, 1, false};
    return layoutUpTo(job, scratch.get(), page, false);
}
