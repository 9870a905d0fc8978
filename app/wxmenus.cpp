// The toolkit's menus as a menu backend; see wxmenus.h.
#include "app/wxmenus.h"

#include <gtk/gtk.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "app/keyroute.h"
#include "app/wxtext.h"
#include "kernel/sketchhold.h"

namespace {

// NewPopup numbers its menus from 2, so this value never collides with a pop-up. The bar has no
// entry in menus_: MenuOf gives null for it, and the methods that accept the bar test for this
// handle first.
constexpr uintptr_t kBarHandle = 1;

wxString labelOf(const std::u16string& text) {
    return WxFromWide(text.c_str());
}

// The shortcut column. The toolkit's accelerator labels name the keys in the toolkit's own words
// (half of them English under a Croatian desktop), so the label carries no toolkit accelerator;
// it keeps the program's text (MenuAccelText) and draws it right-aligned after its own drawing,
// dimmed as the toolkit dims accelerators, and asks for the room it needs.
constexpr char kAccelTextKey[] = "dv-accel-text";
constexpr int kAccelGap = 24;  // pixels between an item's text and its shortcut

// Null until showAccel first stores a string. The label owns the string and frees it when the next
// one is stored, so the pointer must not be kept.
const char* accelTextOf(GtkWidget* label) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(label), kAccelTextKey));
}

// Measures in the widget's own font and style, so the result matches what drawAccelText later
// paints on the same label. The layout belongs to the caller and is released here.
int layoutWidth(GtkWidget* widget, const char* text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

// Runs after the label's own draw handler, so the text lands on top of the finished label.
// Returning FALSE lets the signal go on to other handlers.
gboolean drawAccelText(GtkWidget* label, cairo_t* cr, gpointer) {
    const char* text = accelTextOf(label);
    if (!text || !*text) return FALSE;
    PangoLayout* layout = gtk_widget_create_pango_layout(label, text);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    GtkAllocation a;
    gtk_widget_get_allocation(label, &a);
    int x = 0, y = 0;
    // Only y is used below. It is measured in the same coordinates as the allocation, while
    // cairo's origin is the label's own corner, hence the subtraction of a.y.
    gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);  // the text's baseline row
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    GdkRGBA colour;
    // Taking the colour for the current state lets the shortcut follow the item when it is
    // highlighted or disabled.
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha * 0.6);
    // Flush with the right edge: a label 200 pixels wide with a 60 pixel shortcut starts drawing
    // at 140.
    cairo_move_to(cr, a.width - width, y - a.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return FALSE;
}

// Shows the shortcut in the item's shortcut column without registering it anywhere.
void showAccel(wxMenuItem* item, const MenuAccelShown& accel) {
    // The GTK widget has to exist already, so callers insert the item first and call this
    // afterwards.
    GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
    if (!widget || !GTK_IS_BIN(widget)) return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child || !GTK_IS_ACCEL_LABEL(child)) return;
    // Key 0 clears any accelerator set on the label, so GTK draws nothing in the column beside the
    // program's text.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), 0, GdkModifierType(0));
    const std::string text = WxFromWide(MenuAccelText(accel).c_str()).utf8_string();
    // A label that never had a shortcut is left untouched. One that had a shortcut goes on, so
    // that an empty text can erase it.
    if (!accelTextOf(child) && text.empty()) return;
    // The stored string doubles as the mark that the handler is connected. An emptied shortcut is
    // stored as "" and not as null, so later calls don't connect a second handler and draw twice.
    if (!accelTextOf(child))
        g_signal_connect_after(child, "draw", G_CALLBACK(drawAccelText), nullptr);
    g_object_set_data_full(G_OBJECT(child), kAccelTextKey, g_strdup(text.c_str()), g_free);
    // Without the request the menu would be sized for the item's text alone and the shortcut would
    // overlap it. An 80 pixel text with a 50 pixel shortcut asks for 80 + 24 + 50 = 154; -1
    // returns to the natural width.
    const int room = text.empty() ? -1
                                  : layoutWidth(child, gtk_label_get_text(GTK_LABEL(child))) +
                                        kAccelGap + layoutWidth(child, text.c_str());
    gtk_widget_set_size_request(child, room, -1);
    gtk_widget_queue_draw(child);
}

// A colour item's swatch picture.
wxBitmap swatchOf(uint32_t colour) {
    uint32_t pixels[kMenuSwatchWidth * kMenuSwatchHeight];
    MenuBarSwatchPixels(colour, pixels);
    // The false skips clearing the buffer, which is fine because the loop below writes each pixel.
    wxImage image(kMenuSwatchWidth, kMenuSwatchHeight, false);
    unsigned char* rgb = image.GetData();
    for (int i = 0; i < kMenuSwatchWidth * kMenuSwatchHeight; ++i) {
        // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x336699 becomes
        // the bytes 0x33, 0x66, 0x99. The top byte is dropped.
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    return wxBitmap(image);
}

// Owner-drawn items have no text, which the toolkit refuses: they carry one blank and this help
// text, which marks them when they are read back.
const wxString kOwnerDrawnMark = "\x01";

// A plain item; a colour item carries its swatch, which GTK takes only before insertion.
wxMenuItem* plainItem(wxMenu* menu, int id, const wxString& label, bool swatch, uint32_t colour) {
    // The item is not yet in the menu; the caller must insert or append it, which passes ownership
    // to the menu.
    auto* item = new wxMenuItem(menu, id, label);
    if (swatch) item->SetBitmap(swatchOf(colour));
    return item;
}

}  // namespace

void WxMenuShowPicture(wxMenuItem* item) {
    GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
    // GtkImageMenuItem is deprecated in GTK 3, so the warnings are silenced for this block only.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (widget && GTK_IS_IMAGE_MENU_ITEM(widget)) {
        GtkImageMenuItem* image = GTK_IMAGE_MENU_ITEM(widget);
        // An item inserted into a menu the bar already holds gets no picture from the toolkit.
        if (!gtk_image_menu_item_get_image(image) && item->GetBitmap().IsOk())
            gtk_image_menu_item_set_image(image,
                                          gtk_image_new_from_pixbuf(item->GetBitmap().GetPixbuf()));
        gtk_image_menu_item_set_always_show_image(image, TRUE);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

std::u16string WxMenuShortcutText(wxMenuItem* item) {
    GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
    GtkWidget* child = widget && GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    if (!child || !GTK_IS_ACCEL_LABEL(child)) return {};
    std::string text;
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    // The key is 0 for items that went through showAccel, and then only the program's text is
    // returned.
    if (key) {
        gchar* own = gtk_accelerator_get_label(key, mods);
        text = own ? own : "";
        g_free(own);
    }
    if (const char* ours = accelTextOf(child)) text += ours;
    return WxToWide(wxString::FromUTF8(text));
}

int WxMenuIdOf(int command) {
    return CommandIdToToolkit(command);
}

int WxMenuCommandOf(int toolkitId) {
    return CommandIdFromToolkit(toolkitId);
}

// The bar is borrowed: this class never deletes it.
WxMenuBackend::WxMenuBackend(wxMenuBar* bar) : bar_(bar) {}

WxMenuBackend::~WxMenuBackend() {
    // Pop-ups never inserted are still ours.
    for (auto& [h, m] : menus_) {
        if (m && !m->GetParent() && !m->IsAttached()) {
            bool inBar = false;
            for (size_t i = 0; bar_ && i < bar_->GetMenuCount(); ++i)
                inBar |= bar_->GetMenu(i) == m;
            if (!inBar) delete m;
        }
    }
}

// Null for the bar's handle, for a handle never given out and for one that forget has dropped.
wxMenu* WxMenuBackend::MenuOf(HMENU h) const {
    auto it = menus_.find(reinterpret_cast<uintptr_t>(h));
    return it == menus_.end() ? nullptr : it->second;
}

// A linear search, the reverse of MenuOf. Menus that did not come from NewPopup have no handle and
// give null.
HMENU WxMenuBackend::handleOf(wxMenu* m) {
    for (auto& [h, menu] : menus_)
        if (menu == m) return reinterpret_cast<HMENU>(h);
    return nullptr;
}

// Drops the handles of a menu and of the submenus nested in it, without deleting anything. It
// walks the menu's items, so it must run before the menu is deleted; afterwards the map would hold
// dangling pointers.
void WxMenuBackend::forget(wxMenu* m) {
    if (!m) return;
    for (wxMenuItem* item : m->GetMenuItems())
        if (item->IsSubMenu()) forget(item->GetSubMenu());
    for (auto it = menus_.begin(); it != menus_.end(); ++it) {
        if (it->second == m) {
            menus_.erase(it);
            break;
        }
    }
}

HMENU WxMenuBackend::Bar() {
    return reinterpret_cast<HMENU>(kBarHandle);
}

HMENU WxMenuBackend::NewPopup() {
    const uintptr_t h = next_++;
    menus_[h] = new wxMenu;
    return reinterpret_cast<HMENU>(h);
}

void WxMenuBackend::DestroyPopup(HMENU h) {
    wxMenu* m = MenuOf(h);
    if (!m) return;
    forget(m);
    delete m;
}

// An unknown handle gives -1, which makes the callers' range checks fail: position 0 >= -1 is
// already out of range.
int WxMenuBackend::Count(HMENU h) {
    if (reinterpret_cast<uintptr_t>(h) == kBarHandle) return int(bar_->GetMenuCount());
    wxMenu* m = MenuOf(h);
    return m ? int(m->GetMenuItemCount()) : -1;
}

// The output is written only once the entry is found; on false it keeps its old contents.
bool WxMenuBackend::EntryAt(HMENU h, int position, MenuEntry* out) {
    if (position < 0 || position >= Count(h)) return false;
    if (reinterpret_cast<uintptr_t>(h) == kBarHandle) {
        wxMenu* sub = bar_->GetMenu(size_t(position));
        *out = MenuEntry{};
        out->kind = MenuEntryKind::Popup;
        out->text = WxToWide(bar_->GetMenuLabel(size_t(position)));
        out->enabled = bar_->IsEnabledTop(size_t(position));
        // Null when the menu in the bar was not created through NewPopup.
        out->submenu = handleOf(sub);
        return true;
    }
    wxMenu* m = MenuOf(h);
    if (!m) return false;
    wxMenuItem* item = m->FindItemByPosition(size_t(position));
    if (!item) return false;
    *out = MenuEntry{};
    out->id = WxMenuCommandOf(item->GetId());
    out->text = WxToWide(item->GetItemLabel());
    out->enabled = item->IsEnabled();
    if (item->IsSeparator()) {
        out->kind = MenuEntryKind::Separator;
    } else if (item->IsSubMenu()) {
        out->kind = MenuEntryKind::Popup;
        out->submenu = handleOf(item->GetSubMenu());
    } else if (item->IsCheckable()) {
        out->kind = MenuEntryKind::Check;
        out->checked = item->IsChecked();
    }
    // Plain and check items alike may be owner-drawn (a checked formula item keeps its formula).
    if (!item->IsSeparator() && !item->IsSubMenu() && item->GetHelp() == kOwnerDrawnMark) {
        out->ownerDrawn = true;
        // Insert keeps no owner data, so the command id is handed back in its place.
        out->data = uintptr_t(out->id);
        // The label is only the blank that Insert put in for the toolkit, not text of the program.
        out->text.clear();
    }
    return true;
}

// A negative or too large position appends: with 3 entries, -1 and 7 both become 3. On success a
// submenu belongs to the menu or bar it was put in, while its handle stays valid.
bool WxMenuBackend::Insert(HMENU h, int position, const MenuEntry& e) {
    const int n = Count(h);
    if (n < 0) return false;
    if (position < 0 || position > n) position = n;
    if (reinterpret_cast<uintptr_t>(h) == kBarHandle) {
        // The bar takes only pop-ups whose handle is known; other kinds are refused.
        wxMenu* sub = e.kind == MenuEntryKind::Popup ? MenuOf(e.submenu) : nullptr;
        if (!sub) return false;
        return bar_->Insert(size_t(position), sub, labelOf(e.text));
    }
    wxMenu* m = MenuOf(h);
    if (!m) return false;
    // An item its owner draws has no text; the toolkit refuses an item without a label.
    const wxString label = e.ownerDrawn && e.text.empty() ? wxString(" ") : labelOf(e.text);
    wxMenuItem* item = nullptr;
    switch (e.kind) {
        case MenuEntryKind::Separator:
            item = m->InsertSeparator(size_t(position));
            break;
        case MenuEntryKind::Popup: {
            wxMenu* sub = MenuOf(e.submenu);
            if (!sub) return false;
            // A pop-up without a command id gets one generated by the toolkit.
            item = m->Insert(size_t(position), e.id ? WxMenuIdOf(e.id) : wxID_ANY, labelOf(e.text),
                             sub);
            break;
        }
        case MenuEntryKind::Check:
            item = m->InsertCheckItem(size_t(position), WxMenuIdOf(e.id), label);
            break;
        case MenuEntryKind::Plain:
            item = m->Insert(size_t(position),
                             plainItem(m, WxMenuIdOf(e.id), label, e.swatch, e.colour));
            // The picture can be shown only now, as it needs the widget of the inserted item.
            if (e.swatch) WxMenuShowPicture(item);
            break;
    }
    if (!item) return false;
    // Limited to the two kinds for which EntryAt looks at the mark.
    if (e.ownerDrawn && (e.kind == MenuEntryKind::Plain || e.kind == MenuEntryKind::Check))
        item->SetHelp(kOwnerDrawnMark);
    if (e.kind != MenuEntryKind::Separator) {
        item->Enable(e.enabled);
        if (e.kind == MenuEntryKind::Check) item->Check(e.checked);
        showAccel(item, e.accel);
    }
    return true;
}

void WxMenuBackend::Remove(HMENU h, int position) {
    if (position < 0 || position >= Count(h)) return;
    if (reinterpret_cast<uintptr_t>(h) == kBarHandle) {
        // The bar gives up ownership of a menu it removes, so it is deleted here after its handles
        // are dropped.
        wxMenu* sub = bar_->Remove(size_t(position));
        forget(sub);
        delete sub;
        return;
    }
    wxMenu* m = MenuOf(h);
    wxMenuItem* item = m ? m->FindItemByPosition(size_t(position)) : nullptr;
    if (!item) return;
    // Destroy deletes the submenu along with the item, so its handles must go first.
    if (item->IsSubMenu()) forget(item->GetSubMenu());
    m->Destroy(item);
}

void WxMenuBackend::SetText(HMENU h, int position, const std::u16string& text,
                            const MenuAccelShown& accel) {
    if (position < 0 || position >= Count(h)) return;
    if (reinterpret_cast<uintptr_t>(h) == kBarHandle) {
        bar_->SetMenuLabel(size_t(position), labelOf(text));
        return;
    }
    wxMenu* m = MenuOf(h);
    wxMenuItem* item = m ? m->FindItemByPosition(size_t(position)) : nullptr;
    if (!item || item->IsSeparator()) return;
    // An unchanged label is not set again. The shortcut is still refreshed, since it may have
    // changed alone, and it comes second because its room is computed from the current label text.
    if (item->GetItemLabel() != labelOf(text)) item->SetItemLabel(labelOf(text));
    showAccel(item, accel);
}

// The checked flag has no effect on the bar's titles or on items that are not checkable.
void WxMenuBackend::SetState(HMENU h, int position, bool enabled, bool checked) {
    if (position < 0 || position >= Count(h)) return;
    if (reinterpret_cast<uintptr_t>(h) == kBarHandle) {
        bar_->EnableTop(size_t(position), enabled);
        return;
    }
    wxMenu* m = MenuOf(h);
    wxMenuItem* item = m ? m->FindItemByPosition(size_t(position)) : nullptr;
    if (!item || item->IsSeparator()) return;
    if (item->IsEnabled() != enabled) item->Enable(enabled);
    if (item->IsCheckable() && item->IsChecked() != checked) item->Check(checked);
}

// Searches the bar and its nested submenus, so a pop-up outside the bar is not found. The outputs
// are set only on success.
bool WxMenuBackend::Locate(int id, HMENU* out, int* position) {
    wxMenu* m = nullptr;
    wxMenuItem* item = bar_->FindItem(WxMenuIdOf(id), &m);
    if (!item || !m) return false;
    // The menu holding the item must have a handle, or the caller could not address the position.
    HMENU h = handleOf(m);
    if (!h) return false;
    const int at = m->GetMenuItems().IndexOf(item);
    if (at < 0) return false;
    *out = h;
    *position = at;
    return true;
}

void WxMenuBackend::Refresh() {
    bar_->Refresh();
}

namespace {

// Builds the menu recursively from the entries. Submenus pass to their parent, so destroying the
// top menu frees the whole tree.
void fill(wxMenu* menu, const std::vector<MenuContextEntry>& entries) {
    for (const MenuContextEntry& e : entries) {
        switch (e.kind) {
            case MenuEntryKind::Separator:
                menu->AppendSeparator();
                break;
            case MenuEntryKind::Popup: {
                auto* sub = new wxMenu;
                fill(sub, e.children);
                menu->AppendSubMenu(sub, labelOf(e.text))->Enable(e.enabled);
                break;
            }
            case MenuEntryKind::Check: {
                wxMenuItem* item = menu->AppendCheckItem(WxMenuIdOf(e.command), labelOf(e.text));
                item->Check(e.checked);
                item->Enable(e.enabled);
                break;
            }
            case MenuEntryKind::Plain: {
                wxMenuItem* item = menu->Append(
                    plainItem(menu, WxMenuIdOf(e.command), labelOf(e.text), e.swatch, e.colour));
                item->Enable(e.enabled);
                if (e.swatch) WxMenuShowPicture(item);
                break;
            }
        }
    }
}

}  // namespace

void WxShowContextMenu(wxWindow* owner, bool onObject) {
    if (!owner) return;
    // Filled by MenuBarContextEntries and handed to MenuBarContextEnd, which is called even when
    // there were no entries to show.
    std::vector<int> temporary;
    const std::vector<MenuContextEntry> entries = MenuBarContextEntries(onObject, &temporary);
    // Stays at this value when nothing opens, and the toolkit returns the same value when the menu
    // is dismissed, so one test below covers both.
    int chosen = wxID_NONE;
    if (!entries.empty()) {
        // The menu and the hold live in this block, so both are gone before MenuBarContextEnd
        // runs.
        wxMenu menu;
        fill(&menu, entries);
        // GTK keeps the menu on screen; it opens at the pointer.
        ModalSketchHold hold;
        chosen = owner->GetPopupMenuSelectionFromUser(menu);
    }
    MenuBarContextEnd(&temporary);
    if (chosen != wxID_NONE) {
        // The choice is already a toolkit id, so it goes into the event unconverted.
        // AddPendingEvent queues a copy, so the local event may go out of scope.
        wxCommandEvent event(wxEVT_MENU, chosen);
        owner->GetEventHandler()->AddPendingEvent(event);
    }
}

// Returns the chosen command id, or 0 when the menu is dismissed, the handle is unknown or there
// is no window. The menu stays in the map and can be shown again.
int WxMenuBackend::TrackPopup(HMENU handle, void* window, int x, int y) {
    wxMenu* menu = MenuOf(handle);
    auto* owner = static_cast<wxWindow*>(window);
    if (!menu || !owner) return 0;
    ModalSketchHold hold;
    // x and y are screen coordinates and the toolkit wants them relative to the window: with its
    // client area at (100, 50), the point (130, 90) becomes (30, 40).
    const int chosen = owner->GetPopupMenuSelectionFromUser(*menu, owner->ScreenToClient({x, y}));
    return chosen == wxID_NONE ? 0 : WxMenuCommandOf(chosen);
}
