// The formatted-text controls and the menu button of the dialogs: the formula button that shows a
// markup tree, the object-description field, the menu button that pops a menu of texts, and the
// pop-up menu of formatted items. Dialogs use these classes only, so that each gets its full
// drawing in one place. One source file per family: mfsbutton.cpp, mfsfield.cpp, menuctrls.cpp,
// mfslists.cpp; what they share is in mfsctrls.cpp.
#pragma once

#include <wx/button.h>
#include <wx/control.h>
#include <wx/dc.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/draglist.h"
#include "app/shellsvc.h"
#include "kernel/rect16.h"
#include "kernel/sketchhold.h"

struct FieldDescriptor;
struct GObj;
class SmartEdit;

struct MfsNode;
struct MfsStyle;
struct RichTextLink;
struct MfsRenderContext;
typedef struct _cairo_surface cairo_surface_t;

// A button that draws one markup tree: centred (or left or right aligned), wrapped to its width
// less 8 and drawn up to three steps smaller when it does not fit, else clipped. Framed, it looks
// like an edit box whose inside takes the focus colour while focused, with a highlight rectangle
// around the formula when there is one. Focus changes repaint it.
class CMfsButton : public wxControl {
  public:
    CMfsButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
               bool framed = false);
    ~CMfsButton() override;
    // Takes the tree (owned from now on; the previous one is freed) and repaints; null clears.
    // Whether a tree is set.
    bool SetContent(MfsNode* tree);
    const MfsNode* Content() const { return tree_; }
    // Takes the links and the tree they are bound to (both owned from now on; the previous ones
    // are freed) and repaints; the window is enabled only with links. With a handler the links
    // answer the pointer: hovered, pressed, and a press and release on the same link passes it to
    // the handler once.
    void SetLinkedContent(RichTextLink* links, MfsNode* tree);
    const RichTextLink* Links() const { return links_; }
    void SetLinkHandler(std::function<void(RichTextLink* link)> handler) {
        linkHandler_ = std::move(handler);
    }
    // The link under a point of the client area at the last paint, or null.
    RichTextLink* LinkAt(const wxPoint& point) const;
    // The style's font number (font table index + 1) and size; 0 or less: the window's font.
    void SetFontNumber(int font);
    void SetFontSize(int size);
    void SetAlignment(int alignment);  // 0 left, 1 centre, 2 right
    void SetWrap(bool wrap);
    void SetFocusColour(const wxColour& colour);
    wxColour FocusColour() const { return focusColour_; }
    bool Framed() const { return framed_; }
    bool AcceptsFocus() const override { return IsEnabled(); }
    // The formula's size with its margins (8 x 8 without one).
    wxSize IdealSize() const { return DoGetBestSize(); }
    // The steps smaller the last paint drew the formula (tests).
    int LastFitSteps() const { return lastSteps_; }
    // The formula's rectangle at the last paint, empty without content (tests).
    wxRect LastFormulaRect() const { return lastFormula_; }
    // Paints so far (tests).
    int PaintCount() const { return paints_; }
    // Paints the control on dc as it looks with or without the focus.
    void Render(wxDC& dc, bool focused);

  protected:
    wxSize DoGetBestSize() const override;

  private:
    void onPaint(wxPaintEvent& event);
    MfsStyle style() const;
    // The pointer at point with the left button down or not, for the links.
    void pointer(const wxPoint& point, bool down);
    void dropLinks();

    MfsNode* tree_ = nullptr;
    RichTextLink* links_ = nullptr;
    RichTextLink* activeLink_ = nullptr;  // the hovered or pressed link
    int32_t activeState_ = 0;             // LinkedTextActive's state
    std::function<void(RichTextLink*)> linkHandler_;
    wxPoint origin_;  // the formula's origin (left, baseline) at the last paint
    bool framed_ = false;
    int alignment_ = 1;
    int fontNumber_ = -1;
    int fontSize_ = -1;
    bool wrap_ = true;
    wxColour focusColour_ = *wxWHITE;
    int lastSteps_ = 0;
    wxRect lastFormula_;
    int paints_ = 0;
};

// Puts a formula button in place of a dialog's owner control of template id (same rectangle,
// same shown state); nothing when the control is missing or is one already.
void CMfsButtonReplaceOwner(wxWindow* dialog, int id);

// The formula of a sketch object in a framed formula button: pink while focused, font 1, size 13.
class CMFSGObjWnd : public CMfsButton {
  public:
    CMFSGObjWnd(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // Shows a copy of the tree; the tree stays the caller's. Null clears.
    void SetContent(const MfsNode* tree);
    // The descriptor whose value (value.p) is the object shown, and how it is shown: 0 its own
    // formula, 1 its description, 2 its plot caption.
    void SetSource(FieldDescriptor* source, int mode) {
        source_ = source;
        mode_ = mode;
    }
    FieldDescriptor* Source() const { return source_; }
    // Shows the source's object as the mode says; nothing changes without one.
    void SetValue();
    // Forgets the source's object and the formula.
    void DropContent();

  private:
    FieldDescriptor* source_ = nullptr;
    int mode_ = 0;
};

// The formula that shows an object: mode 2 its plot caption, otherwise its description, or, for
// an object whose genus descends from the measurement genus (28) in mode 0, its caption name. The
// caller frees it; null for none.
MfsNode* MfsFieldFormulaOf(GObj* obj, int mode);

// A formula field of a dialog: an expression edit and a formula display on the same rectangle;
// the display shows while the field refers to a sketch object, the edit while the user types a
// number. item[0] holds the number, item[1] the object (null: none).
struct MfsField {
    FieldDescriptor* item = nullptr;
    SmartEdit* edit = nullptr;       // owned
    CMFSGObjWnd* display = nullptr;  // owned (a child of the edit's parent)
    wxRect rect;                     // in the parent's coordinates
};
// Fills the field over an edit: a framed display on the display placeholder's rectangle (the
// edit's when null, and then the placeholder is the edit), its source item[1], mode 0. The edit's
// background turns the display's focus colour while it has the focus.
void MfsFieldCreate(MfsField* field, wxTextCtrl* edit, wxWindow* displayPlaceholder,
                    FieldDescriptor* item);
// Shows the display (refreshed, the edit emptied) when the field refers to an object, else the
// edit with the number; a focus inside the field follows to the shown window.
void MfsFieldUpdateFocus(MfsField* field);
// Typing into the field: the object goes, the edit shows the text with the caret after its first
// character.
void MfsFieldSetText(MfsField* field, const wxString& text);
// The object and formula dropped, the edit emptied.
void MfsFieldClear(MfsField* field);
// Focuses the display, or the edit with its text selected.
void MfsFieldSetFocus(MfsField* field);
// The display's ideal size, at least the field's rectangle.
wxSize MfsFieldGetRect(const MfsField* field);
// Deletes the display and the edit's handler.
void MfsFieldDestroy(MfsField* field);

// A push button with a drop-down arrow at its right end. A left press anywhere on it, or the
// key-up of its mnemonic (the letter after "&" in its caption), opens a pop-up menu of the owner's
// texts at its top left (the caption greyed as a title, then the texts; "-" is a separator that
// still takes an id) and sends the chosen text's command, firstCommandId + k, to the parent as a
// menu event; while the menu is open the parent gets a menu-highlight event with the command of
// the highlighted text (-1: none, and once more when the menu closes). Without texts the press
// sends the button's own id + 2000 instead, so that the owner opens a menu of its choice. The
// kernel's idle work goes on while the menu is open.
class CMenuButton : public wxControl {
  public:
    CMenuButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                const wxSize& size);
    // Texts with their ids; the ids are consecutive from the first (separators counted).
    CMenuButton(wxWindow* parent, wxWindowID id, const wxString& label,
                std::vector<std::pair<int, wxString>> items, const wxPoint& pos,
                const wxSize& size);

    void SetItems(std::vector<std::u16string> texts, int firstCommandId);
    const std::vector<std::u16string>& Items() const { return items_; }
    int FirstCommandId() const { return firstCommandId_; }
    // Cleared by owners with nothing to offer: the arrow is drawn greyed.
    void SetArrowEnabled(bool enabled);
    bool ArrowEnabled() const { return arrowEnabled_; }
    char16_t Mnemonic() const { return mnemonic_; }
    void SetLabel(const wxString& label) override;
    bool AcceptsFocus() const override { return true; }
    // Enabling and disabling repaint the face.
    bool Enable(bool enable = true) override;
    // Handles a press as a click or the mnemonic's key-up does.
    void Press();
    // The menu while it is open (tests).
    wxMenu* ShownMenu() const { return shown_; }

    // Paints a face without the arrow on item: the 3-D frames, the caption with an end ellipsis
    // (engraved when disabled) and, focused, the black outline and the focus rectangle. Also the
    // format bar's colour button's painter.
    static void DrawFace(wxDC& dc, const wxRect& item, bool enabled, bool focused,
                         const wxString& text, int arrowWidth);

  protected:
    wxSize DoGetBestSize() const override;
    // The face draws its disabled look itself: the toolkit's insensitive state would stop its
    // repaints.
    void DoEnable(bool) override {}

  private:
    void onPaint(wxPaintEvent& event);
    void onLeftDown(wxMouseEvent& event);
    void onKeyUp(wxKeyEvent& event);
    void sendCommand(int id);

    std::vector<std::u16string> items_;
    int firstCommandId_ = 0;
    bool arrowEnabled_ = true;
    char16_t mnemonic_ = 0;
    wxMenu* shown_ = nullptr;
};

// Puts a menu button in place of a dialog's owner control of template id (same rectangle, same
// shown and enabled state) with the given texts (none: a press sends id + 2000); the button, or
// null when the control is missing. A control that is a menu button already only takes the texts.
CMenuButton* CMenuButtonReplaceOwner(wxWindow* dialog, int id,
                                     std::vector<std::pair<int, wxString>> items = {});

// One item of a formatted pop-up menu.
struct MfsMenuItem {
    int id;  // 0: a separator
    std::u16string text;
    bool greyed = false;
    bool checked = false;
    const MfsNode* tree = nullptr;  // drawn instead of text when set; the caller's (copied)
    int symbol = 0;                 // above 0: a symbol code drawn instead of text
};

struct MfsRenderContext;
class MfsMenuWindow;
struct MfsMenuCell;

// A drawn pop-up menu (the toolkit's menus cannot draw formulas): items are markup trees, plain
// texts or symbol codes, greyed, checked or separators, optionally in columns. It grabs the
// pointer while open; hover and the arrow keys move the hot item, a release on an item or Enter
// chooses it, Escape or a press outside ends it without a choice. The kernel's idle work goes on.
class CMfsMenu {
  public:
    explicit CMfsMenu(std::vector<MfsMenuItem> items);
    ~CMfsMenu();
    CMfsMenu(const CMfsMenu&) = delete;
    CMfsMenu& operator=(const CMfsMenu&) = delete;
    // A new column every `every` items (0: one column).
    void SetColumns(int every) { columns_ = every; }
    // Pops the menu at pos of window's client area, with its top left there, or, for atItem 0 or
    // more, with that item's left edge and vertical middle there; kept inside the work area.
    // Returns the chosen id, 0 when none.
    int Track(wxWindow* window, const wxPoint& pos, int atItem = -1);
    // The item last under the pointer or the keys (0 none).
    int HotItem() const { return hot_; }
    // The index of that item, -1 for none.
    int HotIndex() const { return hotIndex_; }
    // Called with each item that becomes hot while the menu is tracked (0 none).
    std::function<void(int)> onHot;

    // The menu being tracked, or null; its window and an item's rectangle on screen (tests).
    static CMfsMenu* Shown();
    wxWindow* Window() const;
    wxRect ItemScreenRect(size_t index) const;
    size_t Count() const { return items_.size(); }

  private:
    friend class MfsMenuWindow;
    void measure(wxWindow* window);
    void setHot(int index);
    void tellHot(int id);
    void end(int id);

    std::vector<MfsMenuItem> items_;
    std::vector<MfsNode*> trees_;  // laid-out copies of the items' trees, owned
    std::vector<MfsMenuCell> cells_;
    std::vector<int> ascents_;
    int columns_ = 0;
    int hot_ = 0;
    int hotIndex_ = -1;
    int result_ = 0;
    bool ended_ = false;
    MfsMenuWindow* window_ = nullptr;
    wxEventLoopBase* loop_ = nullptr;  // the loop of Track while it runs
};

// The items of a pop-up of the menu backend (MenuAppendItem's, MenuBarAppendMenuW's), appended to
// items: separators, texts, and owner-drawn items drawn from treeOf(id) (null: their text).
void MfsMenuItemsFromPopup(HMENU popup, const std::function<const MfsNode*(int)>& treeOf,
                           std::vector<MfsMenuItem>* items);

// The formula pop-up at a sketch point of the current view: the items' trees, `preselect`'s row
// checked and placed under the point; the chosen row (0-based), -1 for none.
int UiFormulaPopupMenuShell(MfsNode* const* items, int count, int preselect, Point16 point);

// The notation bar's symbol menu: its 32 symbol codes in columns of 8.
extern const int kSymbolMenuCodes[32];
// Runs the symbol menu with its top left at pos of window; the chosen code, 0 for none.
int SymbolMenuRun(wxWindow* window, const wxPoint& pos);

// The plain text of a markup tree (empty for null).
std::u16string MfsTreePlainText(const MfsNode* tree);

// Paints rect of dc with an image filled with back, on which draw runs over a port at style (the
// image's origin at rect's top left; the image itself for pixel work), then copies it to dc.
void MfsPaintOnImage(wxDC& dc, const wxRect& rect, const wxColour& back, const MfsStyle& style,
                     const std::function<void(MfsRenderContext*, cairo_surface_t*)>& draw);
// Runs measure over a port at style on a scratch image.
void MfsMeasureOnScratch(const MfsStyle& style,
                         const std::function<void(MfsRenderContext*)>& measure);

// A list whose items are drawn and measured by the derived class, on the drag list with
// reordering off: the item's rectangle is filled with the selection or window colour, a focus
// rectangle marks the focused selection, then DrawItemBody draws the content. CursorHook is asked
// first on cursor requests.
class COwnerDrawListBox : public DragListBox {
  public:
    COwnerDrawListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // Empties the list, gives it count items drawn from the owner's data and selects the first.
    virtual void SetItemCount(int count);

  protected:
    virtual void DrawItemBody(wxDC&, const wxRect&, size_t) const {}
    virtual wxSize MeasureItemBody(size_t) const { return wxSize(100, 12); }
    // True when it set the cursor for the client point.
    virtual bool CursorHook(const wxPoint&) { return false; }
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
};

// A list of formulas: SetItemCount measures every item once on one port (MeasureItemContent);
// an item is its measured size + 2 high and wide, and is drawn 2 pixels inside its rectangle
// (DrawItemContent, the rectangle relative to the port).
class CMFSListBox : public COwnerDrawListBox {
  public:
    using COwnerDrawListBox::COwnerDrawListBox;
    void SetItemCount(int count) override;

  protected:
    wxSize MeasureItemBody(size_t n) const override;
    void DrawItemBody(wxDC& dc, const wxRect& rect, size_t n) const override;
    virtual void DrawItemContent(MfsRenderContext* rc, int item, const wxRect& rect) const = 0;
    virtual void MeasureItemContent(MfsRenderContext* rc, int item, wxSize* size) const = 0;

  private:
    int listFontSize() const;
    std::vector<wxSize> sizes_;
};
