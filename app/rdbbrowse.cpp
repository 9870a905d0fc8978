/*
 * Measures and draws collection entries as rows, an icon column with the description to its right,
 * and runs one modal browser over a collection. Drawing measures the icons again on each call, so
 * the text starts where the measured column ends. A run takes the caller's collection into a local
 * browser and publishes it through a file-wide pointer. A further run request while that pointer
 * is set hands its collection to the browser already running, at once or after an open in progress
 * has finished.
 */
#include "app/rdbbrowse.h"

#include <algorithm>
#include <cmath>

#include "draw/imagestore.h"
#include "draw/pixbuf.h"
#include "geometry/mat23.h"
#include "text/mfslayout.h"
#include "text/mfsnode.h"
#include "text/textsvc.h"

namespace {

constexpr int32_t kIconGap = 8;
constexpr double kIconScale = 0.85;

RdbBrowser* current = nullptr;

// The icon of an entry's kind, or null when it does not load.
StoredImage* iconOf(const Collection* c, int row) {
    if (!c || row < 0 || size_t(row) >= c->count) return nullptr;
    StoredImage* icon = PicIconImage(RdbEntryImageKind(c, size_t(row)));
    return icon && icon->picture ? icon : nullptr;
}

// The entry's description as a text node laid out on rc; null without text or memory.
MfsNode* descriptionOf(MfsRenderContext* rc, const Collection* c, int row) {
    if (!c || row < 0 || size_t(row) >= c->count) return nullptr;
    const char16_t* text = c->entries[row].primary;
    if (!text) return nullptr;
    int32_t length = 0;
    while (text[length]) ++length;
    // The caller owns the node and releases it with MfsFreeTree.
    MfsNode* node = MfsNewTextNodeW(nullptr, text, length);
    if (node) MfsLayout(rc, node);
    return node;
}

}  // namespace

RdbExtent RdbMeasureEntries(const Collection* collection) {
    RdbExtent e{0, 0};
    for (size_t i = 0; collection && i < collection->count; ++i) {
        if (StoredImage* icon = iconOf(collection, int(i))) {
            e.width = std::max(e.width, icon->width);
            e.height = std::max(e.height, icon->height);
        }
    }
    // The gap is added even when no icon loads, so an empty or null collection measures 8 by 0.
    e.width += kIconGap;
    return e;
}

RdbExtent RdbMeasureEntry(MfsRenderContext* rc, const Collection* collection, int row) {
    RdbExtent e = RdbMeasureEntries(collection);
    if (MfsNode* text = descriptionOf(rc, collection, row)) {
        // The sum is formed in 64 bits and capped, so a very wide text cannot overflow the 32-bit
        // width.
        e.width =
            int32_t(std::min<int64_t>(int64_t(e.width) + std::max(text->width, 0), INT32_MAX));
        e.height = std::max<int32_t>(e.height, text->ascent + text->descent);
        MfsFreeTree(text);
    }
    return e;
}

void RdbDrawEntry(MfsRenderContext* rc, int row, const Collection* collection, int left, int top,
                  int right, int bottom) {
    (void)right;
    const RdbExtent column = RdbMeasureEntries(collection);
    if (StoredImage* icon = iconOf(collection, row)) {
        // The icon at 0.85 scale, centred in the icon column and between top and bottom.
        const double w = icon->width * kIconScale;
        const double h = icon->height * kIconScale;
        // Adding 0.5 before the floor rounds to the nearest pixel. With left 0 and a lone icon 32
        // wide, the column is 40 and w is 27.2, so x is floor(2.4 + 0.5) = 2.
        const double x = std::floor(left + (column.width - kIconGap - w) / 2 + 0.5);
        const double y = std::floor((top + bottom - h) / 2 + 0.5);
        const Mat23 m{kIconScale, 0, x, 0, kIconScale, y};
        PixBufDrawWithMatrix(&m, 1.0, icon->picture, rc->port);
    }
    if (MfsNode* text = descriptionOf(rc, collection, row)) {
        rc->x = int16_t(std::clamp(left + column.width, -30000, 30000));
        // Centres the text's height, not its baseline: top 0, bottom 40, ascent 12 and descent 4
        // give 24, so the text spans 12 to 28. The clamp keeps the value within int16_t.
        rc->baseline =
            int16_t(std::clamp((top + bottom + text->ascent - text->descent) / 2, -30000, 30000));
        MfsDraw(rc, text, nullptr);
        MfsFreeTree(text);
    }
}

RdbBrowser* RdbBrowserCurrent() {
    return current;
}

namespace {

// Installs record in place of the shown collection (the shown one freed first).
void install(RdbBrowser* b, Collection* record) {
    // The struct copy shares the entries pointer, so the source is emptied afterwards to leave a
    // single owner.
    RdbFreeCollection(&b->shown);
    b->shown = *record;
    *record = Collection{};
}

}  // namespace

int RdbBrowserRun(Collection* collection, const RdbBrowserWindow& window) {
    if (current) {
        if (current->opening) {
            // The entries of shown are being walked: the record waits until they are done.
            RdbFreeCollection(&current->pending);
            // Only the latest waiting collection is kept.
            current->pending = *collection;
            *collection = Collection{};
            current->hasPending = true;
        } else {
            install(current, collection);
            if (current->window && current->window->Refresh)
                current->window->Refresh(current, current->window->user);
        }
        return 105;
    }
    RdbBrowser browser{};
    browser.shown = *collection;
    *collection = Collection{};
    browser.window = &window;
    // Set before the modal run, so that a nested call takes the branch above.
    current = &browser;
    const int opened = window.RunModal ? window.RunModal(&browser, window.user) : 0;
    current = nullptr;
    RdbFreeCollection(&browser.shown);
    RdbFreeCollection(&browser.pending);
    return opened ? 0 : 105;
}

bool RdbBrowserCanOpen(const RdbBrowser* browser, const int* selected, int count) {
    return browser && count > 0 && RdbSelectionOpenable(selected, &browser->shown, count);
}

int RdbBrowserOpenSelection(RdbBrowser* browser, const int* selected, int count) {
    if (!RdbBrowserCanOpen(browser, selected, count) || browser->opening) return 0;
    browser->opening = true;
    const int all = RdbOpenEntries(&browser->shown, selected, count);
    browser->opening = false;
    // A replacement makes the result 0, whatever the open returned.
    if (!browser->hasPending) return all;
    browser->hasPending = false;
    install(browser, &browser->pending);
    if (browser->window && browser->window->Refresh)
        browser->window->Refresh(browser, browser->window->user);
    return 0;
}
