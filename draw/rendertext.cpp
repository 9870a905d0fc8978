// The renderers of texts, buttons, coordinate systems, axes and tables; see rendertext.h.
#include "draw/rendertext.h"

// INTERIM: draws nothing.
void RenderText(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderTextSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCoordSystem(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderCoordSystemSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderAxes(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderButton(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderButtonSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderTable(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}

// INTERIM: draws nothing.
void RenderTableSelected(DrawPort* port, GObj* obj) {
    (void)port;
    (void)obj;
}
