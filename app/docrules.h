// The sketch document without the toolkit: the record the shell's document keeps beside the
// toolkit's (its kernel document, save form, flags and server geometry), its creation and
// destruction, and the rules of saving, titles and page colours.
//
// Invariant: a record made by AppDocCoreNew owns exactly one kernel document with a front page
// until AppDocCoreFree; a failed creation leaves nothing allocated and the record empty.
#pragma once

#include <cstdint>
#include <string>

#include "app/viewcore.h"
#include "kernel/idletask.h"
#include "kernel/wstr.h"
#include "plat/win_types.h"

struct CDVNAppDoc;
struct DocRecord;

inline constexpr int kSaveTypeNormal = 2;   // the normal document form; other forms keep the path
inline constexpr int kSaveTypeWebPage = 3;  // the HTML page of the web applet
inline constexpr int kSaveTypePicture = 4;  // an enhanced metafile of the front page's objects

struct AppDocCore {
    IdleTask resizeTask{};               // its callback is UiDocResizeTask; linked with priority 5
    int32_t openedFormat = 2;            // 0 for a file of the previous major version, else 2
    int32_t saveType = kSaveTypeNormal;  // the form of the next save, 0 ... 4
    bool repaintPending = false;         // a view was invalidated and has not painted yet
    uint32_t motionCountAtPaint = 0;     // the front sketch's motion steps at the last paint
    ClickGuard click;                    // the guarded click of an activation or a closed menu
    int32_t serverWidth = 10, serverHeight = 10;  // pixels
    RECT serverRect{10, 10, 20, 20};              // pixels of the sketch page the document shows
    bool boundToFile = false;   // a save in the normal form may write back to the path
    int32_t openedAsCopy = 0;   // the same file is open in another document
    DocRecord* kdoc = nullptr;  // owned
};

// A new document: the kernel document with its first page as the front page, the server extent
// 100 x 100 and rectangle (0, 0, 100, 100). False (the record untouched, nothing allocated) when
// memory runs out.
bool AppDocCoreNew(AppDocCore* core, CDVNAppDoc* owner);
// Removes the resize task when linked and frees the kernel document; the record is empty after.
void AppDocCoreFree(AppDocCore* core);
// The file steps of opening a document into the record (a path, or a given stream that is then
// released): below 20 the read document replaces the record's (now owned by owner) with its
// opened format, copy and bound-to-file flags, the server extent 100 x 100 and rectangle
// (0, 0, 100, 100), and it counts as unmodified; a document read from a given stream (a download)
// is marked remote. alreadyOpen: another document has this file.
// *message receives the reader's text for the shell to show (kernel heap; the caller frees it),
// also on failure. Returns the code (see DocIoOpen); on 20 and above the record is untouched.
int AppDocCoreOpen(AppDocCore* core, CDVNAppDoc* owner, const char16_t* path, int16_t given,
                   int alreadyOpen, char16_t** message);
// The file steps of saving the record's document at its save type (0 to 2) to path: the code of
// DocIoSave, which asks AppDocAskLoss before a lossy file replaces the target (105 for No). A
// result the save counts as saved (AppDocSaveSucceeded) in the normal form binds the document to
// the file. The save type goes back to 2.
int AppDocCoreSave(AppDocCore* core, const char16_t* path);

// The question asked before a save that loses content (DocIoSaveLoses) replaces its file: the
// characters that cannot be held for 11, else the code's own alert text and "Želite li ipak
// spremiti?"; the caption is the code's alert caption.
struct LossQuestion {
    std::u16string caption;
    std::u16string text;
};
LossQuestion AppDocLossQuestion(int code);
// The one question for a save that loses several kinds of content (codes, largest first): a line
// that says so, each code's own alert text in its paragraph, and "Želite li ipak spremiti?"; the
// caption is the first code's. One code asks as AppDocLossQuestion (code).
LossQuestion AppDocLossQuestion(const int* codes, int count);
// Asks AppDocLossQuestion (codes, count) with Yes and No through UiMessageBox: true for Yes.
bool AppDocAskLoss(const int* codes, int count);

// Saves the front page as a picture to path: every shown object is selected for the moment, and
// their extent with labels, grown by 10 pixels and limited to the page's window, is written as an
// enhanced metafile into a temporary file beside path, which then replaces path. The selection
// is as before afterwards (same objects, same order). 0; 22 when no metafile could be made (an
// empty page among others); a file code otherwise, with path untouched. The save type goes back
// to 2; the document's modified state is not touched (the document itself was not saved).
int AppDocCoreSavePicture(AppDocCore* core, const char16_t* path);

// The title copy for a 40-unit buffer: at most 39 characters, the first letter upper-cased.
void AppDocTitleCopy(const char16_t* title, char16_t out[40]);
// " - " and the front page's title, or " - n" (its 1-based number) when it has none and the
// document has several pages; else nothing.
std::u16string AppDocPageTitleSuffix(DocRecord* kdoc);
// The contrast and selection colours of a page background: white and (5, 250, 250) on dark
// backgrounds (red + green + blue below 288), else black and (250, 5, 5).
void AppDocContrastColours(COLORREF background, COLORREF* contrast, COLORREF* selection);

// The save question: "Spremanje izmjena u %1?" naming the path of a bound document, else the
// title, else "Bez imena"; cancellable unless the program is exiting for good.
struct SaveQuestion {
    std::u16string text;
    bool offersCancel;
};
SaveQuestion AppDocSaveQuestion(bool bound, const std::u16string& path, const std::u16string& title,
                                bool exitNotCancellable);
// The name a Save As proposes: the path; or, replacing without one, the title cut at the first of
// ":/\" followed by ".dvn" unless its own extension is already that (any case).
std::u16string AppDocProposedName(const std::u16string& path, const std::u16string& title,
                                  bool replace);
// A chosen save path whose file name (its last part) has no extension gets ext (".dvn"); a name
// with one, a name that is only dots, or an empty path stays as it is.
std::u16string AppDocWithExtension(const std::u16string& path, const std::u16string& ext);
// The Save As dialog of a document: its title ("Spremite kao" when the saved file replaces the
// document's, "Spremite kopiju kao" for a copy) and the name it proposes (AppDocProposedName).
struct SaveAsPrompt {
    std::u16string title;
    std::u16string proposed;
};
SaveAsPrompt AppDocSaveAsPrompt(const std::u16string& path, const std::u16string& title,
                                bool replace);
// The name proposed for a web page: the proposed document name with ".htm" for its ".dvn".
std::u16string AppDocWebPageName(const std::u16string& proposed);
// Whether a save binds the document to its new path: only a successful save that replaces, in
// the normal form.
bool AppDocSaveRebinds(bool replace, int saveType, bool saved);
// Whether a save result counts as saved: below 20 and not 105 (cancelled).
bool AppDocSaveSucceeded(int result);
// Whether two paths name one file: the same absolute path exactly (case counts), or, when both
// exist, the same device and inode.
bool AppDocSameFile(const std::string& a, const std::string& b);
