// The page and tool lists of a document; see doclists.h.
#include "docfile/doclists.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/shellsvc.h"
#include "docfile/docsvc.h"
#include "docfile/pickle.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "geometry/objclass.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"
#include "kernel/recompute.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/wstr.h"
#include "kernel/wstrcut.h"
#include "tools/button.h"
#include "tools/menudirty.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/toollist.h"
#include "tools/toolsvc.h"

// Makes the dialog's edits to the front document reversible until it closes. Page functions change
// the document's page list directly, and the page snapshot holds what is needed to put it back.
// Tool functions work on a list of indices into the document's tool list, and DocToolsCommit later
// turns that list and the flag bits into real removals, moves and titles. DocOptionsRun takes both
// snapshots first, runs the dialog and then commits pages before tools. The two globals are shared
// by these functions, and the commits free them.
DocPageSnapshot* DocPageListSnap = nullptr;
PagedArray* DocToolListSnap = nullptr;

namespace {

constexpr int kDialogDocOptions = 14;
constexpr int kHelpDocOptions = 48;
constexpr int kCustomToolId = 16;
constexpr MenuGroup kMenuGroupPages = kMenuGroupCustomXforms;  // group 0x10

SketchRecord** pagesOf(DocRecord* doc) {
    return static_cast<SketchRecord**>(doc->lists[kDocPages].items);
}

// A null document counts as having no pages, so the range checks built on this count also stop
// callers that run without a front document.
int pageCount(const DocRecord* doc) {
    return doc ? doc->lists[kDocPages].count : 0;
}

// The result -1 doubles as the test for a removed page: the commit destroys the snapshot pages
// that are no longer found here.
int indexIn(DocRecord* doc, const SketchRecord* page) {
    for (int i = 0; i < pageCount(doc); ++i)
        if (pagesOf(doc)[i] == page) return i;
    return -1;
}

// With no snapshot taken, no page counts as a snapshot page, so DocPageDelete then destroys the
// page at once.
bool inSnapshot(const SketchRecord* page) {
    if (!DocPageListSnap) return false;
    for (int i = 0; i < DocPageListSnap->count; ++i)
        if (DocPageListSnap->pages[i].sketch == page) return true;
    return false;
}

bool isPageLink(GObj* obj) {
    return obj->objClass == kClassButton && BtnOf(obj)->action == kBtnPageLink;
}

// The page's number text (index + 1).
std::u16string numberText(int index) {
    const std::string digits = std::to_string(index + 1);
    return std::u16string(digits.begin(), digits.end());
}

ToolDocList* frontTools() {
    return FrontDoc ? static_cast<ToolDocList*>(FrontDoc->lists[kDocToolDocs].items) : nullptr;
}

// The count is derived from the highest index in use, so the entries must stay dense from 0;
// removal closes the gap before it truncates.
int toolSnapCount() {
    return DocToolListSnap ? PagedArrayHighest(DocToolListSnap) + 1 : 0;
}

// The bound matters because PagedArrayAt is also how new entries are made: DocToolAppend asks for
// the index one past the end. A plain lookup must not do that.
DocToolSnapshotEntry* toolSnapAt(int i) {
    if (i < 0 || i >= toolSnapCount()) return nullptr;
    return static_cast<DocToolSnapshotEntry*>(PagedArrayAt(DocToolListSnap, i));
}

// One call frees everything, since the entries lie in the same block as the header. The pages they
// point to are not touched.
void freePageSnapshot() {
    KernelFree(DocPageListSnap);
    DocPageListSnap = nullptr;
}

void freeToolSnapshot() {
    PagedArrayFree(DocToolListSnap);
    DocToolListSnap = nullptr;
}

// The rollback: pages added in the dialog go, the snapshot's pages come back in its order with
// their titles, and the document's flags and front page are as they were.
void rollBackPages(DocRecord* doc) {
    DocPageSnapshot& snap = *DocPageListSnap;
    // The front page may be one that was added in the dialog and is about to be removed, so the
    // front and current pages are let go before the list changes.
    if (doc->frontPage != snap.front) {
        doc->frontPage = nullptr;
        SketchSetCurrent(nullptr, nullptr);
    }
    // Runs from the end so that a removal does not shift the indices still to be visited.
    for (int i = pageCount(doc) - 1; i >= 0; --i)
        if (!inSnapshot(pagesOf(doc)[i])) DocRemoveElement(kDocPages, doc, i, 1);
    // The list held every snapshot page once, so it has room for all of them.
    for (int i = 0; i < snap.count; ++i) {
        // Slots are overwritten without saving their content, because after the loop above only
        // snapshot pages are left and each is written again. With A B C recorded, D added and B
        // deleted, the list A C D shrinks to A C and is then rewritten as A B C.
        SketchRecord* page = snap.pages[i].sketch;
        pagesOf(doc)[i] = page;
        page->doc = doc;
        SketchSetTitle(snap.pages[i].title[0] ? snap.pages[i].title : nullptr, page);
    }
    // The count is set after the slots are filled, which brings back the pages that were deleted
    // in the dialog.
    doc->lists[kDocPages].count = snap.count;
    doc->modified = snap.modified;
    doc->pageTabs = snap.pageTabs;
    if (doc == FrontDoc) MenuMarkGroupDirty(kMenuGroupModified);
    // The index must be looked up after the order is restored, as the front page may have stood
    // elsewhere until then.
    DocSetFrontSketch(doc, indexIn(doc, snap.front));
    SketchSetCurrent(snap.front, nullptr);
    DocRebuildPageTabs(doc);
    // The windows' titles name the front page by its place, which the edits may have changed.
    DocUpdateFrameTitles(doc);
}

}  // namespace

// ---- pages

int DocPageListSnapshot() {
    DocRecord* doc = FrontDoc;
    if (!doc) return 0;
    freePageSnapshot();
    const int n = pageCount(doc);
    // Zeroed memory matters: a page without a title is skipped in the loop below, and its entry
    // must read as an empty title for the rollback to remove any title given since.
    auto* snap = static_cast<DocPageSnapshot*>(KernelAlloc(
        sizeof(DocPageSnapshot) + size_t(n) * sizeof(DocPageSnapshotEntry), kAllocZero));
    if (!snap) return 0;
    snap->count = n;
    snap->front = doc->frontPage;
    snap->modified = doc->modified;
    snap->pageTabs = doc->pageTabs;
    snap->pages = reinterpret_cast<DocPageSnapshotEntry*>(snap + 1);
    for (int i = 0; i < n; ++i) {
        SketchRecord* page = pagesOf(doc)[i];
        DocPageSnapshotEntry& e = snap->pages[i];
        e.sketch = page;
        // The count taken now is the baseline for the commit, which asks only when a page has more
        // broken links than before. A page with 2 broken links that still has 2 raises no
        // question; 3 does.
        e.brokenLinks = DocPageBrokenLinks(page, 0, doc);
        if (page->title) WStrCopyWhole(e.title, page->title, kDocPageTitleUnits);
    }
    DocPageListSnap = snap;
    return 1;
}

void DocPagesCommit(int confirmed) {
    if (!DocPageListSnap) return;
    DocRecord* doc = FrontDoc;
    DocPageSnapshot& snap = *DocPageListSnap;
    if (!doc) {
        freePageSnapshot();
        return;
    }
    // Refusing either question turns the commit into a rollback by clearing confirmed, so nothing
    // may be destroyed until both have been answered.
    if (confirmed) {
        bool removed = pageCount(doc) == 0;
        // Only snapshot pages are looked for, so a page that was both added and deleted in the
        // dialog causes no question.
        for (int i = 0; i < snap.count && !removed; ++i)
            removed = indexIn(doc, snap.pages[i].sketch) < 0;
        if (removed && AlertAskConfirm(1, kAlertPagesRemoved, 0) != 1) confirmed = 0;
    }
    if (confirmed) {
        bool broken = false;
        for (int i = 0; i < snap.count && !broken; ++i) {
            SketchRecord* page = snap.pages[i].sketch;
            // Removed pages are skipped, since their own links go with them; links on the
            // remaining pages that pointed to them are what raises the count.
            broken = indexIn(doc, page) >= 0 &&
                     DocPageBrokenLinks(page, 0, doc) > snap.pages[i].brokenLinks;
        }
        if (broken && AlertAskConfirm(1, kAlertLinksBroken, 0) != 1) confirmed = 0;
    }
    if (confirmed) {
        for (int i = 0; i < snap.count; ++i) {
            SketchRecord* page = snap.pages[i].sketch;
            if (indexIn(doc, page) < 0) {
                // The page is already out of the list, so its link to the document is cleared
                // before it is destroyed, as in DocPageDelete.
                page->doc = nullptr;
                SketchDestroy(page);
            }
        }
    } else {
        rollBackPages(doc);
    }
    freePageSnapshot();
}

void DocPageMove(int from, int to) {
    DocRecord* doc = FrontDoc;
    const int n = pageCount(doc);
    // With no front document n is 0 and every index fails here, before the list is read. Moving a
    // page onto itself leaves the document unmodified.
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    SketchRecord** pages = pagesOf(doc);
    // Only the span between the two places turns by one. In A B C D E, moving 1 to 3 gives A C D B
    // E, and moving 3 to 1 gives A D B C E.
    if (from < to)
        std::rotate(pages + from, pages + from + 1, pages + to + 1);
    else
        std::rotate(pages + to, pages + from, pages + from + 1);
    DocSetModified(doc, 1);
    MenuMarkGroupDirty(kMenuGroupPages);
    DocRebuildPageTabs(doc);
    DocUpdateFrameTitles(doc);
}

int DocPageGetTitle(char16_t* buffer, int index, DocRecord* doc) {
    buffer[0] = 0;
    // An index outside the list is not refused: it falls through to the number text, so index 5 of
    // three pages yields "6" and the result 0.
    SketchRecord* page = index >= 0 && index < pageCount(doc) ? pagesOf(doc)[index] : nullptr;
    if (page && page->title && page->title[0]) {
        WStrCopyWhole(buffer, page->title, kDocPageTitleUnits);
        return 1;
    }
    WStrCopyWhole(buffer, numberText(index).c_str(), kDocPageTitleUnits);
    return 0;
}

int DocPageSetTitle(DocRecord* doc, int index, const char16_t* text) {
    if (index < 0 || index >= pageCount(doc)) return 0;
    SketchRecord* page = pagesOf(doc)[index];
    // The text is cut before it is compared, so an overlong title whose kept part equals the
    // present one counts as unchanged.
    char16_t cut[kDocPageTitleUnits] = {};
    WStrCopyWhole(cut, text ? text : u"", kDocPageTitleUnits);
    // A title equal to the page's own number is the same as none. For index 2 the text "3" removes
    // the title, while "4" is kept as a real one.
    const bool none = cut[0] == 0 || numberText(index) == cut;
    const bool hasTitle = page->title && page->title[0];
    // Returns before the document is marked modified when the title would stay the same, or when
    // there is none and none is asked for.
    if (hasTitle ? !none && WStrCompare(page->title, cut) == 0 : none) return 0;
    const int result = SketchSetTitle(none ? nullptr : cut, page);
    DocUpdateFrameTitles(doc);
    DocRebuildPageTabs(doc);
    DocSetModified(doc, 1);
    MenuMarkGroupDirty(kMenuGroupPages);
    return result;
}

int DocPageDelete(int index) {
    DocRecord* doc = FrontDoc;
    const int n = pageCount(doc);
    // The last page stays: a document without pages could be saved but never opened again.
    if (n <= 1 || index < 0 || index >= n) return 0;
    SketchRecord* page = pagesOf(doc)[index];
    // The front moves to the following page, or to the preceding one when the last is deleted: of
    // three pages, deleting index 2 brings index 1 forward. This must come before the removal,
    // while these indices still hold.
    if (page == doc->frontPage) DocSetFrontSketch(doc, index == n - 1 ? index - 1 : index + 1);
    // Relies on the line above, which has already moved the front page off the one being deleted.
    if (page == CurrentSketch) SketchSetCurrent(doc->frontPage, nullptr);
    DocRemoveElement(kDocPages, doc, index, 0);
    // A removed page changes the file even when it was empty.
    DocSetModified(doc, 1);
    // A snapshot page must survive because the rollback puts the same pointer back in the list; an
    // added page is not needed by the rollback.
    if (!inSnapshot(page)) {
        page->doc = nullptr;
        SketchDestroy(page);
    }
    DocRebuildPageTabs(doc);
    DocUpdateFrameTitles(doc);
    return 1;
}

void DocLinkTargetsKeep(SketchRecord* page, int save) {
    for (GObj* obj = page ? page->firstObject : nullptr; obj && obj != kNoLink;
         obj = obj->listNext) {
        // For page links the flags field serves as the spare. DocPageDuplicate saves on the source
        // page before writing and restores on the copy after reading, so the source keeps the
        // saved value in its flags.
        if (!isPageLink(obj)) continue;
        ButtonObject* b = BtnOf(obj);
        if (save)
            b->flags = b->pageId;
        else
            b->pageId = b->flags;
    }
}

int DocPageDuplicate(SketchRecord* page, BusyRecord* busy) {
    DocRecord* doc = FrontDoc;
    if (!page || !doc) return 0;
    SketchRecord* previous = nullptr;
    // The page is made current for the copy, and each return after this point must put the
    // previous one back.
    SketchSetCurrent(page, &previous);
    StreamHandle h = 0;
    int rc = StreamOpenMemory(0, 0, &h);
    if (rc) {
        SketchSetCurrent(previous, nullptr);
        return rc;
    }
    DocLinkTargetsKeep(page, 1);
    rc = SketchFileWrite(h, page, 1, 0, 2, busy);
    SketchRecord* copy = nullptr;
    // Codes from 20 up are failures; lower ones are warnings that let the copy go on, and the
    // largest code met is returned.
    if (rc < 20) {
        // The stream stands at its end after the write and must be rewound before the same bytes
        // are read back.
        StreamSeek(h, 0, 0);
        DocFormatDescriptor desc;
        DocFormatDescriptorFill(&desc, 1, 2);
        rc = std::max(rc, SketchFileRead(&desc, h, &copy, doc, nullptr, 0, busy, 0));
    }
    if (rc < 20 && copy) {
        DocLinkTargetsKeep(copy, 0);
        rc = std::max(rc, DocInsertElement(kDocPages, copy, doc, nullptr));
    }
    uint32_t length = 0;
    // The memory stream hands its buffer over on closing, so it is freed here on success and
    // failure alike.
    KernelFree(StreamCloseMemory(h, &length));
    if (rc >= 20) {
        // After a failed read or insertion the list does not hold the copy, so it is still owned
        // here.
        if (copy) SketchDestroy(copy);
    } else if (copy) {
        copy->doc = doc;
        DocSetModified(doc, 1);
    }
    SketchSetCurrent(previous, nullptr);
    return rc;
}

int DocPageLinkTargetExists(GObj* button, DocRecord* doc) {
    if (!button || !doc) return 0;
    const ButtonObject* b = BtnOf(button);
    int index = -1;
    SketchRecord* target = DocFindSketchById(doc, b->pageId, &index);
    if (!target) return 0;
    // Value 0 names no target button, so the page's existence is enough. Otherwise a button on
    // that page must carry the number.
    if (b->value == 0) return 1;
    for (GObj* obj = target->firstObject; obj && obj != kNoLink; obj = obj->listNext)
        if (obj->objClass == kClassButton && BtnOf(obj)->number == b->value) return 1;
    return 0;
}

int DocPageBrokenLinks(SketchRecord* page, int select, DocRecord* doc) {
    if (!page) return 0;
    SketchRecord* previous = nullptr;
    SketchSetCurrent(page, &previous);
    if (select) SelClearSelection();
    int count = 0;
    for (GObj* obj = page->firstObject; obj && obj != kNoLink; obj = obj->listNext) {
        // With a null document no target can be found, so each page link counts as broken.
        if (!isPageLink(obj) || DocPageLinkTargetExists(obj, doc)) continue;
        ++count;
        if (select) {
            if (obj->hidden) GObjSetHidden(obj, 0, 1);
            SelAddObject(obj);
        }
    }
    SketchSetCurrent(previous, nullptr);
    return count;
}

// ---- tools

int DocToolListSnapshot() {
    freeToolSnapshot();
    ToolDocList* list = frontTools();
    // A tool of the list in use is let go; the palette leaves its custom-tool entry.
    int group = 0, position = 0;
    // The palette is laid out again only when a tool of this list was in use and the custom-tool
    // entry is found.
    if (list && ToolReleaseIfCurrent(list) && ToolboxFindTool(kCustomToolId, 0, &group, &position))
        ToolboxLayoutWalk();
    DocToolListSnap = PagedArrayCreate(8, int(sizeof(DocToolSnapshotEntry)), 0, 0);
    if (!DocToolListSnap) return 0;
    for (int i = 0; i < ToolDocsDeref(list); ++i) {
        auto* e = static_cast<DocToolSnapshotEntry*>(PagedArrayAt(DocToolListSnap, i));
        if (!e) {
            freeToolSnapshot();
            return 0;
        }
        // At first each entry points to its own position. Reordering and removal then move
        // entries, while index keeps naming the tool in the unchanged list.
        e->index = i;
        ToolDocsGetName(list, i, e->name, kDocToolNameUnits);
    }
    return 1;
}

int DocToolGetName(int index, char16_t* buffer, int size) {
    const DocToolSnapshotEntry* e = toolSnapAt(index);
    if (!e) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    if (!buffer) return WStrLen(e->name);
    return WStrCopyWhole(buffer, e->name, size);
}

void DocToolSetName(const char16_t* name, int index) {
    DocToolSnapshotEntry* e = toolSnapAt(index);
    ToolDocList* list = frontTools();
    if (!e || !list || e->index >= list->count) return;
    WStrCopyWhole(e->name, name ? name : u"", kDocToolNameUnits);
    ToolListEntry& entry = ToolDocListEntries(list)[e->index];
    // The tool's own title is not changed yet; the flag tells the commit to write it, or on Cancel
    // to reset the script view.
    entry.flags |= kDocToolRenamed;
    if (entry.toolDoc) {
        // The script view holds the tool while it renews its title.
        ++entry.useCount;
        ScriptViewSetComment(e->name, entry.toolDoc);
        // The entry is fetched again instead of using the reference from before the call, so the
        // count is right even if the list's storage has moved.
        --ToolDocListEntries(list)[e->index].useCount;
    }
}

void DocToolReorder(int from, int to) {
    const int n = toolSnapCount();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    // Taken as a copy, because the first shift overwrites its slot. Moving 0 to 2 in A B C D
    // shifts B and C down and gives B C A D.
    const DocToolSnapshotEntry moved = *toolSnapAt(from);
    const int step = from < to ? 1 : -1;
    for (int i = from; i != to; i += step) *toolSnapAt(i) = *toolSnapAt(i + step);
    *toolSnapAt(to) = moved;
}

void DocToolRemove(int index) {
    const int n = toolSnapCount();
    DocToolSnapshotEntry* e = toolSnapAt(index);
    ToolDocList* list = frontTools();
    if (!e) return;
    // The list entry is found through e->index, since the snapshot order may differ from the
    // list's. This must precede the loop, which overwrites the slot e points to.
    if (list && e->index < list->count) ToolEntrySetFlags(list, e->index, kDocToolRemoved);
    for (int i = index; i + 1 < n; ++i) *toolSnapAt(i) = *toolSnapAt(i + 1);
    // Truncation takes the new highest index, not a count: three entries less one leave indices 0
    // and 1, so the argument is 1.
    PagedArrayTruncate(DocToolListSnap, n - 2);
}

int DocToolAppend() {
    ToolDocList* list = frontTools();
    if (!list || list->count == 0 || !DocToolListSnap) return 0;
    const int last = list->count - 1;
    auto* e = static_cast<DocToolSnapshotEntry*>(PagedArrayAt(DocToolListSnap, toolSnapCount()));
    if (!e) return 0;
    ToolEntrySetFlags(list, last, kDocToolAdded | 0x01);
    e->index = last;
    ToolDocsGetName(list, last, e->name, kDocToolNameUnits);
    return 1;
}

int DocToolsCommit(int confirmed) {
    DocRecord* doc = FrontDoc;
    ToolDocList* list = frontTools();
    bool changed = false;
    int result = 1;
    const int n = toolSnapCount();
    if (list && confirmed) {
        // There is no step in the loop header: after a removal the next tool has moved into place
        // i and must be examined there.
        for (int i = 0; i < list->count;) {
            ToolListEntry& e = ToolDocListEntries(list)[i];
            if (e.flags & kDocToolAdded) {
                e.flags &= uint8_t(~kDocToolAdded);
                changed = true;
            }
            if (!(e.flags & kDocToolRemoved)) {
                ++i;
                continue;
            }
            ToolDocsRemove(list, i);
            // Tools behind the removed one have moved down, so after removing 1 the indices 2 and
            // 3 become 1 and 2. Without this the reordering below would pick the wrong tools.
            for (int j = 0; j < n; ++j)
                if (toolSnapAt(j)->index > i) --toolSnapAt(j)->index;
            changed = true;
        }
        // The tool list takes the snapshot's order.
        for (int j = 0; j < n && j < list->count; ++j) {
            // Places below j are already settled. With list A B C and snapshot indices 2 0 1, the
            // first swap gives C B A and indices 0 2 1, the second C A B and 0 1 2.
            const int d = toolSnapAt(j)->index;
            if (d <= j || d >= list->count) continue;
            ToolEntrySwap(list, d, j);
            ToolEntrySetFlags(list, d, kDocToolChanged);
            ToolEntrySetFlags(list, j, kDocToolChanged);
            // The tool that stood at j now stands at d, so the snapshot entry that named it must
            // follow.
            for (int k = j + 1; k < n; ++k)
                if (toolSnapAt(k)->index == j) toolSnapAt(k)->index = d;
            toolSnapAt(j)->index = j;
            changed = true;
        }
        // Titles come last because snapshot entry i describes list entry i only once removals and
        // order are done.
        for (int i = 0; i < list->count && result; ++i) {
            ToolListEntry& e = ToolDocListEntries(list)[i];
            if (!(e.flags & kDocToolRenamed)) continue;
            e.flags &= uint8_t(~kDocToolRenamed);
            const DocToolSnapshotEntry* s = toolSnapAt(i);
            if (!e.toolDoc || !s) continue;
            // A failure stops the renaming, but removals, moves and earlier titles stay applied
            // and still mark the document modified.
            if (SketchSetTitle(s->name, e.toolDoc) != 0) {
                result = 0;
                break;
            }
            e.flags |= kDocToolChanged;
            changed = true;
        }
    } else if (list) {
        for (int i = 0; i < list->count;) {
            ToolListEntry& e = ToolDocListEntries(list)[i];
            if (e.flags & kDocToolRenamed) {
                e.flags &= uint8_t(~kDocToolRenamed);
                if (e.toolDoc) ScriptViewSetComment(nullptr, e.toolDoc);
            }
            // Removed tools never left the list, so clearing the bit is enough to bring them back.
            e.flags &= uint8_t(~kDocToolRemoved);
            if (e.flags & kDocToolAdded) {
                ToolDocsRemove(list, i);
                continue;
            }
            ++i;
        }
    }
    freeToolSnapshot();
    if (changed && doc) {
        DocSetModified(doc, 1);
        MenuMarkGroupDirty(kMenuGroupModified);
    }
    return result;
}

// ---- the dialog

int DocOptionsRun(int pagesView) {
    if (!DocPageListSnapshot()) return 0;
    if (!DocToolListSnapshot()) {
        // The dialog needs both snapshots, so the first is given up when the second fails.
        freePageSnapshot();
        return 0;
    }
    if (ScriptViewPlaybackPosition() >= 0) ScriptViewEndStepping(0, 0, 0);
    DocOptionsRequest request = {pagesView ? 1 : 0};
    const int ok = UiRunDialog(0, nullptr, kDialogDocOptions, &request, kHelpDocOptions) == 1;
    DocPagesCommit(ok);
    // The tool commit stands first in the expression so that it also runs after Cancel, when it
    // discards the edits and frees its snapshot.
    return DocToolsCommit(ok) && ok;
}

void DocOptionsRunPages(int32_t) {
    DocOptionsRun(1);
}
