// The stacking of the display's top-level windows as the X server holds it, for window tests that
// run with no window manager. Include it after every other header: the X macros (None, Bool)
// would break the headers that follow it.
#pragma once

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

// The X window of a toolkit window (0: none, or not an X window).
inline Window xidOf(GtkWidget* widget) {
    GdkWindow* w = widget ? gtk_widget_get_window(widget) : nullptr;
    return w && GDK_IS_X11_WINDOW(w) ? gdk_x11_window_get_xid(w) : 0;
}

// The place of a window among the root's children, bottom first (-1: not there).
inline int stackIndex(Window window) {
    Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int found = -1;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i)
            if (children[i] == window) found = int(i);
        XFree(children);
    }
    return found;
}
