// GTK, GDK's X11 part and Xlib before the layer's headers.
// GoogleTest first: Xlib defines None, which GoogleTest uses as a name.
#include <gtest/gtest.h>

// The order of these includes is the subject of the test.
// clang-format off
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "plat/call_log.h"
#include "plat/clock.h"
#include "plat/dib.h"
#include "plat/gdi.h"
#include "plat/gdi_host.h"
#include "plat/gdiplus.h"
#include "plat/global_mem.h"
#include "plat/image_codec.h"
#include "plat/resources.h"
#include "plat/shellpath.h"
#include "plat/system.h"
#include "plat/textconv.h"
#include "plat/win_types.h"
// clang-format on
#include "tests/plat/headers_probe.inc"

TEST(PlatHeaders, ToolkitBeforeLayer) {
    ProbeHeaders();
}
