// Keyboard commands of the sketch; see keynav.h.
#include "tools/keynav.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/shellsvc.h"
#include "calc/calcobj.h"
#include "calc/calcsvc.h"
#include "calc/iter.h"
#include "calc/sampled.h"
#include "geometry/constraint.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/xform.h"
#include "kernel/alert.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/undo.h"
#include "kernel/update.h"
#include "plat/system.h"
#include "text/textsvc.h"
#include "text/txtedit.h"
#include "tools/button.h"
#include "tools/command.h"
#include "tools/drag.h"
#include "tools/menu.h"
#include "tools/menudirty.h"
#include "tools/status.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/track.h"

namespace {

// Keys and typed characters go to the running in-place edit.
void editorKeyCommand(MfsEditor*, int code, int shift) {
    TxtTabNext(code, shift);
}
void editorTypeChar(MfsEditor*, char16_t c) {
    TxtTypeChar(c);
}
void editorClose(SketchRecord* sketch, int commit) {
    if (!sketch || !sketch->textEditor) return;
    MfsEditor* editor = sketch->textEditor;
    sketch->textEditor = nullptr;
    MfsEditorFree(editor, commit);
}
// Enter on a selected parameter edits its value in place.
int txtEditSelection() {
    return TxtEditSelected();
}
// Escape closes every balloon of the sketch.
void balloonRemoveAll() {
    BalloonTickAll(0);
}
// Ending the activities of mask is ending every activity except the others.
void activityEnd(uint32_t mask) {
    ActivityEndExcept(~mask);
}
void trackCancelArmed() {
    TrackCancelCallback(nullptr);
    ToolTrack.state = kTrackStateIdle;
}
void toolboxCurrentPosition(int* group, int* index) {
    ToolboxPosition(group, index);
}
// A top-level entry that holds a group of several tools names that group by its position.
int toolboxToolAt(int group, int index, int* subgroup) {
    int hasSub = 0;
    const int tool = ToolboxToolAt(group, index, nullptr, &hasSub, nullptr);
    if (subgroup) *subgroup = group == 0 && hasSub ? index : 0;
    return tool;
}
// 1 when the position (or, for a top-level group entry, a member of that group) became current.
int toolboxSelectPosition(int group, int index) {
    ToolboxSelectPosition(group, index);
    int g, i;
    ToolboxPosition(&g, &i);
    return (g == group && i == index) || (group == 0 && g == index);
}
int toolCustomIsCurrent() {
    return ToolCustomDoc != nullptr;
}
void btnPress(GObj* button) {
    BtnPress(button);
}
int btnPressKey(char16_t key) {
    return BtnKeyPress(key);
}
int btnStopSounds() {
    return BtnStopSoundsBody();
}
void motionStopAll(int select) {
    MotionStopAll(select);
}
void eraseTracesCommand() {
    EraseTracesCommand(0);
}
void cmdClear() {
    CmdClear(0);
}
// The row's first item is enabled and its command may run now.
int menuRowEnabled(int row) {
    MenuFlushUpdates();
    int item;
    if (!MenuRowLookup(row, &item)) return 0;
    const MenuItem* it = MenuItemAt(item);
    return it && it->enabled && MenuRowAllowedNow(row);
}
void plotScaleSamples(GObj* obj, double factor) {
    LocusScaleSamples(obj, factor > 1.0);
}
int iterStepSelected(int property, int delta) {
    return IterStepSelected(property, delta) ? 1 : 0;
}
// Headless no arrow is held; the shell installs its own record.
int uiArrowKeyDelta(int* dx, int* dy) {
    *dx = 0;
    *dy = 0;
    return 0;
}
// Moves the object through its class's transform slot.
void objTranslate(GObj* obj, int dx, int dy) {
    const ObjClassRow& row = GObjClassRows[obj->objClass];
    if (!row.transform) return;
    XformParams params = {};
    params.dx = dx;
    params.dy = dy;
    row.transform(obj, obj, &params, XformTranslatePoints);
}
// The stacking's record: the texts' boxes before the move, named as an alignment.
void* moveRecordBegin(GObj* chain) {
    const UndoDescriptor header = {kUndoActionAlign, -1, 0, nullptr};
    return MoveRecordOpen(&header, chain);
}
void moveRecordCommit(void* record) {
    if (record) UndoCommit(static_cast<UndoRecord*>(record), 0);
}

const KeyNavServices kDefault = {
    .MfsEditorKeyCommand = editorKeyCommand,
    .MfsEditorTypeChar = editorTypeChar,
    .MfsEditorClose = editorClose,
    .TxtEditSelection = txtEditSelection,
    .BalloonRemoveAll = balloonRemoveAll,
    .ActivityEnd = activityEnd,
    .TrackCancelArmed = trackCancelArmed,
    .ToolboxCurrentPosition = toolboxCurrentPosition,
    .ToolboxGroupSize = ToolboxGroupSize,
    .ToolboxToolAt = toolboxToolAt,
    .ToolboxSelectPosition = toolboxSelectPosition,
    .ToolboxLayoutWalk = ToolboxLayoutWalk,
    .ToolCustomIsCurrent = toolCustomIsCurrent,
    .SubgraphExtract = SubgraphExtract,
    .DragBegin = DragBegin,
    .DragMoveToPoint = DragMoveToPoint,
    .DragEnd = DragEnd,
    .BtnPress = btnPress,
    .BtnPressKey = btnPressKey,
    .BtnStopSounds = btnStopSounds,
    .MotionStopAll = motionStopAll,
    .EraseTracesCommand = eraseTracesCommand,
    .CmdClear = cmdClear,
    .MenuRowEnabled = menuRowEnabled,
    .PlotScaleSamples = plotScaleSamples,
    .TableAddEntry = TableAddEntry,
    .TableRemoveLastRow = TableRemoveLastRow,
    .CalcStepValue = CalcStepValue,
    .IterStepSelected = iterStepSelected,
    .UiArrowKeyDelta = uiArrowKeyDelta,
    .ObjTranslate = objTranslate,
    .MoveRecordBegin = moveRecordBegin,
    .MoveRecordCommit = moveRecordCommit,
};

const KeyNavServices* svc = &kDefault;

void resetTrackPoint() {
    ToolTrack.point[0] = -32767;
    ToolTrack.point[1] = -32767;
}

// Refreshes the current document's views.
void refreshViews() {
    if (CurrentDoc) AppDocUpdateViews(CurrentDoc->owner, 1);
}

// Runs due idle work until stop() holds or the deadline (when given) passes. In between it sleeps
// until the next idle deadline or the given one, whichever is first; it never spins on nothing.
template <typename Stop>
void waitRunningIdle(const ClockStamp* deadline, Stop stop) {
    for (;;) {
        const int pending = IdleTaskRunDue();
        if (stop()) return;
        if (deadline && ClockReached(*deadline)) return;
        ClockStamp next;
        if (IdleTaskNextDeadline(&next)) {
            if (deadline && next > *deadline) next = *deadline;
            ClockSleepUntil(next);
        } else if (!pending) {
            if (!deadline) return;  // nothing will ever make stop() hold
            ClockSleepUntil(*deadline);
        }
        // Otherwise untimed work waits at the head of the list: the next pass runs it.
    }
}

// --- Tab order ---

using TabDistanceFn = int64_t (*)(const Rect16* candidate, const Rect16* reference,
                                  const Rect16* window);
using TabTieFn = bool (*)(const Rect16* a, const Rect16* b);  // true: prefer a over b

int64_t centreDistance(const Rect16* c, const Rect16* ref, const Rect16* window) {
    const Rect16* r = ref ? ref : window;
    int64_t dx = ((int64_t(c->left) + c->right) - (int64_t(r->left) + r->right)) / 2;
    int64_t dy = ((int64_t(c->top) + c->bottom) - (int64_t(r->top) + r->bottom)) / 2;
    return dx * dx + dy * dy;
}

int64_t cornerDistance(const Rect16* c, const Rect16* ref, const Rect16* window) {
    if (!ref) return (int64_t(c->top) + c->left) - (int64_t(window->top) + window->left);
    int64_t ex = c->left > ref->left ? ref->right : ref->left;
    int64_t ey = c->top > ref->top ? ref->bottom : ref->top;
    return std::max(std::llabs(c->left - ex), std::llabs(c->top - ey));
}

// Among equals, the later candidate wins.
bool tieLater(const Rect16*, const Rect16*) {
    return true;
}
// Among equals, the one more to the left, then the higher one.
bool tieLeftThenHigher(const Rect16* a, const Rect16* b) {
    if (a->left != b->left) return a->left < b->left;
    return a->top < b->top;
}

struct TabGroup {
    int genera[3];  // zero-terminated (genus 0 is the root, never listed)
    TabDistanceFn distance;
    TabTieFn tie;
};

constexpr TabGroup kTabGroups[] = {
    {{kGenusPoint, 0, 0}, centreDistance, tieLater},
    {{kGenusText, 20, 0}, cornerDistance, tieLeftThenHigher},  // text object, action button
    {{7, 0, 0}, centreDistance, tieLater},                     // straight object
    {{8, 0, 0}, centreDistance, tieLater},                     // curve
    {{kGenusPicture, kGenusTransformedPicture, 0}, cornerDistance, tieLeftThenHigher},
    {{kGenusPolygon, 0, 0}, centreDistance, tieLater},
    {{1, 0, 0}, centreDistance, tieLater},  // any object
};
constexpr int kTabGroupCount = int(std::size(kTabGroups));
constexpr int kTabPickRadius = 4;  // pixels the window grows by for candidates

bool inGroupList(int genus, int g) {
    for (int genusOf : kTabGroups[g].genera) {
        if (genusOf == 0) break;
        if (GenusIsA(genus, genusOf)) return true;
    }
    return false;
}

// The first tab group whose list holds an ancestor of the genus, or -1.
int tabGroupOf(int genus) {
    for (int g = 0; g < kTabGroupCount; ++g)
        if (inGroupList(genus, g)) return g;
    return -1;
}

bool tabCandidate(GObj* obj, int g, const Rect16* grown) {
    if (!obj->defined || obj->hidden != 0 || GObjIsSelected(obj)) return false;
    if (!Rect16Overlap(&obj->bounds, grown)) return false;
    ObjRectTestFn test = GObjClassRows[obj->objClass].rectTest;
    if (!test || !test(grown, obj)) return false;
    return tabGroupOf(obj->genus) == g;
}

// The best candidate of group g by distance from ref (null: from the window), skipping exclude.
GObj* tabBest(int g, GObj* ref, GObj* exclude) {
    SketchRecord* s = CurrentSketch;
    Rect16 grown = s->window;
    Rect16InsetSaturated(&grown, -kTabPickRadius, -kTabPickRadius);
    const TabGroup& group = kTabGroups[g];
    GObj* best = nullptr;
    int64_t bestDistance = 0;
    for (GObj* o = s->firstObject; o; o = o->listNext) {
        if (o == exclude || o == ref || !tabCandidate(o, g, &grown)) continue;
        int64_t d = group.distance(&o->bounds, ref ? &ref->bounds : nullptr, &s->window);
        if (!best || d < bestDistance ||
            (d == bestDistance && group.tie(&o->bounds, &best->bounds))) {
            best = o;
            bestDistance = d;
        }
    }
    return best;
}

// --- Typed characters ---

int typeText(char16_t c) {
    SketchRecord* s = CurrentSketch;
    if (s && s->textEditor) {
        svc->MfsEditorTypeChar(s->textEditor, c);
        return 1;
    }
    if (!s) return 0;
    if (c == u'!') {
        svc->IterStepSelected(2, 0);
        return 1;
    }
    if (c == u'+' || c == u'-') {
        const int up = c == u'+';
        bool anyParameter = false;
        for (GObj* o = s->selection; o; o = o->selNext) {
            if (CalcIsParameter(o)) {
                anyParameter = true;
            } else if (o->genus == kGenusPointLocus || o->genus == kGenusOtherLocus ||
                       o->genus == kGenusFunctionPlot) {
                svc->PlotScaleSamples(o, up ? 1.33 : 0.75);
            } else if (o->constraint == kRowValueTable) {
                if (up) {
                    svc->TableAddEntry(o);
                } else if (!svc->TableRemoveLastRow(o)) {
                    MessageBeep(UINT(-1));
                }
            }
        }
        // The step runs once over every selected parameter (one undo record per repeat).
        if (anyParameter) svc->CalcStepValue(up ? 1 : -1);
        svc->IterStepSelected(0, up ? 1 : -1);
        return 1;
    }
    return svc->BtnPressKey(c);
}

// Ends an ink stroke as every activity ends: the tracking callback cancelled, the stroke's drawing
// turned into its picture, the activity bit cleared.
void endInkStroke() {
    svc->ActivityEnd(kActivityInkStroke);
}

int dispatch(int modifiers, int code) {
    const int shift = modifiers & kKeyShift;
    if (code == kKeyEscape) {
        KeyNavEscape();
        return 1;
    }
    if (CurrentSketch && CurrentSketch->textEditor) {
        svc->MfsEditorKeyCommand(CurrentSketch->textEditor, code, shift);
        return 1;
    }
    switch (code) {
        case kKeyLeft:
        case kKeyRight:
        case kKeyUp:
        case kKeyDown:
            if (!KeyNavCanNudge()) return 0;
            if (shift)
                return KeyNavCycleTool(code == kKeyLeft || code == kKeyRight,
                                       code == kKeyRight || code == kKeyDown),
                       1;
            return KeyNavNudge(code);
        case kKeyBackspace:
        case kKeyDelete:
            if (!KeyNavCanNudge()) return 0;
            if (!KeyNavCommandEnabled(kMenuRowClear) && !KeyNavCommandEnabled(kMenuRowClearDirect))
                return 0;
            svc->CmdClear();
            return 1;
        case kKeyEnter:
            if (shift && KeyNavCanNudge()) return KeyNavStackTexts();
            if (svc->TxtEditSelection()) return 1;
            if (CurrentSketch && SelCount() == 1 && GenusIsA(CurrentSketch->selection->genus, 20)) {
                svc->BtnPress(CurrentSketch->selection);
                return 1;
            }
            return 0;
        case kKeyTab:
            return KeyNavTabSelect(shift);
        case kKeyHome:
            KeyNavPage(3);
            return 1;
        case kKeyEnd:
            KeyNavPage(2);
            return 1;
        case kKeyPageUp:
            KeyNavPage(1);
            return 1;
        case kKeyPageDown:
            KeyNavPage(0);
            return 1;
        default:
            return 0;
    }
}

}  // namespace

const KeyNavServices* KeyNavServicesDefault() {
    return &kDefault;
}

const KeyNavServices* KeyNavServicesInstall(const KeyNavServices* services) {
    const KeyNavServices* old = svc;
    svc = services ? services : &kDefault;
    return old;
}

int KeyNavDispatch(int modifiers, int code) {
    int handled;
    {
        SketchHoldScope front(FrontSketch);
        handled = dispatch(modifiers, code);
    }
    resetTrackPoint();
    return handled;
}

int KeyNavTypeText(char16_t c) {
    int handled;
    {
        SketchHoldScope front(FrontSketch);
        handled = typeText(c);
    }
    if (handled) resetTrackPoint();
    return handled;
}

int KeyNavCanNudge() {
    if (!FrontSketch || CurrentSketch != FrontSketch) return 0;
    if (ToolTrack.state == kTrackStateArmed) {
        svc->TrackCancelArmed();
        return 1;
    }
    // A gesture that waits for its next press ends; one whose button is down (a press-drag
    // construction) stays, and the key is not taken.
    if (ToolTrack.state == kTrackStateGesture && !ToolTrack.pressActive)
        svc->ActivityEnd(kActivityToolGesture);
    return ToolTrack.state == kTrackStateIdle;
}

int KeyNavCommandEnabled(int row) {
    return svc->MenuRowEnabled(row);
}

int KeyNavCycleTool(int withinGroup, int forward) {
    int group, index;
    svc->ToolboxCurrentPosition(&group, &index);
    if (group == 0xFFFF) {  // no position: start before the first top-level entry
        group = 0;
        index = 0;
    }
    int size;
    if (withinGroup) {
        if (group == 0) return 0;
        size = svc->ToolboxGroupSize(group);
    } else {
        if (group != 0) index = group;  // the subgroup's own position at the top level
        group = 0;
        size = svc->ToolboxGroupSize(0);
    }
    if (size <= 0) return 0;
    // Walk at most size entries so a palette of only unusable custom-tool entries ends.
    for (int step = 0; step < size; ++step) {
        if (forward)
            index = index >= size ? 1 : index + 1;
        else
            index = index <= 1 ? size : index - 1;
        int subgroup = 0;
        int tool = svc->ToolboxToolAt(group, index, &subgroup);
        if (tool == kToolCustomButton &&
            (!svc->ToolCustomIsCurrent() || !svc->ToolboxSelectPosition(group, index))) {
            group = 0;  // continue from the custom-tool entry at the top level
            continue;
        }
        return svc->ToolboxSelectPosition(group, index);
    }
    return 0;
}

int KeyNavNudge(int code) {
    SketchRecord* s = CurrentSketch;
    if (!s || !s->selection) return 0;
    // The large reserve must exist; only a missing small one is made again.
    if (!(KernelReservesPresent() & kReserveLarge)) return 0;
    KernelReservesAlloc();
    SubgraphStep* steps = nullptr;
    GObjUpdatePair* pairs = nullptr;
    if (!svc->SubgraphExtract(kDragTranslate, SelBuildChain(), &steps, &pairs)) {
        AlertShowError(kAlertCannotDrag, 0);
        return 0;
    }
    const int16_t origin[2] = {0, 0};
    const UndoDescriptor header = {kUndoActionTranslate, -1, 0, nullptr};
    if (!svc->DragBegin(nullptr, nullptr, origin, steps, pairs, &header)) return 1;
    // The provider goes, so that whichever installs next is shown.
    StatusTextClear();
    int dx = code == kKeyLeft ? -1 : code == kKeyRight ? 1 : 0;
    int dy = code == kKeyUp ? -1 : code == kKeyDown ? 1 : 0;
    int point[2] = {0, 0};
    for (int step = 0;; ++step) {
        point[0] = std::clamp(point[0] + dx, -30000, 30000);
        point[1] = std::clamp(point[1] + dy, -30000, 30000);
        const int16_t p16[2] = {int16_t(point[0]), int16_t(point[1])};
        svc->DragMoveToPoint(p16, 0);
        ClockStamp deadline;
        if (step < 2) ClockDeadline(&deadline, kNudgeFirstStepsMs);
        // Every step is drawn: wait for the next activity tick unless the keys were released.
        // The first step is the key press itself and is always drawn, so a tap moves one
        // pixel (the key is often up again before the loop first asks).
        const uint32_t ticks = s->activity.tickCount;
        bool released = false;
        waitRunningIdle(nullptr, [&] {
            if (s->activity.tickCount != ticks) return true;
            if (step == 0) return false;
            int hx, hy;
            if (!svc->UiArrowKeyDelta(&hx, &hy)) released = true;
            return released;
        });
        if (released) break;
        refreshViews();
        int hx, hy;
        if (step == 0 && !svc->UiArrowKeyDelta(&hx, &hy)) break;
        if (step < 2) waitRunningIdle(&deadline, [] { return false; });
        if (!svc->UiArrowKeyDelta(&dx, &dy)) break;
    }
    svc->DragEnd();
    return 1;
}

int KeyNavTabSelect(int keepPrevious) {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    if (ActivityWord & kActivityToolGesture) svc->ActivityEnd(kActivityToolGesture);
    if (ActivityWord & kActivityInkStroke) endInkStroke();
    if (!s->selection) {
        for (int g = 0; g < kTabGroupCount; ++g) {
            if (GObj* first = tabBest(g, nullptr, nullptr)) {
                SelAddObject(first);
                return 1;
            }
        }
        return 0;
    }
    GObj* head = s->selection;
    int g = tabGroupOf(head->genus);
    if (g < 0) return 0;
    SelRemoveBySearch(head);
    Rect16 grown = s->window;
    Rect16InsetSaturated(&grown, -kTabPickRadius, -kTabPickRadius);
    if (!tabCandidate(head, g, &grown)) return 1;
    GObj* follower = tabBest(g, head, head);
    if (!follower) {
        SelAddObject(head);
        return 0;
    }
    if (keepPrevious)
        SelAddObject(head);
    else
        SelClearSelection();
    SelAddObject(follower);
    return 1;
}

int KeyNavStackTexts() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    // From the first selected to the most recent: the reverse of the selection list.
    std::vector<GObj*> objs;
    for (GObj* o = s->selection; o; o = o->selNext) {
        const int c = o->objClass;
        if (c != kClassText && c != kClassMeasure && c != kClassButton && c != kClassCalc) continue;
        objs.push_back(o);
    }
    if (objs.size() < 2) return 0;
    std::reverse(objs.begin(), objs.end());

    const int anchor = objs[0]->bounds.left;
    int gap = objs[1]->bounds.top - objs[0]->bounds.bottom;
    bool column = gap >= 0 && gap < kStackColumnMaxGap;
    for (size_t i = 0; column && i < objs.size(); ++i) {
        if (objs[i]->bounds.left != anchor) column = false;
        if (i > 0 && objs[i]->bounds.top - objs[i - 1]->bounds.bottom != gap) column = false;
    }
    const int steps = column ? 1 : 10;
    gap = column ? gap + 1 : 2;

    // Column order, earliest selected first; the undo record sees that chain.
    SelClearSelection();
    for (size_t i = 0; i < objs.size(); ++i) {
        objs[i]->chainNext = i + 1 < objs.size() ? objs[i + 1] : nullptr;
        SelAddObject(objs[i]);
    }
    void* record = svc->MoveRecordBegin(objs[0]);
    if (!record) {
        // Without its undo record the move is not made.
        AlertShowError(kResultNoMemory, 0);
        return 0;
    }

    struct Move {
        int startX, startY, targetX, targetY, atX, atY;
    };
    std::vector<Move> moves(objs.size());
    int bottom = 0;
    for (size_t i = 0; i < objs.size(); ++i) {
        const Rect16& b = objs[i]->bounds;
        Move& m = moves[i];
        m.startX = m.atX = b.left;
        m.startY = m.atY = b.top;
        m.targetX = anchor;
        m.targetY = i == 0 ? b.top : bottom + gap;
        bottom = m.targetY + (b.bottom - b.top);
    }
    const int stepMs = kStackStepsMs / steps;
    for (int step = 1; step <= steps; ++step) {
        for (size_t i = 0; i < objs.size(); ++i) {
            Move& m = moves[i];
            auto at = [&](int from, int to) {
                double v = from + double(to - from) * step / steps;
                return std::clamp(int(v < 0 ? v - 0.5 : v + 0.5), -30000, 30000);
            };
            const int x = at(m.startX, m.targetX), y = at(m.startY, m.targetY);
            SketchInvalidateObject(objs[i]);
            svc->ObjTranslate(objs[i], x - m.atX, y - m.atY);
            SketchInvalidateObject(objs[i]);
            m.atX = x;
            m.atY = y;
        }
        if (step == steps) break;
        refreshViews();
        ClockStamp deadline;
        ClockDeadline(&deadline, stepMs);
        bool interrupted = false;
        waitRunningIdle(&deadline, [&] {
            interrupted = UiPollInterrupt(kInterruptKey | kInterruptClick) != 0;
            return interrupted;
        });
        if (interrupted) step = steps - 1;  // jump to the final step
    }
    svc->MoveRecordCommit(record);
    refreshViews();
    return 1;
}

void KeyNavEditorClose(SketchRecord* sketch, int commit) {
    svc->MfsEditorClose(sketch, commit);
}

void KeyNavEscape() {
    SketchRecord* s = CurrentSketch;
    if (ActivityWord & kActivityTextEdit) {
        if (FrontSketch && FrontSketch->textEditor)
            svc->MfsEditorClose(FrontSketch, 0);
        else if (s && s->textEditor)
            svc->MfsEditorClose(s, 1);
        return;
    }
    if (ActivityWord & kActivityBalloons) {
        svc->BalloonRemoveAll();
        return;
    }
    if (ActivityWord & kActivityInkStroke) {
        endInkStroke();
        return;
    }
    const uint32_t state = ToolTrack.state;
    if (state == kTrackStateArmed) svc->TrackCancelArmed();
    if (state != kTrackStateIdle && state != kTrackStateArmed && state != kTrackStateGesture)
        return;
    int group, index, afterGroup, afterIndex;
    svc->ToolboxCurrentPosition(&group, &index);
    svc->ToolboxLayoutWalk();
    svc->ToolboxCurrentPosition(&afterGroup, &afterIndex);
    if (group != afterGroup || index != afterIndex) return;
    if (s && s->selection) {
        SelClearSelection();
        return;
    }
    if (!s || !SketchIsFront) return;
    if (svc->BtnStopSounds()) return;
    if (ActivityWord & kActivityMotions)
        svc->MotionStopAll(1);
    else
        svc->EraseTracesCommand();
}

void KeyNavPage(int which) {
    SketchRecord* s = FrontSketch;
    DocRecord* doc = s ? s->doc : nullptr;
    int index = doc ? DocFrontSketchIndex(doc) : -1;
    if (index < 0) {
        MessageBeep(UINT(-1));
        return;
    }
    int last = index;
    while (DocSketchAt(doc, last + 1)) ++last;
    int target = which == 0   ? std::min(index + 1, last)
                 : which == 1 ? std::max(index - 1, 0)
                 : which == 2 ? last
                              : 0;
    if (target == index) {
        MessageBeep(UINT(-1));
        return;
    }
    DocSetFrontSketch(doc, target);
}
