// The sketch document without the toolkit; see docrules.h.
#include "app/docrules.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/fileops.h"
#include "docfile/stream.h"
#include "draw/clippicture.h"
#include "draw/viewpaint.h"
#include "kernel/alert.h"
#include "kernel/arena.h"
#include "kernel/doc.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/select.h"
#include "kernel/sketch.h"
#include "kernel/strgroup.h"
#include "kernel/update.h"
#include "kernel/wstr.h"
#include "plat/emf.h"
#include "plat/fileio.h"
#include "tools/command.h"

namespace {

// Keeps a document's kernel record and the rules for naming, titling and saving it, using plain
// strings, codes and records in place of windows. An AppDocCore owns at most one DocRecord:
// opening swaps it only after the new one has been read, and freeing first takes the record's idle
// task out of the list. The save type is a one-shot request, which both save routes put back to
// the normal form before they write, so a caller sets it anew for each special save. Questions to
// the user are composed here as text and shown through UiMessageBox or by the shell.
constexpr int kStringSaveQuestion = 61699;
constexpr int kStringUntitled = 61443;
constexpr int kStringSaveAs = 61441;
constexpr int kStringSaveCopyAs = 61444;
constexpr int kServerExtent = 100;
constexpr int kPictureMargin = 10;              // pixels around the objects of a saved picture
constexpr int kNoMetafile = kFileAccessDenied;  // "Problem s datotekom"
constexpr uint16_t kItemCharactersLost = 194;
constexpr uint16_t kItemSaveAnyway = 195;
constexpr uint16_t kItemSeveralLosses = 199;

std::u16string loadString(int id) {
    char16_t buffer[256];
    // Only a positive count is used as a length, so a string that cannot be loaded comes back
    // empty.
    const int n = ResLoadString(uint32_t(id), buffer, 256);
    return std::u16string(buffer, size_t(n > 0 ? n : 0));
}

// Upper case of the letters titles use: ASCII, Latin-1 and Latin Extended-A (the Croatian
// letters among them).
char16_t upper(char16_t c) {
    if (c < 0x80) return WCharToUpperAscii(c);
    // Small Latin-1 letters lie 0x20 above their capitals: 0xE8 becomes 0xC8. 0xF7 is the division
    // sign within that range and must stay.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    // In these ranges a capital has an even code and its small letter the next odd one, so
    // clearing the low bit turns 0x10D into 0x10C and leaves capitals alone.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return char16_t(c & ~1u);
    // Here the parity is reversed and capitals are odd: 0x17E becomes 0x17D.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return (c & 1u) ? c : char16_t(c - 1);
    }
    return c;
}

}  // namespace

bool AppDocCoreNew(AppDocCore* core, CDVNAppDoc* owner) {
    DocRecord* kdoc = nullptr;
    if (DocCreate(&kdoc, owner) != 0 || !kdoc) return false;
    SketchRecord* page = nullptr;
    if (DocAddNewSketch(kDocPages, kdoc, &page, nullptr, 0) != 0 || !page) {
        // core has not taken the document yet, so nobody else would free it.
        DocFree(kdoc);
        return false;
    }
    DocSetFrontSketch(kdoc, 0);
    core->kdoc = kdoc;
    core->serverWidth = kServerExtent;
    core->serverHeight = kServerExtent;
    core->serverRect = RECT{0, 0, kServerExtent, kServerExtent};
    return true;
}

void AppDocCoreFree(AppDocCore* core) {
    // The task is a member of core, so it must leave the idle list before core's memory goes away.
    if (core->resizeTask.installed) IdleTaskRemove(&core->resizeTask);
    if (core->kdoc) DocFree(core->kdoc);
    // A second call then finds null and frees nothing again.
    core->kdoc = nullptr;
}

int AppDocCoreOpen(AppDocCore* core, CDVNAppDoc* owner, const char16_t* path, int16_t given,
                   int alreadyOpen, char16_t** message) {
    DocIoOpened opened;
    const int code = DocIoOpen(path, given, alreadyOpen, &opened);
    *message = opened.message;
    // A code below 20 without a document counts as a refusal as well. Up to here only *message has
    // been written.
    if (code >= 20 || !opened.doc) return code;
    // The old document is freed only with the new one in hand, so a failed read keeps it.
    if (core->kdoc) DocFree(core->kdoc);
    core->kdoc = opened.doc;
    // Services in docview.cpp go from a sketch to its shell document through owner, so it has to
    // be set before they run on this document.
    core->kdoc->owner = owner;
    core->kdoc->modified = 0;
    // Only a download hands its document over as a stream.
    core->kdoc->remote = given != 0;
    core->openedFormat = opened.openedFormat;
    core->openedAsCopy = opened.openedAsCopy;
    core->boundToFile = opened.bound != 0;
    core->serverWidth = kServerExtent;
    core->serverHeight = kServerExtent;
    core->serverRect = RECT{0, 0, kServerExtent, kServerExtent};
    return code;
}

int AppDocCoreSave(AppDocCore* core, const char16_t* path) {
    const int type = core->saveType;
    // Reset before the checks, so that a refused or failed save cannot pass its form on to the
    // next one; this save goes by the local copy.
    core->saveType = kSaveTypeNormal;
    if (!core->kdoc || type < 0 || type > kSaveTypeNormal) return kFileAccessDenied;
    const int code = DocIoSave(path, core->kdoc, type, AppDocAskLoss);
    // This function does not know whether a copy is being saved and passes true.
    // CDVNAppDoc::DoSave puts the earlier boundToFile back when the save must not rebind.
    if (AppDocSaveRebinds(true, type, AppDocSaveSucceeded(code))) core->boundToFile = true;
    return code;
}

LossQuestion AppDocLossQuestion(int code) {
    LossQuestion q;
    char16_t buffer[256];
    const AlertRow* row = AlertFind(code);
    if (row && StrGroupLoadW(kStrGroupAlertTexts, row->captionItem, buffer, 256) > 0)
        q.caption = buffer;
    if (code == kDocTextLossySave) {
        StrGroupLoadW(kStrGroupAlertTexts, kItemCharactersLost, buffer, 256);
        q.text = buffer;
        return q;
    }
    if (AlertLoadText(code, buffer) > 0) q.text = std::u16string(buffer) + u" ";
    StrGroupLoadW(kStrGroupAlertTexts, kItemSaveAnyway, buffer, 256);
    q.text += buffer;
    return q;
}

LossQuestion AppDocLossQuestion(const int* codes, int count) {
    // With no codes the question is asked for code 0 and the array is not read.
    if (count <= 1) return AppDocLossQuestion(count == 1 ? codes[0] : 0);
    LossQuestion q;
    char16_t buffer[256];
    const AlertRow* row = AlertFind(codes[0]);
    if (row && StrGroupLoadW(kStrGroupAlertTexts, row->captionItem, buffer, 256) > 0)
        q.caption = buffer;
    StrGroupLoadW(kStrGroupAlertTexts, kItemSeveralLosses, buffer, 256);
    q.text = buffer;
    // A code without an alert text adds no paragraph. Two codes with texts give the opening line,
    // both texts and the closing question, parted by blank lines.
    for (int i = 0; i < count; ++i)
        if (AlertLoadText(codes[i], buffer) > 0) q.text += u"\n\n" + std::u16string(buffer);
    StrGroupLoadW(kStrGroupAlertTexts, kItemSaveAnyway, buffer, 256);
    q.text += u"\n\n" + std::u16string(buffer);
    return q;
}

bool AppDocAskLoss(const int* codes, int count) {
    const LossQuestion q = AppDocLossQuestion(codes, count);
    // Only the result 1 is a Yes; every other answer refuses the save.
    return UiMessageBox(kMsgBoxYes | kMsgBoxNo, q.text.c_str(), nullptr, 0, q.caption.c_str()) == 1;
}

namespace {

// Writes the front page's objects as a metafile made in memory into the stream: through the
// stream each write reports its own failure.
int writePicture(StreamHandle handle, const char16_t*, void* context) {
    SketchRecord* page = static_cast<SketchRecord*>(context);
    SketchRecord* previous = nullptr;
    // The selection calls below take no page and depend on the current sketch. The previous one is
    // put back before the first return.
    SketchSetCurrent(page, &previous);
    ArenaList kept = 0;
    int count = 0;
    // Selecting everything would lose the user's selection, so it is copied first. If the copy
    // fails, the selection is left alone and the out-of-memory code is returned.
    const int remembered = SelCopyToArenaList(0, &count, 1, nullptr, &kept);
    HENHMETAFILE picture = nullptr;
    if (remembered) {
        CmdSelectAll(1);
        Rect16 area;
        SketchComputeExtent(1, 1, 1, &area);
        if (!Rect16IsEmpty(&area)) {
            // A negative inset grows the rectangle: edges at 0 and 50 move to -10 and 60.
            Rect16InsetSaturated(&area, -kPictureMargin, -kPictureMargin);
            ViewPaintRedrawSketch(page);
            // A copy is clipped, so the page keeps its own window. Without an overlap no metafile
            // is made.
            Rect16 window = page->window;
            if (Rect16Intersect(&area, &window)) picture = ClipMakeEmf(page, nullptr, window);
        }
        SelClearSelection();
        for (int i = 0; i < count; ++i)
            if (GObj* o = GObjListAt(kept, i)) SelAddObject(o);
        ArenaFree(&kept);
    }
    SketchSetCurrent(previous, nullptr);
    if (!picture) return remembered ? kNoMetafile : kFileOutOfMemory;
    int result = 0;
    // The first call, with a null buffer, only gives the size; the second must deliver exactly
    // that many bytes.
    const UINT size = GetEnhMetaFileBits(picture, 0, nullptr);
    std::vector<BYTE> bits(size);
    if (size == 0 || GetEnhMetaFileBits(picture, size, bits.data()) != size)
        result = kNoMetafile;
    else
        result = StreamWrite(size, bits.data(), handle);
    DeleteEnhMetaFile(picture);
    return result;
}

}  // namespace

int AppDocCoreSavePicture(AppDocCore* core, const char16_t* path) {
    core->saveType = kSaveTypeNormal;
    SketchRecord* page = core->kdoc ? core->kdoc->frontPage : nullptr;
    if (!page || !path) return kFileAccessDenied;
    return StreamSaveBeside(path, writePicture, page);
}

// A null title gives an empty string. The loop stops at 39 to leave the last unit of out for the
// terminator.
void AppDocTitleCopy(const char16_t* title, char16_t out[40]) {
    int n = 0;
    for (; title && title[n] && n < 39; ++n) out[n] = title[n];
    out[n] = 0;
    if (n > 0) out[0] = upper(out[0]);
}

std::u16string AppDocPageTitleSuffix(DocRecord* kdoc) {
    const int front = DocFrontSketchIndex(kdoc);
    if (front < 0) return {};
    SketchRecord* page = DocSketchAt(kdoc, front);
    if (page && page->title && page->title[0]) return u" - " + std::u16string(page->title);
    if (kdoc->lists[kDocPages].count > 1) {
        std::u16string out = u" - ";
        // The digits are ASCII and widen directly: front index 2 gives " - 3".
        for (char c : std::to_string(front + 1)) out.push_back(char16_t(c));
        return out;
    }
    return {};
}

void AppDocContrastColours(COLORREF background, COLORREF* contrast, COLORREF* selection) {
    const int sum =
        int(background & 0xFF) + int((background >> 8) & 0xFF) + int((background >> 16) & 0xFF);
    // A grey of 95 in each channel sums to 285 and is dark; 96 gives 288 and is light.
    const bool dark = sum < 288;
    *contrast = dark ? 0xFFFFFF : 0x000000;
    *selection = dark ? (5u | 250u << 8 | 250u << 16) : (250u | 5u << 8 | 5u << 16);
}

SaveQuestion AppDocSaveQuestion(bool bound, const std::u16string& path, const std::u16string& title,
                                bool exitNotCancellable) {
    std::u16string name = bound && !path.empty() ? path : title;
    if (name.empty()) name = loadString(kStringUntitled);
    std::u16string text = loadString(kStringSaveQuestion);
    // Only the first %1 is replaced, and a text without one is used as it stands.
    const size_t at = text.find(u"%1");
    if (at != std::u16string::npos) text.replace(at, 2, name);
    return {text, !exitNotCancellable};
}

std::u16string AppDocProposedName(const std::u16string& path, const std::u16string& title,
                                  bool replace) {
    // A copy returns the path even when it is empty, so only a replacing save makes a name from
    // the title.
    if (!path.empty() || !replace) return path;
    std::u16string name = title.substr(0, title.find_first_of(u":/\\"));
    const size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
    // Only the copy used for the comparison is lowered: "Plan.DVN" is kept as typed, while "v1.2"
    // becomes "v1.2.dvn".
    for (char16_t& c : ext) c = WCharToLowerAscii(c);
    if (ext != u".dvn") name += u".dvn";
    return name;
}

std::u16string AppDocWithExtension(const std::u16string& path, const std::u16string& ext) {
    const size_t slash = path.rfind(u'/');
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // A leading dot starts a hidden name, not an extension.
    const size_t dot = name.rfind(u'.');
    // A dot counts only with text on both sides of it, so ".profile" gets the extension added.
    const bool hasExtension = dot != std::u16string::npos && dot > 0 && dot + 1 < name.size();
    if (name.empty() || hasExtension || name.find_first_not_of(u'.') == std::u16string::npos)
        return path;
    return path + ext;
}

SaveAsPrompt AppDocSaveAsPrompt(const std::u16string& path, const std::u16string& title,
                                bool replace) {
    return {loadString(replace ? kStringSaveAs : kStringSaveCopyAs),
            AppDocProposedName(path, title, replace)};
}

std::u16string AppDocWebPageName(const std::u16string& proposed) {
    std::u16string name = proposed;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, u".dvn") == 0)
        name.resize(name.size() - 4);
    // "plan.dvn" gives "plan.htm"; an empty proposal stays empty and does not become a bare
    // extension.
    return name.empty() ? name : name + u".htm";
}

bool AppDocSaveRebinds(bool replace, int saveType, bool saved) {
    return saved && replace && saveType == kSaveTypeNormal;
}

bool AppDocSaveSucceeded(int result) {
    return result < 20 && result != 105;
}

bool AppDocSameFile(const std::string& a, const std::string& b) {
    char ra[PATH_MAX], rb[PATH_MAX];
    const bool haveA = realpath(a.c_str(), ra) != nullptr;
    const bool haveB = realpath(b.c_str(), rb) != nullptr;
    if (haveA && haveB && std::string(ra) == rb) return true;
    // A path that cannot be resolved, such as that of a file not yet written, can only be compared
    // by its spelling.
    if (!haveA || !haveB) return a == b;
    struct stat sa {
    }, sb{};
    if (stat(ra, &sa) != 0 || stat(rb, &sb) != 0) return false;
    // Two hard links resolve to different paths but share the inode. Inode numbers repeat across
    // devices, so both values must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
