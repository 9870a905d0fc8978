// The pen's way into a sketch view; see inkglue.h.
#include "app/inkglue.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include "app/ink.h"
#include "app/viewcore.h"

// Turns GDK events from a pen or eraser into InkPenEvent calls on a view's ink record.
// InkCollectorCreate connects one handler to the canvas widget and one to the seat, both with the
// glue as their data, so the glue must outlive the connections. The record is made once a stylus
// is known, and until then the event handler ignores what it gets. The glue owns the record and
// the view borrows it, so InkCollectorDestroy disconnects first, then clears the view's pointer
// and frees the record.
struct InkGlue {
    GtkWidget* widget;     // the canvas's native widget
    GdkSeat* seat;         // its display's seat
    gulong eventHandler;   // on widget
    gulong deviceHandler;  // on seat
    ViewCore* view;        // the view the packets go to
    InkRecord* record;     // owned; the view's ink record
};

namespace {

bool isPen(GdkDevice* device) {
    if (!device) return false;
    const GdkInputSource source = gdk_device_get_source(device);
    return source == GDK_SOURCE_PEN || source == GDK_SOURCE_ERASER;
}

void ensureRecord(InkGlue* glue) {
    // Runs for each pen device added, but makes one record. If the allocation fails, both pointers
    // stay null and the next device tries again.
    if (glue->record) return;
    glue->record = InkRecordCreate();
    glue->view->ink = glue->record;
}

void onDeviceAdded(GdkSeat*, GdkDevice* device, gpointer data) {
    if (isPen(device)) ensureRecord(static_cast<InkGlue*>(data));
}

gboolean onEvent(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* glue = static_cast<InkGlue*>(data);
    // The source device is the physical one; the event's own device may be the seat's shared
    // pointer, which does not tell a pen from a mouse.
    if (!glue->record || !isPen(gdk_event_get_source_device(event))) return FALSE;
    InkPenAction action;
    guint button = 0;
    switch (gdk_event_get_event_type(event)) {
        case GDK_BUTTON_PRESS:
            // Button 1 is the tip's contact; other buttons on the pen do not draw.
            if (!gdk_event_get_button(event, &button) || button != 1) return FALSE;
            action = InkPenAction::Press;
            break;
        case GDK_BUTTON_RELEASE:
            if (!gdk_event_get_button(event, &button) || button != 1) return FALSE;
            action = InkPenAction::Release;
            break;
        case GDK_MOTION_NOTIFY:
            action = InkPenAction::Motion;
            break;
        case GDK_PROXIMITY_OUT:
            action = InkPenAction::ProximityOut;
            break;
        default:
            return FALSE;
    }
    double x = 0, y = 0, axis = 0;
    gdk_event_get_coords(event, &x, &y);
    // False when the device has no pressure axis; the packet then gets the fixed pressure.
    const bool pressure = gdk_event_get_axis(event, GDK_AXIS_PRESSURE, &axis);
    InkPenEvent(glue->record, action, x, y, pressure ? &axis : nullptr);
    return FALSE;
}

}  // namespace

InkGlue* InkCollectorCreate(wxWindow* window, ViewCore* view) {
    GtkWidget* widget = window ? window->GetHandle() : nullptr;
    if (!widget || !view) return nullptr;
    auto* glue = new InkGlue{widget, nullptr, 0, 0, view, nullptr};
    gtk_widget_add_events(widget, GDK_PROXIMITY_OUT_MASK);
    glue->eventHandler = g_signal_connect(widget, "event", G_CALLBACK(onEvent), glue);
    glue->seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (glue->seat) {
        // The reference keeps the seat alive until its handler has been disconnected.
        g_object_ref(glue->seat);
        glue->deviceHandler =
            g_signal_connect(glue->seat, "device-added", G_CALLBACK(onDeviceAdded), glue);
        // A stylus already present sends no device-added signal, so it is looked for here.
        if (gdk_seat_get_capabilities(glue->seat) & GDK_SEAT_CAPABILITY_TABLET_STYLUS)
            ensureRecord(glue);
    }
    return glue;
}

void InkCollectorDestroy(InkGlue* glue) {
    if (!glue) return;
    g_signal_handler_disconnect(glue->widget, glue->eventHandler);
    if (glue->seat) {
        g_signal_handler_disconnect(glue->seat, glue->deviceHandler);
        g_object_unref(glue->seat);
    }
    // The view's pointer is cleared only if it is still this glue's record.
    if (glue->view->ink == glue->record) glue->view->ink = nullptr;
    InkRecordFree(glue->record);
    delete glue;
}
