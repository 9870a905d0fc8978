// The dialogs' formatted-text controls and menu buttons; see mfsctrls.h.
#include "app/mfsctrls.h"

#include "app/dvndialog.h"
#include "app/wxtext.h"
#include "kernel/codepage.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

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

void CMfsButtonReplaceOwner(wxWindow* dialog, int id) {
    wxWindow* owner = DlgControl(dialog, id);
    if (!owner || dynamic_cast<CMfsButton*>(owner)) return;
    const wxRect r = owner->GetRect();
    const bool shown = owner->IsShown();
    owner->Destroy();
    auto* button = new CMfsButton(dialog, DlgWindowId(id), r.GetPosition(), r.GetSize());
    button->Show(shown);
}

CMfsButton::CMfsButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxButton(parent, id, wxEmptyString, pos, size) {}

CMfsButton::~CMfsButton() {
    MfsFreeTree(tree_);
}

void CMfsButton::SetContent(MfsNode* tree) {
    if (tree == tree_) return;
    MfsFreeTree(tree_);
    tree_ = tree;
    SetLabel(WxFromWide(MfsTreePlainText(tree_)));
}

CMFSGObjWnd::CMFSGObjWnd(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size, wxTE_READONLY | wxTE_MULTILINE) {}

void CMFSGObjWnd::SetContent(const MfsNode* tree) {
    ChangeValue(WxFromWide(MfsTreePlainText(tree)));
}

CMenuButton::CMenuButton(wxWindow* parent, wxWindowID id, const wxString& label,
                         std::vector<std::pair<int, wxString>> items, const wxPoint& pos,
                         const wxSize& size)
    : wxButton(parent, id, label, pos, size), items_(std::move(items)) {
    Bind(wxEVT_BUTTON, &CMenuButton::onClick, this);
}

void CMenuButton::onClick(wxCommandEvent&) {
    wxMenu menu;
    for (const auto& [id, text] : items_) menu.Append(id, text);
    const int chosen = GetPopupMenuSelectionFromUser(menu, wxPoint(0, GetSize().y));
    if (chosen == wxID_NONE) return;
    wxCommandEvent command(wxEVT_MENU, chosen);
    command.SetEventObject(this);
    GetParent()->GetEventHandler()->ProcessEvent(command);
}

CMfsMenu::CMfsMenu(std::vector<MfsMenuItem> items) : items_(std::move(items)) {}

int CMfsMenu::Track(wxWindow* window, const wxPoint& pos) {
    wxMenu menu;
    for (const MfsMenuItem& item : items_) {
        if (item.id == 0) {
            menu.AppendSeparator();
            continue;
        }
        wxMenuItem* m = item.checked ? menu.AppendCheckItem(item.id, WxFromWide(item.text))
                                     : menu.Append(item.id, WxFromWide(item.text));
        if (item.checked) m->Check(true);
        if (item.greyed) m->Enable(false);
    }
    hot_ = 0;
    menu.Bind(wxEVT_MENU_HIGHLIGHT, [this](wxMenuEvent& e) {
        hot_ = e.GetMenuId() > 0 ? e.GetMenuId() : 0;
        if (onHot) onHot(hot_);
    });
    const int chosen = window->GetPopupMenuSelectionFromUser(menu, pos);
    return chosen == wxID_NONE ? 0 : chosen;
}
