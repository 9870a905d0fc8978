// The menu button's rules without the toolkit: the mnemonic read from its caption, the pop-up's
// rows (a greyed title, a separator, then the owner's texts numbered from the first command id,
// "-" texts standing for separators that still take an id), the command a press sends, and the
// face's geometry and colour roles. The wx control (app/mfsctrls.h) only paints and forwards.
#pragma once

#include <string>
#include <vector>

#include "plat/win_types.h"

// Set while a menu button handles a press (its menu or its owner's command runs).
extern int MenuButtonActive;

inline constexpr int kMenuButtonArrowWidth = 22;  // the arrow's share of the face
inline constexpr int kMenuButtonTextIndent = 18;  // the text's start right of the inner frame
inline constexpr int kMenuButtonOwnCommand =
    2000;  // id + this: the command of a button without texts
inline constexpr int kMenuButtonTitleLimit = 80;  // characters of the caption in the menu's title

// The upper-case character after the first single "&" of text ("&&" is a literal ampersand), or
// 0 when the text marks none.
char16_t MenuButtonMnemonic(const std::u16string& text);

// One row of the button's pop-up menu.
struct MenuButtonRow {
    enum Kind { kTitle, kSeparator, kText } kind;
    int id;               // the command of a text row; 0 for the title and separators
    std::u16string text;  // the title (its "&" marks dropped) or the text
};
// The pop-up's rows: the caption cut to 80 characters as a greyed title, a separator, then each
// text; text k has the id firstCommandId + k, separators counted.
std::vector<MenuButtonRow> MenuButtonMenuRows(const std::u16string& caption,
                                              const std::vector<std::u16string>& texts,
                                              int firstCommandId);

// What a press does: 1 opens the menu of texts, 0 sends the owner's command (the button's id +
// 2000) so that the owner opens a menu of its own.
inline int MenuButtonOpensMenu(size_t textCount) {
    return textCount > 0 ? 1 : 0;
}
inline int MenuButtonOwnCommand(int controlId) {
    return controlId + kMenuButtonOwnCommand;
}

// The colours a face is painted with, as system roles the toolkit side maps to its own colours.
enum class MenuButtonColor { kNone, kFace, kHighlight, kShadow, kBlack, kWhite, kText, kGrayText };

// The face of an item rectangle: the two 3-D frames, the text area, the focus rectangle and the
// arrow's three points (before any disabled shadow offset).
struct MenuButtonFace {
    RECT outer;  // highlight at top and left, black at bottom and right
    RECT inner;  // face at top and left, shadow at bottom and right
    RECT text;   // where the caption is drawn, with an end ellipsis
    RECT focus;  // the focus rectangle
    POINT arrow[3];
};
MenuButtonFace MenuButtonLayout(const RECT& item, bool focused, int arrowWidth);

// How text and arrow are painted. A disabled text is engraved: white 1 pixel right and down,
// then grey text in place; an arrow not enabled is grey with a white copy 1 pixel right and down.
struct MenuButtonPaint {
    MenuButtonColor text;
    MenuButtonColor textShadow;  // kNone: no engraving
    MenuButtonColor arrow;
    MenuButtonColor arrowShadow;  // kNone: no second copy
};
MenuButtonPaint MenuButtonColors(bool enabled, bool arrowEnabled);
