// The menu button, which pops a menu of its owner's texts, and the drawn pop-up menu of formulas,
// texts and symbols with its own loop; the symbol menu and the formula pop-up run on it. See
// mfsctrls.h.
#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/popupwin.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/dlgbuild.h"
#include "app/docview.h"
#include "app/menubuild.h"
#include "app/menubutton.h"
#include "app/mfsctrls.h"
#include "app/mfsimage.h"
#include "app/mfsmenu.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "draw/fonttable.h"
#include "draw/portgdi.h"
#include "draw/textout.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"

using mfsctrls::repaintOnFocus;
using mfsctrls::SurfacePort;

namespace {

// Runs two kinds of modal menu and reports the choice. A button press builds rows, shows a toolkit
// menu and sends the chosen command to the parent window. The drawn menu measures its items,
// arranges and places a window, then runs a nested event loop until end() stores the result that
// Track returns. Cells, formula copies and ascents run parallel to the items, so measuring must
// come before arranging and painting. This pointer names the innermost drawn menu; Track saves and
// restores it so that menus can nest.
CMfsMenu* shownMenu = nullptr;

inline constexpr int kSymbolCell = 20;  // a symbol item's width and height
inline constexpr int kMenuTreeSize = 13;

wxFont menuFont() {
    return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

// The style the menu's formulas are drawn in: the dialog face in colour c.
MfsStyle menuStyle(const wxColour& c) {
    // The font index and the three colour channels are stored one higher than their plain values.
    // White therefore becomes 256 per channel, which needs the 16-bit fields.
    char16_t face[32] = {};
    FontPreferredUi(face);
    return MfsStyle{int16_t(FontTableFind(face) + 1),
                    kMenuTreeSize,
                    1,
                    1,
                    1,
                    1,
                    1,
                    int16_t(c.Red() + 1),
                    int16_t(c.Green() + 1),
                    int16_t(c.Blue() + 1),
                    0};
}

}  // namespace

CMenuButton::CMenuButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                         const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The base constructor gets no label, so this call both stores it and derives the mnemonic.
    SetLabel(label);
    Bind(wxEVT_PAINT, &CMenuButton::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CMenuButton::onLeftDown, this);
    // The second of two quick clicks arrives as a double click instead of a button-down; without
    // this binding it would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CMenuButton::onLeftDown, this);
    Bind(wxEVT_KEY_UP, &CMenuButton::onKeyUp, this);
    repaintOnFocus(this);
}

CMenuButton::CMenuButton(wxWindow* parent, wxWindowID id, const wxString& label,
                         std::vector<std::pair<int, wxString>> items, const wxPoint& pos,
                         const wxSize& size)
    : CMenuButton(parent, id, label, pos, size) {
    std::vector<std::u16string> texts;
    for (size_t k = 0; k < items.size(); ++k) {
        // Only the first id is kept and Press counts on from it, so the given ids must rise by one
        // without gaps, separators included: 40, 41, 42.
        wxASSERT_MSG(items[k].first == items[0].first + int(k), "menu button ids not consecutive");
        texts.push_back(WxToWide(items[k].second));
    }
    SetItems(std::move(texts), items.empty() ? 0 : items[0].first);
}

CMenuButton* CMenuButtonReplaceOwner(wxWindow* dialog, int id,
                                     std::vector<std::pair<int, wxString>> items) {
    wxWindow* owner = DlgControl(dialog, id);
    if (!owner) return nullptr;
    // A control that is already a menu button only gets new items, so a repeated call does not
    // build a second button.
    if (auto* existing = dynamic_cast<CMenuButton*>(owner)) {
        std::vector<std::u16string> texts;
        for (const auto& item : items) texts.push_back(WxToWide(item.second));
        existing->SetItems(std::move(texts), items.empty() ? 0 : items[0].first);
        return existing;
    }
    // Place, visibility, enabled state and label are read before the old control gives up its
    // place to the new button.
    const wxRect r = owner->GetRect();
    const bool shown = owner->IsShown();
    const bool enabled = owner->IsEnabled();
    const wxString label = owner->GetLabel();
    auto* button = new CMenuButton(dialog, DlgWindowId(id), label, std::move(items),
                                   r.GetPosition(), r.GetSize());
    DlgTakeOwnerPlace(owner, button);
    button->Enable(enabled);
    button->Show(shown);
    return button;
}

void CMenuButton::SetItems(std::vector<std::u16string> texts, int firstCommandId) {
    // No repaint is needed, because the face shows the label and never the items; the next Press
    // reads the new texts.
    items_ = std::move(texts);
    firstCommandId_ = firstCommandId;
}

void CMenuButton::SetArrowEnabled(bool enabled) {
    if (arrowEnabled_ == enabled) return;
    arrowEnabled_ = enabled;
    Refresh(false);
}

bool CMenuButton::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    // The disabled face is engraved, so the button is painted anew here; the base class's answer,
    // whether the state changed, is passed on.
    Refresh(false);
    return changed;
}

void CMenuButton::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    // onKeyUp compares against this stored character only, so it has to be renewed with each
    // label.
    mnemonic_ = MenuButtonMnemonic(WxToWide(label));
    Refresh(false);
}

wxSize CMenuButton::DoGetBestSize() const {
    wxClientDC dc(const_cast<CMenuButton*>(this));
    dc.SetFont(GetFont());
    const wxSize t = dc.GetTextExtent(wxControl::RemoveMnemonics(GetLabel()));
    // A text of 50 by 12 pixels gives 50 + 18 + 22 + 6 = 96 wide and max(22, 24) = 24 high.
    return wxSize(t.x + kMenuButtonTextIndent + kMenuButtonArrowWidth + 6, std::max(t.y + 10, 24));
}

static wxColour roleColour(MenuButtonColor role) {
    switch (role) {
        case MenuButtonColor::kFace:
            return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        case MenuButtonColor::kHighlight:
            return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
        case MenuButtonColor::kShadow:
            return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
        case MenuButtonColor::kWhite:
            return *wxWHITE;
        case MenuButtonColor::kText:
            return wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT);
        case MenuButtonColor::kGrayText:
            return wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
        case MenuButtonColor::kBlack:
        // The painting code tests the shadow roles for kNone before asking for a colour, so the
        // black returned for it is not drawn.
        case MenuButtonColor::kNone:
            break;
    }
    return *wxBLACK;
}

static wxRect toRect(const RECT& r) {
    // The right and bottom edges of a RECT lie just outside it, so the plain differences are the
    // width and height.
    return wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A 3-D frame: light at top and left, dark at bottom and right.
static void frame3d(wxDC& dc, const RECT& r, const wxColour& light, const wxColour& dark) {
    dc.SetPen(wxPen(light));
    // DrawLine leaves out its end point. Each line therefore starts on or runs past the corner it
    // must cover, and the last one goes to r.right to fill the bottom right pixel. It also turns
    // the bottom left pixel dark, which the first line had drawn light.
    dc.DrawLine(r.left, r.bottom - 1, r.left, r.top);
    dc.DrawLine(r.left, r.top, r.right - 1, r.top);
    dc.SetPen(wxPen(dark));
    dc.DrawLine(r.right - 1, r.top, r.right - 1, r.bottom - 1);
    dc.DrawLine(r.left, r.bottom - 1, r.right, r.bottom - 1);
}

void CMenuButton::DrawFace(wxDC& dc, const wxRect& item, bool enabled, bool focused,
                           const wxString& text, int arrowWidth) {
    const RECT r{item.x, item.y, item.x + item.width, item.y + item.height};
    const MenuButtonFace f = MenuButtonLayout(r, focused, arrowWidth);
    // The arrow flag is passed as true because only the text roles are used here; onPaint draws
    // the arrow over this face.
    const MenuButtonPaint paint = MenuButtonColors(enabled, true);
    const wxColour face = roleColour(MenuButtonColor::kFace);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(face));
    dc.DrawRectangle(item);
    frame3d(dc, f.outer, roleColour(MenuButtonColor::kHighlight), *wxBLACK);
    frame3d(dc, f.inner, face, roleColour(MenuButtonColor::kShadow));
    const wxRect area = toRect(f.text);
    if (area.width > 0 && !text.empty()) {
        const wxString shown =
            wxControl::Ellipsize(wxControl::RemoveMnemonics(text), dc, wxELLIPSIZE_END, area.width);
        const int y = area.y + (area.height - dc.GetCharHeight()) / 2;
        // The clip is one pixel larger than the text area on each side, leaving room for the
        // engraved copy drawn one pixel right and down.
        wxDCClipper clip(dc, wxRect(area).Inflate(1));
        // The white copy goes first so that the grey text covers it, leaving white only along the
        // lower right edges.
        if (paint.textShadow != MenuButtonColor::kNone) {
            dc.SetTextForeground(roleColour(paint.textShadow));
            dc.DrawText(shown, area.x + 1, y + 1);
        }
        dc.SetTextForeground(roleColour(paint.text));
        dc.DrawText(shown, area.x, y);
    }
    if (focused) {
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(*wxBLACK_PEN);
        // This outline fills the last column and row, which MenuButtonLayout left free by
        // shrinking the outer frame of a focused item.
        dc.DrawRectangle(item);
        dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
        dc.DrawRectangle(toRect(f.focus));
    }
}

void CMenuButton::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    const wxRect item(GetClientSize());
    const bool enabled = IsEnabled();
    DrawFace(dc, item, enabled, HasFocus(), GetLabel(), kMenuButtonArrowWidth);
    const RECT r{item.x, item.y, item.x + item.width, item.y + item.height};
    // The arrow's points depend on the item alone, so laying out as unfocused gives the same arrow
    // in both states.
    const MenuButtonFace f = MenuButtonLayout(r, false, kMenuButtonArrowWidth);
    const MenuButtonPaint paint = MenuButtonColors(enabled, arrowEnabled_);
    wxPoint points[3];
    for (int i = 0; i < 3; ++i) points[i] = wxPoint(f.arrow[i].x, f.arrow[i].y);
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (paint.arrowShadow != MenuButtonColor::kNone) {
        dc.SetBrush(wxBrush(roleColour(paint.arrowShadow)));
        // The offset of 1, 1 puts the white copy right of and below the arrow, which is then
        // painted over it.
        dc.DrawPolygon(3, points, 1, 1);
    }
    dc.SetBrush(wxBrush(roleColour(paint.arrow)));
    dc.DrawPolygon(3, points);
}

void CMenuButton::onLeftDown(wxMouseEvent&) {
    if (!IsEnabled()) return;
    // Focus is taken first because Press does not return until the menu is closed and the owner's
    // command has run.
    SetFocus();
    Press();
}

void CMenuButton::onKeyUp(wxKeyEvent& event) {
    if (!IsEnabled()) return;
    const wxChar key = event.GetUnicodeKey();
    // The typed character goes through the same folding as the caption: 'p' becomes "&p" and gives
    // 'P'. A typed "&" makes "&&", which gives 0 and so cannot match a mnemonic.
    if (mnemonic_ && key != WXK_NONE &&
        MenuButtonMnemonic(std::u16string(u"&") + char16_t(key)) == mnemonic_) {
        Press();
        return;
    }
    event.Skip();
}

void CMenuButton::sendCommand(int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(this);
    // ProcessEvent runs the handlers before it returns, so the owner's command finishes while
    // Press still has MenuButtonActive set.
    GetParent()->GetEventHandler()->ProcessEvent(command);
}

void CMenuButton::Press() {
    // The menu runs an event loop of its own, so a click or key can come back here while it is
    // open; a second menu is refused.
    if (shown_) return;
    // The old value is kept instead of assuming 0, since a press may happen inside another
    // button's command.
    const int previous = MenuButtonActive;
    MenuButtonActive = 1;
    if (!MenuButtonOpensMenu(items_.size())) {
        // Without items the owner is told to open its own menu: a button with id 12 sends 2012.
        sendCommand(MenuButtonOwnCommand(DlgTemplateId(this)));
        MenuButtonActive = previous;
        return;
    }
    // Menu ids are the rows' positions, so command ids of any range cannot meet the toolkit's
    // stock ids.
    const std::vector<MenuButtonRow> rows =
        MenuButtonMenuRows(WxToWide(GetLabel()), items_, firstCommandId_);
    wxMenu menu;
    for (size_t i = 0; i < rows.size(); ++i) {
        const MenuButtonRow& row = rows[i];
        if (row.kind == MenuButtonRow::kSeparator) {
            menu.AppendSeparator();
            continue;
        }
        // The title keeps a visible text even from an empty caption (the toolkit refuses empty
        // labels).
        const wxString text = WxFromWide(row.text);
        // Ids are counted from 1 so that a choice is positive. The title is 1, the separator takes
        // up 2, and the first text is 3.
        wxMenuItem* item = menu.Append(int(i) + 1, text.empty() ? wxString(" ") : text);
        if (row.kind == MenuButtonRow::kTitle) item->Enable(false);
    }
    // A highlighted text is told to the parent as a menu highlight with its command id (-1 for
    // the title and when the menu closes), so that the owner can light what the text names.
    auto highlight = [this](int id) {
        wxMenuEvent lit(wxEVT_MENU_HIGHLIGHT, id);
        lit.SetEventObject(this);
        GetParent()->GetEventHandler()->ProcessEvent(lit);
    };
    // The handler borrows rows and highlight by reference; both are declared before the menu and
    // so outlive it.
    menu.Bind(wxEVT_MENU_HIGHLIGHT, [&rows, &highlight](wxMenuEvent& e) {
        const int i = e.GetMenuId() - 1;
        const bool text =
            i >= 0 && size_t(i) < rows.size() && rows[size_t(i)].kind == MenuButtonRow::kText;
        highlight(text ? rows[size_t(i)].id : -1);
    });
    // This points at a local menu and must be cleared before the function returns.
    shown_ = &menu;
    int chosen;
    {
        // The hold covers only the time the menu is open. It ends with this block, so the owner's
        // command runs after it.
        ModalSketchHold hold;
        chosen = GetPopupMenuSelectionFromUser(menu, wxPoint(0, 0));
    }
    shown_ = nullptr;
    // Sent whatever the outcome, so the owner's highlight is cleared before the command runs.
    highlight(-1);
    // A cancelled menu gives a negative number. With first command 500 and the texts A, "-", B,
    // choosing B returns 5, and rows[4] holds the id 502.
    if (chosen > 0 && size_t(chosen) <= rows.size() &&
        rows[chosen - 1].kind == MenuButtonRow::kText)
        sendCommand(rows[chosen - 1].id);
    MenuButtonActive = previous;
}

// ---- the drawn pop-up menu

// The menu's window: paints the items and turns pointer and keys into the menu's moves.
class MfsMenuWindow : public wxPopupWindow, public wxEventFilter {
  public:
    MfsMenuWindow(CMfsMenu* menu, wxWindow* parent)
        : wxPopupWindow(parent, wxBORDER_NONE), menu_(menu) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &MfsMenuWindow::onPaint, this);
        Bind(wxEVT_MOTION, &MfsMenuWindow::onMotion, this);
        Bind(wxEVT_LEFT_DOWN, &MfsMenuWindow::onDown, this);
        Bind(wxEVT_RIGHT_DOWN, &MfsMenuWindow::onDown, this);
        Bind(wxEVT_LEFT_UP, &MfsMenuWindow::onUp, this);
        Bind(wxEVT_RIGHT_UP, &MfsMenuWindow::onUp, this);
        // A window that captures the mouse must handle its loss. The menu then closes with nothing
        // chosen, since it would no longer see clicks outside itself.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { menu_->end(0); });
    }
    // Track fills this before showing the window; hit testing and painting index it in step with
    // the menu's items.
    MfsMenuGeometry geometry{};

    // Keys go to whichever window has the focus: the menu takes them all while it is open.
    int FilterEvent(wxEvent& event) override {
        const wxEventType t = event.GetEventType();
        // A char hook that is processed is not followed by a key-down, so one key press moves the
        // menu once.
        if (t == wxEVT_CHAR_HOOK || t == wxEVT_KEY_DOWN) {
            onKey(static_cast<wxKeyEvent&>(event).GetKeyCode());
            return Event_Processed;
        }
        // Releases and characters are swallowed too. Otherwise a letter released over an open menu
        // could press a focused CMenuButton, which acts on key-up.
        if (t == wxEVT_KEY_UP || t == wxEVT_CHAR) return Event_Processed;
        return Event_Skip;
    }

  private:
    int hit(const wxPoint& p) const { return MfsMenuHit(geometry, menu_->cells_, POINT{p.x, p.y}); }
    void onMotion(wxMouseEvent& e) {
        const int i = hit(e.GetPosition());
        // Moving off the items keeps the last hot item, so the arrow keys can go on from there.
        if (i >= 0) menu_->setHot(i);
    }
    void onDown(wxMouseEvent& e) {
        // The mouse capture brings presses outside the window here as well; those close the menu.
        // A press inside waits for its release.
        if (!wxRect(GetClientSize()).Contains(e.GetPosition())) menu_->end(0);
    }
    void onUp(wxMouseEvent& e) {
        const int i = hit(e.GetPosition());
        // The release alone makes the choice, so dragging onto an item and letting go picks it. A
        // greyed item leaves the menu open.
        if (i >= 0 && !menu_->items_[size_t(i)].greyed) menu_->end(menu_->items_[size_t(i)].id);
    }
    void onKey(int key) {
        // In the symbol menu columns_ is 8, so Right and Left ask for a step of 8 items and Down
        // and Up for a step of 1.
        const int every = menu_->columns_;
        int delta = 0;
        switch (key) {
            case WXK_ESCAPE:
                menu_->end(0);
                return;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER: {
                const int i = menu_->hotIndex_;
                if (i >= 0 && !menu_->items_[size_t(i)].greyed)
                    menu_->end(menu_->items_[size_t(i)].id);
                return;
            }
            case WXK_DOWN:
                delta = 1;
                break;
            case WXK_UP:
                delta = -1;
                break;
            case WXK_RIGHT:
                delta = every;
                break;
            case WXK_LEFT:
                delta = -every;
                break;
            default:
                // Other keys change nothing here, but FilterEvent still keeps them from the
                // focused window.
                return;
        }
        // A negative answer means there is nowhere to move, and the hot item stays.
        const int to = MfsMenuStep(menu_->cells_, menu_->hotIndex_, delta, every);
        if (to >= 0) menu_->setHot(to);
    }
    void onPaint(wxPaintEvent&);

    CMfsMenu* menu_;
};

void MfsMenuWindow::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_MENU);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_MENUTEXT);
    const wxColour hiBack = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxColour hiText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const auto& items = menu_->items_;
    auto colourOf = [&](size_t i) {
        // Grey is tested first, so a greyed item keeps its grey text even on the highlight bar.
        if (items[i].greyed) return grey;
        return int(i) == menu_->hotIndex_ ? hiText : text;
    };
    // Backgrounds, formulas and symbols on an image through the drawing port; plain texts, check
    // marks and separators through the toolkit on top.
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, size.x), std::max(1, size.y));
    cairo_t* cr = cairo_create(image);
    auto fill = [cr](const wxColour& c, double x, double y, double w, double h) {
        cairo_set_source_rgb(cr, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
    };
    fill(back, 0, 0, size.x, size.y);
    if (menu_->hotIndex_ >= 0) {
        const RECT& r = geometry.items[size_t(menu_->hotIndex_)];
        fill(hiBack, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // The backgrounds are finished before SurfacePort draws on the same image.
    cairo_destroy(cr);
    cairo_surface_mark_dirty(image);
    {
        SurfacePort port(image, menuStyle(text));
        // When the port could not be set up, formulas and symbols are left out, while backgrounds
        // and plain texts still appear.
        for (size_t i = 0; port.ok() && i < items.size(); ++i) {
            const RECT& r = geometry.items[i];
            MfsRenderContext* rc = port.context();
            // The style is set afresh for each item: it carries the colour, and a symbol before
            // this one may have left the size at 14.
            rc->style = menuStyle(colourOf(i));
            if (menu_->trees_[i]) {
                rc->x = int16_t(r.left + kMfsMenuCheckWidth + 3);
                // The ascent comes from measure(), so the highest part of the formula stays inside
                // the cell: top 40 and ascent 12 put the baseline at 53.
                rc->baseline = int16_t(r.top + menu_->ascents_[i] + 1);
                MfsDraw(rc, menu_->trees_[i], nullptr);
            } else if (items[i].symbol > 0 && items[i].symbol <= 260) {
                rc->style.size = 14;
                // Begin and End form a pair around the metrics and symbol calls, and the text
                // style must be set before the metrics are read.
                DrawPortBeginGdi(rc);
                DrawPortSetTextStyle(rc);
                int ascent = 0, descent = 0, leading = 0;
                DrawPortTextMetrics(rc, &ascent, &descent, &leading);
                rc->x = int16_t(r.left + 5);
                rc->baseline = int16_t(r.top + 15);
                DrawPortDrawSymbol(rc, items[i].symbol, ascent, descent);
                DrawPortEndGdi(rc);
            }
        }
    }
    // Cairo must finish its pending drawing before the image is used as a source.
    cairo_surface_flush(image);
    auto* target = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
    if (target) {
        // Save and restore keep the image from staying behind as the source of the toolkit's own
        // context.
        cairo_save(target);
        cairo_set_source_surface(target, image, 0, 0);
        cairo_paint(target);
        cairo_restore(target);
    }
    cairo_surface_destroy(image);

    dc.SetFont(menuFont());
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT& r = geometry.items[i];
        const wxColour c = colourOf(i);
        if (menu_->cells_[i].separator) {
            const int y = (r.top + r.bottom) / 2;
            dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
            dc.DrawLine(r.left + 1, y, r.right - 1, y);
            continue;
        }
        // Formulas and symbols came with the image, so only plain texts are written here, with the
        // same left offset as the formulas.
        if (!menu_->trees_[i] && items[i].symbol <= 0) {
            dc.SetTextForeground(c);
            dc.DrawText(WxFromWide(items[i].text), r.left + kMfsMenuCheckWidth + 3, r.top + 3);
        }
        // The mark is drawn for formula items too; their content starts kMfsMenuCheckWidth + 3
        // pixels in, which leaves room for it.
        if (items[i].checked) {
            // The check mark 2 pixels right and 4 down from the item's corner.
            dc.SetPen(wxPen(c, 2));
            const int x = r.left + 2, y = r.top + 4;
            dc.DrawLine(x + 1, y + 4, x + 4, y + 7);
            dc.DrawLine(x + 4, y + 7, x + 9, y + 1);
        }
    }
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(size));
}

CMfsMenu::CMfsMenu(std::vector<MfsMenuItem> items) : items_(std::move(items)) {}

CMfsMenu::~CMfsMenu() {
    // These are the copies made by measure(). The trees in the items belong to the caller and are
    // not freed here.
    for (MfsNode* t : trees_) MfsFreeTree(t);
}

CMfsMenu* CMfsMenu::Shown() {
    return shownMenu;
}

wxWindow* CMfsMenu::Window() const {
    return window_;
}

wxRect CMfsMenu::ItemScreenRect(size_t index) const {
    // The window exists only during Track, so at other times, or for an index past the end, the
    // rectangle is empty.
    if (!window_ || index >= window_->geometry.items.size()) return {};
    const RECT& r = window_->geometry.items[index];
    return wxRect(window_->ClientToScreen(wxPoint(r.left, r.top)),
                  wxSize(r.right - r.left, r.bottom - r.top));
}

void CMfsMenu::measure(wxWindow* window) {
    // The same menu can be tracked again, so the copies of the previous run are released before
    // new ones are made.
    for (MfsNode* t : trees_) MfsFreeTree(t);
    trees_.assign(items_.size(), nullptr);
    cells_.assign(items_.size(), MfsMenuCell{});
    ascents_.assign(items_.size(), 0);
    wxClientDC dc(window);
    dc.SetFont(menuFont());
    // One pixel is enough, because the port is used here for measuring only.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    {
        SurfacePort port(scratch, menuStyle(*wxBLACK));
        for (size_t i = 0; i < items_.size(); ++i) {
            const MfsMenuItem& item = items_[i];
            MfsMenuCell& cell = cells_[i];
            // Id 0 marks a separator, which is why 0 can also stand for nothing chosen in end()
            // and Track().
            if (item.id == 0) {
                cell = MfsMenuCell{0, kMfsMenuSeparatorHeight, true, false};
                continue;
            }
            if (item.symbol > 0) {
                cell = MfsMenuCell{kSymbolCell, kSymbolCell, false, item.greyed};
                continue;
            }
            // Layout stores its metrics in the tree: the menu lays out a copy of its own.
            if (item.tree && port.ok()) trees_[i] = MfsCopyTree(item.tree);
            // Without a tree, or when the port is not usable, the item is measured as plain text.
            if (trees_[i]) {
                MfsRenderContext* rc = port.context();
                rc->style = menuStyle(*wxBLACK);
                // The metrics read below must belong to the style just set, whatever values came
                // along with the copy.
                MfsMarkTreeDirty(trees_[i]);
                MfsLayout(rc, trees_[i]);
                ascents_[i] = trees_[i]->ascent;
                cell = MfsMenuTextCell(trees_[i]->width, trees_[i]->ascent, trees_[i]->descent);
            } else {
                wxCoord w = 0, h = 0, descent = 0;
                dc.GetTextExtent(WxFromWide(item.text), &w, &h, &descent);
                // The toolkit's height includes the descent: a height of 17 with descent 4 is
                // passed as 13 above the baseline and 4 below.
                cell = MfsMenuTextCell(w, h - descent, descent);
            }
            cell.greyed = item.greyed;
        }
    }
    cairo_surface_destroy(scratch);
}

void CMfsMenu::setHot(int index) {
    // Pointer motion within one item ends here, so the callback runs once per change and not once
    // per mouse event.
    if (index == hotIndex_) return;
    hotIndex_ = index;
    hot_ = index >= 0 ? items_[size_t(index)].id : 0;
    if (window_) window_->Refresh(false);
    tellHot(hot_);
}

// The hot-item callback reaches the model: it runs in the sketch the menu's loop holds.
void CMfsMenu::tellHot(int id) {
    // Without a callback the sketch is not entered at all.
    if (!onHot) return;
    SketchHoldEnter enter;
    onHot(id);
}

void CMfsMenu::end(int id) {
    // The first end counts. A capture loss or click that arrives later cannot replace the result.
    if (ended_) return;
    ended_ = true;
    result_ = id;
    // The menu's own loop, also when a loop nested in it (a dialog of a hot-item callback) runs.
    if (loop_) loop_->ScheduleExit();
}

int CMfsMenu::Track(wxWindow* window, const wxPoint& pos, int atItem) {
    // A menu already being tracked is refused, since its window, loop and result fields serve one
    // run at a time.
    if (!window || window_ || items_.empty()) return 0;
    measure(window);
    auto* w = new MfsMenuWindow(this, window);
    window_ = w;
    w->geometry = MfsMenuArrange(cells_, columns_);
    const wxPoint screen = window->ClientToScreen(pos);
    const int display = wxDisplay::GetFromPoint(screen);
    // A point on no display falls back to the first one, so there is always a work area to place
    // the menu in.
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    // GetRight and GetBottom name the last pixel inside, hence the + 1: an area from 0 that is
    // 1920 wide gives 1919 and a right edge of 1920.
    const RECT work{area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1};
    const POINT at = MfsMenuPlace(w->geometry, atItem, POINT{screen.x, screen.y}, work);
    w->SetSize(at.x, at.y, w->geometry.width, w->geometry.height);
    // The state of an earlier run is cleared before setHot and the capture below, either of which
    // may already change it.
    hot_ = 0;
    hotIndex_ = -1;
    ended_ = false;
    result_ = 0;
    CMfsMenu* const outer = shownMenu;
    shownMenu = this;
    // The item shown at the point starts hot, so the keys move on from it.
    if (atItem >= 0 && size_t(atItem) < items_.size() && !cells_[size_t(atItem)].separator)
        setHot(atItem);
    w->Show();
    // Paints the menu at once instead of waiting for the loop to start.
    w->Update();
    w->CaptureMouse();
    // A modal dialog's grab would send the pointer's events to the dialog: under one, the menu's
    // window takes the grab while it is open.
    GtkWidget* grabbed = gtk_grab_get_current() ? w->GetHandle() : nullptr;
    if (grabbed) gtk_grab_add(grabbed);
    // The filter sees the events of the whole program, so it is installed only while the menu is
    // open and removed before its window is destroyed.
    wxEvtHandler::AddFilter(w);
    {
        ModalSketchHold hold;
        wxGUIEventLoop loop;
        loop_ = &loop;
        // An end that came before the loop ran (a capture lost at once) leaves at once.
        if (!ended_) loop.Run();
        // The loop is a local object; clearing the pointer keeps a later end() from reaching it.
        loop_ = nullptr;
    }
    wxEvtHandler::RemoveFilter(w);
    if (grabbed) gtk_grab_remove(grabbed);
    // The capture may already be lost, and releasing one that is not held is an error in the
    // toolkit.
    if (w->HasCapture()) w->ReleaseMouse();
    shownMenu = outer;
    // Cleared before the window goes, so Window() and ItemScreenRect() never hand out one that is
    // being destroyed.
    window_ = nullptr;
    w->Hide();
    w->Destroy();
    // If an item was hot, the callback gets a final 0 so that its owner can undo the highlight.
    if (hot_) tellHot(0);
    return result_;
}

void MfsMenuItemsFromPopup(HMENU popup, const std::function<const MfsNode*(int)>& treeOf,
                           std::vector<MfsMenuItem>* items) {
    // Another kind of backend, or none, leaves the list as it was; otherwise the entries are added
    // behind those already in it.
    auto* menus = dynamic_cast<WxMenuBackend*>(MenuBarBackend());
    if (!menus || !popup) return;
    const int n = menus->Count(popup);
    for (int i = 0; i < n; ++i) {
        MenuEntry e;
        if (!menus->EntryAt(popup, i, &e)) continue;
        if (e.kind == MenuEntryKind::Separator) {
            items->push_back({0, u"", false, false});
            continue;
        }
        // The toolkit's entries do not keep the owner-drawn mark: an item without text is one.
        const MfsNode* tree = (e.ownerDrawn || e.text.empty()) && treeOf ? treeOf(e.id) : nullptr;
        // The tree is borrowed, not copied. It must live until Track has measured the menu and
        // made its own copy.
        items->push_back({e.id, e.text, !e.enabled, e.checked, tree});
    }
}

// The largest code, 0x103 or 259, stays within the limit of 260 up to which onPaint draws a
// symbol.
const int kSymbolMenuCodes[32] = {0x102, 0x100, 0x101, 0x5E,  0x7E, 0xBB, 0xBA, 0xB9,
                                  0xB3,  0xA3,  0xB8,  0x103, 0xB1, 0xB7, 0xD7, 0xA5,
                                  0xF2,  0xE5,  0xD5,  0xAE,  0xDE, 0x5C, 0x24, 0x22,
                                  0x61,  0x62,  0x67,  0x44,  0x64, 0x65, 0x71, 0x6A};

int SymbolMenuRun(wxWindow* window, const wxPoint& pos) {
    std::vector<MfsMenuItem> items;
    for (int code : kSymbolMenuCodes)
        items.push_back({2000 + code, u"", false, false, nullptr, code});
    CMfsMenu menu(std::move(items));
    menu.SetColumns(8);
    const int chosen = menu.Track(window, pos);
    // The 2000 added to each id is taken off again: code 0x5E is 94, runs as 2094 and is returned
    // as 94. A cancelled menu gives 0.
    return chosen > 0 ? chosen - 2000 : 0;
}

int UiFormulaPopupMenuShell(MfsNode* const* items, int count, int preselect, Point16 point) {
    SketchRecord* sketch = CurrentSketch ? CurrentSketch : FrontSketch;
    auto* view = sketch ? reinterpret_cast<CDVNView*>(sketch->view) : nullptr;
    // The menu needs a canvas to open on; without one, or without formulas, the answer is the same
    // -1 as for a cancelled menu.
    if (!items || count <= 0 || !view || !view->canvas) return -1;
    std::vector<MfsMenuItem> rows;
    // The list ends at the first null even when count is larger. Ids start at 1 because 0 would
    // make a separator, so index 0 runs as 1 and is returned as 0.
    for (int i = 0; i < count && items[i]; ++i)
        rows.push_back({i + 1, u"", false, i == preselect, items[i], 0});
    if (rows.empty()) return -1;
    CMfsMenu menu(std::move(rows));
    const POINT at = ViewSketchToPoint(view->core.geom, point);
    // An index outside the rows that were built falls back to the first. With 3 rows and preselect
    // 4, row 0 starts hot but no row is checked.
    const int shown = preselect >= 0 && preselect < int(menu.Count()) ? preselect : 0;
    const int chosen = menu.Track(view->canvas, wxPoint(at.x, at.y), shown);
    return chosen > 0 ? chosen - 1 : -1;
}
