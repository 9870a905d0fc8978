// Forwarders of the documents-and-files services and their interim defaults; see docsvc.h.
#include "docfile/docsvc.h"

#include "docfile/download.h"
#include "kernel/textstyle.h"

KernelPrefsRecord KernelPrefs;

namespace {

// INTERIM: documents are not built; there is no modified flag to set.
void docSetModified(DocRecord*, int) {}

// INTERIM: the settings' defaults without the colour scheme (colours stay 0) or the desktop's
// resolution (100 pixels per inch).
void prefSetDefaults(KernelPrefsRecord* prefs, int) {
    if (!prefs) return;
    *prefs = KernelPrefsRecord{};
    DocSettingsBlock& s = prefs->settings;
    s.labelMeasured = 1;
    s.textPaletteOnEdit = 1;
    s.italicMathLabels = 1;
    s.parametersEditable = 1;
    s.restyleExisting = 1;
    for (int i = 0; i < 6; ++i) TextStyleDefaults(&s.textStyles[i], i);
    s.recolourOnChange = 1;
    s.randomInteriors = 1;
    s.precisions[0] = s.precisions[1] = s.precisions[2] = 2;
    s.distanceUnit = 1;
    s.angleUnit = 1;
    prefs->slowBackgroundTick = 1;
    prefs->resolution = 100;
    prefs->unitFactors[0] = 1.0;
    prefs->unitFactors[1] = prefs->resolution / 2.54;
    prefs->unitFactors[2] = prefs->resolution;
    prefs->creationStyles[0] = prefs->creationStyles[1] = prefs->creationStyles[2] = 2;
}

// INTERIM: the preferences file is not built; nothing is read.
void prefLoad() {}

// INTERIM: the preferences file is not built; nothing is written.
int prefSave() {
    return 0;
}

// INTERIM: the recently used fonts are not built; nothing is remembered.
int recentListAdd(const FontTableEntry*, int, int) {
    return 0;
}

// INTERIM: the recently used fonts are not built; the list is empty.
const RecentFontEntry* recentListGet(int) {
    return nullptr;
}

const DocServices kDefault = {
    .DocSetModified = docSetModified,
    .PrefSetDefaults = prefSetDefaults,
    .PrefLoad = prefLoad,
    .PrefSave = prefSave,
    .UrlReadThread = InetDownloadThread,
    .RecentListAdd = recentListAdd,
    .RecentListGet = recentListGet,
};

const DocServices* current = &kDefault;

}  // namespace

const DocServices* DocServicesDefault() {
    return &kDefault;
}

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
