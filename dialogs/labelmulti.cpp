// The Label Multiple Objects command; see labelmulti.h.
#include "dialogs/labelmulti.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/shellsvc.h"
#include "calc/measure.h"
#include "dialogs/dlgfield.h"
#include "dialogs/proplabel.h"
#include "dialogs/propmodel.h"
#include "dialogs/smartrules.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/gobj.h"
#include "kernel/objchange.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/caption.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/menudirty.h"

namespace {

// Labels several selected objects in sequence from one typed first label, and dispatches the
// labelling command by the size of the selection. LabelMultipleApply fills a record, runs the
// dialog on it and, once accepted, steps a pattern through the objects inside one change. While
// the dialog is open, LabelMultipleSave moves the controls into the record, LabelMultipleValidate
// derives the OK flag from it, and LabelMultipleLoad shows the record again with a fresh example.
// The sketch's automatic label counters are shared state: code that only asks for a name must put
// them back.
constexpr int kItemExample = 100;    // group 17: "Primjer: " %1 "…"
constexpr int kItemSeparator = 101;  // group 17: ", "
constexpr int kItemBlank = 102;      // group 17: an empty text
constexpr int kItemResetCaption = 144;
constexpr int kItemResetText = 145;
constexpr int kExampleLabels = 5;
constexpr int kCaptionModeName = 3;
constexpr uint32_t kLabelMenuGroups = (1u << 1) | (1u << 14);

// The length of text cut to at most max units, never between the halves of a surrogate pair.
size_t cutLength(const char16_t* text, size_t max) {
    // text must be terminated or have max + 1 readable units, since text[max] is looked at to see
    // whether anything was cut off.
    size_t n = 0;
    while (n < max && text[n]) ++n;
    // With max 3 and two letters followed by a surrogate pair, n reaches 3 in the middle of the
    // pair and drops to 2.
    if (n == max && text[n] && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return n;
}

// The typed label as the validator and the example read it: the first 75 units, escapes expanded.
void typedLabel(const char16_t* first, char16_t* out) {
    // out needs kLabelMultipleTypedMax + 1 units, the last for the terminator.
    const size_t n = cutLength(first, kLabelMultipleTypedMax);
    std::copy_n(first, n, out);
    out[n] = 0;
    LabelExpandEscapes(out, kLabelMultipleTypedMax + 1);
}

// An empty text counts as blank, and so do plain spaces; a tab or any other character does not.
bool blank(const char16_t* text) {
    for (; *text; ++text) {
        if (*text != u' ') return false;
    }
    return true;
}

bool italicLabels() {
    const DocSettingsBlock* s = SketchCurrentSettings();
    return s && s->italicMathLabels;
}

// The %1 of the example: the first five labels of the pattern, separated.
int exampleArgument(MfsNode** out, const void*, int32_t, MfsNode* parent,
                    MfsParseContext* context) {
    // MfsParseTemplateZ gets this function through context.argument and the typed text through
    // callerData. The result is one row node holding all the labels; 2 reports failure, after the
    // row is freed and *out cleared so that no dangling pointer is left behind.
    const auto* first = static_cast<const char16_t*>(context->callerData);
    MfsNode* row = MfsNewNode(kMfsRow, parent, 0);
    *out = row;
    if (!row) return 2;
    char16_t pattern[kLabelPatternCapacity] = {};
    // Successive LabelNext calls on this one buffer yield successive labels, so it is a private
    // copy and the caller's text stays as it is.
    std::copy_n(first, cutLength(first, kLabelPatternCapacity - 1), pattern);
    const std::u16string separator = StrGroupText(kStrGroupButtonTexts, kItemSeparator, 512);
    const int italic = italicLabels() ? 1 : 0;
    for (int i = 0; i < kExampleLabels; ++i) {
        char16_t label[kLabelPatternCapacity] = {};
        LabelNext(pattern, label);
        // Five labels take four separators. Each separator is parsed anew because it becomes a
        // child of the row in its own right.
        if (i > 0) {
            MfsNode* sep = nullptr;
            if (MfsParseTemplateZ(nullptr, &sep, separator.c_str()) >= 2 || !sep) {
                MfsTreeFree(row);
                *out = nullptr;
                return 2;
            }
            MfsAppendChild(row, sep);
        }
        const size_t n = std::char_traits<char16_t>::length(label);
        if (!LabelBuildMarkup(label, label + n, row, nullptr, italic)) {
            MfsTreeFree(row);
            *out = nullptr;
            return 2;
        }
    }
    return 0;
}

// True when the object shows no label of its own: a class with labels whose label is hidden, or a
// measurement or calculation whose caption does not show its name.
bool labelHidden(GObj* obj) {
    // Measurements and calculations are judged by their caption mode alone, so this test must come
    // before the class table is asked.
    if (obj->objClass == kClassMeasure || obj->objClass == kClassCalc)
        return reinterpret_cast<MeasureObject*>(obj)->part.num.captionMode != kCaptionModeName;
    // The predicate may be null for a class. An object that cannot have a label counts as not
    // hidden, so it does not enable the check box.
    const ObjPredicateFn hasLabel = GObjClassRows[obj->objClass].hasLabel;
    return hasLabel && hasLabel(obj) && !LabelIsShown(obj);
}

// The selection, earliest selected first.
std::vector<GObj*> selectionInOrder() {
    std::vector<GObj*> out;
    // Copying the chain into a vector means the later passes no longer depend on the chainNext
    // links.
    for (GObj* o = SelBuildChainEarliestFirst(); o; o = o->chainNext) out.push_back(o);
    return out;
}

// The first label: the object's own text when it has one, else the automatic name it would get,
// with the sketch's alphabets left as they were.
void firstLabel(GObj* obj, char16_t* out) {
    out[0] = 0;
    if (obj->label.level > kLabelNumbered) {
        int length = 0;
        const char16_t* text = LabelGetText(obj, obj->label.level, &length);
        if (text && length > 0) {
            // The text comes with a length, so the copy is bounded by that length as well as by
            // the pattern's capacity.
            const size_t n =
                cutLength(text, std::min<size_t>(size_t(length), kLabelPatternCapacity - 1));
            std::copy_n(text, n, out);
            out[n] = 0;
            return;
        }
    }
    // LabelAutoName works on the sketch's counters. Without the save and restore, merely opening
    // the dialog and cancelling could use up a name.
    LabelCounters saved[kLabelCounterCount];
    std::memcpy(saved, CurrentSketch->labelCounters, sizeof saved);
    char16_t name[48] = {};
    LabelAutoName(name, LabelStyleClass(obj));
    std::memcpy(CurrentSketch->labelCounters, saved, sizeof saved);
    // All 48 units are copied, so out must hold at least that many.
    std::copy(std::begin(name), std::end(name), out);
}

}  // namespace

int LabelMultipleValidate(void* data) {
    auto* record = static_cast<LabelMultipleRecord*>(data);
    char16_t text[kLabelMultipleTypedMax + 1] = {};
    typedLabel(record->first, text);
    // The comparison runs over the whole buffer, not just up to the terminator, which is why text
    // starts out zeroed. An unchanged label returns 0 and leaves okFlags alone; a changed one
    // returns 1.
    if (std::char_traits<char16_t>::compare(text, record->seen, std::size(text)) == 0) return 0;
    std::copy(std::begin(text), std::end(text), record->seen);
    // Bit 1 lets LabelMultipleLoad enable OK, and a blank label clears it. The bit of value 2 is
    // set either way.
    record->okFlags = uint16_t(2 | (blank(text) ? 0 : 1));
    return 1;
}

MfsNode* LabelMultipleExample(const char16_t* first) {
    char16_t text[kLabelMultipleTypedMax + 1] = {};
    typedLabel(first, text);
    MfsNode* root = nullptr;
    // A blank label skips the pattern and parses the empty text instead.
    if (blank(text)) {
        const std::u16string empty = StrGroupText(kStrGroupButtonTexts, kItemBlank, 512);
        if (MfsParseTemplateZ(nullptr, &root, empty.c_str()) >= 2) root = nullptr;
        return root;
    }
    const std::u16string templ = StrGroupText(kStrGroupButtonTexts, kItemExample, 512);
    MfsParseContext context{};
    context.argument = exampleArgument;
    context.encoding = 8;
    // The context points at this function's local text, so it is good only for the parse below.
    context.callerData = text;
    if (MfsParseTemplateZ(&context, &root, templ.c_str()) >= 2) {
        if (root) MfsTreeFree(root);
        return nullptr;
    }
    return root;
}

void LabelMultipleMapFirst(DlgControls* dlg, LabelMultipleRecord* record) {
    const size_t n = cutLength(record->first, kLabelPatternCapacity - 1);
    const std::u16string shown =
        ControlTextFontMap(dlg, kLabelMultipleEdit, std::u16string(record->first, n));
    // The mapped text may differ in length from the original, so it is bounded again, leaving one
    // unit for the terminator.
    const size_t kept = std::min(shown.size(), size_t(kLabelPatternCapacity - 1));
    std::copy(shown.begin(), shown.begin() + long(kept), record->first);
    record->first[kept] = 0;
}

void LabelMultipleLoad(DlgControls* dlg, const LabelMultipleRecord* record) {
    const size_t n = cutLength(record->first, kLabelPatternCapacity - 1);
    const std::u16string text(record->first, n);
    // The edit is written only when its text differs, so reloading while the user types does not
    // rewrite what is already there.
    if (dlg->Text(kLabelMultipleEdit) != text) dlg->SetText(kLabelMultipleEdit, text);
    // In checkFlags the value 2 shows the check box and the value 1 enables it.
    const bool shown = (record->checkFlags & 2) != 0;
    dlg->Show(kLabelMultipleCheck, shown);
    if (shown) {
        dlg->SetCheckState(kLabelMultipleCheck, record->showAll ? 1 : 0);
        dlg->Enable(kLabelMultipleCheck, (record->checkFlags & 1) != 0);
    }
    dlg->SetFormula(kLabelMultipleExampleId, LabelMultipleExample(record->first));
    dlg->Enable(1, (record->okFlags & 1) != 0);
}

void LabelMultipleSave(DlgControls* dlg, LabelMultipleRecord* record) {
    const std::u16string text = dlg->Text(kLabelMultipleEdit);
    const size_t n = cutLength(text.c_str(), kLabelPatternCapacity - 1);
    std::copy_n(text.data(), n, record->first);
    record->first[n] = 0;
    // A check box that is hidden or disabled has no say; showAll then keeps the value it had.
    if ((record->checkFlags & 3) == 3)
        record->showAll = dlg->CheckState(kLabelMultipleCheck) ? 1 : 0;
}

void LabelMultipleApply() {
    if (!CurrentSketch) return;
    const std::vector<GObj*> list = selectionInOrder();
    if (list.empty()) return;
    LabelMultipleRecord record{};
    record.okFlags = 3;
    record.checkFlags = 2;
    for (GObj* o : list) {
        // One hidden label is enough to enable the check box; when all labels already show, it
        // stays visible but disabled.
        if (labelHidden(o)) record.checkFlags |= 1;
    }
    record.showAll = 1;
    firstLabel(list.front(), record.first);
    // Filling seen in advance means the first validation finds no change unless the label was
    // edited.
    typedLabel(record.first, record.seen);
    // Any result but 1 leaves before a change is begun, so cancelling leaves the sketch's labels
    // untouched.
    if (UiRunDialog(0, LabelMultipleValidate, kLabelMultipleKind, &record, kLabelMultipleHelp) != 1)
        return;
    // The terminator is forced first because LabelExpandEscapes then works on the buffer as a
    // string.
    record.first[kLabelPatternCapacity - 1] = 0;
    LabelExpandEscapes(record.first, kLabelPatternCapacity);
    char16_t pattern[kLabelPatternCapacity] = {};
    std::copy(std::begin(record.first), std::end(record.first), pattern);
    // The change is opened on the whole selection before the first label is set, and each path
    // from here on reaches the commit.
    ObjChange* change = ObjChangeBegin(list.data(), int(list.size()));
    for (GObj* obj : list) {
        char16_t label[kLabelPatternCapacity] = {};
        // The pattern moves on once per object, so labels follow the order of selection: the first
        // selected gets the typed label.
        LabelNext(pattern, label);
        // The automatic names continue after a given label only when it is the one they would
        // have produced.
        LabelCounters saved[kLabelCounterCount];
        std::memcpy(saved, CurrentSketch->labelCounters, sizeof saved);
        char16_t automatic[48] = {};
        LabelAutoName(automatic, LabelStyleClass(obj));
        // If the automatic name would be B and the label is B, the counters stay advanced; if the
        // label is P, they go back. All 48 units are compared, including those after the
        // terminator, so both buffers start zeroed.
        if (std::char_traits<char16_t>::compare(automatic, label, std::size(automatic)) != 0)
            std::memcpy(CurrentSketch->labelCounters, saved, sizeof saved);
        LabelSetTextUser(obj, label, 1);
        // With the box unchecked the object still gets its new text, but its visibility is left
        // alone.
        if (!record.showAll) continue;
        if (obj->objClass == kClassMeasure || obj->objClass == kClassCalc) {
            if (reinterpret_cast<MeasureObject*>(obj)->part.num.captionMode != kCaptionModeName)
                CaptionSetMode(obj, kCaptionModeName);
        } else if (labelHidden(obj)) {
            LabelShow(obj, 1, nullptr, 1);
        }
    }
    // The labels are the document's data: one undo step, which closing asks to save.
    if (ObjChangeCommit(change) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
}

void CmdLabelObjects(int32_t) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    const int count = SelCount();
    if (count == 0) {
        const std::u16string caption = StrGroupText(kStrGroupButtonTexts, kItemResetCaption, 512);
        const std::u16string text = StrGroupText(kStrGroupButtonTexts, kItemResetText, 512);
        // Only an answer of 1 resets the sequences; anything else leaves them as they are.
        if (UiMessageBox(kMsgBoxYes | kMsgBoxNo, text.c_str(), nullptr, 0, caption.c_str()) == 1) {
            // The reset of the sequences is the page's data: an undo step when it changed any.
            ObjChange* change = ObjChangeBegin(nullptr, 0);
            LabelLoadAlphabets(sketch);
            if (ObjChangeCommit(change) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
        }
    } else if (count > 1) {
        // Several objects go to the shared dialog, while a single one gets its property sheet
        // below.
        LabelMultipleApply();
    } else {
        // With a count of exactly 1, the head of the selection is the object itself.
        GObj* obj = sketch->selection;
        const ObjPredicateFn hasLabel = GObjClassRows[obj->objClass].hasLabel;
        // The sheet opens with the label shown; the sheet owns that change (OK records it,
        // Cancel takes it back).
        if (hasLabel && hasLabel(obj)) PropLabelShowForSheet(obj);
        PropDialogRun(0, obj, PropState.lastPage, nullptr);
        // This runs after the sheet even if the object has no label and nothing was shown for it.
        PropLabelShowForSheetEnd();
    }
    // The menus are marked on every path that had a sketch, cancelled dialogs included.
    MenuMarkGroupsDirty(kLabelMenuGroups);
}
