// The action-button slots of the object sheet; see propbutton.h.
#include "dialogs/propbutton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/dlgfield.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/objclass.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/undo.h"
#include "tools/btnmotion.h"
#include "tools/button.h"

namespace {

constexpr uint16_t kSequence = 0x01;
constexpr uint16_t kStopFirst = 0x10;
constexpr uint16_t kStopTime = 0x20;
// Bits 1 to 3 match descriptors 1 to 3 of the presentation page, so its fill and apply loops use
// the descriptor index as the shift. Renumbering either side breaks that pairing.
constexpr uint16_t kStartBits = 0x0E;  // deselect, stop motions, erase traces

int actionCount(GObj* button) {
    return ArenaCountOf(button->parents);
}

constexpr int kDefaultAddressItem = 10;  // group 18: the address a new web link starts with

std::u16string defaultAddress() {
    char16_t text[256] = {};
    StrGroupLoadW(kStrGroupButtonNames, kDefaultAddressItem, text, int(std::size(text)));
    return text;
}

// A kernel-heap copy of the text (the owned-text field's block), or null.
char16_t* kernelCopy(const std::u16string& text) {
    // Two bytes for each UTF-16 unit plus two for the terminator. The caller owns the block and
    // must release it with KernelFree or hand it to a field that does.
    auto* block = static_cast<char16_t*>(KernelAlloc(2 * text.size() + 2, 0));
    if (!block) return nullptr;
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = 0;
    return block;
}

int pageCount(DocRecord* doc) {
    return doc ? doc->lists[kDocPages].count : 0;
}

}  // namespace

// --- Slot 7, hide/show ---

void PropSlotHideShowDefaults(FieldDescriptor* r) {
    r[0] = {kFieldRadio, 3, {}, 2, 0};
    r[1] = {kFieldCheck, 3, {}, 1, 0};
    r[2] = {kFieldCheck, 3, {}, 1, 0};
}

int PropSlotHideShowExchange(int operation, GObj* obj, FieldDescriptor* r) {
    ButtonObject* b = BtnOf(obj);
    if (operation == kPropFill) {
        r[1].value.i = (b->flags & kBtnSelectAfterShow) ? 1 : 0;
        r[2].value.i = (b->flags & kBtnFade) ? 1 : 0;
        // The radio's values are 0 for show, 1 for hide and 2 for alternating. The alternate flag
        // is tested first because such a button still has a current action, which would otherwise
        // be shown as its choice.
        r[0].value.i = (b->flags & kBtnAlternate) ? 2 : b->action == kBtnShow ? 0 : 1;
        return 0;
    }
    if (operation != kPropApply) return 0;
    const uint16_t old = b->flags;
    uint16_t word = 0;
    if (r[0].value.i == 2) word |= kBtnAlternate;
    if (r[1].value.i) word |= kBtnSelectAfterShow;
    if (r[2].value.i) word |= kBtnFade;
    // The word is built from zero, so only these three options are in it afterwards. It is stored
    // before the action calls below, which therefore work on a button that already has its new
    // flags.
    b->flags = word;
    if (r[0].value.i == 0) BtnSetAction(obj, kBtnShow);
    if (r[0].value.i == 1) BtnSetAction(obj, kBtnHide);
    if (r[0].value.i == 2) BtnSyncHideShow(obj);
    // The choice made here is where new hide/show buttons start (the preferences keep it).
    for (uint16_t bit : {kBtnSelectAfterShow, kBtnFade}) {
        // Only an option that this OK changed reaches the preferences. If fade was switched on and
        // the select option left alone, the fade bit is copied and the other preference bit keeps
        // its value, even where it differs from this button's.
        if ((old ^ word) & bit) {
            KernelPrefs.hideShowOptions =
                uint16_t((KernelPrefs.hideShowOptions & ~bit) | (word & bit));
        }
    }
    return 0;
}

// --- Slot 8, move to targets ---

void PropSlotMoveDefaults(FieldDescriptor* r) {
    r[0] = {kFieldList2, 7, {}, 3, 0};
    r[1] = {kFieldRadio, 3, {}, 1, 0};
}

int PropSlotMoveExchange(int operation, GObj* obj, FieldDescriptor* r) {
    ButtonObject* b = BtnOf(obj);
    if (operation == kPropFill) {
        // For this slot the flags word holds a plain list index from 0 to 3, not separate option
        // bits. It is clamped in both directions, so a stored word outside that range shows as the
        // nearest entry.
        r[0].value.i = std::clamp(int(b->flags), 0, 3);
        r[1].value.i = b->value & 1;
    } else if (operation == kPropApply) {
        b->flags = uint16_t(std::clamp(r[0].value.i, 0, 3));
        // Only bit 0 belongs to the radio; the other bits of the value are kept. A stored 6 with
        // the second choice becomes 7, and with the first stays 6.
        b->value = int16_t((b->value & ~1) | (r[1].value.i ? 1 : 0));
    }
    return 0;
}

// --- Slot 6, animation ---

namespace {

// A handle of 0 counts as an empty list. Order matters: the same items in another sequence are a
// difference, and so give an undo step.
bool sameItems(ArenaList a, ArenaList b) {
    const int n = a ? ArenaCountOf(a) : 0;
    if (n != (b ? ArenaCountOf(b) : 0)) return false;
    for (int i = 0; i < n; ++i)
        if (ArenaItemAt(a, i) != ArenaItemAt(b, i)) return false;
    return true;
}

// The sheet's step over a button's motion records: the other side's list, swapped on each undo
// and redo; the discard frees it.
struct MotionAction {
    ObjRef obj;
    ArenaList values;
};

int motionAction(void* data, int phase, PlaceholderArg*) {
    auto* a = static_cast<MotionAction*>(data);
    // Phases 0 and 1 discard the step. The record owns whichever list is not on the button at that
    // moment, so freeing it leaves the button's own list alone.
    if (phase == 0 || phase == 1) {
        ArenaFree(&a->values);
        KernelFree(a);
        return 0;
    }
    if (phase != 2 && phase != 3) return 0;
    // The object may be gone by the time the step runs, so the reference is checked for life
    // before it is followed, and the class before its values are treated as motion records.
    GObj* obj = a->obj && ObjRefIsLive(a->obj) ? ObjRefDeref(a->obj) : nullptr;
    if (!obj || obj->objClass != kClassButton) return 0;
    // The swap is its own inverse, which lets one branch serve both undo and redo: each run leaves
    // the other side's list in the record for the next.
    std::swap(obj->values, a->values);
    BtnMotionRefreshFlags(obj);
    SketchInvalidateObject(obj);
    return 0;
}

}  // namespace

void PropSlotAnimationDefaults(FieldDescriptor* r) {
    constexpr int32_t kHandle = 13;  // an arena list; exchanges nothing
    r[kAnimCopy] = {kHandle, 0, {}, 0, 0};
    r[kAnimShown] = {kFieldInteger, 0, {}, 0, 0};
    r[kAnimTargets] = {kHandle, 0, {}, 0, 0};
    r[kAnimOptions] = {kFieldInteger, 0, {}, 0, 0};
    r[kAnimSelected] = {kFieldInteger, 3, {}, 0, 1};
    r[kAnimDirection] = {kFieldList, 0, {}, 3, 0};
    r[kAnimSpeed] = {kFieldList, 0, {}, 3, 0};
    r[kAnimCustom] = {kFieldReal, 0, {}, 0, 0};
    r[kAnimOnce] = {kFieldCheck, 3, {}, 1, 0};
    r[kAnimDiscrete] = {kFieldRadio, 3, {}, 1, 0};
    for (int i = kAnimAmount; i <= kAnimHigh; ++i) r[i] = {kFieldReal, 0, {}, 0, 0};
}

// Clearing the handle after the free keeps a second call from seeing the old list, and makes a
// later apply return at once, since it does nothing without a copy.
void PropAnimationFreeCopy(FieldDescriptor* r) {
    auto copy = ArenaList(r[kAnimCopy].value.i);
    ArenaFree(&copy);
    r[kAnimCopy].value.i = 0;
}

int PropSlotAnimationExchange(int operation, GObj* obj, FieldDescriptor* r) {
    switch (operation) {
        case kPropFill: {
            BtnMotionRefreshFlags(obj);
            // This is the button's own parents list, lent to the page and not duplicated, so
            // PropAnimationFreeCopy must not release it. Only the motion records are copied for
            // editing.
            r[kAnimTargets].value.i = int32_t(obj->parents);
            r[kAnimTargets].flags = kFieldShown;
            ArenaList copy = 0;
            // The page edits this duplicate, so a cancel needs only to free it. When the duplicate
            // cannot be made the fill reports 1 and the button is untouched.
            if (!ArenaDuplicate(obj->values, &copy)) return 1;
            r[kAnimCopy].value.i = int32_t(copy);
            // Entries count from 1, so a shown entry of 0 says that none is on the page yet when
            // BtnMotionUpdateEntry runs with entry 1 selected.
            r[kAnimShown].value.i = 0;
            r[kAnimSelected].value.i = 1;
            r[kAnimSelected].maximum = ArenaCountOf(obj->parents);
            BtnMotionUpdateEntry(r);
            return 0;
        }
        case kPropApply:
            if (!r[kAnimCopy].value.i) return 0;
            BtnMotionUpdateEntry(r);  // the entry on show keeps its last values
            {
                // Ownership changes hands here: the working copy becomes the button's list, and
                // its handle is cleared so that PropAnimationFreeCopy cannot free a list now in
                // use. The former list goes to the undo step or is freed below.
                ArenaList before = obj->values;
                obj->values = ArenaList(r[kAnimCopy].value.i);
                r[kAnimCopy].value.i = 0;
                BtnMotionRefreshFlags(obj);
                // The motion records as they were: the undo's step, joined with the sheet's (a new
                // button's are its creation's).
                MotionAction* undo = nullptr;
                if (!sameItems(before, obj->values) && PropState.newObject != obj &&
                    !PropToolStepSketch())
                    undo = static_cast<MotionAction*>(KernelAlloc(sizeof(MotionAction), 0));
                // No step is made for unchanged records, a new button, or when PropToolStepSketch
                // says so; a failed allocation also ends here. The new records stay on the button
                // in each case, and the former list must be freed because nothing else holds it.
                if (!undo) {
                    ArenaFree(&before);
                    return 0;
                }
                *undo = {ObjRefOf(obj), before};
                UndoRegisterAction(motionAction, 0, undo);
                return 0;
            }
        case kPropCancel:
            PropAnimationFreeCopy(r);
            return 0;
        default:
            return 0;
    }
}

void PropAnimationLayout(DlgControls* dlg, const FieldDescriptor* r) {
    const auto options = uint32_t(r[kAnimOptions].value.i);
    for (const PropAnimVisibility& v : kPropAnimVisibility) {
        bool shown = (options & v.mask) != 0;
        // The controls 1314 and 1327 have the same mask, so the options alone would show both. The
        // continuity choice separates them: value 0 shows 1314 and value 1 shows 1327. While that
        // choice is itself not shown, both are hidden.
        const bool continuity = (r[kAnimDiscrete].flags & kFieldShown) != 0;
        if (v.control == kPropAnimPerTime)
            shown = shown && continuity && r[kAnimDiscrete].value.i != 1;
        if (v.control == kPropAnimEveryTime)
            shown = shown && continuity && r[kAnimDiscrete].value.i != 0;
        dlg->Show(v.control, shown);
    }
}

int PropAnimationCommand(FieldDescriptor* r, int command) {
    // Command 1002 stores speed 2 and leaves the focus alone; 1003 stores 3 and returns 1323, the
    // edit for a custom speed. The direction commands below store their offset in the same way and
    // fall through to 0.
    if (command >= kPropAnimSpeedBase && command <= kPropAnimSpeedBase + 3) {
        r[kAnimSpeed].value.i = command - kPropAnimSpeedBase;
        return command == kPropAnimSpeedBase + 3 ? 1323 : 0;
    }
    if (command >= kPropAnimDirectionBase && command <= kPropAnimDirectionBase + 3)
        r[kAnimDirection].value.i = command - kPropAnimDirectionBase;
    return 0;
}

// --- Slot 9, move without targets ---

void PropSlotButtonDefaults(FieldDescriptor* r) {
    r[0] = {kFieldRadio, 3, {}, 1, 0};
}

int PropSlotButtonExchange(int operation, GObj* obj, FieldDescriptor* r) {
    ButtonObject* b = BtnOf(obj);
    if (operation == kPropFill) {
        r[0].value.i = b->flags ? 1 : 0;
    } else if (operation == kPropApply) {
        b->flags = uint16_t(r[0].value.i ? 1 : 0);
    }
    return 0;
}

// --- Slot 10, link ---

std::vector<GObj*> PropLinkTargets(SketchRecord* page) {
    // The result's order gives the button list its positions, used by both the fill and the apply
    // of the link page, so the two must take it from this one function. A null page gives an empty
    // list.
    std::vector<GObj*> out;
    for (GObj* o = page ? page->firstObject : nullptr; o; o = o->listNext) {
        if (o->objClass != kClassButton) continue;
        const int action = BtnOf(o)->action;
        if (action != kBtnPageLink && action != kBtnWebLink) out.push_back(o);
    }
    return out;
}

void PropSlotLinkDefaults(FieldDescriptor* r) {
    r[0] = {kFieldRadio, 7, {.i = 1}, 1, 0};
    r[1] = {kFieldList, 7, {}, 0, 0};
    r[2] = {kFieldList, 3, {}, 0, 0};
    r[3] = {kFieldOwnedText, 3, {}, 0, 0};
}

namespace {

// The OK of the link page: the address, the action and the target page and button.
void applyLink(GObj* obj, FieldDescriptor* r, DocRecord* doc) {
    ButtonObject* b = BtnOf(obj);
    // The typed block is taken out of the descriptor at once, so a later cancel finds null and
    // cannot free it again. From here each path either gives the block to the button or frees it.
    auto* typed = static_cast<char16_t*>(r[3].value.p);
    r[3].value.p = nullptr;
    KernelFree(b->url);
    b->url = nullptr;
    // A web link ends here and leaves the button's page number and target value as they were.
    if (r[0].value.i == 1) {
        b->url = typed;
        BtnSetAction(obj, kBtnWebLink);
        return;
    }
    // A page link keeps an address only when the user gave one of its own.
    if (typed && typed[0] && std::u16string(typed) != defaultAddress()) {
        b->url = typed;
    } else {
        KernelFree(typed);
    }
    BtnSetAction(obj, kBtnPageLink);
    // List value 0 means no page was chosen, and the stored target then stays as it is. Real pages
    // start at 1, hence the subtraction below.
    if (r[1].value.i == 0) return;
    SketchRecord* page = doc ? DocSketchAt(doc, r[1].value.i - 1) : nullptr;
    if (!page) return;
    b->pageId = uint16_t(page->sketchId);
    const std::vector<GObj*> targets = PropLinkTargets(page);
    const int position = r[2].value.i;
    // Position 0 is "no button": the link then only names a page, and value 0 records that.
    if (position < 1 || position > int(targets.size())) {
        b->value = 0;
        return;
    }
    GObj* target = targets[size_t(position - 1)];
    // The link stores a button's number, not its position, so it still finds the button when the
    // order of objects changes. A button without a number gets one here, one above the largest
    // among the other targets: with 3 and 5 in use it becomes 6, and with none numbered 1.
    if (BtnOf(target)->number == 0) {
        int largest = 0;
        for (GObj* t : targets)
            if (t != target) largest = std::max(largest, int(BtnOf(t)->number));
        BtnOf(target)->number = std::max(largest + 1, 1);
    }
    b->value = int16_t(BtnOf(target)->number);
}

}  // namespace

int PropSlotLinkExchange(int operation, GObj* obj, FieldDescriptor* r) {
    ButtonObject* b = BtnOf(obj);
    SketchRecord* current = CurrentSketch;
    DocRecord* doc = current ? current->doc : nullptr;
    switch (operation) {
        case kPropFill: {
            int index = -1;
            SketchRecord* page = doc ? DocFindSketchById(doc, b->pageId, &index) : nullptr;
            // A missing page, or this one, is no target.
            if (!page || page == current) {
                page = nullptr;
                index = -1;
            }
            // The field gets its own block, never the button's, so typing does not alter the
            // button and a cancel can free it freely. Apply takes over the same block.
            r[3].value.p = kernelCopy(b->url ? std::u16string(b->url) : defaultAddress());
            // With fewer than two pages there is no other page to link to, so the page and button
            // lists get no flags at all.
            const bool pages = pageCount(doc) >= 2;
            r[1].flags = pages ? 7 : 0;
            r[2].flags = pages ? 3 : 0;
            r[0].value.i = b->action == kBtnWebLink ? 1 : 0;
            r[2].value.i = 0;
            // Turns the stored number back into a list position counted from 1. If no button on
            // the page has that number any more, the position stays 0, no button.
            if (b->action == kBtnPageLink && page && b->value) {
                const std::vector<GObj*> targets = PropLinkTargets(page);
                for (size_t i = 0; i < targets.size(); ++i)
                    if (BtnOf(targets[i])->number == b->value) r[2].value.i = int32_t(i + 1);
            }
            // The index of -1 set for a missing or current page becomes 0 here, the list's "no
            // page".
            r[1].value.i = index + 1;
            return 0;
        }
        case kPropApply: {
            applyLink(obj, r, doc);
            // An automatic caption names the address or the page just stored, as the caption a
            // reopen makes from them does.
            BtnRefreshCaption(obj);
            return 0;
        }
        case kPropCancel:
            KernelFree(r[3].value.p);
            r[3].value.p = nullptr;
            return 0;
        default:
            return 0;
    }
}

// --- Slot 11, presentation ---

void PropSlotPresentDefaults(FieldDescriptor* r) {
    r[0] = {kFieldRadio, 7, {}, 1, 0};
    r[1] = {kFieldCheck, 3, {}, 1, 0};
    r[2] = {kFieldCheck, 3, {}, 1, 0};
    r[3] = {kFieldCheck, 3, {}, 1, 0};
    r[4] = {kFieldRadio, 7, {}, 2, 0};
    r[5] = {kFieldReal, 3, {}, 0, 0};
    r[6] = {kFieldReal, 3, {}, 0, 0};
}

int PropSlotPresentExchange(int operation, GObj* obj, FieldDescriptor* r) {
    ButtonObject* b = BtnOf(obj);
    const int actions = actionCount(obj);
    if (operation == kPropFill) {
        const bool sequence = (b->flags & kSequence) != 0;
        r[0].value.i = sequence ? 1 : 0;
        r[0].flags = actions >= 2 ? 7 : 0;
        for (int i = 1; i <= 3; ++i) r[i].value.i = (b->flags >> i) & 1;
        // Bits 4 and 5 read as one number: 1 is kStopFirst, 2 is kStopTime and 0 is neither. With
        // a single action 0 is shown as 1, because the choice for the last of several actions is
        // disabled then.
        const int mode = (b->flags >> 4) & 3;
        r[4].value.i = mode ? mode : actions == 1 ? 1 : 0;
        // One stored field in tenths serves both kinds: 45 means 4.5 seconds, either the pause of
        // a sequence or the time until the stop. The edit that does not apply gets a starting
        // value instead, 10 for the stop time or 0 for the pause.
        const double seconds = b->value / 10.0;
        r[5].value.d = sequence ? 10 : seconds;
        r[6].value.d = sequence ? seconds : 0;
        return 0;
    }
    if (operation != kPropApply) return 0;
    const bool sequence = r[0].value.i != 0;
    // A running presentation stops before its order of actions changes.
    if (sequence != ((b->flags & kSequence) != 0) && b->running > 0) BtnPerformBody(obj, nullptr);
    uint16_t word = 0;
    double seconds = 0;
    if (sequence) {
        word |= kSequence;
        seconds = r[6].value.d;
    } else {
        if (r[4].value.i == 1) word |= kStopFirst;
        if (r[4].value.i == 2) word |= kStopTime;
        seconds = r[5].value.d;
    }
    for (int i = 1; i <= 3; ++i)
        if (r[i].value.i) word |= uint16_t(1u << i);
    // Only the bits this page owns are replaced, and the others in the word survive. A sequence
    // carries neither stop bit, since word gets those only in the other branch.
    b->flags = uint16_t((b->flags & ~(kSequence | kStartBits | kStopFirst | kStopTime)) | word);
    if (!(seconds > 0)) seconds = 0;  // negative or not a number
    // The cap also keeps the stored number in range: 300 seconds is 3000 tenths, well within 16
    // bits. Rounding is to the nearest tenth, so 2.34 is stored as 23.
    seconds = std::min(seconds, kPropPresentMaxSeconds);
    b->value = int16_t(std::floor(seconds * 10 + 0.5));
    return 0;
}

// --- The pages' rules ---

void PropHideShowEnable(DlgControls* dlg) {
    dlg->Enable(1129, dlg->CheckState(1266) || dlg->CheckState(1268));
}

void PropPresentLayout(DlgControls* dlg, const FieldDescriptor* r, int actions) {
    // A sequence needs two actions, so a button flagged as one but left with a single action gets
    // the stop group's layout, whatever the radio holds.
    const bool sequence = r[0].value.i != 0 && actions >= 2;
    for (int id : {1333, 1253, 1334}) dlg->Show(id, sequence);
    for (int id : {1335, 1266, 1267, 1268}) dlg->Show(id, !sequence);
    const bool timed = !sequence && r[4].value.i == 2;
    for (int id : {1252, 1336}) dlg->Show(id, timed);
    dlg->Enable(1266, actions >= 2);
    dlg->Show(1337, actions == 1);
}
