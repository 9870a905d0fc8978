// The print preview window: a panel that takes over the main window's client (documents, palette,
// bars and the menus' use set aside, given back at the end) with the preview bar of template 237
// and the pages drawn as they will print, through the print job, at the zoom state's scale. It
// shows and forwards; the rules are the preview record's (app/printpreview.h). While it shows the
// kernel's idle work is held; the page setup's sheet and the print settings' resolution are the
// device.
#pragma once

#include <cstdint>

class CMainFrame;
class wxWindow;

// The preview command (57609) on the front page: an empty page shows alert 438 and nothing else;
// otherwise the layout is set to "not set up" and the preview takes over the frame. A preview that
// cannot be made shows message 61705. True when the preview shows.
bool PreviewStart(CMainFrame* frame);
// The preview panel while it shows, or null.
wxWindow* PreviewWindow();
// Ends the preview: the hold let go, the kernel's scale neutral, the frame's documents, palette,
// bars and menus back as they were and the front sketch's view repainted. The panel is destroyed
// once the running event is done. Nothing without a preview.
void PreviewEnd();
// A key that reached the main window while the preview shows: Escape ends the preview. True when
// the key was taken; other keys go on to the preview's controls.
bool PreviewKey(int keyCode);
// The main window was resized: the preview fills its client.
void PreviewFit(CMainFrame* frame);

// What the preview shows now (all null and 0 without one): the bar of template 237, the pages'
// area, the first page shown, how many pages are shown, the page count and the zoom state.
struct PreviewShown {
    wxWindow* bar = nullptr;
    wxWindow* pages = nullptr;
    int32_t firstPage = 0;
    int32_t pagesShown = 0;
    int32_t pageCount = 0;
    int32_t zoom = 0;
};
PreviewShown PreviewShownNow();
