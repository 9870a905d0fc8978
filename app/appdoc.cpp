// The sketch document on the toolkit: its creation, the open and save roads with their dialogs
// and questions, and the close that waits for a modal loop; the document manager and the
// program's document template; see docview.h.
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "app/docview.h"
#include "app/filedlg.h"
#include "app/fileprompt.h"
#include "app/modalbracket.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/fileops.h"
#include "docfile/stream.h"
#include "docfile/webexport.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/restable.h"
#include "kernel/sketchhold.h"
#include "tools/activity.h"

wxIMPLEMENT_DYNAMIC_CLASS(CDVNAppDoc, wxDocument);

namespace {

constexpr int kStringOpenFailed = 61697;
constexpr int kStringNewDocumentFailed = 61700;  // "Prekinuto kreiranje prazne datoteke."
constexpr int kStringSaveFailed = 61698;
constexpr int kStringOpen = 61440;
constexpr int kStringFileOfOtherDocument = 1706;  // a save onto another open document's file

wxString loadString(int id) {
    char16_t buffer[256];
    const int n = ResLoadString(uint32_t(id), buffer, 256);
    return WxFromWide(std::u16string(buffer, size_t(n > 0 ? n : 0)));
}

bool makeAlways(DocMakePart) {
    return true;
}
DocMakeGate makeGate = makeAlways;

// Message 61700 in the program's message box.
void showCreationFailed() {
    const std::u16string text = WxToWide(loadString(kStringNewDocumentFailed));
    UiMessageBox(kMsgBoxOk, text.c_str(), nullptr, 0, nullptr);
}

}  // namespace

DocMakeGate DocMakeGateInstall(DocMakeGate gate) {
    const DocMakeGate previous = makeGate;
    makeGate = gate ? gate : makeAlways;
    return previous;
}

bool DocMakeAllowed(DocMakePart part) {
    return makeGate(part);
}

// ---- the document

CDVNAppDoc::~CDVNAppDoc() {
    if (CMainFrame* main = AppMainWindow(); main && main->currentDocument == this) {
        AppDocActivate(this, false);
    }
    AppDocCoreFree(&core);
}

SketchRecord* CDVNAppDoc::Front() const {
    return core.kdoc ? core.kdoc->frontPage : nullptr;
}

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
    return (flags & wxDOC_NEW) ? wxDocument::OnCreate(path, flags) : true;
}

void CDVNAppDoc::OnChangedViewList() {
    if (autoDelete) wxDocument::OnChangedViewList();
}

bool CDVNAppDoc::OnNewDocument() {
    if (!wxDocument::OnNewDocument()) return false;
    if (!AppDocCoreNew(&core, this)) return false;
    // The kernel's next untitled name, not the toolkit's.
    char16_t name[kDocNameCapacity];
    DocMakeUntitledName(name);
    SetTitle(WxFromWide(name));
    for (CDVNView* v : Views()) v->InitialUpdate();
    return true;
}

namespace {

// Another open document bound to the file (its path, or the same device and inode), or null:
// one opened from the file not as a copy (also when the file is read-only, so not writable
// through it) or saved to it. A new document or a copy has a name but no file: it holds none.
CDVNAppDoc* fileOpenElsewhere(CDVNAppDoc* self, const wxString& path) {
    CMainFrame* main = AppMainWindow();
    if (!main || !main->GetDocumentManager()) return nullptr;
    const std::string target = path.utf8_string();
    for (wxList::compatibility_iterator node =
             main->GetDocumentManager()->GetDocuments().GetFirst();
         node; node = node->GetNext()) {
        auto* other = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (!other || other == self || !other->GetDocumentSaved() || other->GetFilename().empty())
            continue;
        if (AppDocSameFile(other->GetFilename().utf8_string(), target)) return other;
    }
    return nullptr;
}

// The reader's own message in a plain box, then freed.
void showReaderMessage(char16_t* message) {
    if (!message) return;
    const MessageBoxScope scope;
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
    const int code =
        AppDocCoreOpen(&core, this, path.c_str(), stream,
                       stream ? 0 : fileOpenElsewhere(this, filename) != nullptr, &message);
    if (code != 0 && !message) {
        // A file that is not there, a folder or one without read permission: it cannot be opened.
        if (code == kFileNotFound || code == kFileAccessDenied) {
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
    if (!stream) {
        SetFilename(filename, true);
        SetDocumentSaved(true);
    }
    Modify(false);
    for (CDVNView* v : Views()) v->InitialUpdate();
    showReaderMessage(message);
    return true;
}

// The save procedure for the document forms (save types 0 to 2): a temporary file beside the
// target replaces it only when complete (AppDocCoreSave). Returns false for 20 and above and when
// the user cancelled, else true after the alert of a warning.
bool CDVNAppDoc::OnSaveDocument(const wxString& filename) {
    // A text edited in place is committed first: the file holds what the page shows, never the
    // text hidden under its editor with the words it had before the edit.
    if (core.kdoc)
        for (int i = 0; i < core.kdoc->lists[kDocPages].count; ++i)
            ActivityEndTextEditOf(DocSketchAt(core.kdoc, i));
    if (core.saveType == kSaveTypeWebPage) {
        core.saveType = kSaveTypeNormal;
        return saveWebPage(filename);
    }
    if (core.saveType == kSaveTypePicture) return savePicture(filename);
    if (core.saveType > kSaveTypeNormal) {
        core.saveType = kSaveTypeNormal;
        const MessageBoxScope scope;
        wxMessageBox(loadString(kStringSaveFailed), "Dorvane", wxOK | wxICON_EXCLAMATION);
        return false;
    }
    int code = 0;
    {
        wxBusyCursor wait;
        code = AppDocCoreSave(&core, WxToWide(filename).c_str());
    }
    if (code == kDocCancelled) return false;
    // A lossy save was asked about before its file replaced the target.
    if (code != 0 && !DocIoSaveLoses(code)) AlertShowSaveError(code, 0);
    if (!AppDocSaveSucceeded(code)) return false;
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
    if (!address.empty()) {
        if (AlertAskConfirm(0, code, 0)) {
            const int opened = UiOpenUrl(nullptr, address.c_str(), kLinkOriginLocal);
            if (opened != 0) AlertShowError(opened, 0);
        }
    } else if (code != 0) {
        AlertShowSaveError(code, 0);
    }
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
    if (code != 0) AlertShowSaveError(code, 0);
    AppDocInvalidateViews(this, 0, 0, 1);
    return code < 20;
}

void CDVNAppDoc::ExportWebPage() {
    const int previous = core.saveType;
    core.saveType = kSaveTypeWebPage;
    DoSave(wxString(), true);
    core.saveType = previous;
}

bool CDVNAppDoc::IsModified() const {
    return !closing && core.kdoc && DocHasUnsavedChanges(core.kdoc);
}

bool CDVNAppDoc::Close() {
    if (SketchHoldNamesDoc(core.kdoc)) {
        closeWaits = true;
        return false;
    }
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
    const MessageBoxScope scope;
    return wxMessageBox(WxFromWide(q.text), "Dorvane", style, parent);
}

SaveQuestionShow saveQuestionShow = askWithMessageBox;

}  // namespace

SaveQuestionShow SaveQuestionInstall(SaveQuestionShow show) {
    const SaveQuestionShow previous = saveQuestionShow;
    saveQuestionShow = show ? show : askWithMessageBox;
    return previous;
}

// The program never makes its exit uncancellable, so the question always offers Cancel.
bool CDVNAppDoc::OnSaveModified() {
    if (!IsModified()) return true;
    const SaveQuestion q = AppDocSaveQuestion(core.boundToFile, WxToWide(GetFilename()),
                                              WxToWide(GetUserReadableName()), false);
    if (q.offersCancel && primary && primary->Frame()) primary->Frame()->Activate();
    switch (saveQuestionShow(q, primary ? primary->canvas : nullptr)) {
        case wxYES:
            return Save();
        case wxNO:
            closing = true;
            return true;
        default:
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
        if (templ->IsVisible()) return templ;
    }
    return nullptr;
}

wxDocTemplate* CDvnDocManager::SelectDocumentPath(wxDocTemplate** templates, int noTemplates,
                                                  wxString& path, long, bool) {
    if (noTemplates < 1) return nullptr;
    const std::vector<std::string> chosen = askOpenPaths();
    if (chosen.empty()) return nullptr;
    path = wxString::FromUTF8(chosen.front());
    return templates[0];
}

SaveFileAsk SaveFileAskInstall(SaveFileAsk ask) {
    const SaveFileAsk previous = saveFileAsk;
    saveFileAsk = ask;
    return previous;
}

bool CDVNAppDoc::Save() {
    return DoSave(core.boundToFile ? GetFilename() : wxString(), true);
}

bool CDVNAppDoc::SaveAs() {
    return DoSave(wxString(), true);
}

// A failed save leaves any file it was to replace as it was (the new file replaces it only when
// complete), so nothing is deleted after a failure.
bool CDVNAppDoc::DoSave(const wxString& path, bool replace) {
    wxString name = path;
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
        if (name.empty()) {
            core.saveType = kSaveTypeNormal;
            return false;
        }
        const bool webPageFilter = filter == 4;
        FilePromptRemember(name.utf8_string(), webPageFilter);
        core.saveType = FilePromptSaveType(filters, name.utf8_string(), filter);
        if (core.saveType == kSaveTypeNormal) core.openedFormat = 2;
    }
    // Another open document's file is not written over: that document would then count as saved
    // with its page on disk nowhere. The user closes it first; nothing changes.
    if (CDVNAppDoc* other = fileOpenElsewhere(this, name)) {
        core.saveType = kSaveTypeNormal;
        wxString text = loadString(kStringFileOfOtherDocument);
        text.Replace("%1", other->GetUserReadableName());
        text.Replace("%2", name);
        const std::u16string wide = WxToWide(text);
        UiMessageBox(kMsgBoxOk, wide.c_str(), nullptr, 0, nullptr);
        return false;
    }
    const int type = core.saveType;
    const bool wasBound = core.boundToFile;
    const bool saved = OnSaveDocument(name);
    core.saveType = kSaveTypeNormal;
    if (!AppDocSaveRebinds(replace, type, saved)) {
        core.boundToFile = wasBound;
        return saved;
    }
    core.boundToFile = true;
    if (name != GetFilename()) {
        SetTitle(wxFileNameFromPath(name));
        SetFilename(name, true);
        AppDocUpdateFrameTitles(this);
    }
    SetDocumentSaved(true);
    return true;
}

// ---- the document manager

wxDocument* CDvnDocManager::CreateDocument(const wxString& path, long flags) {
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
            doc = app->OpenDocumentFile(one);
        } else if ((doc = ReadDocument(wxString::FromUTF8(one))) && !ShowDocument(doc)) {
            doc = nullptr;
        }
        if (doc) last = doc;
    }
    return last;
}

CDVNAppDoc* CDvnDocManager::ReadDocument(const wxString& path) {
    wxList::compatibility_iterator first = GetTemplates().GetFirst();
    if (!first) return nullptr;
    // The program's documents are known by their content, whatever the name: the one template.
    auto* temp = static_cast<wxDocTemplate*>(first->GetData());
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
    AddFileToHistory(path);
    return own;
}

wxDocTemplate* DocTemplateCreate(wxDocManager* manager) {
    const DocTemplateStrings strings = FilePromptDocTemplate();
    return new wxDocTemplate(
        manager, wxString::FromUTF8(strings.filterName),
        wxString::FromUTF8("*" + strings.extension), wxEmptyString,
        wxString::FromUTF8(strings.extension.substr(1)), wxString::FromUTF8(strings.documentName),
        wxString::FromUTF8(strings.documentName), CLASSINFO(CDVNAppDoc), CLASSINFO(CDVNView));
}

wxDocTemplate* DocTemplateOf(wxDocManager* manager) {
    wxList::compatibility_iterator first = manager ? manager->GetTemplates().GetFirst() : nullptr;
    return first ? static_cast<wxDocTemplate*>(first->GetData()) : nullptr;
}

CDVNAppDoc* DocTemplateOpenStream(wxDocTemplate* temp, int16_t stream, const wxString& name) {
    wxDocument* doc = temp ? temp->CreateDocument(wxString(), wxDOC_SILENT) : nullptr;
    auto* own = dynamic_cast<CDVNAppDoc*>(doc);
    if (!own) {
        if (doc) doc->DeleteAllViews();
        StreamRelease(stream);
        showCreationFailed();
        return nullptr;
    }
    own->SetDocumentName(temp->GetDocumentName());
    {
        wxBusyCursor wait;
        if (!own->OpenWith(name, stream)) {
            own->DeleteAllViews();
            return nullptr;
        }
    }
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
        if (doc->GetDocumentTemplate() == temp && doc->IsModified()) return true;
    }
    return false;
}

bool CDvnDocManager::ShowDocument(CDVNAppDoc* doc) {
    wxDocTemplate* temp = doc->GetDocumentTemplate();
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
    for (CDVNView* v : doc->Views()) v->InitialUpdate();
    doc->Activate();
    return true;
}

// ---- closes that waited

void DocViewCloseWaiting(wxDocManager* manager) {
    if (!manager) return;
    std::vector<CDVNAppDoc*> waiting;
    for (wxList::compatibility_iterator node = manager->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        auto* doc = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData()));
        if (doc && doc->closeWaits && !SketchHoldNamesDoc(doc->core.kdoc)) waiting.push_back(doc);
    }
    // Closed after the walk: a close takes the document out of the list.
    for (CDVNAppDoc* doc : waiting) manager->CloseDocument(doc);
}
