// Metafile group markers; see emfgroup.h.
#include "draw/emfgroup.h"

#include "draw/drawport.h"
#include "kernel/rect16.h"
#include "plat/call_log.h"

// INTERIM: EmfGroupBegin: the comment record is not written; the call goes to the call log.
void EmfGroupBegin(DrawPort* port, const Rect16* rect) {
    const int previous = DrawPortSetMode(1, port);
    plat::LogCall(
        "EmfGroupBegin", port,
        {double(rect->left), double(rect->top), double(rect->right), double(rect->bottom)});
    DrawPortSetMode(previous, port);
}

// INTERIM: EmfGroupEnd: the comment record is not written; the call goes to the call log.
void EmfGroupEnd(DrawPort* port) {
    const int previous = DrawPortSetMode(1, port);
    plat::LogCall("EmfGroupEnd", port, {});
    DrawPortSetMode(previous, port);
}
