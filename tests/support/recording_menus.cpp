// The in-memory menu backend; see recording_menus.h.
#include "tests/support/recording_menus.h"

namespace {

// Menus are stored under the handle's numeric value, and nothing dereferences a handle, so a stale
// one can be looked up like any other.
uintptr_t key(HMENU h) {
    return reinterpret_cast<uintptr_t>(h);
}

}  // namespace

// Numbering starts at 1, so the bar gets handle 1, the first pop-up 2, and a null handle (key 0)
// never names a live menu.
RecordingMenus::RecordingMenus() {
    bar_ = reinterpret_cast<HMENU>(next_++);
    menus_[key(bar_)] = Menu{};
}

RecordingMenus::~RecordingMenus() = default;

// This lookup logs a miss, while the const overload stays silent, so Entries, Titles and Popup can
// inspect menus without changing the log a test compares. The pointer stays valid until that menu
// is erased, even when other menus are added.
RecordingMenus::Menu* RecordingMenus::menu(HMENU h) {
    auto it = menus_.find(key(h));
    if (it == menus_.end()) {
        log.push_back("refused");
        return nullptr;
    }
    return &it->second;
}

const RecordingMenus::Menu* RecordingMenus::menu(HMENU h) const {
    auto it = menus_.find(key(h));
    return it == menus_.end() ? nullptr : &it->second;
}

void RecordingMenus::destroy(HMENU h) {
    auto it = menus_.find(key(h));
    if (it == menus_.end()) return;
    // The entries are moved out and the menu erased before the recursion, so a submenu reachable
    // twice, or from itself, is already gone on the second visit and the recursion ends.
    std::vector<MenuEntry> entries = std::move(it->second.entries);
    menus_.erase(it);
    for (const MenuEntry& e : entries)
        if (e.kind == MenuEntryKind::Popup) destroy(e.submenu);
}

HMENU RecordingMenus::NewPopup() {
    // A scripted failure leaves made_ alone and logs nothing. A script that fails when made is 2
    // refuses the third pop-up and goes on refusing, since the count stays at 2.
    if (failNewPopup && failNewPopup(made_)) return nullptr;
    ++made_;
    HMENU h = reinterpret_cast<HMENU>(next_++);
    menus_[key(h)] = Menu{};
    log.push_back("newpopup");
    return h;
}

void RecordingMenus::DestroyPopup(HMENU h) {
    if (!menu(h)) return;
    // One entry is logged for the whole tree: pop-ups nested inside go through destroy, which does
    // not log.
    log.push_back("destroy");
    destroy(h);
}

int RecordingMenus::Count(HMENU h) {
    Menu* m = menu(h);
    return m ? int(m->entries.size()) : -1;
}

bool RecordingMenus::EntryAt(HMENU h, int position, MenuEntry* out) {
    Menu* m = menu(h);
    if (!m || position < 0 || position >= int(m->entries.size())) return false;
    *out = m->entries[size_t(position)];
    return true;
}

bool RecordingMenus::Insert(HMENU h, int position, const MenuEntry& entry) {
    Menu* m = menu(h);
    if (!m) return false;
    if (failInsert && failInsert(h, entry)) return false;
    // A pop-up entry must name a live menu; otherwise menu() logs the refusal and nothing is
    // inserted.
    if (entry.kind == MenuEntryKind::Popup && !menu(entry.submenu)) return false;
    const int n = int(m->entries.size());
    // A position out of range appends: with three entries, both -1 and 7 become 3.
    if (position < 0 || position > n) position = n;
    m->entries.insert(m->entries.begin() + position, entry);
    log.push_back("insert");
    return true;
}

void RecordingMenus::Remove(HMENU h, int position) {
    Menu* m = menu(h);
    if (!m || position < 0 || position >= int(m->entries.size())) {
        log.push_back("refused");
        return;
    }
    // The entry is copied because its submenu handle is still needed after the erase.
    MenuEntry e = m->entries[size_t(position)];
    m->entries.erase(m->entries.begin() + position);
    if (e.kind == MenuEntryKind::Popup) destroy(e.submenu);
    log.push_back("remove");
}

void RecordingMenus::SetText(HMENU h, int position, const std::u16string& text,
                             const MenuAccelShown& accel) {
    Menu* m = menu(h);
    if (!m || position < 0 || position >= int(m->entries.size())) return;
    m->entries[size_t(position)].text = text;
    m->entries[size_t(position)].accel = accel;
    log.push_back("settext");
}

void RecordingMenus::SetState(HMENU h, int position, bool enabled, bool checked) {
    Menu* m = menu(h);
    if (!m || position < 0 || position >= int(m->entries.size())) return;
    m->entries[size_t(position)].enabled = enabled;
    m->entries[size_t(position)].checked = checked;
    log.push_back("setstate");
}

// The map is ordered by handle, so menus are searched in the order they were made, the bar first,
// and a duplicated id yields the oldest menu's entry.
bool RecordingMenus::Locate(int id, HMENU* out, int* position) {
    for (auto& [k, m] : menus_) {
        for (size_t i = 0; i < m.entries.size(); ++i) {
            if (m.entries[i].kind != MenuEntryKind::Separator && m.entries[i].id == id) {
                *out = reinterpret_cast<HMENU>(k);
                *position = int(i);
                return true;
            }
        }
    }
    return false;
}

std::vector<MenuEntry> RecordingMenus::Entries(HMENU h) const {
    const Menu* m = menu(h);
    return m ? m->entries : std::vector<MenuEntry>{};
}

std::vector<std::u16string> RecordingMenus::Titles() const {
    std::vector<std::u16string> out;
    for (const MenuEntry& e : Entries(bar_)) out.push_back(e.text);
    return out;
}

HMENU RecordingMenus::Popup(const std::u16string& title) const {
    for (const MenuEntry& e : Entries(bar_))
        if (e.kind == MenuEntryKind::Popup && e.text == title) return e.submenu;
    return nullptr;
}

bool RecordingMenus::Find(int id, MenuEntry* out) const {
    for (const auto& [k, m] : menus_) {
        for (const MenuEntry& e : m.entries) {
            if (e.kind != MenuEntryKind::Separator && e.id == id) {
                *out = e;
                return true;
            }
        }
    }
    return false;
}
