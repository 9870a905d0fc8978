// The pen's way into a sketch view: the canvas's native widget reports pen and eraser events
// (press, motion, release, leaving proximity) with their pressure axis as packets of the view's
// ink record (app/ink.h). The toolkit does not carry pressure in its mouse events, so the glue
// listens to the widget's generic event signal, which runs before the per-type signals whose
// toolkit handlers stop the emission; it always lets the event go on to the toolkit's mouse
// handling. A view has an ink record when its display's seat has a tablet stylus, or once a pen or
// eraser is added to the seat.
#pragma once

class wxWindow;
struct InkGlue;
struct ViewCore;

// Connects the handlers to the window's widget and to its display's seat for the view's life;
// null when the window has no widget yet. The view's ink record, when there is one, is the glue's.
InkGlue* InkCollectorCreate(wxWindow* window, ViewCore* view);
// Disconnects the handlers, frees the ink record and clears the view's pointer to it; before the
// window's widget is destroyed. Null is ignored.
void InkCollectorDestroy(InkGlue* glue);
