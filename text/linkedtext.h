// Linked descriptions: an object's description sentence (string group 11, "^" placeholders) made
// into a markup row in which every object named is a link (pointing highlights it, clicking
// describes it; the described object itself, bold, opens its properties), with a "Sakriveno"
// check box for a hidden object and the sentence about its children; the hover and press state of
// the links of one text; a pleasant wrap width for such a text; and filling a template with
// prepared nodes. User-interface thread only.
#pragma once

#include "text/richtext.h"

struct GObj;
struct MfsNode;

// One description being built.
struct LinkedTextRequest {
    GObj* obj;        // the described object
    int subject;      // 1: the "A" placeholder is bold and links to the properties
    int linkSubject;  // make links for the subject
    int hideToggle;   // add the hidden check box to the subject
    char16_t text[256];
};

// The linked description of the object (its group-11 sentence); its links are added to the list.
// Null on failure: the tree is freed and so is every record the call added (records of other
// texts in the list stay).
MfsNode* LinkedTextDescribeObject(GObj* obj, RichTextLink** links, int linkSubject, int hideToggle);
// Splits a description string of length units into text runs and placeholder nodes appended to a
// new row in *out. A lone "^" at the end is plain text. False on failure (*out null).
bool LinkedTextFromDescr(const char16_t* text, int length, LinkedTextRequest* request,
                         RichTextLink** links, MfsNode** out);
// The node of placeholder letter with the case (0 a, 1 b ...; the letter's own rule when -1), or
// null on failure.
MfsNode* LinkedTextPlaceholder(RichTextLink** links, char16_t letter, int form,
                               LinkedTextRequest* request);
// The name of an object: a described or derived name through its name markup; otherwise the
// label text (form -1), or the genus name in that form, a space and the label text.
MfsNode* LinkedTextName(GObj* obj, int form, int nested);
// The name made into a link that describes the object; 1, or 0 on failure.
int LinkedTextLinkedName(GObj* obj, MfsNode** out, int form, RichTextLink** links);
// Post-processes a name: bold (with the hidden mark when asked and the list has none for the
// object) and a link (properties for the bold subject, describe otherwise). 1, or 0 on failure
// (*slot then may be null: its node was freed).
int LinkedTextMark(int bold, MfsNode** slot, GObj* obj, int makeLink, int hideToggle,
                   RichTextLink** links);
// Wraps the name as "name [☑ Sakriveno]" where the bracket is a hide link with the check box.
int LinkedTextHiddenMark(GObj* obj, MfsNode** slot, RichTextLink** links);
// The children sentence: none, one child or the count and the names.
MfsNode* LinkedTextChildren(GObj* obj, RichTextLink** links, int linkSubject, int hideToggle);
// The description followed by the children sentence. flags: bit 0 link the subject, bit 1 the
// hide toggle.
MfsNode* LinkedTextDescribeAll(GObj* obj, RichTextLink** links, int flags);
inline constexpr int kLinkedLinkSubject = 1;
inline constexpr int kLinkedHideToggle = 2;

// The style of a link state: pressed (magenta) for state 2, else normal (blue).
const MfsStyle* LinkedTextLinkStyle(int state);

// The hover and press state of the links of one text.
struct LinkedTextActive {
    RichTextLink* link;  // the active link, or null
    int32_t state;       // 0 none, 1 hovered, 2 pressed over the link, 3 pressed but moved off
};
// Updates the state for the pointer over link (or none) with the button pressed or not; a release
// over the link pressed before puts it in *clicked (null otherwise). The highlight of the sketch
// follows the active link's target and the cursor shows a link (20) or not (17). True when
// anything changed.
bool LinkedTextSetActiveNode(RichTextLink* link, LinkedTextActive* active, int pressed,
                             RichTextLink** clicked);
// Ends the state: no link, state 0.
void LinkedTextResetActive(LinkedTextActive* active);

// Wraps a description text about k times as wide as high (k 5 for up to 400 caret positions, else
// 4). *tree may be replaced by a column holding it.
bool RichTextBalanceWidth(MfsRenderContext* rc, MfsNode** tree);
// Wraps the tree at width (0 counts as 1), normalised, shrunk to its natural width. True when the
// column's wrap width is now above 0 and below width.
bool RichTextWrapWidth(MfsNode** tree, MfsRenderContext* rc, int width);

// Parses the narrow template whose arguments "A", "B" ... stand for nodes[0], nodes[1] ...: each
// node is used once (taken out of the array), an argument whose node is gone gives an empty leaf,
// one beyond count is a syntax error (3). The nodes left over are freed. The tree, or null with
// the parse result in *result (when given).
MfsNode* TemplateFillNodes(const char* templ, MfsNode** nodes, int count, int* result = nullptr);
