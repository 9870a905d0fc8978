// Action buttons' page links (index and page id around writing and reading) and creation (the
// new button over its targets, the property sheet on it, the Execute handler).
#include <vector>

#include "calc/calccmd.h"
#include "calc/sound.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/objchange.h"
#include "kernel/objref.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "tools/button.h"

// --- Links ---

void BtnUpdateLinksBody(SketchRecord* page, int direction) {
    if (!page) return;
    DocRecord* doc = page->doc;
    for (GObj* o = page->firstObject; o && o != kNoLink; o = o->listNext) {
        if (o->objClass != kClassButton || BtnOf(o)->action != kBtnPageLink) continue;
        ButtonObject* b = BtnOf(o);
        if (direction) {
            int index = -1;
            const bool found = doc && DocFindSketchById(doc, b->pageId, &index);
            b->flags = uint16_t(found ? index : b->pageId);
        } else {
            SketchRecord* target = doc ? DocSketchAt(doc, b->flags) : nullptr;
            b->pageId = target ? target->sketchId : b->flags;
            // The caption names the page, known only now.
            SketchRecord* previous = nullptr;
            SketchSetCurrent(page, &previous);
            BtnRefreshCaption(o);
            SketchSetCurrent(previous, nullptr);
        }
    }
}

// --- Creation ---

namespace {

// Whether the last BtnCreate ended in a cancelled sheet (no button, and nothing to report).
bool createCancelled = false;

// The property sheet on a button just made (not yet recorded): its action page first. Cancel
// destroys it and puts the selection the sheet replaced back; OK records the creation when asked.
// The button, or null when it is gone.
GObj* runSheetOnNew(GObj* button, uint16_t status, bool recordUndo) {
    std::vector<ObjRef> saved;
    for (GObj* o = CurrentSketch->selection; o; o = o->selNext) saved.push_back(ObjRefOf(o));
    const ObjRef ref = ObjRefOf(button);
    const int confirmed = PropDialogRun(1, button, PropPageForKind(button), nullptr);
    button = ObjRefIsLive(ref) ? ObjRefDeref(ref) : nullptr;
    if (!button) return nullptr;
    if (!confirmed) {
        createCancelled = true;
        GObjDestroy(button, 1, 1);
        SelClearSelection();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            if (ObjRefIsLive(*it)) SelAddObject(ObjRefDeref(*it));
        return nullptr;
    }
    return recordUndo ? GObjRecordCreateUndo(status, button, 1) : button;
}

}  // namespace

GObj* BtnCreate(int action, GObj* targets, int options) {
    createCancelled = false;
    ArenaList parents = 0;
    for (GObj* t = targets; t; t = t->chainNext) {
        if (GObjListAppend(&parents, t) != 1) {
            ArenaFree(&parents);
            return nullptr;
        }
    }
    ButtonData data;
    data.action = action;
    switch (action) {
        case kBtnHide:
        case kBtnShow:
            // The options last applied on a hide/show page (the preferences keep them).
            data.flags = uint16_t((KernelPrefs.hideShowOptions & (kBtnSelectAfterShow | kBtnFade)) |
                                  kBtnAlternate);
            break;
        case kBtnMove:
            data.flags = 1;
            break;
        case kBtnPresentation: {
            GObj* last = nullptr;
            for (GObj* t = targets; t; t = t->chainNext) last = t;
            if (last && last->objClass == kClassButton && BtnOf(last)->action == kBtnPageLink) {
                data.flags = 0x01;
                data.value = 0;
            } else {
                data.value = 600;
            }
            break;
        }
        default:
            break;
    }
    uint16_t pageId = 0;
    if (action == kBtnPageLink) {
        SketchRecord* s = CurrentSketch;
        DocRecord* doc = s ? s->doc : nullptr;
        const int pages = doc ? doc->lists[kDocPages].count : 0;
        if (pages < 2) {
            data.action = kBtnWebLink;
        } else {
            SketchRecord* first = DocSketchAt(doc, 0);
            SketchRecord* page = doc->frontPage == first ? DocSketchAt(doc, 1) : first;
            pageId = page->sketchId;
        }
    }
    const bool sheet = (options & kBtnCreateOpenSheet) != 0;
    const bool recordUndo = (options & kBtnCreateRecordUndo) != 0;
    uint16_t status = 0;
    // A caption naming its targets gives them, or the parents a target is named after, their
    // automatic names and advances the page's name counters: the creation's step gives them back,
    // and a button the sheet's Cancel takes back leaves them as they were.
    std::vector<GObj*> named;
    for (GObj* t = targets; t; t = t->chainNext) {
        named.push_back(t);
        for (int i = 0, n = ArenaCountOf(t->parents); i < n; ++i)
            if (GObj* parent = GObjListAt(t->parents, i)) named.push_back(parent);
    }
    ObjChange* naming = recordUndo ? ObjChangeBegin(named.data(), int(named.size())) : nullptr;
    GObj* button = GObjCreate(kBtnConstruction, 0, parents, &data, 0, 1,
                              recordUndo && !sheet ? 1 : 0, &status);
    if (!button) {
        ObjChangeAbandon(naming);
        return nullptr;
    }
    BtnOf(button)->pageId = pageId;
    if (action == kBtnAnimate) {
        // Targets of one kind name it: "Animirajte točke".
        const int genus = BtnCommonGenus(button, 0, 1);
        if (genus >= 1 && genus < kGenusFirstUnion)
            BtnSetAnimateCaption(button, genus, GObjParentCount(button) > 1);
    }
    ObjClassRelayout(1, button);
    if (sheet) button = runSheetOnNew(button, status, recordUndo);
    if (!button) {
        ObjChangeRevert(naming);
        return nullptr;
    }
    if (ObjChangeAppend(naming) == kResultNoMemory) AlertShowError(kResultNoMemory, 0);
    if (options & kBtnCreateSelect) {
        SelClearSelection();
        SelAddObject(button);
    }
    return button;
}

void CmdActionButton(int32_t type) {
    SketchRecord* s = CurrentSketch;
    if (!s) return;
    GObj* chain = SelBuildChainEarliestFirst();
    int count = 0;
    for (GObj* c = chain; c; c = c->chainNext) ++count;
    if (type == 53) type = kBtnPageLink;
    const bool sound = type == kBtnSound || type == kBtnSound2;
    // The sound's radians question may switch the angle unit: a button not made gives it back,
    // the button's record takes it back with it.
    const CalcCommandStart before = sound ? CalcCommandStartOf(s) : CalcCommandStart{};
    if (sound) {
        // A plot stands for its function; two functions play one voice each, the same function
        // twice one voice.
        GObj* voices[2] = {};
        int n = 0;
        for (GObj* c = chain; c && n < 2; c = c->chainNext) {
            GObj* f = GenusIsA(c->genus, kGenusFunctionPlot) ? GObjParentAt(c, 0) : c;
            if (f) voices[n++] = f;
        }
        if (n == 0) return;
        if (n == 2 && voices[0] == voices[1]) n = 1;
        if (!SoundCommand(voices[0], n == 2 ? voices[1] : nullptr)) {
            CalcCommandTakeBack(before);
            return;
        }
        voices[0]->chainNext = n == 2 ? voices[1] : nullptr;
        if (n == 2) voices[1]->chainNext = nullptr;
        chain = voices[0];
        type = n == 2 ? kBtnSound2 : kBtnSound;
    }
    if (type == kBtnPresentation) {
        for (GObj* c = chain; c; c = c->chainNext) {
            if (c->objClass != kClassButton) continue;
            if (BtnOf(c)->action == kBtnWebLink) {
                AlertShowError(kAlertUrlInPresentation, 0);
                return;
            }
            if (BtnOf(c)->action == kBtnPageLink && c->chainNext) {
                AlertShowError(kAlertLinkInPresentation, 0);
                return;
            }
        }
    }
    if (type == 11) {
        GObj* targets = SelBuildChainEarliestFirst();
        std::vector<GObj*> list;
        for (GObj* c = targets; c; c = c->chainNext) list.push_back(c);
        auto relink = [&] {
            for (size_t i = 0; i < list.size(); ++i)
                list[i]->chainNext = i + 1 < list.size() ? list[i + 1] : nullptr;
            return list.empty() ? nullptr : list[0];
        };
        GObj* hide = BtnCreate(kBtnHide, relink(), kBtnCreateRecordUndo);
        GObj* show = BtnCreate(kBtnShow, relink(), kBtnCreateRecordUndo);
        if (hide) BtnOf(hide)->flags &= uint16_t(~kBtnAlternate);
        if (show) BtnOf(show)->flags &= uint16_t(~kBtnAlternate);
        if (!hide || !show) AlertShowError(kResultNoMemory, 0);
        return;
    }
    const int targetsUsed = type == kBtnPageLink || type == kBtnWebLink;
    // The rows whose texts end in an ellipsis (animation, move, scroll, link, presentation) let
    // the user set the new button up on its action page first; Cancel there makes none.
    const bool sheet = type >= kBtnAnimate && type <= kBtnPresentation;
    const int options = kBtnCreateRecordUndo | kBtnCreateSelect | (sheet ? kBtnCreateOpenSheet : 0);
    if (BtnCreate(type, targetsUsed ? nullptr : chain, options)) {
        if (sound) CalcCommandKeepUnit(before);
        return;
    }
    if (sound) CalcCommandTakeBack(before);
    if (!createCancelled) AlertShowError(kResultNoMemory, 0);
}
