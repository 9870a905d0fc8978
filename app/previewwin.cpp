// The print preview window; see previewwin.h.
#include "app/previewwin.h"

#include <cairo.h>
#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/bars.h"
#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/palettebar.h"
#include "app/printjob.h"
#include "app/printpreview.h"
#include "app/printshell.h"
#include "app/scriptbar.h"
#include "app/shellsvc.h"
#include "app/viewcore.h"
#include "app/wxtext.h"
#include "draw/viewscale.h"
#include "kernel/notify.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"

namespace {

constexpr int kTemplatePreviewBar = 237;
constexpr int kIdPrint = 58116;
constexpr int kIdNext = 58114;
constexpr int kIdPrev = 58115;
constexpr int kIdZoomIn = 58117;
constexpr int kIdZoomOut = 58118;
constexpr int kIdClose = 58112;
constexpr int kIdFit = 58119;
constexpr int kIdScale = 1252;
constexpr int kIdLarge = 1261;
constexpr int kStringCommandStopped = 61705;  // "Prekinuta naredba."
constexpr int kGap = 8;                       // pixels around and between the sheets
constexpr int kShadow = 3;

// A shown sheet: its page, the paper and the printable area in the page area's pixels, and the
// printable area's picture.
struct ShownSheet {
    int32_t page = 0;
    wxRect paper;
    wxRect printable;
    wxBitmap picture;
};

class PreviewPanel;
PreviewPanel* active = nullptr;

// The pages' area: paints the sheets it is given on grey, each with a shadow and a frame.
class PageArea : public wxWindow {
  public:
    explicit PageArea(wxWindow* parent)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &PageArea::onPaint, this);
    }
    std::vector<ShownSheet>* sheets = nullptr;

  private:
    void onPaint(wxPaintEvent&);
};

class PreviewPanel : public wxPanel {
  public:
    PreviewPanel(CMainFrame* frame, SketchRecord* sketch);
    ~PreviewPanel() override;
    // The bar was built and the sheet has a printable area.
    bool Made() const { return bar_ && device_.width > 0 && device_.height > 0; }
    // The frame's client set aside (what shows is remembered) and the preview over it.
    void TakeOver();
    // The rules' end, the frame's client back as it was, the front view repainted.
    void GiveBack();
    // The panel fills the frame's client.
    void FillFrame();
    // The layout fitted again, the pages counted, the shown sheets placed and drawn.
    void Relayout();
    void Click(wxPoint at);
    void Wheel(int rotation);
    PreviewShown Shown() const {
        return {bar_, area_, rec_.currentPage, rec_.pagesShown, rec_.job.pageCount, rec_.zoom};
    }

  private:
    bool live() const { return created_ && !ended_ && rec_.job.sketch; }
    static void sketchGoing(void* subject, void* user, int event);
    void layoutChildren();
    wxSize areaSize() const;
    double pixelsPerInch() const;
    std::vector<ShownSheet> placeSheets() const;
    void drawSheets(std::vector<ShownSheet>* sheets);
    // The sheets placed again at the same scale (a pan): the pictures are kept.
    void reposition();
    void freeSheets();
    void syncBar();
    void syncScrollBars();
    void onScaleText(wxCommandEvent& event);
    void onScroll(wxScrollEvent& event);

    CMainFrame* frame_;
    ViewPrintLayout print_;
    PreviewRecord rec_;
    PrintSheet sheet_;
    PrintDeviceInfo device_{};
    ListenerNode* listener_ = nullptr;
    wxPanel* bar_ = nullptr;
    PageArea* area_ = nullptr;
    wxScrollBar* vbar_ = nullptr;
    wxScrollBar* hbar_ = nullptr;
    wxTextCtrl* scaleBox_ = nullptr;
    wxCheckBox* large_ = nullptr;
    std::vector<ShownSheet> sheets_;
    wxPoint pan_{0, 0};    // zoomed in: the content's pixels scrolled off the top left
    bool centre_ = false;  // the next zoomed layout shows the sheet's middle
    bool created_ = false;
    bool ended_ = false;
    bool syncing_ = false;  // the panel itself writes the scale box
    // What the frame showed before.
    bool palette_ = false, format_ = false, notation_ = false, script_ = false, motion_ = false;
    bool client_ = false;
    std::vector<bool> menus_;
};

void PageArea::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    if (!sheets) return;
    for (const ShownSheet& s : *sheets) {
        dc.SetBrush(wxBrush(wxColour(64, 64, 64)));
        dc.DrawRectangle(s.paper.x + kShadow, s.paper.y + kShadow, s.paper.width, s.paper.height);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawRectangle(s.paper);
        dc.SetPen(*wxTRANSPARENT_PEN);
        if (s.picture.IsOk()) dc.DrawBitmap(s.picture, s.printable.GetTopLeft());
    }
}

// The picture of an RGB24 surface.
wxBitmap pictureOf(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    wxImage image(w, h, false);
    unsigned char* out = image.GetData();
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = uint8_t(row[x] >> 16);
            out[1] = uint8_t(row[x] >> 8);
            out[2] = uint8_t(row[x]);
        }
    }
    return wxBitmap(image);
}

PreviewPanel::PreviewPanel(CMainFrame* frame, SketchRecord* sketch)
    : wxPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), frame_(frame) {
    Hide();
    device_ = ShellPrintDevice(&sheet_);
    const DialogTemplate* t = ResFindDialog(kTemplatePreviewBar);
    if (!t || device_.width <= 0 || device_.height <= 0 || sheet_.width <= 0 || sheet_.height <= 0)
        return;
    bar_ = new wxPanel(this, wxID_ANY);
    bar_->SetClientSize(bar_->ConvertDialogToPixels(wxSize(t->w, t->h)));
    DialogBuild(bar_, *t);
    // The four pictures: the toolkit's stock art, beside the buttons' texts.
    const struct {
        int id;
        const char* art;
    } pictures[] = {{kIdNext, "gtk-go-forward"},
                    {kIdPrev, "gtk-go-back"},
                    {kIdZoomIn, "gtk-zoom-in"},
                    {kIdZoomOut, "gtk-zoom-out"}};
    for (const auto& p : pictures) {
        auto* button = dynamic_cast<wxButton*>(DlgControl(bar_, p.id));
        const wxBitmap picture = wxArtProvider::GetBitmap(p.art, wxART_BUTTON);
        if (button && picture.IsOk()) button->SetBitmap(picture);
    }
    scaleBox_ = dynamic_cast<wxTextCtrl*>(DlgControl(bar_, kIdScale));
    large_ = dynamic_cast<wxCheckBox*>(DlgControl(bar_, kIdLarge));
    area_ = new PageArea(this);
    area_->sheets = &sheets_;
    vbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    hbar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    vbar_->Hide();
    hbar_->Hide();

    // The record: the hold, the two extents, the layout set up on the sheet's device.
    print_.layout.zoom = 0;  // not set up
    PreviewCreate(&rec_, sketch, &print_, device_);
    created_ = true;
    listener_ = NotifyAdd(&sketch->listeners, this, sketchGoing);

    // The bar's commands; while the page lives (its destruction ends the preview soon after).
    auto on = [this](int id, std::function<void()> act) {
        bar_->Bind(
            wxEVT_BUTTON,
            [this, act](wxCommandEvent&) {
                if (live()) act();
            },
            DlgWindowId(id));
    };
    bar_->Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { PreviewEnd(); }, DlgWindowId(kIdClose));
    on(kIdPrint, [] {
        // The preview ends first; the print command runs once this click is done.
        PreviewEnd();
        wxTheApp->CallAfter([] { UiSendMainCommand(kCommandPrint); });
    });
    on(kIdNext, [this] {
        PreviewNextPage(&rec_);
        Relayout();
    });
    on(kIdPrev, [this] {
        PreviewPrevPage(&rec_);
        Relayout();
    });
    on(kIdZoomIn, [this] {
        PreviewZoomIn(&rec_);
        centre_ = true;
        Relayout();
    });
    on(kIdZoomOut, [this] {
        PreviewZoomOut(&rec_);
        centre_ = true;
        Relayout();
    });
    on(kIdFit, [this] {
        PreviewFitOnePage(&rec_);
        Relayout();
    });
    if (large_)
        large_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
            if (!live()) return;
            PreviewLargeClicked(&rec_, large_->GetValue());
            Relayout();
        });
    if (scaleBox_) scaleBox_->Bind(wxEVT_TEXT, &PreviewPanel::onScaleText, this);
    for (wxScrollBar* bar : {vbar_, hbar_}) {
        bar->Bind(wxEVT_SCROLL_CHANGED, &PreviewPanel::onScroll, this);
        bar->Bind(wxEVT_SCROLL_THUMBTRACK, &PreviewPanel::onScroll, this);
        bar->Bind(wxEVT_SCROLL_LINEUP, &PreviewPanel::onScroll, this);
        bar->Bind(wxEVT_SCROLL_LINEDOWN, &PreviewPanel::onScroll, this);
        bar->Bind(wxEVT_SCROLL_PAGEUP, &PreviewPanel::onScroll, this);
        bar->Bind(wxEVT_SCROLL_PAGEDOWN, &PreviewPanel::onScroll, this);
    }
    area_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Click(e.GetPosition()); });
    area_->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& e) { Wheel(e.GetWheelRotation()); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) {
        layoutChildren();
        if (!ended_) Relayout();
    });
}

PreviewPanel::~PreviewPanel() {
    if (active == this) active = nullptr;
    if (!ended_ && frame_->IsBeingDeleted()) {
        // The program ends with the preview up: only the hold and the scale are let go.
        ended_ = true;
        if (listener_) NotifyRemove(listener_);
        if (created_) PreviewDestroy(&rec_);
    }
    GiveBack();
    freeSheets();
}

void PreviewPanel::sketchGoing(void* subject, void* user, int event) {
    auto* panel = static_cast<PreviewPanel*>(user);
    if (subject && event != 1) return;
    // The list lets go of the node or the page is destroyed: the preview ends without it.
    panel->listener_ = nullptr;
    if (event == 1) {
        panel->rec_.job.sketch = nullptr;
        if (active == panel) wxTheApp->CallAfter([] { PreviewEnd(); });
    }
}

void PreviewPanel::TakeOver() {
    palette_ = frame_->Palette() && frame_->Palette()->IsShown();
    format_ = frame_->FormatBar() && frame_->FormatBar()->IsShown();
    notation_ = frame_->NotationBar() && frame_->NotationBar()->IsShown();
    script_ = frame_->ScriptBar() && frame_->ScriptBar()->IsShown();
    motion_ = frame_->MotionFrame() && frame_->MotionFrame()->IsShown();
    wxWindow* client = frame_->GetClientWindow();
    client_ = client && client->IsShown();
    if (palette_) frame_->Palette()->Hide();
    if (format_) frame_->FormatBar()->Hide();
    if (notation_) frame_->NotationBar()->Hide();
    if (script_) frame_->ScriptBar()->Hide();
    if (motion_) frame_->MotionFrame()->Hide();
    if (client_) client->Hide();
    // The menus take no commands while the preview shows.
    if (wxMenuBar* bar = frame_->GetMenuBar()) {
        menus_.clear();
        for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
            menus_.push_back(bar->IsEnabledTop(i));
            bar->EnableTop(i, false);
        }
    }
    FillFrame();
    Show();
    Relayout();
    if (scaleBox_) scaleBox_->SetFocus();
}

void PreviewPanel::GiveBack() {
    if (ended_) return;
    ended_ = true;
    if (listener_) NotifyRemove(listener_);
    listener_ = nullptr;
    SketchRecord* sketch = rec_.job.sketch;
    if (created_) PreviewDestroy(&rec_);
    created_ = false;
    Hide();
    if (wxMenuBar* bar = frame_->GetMenuBar())
        for (size_t i = 0; i < menus_.size() && i < bar->GetMenuCount(); ++i)
            bar->EnableTop(i, menus_[i]);
    if (wxWindow* client = frame_->GetClientWindow(); client && client_) client->Show();
    if (palette_) frame_->Palette()->Show();
    if (format_) frame_->FormatBar()->Show();
    if (notation_) frame_->NotationBar()->Show();
    if (script_) frame_->ScriptBar()->Show();
    if (motion_) frame_->MotionFrame()->Show();
    frame_->LayoutChildren();
    if (sketch && sketch == FrontSketch)
        if (auto* view = reinterpret_cast<CDVNView*>(sketch->view)) {
            ViewInvalidateAll(&view->core, sketch);
            if (view->canvas) view->canvas->SetFocus();
        }
}

void PreviewPanel::FillFrame() {
    SetSize(wxRect(wxPoint(0, 0), frame_->GetClientSize()));
    layoutChildren();
}

void PreviewPanel::layoutChildren() {
    if (!bar_) return;
    const wxSize size = GetClientSize();
    const int barHeight = bar_->GetSize().y;
    bar_->SetSize(0, 0, size.x, barHeight);
    const int v = vbar_->IsShown() ? vbar_->GetBestSize().x : 0;
    const int h = hbar_->IsShown() ? hbar_->GetBestSize().y : 0;
    const int areaHeight = std::max(size.y - barHeight - h, 1);
    area_->SetSize(0, barHeight, std::max(size.x - v, 1), areaHeight);
    if (v) vbar_->SetSize(size.x - v, barHeight, v, areaHeight);
    if (h) hbar_->SetSize(0, barHeight + areaHeight, std::max(size.x - v, 1), h);
}

wxSize PreviewPanel::areaSize() const {
    return area_ ? area_->GetClientSize() : wxSize(1, 1);
}

// Zoom state 0 fits the shown sheets into the area; state 2 is the sheet at its own size on the
// screen (at least twice the fitted size); state 1 lies half-way.
double PreviewPanel::pixelsPerInch() const {
    const wxSize a = areaSize();
    const int n = rec_.job.pageCount > 1 ? 2 : 1;
    const double across = (a.x - (n + 1.0) * kGap) / (n * sheet_.paperWidth);
    const double down = (a.y - 2.0 * kGap) / sheet_.paperHeight;
    const double fitted = std::max(1.0, std::min(across, down));
    if (rec_.zoom == 0) return fitted;
    const double actual = std::max(double(ScreenDpi), 2 * fitted);
    return rec_.zoom == 1 ? (fitted + actual) / 2 : actual;
}

std::vector<ShownSheet> PreviewPanel::placeSheets() const {
    std::vector<ShownSheet> out;
    const wxSize a = areaSize();
    const double s = pixelsPerInch();
    const int pw = int(std::lround(sheet_.paperWidth * s));
    const int ph = int(std::lround(sheet_.paperHeight * s));
    const int n = rec_.pagesShown;
    const int total = n * pw + (n - 1) * kGap;
    int x0, y0;
    if (rec_.zoom == 0) {
        x0 = std::max((a.x - total) / 2, kGap);
        y0 = std::max((a.y - ph) / 2, kGap);
    } else {
        x0 = pw + 2 * kGap <= a.x ? (a.x - pw) / 2 : kGap - pan_.x;
        y0 = ph + 2 * kGap <= a.y ? (a.y - ph) / 2 : kGap - pan_.y;
    }
    for (int i = 0; i < n; ++i) {
        const int32_t page = rec_.currentPage + i;
        if (page > rec_.job.pageCount) break;
        ShownSheet sheet;
        sheet.page = page;
        sheet.paper = wxRect(x0 + i * (pw + kGap), y0, pw, ph);
        sheet.printable =
            wxRect(sheet.paper.x + int(std::lround(sheet_.left * s)),
                   sheet.paper.y + int(std::lround(sheet_.top * s)),
                   int(std::lround(sheet_.width * s)), int(std::lround(sheet_.height * s)));
        out.push_back(sheet);
    }
    return out;
}

// Each sheet's printable area drawn by the print job on a printer context over its picture, the
// device's pixels mapped onto the picture's; the kernel's scale is neutral again afterwards.
void PreviewPanel::drawSheets(std::vector<ShownSheet>* sheets) {
    SketchRecord* sketch = rec_.job.sketch;
    for (ShownSheet& s : *sheets) {
        if (!sketch || s.printable.width <= 0 || s.printable.height <= 0) continue;
        cairo_surface_t* surface =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, s.printable.width, s.printable.height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        HDC dc = plat::CreatePrinterDC(cr, s.printable.width / sheet_.width, device_.dpi,
                                       SIZE{device_.width, device_.height});
        if (dc) {
            rec_.job.stopped = false;
            PrintJobPage(&rec_.job, dc, s.page);
            DeleteDC(dc);
        }
        cairo_destroy(cr);
        s.picture = pictureOf(surface);
        cairo_surface_destroy(surface);
    }
}

void PreviewPanel::freeSheets() {
    sheets_.clear();
}

void PreviewPanel::Relayout() {
    if (!created_ || ended_) return;
    SketchRecord* sketch = rec_.job.sketch;
    freeSheets();
    if (sketch) {
        // The layout fitted as the rules left it, on the page's extent of its extent mode.
        {
            PrintSketchScope scope(sketch);
            ViewScaleRecomputeExtent(print_.extentMode);
            ViewScaleSetPreview(0, &print_.layout, sketch);
        }
        PreviewSetPageCount(&rec_);
        syncScrollBars();
        layoutChildren();
        sheets_ = placeSheets();
        drawSheets(&sheets_);
        PrintJobEnd(&rec_.job);
    }
    syncBar();
    area_->Refresh();
}

void PreviewPanel::reposition() {
    std::vector<ShownSheet> placed = placeSheets();
    for (size_t i = 0; i < placed.size() && i < sheets_.size(); ++i) {
        sheets_[i].paper = placed[i].paper;
        sheets_[i].printable.SetPosition(placed[i].printable.GetPosition());
    }
    area_->Refresh();
}

void PreviewPanel::syncBar() {
    auto enable = [this](int id, bool on) {
        if (wxWindow* w = DlgControl(bar_, id)) w->Enable(on);
    };
    enable(kIdNext, PreviewNextEnabled(&rec_));
    enable(kIdPrev, PreviewPrevEnabled(&rec_));
    enable(kIdZoomIn, rec_.zoom < kPreviewZoomMax);
    enable(kIdZoomOut, rec_.zoom > 0);
    if (large_) {
        large_->Enable(PreviewLargeEnabled(&rec_));
        large_->SetValue(PreviewLargeChecked(&rec_));
    }
    if (scaleBox_) {
        const wxString shown = wxString::Format("%d", rec_.scale);
        long typed = 0;
        if (!scaleBox_->GetValue().ToLong(&typed) || typed != rec_.scale) {
            syncing_ = true;
            scaleBox_->ChangeValue(shown);
            scaleBox_->SetInsertionPointEnd();
            syncing_ = false;
        }
    }
}

// Zoom state 0: the vertical bar walks the pages (PreviewScrollState). Zoomed in: both bars pan
// over the sheet when it is larger than the area.
void PreviewPanel::syncScrollBars() {
    if (rec_.zoom == 0) {
        const PreviewScrollBar state = PreviewScrollState(&rec_);
        hbar_->Hide();
        vbar_->Show(state.shown);
        if (state.shown)
            vbar_->SetScrollbar(state.pos - state.min, 1, state.max - state.min + 1, 1);
        return;
    }
    vbar_->Show();
    hbar_->Show();
    layoutChildren();
    const wxSize a = areaSize();
    const double s = pixelsPerInch();
    const int cw = int(std::lround(sheet_.paperWidth * s)) + 2 * kGap;
    const int ch = int(std::lround(sheet_.paperHeight * s)) + 2 * kGap;
    if (centre_) pan_ = {(cw - a.x) / 2, (ch - a.y) / 2};
    centre_ = false;
    pan_.x = std::clamp(pan_.x, 0, std::max(cw - a.x, 0));
    pan_.y = std::clamp(pan_.y, 0, std::max(ch - a.y, 0));
    hbar_->SetScrollbar(pan_.x, std::min(a.x, cw), cw, std::max(a.x - 20, 1));
    vbar_->SetScrollbar(pan_.y, std::min(a.y, ch), ch, std::max(a.y - 20, 1));
}

void PreviewPanel::onScroll(wxScrollEvent& event) {
    if (!live()) return;
    if (rec_.zoom == 0) {
        if (event.GetEventObject() != vbar_) return;
        const PreviewScrollBar state = PreviewScrollState(&rec_);
        const int32_t before = rec_.currentPage;
        PreviewScrollTo(&rec_, state.min + vbar_->GetThumbPosition());
        if (rec_.currentPage != before) Relayout();
        return;
    }
    pan_ = {hbar_->GetThumbPosition(), vbar_->GetThumbPosition()};
    reposition();
}

void PreviewPanel::onScaleText(wxCommandEvent&) {
    if (syncing_ || !live()) return;
    const wxString text = scaleBox_->GetValue().Trim().Trim(false);
    // A box being retyped is empty (or a lone sign) for a moment: that is no value yet.
    if (text.empty() || text == "-") return;
    long value = 0;
    if (!text.ToLong(&value)) value = 0;
    value = std::clamp<long>(value, INT_MIN, INT_MAX);
    PreviewScaleChanged(&rec_, int32_t(value));
    Relayout();
}

void PreviewPanel::Click(wxPoint at) {
    if (!live()) return;
    // The point's place on its sheet, kept under the pointer after the zoom.
    double fx = 0.5, fy = 0.5;
    for (size_t i = 0; i < sheets_.size(); ++i) {
        const wxRect& r = sheets_[i].paper;
        if (!r.Contains(at)) continue;
        fx = double(at.x - r.x) / std::max(r.width, 1);
        fy = double(at.y - r.y) / std::max(r.height, 1);
        if (rec_.zoom == 0) rec_.currentPage = sheets_[i].page;
        break;
    }
    PreviewZoomClick(&rec_);
    if (rec_.zoom != 0) {
        const double s = pixelsPerInch();
        pan_ = {int(kGap + fx * sheet_.paperWidth * s - at.x),
                int(kGap + fy * sheet_.paperHeight * s - at.y)};
    } else {
        pan_ = {0, 0};
    }
    Relayout();
}

void PreviewPanel::Wheel(int rotation) {
    if (!live() || rotation == 0) return;
    if (rec_.zoom == 0) {
        if (rotation < 0)
            PreviewNextPage(&rec_);
        else
            PreviewPrevPage(&rec_);
        Relayout();
        return;
    }
    pan_.y += rotation < 0 ? 40 : -40;
    syncScrollBars();
    reposition();
}

}  // namespace

bool PreviewStart(CMainFrame* frame) {
    if (active) return true;
    SketchRecord* sketch = FrontSketch;
    if (!frame || !sketch || !sketch->view) return false;
    if (!PrintJobHasContent(sketch)) return false;
    auto* panel = new PreviewPanel(frame, sketch);
    if (!panel->Made()) {
        panel->GiveBack();
        panel->Destroy();
        char16_t text[256] = {};
        ResLoadString(kStringCommandStopped, text, 256);
        UiMessageBox(kMsgBoxOk, text, nullptr, 0, nullptr);
        return false;
    }
    active = panel;
    panel->TakeOver();
    return true;
}

wxWindow* PreviewWindow() {
    return active;
}

void PreviewEnd() {
    PreviewPanel* panel = active;
    if (!panel) return;
    active = nullptr;
    panel->GiveBack();
    // The running event may be the panel's own button: it goes once that is done.
    wxTheApp->ScheduleForDestruction(panel);
}

bool PreviewKey(int keyCode) {
    if (!active) return false;
    if (keyCode != WXK_ESCAPE) return false;
    PreviewEnd();
    return true;
}

void PreviewFit(CMainFrame* frame) {
    if (active && frame) active->FillFrame();
}

PreviewShown PreviewShownNow() {
    return active ? active->Shown() : PreviewShown{};
}
