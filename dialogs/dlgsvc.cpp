// Forwarders of the dialog services and their interim defaults; see dlgsvc.h.
#include "dialogs/dlgsvc.h"

ParamColorDialogRecord UniColorizeSettings = {0, 0, 0.0, 1.0};
ParamColorDialogRecord TriColorizeSettings = {0, 0, 0.0, 1.0};

namespace {

// INTERIM: the colour dialogs are not built; answers no list, as when out of memory.
uint32_t* colorGetDefaultList() {
    return nullptr;
}
// INTERIM: the colour dialogs are not built; the list is neither kept nor freed.
void colorSetCustomList(uint32_t*) {}
// INTERIM: the custom-colour state is not built; no list is installed.
uint32_t* colorCurrentCustomList() {
    return nullptr;
}
// INTERIM: the transformation settings' switches are not built; nothing to set.
void propSetMarkedFlag(void*, int, int) {}

// INTERIM: the transformation dialogs are not built; they answer Cancel.
int xformDialog(XformDialogRecord*, XformDialogRefresh) {
    return 0;
}
// INTERIM: the colour-by-parameter dialogs are not built; they answer Cancel.
int paramColorDialog(ParamColorDialogRecord*, ParamColorDialogRefresh) {
    return 0;
}
// INTERIM: the custom-transformation edit dialog is not built; it answers Cancel.
int editCustTransDialog(UserStringList*) {
    return 0;
}

const DialogServices kDefault = {
    .ColorGetDefaultList = colorGetDefaultList,
    .ColorSetCustomList = colorSetCustomList,
    .ColorCurrentCustomList = colorCurrentCustomList,
    .PropSetMarkedFlag = propSetMarkedFlag,
    .CTranslateDlg = xformDialog,
    .CRotateDlg = xformDialog,
    .CDilateDlg = xformDialog,
    .CUniColorizeDlg = paramColorDialog,
    .CTriColorizeDlg = paramColorDialog,
    .CEditCustTransDialog = editCustTransDialog,
};

const DialogServices* current = &kDefault;

}  // namespace

const DialogServices* DialogServicesDefault() {
    return &kDefault;
}

const DialogServices* DialogServicesInstall(const DialogServices* services) {
    const DialogServices* old = current;
    current = services ? services : &kDefault;
    return old;
}

uint32_t* ColorGetDefaultList() {
    return current->ColorGetDefaultList();
}
void ColorSetCustomList(uint32_t* list) {
    current->ColorSetCustomList(list);
}
uint32_t* ColorCurrentCustomList() {
    return current->ColorCurrentCustomList();
}
void PropSetMarkedFlag(void* transformSettings, int n, int flag) {
    current->PropSetMarkedFlag(transformSettings, n, flag);
}

bool ColorToRgb(const MfsStyle* style, uint32_t* out) {
    if (style->red <= 0) {
        *out = 0x10000;
        return false;
    }
    auto channel = [](int16_t v) { return uint32_t(v - 1) & 0xFF; };
    *out = channel(style->red) | channel(style->green) << 8 | channel(style->blue) << 16;
    return true;
}
int CTranslateDlg(XformDialogRecord* record, XformDialogRefresh refresh) {
    return current->CTranslateDlg(record, refresh);
}
int CRotateDlg(XformDialogRecord* record, XformDialogRefresh refresh) {
    return current->CRotateDlg(record, refresh);
}
int CDilateDlg(XformDialogRecord* record, XformDialogRefresh refresh) {
    return current->CDilateDlg(record, refresh);
}
int CUniColorizeDlg(ParamColorDialogRecord* record, ParamColorDialogRefresh refresh) {
    return current->CUniColorizeDlg(record, refresh);
}
int CTriColorizeDlg(ParamColorDialogRecord* record, ParamColorDialogRefresh refresh) {
    return current->CTriColorizeDlg(record, refresh);
}
int CEditCustTransDialog(UserStringList* list) {
    return current->CEditCustTransDialog(list);
}
