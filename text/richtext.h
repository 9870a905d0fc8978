// Links and inline items of formatted texts. A link is a record beside the tree, bound to a choice
// node whose one alternative is a style span around the link's text; its state restyles that span
// (underline and colour). The records of one text form a list owned by whoever owns the text. The
// inline items here are the framed value box of a parameter's caption, the check box of a hide
// link and a generic item that calls back its owner. User-interface thread only.
#pragma once

#include <cstdint>

#include "kernel/objref.h"
#include "kernel/rect16.h"
#include "text/textsvc.h"

struct DrawPort;
struct GObj;
struct MfsNode;

// What a click on a link does.
inline constexpr int kLinkDescribe = 1;      // describe the target
inline constexpr int kLinkProperties = 2;    // open the target's properties
inline constexpr int kLinkToggleHidden = 3;  // show or hide the described object

struct RichTextLink {
    RichTextLink* next;
    MfsNode* node;  // the choice node around the link text (its creation parameter is this record)
    MfsNode* item;  // the first inline item inside the link text, or null
    int16_t red, green, blue;  // link colour, each stored plus 1 (0 unset)
    int32_t action;            // kLinkDescribe, kLinkProperties or kLinkToggleHidden
    ObjRef target;             // the object the link names
};

// Link states: 0 normal, 1 hovered, 2 pressed (both underlined).
inline constexpr int kLinkNormal = 0;
inline constexpr int kLinkHovered = 1;
inline constexpr int kLinkPressed = 2;

// Wraps the subtree in *slot into a new choice node (showing alternative 1, a new style span
// holding the subtree); the choice takes the subtree's place under its parent and in *slot. The new
// record (colour blue, item the first inline item of the subtree when withItem) goes to the head
// of the list with state 0. 1, or 0 when out of memory with nothing changed.
int RichTextMakeLink(RichTextLink** list, MfsNode** slot, int withItem, int action, GObj* target);
// Sets the link's state: with a style its colour becomes the link colour; the item gets the state;
// a style span shown by the choice is underlined for states 1 and 2 and coloured, and marked dirty.
void RichTextSetLinkState(int state, RichTextLink* link, const MfsStyle* colour);
// Binds every record of the list to its choice node in the tree again; records whose node is gone
// are freed, the others keep their order.
void RichTextResolveLinks(MfsNode* tree, RichTextLink** list);
// The deepest node whose box holds the point, the tree's origin (x, baseline) at origin; null when
// at some level no child holds it. Boxes are half-open; a choice node is a final node.
MfsNode* RichTextNodeAt(MfsNode* tree, Point16 point, Point16 origin);
// The record of the list whose choice node is under the point, or null.
RichTextLink* RichTextLinkAt(MfsNode* tree, Point16 origin, Point16 point, RichTextLink* list);
// The record of the list bound to the node, or null; the node's parameter is only compared.
RichTextLink* RichTextLinkOfNode(RichTextLink* list, const MfsNode* node);
// The first inline item of a depth-first walk from node through its children and its following
// siblings (a choice through its shown alternative), or null.
MfsNode* RichTextFirstItem(MfsNode* node);
// Frees every record of the list; *list becomes null.
void RichTextFreeLinks(RichTextLink** list);
// The link's target while it is alive and listed in its sketch, else null (such a link does
// nothing).
GObj* RichTextLinkTarget(const RichTextLink* link);

// --- Inline items ----------------------------------------------------------------------------

// A framed value box holding content (taken over; may be null), or null when out of memory (the
// content is then freed).
MfsNode* RichTextNewValueBox(MfsNode* content);
// The box's cached size and its being-edited bit; false while the box is dirty.
bool RichTextValueBoxCache(const MfsNode* box, int* width, int* top, int* descent, int* editing);
// The box is being edited and keeps the editor's size; marked dirty only when the size changed.
void RichTextValueBoxSetEditing(MfsNode* box, int width, int top, int descent);
// Ends the edit: the content is drawn and measured again (the box is marked dirty).
void RichTextValueBoxEndEdit(MfsNode* box);

// A check box (value 1 ticked, state 0), or null.
MfsNode* RichTextNewCheckBox();
// Value 0 clear, 1 ticked, 2 indeterminate; state 0 normal, 1 hot, 2 pushed. Mark it dirty.
void RichTextCheckBoxSetValue(MfsNode* box, int value);
void RichTextCheckBoxSetState(MfsNode* box, int state);
int RichTextCheckBoxValue(const MfsNode* box);
int RichTextCheckBoxState(const MfsNode* box);
// The margin around the drawn box, pixels.
inline constexpr int kCheckBoxMargin = 2;

// A generic item: measure sets its size; drawing calls back (item, code, user data, data).
using RichTextItemCallback = void (*)(MfsNode* item, int code, void* user, intptr_t data);
MfsNode* RichTextNewCallbackItem(int code, intptr_t data,
                                 int (*measure)(MfsNode*, MfsRenderContext*),
                                 RichTextItemCallback callback, void* user);

// Fills the rectangle (right and bottom edges included) on the port in the solid colour of the
// three bytes (red, green, blue) through the port's pen and brush.
void TxtFillRectRgb(const Rect16* rect, DrawPort* port, const uint8_t* rgb);
