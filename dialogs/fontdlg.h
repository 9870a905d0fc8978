// The rules of the font and text style dialogs without the toolkit: the face list (recent fonts
// first, a separator, then the font table), the offered sizes, the size filter, the three-state
// attribute boxes, the exchange of a text style with the controls (face 1121, size 1122, bold,
// italic and underline 1123-1125), the colour menu's colours and the text style dialog's
// apply-to choice.
//
// Invariant: the model's face and size rows are what the combo boxes show; it tells its lists
// whenever it changes them, before it selects in them.
#pragma once

#include <string>
#include <vector>

#include "dialogs/dlgfield.h"
#include "text/textsvc.h"

inline constexpr int kFontDlgFace = 1121;
inline constexpr int kFontDlgSize = 1122;
inline constexpr int kFontDlgBold = 1123;
inline constexpr int kFontDlgItalic = 1124;
inline constexpr int kFontDlgUnderline = 1125;
inline constexpr int kFontDlgColorMenuFirst = 32859;  // the colour menu's first item id

// The sizes offered, in order.
inline constexpr int kFontDlgSizes[] = {9, 10, 12, 14, 16, 18, 24, 36, 48, 64, 72};

// One row of the face list: a face of the font table (index, 0-based) or the separator (-1,
// empty text).
struct FontFaceRow {
    std::u16string face;
    int index;
};

// The face rows: the recent fonts in RecentListGet order and a separator when there are any,
// then every entry of the font table from the second on.
std::vector<FontFaceRow> FontDlgFaceRows();
// The sizes offered with size inserted in order when it is not among them; *select is its row
// (-1 for a size of 0 or less, which is mixed or unset).
std::vector<int> FontDlgSizeRows(int size, int* select);
// The typed size cut at its first character that is not a digit.
std::u16string FontDlgSizeFilter(const std::u16string& text);
// The next state of an attribute box after a click: 0 unchecked, 1 checked, 2 indeterminate. Not
// mixed: unchecked and checked alternate; mixed: unchecked, checked, indeterminate in turn.
int FontDlgCheckNext(int state, bool mixed);
// Merges colour n of the installed custom-colour list into style (MfsCopyStyle of a style with
// only that colour set). False, style untouched, for n outside the list.
bool FontDlgApplyColorItem(MfsStyle* style, int n);
// The text style dialog's apply-to choice from the page's two boxes (0 this sketch, 1 new
// sketches, 2 both): 1 when the first is unchecked, else 2 when the second is checked, else 0;
// and the boxes of a choice.
int FontDlgApplyChoice(int thisSketch, int newSketches);
void FontDlgApplyBoxes(int choice, int* thisSketch, int* newSketches);

// The combo boxes' items.
class FontDlgLists {
  public:
    virtual ~FontDlgLists() = default;
    virtual void SetFaceRows(const std::vector<FontFaceRow>& rows) = 0;
    virtual void SetSizeRows(const std::vector<int>& sizes) = 0;
};

// The font dialog's state over its controls (not owned; both outlive the model).
class FontDlgModel {
  public:
    FontDlgModel(DlgControls* controls, FontDlgLists* lists) : c_(controls), lists_(lists) {}

    // Rebuilds the face rows and selects the face selected before (by its text).
    void FillFaces();
    // Loads a style: the face (none when unset), the sizes and size text (empty when unset), the
    // three boxes (1 unchecked, 2 checked, 0 indeterminate); remembers which are mixed.
    void StyleToControls(const MfsStyle& style);
    // Saves into style: the face, each box that is not indeterminate, the size when its text is
    // not empty. A size that is not a number fails: with ctx, message 36888 and the focus in
    // 1122; style keeps its old size. False on failure.
    bool StyleFromControls(MfsStyle* style, DlgExchange* ctx);
    // The face selection changed: the separator puts the last face back (false); a face joins
    // the recent fonts, the rows are rebuilt with it selected and it is remembered (true).
    bool OnFaceChanged();
    // A click on box id: the box takes its next state, which is returned.
    int OnCheckClicked(int id);
    // The size text changed: cut at its first non-digit (nothing while a filter runs). True
    // when the text was changed.
    bool OnSizeEdited();

    const std::vector<FontFaceRow>& Faces() const { return faces_; }
    const std::vector<int>& Sizes() const { return sizes_; }

  private:
    DlgControls* c_;
    FontDlgLists* lists_;
    std::vector<FontFaceRow> faces_;
    std::vector<int> sizes_;
    std::u16string lastFace_;
    int checks_[3] = {0, 0, 0};
    bool mixed_[3] = {false, false, false};
    bool filtering_ = false;
};

// The kernel data of the font dialog (kind 6): its caption (null: the template's) and the style
// it edits in place.
struct FontDialogRecord {
    const char16_t* caption;
    MfsStyle* style;
};
inline constexpr int kDialogFont = 6;
