// Forwarders of the documents-and-files services and their defaults; see docsvc.h.
#include "docfile/docsvc.h"

#include "docfile/download.h"
#include "docfile/recentfonts.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tools/menudirty.h"
#include "tools/toolsvc.h"

namespace {

// Stores any nonzero flag as 1 and ignores a null document. For the front document the menu group
// is marked on every call, even when the flag keeps its value.
void docSetModified(DocRecord* doc, int flag) {
    if (!doc) return;
    doc->modified = flag ? 1 : 0;
    // The front document's saved state shows in the menus.
    if (doc == FrontDoc) MenuMarkGroupDirty(kMenuGroupModified);
}

const DocServices kDefault = {
    .DocSetModified = docSetModified,
    .PrefSetDefaults = PrefFillDefaults,
    .PrefLoad = PrefLoadFile,
    .PrefSave = PrefSaveFile,
    .UrlReadThread = InetDownloadThread,
    .RecentListAdd = RecentListAddEntry,
    .RecentListGet = RecentListGetRank,
};

// Starts at the default record and is never set to null, so the forwarders call through it
// unchecked. Only the pointer is kept: an installed record must stay alive until another replaces
// it, with every member that gets called filled in.
const DocServices* current = &kDefault;

}  // namespace

const DocServices* DocServicesDefault() {
    return &kDefault;
}

// Passing the returned record back in restores the earlier state, so nested replacements must be
// undone in reverse order.
const DocServices* DocServicesInstall(const DocServices* services) {
    const DocServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

void DocSetModified(DocRecord* doc, int flag) {
    current->DocSetModified(doc, flag);
}
void PrefSetDefaults(KernelPrefsRecord* prefs, int clearCarried) {
    current->PrefSetDefaults(prefs, clearCarried);
}
void PrefLoad() {
    current->PrefLoad();
}
int PrefSave() {
    return current->PrefSave();
}
void* UrlReadThread(void* argument) {
    return current->UrlReadThread(argument);
}
int RecentListAdd(const FontTableEntry* entry, int sortValue, int key) {
    return current->RecentListAdd(entry, sortValue, key);
}
const RecentFontEntry* RecentListGet(int rank) {
    return current->RecentListGet(rank);
}
