// The status line's start-up and shut-down state; see status.h.
#include "tools/status.h"

#include "kernel/heap.h"
#include "tools/toolsvc.h"

// INTERIM: only the reset of the one provider record; the status providers and prompts are not
// built.
void StatusTextReset() {
    StatusLine.callback = nullptr;
    StatusLine.dirty = 1;
}

// INTERIM: frees the cached text of the one provider record; nothing else is cached yet.
void StatusTextFree() {
    KernelFree(StatusLine.text);
    StatusLine.text = nullptr;
}
