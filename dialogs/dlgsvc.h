// The dialog services that the kernel calls: custom colours and the marked switches of the
// transformation settings. Like the shell's record, this one compiles into the engine and the
// shell installs its own at start-up. Records change only on the user-interface thread.
#pragma once

#include <cstdint>

struct DialogServices {
    uint32_t* (*ColorGetDefaultList)();
    void (*ColorSetCustomList)(uint32_t* list);
    uint32_t* (*ColorCurrentCustomList)();
    void (*PropSetMarkedFlag)(void* transformSettings, int n, int flag);
};

const DialogServices* DialogServicesDefault();
const DialogServices* DialogServicesInstall(const DialogServices* services);

// A new kernel block of 17 words: count 16, then the sixteen default custom colours; null when
// out of memory.
uint32_t* ColorGetDefaultList();
// Frees the installed list, copies at most 16 colours of list into the custom colours and keeps
// list (null keeps the colours and installs none).
void ColorSetCustomList(uint32_t* list);
// The installed custom-colour list {count, colours}, or null. New interiors draw their random
// colours from it.
uint32_t* ColorCurrentCustomList();
// Sets or clears the marked switches of the transformation settings that belong to marked-object
// slot n + 2.
void PropSetMarkedFlag(void* transformSettings, int n, int flag);
