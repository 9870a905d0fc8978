// The missing-givens report; see missinggivens.h.
#include "tools/missinggivens.h"

#include <vector>

#include "app/shellsvc.h"
#include "docfile/genusname.h"
#include "geometry/genus.h"
#include "kernel/gobj.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "text/descr.h"
#include "text/label.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"
#include "tools/toolmatch.h"
#include "tools/tooluse.h"

namespace {

constexpr int kItemOne = 176;
constexpr int kItemSeveral = 177;
// Put around each list entry: listItem parses this template once per given, with the entry's
// markup as its argument.
constexpr int kItemWrap = 178;

// The missing givens in givens-list order.
std::vector<GObj*> missingGivens(SketchRecord* tool, const ToolGestureSlot* slots) {
    // A given is missing when the slot at its toolIndex has no reference or one whose object is no
    // longer live. Entries without an object, givens that are not assumed and givens with a
    // negative toolIndex are skipped, the last because toolIndex indexes slots. No tool, entry
    // table or slots gives an empty list.
    std::vector<GObj*> out;
    if (!tool || !tool->toolEntries || !slots) return out;
    for (int i = 0; i < tool->toolEntryCount; ++i) {
        GObj* g = tool->toolEntries[i].obj;
        if (!g || !ToolGivenIsAssumed(g) || g->toolIndex < 0) continue;
        const ObjRef ref = slots[g->toolIndex].object;
        if (!ref || !ObjRefIsLive(ref)) out.push_back(g);
    }
    return out;
}

// What listItem gets through its untyped user pointer; it has to outlive the DescrListJoin call
// that uses it.
struct ListUser {
    MissingGivensContext* context;
    std::vector<GObj*> givens;
};

// Item i of the list: the given's label (or description) wrapped by item 178.
int listItem(void* user, int index, MfsNode** out) {
    // Returns 1 with a tree in *out, or 0 with *out null when the index is out of range, the given
    // has no markup or the template fails.
    auto* u = static_cast<ListUser*>(user);
    *out = nullptr;
    if (index < 0 || size_t(index) >= u->givens.size()) return 0;
    GObj* given = u->givens[size_t(index)];
    MfsNode* inner = nullptr;
    {
        // The given lives in the tool's sketch, so that sketch is made current while its markup is
        // built. Both branches fall through to the restore below; an early return in between would
        // leave the tool current.
        SketchRecord* previous = nullptr;
        SketchSetCurrent(u->context->tool, &previous);
        if (u->context->descriptions) {
            inner = DescrObjectMarkup(given, nullptr, 0, 0);
        } else {
            // The label tree is built on first need. A copy is wrapped, since the wrapper takes
            // over the node or frees it, and the given must keep its own tree.
            if (!given->label.tree) LabelBuildTree(given);
            inner = given->label.tree ? DescrLabelCopy(given) : nullptr;
        }
        SketchSetCurrent(previous, nullptr);
    }
    if (!inner) return 0;
    char16_t templ[64] = {};
    StrGroupLoadW(kStrGroupScriptTexts, kItemWrap, templ, 64);
    MfsParseContext ctx = {};
    ctx.encoding = 8;
    ctx.argument = [](MfsNode** o, const void*, int32_t, MfsNode* parent,
                      MfsParseContext* c) -> int {
        // callerData doubles as the ownership mark: it holds the inner tree until a placeholder
        // takes it and is null afterwards. A second placeholder in the template thus gets 1 and no
        // node, instead of the same tree linked in twice.
        auto* node = static_cast<MfsNode*>(c->callerData);
        c->callerData = nullptr;
        if (!node) return 1;
        if (parent) MfsAppendChild(parent, node);
        *o = node;
        return 0;
    };
    ctx.callerData = inner;
    MfsNode* wrapped = nullptr;
    const int rc = MfsParseTemplateZ(&ctx, &wrapped, templ);
    // This comes before the result is tested, so that the inner tree is also freed when parsing
    // failed before reaching a placeholder.
    if (ctx.callerData) MfsFreeTree(inner);  // never taken
    if (rc >= 2 || !wrapped) return 0;
    *out = wrapped;
    return 1;
}

// Common end of the placeholder cases: links the node under the parent, if there is one, and
// returns 0. A null node gives 2 and leaves *out as it was.
int give(MfsNode** out, MfsNode* node, MfsNode* parent) {
    if (!node) return 2;
    if (parent) MfsAppendChild(parent, node);
    *out = node;
    return 0;
}

// Counts the units up to the terminating zero, so the text must be terminated; the callers' zeroed
// buffers see to that.
MfsNode* textNode(const char16_t* text) {
    int n = 0;
    while (text[n]) ++n;
    return MfsNewTextNodeW(nullptr, text, n);
}

}  // namespace

int MissingGivensArg(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                     MfsParseContext* context) {
    *out = nullptr;
    auto* c = static_cast<MissingGivensContext*>(context ? context->callerData : nullptr);
    // Without a context nothing can be filled in; *out is already null here.
    if (!c) return 3;
    const auto* units = static_cast<const char16_t*>(text);
    // The letter is the first capital; a form letter may follow the case marker "|".
    char16_t letter = 0;
    int form = 0;
    for (int i = 0; i < length; ++i) {
        if (!letter && units[i] >= u'A' && units[i] <= u'Z') letter = units[i];
        // The marker counts only after the letter, and the bounds test keeps the look at the next
        // unit inside the text, which is given by length. "A|c" yields letter A and form 2;
        // without a marker the form stays 0.
        if (letter && units[i] == u'|' && i + 1 < length && units[i + 1] >= u'a' &&
            units[i + 1] <= u'z')
            form = units[i + 1] - u'a';
    }
    switch (letter) {
        case u'A': {
            char16_t name[256] = {};
            GenusNameLoad(name, c->commonGenus, c->missing > 1, form);
            return give(out, textNode(name), parent);
        }
        case u'B': {
            char16_t number[32] = {};
            NumFormatValue(number, double(c->missing), 32, 0);
            return give(out, textNode(number), parent);
        }
        case u'C':
        case u'D': {
            // The list is collected anew from tool and slots, by the same function that gave the
            // report its count, so both agree as long as the slots do not change in between.
            ListUser user = {c, missingGivens(c->tool, c->slots)};
            // listItem reads the flag through the shared context, so it is set for the join only
            // and then put back. One template can therefore hold both C and D.
            const bool saved = c->descriptions;
            c->descriptions = letter == u'D';
            MfsNode* list =
                DescrListJoin(listItem, &user, int(user.givens.size()), int(user.givens.size()), 1);
            c->descriptions = saved;
            return give(out, list, parent);
        }
        case u'E': {
            char16_t title[kToolTextMax + 1] = {};
            // Copies at most kToolTextMax units; the zeroed array has one more, so the copy stays
            // terminated. The cut below works on this copy and leaves the tool's title alone.
            for (int i = 0; c->tool && c->tool->title && c->tool->title[i] && i < kToolTextMax; ++i)
                title[i] = c->tool->title[i];
            ToolCutText(title, kToolTextMax);
            return give(out, textNode(title), parent);
        }
        default:
            // An empty node rather than null, because give would answer null with 2.
            return give(out, MfsNewNode(kMfsEmpty, nullptr, 0), parent);
    }
}

MfsNode* MissingGivensBuild(MissingGivensContext* context) {
    if (!context || context->missing <= 0) return nullptr;
    char16_t templ[1024] = {};
    // Exactly one missing given takes the singular template; two or more take the other.
    StrGroupLoadW(kStrGroupScriptTexts, context->missing == 1 ? kItemOne : kItemSeveral, templ,
                  1024);
    MfsParseContext ctx = {};
    ctx.encoding = 8;
    ctx.argument = MissingGivensArg;
    ctx.callerData = context;
    MfsNode* tree = nullptr;
    if (MfsParseTemplateZ(&ctx, &tree, templ) >= 2) return nullptr;
    return tree;
}

int ToolMissingGivensReport(SketchRecord* tool, const ToolGestureSlot* slots) {
    const std::vector<GObj*> missing = missingGivens(tool, slots);
    if (missing.empty()) return 0;
    // The common genus starts at 0 and is filled in by the loop below, before the template is
    // built.
    MissingGivensContext context = {tool, slots, int32_t(missing.size()), 0, false};
    // The least common genus of the missing givens' genera.
    for (size_t i = 0; i < missing.size(); ++i) {
        // The genus recorded in the tool's entry wins over the object's own, which is only the
        // fallback. The first given sets the common genus; each later one is folded in through
        // GenusCommonAncestor.
        int genus = missing[i]->genus;
        for (int e = 0; e < tool->toolEntryCount; ++e)
            if (tool->toolEntries[e].obj == missing[i]) genus = tool->toolEntries[e].genus;
        context.commonGenus = i == 0 ? genus : GenusCommonAncestor(context.commonGenus, genus);
    }
    // The tree stays owned here and is freed once the dialog call returns. If it cannot be built
    // no dialog appears, but the missing count is still returned.
    if (MfsNode* tree = MissingGivensBuild(&context)) {
        UiRunDialog(0, nullptr, kDialogMissingGivens, tree, 0);
        MfsFreeTree(tree);
    }
    return int(missing.size());
}
