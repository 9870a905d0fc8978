// The font and text style dialogs' rules; see fontdlg.h.
#include "dialogs/fontdlg.h"

#include <algorithm>
#include <iterator>

#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "draw/fonttable.h"
#include "text/mfsstyle.h"

namespace {

// Translates between text styles and the controls of the font and style dialogs, and reacts to
// edits in them. FontDlgModel keeps the rows, box states and last face it has put on the controls:
// StyleToControls fills them, the handlers keep them current, and StyleFromControls looks the
// selection up in the same rows, so a face can be saved only after the rows are filled. The free
// functions hold the rules for rows, sizes and boxes without dialog state. Font numbers are
// 1-based in a style and in FontEntryAt, but 0-based in rows and recent keys.
constexpr int kBoxes[3] = {kFontDlgBold, kFontDlgItalic, kFontDlgUnderline};

int boxSlot(int id) {
    for (int i = 0; i < 3; ++i)
        if (kBoxes[i] == id) return i;
    return -1;
}

int16_t* attribute(MfsStyle* style, int slot) {
    return slot == 0 ? &style->bold : slot == 1 ? &style->italic : &style->underline;
}

// A size as "%i" writes it.
std::u16string sizeText(int size) {
    const std::string s = std::to_string(size);
    return std::u16string(s.begin(), s.end());
}

std::u16string faceOf(int index) {
    const FontTableEntry* e = FontEntryAt(index + 1);
    return std::u16string(e->face, std::char_traits<char16_t>::length(e->face));
}

}  // namespace

std::vector<FontFaceRow> FontDlgFaceRows() {
    std::vector<FontFaceRow> rows;
    for (int rank = 0;; ++rank) {
        const RecentFontEntry* r = RecentListGet(rank);
        if (!r) break;
        // faceOf dereferences its entry unchecked, so keys outside the table are passed over, as
        // is entry 0, which the table loop below also leaves out. A skipped key does not end the
        // list; only a null entry does.
        if (r->key < 1 || r->key >= FontTableCount()) continue;
        rows.push_back({faceOf(r->key), r->key});
    }
    if (!rows.empty()) rows.push_back({u"", -1});
    for (int i = 1; i < FontTableCount(); ++i) rows.push_back({faceOf(i), i});
    return rows;
}

std::vector<int> FontDlgSizeRows(int size, int* select) {
    std::vector<int> sizes(std::begin(kFontDlgSizes), std::end(kFontDlgSizes));
    *select = -1;
    if (size <= 0) return sizes;
    // The binary search needs kFontDlgSizes in ascending order. Size 11 is inserted before 12 and
    // selected as row 2, 12 itself is found at row 2 with nothing inserted, and 80 goes to the end
    // as row 11.
    auto at = std::lower_bound(sizes.begin(), sizes.end(), size);
    if (at == sizes.end() || *at != size) at = sizes.insert(at, size);
    *select = int(at - sizes.begin());
    return sizes;
}

std::u16string FontDlgSizeFilter(const std::u16string& text) {
    size_t n = 0;
    while (n < text.size() && text[n] >= u'0' && text[n] <= u'9') ++n;
    return text.substr(0, n);
}

int FontDlgCheckNext(int state, bool mixed) {
    if (!mixed) return state == 1 ? 0 : 1;
    return state == 0 ? 1 : state == 1 ? 2 : 0;
}

bool FontDlgApplyColorItem(MfsStyle* style, int n) {
    const uint32_t* list = ColorCurrentCustomList();
    // list[0] is the count and colour n sits at list[1 + n]. The test for a negative n must
    // precede the unsigned cast.
    if (!list || n < 0 || uint32_t(n) >= list[0]) return false;
    MfsStyle colour = {};
    ColorFromRgb(&colour, list[1 + n]);
    MfsCopyStyle(&colour, style);
    return true;
}

int FontDlgApplyChoice(int thisSketch, int newSketches) {
    // Neither box checked counts as 1, the same as the second box alone.
    if (!thisSketch) return 1;
    return newSketches ? 2 : 0;
}

void FontDlgApplyBoxes(int choice, int* thisSketch, int* newSketches) {
    *thisSketch = choice != 1;
    *newSketches = choice != 0;
}

void FontDlgModel::FillFaces() {
    // The text is copied before faces_ is replaced, because a row number may mean another face in
    // the new rows.
    const int selected = c_->Selection(kFontDlgFace);
    const std::u16string remembered =
        selected >= 0 && size_t(selected) < faces_.size() ? faces_[size_t(selected)].face : u"";
    faces_ = FontDlgFaceRows();
    lists_->SetFaceRows(faces_);
    int row = -1;
    for (size_t i = 0; i < faces_.size() && !remembered.empty(); ++i)
        if (faces_[i].face == remembered) {
            // A recent font has a second row in the table part; the first match selects the recent
            // one.
            row = int(i);
            break;
        }
    c_->SetSelection(kFontDlgFace, row);
}

void FontDlgModel::StyleToControls(const MfsStyle& style) {
    if (faces_.empty()) FillFaces();
    int row = -1;
    for (size_t i = 0; i < faces_.size() && style.font > 0; ++i)
        if (faces_[i].index == style.font - 1) {
            row = int(i);
            break;
        }
    c_->SetSelection(kFontDlgFace, row);
    lastFace_ = row >= 0 ? faces_[size_t(row)].face : u"";
    int select = -1;
    sizes_ = FontDlgSizeRows(style.size, &select);
    lists_->SetSizeRows(sizes_);
    c_->SetSelection(kFontDlgSize, select);
    c_->SetText(kFontDlgSize, select >= 0 ? sizeText(sizes_[size_t(select)]) : u"");
    for (int i = 0; i < 3; ++i) {
        const int16_t v = i == 0 ? style.bold : i == 1 ? style.italic : style.underline;
        // mixed_ outlives the box's first change, so later clicks can bring the box back to
        // indeterminate.
        mixed_[i] = v == 0;
        checks_[i] = v == 2 ? 1 : v == 0 ? 2 : 0;
        c_->SetCheckState(kBoxes[i], checks_[i]);
    }
}

bool FontDlgModel::StyleFromControls(MfsStyle* style, DlgExchange* ctx) {
    const int row = c_->Selection(kFontDlgFace);
    if (row >= 0 && size_t(row) < faces_.size() && faces_[size_t(row)].index >= 0)
        style->font = int16_t(faces_[size_t(row)].index + 1);
    for (int i = 0; i < 3; ++i) {
        const int state = c_->CheckState(kBoxes[i]);
        if (state != 2) *attribute(style, i) = int16_t(state == 1 ? 2 : 1);
    }
    // The face and the boxes are already stored at this point, even if the size then fails.
    const std::u16string text = c_->Text(kFontDlgSize);
    if (text.empty()) return true;
    // The filter leaves digits only, read directly; anything else goes through the number reader.
    int64_t whole = 0;
    // "12" is stored here, while "0" or a number above 32767 goes on to ReadSizeField.
    if (DialogReadUnsigned(text, &whole) && whole >= 1 && whole <= 32767) {
        style->size = int16_t(whole);
        return true;
    }
    float size = 0;
    if (!ReadSizeField(c_, ctx, &size)) return false;
    // Adding a half before the cast rounds to the nearest whole size: 12.5 gives 13 and 12.25
    // gives 12. The clamp keeps the result within int16_t.
    style->size = int16_t(std::clamp(size + 0.5f, 1.0f, 32767.0f));
    return true;
}

bool FontDlgModel::OnFaceChanged() {
    const int row = c_->Selection(kFontDlgFace);
    if (row < 0 || size_t(row) >= faces_.size() || faces_[size_t(row)].index < 0) {
        int back = -1;
        for (size_t i = 0; i < faces_.size() && !lastFace_.empty(); ++i)
            if (faces_[i].face == lastFace_) {
                back = int(i);
                break;
            }
        c_->SetSelection(kFontDlgFace, back);
        return false;
    }
    // The index has to be read from the old rows, before FillFaces replaces them.
    FontRecentAdd(faces_[size_t(row)].index);
    FillFaces();
    lastFace_ = c_->Selection(kFontDlgFace) >= 0 ? faces_[size_t(c_->Selection(kFontDlgFace))].face
                                                 : lastFace_;
    return true;
}

int FontDlgModel::OnCheckClicked(int id) {
    const int slot = boxSlot(id);
    if (slot < 0) return 0;
    // The step starts from the model's own state, not from what the control shows.
    checks_[slot] = FontDlgCheckNext(checks_[slot], mixed_[slot]);
    c_->SetCheckState(id, checks_[slot]);
    return checks_[slot];
}

bool FontDlgModel::OnSizeEdited() {
    // Should SetText below report its change back here, the nested call ends at once.
    if (filtering_) return false;
    filtering_ = true;
    const std::u16string text = c_->Text(kFontDlgSize);
    const std::u16string kept = FontDlgSizeFilter(text);
    const bool changed = kept != text;
    if (changed) c_->SetText(kFontDlgSize, kept);
    filtering_ = false;
    return changed;
}
