// The status state and its providers; see status.h.
#include "tools/status.h"

#include "app/shellsvc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "text/label.h"
#include "tools/census.h"

ArrowHoverMemo ArrowHover = {};

namespace {

StatusProvider hoverProvider = {TrackArrowStatusText, 0};
StatusProvider selectionProvider = {StatusSelectionText, 0};
StatusProvider promptProvider = {StatusToolPromptText, 0};

// Takes the provider (or none) without scheduling anything; false when nothing changed.
bool install(StatusProvider* provider) {
    if (!provider) {
        if (!StatusLine.provider) return false;
        StatusLine.provider = nullptr;
        StatusLine.dirty = 1;
        return true;
    }
    if (StatusLine.provider && provider->callback == StatusLine.installedCallback &&
        provider->id == StatusLine.installedId)
        return false;
    StatusLine.provider = provider;
    StatusLine.installedCallback = provider->callback;
    StatusLine.installedId = provider->id;
    StatusLine.dirty = 1;
    return true;
}

char16_t* allocText() {
    return static_cast<char16_t*>(KernelAlloc(kStatusTextUnits * sizeof(char16_t), 0));
}

// The hovered object, when the current sketch is the front one and the memo's object lives.
GObj* hoveredObject() {
    if (!CurrentSketch || CurrentSketch != FrontSketch) return nullptr;
    return ObjRefIsLive(ArrowHover.obj) ? ObjRefDeref(ArrowHover.obj) : nullptr;
}

// The name a text gives an object, folded into a word: 0 without a name of its own (label level 1
// or below), else a hash of the label's text. A rename changes it, so a provider whose id holds it
// builds its text again.
uint32_t nameKey(const GObj* obj) {
    if (!obj || obj->label.level <= 1) return 0;
    int length = 0;
    const char16_t* text = LabelRecordText(&obj->label, &length);
    uint32_t hash = 2166136261u;
    for (int i = 0; i < length; ++i) hash = (hash ^ text[i]) * 16777619u;
    return hash | 1;
}

// Loads item of group 16 and expands the arguments into buffer (capacity units).
void expand(char16_t* buffer, int capacity, int item, const PlaceholderArg* args, int count) {
    char16_t templ[kStatusTextUnits];
    StrGroupLoadW(kStrGroupToolPrompts, item, templ, kStatusTextUnits);
    TextExpandPlaceholders(buffer, args, templ, count, capacity);
}

}  // namespace

void StatusSetProvider(StatusProvider* provider) {
    if (provider && install(provider)) UiStatusTextSchedule(0);
}

void StatusTextClear() {
    if (install(nullptr)) UiStatusTextSchedule(0);
}

void StatusSetProviderNow(StatusProvider* provider) {
    install(provider);
    UiStatusTextSchedule(1);
}

void StatusTextClearNow() {
    if (install(nullptr)) UiStatusTextSchedule(1);
}

void StatusTextReset() {
    StatusLine.provider = nullptr;
    StatusLine.installedCallback = nullptr;
    StatusLine.installedId = 0;
    StatusLine.dirty = 1;
}

void StatusTextFree() {
    KernelFree(StatusLine.text);
    StatusLine.text = nullptr;
}

int StatusTextGetBody(const char16_t** text) {
    const int changed = StatusLine.dirty;
    if (changed) {
        // Cleared before the callback runs, so an install from inside it marks a new rebuild.
        StatusLine.dirty = 0;
        StatusTextFree();
        if (StatusProvider* provider = StatusLine.provider) {
            char16_t* built = nullptr;
            provider->callback(&built, provider);
            StatusLine.text = built;
        }
    }
    if (text) *text = StatusLine.text;
    return changed;
}

void TrackArrowStatusSet(int intersection, int otherSelected, GObj* obj) {
    ArrowHover = {ObjRefOf(obj), intersection, otherSelected};
    const uint32_t shown = obj && obj->label.shown ? 1 : 0;
    const uint32_t counter = CurrentSketch ? CurrentSketch->selectionCounter : 0;
    hoverProvider.id = ((shown ^ (uint32_t(intersection) << 13)) << 3) ^ counter ^
                       uint32_t(otherSelected - 1) ^ ObjRefOf(obj) ^ nameKey(obj);
    StatusSetProvider(&hoverProvider);
}

int TrackArrowStatusText(char16_t** text, StatusProvider*) {
    *text = nullptr;
    GObj* obj = hoveredObject();
    if (!obj) return 0;
    const bool named = obj->label.level > 1;
    const bool selected = GObjIsSelected(obj);
    int item;
    if (ArrowHover.intersection)
        item = 39;
    else if (!ArrowHover.otherSelected && !selected)
        item = named ? 31 : 32;
    else if (!ArrowHover.otherSelected && CurrentSketch->selection == obj && !obj->selNext)
        item = named ? 33 : 34;
    else if (ArrowHover.otherSelected)
        item = named ? 35 : 36;
    else
        item = named ? 37 : 38;
    PlaceholderArg args[3] = {
        named ? PlaceholderArg::ObjectLabel(obj->ref, 1) : PlaceholderArg::Narrow(""),
        PlaceholderArg::GenusName(obj->genus, 0),
        PlaceholderArg::Narrow(""),
    };
    if (item >= 35 && item <= 38) {
        int genus = 0, plural = 0;
        if (!StatusSelectionGenus(&genus, &plural)) return 0;
        args[2] = PlaceholderArg::GenusName(genus, plural);
    }
    char16_t* buffer = allocText();
    if (!buffer) return 0;
    expand(buffer, kStatusTextUnits, item, args, 3);
    *text = buffer;
    return 0;
}

namespace {

// The one selected object of the census, whose label the summary names; null for none or several.
// Only compared: a census may outlive its objects.
const GObj* censusSingle() {
    return Census.selected == 1 ? Census.first : nullptr;
}
const GObj* summaryObject = nullptr;  // censusSingle() when the summary was installed

// The summary's id: the census's key and the name of the one selected object the text gives.
uint32_t summaryId() {
    SketchRecord* s = CurrentSketch;
    GObj* head = s ? s->selection : nullptr;
    const bool single = head && !head->selNext;
    return Census.statusKey ^ (single ? nameKey(head) : 0);
}

}  // namespace

void StatusSelectionSet() {
    selectionProvider.id = summaryId();
    summaryObject = censusSingle();
    StatusSetProvider(&selectionProvider);
}

void StatusCensusTaken() {
    // The census is taken again after commands, renames among them: a text that names an object
    // is built again when its name changed.
    if (StatusLine.provider == &hoverProvider) {
        if (ObjRefIsLive(ArrowHover.obj))
            TrackArrowStatusSet(ArrowHover.intersection, ArrowHover.otherSelected,
                                ObjRefDeref(ArrowHover.obj));
        return;
    }
    if (StatusLine.provider != &selectionProvider) return;
    if (selectionProvider.id != summaryId()) {
        StatusSelectionSet();
    } else if (summaryObject != censusSingle()) {
        // The same kind and count, but another object: the text names it.
        summaryObject = censusSingle();
        StatusLine.dirty = 1;
        UiStatusTextSchedule(0);
    }
}

bool StatusSelectionGenus(int* genus, int* plural) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch || Census.sketch != sketch || Census.counter != sketch->selectionCounter ||
        Census.selected < 1)
        return false;
    *genus = Census.genus;
    *plural = Census.selected > 1;
    return true;
}

int StatusSelectionText(char16_t** text, StatusProvider*) {
    *text = nullptr;
    SketchRecord* sketch = CurrentSketch;
    int genus = 0, plural = 0;
    if (!sketch || sketch != FrontSketch || !sketch->selection) return 0;
    if (!StatusSelectionGenus(&genus, &plural)) return 0;
    char16_t* buffer = allocText();
    if (!buffer) return 0;
    GObj* head = sketch->selection;
    PlaceholderArg args[3] = {
        PlaceholderArg::GenusName(genus, plural), PlaceholderArg::Int(Census.selected), {}};
    if (Census.selected == 1 && !head->selNext && head->label.level > 1) {
        args[2] = PlaceholderArg::ObjectLabel(head->ref, 1);
        expand(buffer, kStatusTextUnits - 1, 42, args, 3);
    } else {
        expand(buffer, kStatusTextUnits - 1, 41, args, 2);
    }
    *text = buffer;
    return 0;
}

void StatusSetToolPromptBody(int prompt) {
    promptProvider.id = uint32_t(prompt);
    StatusSetProvider(&promptProvider);
}

int StatusToolPromptText(char16_t** text, StatusProvider* provider) {
    *text = allocText();
    if (!*text) return 0;
    return StrGroupLoadW(kStrGroupToolPrompts, int(provider->id), *text, kStatusTextUnits);
}
