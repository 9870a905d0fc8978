// The sketch document, its view and canvas, and the shell's document services; see docview.h.
#include "app/docview.h"

#include <cairo.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/calcdlg.h"
#include "app/cursors.h"
#include "app/filedlg.h"
#include "app/fileprompt.h"
#include "app/idle.h"
#include "app/ink.h"
#include "app/inkglue.h"
#include "app/keyroute.h"
#include "app/linksvc.h"
#include "app/menubuild.h"
#include "app/pagetabs.h"
#include "app/palettebar.h"
#include "app/rdbdlg.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxmenus.h"
#include "app/wxtext.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/fileops.h"
#include "docfile/sketchread.h"
#include "docfile/stream.h"
#include "docfile/webexport.h"
#include "draw/drawport.h"
#include "draw/viewpaint.h"
#include "kernel/alert.h"
#include "kernel/clock.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/numconv.h"
#include "kernel/recompute.h"
#include "kernel/rect16.h"
#include "kernel/restable.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "kernel/update.h"
#include "plat/gdi.h"
#include "tools/activity.h"
#include "tools/keynav.h"
#include "tools/menudirty.h"
#include "tools/toolbox.h"
#include "tools/toolsvc.h"
#include "tools/tooluse.h"
#include "tools/track.h"

// Joins the toolkit-free document record to wxWidgets: documents, views, canvases, the document
// manager, drops and the services other modules call. Mouse input enters at DvnCanvas, where
// Dispatch turns window pixels into sketch points and calls the track entries with the front
// sketch held. Redrawing comes back through updateViews and the invalidate callback to OnPaint,
// which copies the canvas image to the window. The views of a document share its front page and
// server rectangle, while each has its own scroll position and drawing port. One of them is the
// primary view, and it alone decides the page's stored window. A view must be created, then set up
// by InitialUpdate, before it scrolls or resizes.
wxIMPLEMENT_DYNAMIC_CLASS(CDVNAppDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CDVNView, wxView);

namespace {

constexpr int kStringOpenFailed = 61697;
constexpr int kStringNewDocumentFailed = 61700;  // "Prekinuto kreiranje prazne datoteke."
constexpr int kStringSaveFailed = 61698;
constexpr int kStringOpen = 61440;

wxString loadString(int id) {
    char16_t buffer[256];
    const int n = ResLoadString(uint32_t(id), buffer, 256);
    return WxFromWide(std::u16string(buffer, size_t(n > 0 ? n : 0)));
}

CDVNAppDoc* docOf(CDVNAppDoc* doc) {
    return doc;
}

CMainFrame* mainFrame() {
    auto* app = wxTheApp ? static_cast<CDVNApp*>(wxTheApp) : nullptr;
    // Null without an application object or when its main window is of another class, so each
    // caller has to allow for null.
    return app ? dynamic_cast<CMainFrame*>(app->MainFrame()) : nullptr;
}

void kernelDown(int m, const int16_t* p) {
    TrackMouseDown(m, Point16{p[0], p[1]});
}
void kernelMove(int m, const int16_t* p) {
    TrackMouseMove(m, Point16{p[0], p[1]});
}
void kernelUp(int m, const int16_t* p) {
    TrackMouseUp(m, Point16{p[0], p[1]});
}
void kernelDouble(int m, const int16_t* p) {
    TrackDoubleClick(m, Point16{p[0], p[1]});
}
const ViewTrackEntries kKernelEntries = {kernelDown, kernelMove, kernelUp, kernelDouble};
// Dispatch and AppHoverFeed call through this pointer, so a table put in by
// ViewTrackEntriesInstall receives real clicks and fed hover moves alike.
const ViewTrackEntries* trackEntries = &kKernelEntries;

bool makeAlways(DocMakePart) {
    return true;
}
// Asked before a document or a view is made. A false answer makes the creation fail, which sends
// the caller down its ordinary failure path.
DocMakeGate makeGate = makeAlways;

// Message 61700 in the program's message box.
void showCreationFailed() {
    const std::u16string text = WxToWide(loadString(kStringNewDocumentFailed));
    UiMessageBox(kMsgBoxOk, text.c_str(), nullptr, 0, nullptr);
}

// ViewCore calls this with pixels of the client area when part of a view must be painted again.
// The background is not erased, as OnPaint covers it. repaintPending stays set until that paint
// and holds back DocViewExtentCheckDue meanwhile.
void invalidateCanvas(ViewCore* core, const RECT& r) {
    auto* view = static_cast<CDVNView*>(core->owner);
    if (view && view->canvas) {
        view->canvas->RefreshRect(wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
    }
    if (view && view->Doc()) view->Doc()->core.repaintPending = true;
}

}  // namespace

// Returns the gate that was in force, so that a caller can put it back afterwards; null brings
// back the default that lets everything pass.
DocMakeGate DocMakeGateInstall(DocMakeGate gate) {
    const DocMakeGate previous = makeGate;
    makeGate = gate ? gate : makeAlways;
    return previous;
}

const ViewTrackEntries* ViewTrackEntriesInstall(const ViewTrackEntries* entries) {
    const ViewTrackEntries* previous = trackEntries;
    trackEntries = entries ? entries : &kKernelEntries;
    return previous;
}

// ---- the document

CDVNAppDoc::~CDVNAppDoc() {
    // Deactivating compares and redraws with the kernel document, so it must come before the
    // record is freed. It also clears the main frame's currentDocument, which would otherwise
    // point at a deleted object.
    if (CMainFrame* main = mainFrame(); main && main->currentDocument == this) {
        AppDocActivate(this, false);
    }
    AppDocCoreFree(&core);
}

SketchRecord* CDVNAppDoc::Front() const {
    return core.kdoc ? core.kdoc->frontPage : nullptr;
}

// The result is a copy of the toolkit's list holding only views of this program's class, so a
// caller's loop does not depend on the list staying the same.
std::vector<CDVNView*> CDVNAppDoc::Views() {
    std::vector<CDVNView*> out;
    for (wxList::compatibility_iterator node = GetViews().GetFirst(); node;
         node = node->GetNext()) {
        if (auto* v = dynamic_cast<CDVNView*>(static_cast<wxView*>(node->GetData()))) {
            out.push_back(v);
        }
    }
    return out;
}

bool CDVNAppDoc::OnCreate(const wxString& path, long flags) {
    if (!makeGate(DocMakePart::Document)) return false;
    // Only a new document gets its view from the toolkit at this point. One that is to be read
    // starts without views, and ShowDocument adds one after the reading succeeded, so a refused
    // file never shows a window.
    return (flags & wxDOC_NEW) ? wxDocument::OnCreate(path, flags) : true;
}

void CDVNAppDoc::OnChangedViewList() {
    // The toolkit's version deletes a document whose view list has become empty. ShowDocument
    // switches that off for the time in which it creates a view.
    if (autoDelete) wxDocument::OnChangedViewList();
}

bool CDVNAppDoc::OnNewDocument() {
    // The toolkit also stores its placeholder as the file name here. Only the title is replaced
    // below, which is why DoSave asks GetDocumentSaved before it takes the file name for a path.
    if (!wxDocument::OnNewDocument()) return false;
    if (!AppDocCoreNew(&core, this)) return false;
    // The kernel's next untitled name, not the toolkit's.
    char16_t name[kDocNameCapacity];
    DocMakeUntitledName(name);
    SetTitle(WxFromWide(name));
    // The toolkit made the view before this call, when there was no front page to show, so its
    // set-up runs only now.
    for (CDVNView* v : Views()) v->InitialUpdate();
    return true;
}

namespace {

// Whether another open document has the file (its path, or the same device and inode).
bool fileOpenElsewhere(CDVNAppDoc* self, const wxString& path) {
    CMainFrame* main = mainFrame();
    if (!main || !main->GetDocumentManager()) return false;
    const std::string target = path.utf8_string();
    for (wxList::compatibility_iterator node =
             main->GetDocumentManager()->GetDocuments().GetFirst();
         node; node = node->GetNext()) {
        auto* other = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        // The document being opened can be in the manager's list already and must not be found as
        // its own double. Documents without a file name have nothing to compare.
        if (!other || other == self || other->GetFilename().empty()) continue;
        if (AppDocSameFile(other->GetFilename().utf8_string(), target)) return true;
    }
    return false;
}

// The reader's own message in a plain box, then freed.
void showReaderMessage(char16_t* message) {
    if (!message) return;
    // The message box runs its own event loop, so the hold is taken before it opens and lasts
    // until the function ends.
    ModalSketchHold hold;
    wxMessageBox(WxFromWide(std::u16string(message)), "Dorvane", wxOK | wxICON_INFORMATION);
    KernelFree(message);
}

}  // namespace

// The open procedure: the file steps run toolkit-free (AppDocCoreOpen); here the failure is
// reported, the views are set up for the pages read and the reader's message is shown.
bool CDVNAppDoc::OnOpenDocument(const wxString& filename) {
    return OpenWith(filename, 0);
}

bool CDVNAppDoc::OpenWith(const wxString& filename, int16_t stream) {
    const std::u16string path = WxToWide(filename);
    char16_t* message = nullptr;
    // A stream is no file that another document could have open, so the search is made for paths
    // only. A stream value of 0 means reading from the path.
    const int code = AppDocCoreOpen(&core, this, path.c_str(), stream,
                                    stream ? 0 : fileOpenElsewhere(this, filename), &message);
    // When the reader left a message, the alert for the code is skipped and the message is shown
    // further down, so one failure gives one box.
    if (code != 0 && !message) {
        if (code == kFileNotFound) {
            const std::u16string text = WxToWide(loadString(kStringOpenFailed));
            UiMessageBox(kMsgBoxOk, text.c_str(), nullptr, 0, nullptr);
        } else {
            AlertShowOpenError(code, 0);
        }
    }
    if (code >= 20) {
        // A refusal with the reader's own explanation still shows it.
        showReaderMessage(message);
        return false;
    }
    // A document read from a stream keeps an empty file name: documentPath then answers 0 for it,
    // and saving has to ask for a name.
    if (!stream) {
        SetFilename(filename, true);
        SetDocumentSaved(true);
    }
    Modify(false);
    // This serves a document that is read while it has views. One made by ReadDocument has none
    // yet, and ShowDocument sets its view up later.
    for (CDVNView* v : Views()) v->InitialUpdate();
    showReaderMessage(message);
    return true;
}

// The save procedure for the document forms (save types 0 to 2): a temporary file beside the
// target replaces it only when complete (AppDocCoreSave). Returns false for 20 and above and when
// the user cancelled, else true after the alert of a warning.
bool CDVNAppDoc::OnSaveDocument(const wxString& filename) {
    if (core.saveType == kSaveTypeWebPage) {
        // saveWebPage leaves the save type alone, so it is reset here; the picture route resets it
        // in AppDocCoreSavePicture.
        core.saveType = kSaveTypeNormal;
        return saveWebPage(filename);
    }
    if (core.saveType == kSaveTypePicture) return savePicture(filename);
    // A type above the normal form that is neither web page nor picture has no writer, and it is
    // refused before the target is touched.
    if (core.saveType > kSaveTypeNormal) {
        core.saveType = kSaveTypeNormal;
        ModalSketchHold hold;
        wxMessageBox(loadString(kStringSaveFailed), "Dorvane", wxOK | wxICON_EXCLAMATION);
        return false;
    }
    int code = 0;
    {
        // The block ends the busy cursor before an alert can appear.
        wxBusyCursor wait;
        code = AppDocCoreSave(&core, WxToWide(filename).c_str());
    }
    // The user has just answered No to the loss question, so no alert follows.
    if (code == kDocCancelled) return false;
    // A lossy save was asked about before its file replaced the target.
    if (code != 0 && !DocIoSaveLoses(code)) AlertShowError(code, 0);
    if (!AppDocSaveSucceeded(code)) return false;
    // IsModified asks the kernel document. The toolkit's own flag is brought into line with that
    // answer and not simply cleared.
    Modify(IsModified());
    return true;
}

// The web page: written beside the target and put in its place only when complete; 16 and 17
// with the applet archive beside the page ask whether to open it, anything else is reported. The
// modified flag stays as it was: the document itself was not saved.
bool CDVNAppDoc::saveWebPage(const wxString& filename) {
    std::u16string address;
    int code = 0;
    {
        wxBusyCursor wait;
        code = WebExportSaveFile(WxToWide(filename).c_str(), core.kdoc, &address);
    }
    // An address from the exporter means there is a page to open, and the code then chooses the
    // text of the question. Without an address a code other than 0 is only reported.
    if (!address.empty()) {
        if (AlertAskConfirm(0, code, 0)) {
            const int opened = UiOpenUrl(nullptr, address.c_str(), kLinkOriginLocal);
            if (opened != 0) AlertShowError(opened, 0);
        }
    } else if (code != 0) {
        AlertShowError(code, 0);
    }
    // Codes below 20 are warnings and count as a written page, as they do for documents.
    return code < 20;
}

// The front page as a picture (AppDocCoreSavePicture); a failure is reported. The modified flag
// stays as it was: the document itself was not saved.
bool CDVNAppDoc::savePicture(const wxString& filename) {
    int code = 0;
    {
        wxBusyCursor wait;
        code = AppDocCoreSavePicture(&core, WxToWide(filename).c_str());
    }
    if (code != 0) AlertShowError(code, 0);
    // Writing the picture selects every object and redraws the page for a moment, so the views are
    // drawn again, also after a failure.
    AppDocInvalidateViews(this, 0, 0, 1);
    return code < 20;
}

void CDVNAppDoc::ExportWebPage() {
    const int previous = core.saveType;
    core.saveType = kSaveTypeWebPage;
    // The empty path makes DoSave ask for a name. The web page type only sets the filter the
    // dialog starts on: the chosen name and filter decide the form that is written.
    DoSave(wxString(), true);
    // DoSave leaves the normal form behind on each of its ways out, so the earlier type has to be
    // put back here.
    core.saveType = previous;
}

bool CDVNAppDoc::IsModified() const {
    // Once the document is closing it reports no changes, so a No to the save question is not
    // followed by the same question again.
    return !closing && core.kdoc && DocHasUnsavedChanges(core.kdoc);
}

bool CDVNAppDoc::Close() {
    // A hold means that code further up the call stack is still working with the document's
    // sketch. Closing now would free records it is using, so the wish is only noted and
    // DocViewCloseWaiting carries it out after the hold has gone.
    if (SketchHoldNamesDoc(core.kdoc)) {
        closeWaits = true;
        return false;
    }
    // Cleared before the toolkit asks about changes: if the user then cancels, the close is not
    // tried again by itself.
    closeWaits = false;
    return wxDocument::Close();
}

bool CDVNAppDoc::OnCloseDocument() {
    closing = true;
    return wxDocument::OnCloseDocument();
}

namespace {

int askWithMessageBox(const SaveQuestion& q, wxWindow* parent) {
    const long style = wxYES_NO | wxICON_EXCLAMATION | (q.offersCancel ? wxCANCEL : 0);
    ModalSketchHold hold;
    return wxMessageBox(WxFromWide(q.text), "Dorvane", style, parent);
}

SaveQuestionShow saveQuestionShow = askWithMessageBox;

}  // namespace

SaveQuestionShow SaveQuestionInstall(SaveQuestionShow show) {
    const SaveQuestionShow previous = saveQuestionShow;
    // As with the other installers, null brings the default back, here the toolkit's message box.
    saveQuestionShow = show ? show : askWithMessageBox;
    return previous;
}

// The program never makes its exit uncancellable, so the question always offers Cancel.
bool CDVNAppDoc::OnSaveModified() {
    if (!IsModified()) return true;
    const SaveQuestion q = AppDocSaveQuestion(core.boundToFile, WxToWide(GetFilename()),
                                              WxToWide(GetUserReadableName()), false);
    // The question names one document, so its window is brought to the front before the box
    // appears.
    if (q.offersCancel && primary && primary->Frame()) primary->Frame()->Activate();
    switch (saveQuestionShow(q, primary ? primary->canvas : nullptr)) {
        case wxYES:
            // The result of the save decides: if the name dialog is cancelled or the writing
            // fails, the document stays open.
            return Save();
        case wxNO:
            closing = true;
            return true;
        default:
            // Cancel, or a box closed in another way, stops the close.
            return false;
    }
}

namespace {

// The Open dialog: the chosen paths (UTF-8), none when cancelled; the first one's folder is
// remembered as the last document folder.
std::vector<std::string> askOpenPaths() {
    const std::vector<FileFilter> filters = FilePromptOpenFilters();
    std::vector<std::string> chosen = FileOpenDialogRunGtk(loadString(kStringOpen).utf8_string(),
                                                           FilePromptStartFolder(nullptr), filters);
    if (!chosen.empty()) FilePromptRemember(chosen.front(), false);
    return chosen;
}

// A test's answer in place of the Save As dialog; null: the dialog.
SaveFileAsk saveFileAsk = nullptr;

std::string utf8(const std::u16string& text) {
    return WxFromWide(text).utf8_string();
}

}  // namespace

// The one document template: any name goes to the reader, which refuses what is no document.
wxDocTemplate* CDvnDocManager::FindTemplateForPath(const wxString&) {
    for (wxList::compatibility_iterator node = GetTemplates().GetFirst(); node;
         node = node->GetNext()) {
        auto* templ = static_cast<wxDocTemplate*>(node->GetData());
        // Hidden templates are passed over, and the name plays no part in the choice.
        if (templ->IsVisible()) return templ;
    }
    return nullptr;
}

wxDocTemplate* CDvnDocManager::SelectDocumentPath(wxDocTemplate** templates, int noTemplates,
                                                  wxString& path, long, bool) {
    if (noTemplates < 1) return nullptr;
    const std::vector<std::string> chosen = askOpenPaths();
    if (chosen.empty()) return nullptr;
    // This toolkit call can return one path only, so further chosen files are dropped here. The
    // Open command goes through CreateDocument, which opens them all.
    path = wxString::FromUTF8(chosen.front());
    return templates[0];
}

SaveFileAsk SaveFileAskInstall(SaveFileAsk ask) {
    const SaveFileAsk previous = saveFileAsk;
    // Here null is stored as it is, since DoSave takes it as the sign to run the real dialog.
    saveFileAsk = ask;
    return previous;
}

bool CDVNAppDoc::Save() {
    // A document not bound to a file has no path to write back to, and the empty name sends DoSave
    // to the dialog.
    return DoSave(core.boundToFile ? GetFilename() : wxString(), true);
}

bool CDVNAppDoc::SaveAs() {
    return DoSave(wxString(), true);
}

// A failed save leaves any file it was to replace as it was (the new file replaces it only when
// complete), so nothing is deleted after a failure.
bool CDVNAppDoc::DoSave(const wxString& path, bool replace) {
    wxString name = path;
    // Everything in this block is about finding a name and a form. A save to a known path skips it
    // and goes by the save type already set.
    if (name.empty()) {
        // A new document's file name is the toolkit's placeholder, not a path; a copy's is the
        // file's path without its extension, and it is saved as a document of the program.
        const wxString own = core.openedAsCopy && !core.boundToFile ? GetFilename() + ".dvn"
                             : GetDocumentSaved()                   ? GetFilename()
                                                                    : wxString();
        SaveAsPrompt prompt = AppDocSaveAsPrompt(WxToWide(own), WxToWide(GetTitle()), replace);
        if (core.saveType == kSaveTypeWebPage) prompt.proposed = AppDocWebPageName(prompt.proposed);
        // The document's form chooses the filter the dialog starts on, and the file type chosen
        // with the name's own extension the form it is saved in.
        const SaveStart start = FilePromptSaveStart(core.openedFormat, core.saveType);
        const std::vector<FileFilter> filters = FilePromptSaveFilters();
        const std::string proposed = FilePromptProposedName(utf8(prompt.proposed), start);
        int filter = start.filter;
        if (saveFileAsk) {
            name = saveFileAsk(WxFromWide(prompt.title), wxString::FromUTF8(proposed),
                               primary ? primary->canvas : nullptr);
            if (!name.empty()) {
                // An answer from the installed function gets the extension of the starting filter
                // when it has none. The filter keeps its starting value on this road.
                name = WxFromWide(AppDocWithExtension(
                    WxToWide(name),
                    WxToWide(wxString::FromUTF8(FileDialogFilterExt(filters, filter)))));
            }
        } else {
            std::string chosen;
            if (FileSaveDialogRunGtk(utf8(prompt.title), FilePromptStartFolder(&start), proposed,
                                     filters, start.filter, &chosen, &filter)) {
                name = wxString::FromUTF8(chosen);
            }
        }
        // Both roads report a cancel as an empty name. The save type must go back to normal now,
        // or a cancelled web page export would decide the form of the next save.
        if (name.empty()) {
            core.saveType = kSaveTypeNormal;
            return false;
        }
        const bool webPageFilter = filter == 4;
        FilePromptRemember(name.utf8_string(), webPageFilter);
        core.saveType = FilePromptSaveType(filters, name.utf8_string(), filter);
        // FilePromptSaveStart reads openedFormat, so after choosing the normal form the next
        // dialog starts from the current format and not from that of the file once opened.
        if (core.saveType == kSaveTypeNormal) core.openedFormat = 2;
    }
    // Both values are taken before the save, because OnSaveDocument resets the save type and can
    // set boundToFile.
    const int type = core.saveType;
    const bool wasBound = core.boundToFile;
    const bool saved = OnSaveDocument(name);
    core.saveType = kSaveTypeNormal;
    if (!AppDocSaveRebinds(replace, type, saved)) {
        // After a copy, a save in another form or a failure, the document stays with the file it
        // had: its name and title are untouched and the earlier binding is put back.
        core.boundToFile = wasBound;
        return saved;
    }
    core.boundToFile = true;
    // A save back to the same file keeps the title and spares the frames an update.
    if (name != GetFilename()) {
        SetTitle(wxFileNameFromPath(name));
        SetFilename(name, true);
        AppDocUpdateFrameTitles(this);
    }
    // From now on GetDocumentSaved lets a Save As propose this path where it would otherwise make
    // a name from the title.
    SetDocumentSaved(true);
    return true;
}

// ---- the document manager

wxDocument* CDvnDocManager::CreateDocument(const wxString& path, long flags) {
    // A new document takes the toolkit's road, which makes document and view together. The rest of
    // the method is for files to be read.
    if (flags & wxDOC_NEW) return wxDocManager::CreateDocument(path, flags);
    std::vector<std::string> chosen;
    if (!path.empty()) {
        chosen.push_back(path.utf8_string());
    } else {
        if (!GetTemplates().GetFirst()) return nullptr;
        // The Open command: every chosen file opens, in the order chosen.
        chosen = askOpenPaths();
    }
    auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr;
    wxDocument* last = nullptr;
    for (const std::string& one : chosen) {
        CDVNAppDoc* doc = nullptr;
        if (app) {
            // Without a CDVNApp the two steps run directly, read and then show. ShowDocument
            // deletes a document it cannot show, so only the pointer is dropped here.
            doc = app->OpenDocumentFile(one);
        } else if ((doc = ReadDocument(wxString::FromUTF8(one))) && !ShowDocument(doc)) {
            doc = nullptr;
        }
        // A file that fails does not stop the ones after it. The result is the last document
        // opened, or null when none was.
        if (doc) last = doc;
    }
    return last;
}

CDVNAppDoc* CDvnDocManager::ReadDocument(const wxString& path) {
    wxList::compatibility_iterator first = GetTemplates().GetFirst();
    if (!first) return nullptr;
    // The program's documents are known by their content, whatever the name: the one template.
    auto* temp = static_cast<wxDocTemplate*>(first->GetData());
    // Without wxDOC_NEW in the flags CDVNAppDoc::OnCreate makes no view, so the file is read
    // before a window exists.
    wxDocument* doc = temp->CreateDocument(path, wxDOC_SILENT);
    if (!doc) {
        showCreationFailed();
        return nullptr;
    }
    doc->SetDocumentName(temp->GetDocumentName());
    auto* own = dynamic_cast<CDVNAppDoc*>(doc);
    if (!own || !own->OnOpenDocument(path)) {
        // Without a view this deletes the document.
        doc->DeleteAllViews();
        return nullptr;
    }
    // Reached only after a successful read, so a refused file does not enter the list of recent
    // files.
    AddFileToHistory(path);
    return own;
}

wxDocTemplate* DocTemplateCreate(wxDocManager* manager) {
    const DocTemplateStrings strings = FilePromptDocTemplate();
    // The extension carries its dot: ".dvn" gives the filter "*.dvn", and without the first
    // character the default extension "dvn". The template registers itself with the manager, which
    // deletes it in the end.
    return new wxDocTemplate(
        manager, wxString::FromUTF8(strings.filterName),
        wxString::FromUTF8("*" + strings.extension), wxEmptyString,
        wxString::FromUTF8(strings.extension.substr(1)), wxString::FromUTF8(strings.documentName),
        wxString::FromUTF8(strings.documentName), CLASSINFO(CDVNAppDoc), CLASSINFO(CDVNView));
}

wxDocTemplate* DocTemplateOf(wxDocManager* manager) {
    wxList::compatibility_iterator first = manager ? manager->GetTemplates().GetFirst() : nullptr;
    // The first template is taken, as in ReadDocument, so another one registered ahead of it would
    // change what gets opened.
    return first ? static_cast<wxDocTemplate*>(first->GetData()) : nullptr;
}

CDVNAppDoc* DocTemplateOpenStream(wxDocTemplate* temp, int16_t stream, const wxString& name) {
    wxDocument* doc = temp ? temp->CreateDocument(wxString(), wxDOC_SILENT) : nullptr;
    auto* own = dynamic_cast<CDVNAppDoc*>(doc);
    if (!own) {
        if (doc) doc->DeleteAllViews();
        // The caller has handed the stream over. Where no document can take it, it has to be
        // released here; otherwise the reading in OpenWith uses it up.
        StreamRelease(stream);
        showCreationFailed();
        return nullptr;
    }
    own->SetDocumentName(temp->GetDocumentName());
    {
        wxBusyCursor wait;
        // OpenWith has reported the failure by the time it returns false, so only the document
        // without views is left to remove.
        if (!own->OpenWith(name, stream)) {
            own->DeleteAllViews();
            return nullptr;
        }
    }
    // Set after the read, as a title only: the file name stays empty and no later save can mistake
    // the name of a download for a path.
    own->SetTitle(name);
    auto* manager = dynamic_cast<CDvnDocManager*>(temp->GetDocumentManager());
    return manager && manager->ShowDocument(own) ? own : nullptr;
}

bool AppAnyDocumentModified(wxDocTemplate* temp) {
    wxDocManager* manager = temp ? temp->GetDocumentManager() : nullptr;
    if (!manager) return false;
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = static_cast<wxDocument*>(node->GetData());
        // IsModified is virtual and asks the kernel document, so the answer does not hang on the
        // toolkit's stored flag.
        if (doc->GetDocumentTemplate() == temp && doc->IsModified()) return true;
    }
    return false;
}

bool CDvnDocManager::ShowDocument(CDVNAppDoc* doc) {
    wxDocTemplate* temp = doc->GetDocumentTemplate();
    // A document that already has a view gets no second one; it is set up again and brought
    // forward.
    if (doc->Views().empty()) {
        // A view that fails is deleted by the toolkit, which would take the document along (and
        // ask about a modified one first): this road deletes it, after the message.
        doc->autoDelete = false;
        wxView* view = temp ? temp->CreateView(doc, 0) : nullptr;
        doc->autoDelete = true;
        if (!view) {
            showCreationFailed();
            // Without a view this deletes the document.
            doc->DeleteAllViews();
            return false;
        }
    }
    // The view from CreateView is created but empty. This sets its scroll position, back buffer,
    // page tabs and first drawing before the window is activated.
    for (CDVNView* v : doc->Views()) v->InitialUpdate();
    doc->Activate();
    return true;
}

// ---- the view

CChildFrame* CDVNView::Frame() const {
    return dynamic_cast<CChildFrame*>(GetFrame());
}

bool CDVNView::OnCreate(wxDocument* doc, long) {
    CMainFrame* main = mainFrame();
    // A false result makes the toolkit drop the view, and ShowDocument then reports the failure. A
    // view cannot exist without the main frame, which is the parent of its window.
    if (!main || !makeGate(DocMakePart::View)) return false;
    // Both fields have to be set before the core is attached: owner is the way back from the core
    // to this view in invalidateCanvas.
    core.owner = this;
    core.invalidate = invalidateCanvas;
    // Making the frame has to fill in canvas, because the attach two lines below takes its handle.
    auto* frame = new CChildFrame(doc, this, main);
    SetFrame(frame);
    ViewCoreAttach(&core, canvas->Handle());
    frame->Show(true);
    return true;
}

// Drawing happens in the canvas's paint handler. The toolkit declares this method pure virtual, so
// a body is still needed.
void CDVNView::OnDraw(wxDC*) {}

bool CDVNView::OnClose(bool deleteWindow) {
    // The toolkit asks the document to close, which can fail because of a hold or a Cancel.
    // Nothing is unhooked before it agrees, so a refused close leaves a working view.
    if (!wxView::OnClose(deleteWindow)) return false;
    CDVNAppDoc* doc = Doc();
    if (doc && doc->primary == this) doc->primary = nullptr;
    for (int i = 0; doc && doc->core.kdoc && i < doc->core.kdoc->lists[kDocPages].count; ++i) {
        SketchRecord* page = DocSketchAt(doc->core.kdoc, i);
        // Pages point to the view that shows them, and such a pointer must not outlive the view.
        // Pages that name another view keep theirs.
        if (page->view == reinterpret_cast<::CDVNView*>(this)) page->view = nullptr;
    }
    // The frame, and the canvas with it, is destroyed after the view: the canvas forgets it now.
    ViewCoreDetach(&core);
    // The drop target belongs to the canvas window and lives as long as that does, so it is told
    // to let go of the view first.
    if (drop) drop->Forget();
    drop = nullptr;
    if (canvas) canvas->Forget();
    canvas = nullptr;
    return true;
}

void CDVNView::OnActivateView(bool activate, wxView*, wxView*) {
    CDVNAppDoc* doc = Doc();
    if (!activate || !doc || !doc->Front()) return;
    SketchHoldRun(doc->Front(), [&] {
        // Both tests keep a repeated activation from doing the work twice: the kernel's front
        // sketch and the main frame's current document are each changed only when they differ.
        if (FrontSketch != doc->Front()) SketchActivateFront();
        CMainFrame* main = mainFrame();
        if (!main || main->currentDocument != doc) AppDocActivate(doc, true);
    });
    // Idle work has to wait until InitialUpdate has set up the first document window and marked
    // the kernel ready.
    if (AppKernelReady) UiIdleStep(0);
}

void CDVNView::InitialUpdate() {
    CDVNAppDoc* doc = Doc();
    if (!doc || !doc->Front()) return;
    // A further view does not take over from a primary one that exists. That changes when the user
    // clicks in it, in Dispatch.
    if (!doc->primary || doc->primary == this) AppDocSetPrimaryView(this, doc);
    SketchHoldRun(doc->Front(), [&] {
        DrawPortSetSketchColors(doc->Front(), &core.port);
        // The position the page was left at (its window's origin), nothing scrolled yet.
        const Rect16& w = doc->Front()->window;
        // The window is in sketch units and the scroll position in pixels: a left edge of 30 at
        // zoom 2 gives scrollX 60.
        core.geom.scrollX = NumScreenRound(w.left * core.geom.zoomX);
        core.geom.scrollY = NumScreenRound(w.top * core.geom.zoomY);
        // The scroll position has to be in place before the bars are computed from it, and the
        // back buffer follows once the view's geometry is known.
        RecomputeScroll();
        ViewEnsureBackBuffer(&core);
        SketchRecomputeAll(0);
    });
    // Pages read before this view existed are measured with its port now.
    for (int i = 0; doc->core.kdoc && i < doc->core.kdoc->lists[kDocPages].count; ++i)
        SketchLayOutTexts(DocSketchAt(doc->core.kdoc, i));
    // Resized and the scroll methods return at once while this is false. Size events that arrive
    // while the window is first shown therefore do not touch a half-made view.
    core.initialised = true;
    // The first document window brings the menu bar's description; the kernel is ready then.
    MenuBarApplyDocument(doc->core.kdoc);
    AppKernelReady = 1;
    if (CChildFrame* frame = Frame()) {
        frame->RefreshTitle();
        frame->StoreExtent();
    }
    AppDocRebuildPageTabs(doc);
    // Activation does nothing when this document is already the current one, so the full redraw is
    // asked for separately below.
    AppDocActivate(doc, true);
    ViewInvalidateAll(&core, doc->Front());
    SketchHoldRun(doc->Front(), [] { ViewPaintRefresh(1); });
}

void CDVNView::RecomputeScroll() {
    CDVNAppDoc* doc = Doc();
    if (!doc || !canvas) return;
    const RECT client = ViewClientRect(&core);
    const RECT& s = doc->core.serverRect;
    const ViewBar h = ViewBarRange(s.left, s.right, core.geom.scrollX, client.right);
    const ViewBar v = ViewBarRange(s.top, s.bottom, core.geom.scrollY, client.bottom);
    // A bar already showing these values is left alone: setting it lays the window out again,
    // and the toolkit then repaints the whole view.
    auto set = [](wxScrollBar* bar, const ViewBar& b) {
        // A toolkit bar counts from 0, so the lower end is taken off: a range of -50 to 450 with
        // position 0 becomes thumb position 50 in a range of 500.
        const int pos = b.pos - b.min, range = b.max - b.min;
        if (!bar || (bar->GetThumbPosition() == pos && bar->GetThumbSize() == b.page &&
                     bar->GetRange() == range && bar->GetPageSize() == b.page))
            return;
        bar->SetScrollbar(pos, b.page, range, b.page);
    };
    set(hbar, h);
    set(vbar, v);
    ViewApplyScrollOrigin(&core);
    // Only the primary view writes the page's window. Otherwise a second view, scrolled elsewhere,
    // would overwrite the place the page is to be shown at.
    if (doc->primary == this && doc->Front()) {
        doc->Front()->window = ViewRectToSketch(core.geom, client);
    }
}

void CDVNView::Resized() {
    CDVNAppDoc* doc = Doc();
    if (!core.initialised || !doc || !doc->Front()) return;
    SketchHoldRun(doc->Front(), [&] {
        // The order follows the new size: first bars and scroll origin, then a back buffer that
        // fits, then a mark on the whole view and its drawing.
        RecomputeScroll();
        ViewEnsureBackBuffer(&core);
        ViewInvalidateAll(&core, doc->Front());
        ViewPaintRefresh(1);
    });
}

void CDVNView::ScrollToSketchOrigin(bool scroll) {
    CDVNAppDoc* doc = Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (!core.initialised || !front) return;
    // The page's window says where the view should stand. It is turned into pixels before anything
    // moves, because RecomputeScroll writes the primary view's window back from the scroll
    // position.
    const int32_t x = NumScreenRound(front->window.left * core.geom.zoomX);
    const int32_t y = NumScreenRound(front->window.top * core.geom.zoomY);
    SketchHoldRun(front, [&] {
        if (scroll) {
            // The distance is old minus new position: from 100 to 160 it is -60. This road moves
            // from the present position and suits small steps; the other one jumps and redraws the
            // whole view, as showPage needs for a different page.
            ViewScrollBy(&core, front, core.geom.scrollX - x, core.geom.scrollY - y,
                         doc->primary == this);
        } else if (x != core.geom.scrollX || y != core.geom.scrollY) {
            core.geom.scrollX = x;
            core.geom.scrollY = y;
            ViewApplyScrollOrigin(&core);
            ViewInvalidateAll(&core, front);
        }
        RecomputeScroll();
        ViewEnsureBackBuffer(&core);
        ViewPaintRefresh(scroll ? 1 : 0);
        // The ink view is told last, when the scroll origin and the back buffer are final.
        InkViewScrolled(&core);
    });
}

void CDVNView::ScrollTo(int32_t x, int32_t y) {
    CDVNAppDoc* doc = Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (!core.initialised || !front) return;
    SketchHoldRun(front, [&] {
        // x and y are pixels, as in the core's scroll position, not sketch units. The bars are
        // brought into line after the move.
        ViewScrollBy(&core, front, core.geom.scrollX - x, core.geom.scrollY - y,
                     doc->primary == this);
        RecomputeScroll();
    });
}

// ---- the canvas

DvnCanvas::DvnCanvas(wxWindow* parent, CDVNView* view)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxFULL_REPAINT_ON_RESIZE),
      view_(view) {
    // Tells the toolkit that the paint handler fills the whole area, so it does not erase the
    // background first and cause flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    remakeImage();
    window_ = plat::RegisterWindow(this);
    // SetDropTarget hands the object to the window; the view keeps a plain pointer, used to tell
    // the target when the view goes.
    view_->drop = new ViewDropTarget(view);
    SetDropTarget(view_->drop);
    Bind(wxEVT_PAINT, &DvnCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &DvnCanvas::OnSize, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &DvnCanvas::OnSysColours, this);
    Bind(wxEVT_LEFT_DOWN, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_RIGHT_DOWN, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_RIGHT_UP, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_MOTION, &DvnCanvas::OnMouse, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DvnCanvas::OnCaptureLost, this);
    Bind(wxEVT_SET_CURSOR, &DvnCanvas::OnSetCursor, this);
    Bind(wxEVT_CHAR, &DvnCanvas::OnChar, this);
    Bind(wxEVT_MOUSEWHEEL, &DvnCanvas::OnWheel, this);
    // The collector keeps working with the view's core, so Forget and the destructor both end it
    // before the link to the view is lost.
    ink_ = InkCollectorCreate(this, &view_->core);
}

void DvnCanvas::Forget() {
    // Called when the view goes before the window. The handlers that can still run afterwards test
    // view_ and find null.
    InkCollectorDestroy(ink_);
    ink_ = nullptr;
    view_ = nullptr;
}

DvnCanvas::~DvnCanvas() {
    InkCollectorDestroy(ink_);
    ink_ = nullptr;
    // Still set only when the window goes before the view. The view then has to forget the canvas,
    // or its later calls would reach a destroyed window.
    if (view_) {
        ViewCoreDetach(&view_->core);
        view_->canvas = nullptr;
        view_->drop = nullptr;  // the window deletes its drop target
    }
    plat::UnregisterWindow(window_);
    cairo_surface_destroy(image_);
}

RECT DvnCanvas::ClientRect() {
    const wxSize s = GetClientSize();
    return RECT{0, 0, std::max(0, s.x), std::max(0, s.y)};
}

INT DvnCanvas::Dpi() {
    return plat::ScreenDpi();
}

void DvnCanvas::Invalidate(const RECT& rect) {
    // What the paint handler copies itself needs no further paint.
    if (view_ && view_->core.inPaint) return;
    RefreshRect(wxRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), false);
}

void DvnCanvas::remakeImage() {
    const RECT r = ClientRect();
    // An image that already has the right size is kept with its contents. A window without area
    // gets an image of 1 x 1 pixel, so the surface always has a size that can be drawn to.
    if (image_ && cairo_image_surface_get_width(image_) == r.right &&
        cairo_image_surface_get_height(image_) == r.bottom) {
        return;
    }
    if (image_) cairo_surface_destroy(image_);
    image_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, int(r.right)),
                                        std::max(1, int(r.bottom)));
}

// The system's colours or theme changed: the whole view is drawn again.
void DvnCanvas::OnSysColours(wxSysColourChangedEvent& event) {
    event.Skip();
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (doc && doc->Front()) ViewInvalidateAll(&view_->core, doc->Front());
}

void DvnCanvas::OnPaint(wxPaintEvent&) {
    // A paint handler has to create this object even if it then draws nothing; otherwise the
    // toolkit does not count the region as painted.
    wxPaintDC dc(this);
    ++paints_;
    if (!view_) return;
    CDVNView& v = *view_;
    CDVNAppDoc* doc = v.Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    // While this is set, Invalidate drops the requests that the drawing below causes, and
    // updateViews does not start a paint inside the paint.
    v.core.inPaint = true;
    // Changes still waiting in the page are drawn into the view first, so the copy that follows
    // already shows them.
    if (front && !Rect16IsEmpty(&front->updateRect))
        SketchHoldRun(front, [] { ViewPaintRefresh(1); });
    const wxRect box = GetUpdateRegion().GetBox().Inflate(1);
    DrawPort& port = v.core.port;
    if (port.backDC && port.windowDC) {
        // Both contexts carry the scroll origin: the device box in logical units.
        const int x = box.x + v.core.geom.scrollX, y = box.y + v.core.geom.scrollY;
        // A box starting at pixel 10 in a view scrolled by 200 starts at logical 210 in both
        // contexts. The same numbers serve as source and target.
        BitBlt(port.windowDC, x, y, box.width, box.height, port.backDC, x, y, SRCCOPY);
    } else if (front && port.windowDC) {
        // Without a back buffer the region is drawn directly. wxRect's right edge is the last
        // pixel inside and RECT's the first one outside: x 10 with width 5 ends at 14, hence right
        // 15.
        const Rect16 r = ViewRectToSketch(
            v.core.geom, RECT{box.x, box.y, box.GetRight() + 1, box.GetBottom() + 1});
        Rect16Union(&v.core.dirty, &r);
        ViewRedraw(&v.core, front);
    }
    if (doc) {
        doc->core.repaintPending = false;
        // DocViewExtentCheckDue compares this with the sketch's present count to see whether it
        // has moved since it was last painted.
        if (front) doc->core.motionCountAtPaint = front->motionSteps;
    }
    v.core.inPaint = false;
    auto* cr = static_cast<cairo_t*>(dc.GetImpl()->GetCairoContext());
    if (!cr || !image_) return;
    // Finishes drawing still pending on the image before it is read as a source.
    cairo_surface_flush(image_);
    cairo_save(cr);
    // The clip is built from the separate rectangles of the region, so parts of its bounding box
    // that need no painting are not written.
    for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
        const wxRect r = it.GetRect();
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_source_surface(cr, image_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // view_ is tested again because it is a member and the drawing in between has run kernel code.
    if (view_) {
        const wxRect u = GetUpdateRegion().GetBox();
        ViewCountCopy(&view_->core, RECT{u.x, u.y, u.GetRight() + 1, u.GetBottom() + 1});
    }
}

void DvnCanvas::OnSize(wxSizeEvent& event) {
    event.Skip();
    // The image comes first, as the view's Resized draws at the new size.
    remakeImage();
    if (view_) view_->Resized();
    if (view_ && view_->Frame()) view_->Frame()->StoreExtent();
}

void DvnCanvas::OnSetCursor(wxSetCursorEvent& event) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (wxIsBusy()) {
        event.SetCursor(wxCursor(wxCURSOR_WAIT));
    } else if (front && front == FrontSketch &&
               (!doc->core.click.guard || !wxGetMouseState().LeftIsDown())) {
        // The tool's cursor is for the kernel's front sketch only, and it waits while the button
        // of a guarded click is still down, since that press does not reach the tool.
        event.SetCursor(ViewSetToolCursor(KernelCursorCode));
    } else {
        event.SetCursor(*wxSTANDARD_CURSOR);
    }
}

const wxCursor& ViewSetToolCursor(int code) {
    static std::map<int, wxCursor> made;
    const CursorChoice c = ViewCursorFor(code);
    // One map holds both sorts of cursor: resources under their own number and the rest under the
    // negated kind, so they stay apart as long as resource numbers are positive.
    const int key = c.kind == CursorKind::Resource ? c.resource : -int(c.kind);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    wxCursor cursor;
    switch (c.kind) {
        case CursorKind::Resource:
            if (const EmbeddedFile* f = CursorFile(c.resource)) {
                // The toolkit reads PNG data only with this handler, which is added once, at first
                // need.
                if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
                wxMemoryInputStream in(f->data, f->size);
                wxImage image(in, wxBITMAP_TYPE_PNG);
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, c.hotX);
                image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, c.hotY);
                if (image.IsOk()) cursor = wxCursor(image);
            }
            break;
        case CursorKind::IBeam:
            cursor = wxCursor(wxCURSOR_IBEAM);
            break;
        case CursorKind::SizeWE:
            cursor = wxCursor(wxCURSOR_SIZEWE);
            break;
        case CursorKind::SizeNS:
            cursor = wxCursor(wxCURSOR_SIZENS);
            break;
        case CursorKind::Arrow:
            break;
    }
    // A resource that is missing or cannot be read ends as the standard cursor. It is stored under
    // the same key, so the load is not tried again at each pointer move.
    if (!cursor.IsOk()) cursor = *wxSTANDARD_CURSOR;
    // References into a map stay valid when entries are added, so the caller may keep using the
    // result.
    return made.emplace(key, cursor).first->second;
}

// The toolkit requires a window that captures the mouse to handle this event.
void DvnCanvas::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // A lost capture ends the gesture as a release at the pointer.
    wxMouseEvent up(wxEVT_LEFT_UP);
    // The event brings no position, so the pointer is asked for its own.
    const wxPoint p = ScreenToClient(wxGetMousePosition());
    up.SetPosition(p);
    Dispatch(up);
}

void DvnCanvas::OnMouse(wxMouseEvent& event) {
    // A press in the sketch gives it the keyboard: typed characters ("+", "-", names) go to the
    // window with the focus, and the press is handled here instead of by the toolkit.
    const wxEventType type = event.GetEventType();
    if ((type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN) &&
        FindFocus() != this)
        SetFocus();
    Dispatch(event);
    // Only the right button's events go on to the toolkit's default handling; left clicks and
    // motion end here.
    event.Skip(event.GetEventType() == wxEVT_RIGHT_DOWN || event.GetEventType() == wxEVT_RIGHT_UP);
}

void DvnCanvas::Dispatch(wxMouseEvent& event) {
    if (!view_) return;
    CDVNView& v = *view_;
    CDVNAppDoc* doc = v.Doc();
    SketchRecord* front = doc ? doc->Front() : nullptr;
    if (!front) return;
    AppDocCore& dc = doc->core;
    const wxEventType type = event.GetEventType();
    // Computed once for every branch, from the view's scroll position and zoom at the time of the
    // event; the kernel knows sketch units only.
    const Point16 sp = ViewPointToSketch(v.core.geom, event.GetX(), event.GetY());
    const int16_t point[2] = {sp.x, sp.y};
    if (type == wxEVT_LEFT_DOWN) {
        // The guard can swallow a press that belongs to the activation of the window or to a
        // closed menu. Nothing is captured then and no tool sees the press.
        if (!ClickGuardPress(&dc.click)) return;
        // With the capture, motion and the release still arrive here when the pointer leaves the
        // canvas during a drag.
        if (!HasCapture()) CaptureMouse();
        v.altDrag = event.AltDown();
        // The pointer's press is the pen point, at the mouse's pressure.
        v.core.penX = float(event.GetX());
        v.core.penY = float(event.GetY());
        v.core.penPressure = 0.5f;
        int mods = ViewModsPress(event.AltDown());
        if (event.ShiftDown()) mods |= kModShift;
        SketchHoldRun(front, [&] {
            // A move to the same point goes first: a press can come without a motion event before
            // it, and the tracker must know what lies under the pointer.
            trackEntries->move(mods, point);
            trackEntries->down(mods, point);
        });
        UiIdleStep(0);
        // The view the user works in becomes primary, so the page's window and the services that
        // look for a sketch view follow it.
        if (doc->primary != &v) AppDocSetPrimaryView(&v, doc);
        return;
    }
    if (type == wxEVT_LEFT_UP) {
        // The counterpart of the press test: a release whose press was swallowed is dropped too,
        // and the tracker does not see an end without a beginning.
        if (!ClickGuardRelease(&dc.click)) return;
        const int mods = ViewModsRelease(event.ShiftDown());
        SketchHoldRun(front, [&] {
            // The capture is tested first because this branch also runs for a capture that was
            // lost, when there is nothing left to release.
            if (HasCapture()) ReleaseMouse();
            v.altDrag = false;
            trackEntries->up(mods, point);
        });
        UiIdleStep(0);
        ++v.releases;
        AppDocSetPrimaryView(&v, doc);
        return;
    }
    if (type == wxEVT_LEFT_DCLICK) {
        // The toolkit sends this in place of the second press. The release that follows comes
        // through the branch above as usual.
        const int mods = ViewModsRelease(event.ShiftDown());
        SketchHoldRun(front, [&] { trackEntries->doubleClick(mods, point); });
        UiIdleStep(0);
        return;
    }
    if (type == wxEVT_RIGHT_DOWN) {
        const int mods = ViewModsRight(event.ShiftDown());
        // The right button uses the same entry as the left one; only the modifiers tell the
        // tracker which it was. No capture is taken, and the release is merely counted.
        SketchHoldRun(front, [&] { trackEntries->down(mods, point); });
        return;
    }
    if (type == wxEVT_RIGHT_UP) {
        ++v.releases;
        return;
    }
    if (type == wxEVT_MOTION) {
        if (!ClickGuardMove(&dc.click, event.LeftIsDown())) return;
        // A view whose page is not the kernel's front sketch ignores the pointer, as the tracker
        // works on that sketch alone.
        if (front != FrontSketch) return;
        // The pointer passing over a window of a program in the background changes nothing.
        auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
        if (!top || !top->IsActive()) return;
        const int mods = ViewModsMove(event.ShiftDown(), event.AltDown());
        SketchHoldRun(front, [&] {
            trackEntries->move(mods, point);
            InkViewMoveStep(&v.core, sp, event.GetX(), event.GetY());
        });
        UiIdleStep(0);
        // Drawn after the idle step, so that what both the move and the step changed appears while
        // the pointer is still moving.
        SketchHoldRun(front, [] { ViewPaintRefresh(1); });
    }
}

// A wheel moves the active sketch's window by the step (up for a vertical wheel, right for a
// horizontal one) and the view scrolls there.
void DvnCanvas::OnWheel(wxMouseEvent& event) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    // The wheel moves the kernel's front sketch, so a canvas that belongs to another document
    // leaves it alone.
    if (!doc || !FrontSketch || FrontSketch->doc != doc->core.kdoc) return;
    // An event that reports no line count gets the program's own default.
    const int lines = event.GetLinesPerAction() > 0 ? event.GetLinesPerAction() : kViewWheelLines;
    const int32_t step = ViewWheelStep(event.GetWheelRotation(), lines);
    SketchHoldRun(FrontSketch, [&] {
        ViewWheelApply(&FrontSketch->window, step,
                       event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL);
    });
    // The page's window was moved first; the primary view now scrolls to it, and the views sharing
    // its frame are redrawn.
    AppDocScrollView(doc, true);
}

// A typed character: below 32 a key code for the kernel's key translation, any other one the
// front sketch's typed text (characters beyond 16 bits as their two UTF-16 units). Input
// methods commit composed text as characters, so it arrives here too.
void DvnCanvas::OnChar(wxKeyEvent& event) {
    const wxChar c = event.GetUnicodeKey();
    if (c == WXK_NONE || !view_) {
        event.Skip();
        return;
    }
    if (c < 32) {
        const KeyEventScope held(event);
        // A code the kernel does not take goes back to the toolkit.
        if (!UiKeyToKernel(uint32_t(c))) event.Skip();
    } else if (uint32_t(c) > 0xFFFF) {
        // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten,
        // 0x200, give 0xDE00.
        const uint32_t v = uint32_t(c) - 0x10000;
        KeyNavTypeText(char16_t(0xD800 + (v >> 10)));
        KeyNavTypeText(char16_t(0xDC00 + (v & 0x3FF)));
    } else {
        KeyNavTypeText(char16_t(c));
    }
    UiIdleStep(0);
}

// ---- drops

ViewDropTarget::ViewDropTarget(CDVNView* view)
    : view_(view),
      files_(new wxFileDataObject),
      png_(new wxCustomDataObject(wxDataFormat("image/png"))),
      ownPng_(new wxCustomDataObject(wxDataFormat("DVN500PNGImageFormat"))) {
    // The composite owns the three parts and the target owns the composite, so the members are
    // only for reading the data. File names are the preferred format.
    auto* all = new wxDataObjectComposite;
    all->Add(files_, true);
    all->Add(png_);
    all->Add(ownPng_);
    SetDataObject(all);
}

bool ViewDropTarget::targetAt(wxCoord x, wxCoord y) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    // Without an open hover the tracker is not asked, so a call after the drag has left finds no
    // target.
    if (!hover_ || !doc || !doc->Front()) return false;
    const Point16 p = ViewPointToSketch(view_->core.geom, x, y);
    int found = 0;
    SketchHoldRun(doc->Front(), [&] {
        GObj* obj = nullptr;
        found = TrackDropHoverAt(p, 1, &obj);
    });
    return found != 0;
}

wxDragResult ViewDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult def) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (!doc || !doc->Front()) return wxDragNone;
    // The files themselves can only be read at the drop: a drag offering any of the formats may
    // carry pictures until then.
    kind_ = GetMatchingPair() != wxDF_INVALID ? 1 : 0;
    // hover_ remembers whether the tracker really opened a hover, since only then may it be ended.
    // The first position is tested straight away.
    SketchHoldRun(doc->Front(), [&] { hover_ = TrackDropHoverBegin(doc->Front()) != 0; });
    return OnDragOver(x, y, def);
}

wxDragResult ViewDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
    return targetAt(x, y) && kind_ > 0 ? wxDragCopy : wxDragNone;
}

void ViewDropTarget::OnLeave() {
    // OnDrop, OnData and the toolkit can all come here for one drag. The flag lets the tracker's
    // hover end just once.
    if (!hover_) return;
    hover_ = false;
    TrackDropHoverEnd();
}

bool ViewDropTarget::OnDrop(wxCoord x, wxCoord y) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    const bool taken = doc && ViewDropAccepted(hover_, ToolTrack.dropSketch == doc->Front(), kind_,
                                               targetAt(x, y));
    // After a refusal the toolkit does not ask for the data, so the hover must end here. For an
    // accepted drop it stays open, because Place needs it.
    if (!taken) OnLeave();
    return taken;
}

wxDragResult ViewDropTarget::OnData(wxCoord x, wxCoord y, wxDragResult) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    bool placed = false;
    // GetData fills the composite with one of the formats, so only one of the branches below finds
    // its own.
    if (doc && doc->Front() && GetData()) {
        DropOffer offer;
        const wxDataFormat got =
            static_cast<wxDataObjectComposite*>(GetDataObject())->GetReceivedFormat();
        if (got == files_->GetFormat()) {
            for (const wxString& f : files_->GetFilenames()) offer.files.push_back(WxToWide(f));
        }
        // A plain PNG picture counts as the offered bitmap does.
        offer.dib = got == png_->GetFormat() && png_->GetSize() > 0;
        offer.programPng = got == ownPng_->GetFormat() && ownPng_->GetSize() > 0;
        if (offer.dib) {
            const auto* bytes = static_cast<const uint8_t*>(png_->GetData());
            offer.pngBytes.assign(bytes, bytes + png_->GetSize());
        }
        if (offer.programPng) {
            const auto* bytes = static_cast<const uint8_t*>(ownPng_->GetData());
            offer.programPngBytes.assign(bytes, bytes + ownPng_->GetSize());
        }
        placed = Place(x, y, offer);
    }
    // The hover ends whether or not a picture was placed, and only after Place has used it.
    OnLeave();
    return placed ? wxDragCopy : wxDragNone;
}

bool ViewDropTarget::Place(wxCoord x, wxCoord y, const DropOffer& offer) {
    CDVNAppDoc* doc = view_ ? view_->Doc() : nullptr;
    if (!doc || !doc->Front()) return false;
    // OnEnter could only guess that there was a picture. Now the data is here, and the acceptance
    // test runs again with the real count.
    kind_ = ViewCountDroppedPictures(offer);
    if (!ViewDropAccepted(hover_, ToolTrack.dropSketch == doc->Front(), kind_, targetAt(x, y)))
        return false;
    const Point16 at = ViewPointToSketch(view_->core.geom, x, y);
    const bool shift = wxGetKeyState(WXK_SHIFT), alt = wxGetKeyState(WXK_ALT);
    bool placed = false;
    SketchHoldRun(doc->Front(), [&] {
        placed = ViewDropPictures(offer, at, shift, alt);
        if (placed) ViewPaintRefresh(1);
    });
    return placed;
}

// ---- document operations

void AppDocSetPrimaryView(CDVNView* view, CDVNAppDoc* doc) {
    if (!doc) return;
    doc->primary = view;
    // All pages get the view, not just the front one, so a page brought forward later already
    // names it. Null takes the view away from them.
    for (int i = 0; doc->core.kdoc && i < doc->core.kdoc->lists[kDocPages].count; ++i) {
        DocSketchAt(doc->core.kdoc, i)->view = reinterpret_cast<::CDVNView*>(view);
    }
}

void AppDocScrollView(CDVNAppDoc* doc, bool scroll) {
    CDVNView* primary = doc ? reinterpret_cast<CDVNView*>(AppDocFindSketchView(doc)) : nullptr;
    if (!primary) return;
    primary->ScrollToSketchOrigin(scroll);
    for (CDVNView* v : doc->Views()) {
        // Another view in the same frame keeps its own scroll position and is only marked for
        // drawing.
        if (v != primary && v->Frame() == primary->Frame())
            ViewInvalidateAll(&v->core, doc->Front());
    }
}

void AppDocActivate(CDVNAppDoc* doc, bool activate) {
    CMainFrame* main = mainFrame();
    if (activate) {
        // Stops repeated work when the document is current already; InitialUpdate and
        // OnActivateView both come here.
        if (main && main->currentDocument == doc) return;
        // Only one document is current at a time, so the former one is closed down before the
        // frame names the new one.
        if (main && main->currentDocument) AppDocActivate(main->currentDocument, false);
        if (main) main->currentDocument = doc;
        // The front document's menu description, when it is another one than the bar shows.
        if (doc->core.kdoc) MenuBarApplyDocument(doc->core.kdoc);
        // The guard learns whether the button is down over one of this document's own canvases,
        // because such a click may be the one that only brought the window forward.
        bool overOwnView = false;
        wxWindow* under = wxFindWindowAtPoint(wxGetMousePosition());
        for (CDVNView* v : doc->Views()) overOwnView |= v->canvas && v->canvas == under;
        ClickGuardActivated(&doc->core.click, wxGetMouseState().LeftIsDown(), overOwnView);
        if (!doc->Front()) return;
        // Current only for this set-up; it is cleared again below, after the ports have their
        // colours and buffers and the page has been activated.
        SketchSetCurrent(doc->Front(), nullptr);
        for (CDVNView* v : doc->Views()) {
            if (v->canvas) ViewCoreAttach(&v->core, v->canvas->Handle());
            DrawPortSetSketchColors(doc->Front(), &v->core.port);
            ViewEnsureBackBuffer(&v->core);
        }
        SketchActivateFront();
        SketchSetCurrent(nullptr, nullptr);
        return;
    }
    if (!main || main->currentDocument != doc) return;
    main->currentDocument = nullptr;
    // If the kernel's front document is another one by now, it must not be switched off from here.
    if (FrontDoc == doc->core.kdoc) {
        SketchSetCurrent(nullptr, nullptr);
        SketchActivateFront();
    }
    AppDocInvalidateViews(doc, 1, 0, 1);
}

void AppDocInvalidateViews(CDVNAppDoc* doc, int useUpdateRect, int clearTraces, int refresh) {
    if (!doc || !doc->Front()) return;
    SketchRecord* front = doc->Front();
    for (CDVNView* v : doc->Views()) {
        // Removing traces needs the whole view, so clearTraces overrides the request to redraw
        // just the changed rectangle.
        if (useUpdateRect && !clearTraces) {
            ViewUpdateNow(&v->core, front, ToolTrack.hitTolerance, false);
        } else {
            ViewInvalidateAll(&v->core, front);
            if (clearTraces) SketchClearTraces(front);
        }
        doc->core.repaintPending = true;
    }
    // With refresh 0 the views are only marked, and the drawing comes with a later paint.
    if (refresh) SketchHoldRun(front, [] { ViewPaintRefresh(1); });
}

void AppDocComputeServerRect(CDVNAppDoc* doc) {
    CDVNView* v = doc ? reinterpret_cast<CDVNView*>(AppDocFindSketchView(doc)) : nullptr;
    if (!v || !doc->Front()) return;
    const Rect16& e = doc->Front()->contentExtent;
    // An empty page takes the visible area as its rectangle, so there is still a valid range for
    // the bars.
    if (Rect16IsEmpty(&e)) {
        doc->core.serverRect = ViewClientRect(&v->core);
    } else {
        // Five pixels are left on each side: an extent of 10 to 100 at zoom 2 is 20 to 200 pixels
        // and gives 15 to 205.
        doc->core.serverRect = RECT{
            int32_t(e.left * v->core.geom.zoomX) - 5, int32_t(e.top * v->core.geom.zoomY) - 5,
            int32_t(e.right * v->core.geom.zoomX) + 5, int32_t(e.bottom * v->core.geom.zoomY) + 5};
    }
    // The rectangle is shared, so each view has to compute its bars again, though its scale came
    // from one view.
    for (CDVNView* view : doc->Views()) view->RecomputeScroll();
}

void AppDocUpdateFrameTitles(CDVNAppDoc* doc) {
    if (!doc) return;
    for (CDVNView* v : doc->Views()) {
        if (v->Frame()) v->Frame()->RefreshTitle();
    }
}

void AppDocRebuildPageTabs(CDVNAppDoc* doc) {
    if (!doc || !doc->core.kdoc) return;
    DocRecord* kdoc = doc->core.kdoc;
    std::vector<wxString> labels;
    for (int i = 0; i < kdoc->lists[kDocPages].count; ++i) {
        labels.push_back(WxFromWide(PageTabLabel(DocSketchAt(kdoc, i), i)));
    }
    std::vector<CChildFrame*> done;
    for (CDVNView* v : doc->Views()) {
        CChildFrame* frame = v->Frame();
        // Several views can sit in one frame, and its tabs are to be set once.
        if (!frame || std::find(done.begin(), done.end(), frame) != done.end()) continue;
        done.push_back(frame);
        // Without a front page the index is negative, and the first tab is taken.
        frame->Tabs()->SetTabs(labels, std::max(0, DocFrontSketchIndex(kdoc)));
        // A single page shows no tabs even with the option on; the strip is then collapsed, not
        // removed.
        const bool show = kdoc->pageTabs && labels.size() >= 2;
        const int column = frame->GetClientSize().x;
        frame->tabWidth =
            show ? PageTabsShownWidth(frame->Tabs()->TabRight(int(labels.size()) - 1), column)
                 : kTabsCollapsed;
        frame->Layout2();
    }
}

// ---- the services

namespace {

CDVNAppDoc* shellDoc(CDVNAppDoc* doc) {
    return docOf(doc);
}

CDVNView* findSketchView(CDVNAppDoc* d) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc) return nullptr;
    const std::vector<CDVNView*> views = doc->Views();
    // The stored primary view is used only if it is still in the document's list. Otherwise the
    // first view stands in, and without views the answer is null.
    if (doc->primary && std::find(views.begin(), views.end(), doc->primary) != views.end()) {
        return reinterpret_cast<CDVNView*>(doc->primary);
    }
    return views.empty() ? nullptr : views.front();
}

void updateViews(CDVNAppDoc* d, int clear) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc || !doc->Front()) return;
    for (CDVNView* v : doc->Views()) {
        if (!v->core.initialised) continue;
        // A view whose update drew nothing needs no paint and leaves the motion count as it was.
        if (ViewUpdateNow(&v->core, doc->Front(), ToolTrack.hitTolerance, true)) {
            doc->core.motionCountAtPaint = doc->Front()->motionSteps;
            // From inside a paint no second one is started; the copy at the end of the running
            // paint shows the result.
            if (!v->core.inPaint && v->canvas) {
                // Still inside the update: the paint's own refresh of the same rectangle only
                // copies what was just drawn.
                v->core.updating = true;
                v->canvas->Update();
                v->core.updating = false;
            }
        }
    }
    // The update rectangle belongs to the page and is shared, so it is emptied only after every
    // view has drawn from it.
    if (clear) Rect16SetEmpty(&doc->Front()->updateRect);
}

int primaryPort(CDVNAppDoc* d, DrawPort** out) {
    CDVNView* v = findSketchView(d);
    *out = v ? &v->core.port : nullptr;
    // The out pointer is set in either case, to null when the document has no view, so a caller
    // may test it or the result.
    return v ? 1 : 0;
}

void clearTraces(CDVNAppDoc* d) {
    if (CDVNAppDoc* doc = shellDoc(d)) {
        for (CDVNView* v : doc->Views()) ViewPaintClearLayers(&v->core.port);
    }
}

void fadeTraces(CDVNAppDoc* d) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc) return;
    // Each view fades by its own count of steps. The traces themselves are dropped only when no
    // view has a step left, or a slower view would lose them too early.
    bool stepsLeft = false;
    for (CDVNView* v : doc->Views()) {
        ViewFadeStep(&v->core, doc->Front());
        stepsLeft = stepsLeft || v->core.port.fadeStepsLeft > 0;
    }
    if (!stepsLeft && CurrentSketch) SketchClearTraces(CurrentSketch);
}

void showPage(CDVNAppDoc* d, int page) {
    CDVNAppDoc* doc = shellDoc(d);
    if (!doc || page < 0 || !doc->Front()) return;
    // Colours come first: each page has its own background, and the contrast and selection colours
    // are worked out from it before anything is drawn.
    for (CDVNView* v : doc->Views()) {
        DrawPortSetSketchColors(doc->Front(), &v->core.port);
        AppDocContrastColours(v->core.port.background, &v->core.port.contrast,
                              &v->core.port.selection);
        v->core.port.blendedHighlight = DrawPortBlendHighlight(doc->Front());
    }
    // Written again for the present pages, so one added since the last time names the view as
    // well.
    AppDocSetPrimaryView(doc->primary, doc);
    AppDocScrollView(doc, false);
    // Follows the scroll, because the server rectangle depends on the new page's extent and sets
    // the bars for all views.
    AppDocComputeServerRect(doc);
    AppDocInvalidateViews(doc, 0, 1, 1);
    AppDocUpdateFrameTitles(doc);
    for (CDVNView* v : doc->Views()) {
        ViewEnsureBackBuffer(&v->core);
        if (v->Frame()) v->Frame()->Tabs()->Select(page);
    }
}

int syncSketchRect(CDVNView* view) {
    auto* v = reinterpret_cast<CDVNView*>(view);
    if (!v || !v->core.initialised || !v->Doc() || v->Doc()->primary != v || !v->Doc()->Front()) {
        return 0;
    }
    // The opposite of ScrollToSketchOrigin: here the page's window is taken from what the view
    // shows. Views that are not primary are turned away above.
    v->Doc()->Front()->window = ViewRectToSketch(v->core.geom, ViewClientRect(&v->core));
    return 1;
}

IdleTask* resizeTask(CDVNAppDoc* d) {
    CDVNAppDoc* doc = shellDoc(d);
    return doc ? &doc->core.resizeTask : nullptr;
}

int docResizeTask(IdleTask* task, int) {
    // The task is the first field of the document's record.
    CMainFrame* main = mainFrame();
    if (!main) return 0;
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        // The address of the task tells which document it belongs to. The walk goes over open
        // documents only, so a closed one is not found and nothing is touched.
        if (!doc || &doc->core.resizeTask != task) continue;
        // Before its deadline the task does no work and returns 1; a deadline of 0 counts as due
        // at once.
        if (task->deadline && !ClockReached(task->deadline)) return 1;
        AppDocComputeServerRect(doc);
        return 0;
    }
    return 0;
}

int currentViewDrawCtx(DrawPort** out) {
    CDVNAppDoc* doc = CurrentSketch && CurrentSketch->doc
                          ? static_cast<CDVNAppDoc*>(CurrentSketch->doc->owner)
                          : nullptr;
    // Without a current sketch, or for one whose document has no owner, doc is null: the port
    // comes back null and the result is 0.
    return primaryPort(doc, out);
}

// The answer packs x into the low and y into the high 16 bits. The casts keep negative values
// within their half: x -1 and y 2 give 0x0002FFFF. Without a view it stays 0.
void cursorSketchPoint(uint32_t* point) {
    *point = 0;
    // While the calculator is the active window, the point is in its entry pane.
    if (CCalcDialog* calc = CCalcDialog::Current(); calc && calc->IsActive() && calc->Entry()) {
        const wxPoint p = calc->Entry()->ScreenToClient(wxGetMousePosition());
        *point = uint32_t(uint16_t(int16_t(p.x))) | uint32_t(uint16_t(int16_t(p.y))) << 16;
        return;
    }
    CMainFrame* main = mainFrame();
    CDVNAppDoc* doc = main ? main->currentDocument : nullptr;
    CDVNView* v = doc ? findSketchView(doc) : nullptr;
    if (!v || !v->canvas) return;
    const wxPoint p = v->canvas->ScreenToClient(wxGetMousePosition());
    const Point16 s = ViewPointToSketch(v->core.geom, p.x, p.y);
    *point = uint32_t(uint16_t(s.x)) | uint32_t(uint16_t(s.y)) << 16;
}

void scheduleCommandUpdate(int) {
    CMainFrame* main = mainFrame();
    // The last 0 leaves the drawing to the next paint, so several calls in a row cost one drawing.
    if (main && main->currentDocument) AppDocInvalidateViews(main->currentDocument, 0, 0, 0);
    if (FrontSketch) MenuMarkGroupDirty(kMenuGroupTraces);
}

int fileNameFree(const char16_t* name) {
    CMainFrame* main = mainFrame();
    if (!main || !name) return 1;
    const wxString wanted = WxFromWide(name);
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = static_cast<wxDocument*>(node->GetData());
        // An untitled document is known by its title and a saved one by its path too, so both are
        // compared, without regard to case.
        if (doc->GetTitle().IsSameAs(wanted, false) || doc->GetFilename().IsSameAs(wanted, false)) {
            return 0;
        }
    }
    return 1;
}

// Visits every open document with its front page. The list is taken first: a callback may make
// another sketch current, which must not disturb the walk.
void forEachDocument(UiDocumentFn callback, void* user) {
    CMainFrame* main = mainFrame();
    if (!main || !callback) return;
    std::vector<DocRecord*> docs;
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (doc && doc->core.kdoc) docs.push_back(doc->core.kdoc);
    }
    // The list holds plain pointers, so a callback must not close a document that is still to be
    // visited.
    for (DocRecord* doc : docs) callback(doc, doc->frontPage, user);
}

// The open document whose kernel record is doc, or null.
CDVNAppDoc* openDocumentOf(DocRecord* doc) {
    CMainFrame* main = mainFrame();
    if (!main || !doc) return nullptr;
    wxDocManager* manager = main->GetDocumentManager();
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (d && d->core.kdoc == doc) return d;
    }
    return nullptr;
}

// Copies text into out (capacity units, cut); 0 when there is no room or no text.
int copyOut(const wxString& text, char16_t* out, int capacity) {
    if (!out || capacity < 1) return 0;
    const std::u16string wide = WxToWide(text);
    // One unit is kept for the terminator: a capacity of 8 takes at most 7 units of text.
    const size_t n = std::min(wide.size(), size_t(capacity - 1));
    std::copy(wide.begin(), wide.begin() + std::ptrdiff_t(n), out);
    out[n] = 0;
    return 1;
}

// The name of the open document whose kernel record is doc.
int documentTitle(DocRecord* doc, char16_t* out, int capacity) {
    CDVNAppDoc* d = openDocumentOf(doc);
    return d ? copyOut(d->GetUserReadableName(), out, capacity) : 0;
}

// The path of the document's file; 0 for a document bound to none.
int documentPath(DocRecord* doc, char16_t* out, int capacity) {
    // out is a valid empty string on each failing return, provided it has room for one unit.
    if (out && capacity > 0) out[0] = 0;
    CDVNAppDoc* d = openDocumentOf(doc);
    if (!d || d->GetFilename().empty()) return 0;
    const std::u16string path = WxToWide(d->GetFilename());
    // A path that does not fit is refused and not cut, since a shortened path would name a
    // different file.
    if (int(path.size()) >= capacity) return 0;
    return copyOut(d->GetFilename(), out, capacity);
}

// A linked local document through the application's open road, which reports its failures.
int openDocumentFile(const char* path) {
    auto* app = wxTheApp ? dynamic_cast<CDVNApp*>(wxTheApp) : nullptr;
    if (!app || !path) return 403;
    return app->OpenDocumentFile(path) ? 0 : 403;
}

// A downloaded document; its failures are reported on the way.
int docTemplateOpenStream(int16_t stream, const char16_t* title) {
    CMainFrame* main = mainFrame();
    auto* manager = main ? dynamic_cast<CDvnDocManager*>(main->GetDocumentManager()) : nullptr;
    if (!manager) {
        // The stream was handed over with the call, so it has to be released even when no manager
        // can take it.
        StreamRelease(stream);
        return 403;
    }
    // A failed open has shown its message by now and is returned as 105, the code for a cancelled
    // action.
    return DocTemplateOpenStream(DocTemplateOf(manager), stream, WxFromWide(title ? title : u""))
               ? 0
               : 105;
}

void setSketchTopLeft(Point16 point) {
    SketchRecord* sketch = CurrentSketch;
    if (!sketch) return;
    // The window is shifted and keeps its size: a left edge of 40 moved to 100 shifts both sides
    // by 60.
    Rect16Offset(&sketch->window, point.x - sketch->window.left, point.y - sketch->window.top);
    // Only the page on show scrolls at once. Another page just keeps its new window, and showPage
    // scrolls to it when it comes to the front.
    if (sketch->doc && sketch->doc->owner && sketch == sketch->doc->frontPage) {
        AppDocScrollView(static_cast<CDVNAppDoc*>(sketch->doc->owner), true);
    }
}

void sendMainCommand(uint32_t command) {
    if (CMainFrame* main = mainFrame()) {
        wxCommandEvent event(wxEVT_MENU, CommandIdToToolkit(int(command)));
        // The command is queued and runs after the caller has returned to the event loop, so one
        // that closes the document does not do so under the caller's feet.
        main->GetEventHandler()->AddPendingEvent(event);
    }
}

}  // namespace

namespace {

// A pop-up of the menu backend tracked at a sketch point of the current sketch's view: the point
// minus the sketch's window origin, at the view's zoom, in the view's client area.
int trackPopupAt(HMENU handle, Point16 point, int* command) {
    if (command) *command = 0;
    auto* menus = dynamic_cast<WxMenuBackend*>(MenuBarBackend());
    wxMenu* menu = menus ? menus->MenuOf(handle) : nullptr;
    SketchRecord* sketch = CurrentSketch ? CurrentSketch : FrontSketch;
    auto* view = sketch ? reinterpret_cast<CDVNView*>(sketch->view) : nullptr;
    if (!menu || !view || !view->canvas) return 0;
    const POINT at = ViewSketchToPoint(view->core.geom, point);
    // The pop-up runs an event loop of its own, so the hold covers the time it is open.
    ModalSketchHold hold;
    const int chosen = view->canvas->GetPopupMenuSelectionFromUser(*menu, wxPoint(at.x, at.y));
    // A menu closed without a choice returns 0 and leaves *command at the 0 set on entry.
    if (chosen == wxID_NONE) return 0;
    if (command) *command = WxMenuCommandOf(chosen);
    return 1;
}

// The program's own shown top-level windows, other than the view's frame, that overlap the current
// sketch's view, in the toolkit's order (other programs' windows are not known): the covered part
// in sketch coordinates. *iterator is the position in that order to go on from.
int nextCoveringWindowRect(int* iterator, Rect16* out) {
    SketchRecord* sketch = CurrentSketch ? CurrentSketch : FrontSketch;
    auto* view = sketch ? reinterpret_cast<CDVNView*>(sketch->view) : nullptr;
    if (!iterator || !out || !view || !view->canvas) return 0;
    wxWindow* frame = wxGetTopLevelParent(view->canvas);
    const wxRect viewRect(view->canvas->GetScreenPosition(), view->canvas->GetClientSize());
    int index = 0;
    for (wxWindow* w : wxTopLevelWindows) {
        // Windows handled by earlier calls are skipped. If the third window is the first to
        // overlap, *iterator becomes 3 and the next call goes on with the fourth. A call that
        // returns 0 has come to the end of the list.
        if (index++ < *iterator) continue;
        *iterator = index;
        if (w == frame || !w->IsShown()) continue;
        // The overlap is found in screen pixels, which both windows share, and only its corners
        // are turned into sketch points.
        const wxRect covered = w->GetScreenRect().Intersect(viewRect);
        if (covered.IsEmpty()) continue;
        const wxPoint a = view->canvas->ScreenToClient(covered.GetTopLeft());
        const wxPoint b = view->canvas->ScreenToClient(covered.GetBottomRight());
        const Point16 from = ViewPointToSketch(view->core.geom, a.x, a.y);
        const Point16 to = ViewPointToSketch(view->core.geom, b.x, b.y);
        *out = Rect16{from.x, from.y, to.x, to.y};
        return 1;
    }
    return 0;
}

}  // namespace

ViewCore* DocViewInkView(SketchRecord* sketch) {
    CDVNAppDoc* doc =
        sketch && sketch->doc ? static_cast<CDVNAppDoc*>(sketch->doc->owner) : nullptr;
    CDVNView* view = findSketchView(doc);
    // A view whose canvas has gone gives null too, as ink needs a window to be drawn in.
    return view && view->canvas ? &view->core : nullptr;
}

const LinkDocuments* DocViewLinkDocuments() {
    static const LinkDocuments record = {documentPath, openDocumentFile, docTemplateOpenStream,
                                         RdbBrowserOpenShell};
    return &record;
}

// Sets only the services this module provides and leaves the other entries of the record alone.
// The two functions written in place go from the kernel's document to its shell document and do
// nothing for one without an owner.
void DocViewServicesInto(ShellServices* s) {
    s->MenuBarTrackPopupAt = trackPopupAt;
    s->UiNextCoveringWindowRect = nextCoveringWindowRect;
    s->AppDocClearTraces = clearTraces;
    s->AppDocFadeTraces = fadeTraces;
    s->AppDocFindSketchView = findSketchView;
    s->AppDocShowPage = showPage;
    s->AppDocUpdateViews = updateViews;
    s->ScheduleCommandUpdate = scheduleCommandUpdate;
    s->UiIsFileNameFree = fileNameFree;
    s->ViewSyncSketchRect = syncSketchRect;
    s->UiDocResizeTask = docResizeTask;
    s->UiCurrentViewDrawCtx = currentViewDrawCtx;
    s->UiCursorSketchPoint = cursorSketchPoint;
    s->AppDocPrimaryPort = primaryPort;
    s->AppDocResizeTask = resizeTask;
    s->UiSendMainCommand = sendMainCommand;
    s->UiSetSketchTopLeft = setSketchTopLeft;
    s->UiForEachDocument = forEachDocument;
    s->UiDocumentTitle = documentTitle;
    s->DocRebuildPageTabs = [](DocRecord* kdoc) {
        if (kdoc && kdoc->owner) AppDocRebuildPageTabs(kdoc->owner);
    };
    s->DocUpdateFrameTitles = [](DocRecord* kdoc) {
        if (kdoc && kdoc->owner) AppDocUpdateFrameTitles(kdoc->owner);
    };
}

// ---- hover

void AppHoverFeed(int construct, wxPoint screen, CDVNView* view) {
    // Takes a screen position and sends it to the tool as if the pointer had moved there. The
    // modifier keys are read from the keyboard, because there is no mouse event to ask.
    if (!view || !view->canvas || !FrontSketch) return;
    int mods = wxGetKeyState(WXK_SHIFT) ? kModShift : 0;
    if (wxGetKeyState(WXK_ALT)) mods |= kModAlt;
    const wxPoint p = view->canvas->ScreenToClient(screen);
    const Point16 sp = ViewPointToSketch(view->core.geom, p.x, p.y);
    const int16_t point[2] = {sp.x, sp.y};
    SketchHoldRun(FrontSketch, [&] {
        // A waiting construction gets the point directly with just the extend modifier; otherwise
        // the feed is an ordinary move.
        if (construct) {
            ToolUseConstruct(sp, mods & kModExtend);
        } else {
            trackEntries->move(mods, point);
        }
    });
}

void AppDocRefreshHover(CDVNAppDoc* doc) {
    // Sends a move at the pointer's present place, so what is highlighted fits again after the
    // page changed under a resting pointer.
    if (CDVNView* v = doc ? findSketchView(doc) : nullptr) AppHoverFeed(0, wxGetMousePosition(), v);
}

int DocViewExtentCheckDue(SketchRecord* front) {
    auto* doc = front->doc ? static_cast<CDVNAppDoc*>(front->doc->owner) : nullptr;
    // Due when the sketch has moved since its last paint and no paint is outstanding: painted at
    // step 12 and now at step 15 it is, but not while repaintPending is set. front must not be
    // null.
    return doc && !doc->core.repaintPending && doc->core.motionCountAtPaint < front->motionSteps;
}

void DocViewHoverFeed() {
    static uint32_t lastMotion = 0;
    auto* doc = FrontSketch && FrontSketch->doc ? static_cast<CDVNAppDoc*>(FrontSketch->doc->owner)
                                                : nullptr;
    if (!doc) return;
    const wxPoint pointer = wxGetMousePosition();
    wxWindow* under = wxFindWindowAtPoint(pointer);
    auto* canvas = dynamic_cast<DvnCanvas*>(under);
    CDVNView* candidate = nullptr;
    for (CDVNView* v : doc->Views()) {
        // The canvas under the pointer counts only if it belongs to the front sketch's document;
        // one of another document is treated as outside.
        if (v->canvas && v->canvas == canvas) candidate = v;
    }
    CDVNView* captured = nullptr;
    for (CDVNView* v : doc->Views()) {
        if (v->canvas && v->canvas->HasCapture()) captured = v;
    }
    if (candidate) {
        // During a drag the view holding the capture gets the moves, even with the pointer over a
        // neighbouring view.
        if (captured && captured != candidate) candidate = captured;
        AppHoverFeed(0, pointer, candidate);
        return;
    }
    // Outside the views: a waiting construction gesture follows the pointer, and ends when the
    // primary button goes down anywhere but on a tool bar; after motions the captured view sees
    // the sketch move under the pointer.
    bool refeed = false, construct = false;
    SketchHoldRun(FrontSketch, [&] {
        if (ToolTrack.state == kTrackStateGesture && !captured) {
            refeed = construct = true;
            if (wxGetMouseState().LeftIsDown()) {
                bool overBar = false;
                // The window under the pointer may be a control inside a tool bar, so its parents
                // are searched as well.
                for (wxWindow* w = under; w && !overBar; w = w->GetParent()) {
                    overBar = dynamic_cast<DVNToolBar*>(w) != nullptr;
                }
                if (!overBar) {
                    ActivityEnd(kActivityToolGesture);
                    // refeed stays true, so the ended gesture is followed by an ordinary move and
                    // not by another construction step.
                    construct = false;
                }
            }
        } else if (FrontSketch->motionSteps != lastMotion) {
            // The count is stored even when no view holds the capture, so old motion does not
            // cause a feed later on.
            lastMotion = FrontSketch->motionSteps;
            refeed = captured != nullptr;
        }
    });
    if (refeed) AppHoverFeed(construct ? 1 : 0, pointer, findSketchView(doc));
}

void DocViewCloseWaiting(wxDocManager* manager) {
    if (!manager) return;
    std::vector<CDVNAppDoc*> waiting;
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        // A document that is held again, or still, stays marked and is looked at in the next call.
        if (doc && doc->closeWaits && !SketchHoldNamesDoc(doc->core.kdoc)) waiting.push_back(doc);
    }
    // Closed after the walk: a close takes the document out of the list.
    for (CDVNAppDoc* doc : waiting) manager->CloseDocument(doc);
}

void DocViewRefreshHover() {
    CMainFrame* main = mainFrame();
    // Without a current document there is no hover to bring up to date.
    if (main && main->currentDocument) AppDocRefreshHover(main->currentDocument);
}
