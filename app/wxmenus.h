// The menu backend over the toolkit's menu bar (see menubuild.h): handles are never-reused numbers
// mapped to the toolkit's menus; shortcut columns are drawn display-only on GTK's accelerator
// labels in the program's words, so no key is registered with the toolkit (keys reach commands
// through the frame's router only).
#pragma once

#include <map>

#include "app/menubuild.h"

class wxMenu;
class wxMenuBar;
class wxMenuItem;

class WxMenuBackend : public MenuBackend {
  public:
    explicit WxMenuBackend(wxMenuBar* bar);
    ~WxMenuBackend() override;

    HMENU Bar() override;
    HMENU NewPopup() override;
    void DestroyPopup(HMENU menu) override;
    int Count(HMENU menu) override;
    bool EntryAt(HMENU menu, int position, MenuEntry* out) override;
    bool Insert(HMENU menu, int position, const MenuEntry& entry) override;
    void Remove(HMENU menu, int position) override;
    void SetText(HMENU menu, int position, const std::u16string& text,
                 const MenuAccelShown& accel) override;
    void SetState(HMENU menu, int position, bool enabled, bool checked) override;
    bool Locate(int id, HMENU* menu, int* position) override;
    void Refresh() override;
    int TrackPopup(HMENU menu, void* window, int x, int y) override;

    // The toolkit's menu of a handle, or null.
    wxMenu* MenuOf(HMENU menu) const;

  private:
    HMENU handleOf(wxMenu* menu);
    void forget(wxMenu* menu);
    wxMenuBar* bar_;
    uintptr_t next_ = 2;  // 1 is the bar
    std::map<uintptr_t, wxMenu*> menus_;
};

// The toolkit id of a menu command id, and back.
int WxMenuIdOf(int command);
// Shows an inserted item's picture (a colour item's swatch) whatever the desktop's setting for
// pictures in menus, which GTK hides by default.
void WxMenuShowPicture(wxMenuItem* item);
int WxMenuCommandOf(int toolkitId);
// What an item's shortcut column shows: the toolkit's own accelerator text, if it has one, and
// the program's text drawn after it.
std::u16string WxMenuShortcutText(wxMenuItem* item);

class wxWindow;

// The sketch's context menu at the pointer over owner: the bar's matching items (menubuild.h);
// the chosen command is posted to owner, so it runs after the menu and its temporary items are
// gone. Nothing opens when no item matches.
void WxShowContextMenu(wxWindow* owner, bool onObject);
