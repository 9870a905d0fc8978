// A menu backend kept in memory, with a log of the calls that change it: the tests and the fuzz
// target build menu bars on it. Handles are never-reused numbers; a call with a handle that names
// no live menu fails and is logged as refused, so a stale handle shows up in the log instead of
// reaching freed memory.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/menubuild.h"

class RecordingMenus : public MenuBackend {
  public:
    RecordingMenus();
    ~RecordingMenus() override;

    HMENU Bar() override { return bar_; }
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
    void Refresh() override { ++refreshes; }
    // A pop-up shown: counted, and answered by choosePopup (none: nothing chosen).
    int TrackPopup(HMENU menu, void*, int, int) override {
        ++popupsShown;
        return choosePopup ? choosePopup(menu) : 0;
    }
    std::function<int(HMENU menu)> choosePopup;
    int popupsShown = 0;

    // The menus alive now (the bar included).
    int LiveMenus() const { return int(menus_.size()); }
    // The entries of a menu; empty for a dead handle.
    std::vector<MenuEntry> Entries(HMENU menu) const;
    // The titles of the bar's pop-ups, in order.
    std::vector<std::u16string> Titles() const;
    // The pop-up of the bar titled so, or null.
    HMENU Popup(const std::u16string& title) const;
    // The entry with a command id, searched everywhere; false for none.
    bool Find(int id, MenuEntry* out) const;

    // Failure scripts: a new pop-up fails when this returns true (argument: how many were made
    // before); an insert fails when the other does.
    std::function<bool(int made)> failNewPopup;
    std::function<bool(HMENU menu, const MenuEntry& entry)> failInsert;

    std::vector<std::string> log;  // "insert", "remove", "settext", "setstate", "refused"...
    int refreshes = 0;

  private:
    struct Menu {
        std::vector<MenuEntry> entries;
    };
    Menu* menu(HMENU h);
    const Menu* menu(HMENU h) const;
    void destroy(HMENU h);
    HMENU bar_;
    uintptr_t next_ = 1;
    int made_ = 0;
    std::map<uintptr_t, Menu> menus_;
};
