// The formatted-text controls and the menu button of the dialogs: the formula button that shows a
// markup tree, the object-description field, the menu button that pops a menu of texts, and the
// pop-up menu of formatted items. Dialogs use these classes only, so that each gets its full
// drawing in one place.
#pragma once

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MfsNode;

// INTERIM: the formula button shows the tree's plain text; the typeset drawing is not built.
class CMfsButton : public wxButton {
  public:
    CMfsButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    ~CMfsButton() override;
    // Takes the tree (owned from now on; the previous one is freed) and shows it; null clears.
    void SetContent(MfsNode* tree);
    const MfsNode* Content() const { return tree_; }

  private:
    MfsNode* tree_ = nullptr;
};

// Puts a formula button in place of a dialog's owner control of template id (same rectangle,
// same shown state); nothing when the control is missing or is one already.
void CMfsButtonReplaceOwner(wxWindow* dialog, int id);

// INTERIM: the description field is a read-only text of the tree's plain text.
class CMFSGObjWnd : public wxTextCtrl {
  public:
    CMFSGObjWnd(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // Shows the tree's plain text; the tree stays the caller's.
    void SetContent(const MfsNode* tree);
};

// INTERIM: the menu button is a plain button popping a menu of its texts.
class CMenuButton : public wxButton {
  public:
    // texts and ids in menu order; a chosen item sends a command event of its id to the parent.
    CMenuButton(wxWindow* parent, wxWindowID id, const wxString& label,
                std::vector<std::pair<int, wxString>> items, const wxPoint& pos,
                const wxSize& size);

  private:
    void onClick(wxCommandEvent& event);
    std::vector<std::pair<int, wxString>> items_;
};

// One item of a formatted pop-up menu.
struct MfsMenuItem {
    int id;  // 0: a separator
    std::u16string text;
    bool greyed = false;
    bool checked = false;
};

// INTERIM: the formatted pop-up menu shows its items' texts without typesetting.
class CMfsMenu {
  public:
    explicit CMfsMenu(std::vector<MfsMenuItem> items);
    // Pops the menu at pos of window; the chosen id, 0 when none.
    int Track(wxWindow* window, const wxPoint& pos);
    // The item last under the pointer (0 none).
    int HotItem() const { return hot_; }
    // Called with each item that becomes hot while the menu is tracked (0 none).
    std::function<void(int)> onHot;

  private:
    std::vector<MfsMenuItem> items_;
    int hot_ = 0;
};

// The plain text of a markup tree (empty for null).
std::u16string MfsTreePlainText(const MfsNode* tree);
