// Keys pressed through the display server as a keyboard sends them (XTest): a character is found
// by its keysym in the display's current keyboard layout and its key pressed with the Shift or
// AltGr that layout needs, so the toolkit receives exactly the key events a user's typing gives.
//
//   KeyboardLayout croatian("hr");   // the display's layout until the scope ends, then US
//   KeyTyping::Type(U"čćž.(");
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace KeyTyping {

// Keysyms of the keys the tests hold or press by name.
inline constexpr uint32_t kShift = 0xffe1;
inline constexpr uint32_t kControl = 0xffe3;
inline constexpr uint32_t kAlt = 0xffe9;
inline constexpr uint32_t kEscape = 0xff1b;
inline constexpr uint32_t kReturn = 0xff0d;
inline constexpr uint32_t kTab = 0xff09;
inline constexpr uint32_t kHome = 0xff50;
inline constexpr uint32_t kEnd = 0xff57;
inline constexpr uint32_t kBackSpace = 0xff08;

// Types every character of text, each key pressed and released with the modifiers it needs
// (released again after it). The characters whose keysym no key of the layout gives are skipped
// and returned.
std::u32string Type(const std::u32string& text);
// Presses and releases the key of keysym while the keys of held are held down.
void Press(uint32_t keysym, std::initializer_list<uint32_t> held = {});
// Holds a key down, or lets it go.
void Down(uint32_t keysym);
void Up(uint32_t keysym);
// Moves the pointer to a screen point through the display server and waits until the server has
// moved it, handling none of the events the move gives (they wait in the program's queue).
void PointerTo(int x, int y);

}  // namespace KeyTyping

// The display's keyboard layout (an XKB layout name: "us", "hr") while it lives: set by
// setxkbmap, and waited for until the toolkit's keymap gives the layout's keys; the US layout
// again afterwards. Ok() is false when the layout could not be set.
class KeyboardLayout {
  public:
    explicit KeyboardLayout(const char* layout);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
    bool Ok() const { return ok_; }

  private:
    bool ok_ = false;
};
