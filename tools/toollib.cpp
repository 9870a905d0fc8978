// The tool library and the custom-tools menu; see toollib.h.
#include "tools/toollib.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "docfile/docfile.h"
#include "docfile/doclists.h"
#include "docfile/pickle.h"
#include "docfile/prefs.h"
#include "docfile/sketchpaste.h"
#include "docfile/sketchread.h"
#include "docfile/sketchwrite.h"
#include "docfile/stream.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/idletask.h"
#include "kernel/pagedarray.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/texttemplate.h"
#include "kernel/wstr.h"
#include "tools/folderwalk.h"
#include "tools/scriptview.h"
#include "tools/toolbox.h"
#include "tools/toolcopy.h"
#include "tools/toolcreate.h"
#include "tools/toollist.h"
#include "tools/toolmatch.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"

namespace {

constexpr int kTextRoom = 256;

// Entries 0 to libraryCount - 1 are in use, and each was added with at least one tool in its list.
// The library owns those lists, and ToolLibraryFree releases them.
PagedArray* library = nullptr;
int libraryCount = 0;

// Null without a front document, and also while that document has no tool list.
ToolDocList* frontList() {
    return FrontDoc ? static_cast<ToolDocList*>(FrontDoc->lists[kDocToolDocs].items) : nullptr;
}

// Calls fn (document, its tool list) for every open document other than the front one whose
// list holds tools.
template <typename F>
void forOtherDocuments(F fn) {
    // The callback is a plain function pointer and cannot capture, so fn travels by address
    // through the user pointer. It lives on this stack frame and is good only during the walk.
    struct Walk {
        F* fn;
    } walk = {&fn};
    UiForEachDocument(
        [](DocRecord* doc, SketchRecord*, void* user) -> int {
            auto* w = static_cast<Walk*>(user);
            auto* list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
            if (doc != FrontDoc && ToolDocsDeref(list) > 0) (*w->fn)(doc, list);
            return 1;
        },
        &walk);
}

// Removes a trailing ".dvn" in any letter case.
void dropExtension(char16_t* text) {
    // "Shapes.DVN" has 10 characters, so the comparison starts at index 6 and the text is cut to
    // "Shapes". A text that is just the extension becomes empty.
    const int n = WStrLen(text);
    if (n < 4) return;
    const char16_t* ext = u".dvn";
    for (int i = 0; i < 4; ++i)
        if (WCharToLowerAscii(text[n - 4 + i]) != ext[i]) return;
    text[n - 4] = 0;
}

// The menu being built.
struct Builder {
    ToolMenuInfo* info;
    int nextId;
    int pendingHeading;  // item of group 3; 0 none
    int itemCount;       // items in the top menu so far
    // Once false it stays false; the loops stop on it and ToolLibraryBuildMenu then drops the
    // table.
    bool ok;

    // The row's position is the id's distance from firstId: with firstId 500, id 503 goes to row 3
    // and count becomes 4. The list pointer is borrowed, so the table must not be used after that
    // list has been freed.
    bool row(int id, ToolDocList* list, int index) {
        auto* r = static_cast<ToolMenuRow*>(PagedArrayAt(info->table, id - info->firstId));
        if (!r) return ok = false;
        *r = {id, list, index};
        info->count = id - info->firstId + 1;
        return true;
    }
    // type: 0 separator, 1 disabled text, 3 enabled text.
    bool append(HMENU menu, int type, const char16_t* text, int check, int* id) {
        int got = 0;
        if (!MenuAppendItem(&got, &nextId, menu, type, text, check, 0)) return ok = false;
        // Items in a submenu are not counted, because itemCount decides whether the top menu needs
        // a separator before a heading.
        if (menu == info->menu) ++itemCount;
        if (id) *id = got;
        return true;
    }
    // Headings are written lazily, when the first entry below them arrives, so an empty group
    // shows none. The pending number is cleared first, which makes later calls in the same group
    // do nothing.
    void heading() {
        if (!pendingHeading) return;
        const int item = pendingHeading;
        pendingHeading = 0;
        if (itemCount > 0) append(info->menu, 0, nullptr, 0, nullptr);
        char16_t text[kTextRoom] = {};
        StrGroupLoadW(kStrGroupKernelTexts, item, text, kTextRoom);
        int id = 0;
        if (append(info->menu, 1, text, 0, &id)) row(id, nullptr, -1);
    }
    // A command's row has no list and carries the command kind in the index field; the null list
    // is how ToolMenuExecute tells it from a tool.
    void command(int item, int kind, bool enabled) {
        char16_t text[kTextRoom] = {};
        StrGroupLoadW(kStrGroupKernelTexts, item, text, kTextRoom);
        int id = 0;
        if (append(info->menu, enabled ? 3 : 1, text, 0, &id)) row(id, nullptr, kind);
    }
    void tool(HMENU menu, ToolDocList* list, int index) {
        SketchRecord* doc = nullptr;
        // The document is needed for both the matching and the item text, so the entry is released
        // only after both. An entry that cannot be acquired still gets an item, with doc left
        // null.
        const bool present = ToolEntryAcquire(list, index, &doc) == 0;
        int count = 1;
        bool enabled = true;
        if (present && info->mode == kToolMenuApply) {
            // In apply mode the item depends on the number of matches: 3 gives an enabled item
            // with text for 3, while 0 gives a disabled one worded as for 1.
            count = ToolMatchSelection(doc, nullptr);
            enabled = count > 0;
            if (count < 1) count = 1;
        }
        char16_t text[kToolTextMax + 1] = {};
        ToolMenuItemText(doc, count, text);
        if (present) ToolEntryRelease(list, index);
        // Only the tools mode shows a check, and only when both the list and the index are those
        // of the current custom tool.
        const int check =
            info->mode == kToolMenuTools && list == ToolCustomList && index == ToolCustomIndex;
        int id = 0;
        if (append(menu, enabled ? 3 : 1, text, check, &id)) row(id, list, index);
    }
    void document(const char16_t* title, ToolDocList* list) {
        heading();
        char16_t text[kTextRoom] = {};
        // Works on a copy, so cutting off the extension leaves the caller's title or library name
        // unchanged.
        WStrCopyNTerminated(kTextRoom, text, title);
        dropExtension(text);
        HMENU sub = info->appendPopup ? info->appendPopup(info->menu, text, info->user) : nullptr;
        if (!sub) {
            ok = false;
            return;
        }
        // Counted by hand, because the submenu is added by appendPopup and not through append.
        ++itemCount;
        for (int i = 0; i < ToolDocsDeref(list) && ok; ++i) tool(sub, list, i);
    }
};

// Falls back to a stock text when the document has no title or an empty one.
void docName(DocRecord* doc, char16_t* out) {
    if (!UiDocumentTitle(doc, out, kTextRoom) || !*out)
        StrGroupLoadW(kStrGroupKernelTexts, 1, out, kTextRoom);
}

}  // namespace

// Keeps the state of the dialog's box for the next time; it changes only when a folder has been
// accepted.
int ToolFolderSampleBox = 1;

void ToolLibraryChooseFolder() {
    char16_t title[kTextRoom] = {};
    char16_t prompt[kTextRoom] = {};
    char16_t box[kTextRoom] = {};
    char16_t button[kTextRoom] = {};
    StrGroupLoadW(kStrGroupButtonTexts, 129, title, kTextRoom);
    StrGroupLoadW(kStrGroupButtonTexts, 130, prompt, kTextRoom);
    StrGroupLoadW(kStrGroupButtonTexts, 131, box, kTextRoom);
    StrGroupLoadW(kStrGroupButtonTexts, 132, button, kTextRoom);
    // Room for more than the setting holds, so that a longer choice is seen and refused.
    std::vector<char> path(size_t(kPrefToolsFolderBytes) * 4, 0);
    std::memcpy(path.data(), KernelPrefs.toolsFolder, kPrefToolsFolderBytes);
    // Ends the text even if the stored setting fills its whole field.
    path[kPrefToolsFolderBytes - 1] = 0;
    int checked = ToolFolderSampleBox;
    if (!FolderDialogRun(title, prompt, box, button, path.data(), int(path.size()), &checked))
        return;
    path.back() = 0;
    // The path and its terminator have to fit the setting, so the longest accepted path is
    // kPrefToolsFolderBytes - 1 bytes. A longer one leaves the setting as it was.
    if (std::strlen(path.data()) >= size_t(kPrefToolsFolderBytes)) return;
    ToolFolderSampleBox = checked ? 1 : 0;
    std::memcpy(KernelPrefs.toolsFolder, path.data(), kPrefToolsFolderBytes);
    if (checked) {
        const std::u16string folder = std::filesystem::path(path.data()).u16string();
        // A failure here is reported but does not undo the choice of folder.
        if (const int rc = BuiltinFileCreate(folder.c_str(), kBuiltinSampleTools))
            AlertShowError(rc == kBuiltinCopyFailed ? 207 : rc, 0);
    }
    // Comes last, so that the rescan starts with the new setting in place and any sample file
    // already written.
    ToolLibraryRescan(1);
}

namespace {

// The one scan state, shared by the file callback, the idle step and the progress query. While
// walking is false, the next step sets up the walker.
struct FolderScan {
    IdleTask task = {};
    FolderWalker walker;
    bool walking = false;
    int report = 0;
    int read = 0;
    int failed = 0;
} scan;

// Returns true in every case, so a file that is too short, of another type or unreadable does not
// end the walk.
bool scanFile(const std::filesystem::path& path, const std::filesystem::path& name, void*) {
    const std::u16string file = name.u16string();
    char16_t ext[5] = {};
    if (file.size() < 4) return true;
    for (int i = 0; i < 4; ++i) ext[i] = WCharToLowerAscii(file[file.size() - 4 + size_t(i)]);
    if (std::u16string_view(ext, 4) != u".dvn") return true;
    const std::u16string stem = file.substr(0, file.size() - 4);
    // Codes from 20 up are failures. A document that opens but holds no tools counts as read,
    // although it adds no library entry.
    if (ToolLibraryAddFile(path.u16string().c_str(), stem.c_str()) >= 20)
        ++scan.failed;
    else
        ++scan.read;
    return true;
}

// The first call prepares the walker, and each call then advances it. A result of 1 asks for
// another call and 0 means done; in phase 1 the rest of the walk is finished within the one call.
int scanStep(IdleTask*, int phase) {
    if (!scan.walking) {
        scan.walking = true;
        FolderWalkInit(&scan.walker, 5, nullptr, scanFile);
        char folder[kPrefToolsFolderBytes] = {};
        std::memcpy(folder, KernelPrefs.toolsFolder, sizeof folder);
        folder[sizeof folder - 1] = 0;
        if (folder[0]) FolderWalkAddRoot(&scan.walker, std::filesystem::path(folder));
        // Unset, or no such folder: no scan, no report.
        if (scan.walker.levels.empty()) {
            scan.walking = false;
            return 0;
        }
    }
    bool more = FolderWalkStep(&scan.walker);
    while (more && phase == 1) more = FolderWalkStep(&scan.walker);
    if (more) return 1;
    scan.walking = false;
    if (scan.report) ToolLibrarySummaryText();
    return 0;
}

}  // namespace

// Stops a scan that may still be running before its state is reset. The library is emptied as
// well, so files added earlier do not show up twice.
void ToolFolderScanStart(int report) {
    IdleTaskRemove(&scan.task);
    FolderWalkFree(&scan.walker);
    scan.walking = false;
    scan.report = report;
    scan.read = scan.failed = 0;
    ToolLibraryFree();
    IdleTaskInstall(&scan.task, scanStep, 2);
}

ToolFolderScanState ToolFolderScanProgress() {
    return {scan.task.installed, scan.read, scan.failed};
}

int ToolLibraryEntryCount() {
    return libraryCount;
}

ToolLibraryEntry* ToolLibraryEntryAt(int i) {
    if (!library || i < 0 || i >= libraryCount) return nullptr;
    return static_cast<ToolLibraryEntry*>(PagedArrayAt(library, i));
}

// Opens the document only to take its tool list. A file without tools leaves the library unchanged
// and returns the reader's code.
int ToolLibraryAddFile(const char16_t* path, const char16_t* name) {
    StreamHandle h = 0;
    int rc = StreamOpenRead(&h, path);
    if (rc) {
        if (h) StreamCloseFile(h, nullptr);
        // Failures to open are lifted to at least 20, the limit the callers test: a code of 3
        // becomes 20, while 25 stays 25.
        return rc >= 20 ? rc : 20;
    }
    DocRecord* doc = nullptr;
    int copy = 0;
    char16_t* message = nullptr;
    rc = DocOpenFromStream(&doc, h, &copy, &message, 1);
    KernelFree(message);
    StreamCloseFile(h, nullptr);
    if (rc >= 20 || !doc) return rc >= 20 ? rc : 20;
    auto* list = static_cast<ToolDocList*>(doc->lists[kDocToolDocs].items);
    if (ToolDocsDeref(list) > 0) {
        // The list is detached before DocFree so that it outlives its document, and its owner is
        // cleared because that document is about to go.
        doc->lists[kDocToolDocs].items = nullptr;
        ToolListClearOwner(list);
    } else {
        list = nullptr;
    }
    DocFree(doc);
    if (!list) return rc;
    if (!library) library = PagedArrayCreate(1 << 5, sizeof(ToolLibraryEntry), 0, 0);
    auto* entry =
        library ? static_cast<ToolLibraryEntry*>(PagedArrayAt(library, libraryCount)) : nullptr;
    // At this point the list belongs to no document and no entry, so it has to be freed here.
    if (!entry) {
        ToolDocsFreeAll(list);
        return kToolNoMemory;
    }
    entry->list = list;
    WStrCopyNTerminated(kToolLibraryNameMax + 1, entry->name, name ? name : u"");
    ToolCutText(entry->name, kToolLibraryNameMax);
    // Raised only after the entry has been filled, so lookups never reach an unfinished one.
    ++libraryCount;
    return rc;
}

void ToolLibraryFree() {
    bool dropped = false;
    for (int i = 0; i < libraryCount; ++i) {
        ToolLibraryEntry* e = ToolLibraryEntryAt(i);
        if (!e || !e->list) continue;
        // The current custom tool has to be let go before its list is freed, or it would point
        // into released memory.
        if (e->list == ToolCustomList) dropped = ToolReleaseIfCurrent(e->list) || true;
        ToolDocsFreeAll(e->list);
        e->list = nullptr;
    }
    PagedArrayFree(library);
    library = nullptr;
    libraryCount = 0;
    // Runs after the library has been reset, so the toolbox refreshes against an empty library.
    if (dropped) ToolboxRefreshCustomTool();
}

void ToolLibraryRescan(int report) {
    // The tool in use may come from a library list, so its use ends before the lists are freed.
    ToolUseEnd(1, 1, 0);
    ToolLibraryFree();
    DocFolderScanStart(report);
}

int ToolLibraryHasTools(int othersOnly) {
    if (!othersOnly && ToolDocsDeref(frontList()) > 0) return 1;
    // A nonzero count is enough, because files without tools are never entered. The walk over the
    // open documents is left for when the quicker tests fail.
    if (libraryCount > 0) return 1;
    bool others = false;
    forOtherDocuments([&](DocRecord*, ToolDocList*) { others = true; });
    return others;
}

// Covers the library only, not the tools of open documents. Either pointer may be null.
int ToolLibraryCount(int* documents, int* tools) {
    int n = 0;
    for (int i = 0; i < libraryCount; ++i)
        if (ToolLibraryEntry* e = ToolLibraryEntryAt(i)) n += ToolDocsDeref(e->list);
    if (documents) *documents = libraryCount;
    if (tools) *tools = n;
    return n > 0;
}

void ToolLibrarySummaryText() {
    int documents = 0;
    int tools = 0;
    ToolLibraryCount(&documents, &tools);
    char16_t caption[kTextRoom] = {};
    char16_t templ[1024] = {};
    char16_t text[1024] = {};
    StrGroupLoadW(kStrGroupButtonTexts, 133, caption, kTextRoom);
    // The text depends on the counts: 12 tools in 3 documents use text 136 with the arguments 12
    // and 3, one document uses 135, and no tools at all use 134.
    StrGroupLoadW(kStrGroupButtonTexts, tools == 0 ? 134 : documents == 1 ? 135 : 136, templ, 1024);
    const PlaceholderArg args[2] = {PlaceholderArg::Int(tools), PlaceholderArg::Int(documents)};
    TextExpandPlaceholders(text, args, templ, 2, 1024);
    AlertPost(caption, text);
}

// Copies by writing the tool to a memory stream and reading it back, so the result shares no
// objects with the original. The caller owns the copy.
int ToolDocDuplicate(SketchRecord* toolDoc, SketchRecord** out) {
    *out = nullptr;
    if (!toolDoc) return kToolMissingFile;
    StreamHandle h = 0;
    int rc = StreamOpenMemory(0, 0, &h);
    if (rc) return rc;
    rc = SketchFileWrite(h, toolDoc, 0, 0, 2, nullptr);
    SketchRecord* copy = nullptr;
    if (rc < 20) {
        StreamSeek(h, 0, 0);
        DocFormatDescriptor desc;
        DocFormatDescriptorFill(&desc, 2, 2);
        rc = SketchFileRead(&desc, h, &copy, nullptr, nullptr, 0, nullptr, 1);
    }
    uint32_t length = 0;
    // Closing the memory stream hands back its buffer, which has to be freed whether or not the
    // reading succeeded.
    KernelFree(StreamCloseMemory(h, &length));
    if (rc >= 20) {
        // The reader may have made a partial sketch before it failed. Codes below 20 are treated
        // as success and returned as 0.
        if (copy) SketchDestroy(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

// info->table must be null or a table from an earlier build, because it is freed first. The order
// of the calls below is the order of the menu.
int ToolLibraryBuildMenu(ToolMenuInfo* info) {
    ToolMenuInfoFree(info);
    info->table = PagedArrayCreate(1 << 5, sizeof(ToolMenuRow), 0, 0);
    if (!info->table) return 0;
    Builder b = {info, info->firstId, 0, 0, true};
    const int mode = info->mode;
    // A copy menu leaves out the front document's own tools, so only other documents and the
    // library count for it.
    const bool hasTools = ToolLibraryHasTools(mode == kToolMenuCopy);
    if (mode != kToolMenuCopy) {
        const bool selection = FrontSketch && FrontSketch->selection;
        b.command(3, kToolCmdCreate, selection);
        b.command(4, kToolCmdOptions, hasTools && FrontSketch);
        b.command(ScriptViewIsVisible() ? 8 : 7, kToolCmdScript, hasTools);
        b.pendingHeading = 13;
        ToolDocList* front = frontList();
        for (int i = 0; i < ToolDocsDeref(front) && b.ok; ++i) {
            b.heading();
            b.tool(info->menu, front, i);
        }
        // Cancels the heading if no tool used it up, so that it cannot appear above a later group.
        b.pendingHeading = 0;
    }
    // With nothing to copy, the menu consists of one disabled line.
    if (mode == kToolMenuCopy && !hasTools) {
        b.command(18, -1, false);
    } else {
        b.pendingHeading = mode == kToolMenuCopy ? 16 : 14;
        forOtherDocuments([&](DocRecord* doc, ToolDocList* list) {
            if (!b.ok) return;
            char16_t title[kTextRoom] = {};
            docName(doc, title);
            b.document(title, list);
        });
        b.pendingHeading = mode == kToolMenuCopy ? 17 : 15;
        for (int i = 0; i < libraryCount && b.ok; ++i)
            if (ToolLibraryEntry* e = ToolLibraryEntryAt(i)) b.document(e->name, e->list);
        b.pendingHeading = 0;
    }
    if (mode != kToolMenuCopy) {
        b.append(info->menu, 0, nullptr, 0, nullptr);
        if (info->shift)
            b.command(6, kToolCmdIgnoreFolder, true);
        else
            b.command(5, kToolCmdChooseFolder, true);
    }
    if (!b.ok) {
        ToolMenuInfoFree(info);
        return 0;
    }
    return 1;
}

// Frees only the table; the lists its rows point to belong to documents or to the library.
void ToolMenuInfoFree(ToolMenuInfo* info) {
    PagedArrayFree(info->table);
    info->table = nullptr;
    info->count = 0;
}

namespace {

void runCommand(int kind) {
    switch (kind) {
        case kToolCmdChooseFolder:
            ToolLibraryChooseFolder();
            break;
        case kToolCmdIgnoreFolder:
            // An empty setting makes the scan end before it starts, so the rescan leaves the
            // library without entries.
            KernelPrefs.toolsFolder[0] = 0;
            ToolLibraryRescan(1);
            break;
        case kToolCmdCreate:
            ToolCreateCommand();
            break;
        case kToolCmdOptions:
            DocOptionsRun(0);
            break;
        case kToolCmdScript:
            ScriptViewShow(!ScriptViewIsVisible());
            break;
        default:
            break;
    }
}

void selectTool(ToolDocList* list, int index, int showScript) {
    int group = 0;
    int position = 0;
    // The custom tool's button is brought forward before its tool is chosen; if choosing fails,
    // the toolbox layout is walked again.
    if (ToolboxFindTool(kToolCustomButton, 0, &group, &position))
        ToolboxSelectPosition(group, position);
    if (!ToolSelect(list, index)) {
        ToolboxLayoutWalk();
        return;
    }
    if (showScript && !ScriptViewIsVisible()) ScriptViewShow(1);
}

void copyTool(ToolDocList* list, int index, DocRecord* target) {
    SketchRecord* doc = nullptr;
    // The entry stays acquired only while it is being duplicated. After the release, only the copy
    // may be used.
    if (ToolEntryAcquire(list, index, &doc)) return;
    SketchRecord* copy = nullptr;
    const int rc = ToolDocDuplicate(doc, &copy);
    ToolEntryRelease(list, index);
    if (rc) {
        AlertShowError(rc, 0);
        return;
    }
    // Until the insertion succeeds the copy belongs to this function, so it is destroyed here if
    // there is no target or the target does not take it.
    if (!target || DocInsertElement(kDocToolDocs, copy, target, nullptr)) {
        SketchDestroy(copy);
        AlertShowError(kToolNoMemory, 0);
        return;
    }
    // Read after the insertion, since the target may have had no list before. The copy is its last
    // entry.
    auto* joined = static_cast<ToolDocList*>(target->lists[kDocToolDocs].items);
    ToolEntrySetFlags(joined, joined->count - 1, 0x01);
}

void applyTool(ToolDocList* list, int index) {
    SketchRecord* doc = nullptr;
    if (ToolEntryAcquire(list, index, &doc)) {
        AlertShowError(kToolMissingFile, 0);
        return;
    }
    const int rc = ToolApplyToSelection(doc);
    ToolEntryRelease(list, index);
    // Missing givens end the command without an alert; other codes are shown.
    if (rc && rc != kToolMissingGivens) AlertShowError(rc, 0);
}

}  // namespace

// Returns 1 when the id belongs to this table, whether or not the action behind it succeeded, and
// 0 so that the caller can try elsewhere.
int ToolMenuExecute(int id, ToolMenuInfo* info, DocRecord* target, int showScript) {
    if (!info->table || id < info->firstId || id >= info->firstId + info->count) return 0;
    auto* r = static_cast<ToolMenuRow*>(PagedArrayAt(info->table, id - info->firstId));
    // Not every id in the range need have a row of its own, so the stored id has to match before
    // the row is used.
    if (!r || r->id != id) return 0;
    if (!r->list) {
        runCommand(r->index);
    } else if (info->mode == kToolMenuTools) {
        selectTool(r->list, r->index, showScript);
    } else if (info->mode == kToolMenuCopy) {
        copyTool(r->list, r->index, target);
    } else {
        applyTool(r->list, r->index);
    }
    return 1;
}
