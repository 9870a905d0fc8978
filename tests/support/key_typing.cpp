// Typing through the display server; see key_typing.h.
#include "tests/support/key_typing.h"

#include <gtk/gtk.h>

#include <string>

#include "tests/support/shell_fixture.h"

// The X headers last: their macros (None, Bool) would break the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

Display* display() {
    GdkDisplay* d = gdk_display_get_default();
    return d && GDK_IS_X11_DISPLAY(d) ? gdk_x11_display_get_xdisplay(d) : nullptr;
}

// A key of the layout and the shift level that gives the keysym: the main block's keys first
// (the writing keys, as a keyboard has them), then any other; the lowest level among them.
struct KeyAt {
    KeyCode code = 0;
    int level = -1;
};
KeyAt keyOf(XkbDescPtr xkb, uint32_t keysym) {
    KeyAt best;
    if (!xkb) return best;
    int bestRank = 1 << 20;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        if (XkbKeyNumGroups(xkb, code) < 1) continue;
        const int levels = XkbKeyGroupWidth(xkb, code, 0);
        for (int level = 0; level < levels && level < 4; ++level) {
            if (XkbKeySymEntry(xkb, code, level, 0) != keysym) continue;
            // The main block of the evdev keycodes: the digits' row to the slash key.
            const bool writing = code >= 10 && code <= 61;
            const int rank = (writing ? 0 : 8) + level;
            if (rank < bestRank) {
                bestRank = rank;
                best = {KeyCode(code), level};
            }
        }
    }
    return best;
}

// The display's keyboard map as it is now (a layout change since is seen), freed with the scope.
class Keymap {
  public:
    explicit Keymap(Display* dpy)
        : xkb_(dpy ? XkbGetMap(dpy, XkbAllClientInfoMask, XkbUseCoreKbd) : nullptr) {}
    ~Keymap() {
        if (xkb_) XkbFreeKeyboard(xkb_, 0, True);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;
    KeyAt Find(uint32_t keysym) const { return keyOf(xkb_, keysym); }

  private:
    XkbDescPtr xkb_;
};

void fake(Display* dpy, KeyCode code, bool down) {
    if (code) XTestFakeKeyEvent(dpy, code, down ? True : False, CurrentTime);
}

// Unicode characters as keysyms: Latin-1 as themselves, the rest of the Croatian letters and the
// euro by the X names' numbers, anything else in the Unicode keysym range.
uint32_t keysymOf(char32_t c) {
    switch (c) {
        case U'č':
            return 0x1e8;
        case U'ć':
            return 0x1e6;
        case U'ž':
            return 0x1be;
        case U'š':
            return 0x1b9;
        case U'đ':
            return 0x1f0;
        case U'Č':
            return 0x1c8;
        case U'Ć':
            return 0x1c6;
        case U'Ž':
            return 0x1ae;
        case U'Š':
            return 0x1a9;
        case U'Đ':
            return 0x1d0;
        case U'€':
            return 0x20ac;
        default:
            return c < 0x100 ? uint32_t(c) : 0x01000000u | uint32_t(c);
    }
}

}  // namespace

namespace KeyTyping {

std::u32string Type(const std::u32string& text) {
    Display* dpy = display();
    if (!dpy) return text;
    std::u32string missing;
    const Keymap keys(dpy);
    const KeyCode shift = keys.Find(kShift).code;
    const KeyCode altGr = keys.Find(0xfe03).code;  // ISO_Level3_Shift
    for (char32_t c : text) {
        const KeyAt key = keys.Find(keysymOf(c));
        if (!key.code || (key.level >= 2 && !altGr)) {
            missing.push_back(c);
            continue;
        }
        const bool withShift = key.level == 1 || key.level == 3;
        const bool withAltGr = key.level >= 2;
        if (withShift) fake(dpy, shift, true);
        if (withAltGr) fake(dpy, altGr, true);
        fake(dpy, key.code, true);
        fake(dpy, key.code, false);
        if (withAltGr) fake(dpy, altGr, false);
        if (withShift) fake(dpy, shift, false);
    }
    XFlush(dpy);
    return missing;
}

void Press(uint32_t keysym, std::initializer_list<uint32_t> held) {
    Display* dpy = display();
    if (!dpy) return;
    const Keymap keys(dpy);
    for (uint32_t h : held) fake(dpy, keys.Find(h).code, true);
    const KeyCode code = keys.Find(keysym).code;
    fake(dpy, code, true);
    fake(dpy, code, false);
    for (auto h = held.end(); h != held.begin();) fake(dpy, keys.Find(*--h).code, false);
    XFlush(dpy);
}

void Down(uint32_t keysym) {
    if (Display* dpy = display()) {
        fake(dpy, Keymap(dpy).Find(keysym).code, true);
        XFlush(dpy);
    }
}

void Up(uint32_t keysym) {
    if (Display* dpy = display()) {
        fake(dpy, Keymap(dpy).Find(keysym).code, false);
        XFlush(dpy);
    }
}

void PointerTo(int x, int y) {
    if (Display* dpy = display()) {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XSync(dpy, False);
    }
}

}  // namespace KeyTyping

namespace {

// Runs setxkbmap on the display the toolkit uses; true when it ran and succeeded.
bool setxkbmap(const char* layout) {
    GdkDisplay* d = gdk_display_get_default();
    const char* name = d ? gdk_display_get_name(d) : nullptr;
    if (!name) return false;
    gchar* argv[] = {const_cast<gchar*>("setxkbmap"), const_cast<gchar*>("-display"),
                     const_cast<gchar*>(name), const_cast<gchar*>(layout), nullptr};
    gint status = 1;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr, &status, nullptr))
        return false;
    return g_spawn_check_wait_status(status, nullptr);
}

// Whether the toolkit's keymap gives a key for the keysym.
bool toolkitHasKey(uint32_t keysym) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    const bool found =
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keysym, &keys, &n) &&
        n > 0;
    g_free(keys);
    return found;
}

// Sets the layout and waits until the toolkit sees it: the Croatian layout gives c with caron,
// the US one does not.
bool applyLayout(const char* layout) {
    if (!setxkbmap(layout)) return false;
    const bool croatian = std::string(layout) == "hr";
    return ShellRunUntil([croatian] { return toolkitHasKey(0x1e8) == croatian; }, 3000);
}

}  // namespace

KeyboardLayout::KeyboardLayout(const char* layout) : ok_(applyLayout(layout)) {}

KeyboardLayout::~KeyboardLayout() {
    applyLayout("us");
}
