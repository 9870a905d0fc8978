/*
 * Builds a row node of prefix text, a reference to the object and an optional suffix, gathers the
 * row's references into a list, then moves the caption to the end of the object list and commits
 * tree, parents and references together.
 */
#include "tests/support/caption_steps.h"

#include <string>

#include "kernel/gobj.h"
#include "text/caption.h"
#include "text/captionobj.h"
#include "text/mfsnode.h"

CaptionRefEdit CaptionEditToReference(GObj* caption, const char16_t* prefix, GObj* object, int dx,
                                      const char16_t* suffix) {
    CaptionRefEdit edit;
    ArenaList parents = 0;
    MfsNode* tree = MfsNewNode(kMfsRow, nullptr, 0);
    if (!tree) return edit;
    const std::u16string text(prefix);
    MfsNewTextNodeW(tree, text.c_str(), int(text.size()));
    MfsNode* ref = CaptionNewRef(&parents, object, 0);
    if (ref) MfsAppendChild(tree, ref);
    const std::u16string after(suffix ? suffix : u"");
    // A null and an empty suffix give the same tree, without a trailing text node.
    if (ref && !after.empty()) MfsNewTextNodeW(tree, after.c_str(), int(after.size()));
    NodeSlotList* refs = nullptr;
    if (!ref || CaptionRebuildRefList(1, &refs, tree) != 1) {
        MfsTreeFree(tree);
        return edit;
    }
    // The caption may stand before the object in the list; as a dynamic text it goes last.
    GObjListSpliceOut(caption);
    // This follows the last early return, so a failed build leaves the caption's place unchanged.
    GObjListSpliceIn(caption, nullptr);
    edit.result = CaptionRecordTextEdit(tree, parents, refs, dx, caption);
    edit.tree = tree;
    edit.refs = refs;
    return edit;
}
