// Fuzz target of the menu description reader: the input is a description, as documents carry it.
#include "fuzz/menudesc_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/menubuild.h"
#include "kernel/heap.h"
#include "tests/support/recording_menus.h"
#include "tools/menu.h"
#include "tools/menudesc.h"

namespace {

// Builds the input as a menu description on a recording backend, then checks the result code, what
// a failed build left, and that the live menus are the ones the bar leads to plus the colour
// pop-up. The built-in description is built next, over whatever the first build left, and then
// freed. The former backend goes back in last, because `menus` lives only as long as the call.
void fail(const char* what) {
    std::fprintf(stderr, "menu description fuzz: %s\n", what);
    std::abort();
}

int reachable(RecordingMenus& menus, HMENU menu) {
    int n = 1;
    for (const MenuEntry& e : menus.Entries(menu))
        if (e.kind == MenuEntryKind::Popup) n += reachable(menus, e.submenu);
    return n;
}

int liveItems() {
    int n = 0;
    for (int i = 0; i < kMenuItemCap; ++i)
        if (MenuItemAt(i)) ++n;
    return n;
}

bool isSkeleton(RecordingMenus& menus) {
    const std::vector<MenuEntry> bar = menus.Entries(menus.Bar());
    if (bar.size() != 4) return false;
    for (size_t i = 0; i < bar.size(); ++i) {
        const std::vector<MenuEntry> entries = menus.Entries(bar[i].submenu);
        // The first three pop-ups must hold one separator and nothing else; the fourth holds two
        // entries, of which only the first has its kind checked.
        if (entries.empty() || entries[0].kind != MenuEntryKind::Separator) return false;
        if (entries.size() != (i == 3 ? 2u : 1u)) return false;
    }
    return true;
}

}  // namespace

int FuzzMenuDescription(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so reading past it is caught.
    std::vector<uint8_t> bytes(data, data + size);
    RecordingMenus menus;
    MenuBackend* previous = MenuBarInstallBackend(&menus);
    const int result = MenuBarBuild(bytes.data(), int(bytes.size()));
    if (result != kMenuBuilt && result != kMenuBuiltIncomplete && result != kMenuReserveFailed &&
        result != kMenuDamaged)
        fail("unknown result");
    // This comparison needs the failure codes to stay the highest ones.
    if (result >= kMenuReserveFailed) {
        if (!isSkeleton(menus)) fail("a failed build left entries in the skeleton");
        if (liveItems() != 0) fail("a failed build left kernel items");
    }
    // The walk counts the bar itself and follows only its entries, so the colour pop-up is added
    // by hand: a bar with four plain pop-ups and a colour pop-up must give 1 + 4 + 1 = 6.
    if (reachable(menus, menus.Bar()) + (MenuBarColourPopup() ? 1 : 0) != menus.LiveMenus())
        fail("a pop-up hangs from nothing");
    int builtinSize = 0;
    const uint8_t* builtin = MenuBuiltinDescription(&builtinSize);
    if (MenuBarBuild(builtin, builtinSize) != kMenuBuilt) fail("the built-in description failed");
    if (reachable(menus, menus.Bar()) + (MenuBarColourPopup() ? 1 : 0) != menus.LiveMenus())
        fail("a pop-up hangs from nothing");
    MenuBarFree();
    if (!isSkeleton(menus)) fail("freeing left entries in the skeleton");
    MenuItemsFreeAll();
    MenuBarInstallBackend(previous);
    return 0;
}

// The test executable compiles this file without its own entry.
#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzMenuDescription(data, size);
}
#endif
