// The recording control fake; see dlg_fake.h.
#include "tests/dialogs/dlg_fake.h"

#include <algorithm>

#include "text/textsvc.h"

// The controls own the trees given to SetFormula; those without a formula pass null here.
FakeControls::~FakeControls() {
    for (auto& [id, c] : controls) MfsFreeTree(c.formula);
}

// Logs before looking up, so a call on an id that was never added is still recorded. It then
// returns null, and each caller falls back to a neutral answer or does nothing.
FakeControl* FakeControls::find(int id, const char* call) {
    log.push_back(std::string(call) + " " + std::to_string(id));
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : &it->second;
}

// Counts calls by name or by a whole entry. The added space keeps \"Text\" from matching
// \"TextSelection 60\", while \"Text 60\" matches only that exact entry.
int FakeControls::Count(const std::string& call) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) {
        return s.rfind(call + " ", 0) == 0 || s == call;
    }));
}

// Looks up the map directly, so asking for a class leaves no trace in the log.
DlgClass FakeControls::ClassOf(int id) {
    auto it = controls.find(id);
    return it == controls.end() ? DlgClass::kNone : it->second.cls;
}
int FakeControls::CheckState(int id) {
    FakeControl* c = find(id, "CheckState");
    return c ? c->check : 0;
}
void FakeControls::SetCheckState(int id, int state) {
    if (FakeControl* c = find(id, "SetCheckState")) c->check = state;
}
int FakeControls::Selection(int id) {
    FakeControl* c = find(id, "Selection");
    return c ? c->selection : -1;
}
void FakeControls::SetSelection(int id, int index) {
    if (FakeControl* c = find(id, "SetSelection")) c->selection = index;
}
std::u16string FakeControls::Text(int id) {
    FakeControl* c = find(id, "Text");
    return c ? c->text : std::u16string();
}
void FakeControls::SetText(int id, const std::u16string& text) {
    if (FakeControl* c = find(id, "SetText")) c->text = text;
    // Runs after the text is stored, so the hook sees the new text; it also runs for an id that
    // has no control.
    if (onSetText) onSetText(this, id);
}
void FakeControls::SelectAll(int id) {
    if (FakeControl* c = find(id, "SelectAll")) {
        c->selStart = 0;
        c->selEnd = static_cast<int>(c->text.size());
    }
}
void FakeControls::TextSelection(int id, int* start, int* end) {
    // Both outputs are written even for a missing control, as 0 and 0.
    FakeControl* c = find(id, "TextSelection");
    *start = c ? c->selStart : 0;
    *end = c ? c->selEnd : 0;
}
void FakeControls::SetTextSelection(int id, int start, int end) {
    if (FakeControl* c = find(id, "SetTextSelection")) {
        c->selStart = start;
        c->selEnd = end;
    }
}
void FakeControls::SetSliderRange(int id, int minimum, int maximum) {
    // Only the bounds change; the position is not clamped to them.
    if (FakeControl* c = find(id, "SetSliderRange")) {
        c->sliderMin = minimum;
        c->sliderMax = maximum;
    }
}
int FakeControls::SliderPosition(int id) {
    FakeControl* c = find(id, "SliderPosition");
    return c ? c->position : 0;
}
void FakeControls::SetSliderPosition(int id, int position) {
    if (FakeControl* c = find(id, "SetSliderPosition")) c->position = position;
}
bool FakeControls::IsEnabled(int id) {
    FakeControl* c = find(id, "IsEnabled");
    return c && c->enabled;
}
void FakeControls::Enable(int id, bool enable) {
    if (FakeControl* c = find(id, "Enable")) c->enabled = enable;
}
void FakeControls::Show(int id, bool show) {
    if (FakeControl* c = find(id, "Show")) c->shown = show;
}
void FakeControls::Focus(int id) {
    // A missing control can't take the focus, so the previous id stays.
    if (find(id, "Focus")) focused = id;
}
void FakeControls::SmartSetValue(int id, double value) {
    if (FakeControl* c = find(id, "SmartSetValue")) c->smartValue = value;
}
// On failure the value is left untouched, and failedId is set only while it is still 0, so the
// first failing control is the one reported. A null context is accepted.
bool FakeControls::SmartGetValue(int id, double* value, DlgExchange* ctx) {
    FakeControl* c = find(id, "SmartGetValue");
    if (!c) return false;
    if (!c->smartValid) {
        if (ctx && !ctx->failedId) ctx->failedId = id;
        return false;
    }
    *value = c->smartValue;
    return true;
}
bool FakeControls::SmartEvaluates(int id) {
    FakeControl* c = find(id, "SmartEvaluates");
    return c && c->smartValid;
}
// Takes ownership of the tree in every case: with no such control it is freed at once, otherwise
// it replaces the control's old tree. The caller must therefore pass a tree separate from the one
// already held.
void FakeControls::SetFormula(int id, MfsNode* tree) {
    FakeControl* c = find(id, "SetFormula");
    if (!c) {
        MfsFreeTree(tree);
        return;
    }
    MfsFreeTree(c->formula);
    c->formula = tree;
}
std::u16string FakeControls::FontFace(int id) {
    FakeControl* c = find(id, "FontFace");
    return c ? c->face : std::u16string();
}
