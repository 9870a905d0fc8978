// Action buttons' captions: the automatic caption by action, its refresh, the animate caption,
// and the caption that follows a hide or show button's action as its targets change.
#include <algorithm>
#include <cstring>
#include <string>

#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/update.h"
#include "kernel/wstr.h"
#include "text/label.h"
#include "tools/button.h"

namespace {

// Builds the text shown on an action button from its action and targets, and replaces it when
// either changes. BtnCaptionTextBody picks a string item and up to two placeholder arguments and
// expands them into a buffer; BtnRefreshCaption and BtnSetAction then hand that text to the label.
// When targets are hidden or shown, BtnSyncTogglesOfBody walks an object's child buttons,
// BtnSyncHideShow picks the action, and BtnSetAction changes action and caption together. A typed
// caption is kept, except that a known hide or show wording at its start is swapped.
bool named(GObj* obj) {
    return obj && obj->label.level >= kLabelAutomatic;
}

}  // namespace

// Folds the genus of every step-th parent, starting at first, into their nearest common ancestor.
// Null parents are skipped, and -1 comes back when there is none to read, so callers must handle a
// negative result.
int BtnCommonGenus(GObj* button, int first, int step) {
    int genus = -1;
    for (int i = first; i < GObjParentCount(button); i += step) {
        GObj* t = GObjParentAt(button, i);
        if (!t) continue;
        genus = genus < 0 ? t->genus : GenusCommonAncestor(genus, t->genus);
    }
    return genus;
}

int BtnHasUserCaption(GObj* button) {
    return button && button->label.level == kLabelTyped;
}

// --- Hide and show buttons ---

void BtnRefreshCaption(GObj* button) {
    if (button->label.level >= kLabelMeasured) return;
    char16_t caption[kLabelTextMax + 1];
    BtnCaptionTextBody(button, caption, kLabelTextMax + 1);
    LabelSetText(button, caption, 1);
}

void BtnSetAction(GObj* button, int action) {
    ButtonObject* b = BtnOf(button);
    if (b->action == action) return;
    const int before = b->action;
    // The action has to be stored before the caption is built, because BtnCaptionTextBody reads it
    // from the button.
    b->action = action;
    if (!BtnHasUserCaption(button)) {
        char16_t caption[kLabelTextMax + 1];
        BtnCaptionTextBody(button, caption, kLabelTextMax + 1);
        LabelSetText(button, caption, 1);
        return;
    }
    // A typed caption is reworded only between hide and show; other changes of action leave it
    // alone.
    if ((before != kBtnHide && before != kBtnShow) || (action != kBtnHide && action != kBtnShow))
        return;
    int length = 0;
    const char16_t* text = LabelGetText(button, kLabelTyped, &length);
    if (!text) return;
    // Items 17 to 26 are pairs, the odd one worded for hide and the next for show. Turning to show
    // looks for item 17 at the start of the text and puts item 18 there; turning to hide does the
    // reverse. The first match ends the search.
    for (int item = 17; item <= 25; item += 2) {
        char16_t from[32], to[32];
        StrGroupLoadW(kStrGroupButtonNames, action == kBtnShow ? item : item + 1, from, 32);
        StrGroupLoadW(kStrGroupButtonNames, action == kBtnShow ? item + 1 : item, to, 32);
        const int n = WStrLen(from);
        // An empty item is skipped, since a prefix of no length would match any text.
        if (!n || length < n || std::memcmp(text, from, size_t(n) * sizeof(char16_t)) != 0)
            continue;
        std::u16string replaced(to);
        replaced.append(text + n, size_t(length - n));
        if (replaced.size() > size_t(kLabelTextMax)) replaced.resize(size_t(kLabelTextMax));
        SketchInvalidateObject(button);
        LabelSetTextUser(button, replaced.c_str(), 1);
        return;
    }
}

void BtnSyncHideShow(GObj* button) {
    ButtonObject* b = BtnOf(button);
    if ((b->action != kBtnHide && b->action != kBtnShow) || !(b->flags & kBtnAlternate)) return;
    // One visible target is enough to make the button hide; with none visible, or no targets, it
    // becomes a show button.
    bool anyShown = false;
    for (int i = 0; i < GObjParentCount(button); ++i)
        if (GObj* t = GObjParentAt(button, i); t && t->hidden == 0) anyShown = true;
    BtnSetAction(button, anyShown ? kBtnHide : kBtnShow);
}

void BtnSyncTogglesOfBody(GObj* obj) {
    if (!obj) return;
    const int count = ArenaCountOf(obj->children);
    for (int i = 0; i < count; ++i) {
        GObj* child = GObjListAt(obj->children, i);
        if (child && child->objClass == kClassButton) BtnSyncHideShow(child);
    }
}

// --- Captions ---

int BtnCaptionTextBody(GObj* button, char16_t* buffer, int size) {
    if (!buffer || size <= 0) return 6;
    buffer[0] = 0;
    if (!button) return 6;
    const ButtonObject* b = BtnOf(button);
    const int n = GObjParentCount(button);
    // Hide and show use their action number as the string item; most cases below choose another.
    int item = b->action;
    PlaceholderArg args[2] = {PlaceholderArg::Int(0), PlaceholderArg::Int(0)};
    int kind = 6;
    // A target's name as it stands: asked at a higher level than its own, the label would be
    // built again at that level, and an automatic name ("f") would give way to an empty typed one.
    auto nameOf = [](GObj* t) { return PlaceholderArg::ObjectLabel(ObjRefOf(t), t->label.level); };
    // One named target gives its own name; otherwise the common genus is named, in the plural for
    // more than one. The genus is raised to at least 1 because BtnCommonGenus may return -1.
    auto nameOrGenus = [&](int first, int step, int count) {
        if (count == 1 && named(GObjParentAt(button, first)))
            return nameOf(GObjParentAt(button, first));
        return PlaceholderArg::GenusName(std::max(BtnCommonGenus(button, first, step), 1),
                                         count > 1);
    };
    switch (b->action) {
        case kBtnHide:
        case kBtnShow:
            args[0] = nameOrGenus(0, 1, n);
            kind = 4;
            break;
        case kBtnAnimate:
            item = 2;
            break;
        case kBtnMove:
            if (n == 2 && named(GObjParentAt(button, 0)) && named(GObjParentAt(button, 1))) {
                item = 5;
                args[0] = nameOf(GObjParentAt(button, 0));
                args[1] = nameOf(GObjParentAt(button, 1));
            } else {
                // Only the even-numbered parents are described. With four parents, 0 and 2 are
                // read and the count is (4 + 1) / 2 = 2, so the genus name is plural.
                item = 4;
                args[0] = nameOrGenus(0, 2, (n + 1) / 2);
            }
            kind = 4;
            break;
        case kBtnScroll:
            item = 6;
            break;
        case kBtnPageLink: {
            item = 7;
            SketchRecord* s = CurrentSketch;
            int index = -1;
            SketchRecord* page =
                s && s->doc ? DocFindSketchById(s->doc, b->pageId, &index) : nullptr;
            if (page && page->title && page->title[0]) {
                item = 8;
                args[0] = PlaceholderArg::Wide(page->title);
            }
            break;
        }
        case kBtnWebLink:
            // An empty address falls back to item 7, the text also used for a page link without a
            // page title.
            item = b->url && b->url[0] ? 9 : 7;
            if (item == 9) args[0] = PlaceholderArg::Wide(b->url);
            break;
        case kBtnPresentation:
            item = (b->flags & 0x01) ? 13 : n == 1 ? 12 : 11;
            args[0] = PlaceholderArg::Int(n);
            break;
        case kBtnSound:
            item = 15;
            args[0] = nameOrGenus(0, 1, 1);
            kind = 4;
            break;
        case kBtnSound2:
            item = 16;
            args[0] = nameOrGenus(0, 1, 1);
            args[1] = nameOrGenus(1, 1, 1);
            kind = 4;
            break;
        default:
            break;
    }
    char16_t templ[256];
    StrGroupLoadW(kStrGroupButtonNames, item, templ, 256);
    TextExpandPlaceholders(buffer, args, templ, 2, size);
    return kind;
}

// Uses item 3, which takes a genus name, where BtnCaptionTextBody gives an animate button item 2
// without arguments.
int BtnSetAnimateCaption(GObj* button, int genus, int plural) {
    char16_t templ[64], caption[kLabelTextMax + 1];
    StrGroupLoadW(kStrGroupButtonNames, 3, templ, 64);
    const PlaceholderArg arg = PlaceholderArg::GenusName(genus, plural);
    TextExpandPlaceholders(caption, &arg, templ, 1, kLabelTextMax + 1);
    button->label.level = kLabelAutomatic;  // kept over the plain automatic caption
    return LabelSetText(button, caption, 1);
}
