// The calculator dialog's rules; see calcdlg.h.
#include "dialogs/calcdlg.h"

#include <algorithm>

#include "calc/calcedit.h"
#include "dialogs/smartrules.h"

// Maps the calculator's keypad ids to pictures and tokens and back, and applies the model's state
// to the controls and panes. The functions keep no state of their own: they work on the ids, key
// states and rectangles passed in. Keypad ids and tokens run in the same order, so most mappings
// are plain offsets, and a change to either numbering must be made in both. This one returns 0 for
// a mode outside 0 to 3.
int CalcDlgVariablePicture(int mode) {
    static constexpr int kPictures[4] = {1099, 1100, 1102, 1101};  // x, y, theta, r
    return mode >= 0 && mode < 4 ? kPictures[mode] : 0;
}

char16_t CalcDlgTypedChar(char16_t typed, char16_t decimalSeparator) {
    return TypedDecimalMark(typed, decimalSeparator) ? u'.' : typed;
}

int CalcDlgKeyPicture(int id, int mode, char16_t decimalSeparator) {
    // This key and the variable key lie inside the range tested last, so they must be handled
    // before it.
    if (id == kCalcDlgKeyPoint && decimalSeparator == u',') return kCalcDlgPictureComma;
    if (id == kCalcDlgKeyVariable) return CalcDlgVariablePicture(mode);
    return id >= kCalcDlgKeyFirst && id <= kCalcDlgKeyVariable ? id : 0;
}

CalcDlgKeyAction CalcDlgKeypadAction(int id, int mode) {
    if (id == kCalcDlgKeyBack) return {kCalcDlgActKeyCommand, 6};
    if (id == kCalcDlgKeyVariable)
        return mode == kCalcFormCalculation ? CalcDlgKeyAction{kCalcDlgActNone, 0}
                                            : CalcDlgKeyAction{kCalcDlgActToken, kTokVar};
    // Id 1085 gives token 5; the point, open and close keys give 10, 11 and 12.
    if (id >= kCalcDlgKeyFirst && id <= kCalcDlgKeyClose)
        return {kCalcDlgActToken, id - kCalcDlgKeyFirst};
    if (id >= kCalcDlgKeyPlus && id <= kCalcDlgKeyPower)
        return {kCalcDlgActToken, kTokAdd + (id - kCalcDlgKeyPlus)};
    return {kCalcDlgActNone, 0};
}

// The reverse of CalcDlgKeypadAction for keys that put a token, so both must change together.
int CalcDlgFlashedKey(CalcToken token) {
    if (token == kTokVar) return kCalcDlgKeyVariable;
    if (token <= kTokClose) return kCalcDlgKeyFirst + token;
    if (token >= kTokAdd && token <= kTokPow) return kCalcDlgKeyPlus + (token - kTokAdd);
    return 0;
}

int CalcDlgApplyKeyStates(DlgControls* controls, const int* keys, int changed) {
    if (!changed) return 0;
    auto enable = [&](int id, int on) { controls->Enable(id, on != 0); };
    for (int id = kCalcDlgKeyFirst; id < kCalcDlgKeyPoint; ++id) enable(id, keys[kCalcKeyDigits]);
    enable(kCalcDlgKeyPoint, keys[kCalcKeyPoint]);
    // This loop also sets the minus key, so the minus state must be applied after it.
    for (int id = kCalcDlgKeyPlus; id <= kCalcDlgKeyPower; ++id)
        enable(id, keys[kCalcKeyOperators]);
    // A unary minus may be allowed where the other operators are not.
    enable(kCalcDlgKeyMinus, keys[kCalcKeyMinus]);
    enable(kCalcDlgKeyClose, keys[kCalcKeyClose]);
    for (int id : {kCalcDlgKeyOpen, kCalcDlgValues, kCalcDlgFunctions, kCalcDlgKeyVariable})
        enable(id, keys[kCalcKeyOperands]);
    enable(kCalcDlgUnits, keys[kCalcKeyUnits]);
    enable(kCalcDlgKeyBack, keys[kCalcKeyBackspace]);
    enable(kCalcDlgOk, keys[kCalcKeyAccept]);
    return keys[kCalcKeyAccept] ? kCalcDlgOk : kCalcDlgCancel;
}

int CalcDlgApplyDisplay(DlgControls* controls, int state, MfsNode* tree, const char16_t* empty,
                        const char16_t* tooComplex) {
    constexpr int kNothing = 6;
    constexpr int kTooComplex = 7;
    // In these two states the tree is not handed over, and the 0 tells the caller that it still
    // has to free it.
    if (state == kNothing || state == kTooComplex) {
        controls->Show(kCalcDlgDisplay, false);
        controls->SetText(kCalcDlgDisplayText, state == kNothing ? empty : tooComplex);
        controls->Show(kCalcDlgDisplayText, true);
        return 0;
    }
    controls->Show(kCalcDlgDisplayText, false);
    controls->Show(kCalcDlgDisplay, true);
    if (!tree) return 0;
    controls->SetFormula(kCalcDlgDisplay, tree);
    return 1;
}

int CalcDlgMoveSplitter(CalcDlgPanes* p, int dy) {
    if (dy < 0) {
        // Limits the upward move to what the display frame can lose: at 100 pixels high it can
        // give up 64.
        dy = std::max(dy, kCalcDlgPaneMinimum - (p->displayFrame.bottom - p->displayFrame.top));
        // If the frame is already below the minimum, the limit above is positive; this stops an
        // upward drag from moving the band down.
        dy = std::min(dy, 0);
    } else {
        // An entry pane 50 high can lose 14. One 30 high gives -6, so with a display frame of 100
        // the band moves up by 6.
        dy = std::min(dy, (p->entry.bottom - p->entry.top) - kCalcDlgPaneMinimum);
        // dy 0 with the pane below its minimum gives the room back from the display side.
        if (dy < 0)
            dy = std::max(dy, kCalcDlgPaneMinimum - (p->displayFrame.bottom - p->displayFrame.top));
    }
    if (dy == 0) return 0;
    // The bottoms above the band and the tops below it move by the same amount, so the band keeps
    // its height.
    p->displayFrame.bottom += dy;
    p->display.bottom += dy;
    p->displayText.bottom += dy;
    p->entry.top += dy;
    p->entryFrame.top += dy;
    return dy;
}

int CalcDlgInSplitter(const CalcDlgPanes& p, int y) {
    return y >= p.displayFrame.bottom && y < p.entry.top ? 1 : 0;
}

void CalcDlgCalculationKeypad(DlgBox* zero, DlgBox* point, const DlgBox& variable) {
    // Must come first, because the next line overwrites the point key's old right edge.
    zero->right = point->right;
    *point = variable;
}

CalcDlgPaneCall CalcDlgPaneCallFor(CalcDlgPaneEvent event, bool buttonHeld) {
    switch (event) {
        case CalcDlgPaneEvent::kPress:
            return CalcDlgPaneCall::kSelect;
        case CalcDlgPaneEvent::kMotion:
            // Motion without the button makes no model call, so moving the pointer over the pane
            // drags nothing.
            return buttonHeld ? CalcDlgPaneCall::kDrag : CalcDlgPaneCall::kNone;
        case CalcDlgPaneEvent::kRelease:
            return CalcDlgPaneCall::kRelease;
        case CalcDlgPaneEvent::kDoubleClick:
            // The model detects double clicks from its own presses.
            return CalcDlgPaneCall::kNone;
    }
    return CalcDlgPaneCall::kNone;
}
