// Information balloons; see balloon.h.
#include "text/balloon.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "app/shellsvc.h"
#include "dialogs/propmodel.h"
#include "docfile/prefs.h"
#include "draw/balloonshape.h"
#include "geometry/objclass.h"
#include "geometry/pointobj.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/notify.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "text/balloonplace.h"
#include "text/descr.h"
#include "text/linkedtext.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/richtext.h"
#include "tools/activity.h"
#include "tools/hover.h"
#include "tools/toolsvc.h"

namespace {

constexpr int kFadeSteps = 10;
constexpr int64_t kFadeStepMs = 300;
constexpr int64_t kClosingStepMs = 50;
constexpr int64_t kSizeStepMs = 75;
constexpr int kSizeMax = 72, kSizeMin = 9;

int rememberedSize = 12;

// The one-shot tips: 0 on the first press in a sketch that shows nothing, 1 on the third press on
// empty space of a sketch that shows objects; cleared once shown (tip 1 also once an object was
// clicked).
int tipFlags[2] = {1, 1};
int emptyPresses = 0;

InfoBalloon* balloonOf(Overlay* overlay) {
    return reinterpret_cast<InfoBalloon*>(overlay);
}

void invalidate(const InfoBalloon* b) {
    SketchUnionUpdateRect(&b->box);
}

// The balloon style: the first font, the remembered size, plain black.
MfsStyle balloonStyle() {
    MfsStyle s{};
    s.font = 1;
    s.size = int16_t(rememberedSize);
    s.bold = s.italic = s.underline = s.overMark = s.width = 1;
    s.red = s.green = s.blue = 1;
    return s;
}

void draw(Overlay* overlay, const Rect16* rect, DrawPort* port) {
    InfoBalloon* b = balloonOf(overlay);
    if (rect && !Rect16Overlap(rect, &b->box)) return;
    b->rc.port = port;
    GfxDrawGradientShape(&b->box, b->shape, port, b->tree, &b->rc, b->tailRequested, b->attached);
    b->rc.port = nullptr;
}

// The scene a new or relaid balloon is placed in: the sketch window, the other balloons and the
// shown objects.
struct Scene {
    BalloonScene scene{};
    std::vector<Rect16> balloons, objects, covering;
};

void collectScene(const SketchRecord* s, const InfoBalloon* self, const Rect16* avoid, Scene* out) {
    out->scene.window = s->window;
    for (const InfoBalloon* b = s->balloons; b; b = b->next)
        if (b != self) out->balloons.push_back(b->box);
    for (GObj* o = s->firstObject; o; o = o->listNext)
        if (GObjIsShownAndDefined(o) && !Rect16IsEmpty(&o->bounds))
            out->objects.push_back(o->bounds);
    out->scene.balloons = out->balloons.data();
    out->scene.balloonCount = int(out->balloons.size());
    out->scene.objects = out->objects.data();
    out->scene.objectCount = int(out->objects.size());
    out->scene.avoid = avoid;
    Rect16 r{};
    for (int it = 0; out->covering.size() < 9 && UiNextCoveringWindowRect(&it, &r);)
        out->covering.push_back(r);
    out->scene.covering = out->covering.data();
    out->scene.coveringCount = int(out->covering.size());
}

// The render context a balloon's text is measured with: the view's port when there is one.
MfsRenderContext measureContext(const InfoBalloon* b) {
    MfsRenderContext measure = b->rc;
    measure.opacity = 1.0f;
    DrawPort* view = nullptr;
    if (UiCurrentViewDrawCtx(&view)) measure.port = view;
    return measure;
}

// Places the laid-out text at the best of the anchors (keepShape: the balloon's own shape at
// anchors[0]); false when no shape fits.
bool place(InfoBalloon* b, const Point16* anchors, int count, const Rect16* avoid, bool keepShape,
           BalloonPlace* out) {
    const int width = b->tree->width + b->tree->overhang;
    const int height = b->tree->top + b->tree->descent;
    if (!keepShape) {
        Scene scene;
        if (CurrentSketch) collectScene(CurrentSketch, b, avoid, &scene);
        return BalloonPlaceBest(width, height, b->tailRequested, anchors, count, &scene.scene, out);
    }
    Rect16 rect, text;
    Point16 origin;
    if (!GfxGradientShapeGeometry(b->shape, width, height, b->tailRequested, &rect, &origin, &text))
        return false;
    Rect16Offset(&rect, anchors[0].x, anchors[0].y);
    Rect16Offset(&text, anchors[0].x, anchors[0].y);
    *out = BalloonPlace{b->shape,
                        anchors[0],
                        rect,
                        text,
                        Point16{int16_t(origin.x + anchors[0].x), int16_t(origin.y + anchors[0].y)},
                        0};
    return true;
}

// How far a box reaches past the sides of the sketch window shrunk by 10 pixels, the larger side.
int overflowBeside(const Rect16& box) {
    if (!CurrentSketch) return 0;
    const Rect16& w = CurrentSketch->window;
    return std::max({0, box.right - (w.right - 10), (w.left + 10) - box.left});
}

// Drops a balloon's hot link without touching its nodes, which a layout may have freed: the
// hover's highlight, and with it the temporary showing of a hidden target, ends with it.
void dropHotLink(InfoBalloon* b) {
    if (!b->hotLink) return;
    if (BalloonHot() == b) HoverSetHighlight(nullptr);
    b->hotLink = nullptr;
    b->hotState = 0;
    invalidate(b);
}

// Lays the text out and places the balloon at the best of the anchors; false when no shape fits.
// With fit, the text is first balanced (about five times as wide as high) and, when its box would
// still reach past the sides of the sketch window shrunk by 10 pixels, wrapped narrower by that
// much and placed again, a few rounds at most; the links are bound to the new tree. Without fit
// the text keeps its wrapping (the steps of a size animation).
bool layOutAndPlace(InfoBalloon* b, const Point16* anchors, int count, const Rect16* avoid,
                    bool keepShape, bool fit) {
    MfsRenderContext measure = measureContext(b);
    MfsLayout(&measure, b->tree);
    if (fit) RichTextBalanceWidth(&measure, &b->tree);
    BalloonPlace chosen{};
    if (!place(b, anchors, count, avoid, keepShape, &chosen)) return false;
    constexpr int kFitRounds = 4;
    for (int round = 0; fit && round < kFitRounds; ++round) {
        const int over = overflowBeside(chosen.box);
        const int width = b->tree->width;
        if (over == 0 || width - over < 1) break;
        RichTextWrapWidth(&b->tree, &measure, width - over);
        BalloonPlace again{};
        if (!place(b, anchors, count, avoid, keepShape, &again)) return false;
        chosen = again;
    }
    if (fit && b->links) {
        RichTextResolveLinks(b->tree, &b->links);
        // A hot link whose node went with the old tree was freed: the balloon has none now.
        bool listed = false;
        for (const RichTextLink* l = b->links; l; l = l->next) listed |= l == b->hotLink;
        if (!listed) dropHotLink(b);
    }
    b->shape = chosen.shape;
    b->anchor = chosen.anchor;
    b->box = chosen.box;
    b->body = chosen.body;
    b->rc.x = chosen.textOrigin.x;
    b->rc.baseline = int16_t(chosen.textOrigin.y + b->tree->top);
    return true;
}

GObj* ownerOf(const InfoBalloon* b) {
    GObj* o = b->owner ? ObjRefDeref(b->owner) : nullptr;
    return o && GObjIsListed(o) ? o : nullptr;
}

// Releases the balloon's ties: the owner's listener, and a hidden owner is hidden again unless the
// user toggled it (only while it is still in the sketch).
void releaseTies(InfoBalloon* b) {
    if (b->hotLink) BalloonSetState(0, nullptr, nullptr);
    RichTextFreeLinks(&b->links);
    if (b->ownerListener) NotifyRemove(b->ownerListener);
    b->ownerListener = nullptr;
    GObj* owner = ownerOf(b);
    if (owner && b->ownerWasHidden && !b->hideToggled && owner->hidden == 0)
        GObjSetHidden(owner, b->ownerWasHidden, 0);
    b->owner = 0;
}

// The owner's listener: its deletion or removal closes the balloon, restoring nothing on it.
void ownerEvent(void* subject, void* user, int event) {
    auto* b = static_cast<InfoBalloon*>(user);
    if (!subject) {
        b->ownerListener = nullptr;  // released: the list forgets it
        return;
    }
    if (event != 1 && event != 2) return;
    b->ownerWasHidden = 0;
    b->owner = 0;
    BalloonClose(b);
}

void startFade(InfoBalloon* b, int64_t stepMs) {
    b->countdown = kFadeSteps;
    if (CurrentSketch) SketchStartActivityTick(CurrentSketch);
    ClockDeadline(&b->fadeDeadline, stepMs);
}

void setOpacity(InfoBalloon* b, float opacity) {
    b->rc.opacity = opacity;
    invalidate(b);
}

// The owner still under the anchor confirms it; otherwise the tail goes for good.
void followOwner(InfoBalloon* b) {
    if (b->kind > 2 || !b->attached) return;
    GObj* owner = ownerOf(b);
    if (!owner || owner->recomputeCount == b->ownerStamp) return;
    const ObjClassRow& row = ObjClassTable[owner->objClass];
    if (owner->hidden == 0 && Rect16ContainsPoint(&owner->bounds, b->anchor) && row.hitTest &&
        row.hitTest(b->anchor, owner)) {
        b->ownerStamp = owner->recomputeCount;
        return;
    }
    b->attached = 0;
    invalidate(b);
}

// One size step: half the way, or the rest. The steps keep the shape, the anchor and the text's
// wrapping; the last one balances the text at its new size and places the balloon at its anchor
// again, so that the larger text stays inside the view.
void sizeStep(InfoBalloon* b) {
    const int size = b->rc.style.size;
    const int step = (b->sizeTarget - size) / 2;
    invalidate(b);
    b->rc.style.size = int16_t(step ? size + step : b->sizeTarget);
    MfsMarkTreeDirty(b->tree);
    const Point16 anchor = b->anchor;
    const bool last = b->rc.style.size == b->sizeTarget;
    if (!layOutAndPlace(b, &anchor, 1, nullptr, !last, last))
        layOutAndPlace(b, &anchor, 1, nullptr, true, false);
    invalidate(b);
    if (b->rc.style.size == b->sizeTarget)
        b->sizeTarget = 0;
    else
        ClockDeadline(&b->sizeDeadline, kSizeStepMs);
}

// The linked description of a balloon kind: 0 the object and its parents, 1 its children, 2 both;
// a hidden object gets the hide check box. The links go to *links (freed on failure).
MfsNode* describe(GObj* obj, int kind, RichTextLink** links) {
    const int hide = obj->hidden ? 1 : 0;
    switch (kind) {
        case 1:
            return LinkedTextChildren(obj, links, 1, hide);
        case 2:
            return LinkedTextDescribeAll(obj, links,
                                         kLinkedLinkSubject | (hide ? kLinkedHideToggle : 0));
        default:
            return LinkedTextDescribeObject(obj, links, 1, hide);
    }
}

// The window's quarter centres: left column upper and lower, then right column.
int quarterCentres(const Rect16& w, Point16 out[4]) {
    const int width = w.right - w.left, height = w.bottom - w.top;
    const int xs[2] = {w.left + width / 4, w.left + 3 * width / 4};
    const int ys[2] = {w.top + height / 4, w.top + 3 * height / 4};
    for (int i = 0; i < 4; ++i) out[i] = Point16{NumClamp16(xs[i / 2]), NumClamp16(ys[i % 2])};
    return 4;
}

void showTip(int index) {
    if (!CurrentSketch) return;
    Point16 anchors[4];
    quarterCentres(CurrentSketch->window, anchors);
    BalloonCreate(anchors, 2, kBalloonKindTip, 0, DescrStyledText(index, kStrGroupInfoTexts),
                  nullptr);
    tipFlags[index] = 0;
}

}  // namespace

void BalloonResetTips() {
    tipFlags[0] = tipFlags[1] = 1;
    emptyPresses = 0;
}

InfoBalloon* BalloonMakeFor(int kind, GObj* obj, const Point16* anchors, int count, int attached,
                            const Rect16* avoid) {
    SketchRecord* s = CurrentSketch;
    if (!s || !obj) return nullptr;
    RichTextLink* links = nullptr;
    MfsNode* tree = describe(obj, kind, &links);
    if (!tree) return nullptr;
    for (InfoBalloon* b = s->balloons; b;) {
        InfoBalloon* next = b->next;
        if (b->owner == obj->ref) BalloonFreeNow(b);
        b = next;
    }
    InfoBalloon* b = BalloonCreate(anchors, count, kind, attached, tree, avoid);
    if (!b) {
        RichTextFreeLinks(&links);
        return nullptr;
    }
    // The wrapping may have rebuilt the tree: the links find their nodes again.
    RichTextResolveLinks(b->tree, &links);
    b->links = links;
    if (!BalloonSetOwner(b, obj)) return nullptr;
    return b;
}

void BalloonShow(InfoBalloon* from, GObj* obj, int kind) {
    SketchRecord* s = CurrentSketch;
    if (!s || !obj) return;
    Point16 anchors[5];
    int count = 0;
    int attached = 0;
    if (!Rect16IsEmpty(&obj->bounds) && Rect16Overlap(&obj->bounds, &s->window)) {
        for (int more = 1; more && count < 5; ++count)
            more = ObjClassAnchorPoint(obj, count, &anchors[count]);
        attached = 1;
        // Balloons that hide the object close.
        const int64_t area =
            int64_t(obj->bounds.right - obj->bounds.left) * (obj->bounds.bottom - obj->bounds.top);
        for (InfoBalloon* b = s->balloons; b; b = b->next) {
            Rect16 common = b->box;
            if (!Rect16Intersect(&obj->bounds, &common)) continue;
            const int64_t covered =
                int64_t(common.right - common.left) * (common.bottom - common.top);
            // Bounds without area (a lone point) are hidden when the box holds them.
            const bool hides =
                area > 0 ? 10 * covered > 8 * area : Rect16Contains(&b->box, &obj->bounds) != 0;
            if (hides && b->kind != kBalloonKindClosing) BalloonClose(b);
        }
    } else {
        count = quarterCentres(s->window, anchors);
    }
    BalloonMakeFor(kind, obj, anchors, count, attached, from ? &from->box : nullptr);
}

InfoBalloon* BalloonHot() {
    SketchRecord* s = CurrentSketch;
    for (InfoBalloon* b = s ? s->balloons : nullptr; b; b = b->next)
        if (b->hotLink) return b;
    return nullptr;
}

void BalloonSetState(int state, InfoBalloon* balloon, RichTextLink* link) {
    if (!balloon || !link) state = 0;
    if (!state) balloon = nullptr, link = nullptr;
    InfoBalloon* hot = BalloonHot();
    if (hot == balloon && (hot ? hot->hotLink : nullptr) == link &&
        (hot ? hot->hotState : 0) == state)
        return;
    const auto style = [](int st, RichTextLink* l) {
        RichTextSetLinkState(st == 3 ? kLinkHovered : st, l, LinkedTextLinkStyle(st));
    };
    if (hot && hot == balloon && hot->hotLink == link) {
        // Another pressed state of the same link: only its look changes.
        hot->hotState = state;
        style(state, link);
        invalidate(hot);
        return;
    }
    if (hot) {
        HoverSetHighlight(nullptr);
        style(kLinkNormal, hot->hotLink);
        hot->hotLink = nullptr;
        hot->hotState = 0;
        invalidate(hot);
    }
    if (!balloon) return;
    balloon->hotLink = link;
    balloon->hotState = state;
    if (GObj* target = RichTextLinkTarget(link)) {
        // The target is shown while its link is hot and highlighted; its own balloon comes up.
        HoverSetHighlight(target);
        for (InfoBalloon* b = CurrentSketch ? CurrentSketch->balloons : nullptr; b; b = b->next)
            if (b != balloon && b->owner == target->ref) {
                OverlayPush(&b->overlay, b->overlay.draw);
                invalidate(b);
            }
    }
    OverlayPush(&balloon->overlay, balloon->overlay.draw);
    style(state, link);
    invalidate(balloon);
}

namespace {

// Runs what a click on a link of the balloon does; the balloon may be closed or freed by it.
void runLink(InfoBalloon* b, RichTextLink* link) {
    GObj* target = RichTextLinkTarget(link);
    if (!target) return;
    switch (link->action) {
        case kLinkDescribe:
            BalloonShow(b, target, b->kind <= 2 ? b->kind : KernelPrefs.newBalloons);
            break;
        case kLinkProperties:
            BalloonAgeAll();
            PropDialogRun(0, target, PropState.lastPage, nullptr);
            break;
        case kLinkToggleHidden: {
            GObj* owner = ownerOf(b);
            if (!owner) return;
            b->hideToggled ^= 1;
            const int hidden = b->ownerWasHidden ^ b->hideToggled;
            if (link->item) RichTextCheckBoxSetValue(link->item, hidden);
            // One undoable action: an owner the balloon shows already only records the showing.
            if (owner->hidden != hidden)
                GObjSetHidden(owner, hidden, 1);
            else
                GObjRecordVisibilityUndo(owner, hidden ? 0 : 1);
            invalidate(b);
            break;
        }
        default:
            break;
    }
}

}  // namespace

int BalloonMouse(Point16 point, int event, GObj* obj, int* cursor) {
    SketchRecord* s = CurrentSketch;
    void* under = nullptr;
    InfoBalloon* hit = BalloonFind(point, &under);
    auto* link = static_cast<RichTextLink*>(under);
    InfoBalloon* hot = BalloonHot();
    const bool shift = event == 2;
    // What the hot link becomes after the event.
    InfoBalloon* nextBalloon = nullptr;
    RichTextLink* nextLink = nullptr;
    int nextState = 0;
    int result = 0;
    *cursor = hit ? kCursorBalloonBody : obj ? kCursorBalloonObject : kCursorBalloonNothing;
    switch (event) {
        case 0:
            if (link) {
                nextBalloon = hit;
                nextLink = link;
                nextState = kLinkHovered;
                *cursor = kCursorBalloonLink;
            }
            result = hit || obj;
            break;
        case 1:
        case 2:
            result = 1;
            if (link) {
                if (!shift) BalloonAgeAll();
                BalloonFreeze(hit);
                nextBalloon = hit;
                nextLink = link;
                nextState = kLinkPressed;
                *cursor = kCursorBalloonLink;
                break;
            }
            if (hit) {
                OverlayPush(&hit->overlay, hit->overlay.draw);
                BalloonFreeze(hit);
                invalidate(hit);
                break;
            }
            if (obj) {
                if (!shift) BalloonAgeAll();
                Point16 anchor = point;
                if (obj->objClass == kClassPoint) {
                    const GeomPoint at = PointObjPosition(obj);
                    anchor = Point16{NumScreenRound(std::clamp(at.x, -30000.0, 30000.0)),
                                     NumScreenRound(std::clamp(at.y, -30000.0, 30000.0))};
                }
                BalloonMakeFor(KernelPrefs.newBalloons, obj, &anchor, 1, 1, nullptr);
                tipFlags[1] = 0;
                break;
            }
            result = 0;
            if (s && s->balloons) {
                BalloonAgeAll();
            } else if (!SketchHasVisibleObject()) {
                if (tipFlags[0]) showTip(0);
            } else if (++emptyPresses >= 3 && tipFlags[1]) {
                showTip(1);
            }
            break;
        case 3:
            if (hot && hot->hotState >= kLinkPressed) {
                nextBalloon = hot;
                nextLink = hot->hotLink;
                nextState = hit == hot && link == hot->hotLink ? kLinkPressed : 3;
                *cursor = kCursorBalloonLink;
                result = 1;
            } else if (link) {
                nextBalloon = hit;
                nextLink = link;
                nextState = kLinkHovered;
                *cursor = kCursorBalloonLink;
            }
            break;
        case 4: {
            const bool clicked =
                hot && hot->hotState == kLinkPressed && hit == hot && link == hot->hotLink;
            if (link) {
                nextBalloon = hit;
                nextLink = link;
                nextState = kLinkHovered;
                *cursor = kCursorBalloonLink;
            }
            BalloonSetState(nextState, nextBalloon, nextLink);
            if (clicked) {
                runLink(hot, link);
                return 1;
            }
            return 0;
        }
        default:
            break;
    }
    BalloonSetState(nextState, nextBalloon, nextLink);
    return result;
}

int BalloonTextSize() {
    return rememberedSize;
}

void BalloonSetTextSize(int size) {
    rememberedSize = size;
}

InfoBalloon* BalloonCreate(const Point16* anchors, int count, int kind, int attached, MfsNode* tree,
                           const Rect16* avoid) {
    SketchRecord* s = CurrentSketch;
    auto* b = s && tree ? static_cast<InfoBalloon*>(KernelAlloc(sizeof(InfoBalloon), kAllocZero))
                        : nullptr;
    if (!b) {
        MfsFreeTree(tree);
        return nullptr;
    }
    b->tree = tree;
    b->kind = kind;
    b->tailRequested = attached;
    b->attached = attached;
    b->countdown = -1;
    b->rc = MfsRenderContext{nullptr, balloonStyle(), 0, 0, 1.0f};
    if (!layOutAndPlace(b, anchors, count, avoid, false, true)) {
        MfsFreeTree(b->tree);  // the wrapping may have put a column around the text
        KernelFree(b);
        return nullptr;
    }
    b->next = s->balloons;
    s->balloons = b;
    OverlayPush(&b->overlay, draw);
    invalidate(b);
    ActivityWord |= kActivityBalloons;
    return b;
}

int BalloonSetOwner(InfoBalloon* b, GObj* owner) {
    SketchRecord* s = CurrentSketch;
    for (InfoBalloon* other = s ? s->balloons : nullptr; other;) {
        InfoBalloon* next = other->next;
        if (other != b && other->owner == owner->ref) BalloonFreeNow(other);
        other = next;
    }
    b->ownerListener = NotifyAdd(&owner->listeners, b, ownerEvent);
    if (!b->ownerListener) {
        BalloonFreeNow(b);
        return 0;
    }
    b->owner = owner->ref;
    b->ownerWasHidden = owner->hidden;
    b->hideToggled = 0;
    b->ownerStamp = owner->recomputeCount;
    if (owner->hidden) GObjSetHidden(owner, 0, 0);
    return 1;
}

void BalloonFreeNow(InfoBalloon* b) {
    if (!b) return;
    SketchRecord* s = b->overlay.sketch ? b->overlay.sketch : CurrentSketch;
    // A hot link ends while the balloon is still listed, so the hover's end finds it.
    if (s == CurrentSketch) dropHotLink(b);
    if (s) {
        for (InfoBalloon** link = &s->balloons; *link; link = &(*link)->next)
            if (*link == b) {
                *link = b->next;
                break;
            }
        if (!s->balloons && s == CurrentSketch) ActivityWord &= ~kActivityBalloons;
    }
    OverlayRemove(&b->overlay);
    invalidate(b);
    releaseTies(b);
    MfsFreeTree(b->tree);
    RichTextFreeLinks(&b->links);
    KernelFree(b);
}

void BalloonAgeAll() {
    SketchRecord* s = CurrentSketch;
    for (InfoBalloon* b = s ? s->balloons : nullptr; b; b = b->next) {
        if (b->countdown < 0)
            b->countdown = 0;
        else if (b->countdown == 0)
            startFade(b, kFadeStepMs);
    }
}

void BalloonClose(InfoBalloon* b) {
    releaseTies(b);
    b->kind = kBalloonKindClosing;
    if (b->countdown <= 0) startFade(b, kClosingStepMs);
}

void BalloonFreeze(InfoBalloon* b) {
    if (b->kind != kBalloonKindClosing && b->countdown > 0) setOpacity(b, 1.0f);
    if (b->kind != kBalloonKindClosing) b->countdown = -1;
}

void BalloonChangeSize(InfoBalloon* b, int larger) {
    const int size = b->rc.style.size;
    int wanted = size;
    if (larger && size < kSizeMax)
        wanted = std::min(int(size * 1.2 + 0.5), kSizeMax);
    else if (!larger && size >= 10)
        wanted = std::max(int(size / 1.2 + 0.5), kSizeMin);
    rememberedSize = wanted;
    if (wanted == size) return;
    b->sizeTarget = wanted;
    b->sizeDeadline = 0;
    if (CurrentSketch) SketchStartActivityTick(CurrentSketch);
}

void BalloonCloseAll(int) {
    SketchRecord* s = CurrentSketch;
    for (InfoBalloon* b = s ? s->balloons : nullptr; b; b = b->next)
        if (b->kind != kBalloonKindClosing) BalloonClose(b);
    ActivityWord &= ~kActivityBalloons;
}

int BalloonTick() {
    SketchRecord* s = CurrentSketch;
    if (!s) return 0;
    ClockStamp now;
    ClockNow(&now);
    int busy = 0;
    for (InfoBalloon* b = s->balloons; b;) {
        InfoBalloon* next = b->next;
        followOwner(b);
        if (b->sizeTarget && now >= b->sizeDeadline) sizeStep(b);
        if (b->countdown > 0 && now >= b->fadeDeadline) {
            if (--b->countdown == 0) {
                BalloonFreeNow(b);
                b = next;
                continue;
            }
            b->fadeDeadline = now;
            ClockAddMs(&b->fadeDeadline,
                       b->kind == kBalloonKindClosing ? kClosingStepMs : kFadeStepMs);
            setOpacity(b, float(b->countdown) / kFadeSteps);
        }
        busy |= b->countdown > 0 || b->sizeTarget != 0;
        b = next;
    }
    return busy;
}

InfoBalloon* BalloonFind(Point16 point, void** link) {
    if (link) *link = nullptr;
    SketchRecord* s = CurrentSketch;
    InfoBalloon* found = nullptr;
    for (InfoBalloon* b = s ? s->balloons : nullptr; b; b = b->next) {
        const Rect16& r = b->body;
        if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom)
            continue;
        if (!found || OverlayHigherOf(&b->overlay, &found->overlay) == &b->overlay) found = b;
    }
    if (found && link)
        *link = RichTextLinkAt(found->tree, Point16{found->rc.x, found->rc.baseline}, point,
                               found->links);
    return found;
}

int BalloonMenu(Point16 point, int run) {
    SketchRecord* s = CurrentSketch;
    InfoBalloon* b = BalloonFind(point, nullptr);
    if (!b) return 0;
    if (!run || b->kind > 2) return 1;
    BalloonFreeze(b);
    HMENU menu = CreatePopupMenu();
    if (!menu) return 1;
    // Items of string group 25 in the menu's order; 15 stands for a separator.
    static constexpr int kItems[] = {2, 15, 4, 5, 6, 15, 7, 8, 15, 3};
    constexpr int kFirstId = 100;
    int nextId = kFirstId;
    int ids[std::size(kItems)] = {};
    bool ok = true;
    for (size_t i = 0; ok && i < std::size(kItems); ++i) {
        if (kItems[i] == 15) {
            ok = MenuAppendItem(nullptr, nullptr, menu, 0, nullptr, 0, 0) != 0;
            continue;
        }
        char16_t text[128] = {};
        StrGroupLoadW(kStrGroupInfoTexts, kItems[i], text, 128);
        const int check = kItems[i] >= 4 && kItems[i] <= 6 && kItems[i] - 4 == b->kind;
        ok = MenuAppendItem(&ids[i], &nextId, menu, 3, text, check, 0) != 0;
    }
    int command = 0;
    if (ok) MenuBarTrackPopupAt(menu, point, &command);
    DestroyMenu(menu);
    // The menu's own loop may have run idle work in another sketch, or ended this balloon.
    SketchRecord* previous = nullptr;
    SketchSetCurrent(s, &previous);
    InfoBalloon* still = s ? s->balloons : nullptr;
    while (still && still != b) still = still->next;
    int item = -1;
    for (size_t i = 0; i < std::size(kItems); ++i)
        if (ids[i] && ids[i] == command) item = kItems[i];
    if (!still || item < 0 || b->kind > 2) return 1;
    GObj* owner = ownerOf(b);
    switch (item) {
        case 2:
            BalloonAgeAll();
            if (owner) PropDialogRun(0, owner, PropState.lastPage, nullptr);
            break;
        case 4:
        case 5:
        case 6:
            if (owner && item - 4 != b->kind) {
                const Point16 anchor = b->anchor;
                BalloonMakeFor(item - 4, owner, &anchor, 1, b->tailRequested, nullptr);
            }
            break;
        case 7:
        case 8:
            BalloonChangeSize(b, item == 7);
            break;
        case 3:
            BalloonClose(b);
            break;
        default:
            break;
    }
    return 1;
}
