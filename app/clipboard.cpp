// The desktop clipboard through the toolkit; see clipboard.h.
//
// Writing goes through the toolkit's clipboard on the CLIPBOARD selection: one copy is one
// composite data object, set once, so other programs see one change per copy. The program's six
// format names are registered as data formats of exactly those names, which become X11 targets
// of the same names, so two running copies of the program exchange them. Reading asks the
// selection's owner for one target at a time through GTK's clipboard, which waits in a nested
// loop; the owner may be this process, whose toolkit answers inside that loop.
#include "app/clipboard.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/clipcore.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "docfile/prefs.h"
#include "draw/clippicture.h"
#include "kernel/gobj.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "kernel/sketchhold.h"
#include "plat/fileio.h"
#include "tools/editcmd.h"

namespace {

std::vector<std::string> lastTargets;
gulong ownerChangeHandler = 0;

// The format ids, registered on first use and kept for the program's life.
const wxDataFormat& clipFormat(int slot) {
    static const wxDataFormat formats[kClipFormatCount] = {
        wxDataFormat(ClipFormatNames[0]), wxDataFormat(ClipFormatNames[1]),
        wxDataFormat(ClipFormatNames[2]), wxDataFormat(ClipFormatNames[3]),
        wxDataFormat(ClipFormatNames[4]), wxDataFormat(ClipFormatNames[5]),
    };
    return formats[slot];
}

wxCustomDataObject* bytesObject(const wxDataFormat& format, const void* data, size_t size) {
    auto* object = new wxCustomDataObject(format);
    object->SetData(size, data);
    return object;
}

// The put of UiClipboardPutText: the text joins the copy's composite as the desktop's text.
std::function<bool(const std::u16string&)> textInto(wxDataObjectComposite* composite) {
    return [composite](const std::u16string& text) {
        composite->Add(new wxTextDataObject(WxFromWide(text)));
        return true;
    };
}

GtkClipboard* desktopClipboard() {
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

// The user's input that arrives while the clipboard is read, held back until the read ends.
std::vector<GdkEvent*> heldInput;
int waitDepth = 0;

bool isUserInput(GdkEventType type) {
    switch (type) {
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_MOTION_NOTIFY:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_DELETE:
        case GDK_DRAG_ENTER:
        case GDK_DRAG_LEAVE:
        case GDK_DRAG_MOTION:
        case GDK_DROP_START:
            return true;
        default:
            return false;
    }
}

// The toolkit's own dispatch, as when no wait runs.
void passEvent(GdkEvent* event, gpointer) {
    gtk_main_do_event(event);
}

void holdInput(GdkEvent* event, gpointer) {
    if (isUserInput(event->type))
        heldInput.push_back(gdk_event_copy(event));
    else
        gtk_main_do_event(event);
}

// One wait for the selection's owner. Its nested loop runs the windows' own events and idle
// passes but holds the user's input back until the outermost wait ends, so no command (a close
// of the page being pasted into, another paste) runs in the middle of a read. The current sketch
// is held across it.
class ClipboardWait {
  public:
    ClipboardWait() {
        if (waitDepth++ == 0) gdk_event_handler_set(holdInput, nullptr, nullptr);
    }
    ~ClipboardWait() {
        if (--waitDepth > 0) return;
        gdk_event_handler_set(passEvent, nullptr, nullptr);
        // Back to the queue in the order typed, behind what the wait left there.
        std::vector<GdkEvent*> held;
        held.swap(heldInput);
        for (GdkEvent* event : held) {
            gdk_event_put(event);
            gdk_event_free(event);
        }
    }
    ClipboardWait(const ClipboardWait&) = delete;
    ClipboardWait& operator=(const ClipboardWait&) = delete;

  private:
    ModalSketchHold hold_;
};

// Opens the toolkit's clipboard on the CLIPBOARD selection, sets the composite (taken over
// whatever happens) and closes it. True when the clipboard took it.
bool setComposite(wxDataObjectComposite* composite) {
    wxTheClipboard->UsePrimarySelection(false);
    if (!wxTheClipboard->Open()) {
        delete composite;
        return false;
    }
    const bool accepted = wxTheClipboard->SetData(composite);
    wxTheClipboard->Close();
    return accepted;
}

// After the program's own change the kernel hears at once what the clipboard now offers; a
// probe from the owner change follows and finds nothing new.
void scheduleProbe() {
    if (wxTheApp) wxTheApp->CallAfter([] { ClipProbeFormats(); });
}

void ownerChanged(GtkClipboard*, GdkEvent*, gpointer) {
    scheduleProbe();
}

int clipCopySelection(ClipCopyRequest* request) {
    std::unique_ptr<uint8_t, void (*)(void*)> payload(request->payload, KernelFree);
    request->payload = nullptr;
    auto* composite = new wxDataObjectComposite;
    bool any = false;
    if (payload) {
        const std::vector<uint8_t> block =
            ClipBlockBuild(request->values, payload.get(), request->payloadLength);
        composite->Add(bytesObject(clipFormat(kClipScript500), block.data(), block.size()), true);
        any = true;
    }
    if (request->picture) {
        // A lone picture goes as its own image with its genus marker; a picture whose image
        // cannot be had goes as the picture of its place on the screen.
        std::vector<uint8_t> png;
        char marker = 0;
        if (ClipPictureOfObject(request->picture, &png, &marker)) {
            composite->Add(bytesObject(clipFormat(kClipPng), png.data(), png.size()), true);
            composite->Add(bytesObject(wxDataFormat(kClipPngMime), png.data(), png.size()));
            if (marker) {
                const std::vector<uint8_t> bytes = ClipGenusMarker(marker);
                const int slot = marker == 'b' ? kClipDrawingGenus : kClipPictureGenus;
                composite->Add(bytesObject(clipFormat(slot), bytes.data(), bytes.size()));
            }
            any = true;
            Rect16SetEmpty(&request->bounds);
        } else {
            request->bounds = request->picture->bounds;
        }
    }
    if (!Rect16IsEmpty(&request->bounds) && CurrentSketch) {
        // The picture of the copied area, at the clipboard bitmap scale, as opaque PNG.
        const int scale = std::clamp(int(KernelPrefs.clipboardScale), 1, 8);
        std::vector<uint8_t> png;
        if (ClipMakePng(CurrentSketch, request->bounds, scale, &png)) {
            composite->Add(bytesObject(wxDataFormat(kClipPngMime), png.data(), png.size()));
            any = true;
        }
    }
    if (UiClipboardPutText(request->text, request->textLength, textInto(composite))) any = true;
    payload.reset();
    if (!any) {
        delete composite;
        return 0;
    }
    const bool accepted = setComposite(composite);
    if (accepted) scheduleProbe();
    return accepted ? 1 : 0;
}

uint8_t* clipReadSketchData(int* older, uint32_t* length, int32_t values[2]) {
    *older = 0;
    *length = 0;
    values[0] = values[1] = 0;
    std::vector<uint8_t> block = ClipboardReadTarget(ClipFormatNames[kClipScript500]);
    if (block.empty()) {
        block = ClipboardReadTarget(ClipFormatNames[kClipScript400]);
        if (block.empty()) return nullptr;
        *older = 1;
    }
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!ClipBlockParse(block.data(), block.size(), values, &data, &size)) return nullptr;
    auto* out = static_cast<uint8_t*>(KernelAlloc(size ? size : 1, 0));
    if (!out) return nullptr;
    if (size) std::memcpy(out, data, size);
    *length = size;
    return out;
}

int clipPutData(const char* text, uint32_t textLength, const uint8_t* formula,
                uint32_t formulaLength) {
    auto* composite = new wxDataObjectComposite;
    bool any = false;
    if (formula && formulaLength) {
        std::vector<uint8_t> bytes(formula, formula + formulaLength);
        bytes.push_back(0);
        composite->Add(bytesObject(clipFormat(kClipMfs), bytes.data(), bytes.size()), true);
        any = true;
    }
    if (UiClipboardPutText(text, textLength, textInto(composite))) any = true;
    if (!any) {
        delete composite;
        return 0;
    }
    const bool accepted = setComposite(composite);
    if (accepted) scheduleProbe();
    return accepted ? 1 : 0;
}

int clipGetData(int kind, uint8_t** out, uint32_t* size, int* codePage) {
    *out = nullptr;
    *size = 0;
    std::vector<uint8_t> bytes;
    if (kind == kClipKindUnicode || kind == kClipKindNarrow) {
        bytes = ClipboardReadTarget("UTF8_STRING");
        if (bytes.empty()) bytes = ClipboardReadTarget("text/plain;charset=utf-8");
        if (bytes.empty()) {
            ClipboardWait wait;
            if (gchar* text = gtk_clipboard_wait_for_text(desktopClipboard())) {
                bytes.assign(text, text + std::strlen(text));
                g_free(text);
            }
        }
    } else if (kind == kClipKindFormula) {
        bytes = ClipboardReadTarget(ClipFormatNames[kClipMfs]);
        // The writer's zero byte ends the formula.
        if (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    } else {
        return 101;
    }
    return ClipGetDataFromBytes(kind, bytes.data(), bytes.size(), out, size, codePage);
}

// The clipboard's target names, read now (one request).
std::vector<std::string> readTargets() {
    std::vector<std::string> names;
    GdkAtom* atoms = nullptr;
    gint count = 0;
    ClipboardWait wait;
    if (gtk_clipboard_wait_for_targets(desktopClipboard(), &atoms, &count) && atoms) {
        for (gint i = 0; i < count; ++i) {
            gchar* name = gdk_atom_name(atoms[i]);
            if (name) names.emplace_back(name);
            g_free(name);
        }
        g_free(atoms);
    }
    return names;
}

// The bytes of the first local image file a URI list names.
std::vector<uint8_t> imageFileOfUriList(const std::vector<uint8_t>& list) {
    constexpr uint64_t kLargestFile = 64 << 20;
    const std::string text(list.begin(), list.end());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
        if (!path) continue;
        std::vector<uint8_t> bytes;
        // A named pipe or a device among the names is passed over at once.
        if (!plat::FileReadRegular(path, kLargestFile, kLargestFile, &bytes)) bytes.clear();
        g_free(path);
        if (!bytes.empty()) return bytes;
    }
    return {};
}

uint8_t* clipReadPicture(uint32_t* length, int* kind) {
    *length = 0;
    const std::vector<std::string> targets = readTargets();
    *kind = ClipAvailabilityFromTargets(targets).genus;
    const auto offered = [&](const std::string& t) {
        return std::find(targets.begin(), targets.end(), t) != targets.end();
    };
    std::vector<uint8_t> bytes;
    if (offered(ClipFormatNames[kClipPng])) bytes = ClipboardReadTarget(ClipFormatNames[kClipPng]);
    if (bytes.empty() && offered(kClipPngMime)) bytes = ClipboardReadTarget(kClipPngMime);
    for (const std::string& t : targets) {
        if (!bytes.empty()) break;
        if (ClipIsReadableImageType(t)) bytes = ClipboardReadTarget(t.c_str());
    }
    if (bytes.empty() && offered(kClipUriList))
        bytes = imageFileOfUriList(ClipboardReadTarget(kClipUriList));
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
    auto* out = static_cast<uint8_t*>(KernelAlloc(bytes.size(), 0));
    if (!out) return nullptr;
    std::memcpy(out, bytes.data(), bytes.size());
    *length = uint32_t(bytes.size());
    return out;
}

int clipGenusAvailable(int* letter) {
    for (const std::string& t : lastTargets) {
        if (t == ClipFormatNames[kClipDrawingGenus]) {
            *letter = 'b';
            return 1;
        }
    }
    for (const std::string& t : lastTargets) {
        if (t == ClipFormatNames[kClipPictureGenus]) {
            *letter = 'N';
            return 1;
        }
    }
    return 0;
}

}  // namespace

void ClipboardServicesInto(ShellServices* s) {
    s->ClipCopySelection = clipCopySelection;
    s->ClipReadSketchData = clipReadSketchData;
    s->ClipPutData = clipPutData;
    s->ClipGetData = clipGetData;
    s->ClipGenusAvailable = clipGenusAvailable;
    s->ClipReadPicture = clipReadPicture;
}

void ClipProbeFormats() {
    const std::vector<std::string> names = readTargets();
    lastTargets = names;
    const ClipAvailability a = ClipAvailabilityFromTargets(names);
    ClipboardUpdateAvailability(a.flags, a.genus);
}

void ClipboardWatchStart() {
    if (!ownerChangeHandler)
        ownerChangeHandler =
            g_signal_connect(desktopClipboard(), "owner-change", G_CALLBACK(ownerChanged), nullptr);
    scheduleProbe();
}

void ClipboardWatchStop() {
    if (ownerChangeHandler) g_signal_handler_disconnect(desktopClipboard(), ownerChangeHandler);
    ownerChangeHandler = 0;
}

void ClipboardFlush() {
    wxTheClipboard->UsePrimarySelection(false);
    wxTheClipboard->Flush();
}

std::vector<std::string> ClipboardLastTargets() {
    return lastTargets;
}

std::vector<uint8_t> ClipboardReadTarget(const char* name) {
    std::vector<uint8_t> bytes;
    ClipboardWait wait;
    GtkSelectionData* data =
        gtk_clipboard_wait_for_contents(desktopClipboard(), gdk_atom_intern(name, FALSE));
    if (!data) return bytes;
    const gint length = gtk_selection_data_get_length(data);
    const guchar* p = gtk_selection_data_get_data(data);
    if (p && length > 0) bytes.assign(p, p + length);
    gtk_selection_data_free(data);
    return bytes;
}
