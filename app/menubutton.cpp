// The menu button's rules; see menubutton.h.
#include "app/menubutton.h"

// Works out from plain values what a menu button shows and sends. The caption yields the mnemonic
// and the pop-up's title, the owner's texts yield rows with command ids, and an item rectangle
// with its enabled flags yields geometry and colour roles. The functions share no state and can be
// called in any order.
int MenuButtonActive = 0;

char16_t MenuButtonMnemonic(const std::u16string& text) {
    // Stopping one short means a trailing "&" marks nothing. A doubled mark is skipped as a pair:
    // "A&&B&c" gives 'C'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        const char16_t c = text[i + 1];
        if (c >= u'a' && c <= u'z') return char16_t(c - u'a' + u'A');
        // Croatian lower-case letters of Latin-1 and Latin Extended-A.
        if (c == u'č' || c == u'ć' || c == u'ž' || c == u'š' || c == u'đ') return char16_t(c - 1);
        return c;
    }
    return 0;
}

static std::u16string withoutMarks(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A mark is dropped and the unit after it kept, so "&&" gives one "&"; a mark at the very
        // end stays.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out.push_back(text[i]);
    }
    return out;
}

std::vector<MenuButtonRow> MenuButtonMenuRows(const std::u16string& caption,
                                              const std::vector<std::u16string>& texts,
                                              int firstCommandId) {
    std::vector<MenuButtonRow> rows;
    rows.push_back(
        {MenuButtonRow::kTitle, 0, withoutMarks(caption).substr(0, kMenuButtonTitleLimit)});
    rows.push_back({MenuButtonRow::kSeparator, 0, {}});
    // The id follows k, not the number of text rows: from 100, the texts A, "-", B give A 100 and
    // B 102.
    for (size_t k = 0; k < texts.size(); ++k) {
        if (texts[k] == u"-")
            rows.push_back({MenuButtonRow::kSeparator, 0, {}});
        else
            rows.push_back({MenuButtonRow::kText, firstCommandId + int(k), texts[k]});
    }
    return rows;
}

MenuButtonFace MenuButtonLayout(const RECT& item, bool focused, int arrowWidth) {
    MenuButtonFace f{};
    f.outer = item;
    if (focused) {
        --f.outer.right;
        --f.outer.bottom;
    }
    f.inner = RECT{f.outer.left + 1, f.outer.top + 1, f.outer.right - 1, f.outer.bottom - 1};
    f.text = RECT{f.inner.left + kMenuButtonTextIndent, f.inner.top + 2, f.inner.right - 1,
                  f.inner.bottom - 1};
    if (f.text.right - f.text.left > arrowWidth) f.text.right = item.right - arrowWidth;
    // The focus rectangle is 4 pixels inside the item and ends with the text area.
    f.focus = RECT{item.left + 4, item.top + 4, f.text.right, item.bottom - 4};
    // The face's centre of an item narrower than the arrow's share.
    const int width = item.right - item.left;
    // A 10-pixel item moves r by (22 - 10) / 2 = 6, so the arrow spans right - 9 to right - 1 with
    // its tip at right - 5, the middle.
    const int r =
        item.right + (width < kMenuButtonArrowWidth ? (kMenuButtonArrowWidth - width) / 2 : 0);
    f.arrow[0] = POINT{r - 15, item.top + 8};
    f.arrow[1] = POINT{r - 7, item.top + 8};
    f.arrow[2] = POINT{r - 11, item.top + 12};
    return f;
}

MenuButtonPaint MenuButtonColors(bool enabled, bool arrowEnabled) {
    MenuButtonPaint p{};
    p.text = enabled ? MenuButtonColor::kText : MenuButtonColor::kGrayText;
    p.textShadow = enabled ? MenuButtonColor::kNone : MenuButtonColor::kWhite;
    const bool arrow = enabled && arrowEnabled;
    p.arrow = arrow ? MenuButtonColor::kBlack : MenuButtonColor::kShadow;
    p.arrowShadow = arrow ? MenuButtonColor::kNone : MenuButtonColor::kWhite;
    return p;
}
