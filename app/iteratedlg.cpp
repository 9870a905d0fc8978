// The Iterate dialog; see iteratedlg.h.
#include "app/iteratedlg.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>

#include "app/docview.h"
#include "app/dvndialog.h"
#include "app/imagepane.h"
#include "app/kerneldlg.h"
#include "app/wxtext.h"
#include "calc/iter.h"
#include "dialogs/iteratedlg.h"
#include "draw/drawport.h"
#include "kernel/sketchhold.h"
#include "kernel/strgroup.h"

namespace {

constexpr int kTableMargin = 4;  // the table's top-left corner inside its pane

class CIterateDlg;
// Set by the dialog's constructor and cleared by its destructor; the two table functions at the
// end of the file reach the pane through it.
CIterateDlg* openDialog = nullptr;

// The mapping table, drawn and hit-tested by the iteration.
class IterTablePane : public ImagePane {
  public:
    IterTablePane(CIterateDlg* dialog, int id, const wxRect& rect);
    bool AcceptsFocus() const override { return false; }
    void Redraw() override;

  private:
    void onMouse(wxMouseEvent& event);

    CIterateDlg* dialog_;
};

class CIterateDlg : public CDVNDialog {
  public:
    CIterateDlg(wxWindow* parent, const KernelDialogRequest& request)
        : CDVNDialog(request.callback, kIterateTemplate, request.data, true, parent),
          record_(static_cast<IterationCommandRecord*>(request.data)) {
        SetPositionFamily(DlgPositionFamily::kIterate);
        record_->paintCell = IterateDlgPaintCell;
        record_->paintUser = nullptr;
        Bind(wxEVT_CHAR_HOOK, &CIterateDlg::onCharHook, this);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { runMenu(kIterateDisplayId); },
            kIterateDisplayId);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { runMenu(kIterateStructuresId); },
            kIterateStructuresId);
        openDialog = this;
    }
    ~CIterateDlg() override {
        // A dialog made later may have taken the pointer over, so it is cleared just when it still
        // names this one.
        if (openDialog == this) openDialog = nullptr;
        // The record outlives the dialog; its paint hook must not reach a dialog that is gone.
        record_->paintCell = nullptr;
    }

    void OnInitDialog() override {
        // The pane takes the id and rectangle of the template's control. Without that control
        // table_ stays null, which is why the other methods test it.
        if (wxWindow* old = DlgControl(this, kIterateTableId)) {
            table_ = new IterTablePane(this, kIterateTableId, old->GetRect());
            DlgTakeOwnerPlace(old, table_);
        }
        static const DialogAnchor kAnchors[] = {
            {kIterateTableId, 0x11, 0},
            {kIterateSummaryId, 0x21, 0},
            {kIterateFrameId, 0x21, 0},
            {kIterateStructuresId, 0x24, 0},
            {kIterateDisplayId, 0x24, 0},
            {57670, 0x22, 0},
            {2, 0x22, 0},
            {1, 0x22, 0},
            {0, 0, 0},
        };
        SetAnchors(kAnchors, true);
        // Characters go to the focused control; each passes them to the dialog.
        Bind(wxEVT_CHAR, &CIterateDlg::onChar, this);
        // Key events do not travel from a child to its parent in wxWidgets, so each child needs
        // the handler. The loop runs after the table pane was put in, so the pane is covered too;
        // a control added later would not be.
        for (wxWindow* child : GetChildren()) child->Bind(wxEVT_CHAR, &CIterateDlg::onChar, this);
        fitTable();
    }

    bool DoDataExchange(DlgExchange* ctx) override {
        if (ctx->save) return true;  // the menus and keys change the record directly
        SketchHoldEnter scope;
        const bool ok = IterateDialogLoad(Controls(), *record_);
        if (auto* okButton = dynamic_cast<wxButton*>(DlgControl(this, 1))) {
            // The Enter key presses the default button, so a record that did not load as ready
            // moves the default from OK to Cancel.
            if (ok) {
                okButton->SetDefault();
            } else if (auto* cancel = dynamic_cast<wxButton*>(DlgControl(this, 2))) {
                cancel->SetDefault();
            }
        }
        // A load can follow a command or click that made the table larger, so the dialog is sized
        // before the table is drawn. Before OnInitDialog has made the pane there is nothing to do.
        if (table_) {
            fitTable();
            table_->Redraw();
        }
        return true;
    }

    IterationCommandRecord* Record() { return record_; }
    IterTablePane* Table() { return table_; }

    // Runs one of the iteration's commands and saves through the kernel callback.
    void RunCommand(int command) {
        SketchHoldEnter scope;
        // A lambda without captures converts to a plain function pointer, so the dialog travels
        // separately as the user argument.
        IterateDialogCommand(
            record_, command,
            [](void* user) { static_cast<CIterateDlg*>(user)->UpdateDataWithCallback(true); },
            this);
    }
    // A click (select) or a hover on the table at a pane point; true when a cell reacted.
    bool TableHit(const wxPoint& p, bool select) {
        SketchHoldEnter scope;
        // Point16 has 16-bit coordinates. A plain cast would wrap 40000 to -25536, a point on the
        // other side of the table; clamping gives 32767.
        const Point16 at{int16_t(std::clamp(p.x, -32768, 32767)),
                         int16_t(std::clamp(p.y, -32768, 32767))};
        // The margins must be the ones Redraw passes to IterTableDraw, or the cells tested would
        // be shifted against the cells drawn.
        if (!IterTableHitCell(record_, at, select ? 1 : 0, kTableMargin, kTableMargin))
            return false;
        // A hover changes nothing to save, so the kernel callback runs just for a click that a
        // cell took.
        if (select) UpdateDataWithCallback(true);
        return true;
    }

  protected:
    void OnPicked(int32_t out) override {
        // The table shows the images that picks name, so it is drawn again once the base class has
        // dealt with the pick.
        CDVNDialog::OnPicked(out);
        if (table_) table_->Redraw();
    }

  private:
    // Grows the dialog so that the table control holds the table's layout; true when it grew.
    bool fitTable() {
        if (!table_) return false;
        SketchHoldEnter scope;
        int w = 0, h = 0;
        IterTableLayout(record_, table_->Port(), &w, &h);
        const wxSize have = table_->GetClientSize();
        // A window that lies on no display gives wxNOT_FOUND; the first display's work area is
        // then the limit.
        const int index = wxDisplay::GetFromWindow(this);
        const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : unsigned(index)).GetClientArea();
        const wxSize size = GetSize();
        // The layout size excludes the margins, which are needed on both sides: a table of 300 by
        // 120 asks for a pane of 308 by 128. The answer is an increase, added to the size of the
        // whole dialog below.
        const DlgPoint grow =
            IterateDlgGrowth({have.x, have.y}, {w + 2 * kTableMargin, h + 2 * kTableMargin},
                             {size.x, size.y}, {area.width, area.height});
        if (grow.x == 0 && grow.y == 0) return false;
        SetSize(size.x + grow.x, size.y + grow.y);
        return true;
    }

    // Builds the menu from the record at each opening, so that its checks and disabled rows match
    // the current state, then passes the choice to RunCommand.
    void runMenu(int buttonId) {
        wxWindow* button = DlgControl(this, buttonId);
        if (!button) return;
        const int menuId =
            buttonId == kIterateDisplayId ? kIterateDisplayMenu : kIterateStructuresMenu;
        wxMenu menu;
        for (const IterateMenuItem& item : IterateDlgMenu(*record_, menuId)) {
            if (item.kind == IterateMenuItem::kSeparator) {
                menu.AppendSeparator();
                continue;
            }
            char16_t text[256] = {};
            StrGroupLoadW(kStrGroupKernelTexts, item.textItem, text, 256);
            std::u16string label(text);
            // The shortcut after the tab is shown, not registered: the dialog's keys run it.
            const size_t tab = label.find(u'\t');
            // Without a tab, find gives npos and substr keeps the whole text. With one, the name
            // and the shortcut are joined by four spaces, since wxWidgets would read text after a
            // tab as an accelerator.
            wxString shown = WxFromWide(label.substr(0, tab).c_str());
            if (tab != std::u16string::npos)
                shown += wxT("    ") + WxFromWide(label.substr(tab + 1).c_str());
            if (item.kind == IterateMenuItem::kHeader) {
                menu.Append(wxID_ANY, shown)->Enable(false);
                continue;
            }
            // The command number is shifted by the base to make a menu id, and the same base is
            // subtracted after the choice.
            const int id = kIterateMenuIdBase + item.command;
            // wxWidgets allows Check just on a checkable item, so a checked row is made as one and
            // the others stay plain.
            wxMenuItem* row =
                item.checked ? menu.AppendCheckItem(id, shown) : menu.Append(id, shown);
            if (item.checked) row->Check(true);
            row->Enable(item.enabled);
        }
        // The position is relative to the button's parent and the pop-up takes a point in the
        // dialog, so for a direct child the menu opens over the button's top-left corner.
        const wxPoint at = button->GetPosition();
        int chosen;
        {
            // The menu runs its own event loop, whose events can switch the current sketch. The
            // block ends the hold before RunCommand works on the record.
            ModalSketchHold hold;
            chosen = GetPopupMenuSelectionFromUser(menu, at);
        }
        // A menu closed without a choice returns wxID_NONE, which this range test turns away. The
        // last command itself is within the range.
        if (chosen >= kIterateMenuIdBase && chosen <= kIterateMenuIdBase + kIterateLastCommand)
            RunCommand(chosen - kIterateMenuIdBase);
    }

    void onCharHook(wxKeyEvent& event) {
        // The dialog sees this event before the focused control does, so an arrow or Delete can
        // run a command wherever the focus is. Keys not listed stay kOther.
        IterateKey key = IterateKey::kOther;
        switch (event.GetKeyCode()) {
            case WXK_BACK:
                key = IterateKey::kBack;
                break;
            case WXK_DELETE:
            case WXK_NUMPAD_DELETE:
                key = IterateKey::kDelete;
                break;
            case WXK_LEFT:
            case WXK_NUMPAD_LEFT:
                key = IterateKey::kLeft;
                break;
            case WXK_UP:
            case WXK_NUMPAD_UP:
                key = IterateKey::kUp;
                break;
            case WXK_RIGHT:
            case WXK_NUMPAD_RIGHT:
                key = IterateKey::kRight;
                break;
            case WXK_DOWN:
            case WXK_NUMPAD_DOWN:
                key = IterateKey::kDown;
                break;
            case WXK_NUMPAD_ADD:
                key = IterateKey::kPadPlus;
                break;
            case WXK_NUMPAD_SUBTRACT:
                key = IterateKey::kPadMinus;
                break;
            default:
                break;
        }
        // Ctrl+A by its key; other characters ("+", "-") come as the typed character below.
        const bool ctrlA = event.ControlDown() && event.GetKeyCode() == 'A';
        // The letter is passed by hand because the character event for Ctrl+A carries a control
        // code instead of 'A'. For other keys the character is 0.
        const int command = IterateDlgKeyCommand(key, ctrlA ? u'A' : 0, ctrlA);
        if (command < 0) {
            event.Skip();
            return;
        }
        // The event is not skipped here, so no character event follows and one press runs one
        // command.
        RunCommand(command);
    }
    // A typed character in any control of the dialog.
    void onChar(wxKeyEvent& event) {
        const wxChar typed = event.GetUnicodeKey();
        // A character beyond 16 bits becomes 0 instead of being cut to an unrelated one: 0x1F600
        // would turn into 0xF600.
        const char16_t ch = typed != WXK_NONE && typed < 0x10000 ? char16_t(typed) : 0;
        const int command = IterateDlgKeyCommand(IterateKey::kOther, ch, event.ControlDown());
        // A character that is no command goes on to the control it was typed in.
        if (command < 0) {
            event.Skip();
            return;
        }
        RunCommand(command);
    }

    IterationCommandRecord* record_;
    IterTablePane* table_ = nullptr;
};

IterTablePane::IterTablePane(CIterateDlg* dialog, int id, const wxRect& rect)
    : ImagePane(dialog, id, rect, wxFULL_REPAINT_ON_RESIZE), dialog_(dialog) {
    Bind(wxEVT_LEFT_DOWN, &IterTablePane::onMouse, this);
    // The second press of a quick pair arrives as a double click instead of a press, so without
    // this line it would be lost.
    Bind(wxEVT_LEFT_DCLICK, &IterTablePane::onMouse, this);
    Bind(wxEVT_MOTION, &IterTablePane::onMouse, this);
}

void IterTablePane::Redraw() {
    SketchHoldEnter scope;
    // The fill wipes the previous drawing and gives the margin the dialog's colour, so it must
    // come before the table is drawn.
    FillImage(GetParent()->GetBackgroundColour());
    IterTableDraw(&port_, dialog_->Record(), kTableMargin, kTableMargin);
    Refresh(false);
}

void IterTablePane::onMouse(wxMouseEvent& event) {
    if (event.GetEventType() == wxEVT_MOTION) {
        // With the left button down the test stops early: a drag asks no cell and shows the
        // default cursor.
        const bool reacts = !event.LeftIsDown() && dialog_->TableHit(event.GetPosition(), false);
        SetCursor(reacts ? ViewSetToolCursor(3) : wxNullCursor);
        return;
    }
    dialog_->TableHit(event.GetPosition(), true);
}

}  // namespace

wxDialog* CIterateDlgMake(wxWindow* parent, const KernelDialogRequest& request) {
    if (!request.data) return nullptr;  // nothing to edit
    return new CIterateDlg(parent, request);
}

uint32_t IterateDlgTablePixel(int x, int y) {
    // The dialog exists before OnInitDialog makes its pane, so both pointers are tested.
    return openDialog && openDialog->Table() ? openDialog->Table()->Pixel(x, y) : 0;
}

wxWindow* IterateDlgTablePane() {
    return openDialog ? openDialog->Table() : nullptr;
}
