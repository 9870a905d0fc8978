// The splash window; see splashwnd.h. Its face is one image composed without the toolkit (the
// picture with the credits as a translucent mask, app/splash.h), painted over white. Its timer
// is a timed kernel idle task, so the start-up splash's 15 s and the About box's 6 s and 30 ms
// steps run on the kernel's clock.
#include "app/splashwnd.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include <string>

#include "app/mfsctrls.h"
#include "app/splash.h"
#include "kernel/idletask.h"
#include "kernel/restable.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

constexpr int kStringLayout = 36910;
constexpr int kStringClickRect = 36911;

int startFlag = 1;
bool clickRecord = false;

std::u16string loadString(int id) {
    char16_t buffer[128];
    const int n = ResLoadString(uint32_t(id), buffer, 128);
    return std::u16string(buffer, size_t(n > 0 ? n : 0));
}

int onTimer(IdleTask* task, int phase);

class CSplashWnd;
CSplashWnd* splash = nullptr;  // the one splash window

class CSplashWnd : public wxFrame {
  public:
    CSplashWnd(wxWindow* parent, int mode, cairo_surface_t* picture)
        : wxFrame(parent, wxID_ANY, wxString(), wxDefaultPosition,
                  wxSize(cairo_image_surface_get_width(picture),
                         cairo_image_surface_get_height(picture)),
                  wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT),
          mode_(mode),
          picture_(picture) {
        const int width = cairo_image_surface_get_width(picture);
        const int height = cairo_image_surface_get_height(picture);
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetClientSize(width, height);
        SetCursor(wxCursor(wxCURSOR_ARROW));
        Centre();
        if (mode_ == kSplashModeStart)
            clickArea_ = SplashClickRectOf(loadString(kStringClickRect).c_str(), &clickRect_);
        IdleTaskInstallTimed(&timer_, onTimer,
                             mode_ == kSplashModeAbout ? kSplashAboutWaitMs : kSplashStartMs, 0);
        // Without a first page the window shows the picture alone.
        page_ = SplashPageParse(0);
        layout_ = SplashLayoutOf(loadString(kStringLayout).c_str(), mode_, width, height);
        Bind(wxEVT_PAINT, &CSplashWnd::onPaint, this);
    }
    ~CSplashWnd() override {
        // Also when the main window takes it along.
        if (splash == this) splash = nullptr;
        IdleTaskRemove(&timer_);
        if (page_) MfsFreeTree(page_);
        cairo_surface_destroy(picture_);
    }

    int mode() const { return mode_; }
    int page() const { return pageIndex_; }
    int32_t y() const { return y_; }
    int32_t x() const { return x_; }
    const MfsNode* tree() const { return page_; }
    const RECT* clickRect() const { return clickArea_ ? &clickRect_ : nullptr; }

    // Timer 1: the start-up splash closes; the About box starts scrolling, and each later run
    // moves the credits up one pixel.
    int Tick() {
        if (!scrolling_) {
            if (mode_ != kSplashModeAbout) {
                SplashClose();
                return 0;
            }
            scrolling_ = true;
            IdleTaskSetInterval(&timer_, kSplashScrollMs, kSplashScrollMs);
            return 1;
        }
        if (y_ != kSplashUnplaced) --y_;
        Refresh(false);
        return 1;
    }

    // Stops the timer at once; the window itself goes on the next idle pass.
    void Stop() { IdleTaskRemove(&timer_); }

  private:
    void onPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        MfsPaintOnImage(dc, wxRect(GetClientSize()), *wxWHITE, SplashCreditsStyle(),
                        [&](MfsRenderContext* rc, cairo_surface_t* image) {
                            const bool drawn = drawCredits(rc);
                            cairo_surface_flush(image);
                            cairo_surface_t* face =
                                SplashComposeFace(picture_, drawn ? image : nullptr, layout_);
                            cairo_t* cr = cairo_create(image);
                            cairo_set_source_rgb(cr, 1, 1, 1);
                            cairo_paint(cr);
                            if (face) {
                                cairo_set_source_surface(cr, face, 0, 0);
                                cairo_paint(cr);
                                cairo_surface_destroy(face);
                            }
                            cairo_destroy(cr);
                        });
    }

    // Lays out and draws the current page in black on the white image; a page scrolled out above
    // the scroll-top line gives way to the next, placed below the band. False without a page (a
    // page that cannot be read ends the credits).
    bool drawCredits(MfsRenderContext* rc) {
        if (!page_) return false;
        MfsLayout(rc, page_);
        int height = page_->ascent + page_->descent;
        y_ = SplashPageY(y_, layout_.text, page_->ascent, height);
        if (SplashPageGone(y_, height, layout_.scrollTop)) {
            MfsFreeTree(page_);
            pageIndex_ = SplashNextPage(pageIndex_);
            page_ = SplashPageParse(pageIndex_);
            if (!page_) return false;
            MfsLayout(rc, page_);
            height = page_->ascent + page_->descent;
            y_ = layout_.text.bottom + 1;
        }
        const int align = page_->type == kMfsColumn ? page_->typeParam : 0;
        x_ = SplashPageX(align, layout_.text, page_->width, page_->overhang);
        rc->x = int16_t(x_);
        rc->baseline = int16_t(y_);
        MfsDraw(rc, page_, nullptr);
        return true;
    }

    int mode_;
    cairo_surface_t* picture_;  // owned
    IdleTask timer_{};
    bool scrolling_ = false;
    bool clickArea_ = false;
    RECT clickRect_{};
    SplashLayout layout_{};
    MfsNode* page_ = nullptr;  // owned
    int pageIndex_ = 0;
    int32_t y_ = kSplashUnplaced;
    int32_t x_ = 0;  // the page's left edge when last drawn
};

int onTimer(IdleTask*, int) {
    return splash ? splash->Tick() : 0;
}

bool isOnSplash(wxEvent& event) {
    auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
    return window && splash && wxGetTopLevelParent(window) == splash;
}

}  // namespace

void SplashShow(wxWindow* parent, int mode) {
    if (splash || (mode == kSplashModeStart && !startFlag)) return;
    cairo_surface_t* picture = SplashPictureLoad(mode);
    if (!picture) return;
    const wxSize size(cairo_image_surface_get_width(picture),
                      cairo_image_surface_get_height(picture));
    splash = new CSplashWnd(parent, mode, picture);
    splash->Show();
    // A key pressed on the splash itself (it has the focus once shown): the toolkit makes no key
    // event of it for a window without a focusable child, nor does the window's key signal come,
    // so its first look at every event closes it on a key press, and the key goes no further.
    g_signal_connect(splash->GetHandle(), "event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer) -> gboolean {
                         if (event->type != GDK_KEY_PRESS) return FALSE;
                         SplashClose();
                         return TRUE;
                     }),
                     nullptr);
    // The toolkit sizes a borderless window once it is shown.
    splash->SetClientSize(size);
    splash->Centre();
    splash->Raise();
    splash->Update();
}

void SplashClose() {
    if (!splash) return;
    CSplashWnd* closing = splash;
    splash = nullptr;
    closing->Stop();
    wxWindow* parent = closing->GetParent();
    closing->Destroy();
    if (parent) parent->Update();
}

bool SplashFilterMessage(wxEvent& event) {
    if (!splash) return false;
    const wxEventType type = event.GetEventType();
    SplashInput input = SplashInput::Other;
    // A top-level window hears of a key first as its char hook.
    if (type == wxEVT_KEY_DOWN || type == wxEVT_CHAR_HOOK) {
        input = SplashInput::Key;
    } else if (type == wxEVT_LEFT_DOWN) {
        input = SplashInput::LeftButton;
    } else if (type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_AUX1_DOWN ||
               type == wxEVT_AUX2_DOWN) {
        input = SplashInput::OtherButton;
    }
    if (input == SplashInput::Other) return false;
    const bool onSplash = isOnSplash(event);
    POINT at{};
    if (input == SplashInput::LeftButton && onSplash) {
        const wxPoint p = static_cast<wxMouseEvent&>(event).GetPosition();
        auto* window = static_cast<wxWindow*>(event.GetEventObject());
        const wxPoint client = splash->ScreenToClient(window->ClientToScreen(p));
        at = POINT{client.x, client.y};
    }
    const SplashFilterResult result = SplashFilterDecide(input, onSplash, at, splash->clickRect());
    if (result.click) clickRecord = true;
    if (result.close) SplashClose();
    return result.consumed;
}

bool SplashTakeClick() {
    const bool taken = clickRecord;
    clickRecord = false;
    return taken;
}

void SplashSetStartFlag(int on) {
    startFlag = on;
}

wxWindow* SplashWindow() {
    return splash;
}

int SplashMode() {
    return splash ? splash->mode() : 0;
}

int SplashCreditsPage() {
    return splash ? splash->page() : -1;
}

int32_t SplashCreditsY() {
    return splash ? splash->y() : kSplashUnplaced;
}

int32_t SplashCreditsX() {
    return splash ? splash->x() : 0;
}

const MfsNode* SplashCreditsTree() {
    return splash ? splash->tree() : nullptr;
}
