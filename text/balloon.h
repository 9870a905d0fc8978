// Information balloons: a record per balloon in its sketch's list and on its overlay stack,
// placed next to the object it describes, frozen until the user moves on, then fading out; the
// text size animation, the owner that keeps its balloon's tail while it stays under the anchor,
// and the hit test. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/clock.h"
#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "kernel/sketch.h"
#include "text/textsvc.h"

struct GObj;
struct ListenerNode;
struct MfsNode;
struct RichTextLink;

// Kinds: 0 describes the parents, 1 the children, 2 both, 3 a tip, 4 closing (no owner).
inline constexpr int kBalloonKindTip = 3;
inline constexpr int kBalloonKindClosing = 4;

// Cursor codes of the information tool: over nothing, over an object, over a balloon's body and
// over a link in a balloon's text.
inline constexpr int kCursorBalloonNothing = 17;
inline constexpr int kCursorBalloonObject = 18;
inline constexpr int kCursorBalloonBody = 19;
inline constexpr int kCursorBalloonLink = 20;

struct InfoBalloon {
    Overlay overlay;  // first: the overlay's draw callback gets back to its balloon
    InfoBalloon* next;
    int32_t shape;  // 0 ... 3, the balloon shape
    Point16 anchor;
    Rect16 box;   // the whole balloon with its tail and shadow: what is invalidated
    Rect16 body;  // the rounded body: what catches the pointer
    MfsNode* tree;
    int32_t tailRequested;
    int32_t attached;  // 1 while the tail is drawn; cleared for good once the owner moves away
    MfsRenderContext rc;
    int32_t countdown;   // -1 frozen, 0 resting, 1 ... 10 fading (opacity countdown / 10)
    int32_t sizeTarget;  // the text size animated towards, 0 for none
    ClockStamp fadeDeadline;
    ClockStamp sizeDeadline;
    int32_t kind;
    ObjRef owner;  // the described object, 0 for tips and closing balloons
    ListenerNode* ownerListener;
    int32_t ownerWasHidden;
    int32_t hideToggled;
    uint32_t ownerStamp;    // the owner's recompute count when the anchor was last confirmed
    RichTextLink* links;    // the links of the tree, owned by the balloon
    RichTextLink* hotLink;  // the link under the pointer (one balloon of the sketch has one)
    int32_t hotState;       // 0 none, 1 hovered, 2 pressed over the link, 3 pressed, moved off
};

// A new balloon holding tree (taken over; freed when the balloon cannot be made) for the current
// sketch, placed at the best of the anchors, frozen at opacity 1, on top. Null when out of memory.
InfoBalloon* BalloonCreate(const Point16* anchors, int count, int kind, int attached, MfsNode* tree,
                           const Rect16* avoid);
// Gives the balloon its owner: every other balloon of the owner goes, a hidden owner is shown
// while the balloon lives, and the owner's deletion closes the balloon. 0 when the listener cannot
// be added (the balloon is then freed).
int BalloonSetOwner(InfoBalloon* balloon, GObj* owner);
// One aging step for every balloon: frozen ones rest, resting ones start fading.
void BalloonAgeAll();
// Closes the balloon: its ties released, kind 4 without owner, a quick fade unless it fades.
void BalloonClose(InfoBalloon* balloon);
// Stops the balloon's fade at full opacity (not a closing one).
void BalloonFreeze(InfoBalloon* balloon);
// Larger (1) or smaller (0) text for the balloon; the size becomes the remembered one.
void BalloonChangeSize(InfoBalloon* balloon, int larger);
// The remembered text size of new balloons (12 at start); tests set it back.
int BalloonTextSize();
void BalloonSetTextSize(int size);

// A balloon of kind (0 parents, 1 children, 2 both) describing obj at the best of the anchors,
// replacing the owner's other balloons. Null, with nothing else changed, when the description or
// the balloon cannot be made.
InfoBalloon* BalloonMakeFor(int kind, GObj* obj, const Point16* anchors, int count, int attached,
                            const Rect16* avoid);
// Describes obj in a new balloon of kind next to it (from: the balloon a link was followed from,
// or null): at its anchor points when it shows in the window, else at the window's quarters.
void BalloonShow(InfoBalloon* from, GObj* obj, int kind);
// Sets the one-shot tip flags and the empty-press counter back to their start values.
void BalloonResetTips();

// Makes link of the balloon hot in state (1 hovered, 2 pressed, 3 pressed but moved off; 0 or no
// link: none): the sketch's previous hot link goes back to normal and its target's highlight
// ends; the new one is underlined, blue or magenta, and its target (shown while hot) highlighted,
// the target's own balloon and this one coming to the top.
void BalloonSetState(int state, InfoBalloon* balloon, RichTextLink* link);
// The balloon of the sketch that holds the hot link, or null.
InfoBalloon* BalloonHot();

// The service bodies behind BalloonFree, BalloonTickAll, BalloonTimerTick, BalloonTrackMouse,
// BalloonHitTest and BalloonContextMenu.
void BalloonFreeNow(InfoBalloon* balloon);
void BalloonCloseAll(int mode);
int BalloonTick();
int BalloonMouse(Point16 point, int event, GObj* obj, int* cursor);
InfoBalloon* BalloonFind(Point16 point, void** link);
int BalloonMenu(Point16 point, int run);
