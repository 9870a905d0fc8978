// Linked descriptions of objects.
#include "text/linkedtext.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "calc/calcobj.h"
#include "docfile/genusname.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "kernel/gobj.h"
#include "kernel/gobjdescr.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/balloon.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsedit.h"
#include "text/mfslayout.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "tools/hover.h"
#include "tools/toolbox.h"

namespace {

// Items of string group 25.
constexpr int kItemNoChildren = 9;
constexpr int kItemOneChild = 10;
constexpr int kItemChildren = 11;
constexpr int kItemDescribeAll = 12;
constexpr int kItemThis = 13;
constexpr int kItemHiddenMark = 14;
// Items of string group 14: the variable names of function forms 0 to 3.
constexpr int kItemVariableNames = 32;

constexpr int kChildrenLimit = 6;
constexpr int kGenusDataFunction = 60;  // functions defined by data: no formula
// Buffer size for a name with its terminator, so a name carries at most 511 UTF-16 units.
constexpr int kNameMax = 512;
constexpr int kSentenceMax = 1024;

// Links of the description being built, for the list-item callbacks (which carry no user data).
RichTextLink** buildLinks = nullptr;
// Depth of nested builds: the outermost one drops records whose nodes did not survive.
int buildDepth = 0;

// Installs the list for the callbacks; a tree build (counted) also counts its depth.
class BuildScope {
  public:
    // `before` is read from the list here, so the scope must be opened ahead of the first link of
    // the build. The previous list is saved because scopes nest: a placeholder opened inside a
    // sentence installs its list and hands the sentence's own back when it ends.
    BuildScope(RichTextLink** links, bool counted)
        : before(*links), saved_(buildLinks), counted_(counted) {
        buildLinks = links;
        if (counted_) ++buildDepth;
    }
    ~BuildScope() {
        buildLinks = saved_;
        if (counted_) --buildDepth;
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
    // Meaningful in a counted scope, where the depth includes the scope itself. An uncounted scope
    // inside one build would also read 1 here.
    bool outermost() const { return buildDepth == 1; }
    RichTextLink* const before;  // the list's head when the build began

  private:
    RichTextLink** saved_;
    bool counted_;
};

// The end of a build. The outermost build settles the records it added (those before `before`
// in the list): on failure they are freed, on success those whose nodes were dropped on the way.
// Records already in the list belong to other trees and are left alone.
MfsNode* finish(MfsNode* tree, RichTextLink** links, RichTextLink* before, bool outermost) {
    // A nested build leaves its records where they are: its tree is not yet part of the whole, so
    // the outermost call settles them together. An unchanged list head means no link was added.
    // This relies on new records going in at the head.
    if (!outermost || *links == before) return tree;
    RichTextLink* fresh = *links;
    RichTextLink* last = fresh;
    while (last->next != before) last = last->next;
    // The new records are cut off as a list of their own. With N2, N1, O in the list and `before`
    // at O, N1 now ends the list and the call below sees N2 and N1 but not O.
    last->next = nullptr;
    if (tree)
        RichTextResolveLinks(tree, &fresh);
    else
        RichTextFreeLinks(&fresh);
    // The older records go back behind whatever survived. When no new record is left, `fresh` is
    // null, the tail is `fresh` itself and the list is again exactly `before`.
    RichTextLink** tail = &fresh;
    while (*tail) tail = &(*tail)->next;
    *tail = before;
    *links = fresh;
    return tree;
}

bool insideTool() {
    return CurrentSketch && CurrentSketch->toolDocActive > 0;
}

// Stands for "nothing to show". Null means failure to the callers here and makes them give up the
// whole description, so an absent text needs a real node.
MfsNode* emptyLeaf() {
    return MfsNewNode(kMfsEmpty, nullptr, 0);
}

// Loads a string-table item as a zero-terminated UTF-16 text; its length.
int loadItem(int group, int item, char16_t* out, int capacity) {
    // A negative result becomes the empty text, and a count too large for the buffer is cut to
    // leave room for the terminator; the capacity must therefore be at least 1.
    int n = StrGroupLoadW(group, item, out, capacity);
    if (n < 0) n = 0;
    if (n > capacity - 1) n = capacity - 1;
    out[n] = 0;
    return n;
}

// Takes its list from buildLinks, so it works only while a BuildScope is open; without one the
// name is freed and null comes back. On success the caller owns the linked node.
MfsNode* nameLink(GObj* obj, int form, int nested) {
    MfsNode* node = LinkedTextName(obj, form, nested);
    if (!node) return nullptr;
    if (!buildLinks || !RichTextMakeLink(buildLinks, &node, 0, kLinkDescribe, obj)) {
        MfsTreeFree(node);
        return nullptr;
    }
    return node;
}

// A formula's operand: named as the unlinked formula names it, then a link.
int linkOperand(GObj* obj, MfsNode** out) {
    MfsNode* node = DescrObjectMarkup(obj, nullptr, kDescrNoCase, 1);
    if (node && (!buildLinks || !RichTextMakeLink(buildLinks, &node, 0, kLinkDescribe, obj))) {
        MfsTreeFree(node);
        node = nullptr;
    }
    *out = node;
    return node ? 1 : 0;
}

int linkName(GObj* obj, MfsNode** out) {
    *out = nameLink(obj, kDescrNoCase, 1);
    return *out ? 1 : 0;
}

// The subject's name ("A" / "a") or a parent's ("B" ... "H", "b" ... "h"), marked.
MfsNode* objectName(RichTextLink** links, GObj* obj, bool upper, int form, bool subject,
                    LinkedTextRequest* request) {
    // The lower-case letters ignore the requested form and use the bare name; the form counts for
    // the upper-case letters alone.
    MfsNode* node = LinkedTextName(obj, upper ? form : kDescrNoCase, 0);
    if (!node) return nullptr;
    // Parents are passed as not bold, linked and without a hide toggle whatever the request says,
    // so each becomes a describe link.
    const int bold = subject ? request->subject : 0;
    if (!LinkedTextMark(bold, &node, obj, subject ? request->linkSubject : 1,
                        subject ? request->hideToggle : 0, links)) {
        // LinkedTextMark may already have wrapped the name when it fails; `node` then points at
        // the outermost wrapper, so freeing it releases the name too.
        MfsTreeFree(node);
        return nullptr;
    }
    return node;
}

// "#": why an undefined object is undefined; one undefined parent is named as a link.
MfsNode* undefinedReason(RichTextLink** links, LinkedTextRequest* request) {
    char16_t reason[256] = {};
    int oneParent = 0;
    GObj* parent = nullptr;
    if (GObjFindUndefinedParent(request->obj, reason, &oneParent, &parent) && oneParent && parent &&
        !insideTool()) {
        // The reason is itself a description text, expanded with the undefined parent as its
        // object. `subject` stays 0, so an "A" in it turns into a describe link to that parent
        // rather than a bold name.
        LinkedTextRequest inner{};
        inner.obj = parent;
        int n = 0;
        while (n < 255 && reason[n]) ++n;
        MfsNode* row = nullptr;
        return LinkedTextFromDescr(reason, n, &inner, links, &row) ? row : nullptr;
    }
    return DescrPlaceholderText(request->obj, u'#', 0);
}

MfsNode* listOf(GObj* obj, int kind) {
    return DescrList(obj, kind, linkName);
}

// "Z": the calculation's formula, every referenced object a link.
MfsNode* expression(GObj* obj) {
    // The class test has to come first: the cast below is valid for a calculation object alone.
    // Other objects get the unlinked placeholder text.
    if (obj->objClass != kClassCalc || GenusIsA(obj->genus, kGenusDataFunction))
        return DescrPlaceholderText(obj, u'Z', 0);
    const auto* calc = reinterpret_cast<CalcObject*>(obj);
    char16_t variable[64];
    const char16_t* variableName = nullptr;
    // Form 4 has no variable, so the name stays null. The others index the string group from item
    // 32: form 2 reads item 34.
    if (calc->form != 4) {
        loadItem(kStrGroupCalculatorTexts, kItemVariableNames + calc->form, variable, 64);
        variableName = variable;
    }
    MfsNode* node = DescrCalcTextNode(&calc->program, obj->parents, variableName, nullptr, nullptr,
                                      nullptr, linkOperand);
    return node ? MfsNormalize(node, nullptr) : nullptr;
}

// ---- group-25 templates

struct ArgData {
    GObj* obj;
    RichTextLink** links;
    int linkSubject;
    int hideToggle;
    int useThis;  // "A" reads item 13 ("To") when it is not empty
};

// What DescrListJoin hands back to childItem for each index: the object whose children are listed
// and the one form used for all their names.
struct ChildUser {
    GObj* obj;
    int form;
};

int childItem(void* user, int index, MfsNode** out) {
    auto* u = static_cast<ChildUser*>(user);
    // Returns 0 both for an empty list entry and for a link that could not be made.
    GObj* child = GObjListAt(u->obj->children, index);
    *out = child ? nameLink(child, u->form, 1) : nullptr;
    return *out ? 1 : 0;
}

// Common end of the argument callbacks. Code 2 reports a node that could not be made, and the
// parse wrappers treat results of 2 and more as failure. A node given to a parent belongs to that
// parent, `out` merely points at it.
int give(MfsNode** out, MfsNode* node, MfsNode* parent) {
    if (!node) return 2;
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return 0;
}

int argCallback(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                MfsParseContext* context) {
    *out = nullptr;
    // Code 3 refuses an argument: no caller data, an empty text or, at the end of the switch, an
    // unknown letter.
    auto* data = static_cast<ArgData*>(context ? context->callerData : nullptr);
    if (!data || length <= 0) return 3;
    std::u16string a;
    // Encoding 8 delivers UTF-16 units; otherwise each byte is widened to one unit, so the tests
    // below deal with a single form.
    if (context->encoding == 8) {
        a.assign(static_cast<const char16_t*>(text), size_t(length));
    } else {
        for (int i = 0; i < length; ++i)
            a.push_back(char16_t(static_cast<const uint8_t*>(text)[i]));
    }
    GObj* obj = data->obj;
    switch (a[0]) {
        case u'A': {
            if (data->useThis) {
                char16_t word[64];
                const int n = loadItem(kStrGroupInfoTexts, kItemThis, word, 64);
                if (n > 0) return give(out, MfsNewTextNodeW(nullptr, word, n), parent);
            }
            // The subject of the sentence: the capitalised nominative unless the template asks
            // for another form.
            int form = kGenusNominative;
            // The form is the letter's distance from "a": "A", the case marker and "c" give form
            // 2. A shorter text or a character outside a to z keeps the nominative.
            if (a.size() >= 3 && a[1] == GenusCaseMarker && a[2] >= u'a' && a[2] <= u'z')
                form = a[2] - u'a';
            LinkedTextRequest request{};
            request.obj = obj;
            request.subject = 1;
            request.linkSubject = data->linkSubject;
            request.hideToggle = data->hideToggle;
            return give(out, LinkedTextPlaceholder(data->links, u'A', form, &request), parent);
        }
        case u'B': {
            const int count = GObjChildCount(obj);
            // The children are listed after a colon: nominatives inside the sentence, bare
            // names from four on.
            ChildUser u{obj, count >= 4 ? kDescrNoCase : kGenusLowerNominative};
            return give(out, DescrListJoin(childItem, &u, count, kChildrenLimit, 1), parent);
        }
        case u'C': {
            char digits[16];
            const int n = std::snprintf(digits, sizeof digits, "%d", GObjChildCount(obj));
            return give(out, MfsNewTextNodeA(nullptr, digits, n), parent);
        }
        // "0" and "1" start nested builds on the same list. Their depth is at least 2, so their
        // `finish` leaves the records to the outer build.
        case u'0':
            return give(
                out,
                LinkedTextDescribeObject(obj, data->links, data->linkSubject, data->hideToggle),
                parent);
        case u'1':
            return give(out,
                        LinkedTextChildren(obj, data->links, data->linkSubject, data->hideToggle),
                        parent);
        default:
            return 3;
    }
}

MfsNode* parseInfoTemplate(int item, ArgData* data) {
    char16_t templ[512];
    loadItem(kStrGroupInfoTexts, item, templ, 512);
    MfsParseContext ctx{};
    ctx.argument = argCallback;
    ctx.encoding = 8;
    ctx.callerData = data;
    MfsNode* root = nullptr;
    // A result below 2 still counts as a usable tree. An item that could not be loaded is parsed
    // as an empty template.
    if (MfsParseTemplateZ(&ctx, &root, templ) >= 2) return nullptr;
    return root;
}

// ---- the hidden mark (item 14)

struct HiddenData {
    GObj* obj;
    RichTextLink** links;
    // Being set to null is how the owner learns that the tree has taken the name;
    // LinkedTextHiddenMark frees or returns whatever is still here.
    MfsNode* name;  // the name until "%1" takes it
};

int hiddenArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
              MfsParseContext* context);

// Also called again from hiddenArg for a bracketed element, with the same data, so a "%1" inside
// the element takes the same name as one outside it.
MfsNode* parseHidden(const char16_t* templ, size_t length, HiddenData* data, int* rc) {
    MfsParseContext ctx{};
    ctx.argument = hiddenArg;
    ctx.encoding = 8;
    ctx.callerData = data;
    MfsNode* root = nullptr;
    *rc = MfsParseTemplate(&ctx, &root, templ, length);
    return *rc >= 2 ? nullptr : root;
}

int hiddenArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
              MfsParseContext* context) {
    *out = nullptr;
    auto* data = static_cast<HiddenData*>(context->callerData);
    const auto* t = static_cast<const char16_t*>(text);
    if (length == 1 && t[0] == u'1') {
        MfsNode* name = data->name;
        // Cleared before the node is handed over, so it has one owner. A second "%1" finds null
        // and yields an empty leaf.
        data->name = nullptr;
        return give(out, name ? name : emptyLeaf(), parent);
    }
    if (length == 1 && t[0] == u'2') return give(out, RichTextNewCheckBox(), parent);
    if (length < 1) return 3;
    // The bracketed element: parsed, then made a hide link holding the check box.
    std::u16string element = u"<";
    // The argument text comes without its angle brackets; they are put back so the parser sees a
    // complete element.
    element.append(t, size_t(length));
    element.push_back(u'>');
    int rc = 0;
    MfsNode* node = parseHidden(element.data(), element.size(), data, &rc);
    if (!node) return rc;
    if (!RichTextMakeLink(data->links, &node, 1, kLinkToggleHidden, data->obj)) {
        MfsTreeFree(node);
        return 2;
    }
    return give(out, node, parent);
}

// Keeps a list to one hide toggle per object: LinkedTextMark asks here before adding the mark.
// Nested builds leave their records in the list until the outermost ends, so a toggle made in an
// earlier sentence of the same description is found.
bool hasHideLink(RichTextLink* list, GObj* obj) {
    for (RichTextLink* l = list; l; l = l->next)
        if (l->action == kLinkToggleHidden && obj && l->target == obj->ref) return true;
    return false;
}

// The pressed and normal link styles: magenta, and blue.
constexpr MfsStyle kPressedStyle{0, 0, 0, 0, 0, 0, 0, 256, 1, 256, 0};
constexpr MfsStyle kNormalStyle{0, 0, 0, 0, 0, 0, 0, 1, 1, 256, 0};

void setCursor(int state) {
    // Any state but 0 shows the link cursor, including state 3, where a pressed link is held while
    // the pointer is off it.
    KernelCursorCode = state ? kCursorBalloonLink : kCursorBalloonNothing;
}

}  // namespace

// ---- descriptions ------------------------------------------------------------------------------

MfsNode* LinkedTextName(GObj* obj, int form, int nested) {
    if (!obj) return nullptr;
    // Labels above the numbered level and those that follow the parents are built as markup; the
    // rest is plain text and fits a single text node.
    if (obj->label.level > kLabelNumbered || LabelFollowsParents(obj))
        return DescrObjectMarkup(obj, nullptr, form, nested);
    // A negative form asks for the label text alone; the others go through LabelGetNameAndText
    // with the form passed on.
    if (form < 0) {
        int length = 0;
        const char16_t* text = LabelGetText(obj, kLabelDerived, &length);
        if (!text || length <= 0) return emptyLeaf();
        return MfsNewTextNodeW(nullptr, text, length > kNameMax - 1 ? kNameMax - 1 : length);
    }
    char16_t name[kNameMax];
    int n = LabelGetNameAndText(name, obj, form, kLabelDerived, kNameMax, 1);
    if (n > kNameMax - 1) n = kNameMax - 1;
    return MfsNewTextNodeW(nullptr, name, n);
}

// On success the caller owns the node; on failure `out` is null and nothing is left to free.
int LinkedTextLinkedName(GObj* obj, MfsNode** out, int form, RichTextLink** links) {
    *out = nullptr;
    MfsNode* node = LinkedTextName(obj, form, 1);
    if (!node) return 0;
    if (!RichTextMakeLink(links, &node, 0, kLinkDescribe, obj)) {
        MfsTreeFree(node);
        return 0;
    }
    *out = node;
    return 1;
}

int LinkedTextHiddenMark(GObj* obj, MfsNode** slot, RichTextLink** links) {
    char16_t templ[256];
    const int n = loadItem(kStrGroupInfoTexts, kItemHiddenMark, templ, 256);
    // The name passes from the slot to the record here, and the slot is rewritten on both ways
    // out, so the caller must go on with the slot and not with an older pointer.
    HiddenData data{obj, links, *slot};
    int rc = 0;
    MfsNode* mark = parseHidden(templ, size_t(n), &data, &rc);
    if (!mark) {
        // A name the parse had taken was freed with everything it made.
        *slot = data.name;
        return 0;
    }
    MfsTreeFree(data.name);  // a template without "%1"
    *slot = mark;
    return 1;
}

// Wraps from the inside out: bold span, link, hidden mark. The slot follows the outermost node at
// each step, and on failure it still holds what the caller has to free.
int LinkedTextMark(int bold, MfsNode** slot, GObj* obj, int makeLink, int hideToggle,
                   RichTextLink** links) {
    bool hidden = false;
    if (bold) {
        MfsNode* span = MfsNewNode(kMfsStyleSpan, nullptr, 0);
        if (!span) return 0;
        static_cast<MfsStyleNode*>(span)->style.bold = 2;
        MfsAppendChild(span, *slot);
        *slot = span;
        // Decided before the links below are made, and for bold names alone.
        hidden = hideToggle && !hasHideLink(*links, obj);
    }
    // A name that is not bold is linked even when makeLink is 0, and leads to the description; a
    // bold one is linked on request and leads to the properties. So bold 1 with makeLink 0 gives
    // bold text without a link.
    if ((makeLink || !bold) &&
        !RichTextMakeLink(links, slot, 0, bold ? kLinkProperties : kLinkDescribe, obj))
        return 0;
    if (hidden) return LinkedTextHiddenMark(obj, slot, links);
    return 1;
}

MfsNode* LinkedTextPlaceholder(RichTextLink** links, char16_t letter, int form,
                               LinkedTextRequest* request) {
    GObj* obj = request->obj;
    if (!obj || !links) return nullptr;
    // Needed by the list and formula callbacks below, which reach the list through buildLinks. Not
    // counted, because a placeholder is part of a sentence: counting it would make builds inside
    // look nested.
    BuildScope scope(links, false);
    switch (letter) {
        case u'A':
        case u'a':
            return objectName(links, obj, letter == u'A', form, true, request);
        case u'#':
            return undefinedReason(links, request);
        case u'I':
            return listOf(obj, 4);
        case u'T':
            return listOf(obj, 6);
        case u'V':
            return listOf(obj, 3);
        case u'v':
            return listOf(obj, 2);
        case u'y':
            return listOf(obj, 1);
        case u'Z':
            return expression(obj);
        case u'r':
            return MfsNewSymbolNode(nullptr, 0xAE);
        default:
            break;
    }
    const bool upperParent = letter >= u'B' && letter <= u'H';
    const bool lowerParent = letter >= u'b' && letter <= u'h';
    if (upperParent || lowerParent) {
        const int index = letter - (upperParent ? u'B' : u'b');
        // "B" is parent 0 and "H" parent 6. For an object with two parents, "C" names the second,
        // while "D" gives index 2 and falls through to the plain placeholder text.
        if (index < GObjParentCount(obj)) {
            GObj* parent = GObjListAt(obj->parents, index);
            if (parent) return objectName(links, parent, upperParent, form, false, request);
        }
    }
    MfsNode* node = DescrPlaceholderText(obj, letter, form);
    // Null, an empty node and letters other than "*" go back unmarked. A null here makes
    // LinkedTextFromDescr drop the whole row.
    if (!node || letter != u'*' || node->type == kMfsEmpty) return node;
    // The demonstrative phrase: bold, a properties link when the subject is linked.
    if (!LinkedTextMark(1, &node, obj, request->linkSubject, 0, links)) {
        MfsTreeFree(node);
        return nullptr;
    }
    return node;
}

// Splits the text into runs of plain text and placeholders, appended in order to one row. On
// failure the row is freed, but records already added stay in the list; inside a counted build,
// `finish` removes them.
bool LinkedTextFromDescr(const char16_t* text, int length, LinkedTextRequest* request,
                         RichTextLink** links, MfsNode** out) {
    *out = nullptr;
    MfsNode* row = MfsNewNode(kMfsRow, nullptr, 0);
    if (!row) return false;
    // A placeholder starts at a "^" followed by a letter other than the case marker; any other
    // "^" (the last character, or before the marker) is plain text.
    auto opens = [&](int at) {
        return text[at] == u'^' && at + 1 < length && text[at + 1] != GenusCaseMarker;
    };
    int i = 0;
    while (i < length) {
        const int start = i;
        while (i < length && !opens(i)) ++i;
        // The text node is created with the row as its parent, so freeing the row releases it as
        // well.
        if (i > start && !MfsNewTextNodeW(row, text + start, i - start)) {
            MfsTreeFree(row);
            return false;
        }
        if (i >= length) break;
        const char16_t letter = text[i + 1];
        // Safe to skip two units, since `opens` has checked that a letter follows. For "^A", the
        // case marker, "c" and " is": the letter is A, the index moves to 2, the marker there
        // gives form 2, the index moves to 4 and " is" becomes the next text run.
        i += 2;
        int form = 0;
        if (i < length && text[i] == GenusCaseMarker) {
            // The case letter, when there is one; a marker ending the string is dropped.
            if (i + 1 < length) form = text[i + 1] - u'a';
            i += i + 1 < length ? 2 : 1;
        }
        MfsNode* node = LinkedTextPlaceholder(links, letter, form, request);
        if (!node) {
            MfsTreeFree(row);
            return false;
        }
        MfsAppendChild(row, node);
    }
    *out = row;
    return true;
}

MfsNode* LinkedTextDescribeObject(GObj* obj, RichTextLink** links, int linkSubject,
                                  int hideToggle) {
    if (!obj || !links) return nullptr;
    BuildScope scope(links, true);
    LinkedTextRequest request{};
    request.obj = obj;
    request.subject = 1;
    request.linkSubject = linkSubject;
    request.hideToggle = hideToggle;
    char16_t text[kSentenceMax];
    const int n =
        loadItem(kStrGroupDescriptionSentences, GObjDescrIndex(obj, 0), text, kSentenceMax);
    MfsNode* row = nullptr;
    // The row must be null on failure: that is what tells `finish` to free the records of the
    // half-built sentence.
    if (!LinkedTextFromDescr(text, n, &request, links, &row)) row = nullptr;
    return finish(row, links, scope.before, scope.outermost());
}

MfsNode* LinkedTextChildren(GObj* obj, RichTextLink** links, int linkSubject, int hideToggle) {
    if (!obj || !links) return nullptr;
    BuildScope scope(links, true);
    const int count = GObjChildCount(obj);
    const int item = count == 0 ? kItemNoChildren : count == 1 ? kItemOneChild : kItemChildren;
    // A depth above 1 means this sentence follows inside a larger description, so its subject may
    // be the word of item 13. Called directly, the depth is 1 and the object is named.
    ArgData data{obj, links, linkSubject, hideToggle, buildDepth > 1 ? 1 : 0};
    return finish(parseInfoTemplate(item, &data), links, scope.before, scope.outermost());
}

MfsNode* LinkedTextDescribeAll(GObj* obj, RichTextLink** links, int flags) {
    if (!obj || !links) return nullptr;
    BuildScope scope(links, true);
    // The flag bits are reduced to 0 or 1. useThis is 0, so an "A" in this template itself gives
    // the name; the nested children sentence sets its own.
    ArgData data{obj, links, flags & kLinkedLinkSubject ? 1 : 0, flags & kLinkedHideToggle ? 1 : 0,
                 0};
    return finish(parseInfoTemplate(kItemDescribeAll, &data), links, scope.before,
                  scope.outermost());
}

// ---- link states -------------------------------------------------------------------------------

const MfsStyle* LinkedTextLinkStyle(int state) {
    return state == kLinkPressed ? &kPressedStyle : &kNormalStyle;
}

// Works out the new link and state from the link under the pointer and the button, then updates
// styles, highlight and cursor; true when something changed. State 3 is a held link with the
// pointer elsewhere.
bool LinkedTextSetActiveNode(RichTextLink* link, LinkedTextActive* active, int pressed,
                             RichTextLink** clicked) {
    if (clicked) *clicked = nullptr;
    if (!active) return false;
    RichTextLink* next;
    int state;
    if (!pressed) {
        next = link;
        state = link ? kLinkHovered : 0;
    } else {
        // While the button is down the first link keeps hold: pressed on L and moved to M, `next`
        // remains L and the state becomes 3; back on L it is pressed again.
        next = active->link ? active->link : link;
        state = !next ? 0 : link == next ? kLinkPressed : 3;
    }
    if (next == active->link) {
        if (!next || state == active->state) return false;
        // A click is a release over the held link. Released over another link or none, `next`
        // differs from the active link, this branch is skipped and no click is reported.
        if ((active->state == kLinkPressed || active->state == 3) && state == kLinkHovered &&
            clicked)
            *clicked = next;
        active->state = state;
        // State 3 belongs to this function's own record; the link itself is shown as hovered.
        RichTextSetLinkState(state == 3 ? kLinkHovered : state, next, LinkedTextLinkStyle(state));
        setCursor(state);
        return true;
    }
    // The old link returns to normal and its highlight goes before the new one is set; the other
    // order would wipe the new highlight.
    if (active->link) RichTextSetLinkState(kLinkNormal, active->link, LinkedTextLinkStyle(0));
    if (!insideTool()) HoverSetHighlight(nullptr);
    active->link = next;
    active->state = state;
    if (next) {
        if (!insideTool()) HoverSetHighlight(RichTextLinkTarget(next));
        RichTextSetLinkState(state == 3 ? kLinkHovered : state, next, LinkedTextLinkStyle(state));
    }
    setCursor(state);
    return true;
}

void LinkedTextResetActive(LinkedTextActive* active) {
    if (!active) return;
    // Just forgets the link: its style, the highlight and the cursor are left as they are, and the
    // old record is not touched.
    active->link = nullptr;
    active->state = 0;
}

// ---- widths ------------------------------------------------------------------------------------

bool RichTextWrapWidth(MfsNode** tree, MfsRenderContext* rc, int width) {
    if (!tree || !*tree || !rc) return false;
    if (width == 0) width = 1;
    if (!MfsSetWrapWidth(tree, width, 1)) return false;
    MfsLayout(rc, *tree);
    *tree = MfsNormalize(*tree, &rc->style);
    MfsColumnShrinkToFit(*tree, rc, 0);
    // Shrinking can leave the tree dirty; laying it out again makes the sizes match the final
    // width.
    if ((*tree)->dirty) MfsLayout(rc, *tree);
    MfsNode* column = MfsFindColumn(*tree);
    if (!column) return false;
    const int wrap = static_cast<MfsColumnNode*>(column)->wrapWidth;
    return wrap > 0 && wrap < width;
}

bool RichTextBalanceWidth(MfsRenderContext* rc, MfsNode** tree) {
    if (!tree || !*tree || !rc) return false;
    // The formula below reads the tree's measured size, so a stale layout has to be brought up to
    // date first.
    if ((*tree)->dirty) MfsLayout(rc, *tree);
    const MfsNode* t = *tree;
    const double k = t->caretCount <= 400 ? 5.0 : 4.0;
    const double height = double(t->top) + double(t->descent);
    const double width = double(t->width);
    const int wrap = int(std::floor(k * std::sqrt(height * width / k) + 0.5));
    return RichTextWrapWidth(tree, rc, wrap);
}

// ---- templates with prepared nodes -------------------------------------------------------------

namespace {

struct FillData {
    MfsNode** nodes;
    int count;
};

int templateNodeArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                    MfsParseContext* context) {
    *out = nullptr;
    auto* data = static_cast<FillData*>(context->callerData);
    if (length != 1) return 3;
    // "A" is node 0, "B" node 1. A letter past the count is refused with 3.
    const int index = static_cast<const uint8_t*>(text)[0] - 'A';
    if (index < 0 || index >= data->count) return 3;
    MfsNode* node = data->nodes[index];
    // Taking the node out of the array keeps TemplateFillNodes from freeing it a second time; a
    // letter used again gets an empty leaf.
    data->nodes[index] = nullptr;
    return give(out, node ? node : emptyLeaf(), parent);
}

}  // namespace

// Takes over all the nodes, whether the parse succeeds or not: those not used are freed and every
// array entry is null afterwards. `result`, when given, receives the parse code.
MfsNode* TemplateFillNodes(const char* templ, MfsNode** nodes, int count, int* result) {
    FillData data{nodes, nodes ? count : 0};
    MfsParseContext ctx{};
    ctx.argument = templateNodeArg;
    ctx.encoding = 3;
    ctx.callerData = &data;
    MfsNode* root = nullptr;
    // A null template counts as code 3, so the nodes are still released below and null is
    // returned.
    const int rc = templ ? MfsParseTemplateZ(&ctx, &root, templ) : 3;
    if (result) *result = rc;
    for (int i = 0; i < data.count; ++i) {
        MfsTreeFree(nodes[i]);
        nodes[i] = nullptr;
    }
    return rc >= 2 ? nullptr : root;
}
