// Forwarders of the dialog services and their interim defaults; see dlgsvc.h.
#include "dialogs/dlgsvc.h"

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

const DialogServices kDefault = {
    .ColorGetDefaultList = colorGetDefaultList,
    .ColorSetCustomList = colorSetCustomList,
    .ColorCurrentCustomList = colorCurrentCustomList,
    .PropSetMarkedFlag = propSetMarkedFlag,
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
