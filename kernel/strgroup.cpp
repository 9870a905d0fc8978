// String groups over the compiled string table (kernel/restable.h).
#include "kernel/strgroup.h"

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/restable.h"

namespace {

// Turns a group and item number into text: the group's id range comes from a table image that is
// checked when loaded and then read in place, and the item is added to the range's first id. The
// range lookup loads the table on first use, so callers need no set-up call. The wide loader
// checks the item, and the byte and std::u16string forms build on it.
struct GroupTable {
    int loaded;            // 1 once StrGroupTableLoad read the image
    const uint8_t* pairs;  // first {first, last} pair inside the image, or null
};

GroupTable table;

}  // namespace

int StrGroupTableLoad() {
    size_t size = 0;
    const uint8_t* image = ResFindGroupTable(&size);
    // Set before the checks, so a missing or malformed image is not looked up again on each
    // request; pairs then stays null and StrGroupRange returns 0.
    table.loaded = 1;
    table.pairs = nullptr;
    if (!image || size < 2) return 0;
    // With 29 groups the image needs at least 2 + 4 * 29 = 118 bytes, which is why StrGroupRange
    // only has to check g.
    if (LoadU16(image) != kStrGroupCount || size < 2 + 4 * size_t(kStrGroupCount)) return 0;
    table.pairs = image + 2;
    return 1;
}

int StrGroupRange(int g, uint16_t* first, uint16_t* last) {
    if (!table.loaded) StrGroupTableLoad();
    if (!table.pairs || g < 0 || g >= kStrGroupCount) return 0;
    *first = LoadU16(table.pairs + 4 * g);
    *last = LoadU16(table.pairs + 4 * g + 2);
    return 1;
}

int StrGroupLoadW(int g, int n, char16_t* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    uint16_t first, last;
    if (!StrGroupRange(g, &first, &last)) return 0;
    // The item is taken as 16 bits, as the string loader's id is.
    uint16_t item = static_cast<uint16_t>(n);
    // With first 100 and last 104, items 0 to 4 pass and 5 is refused; an n of -1 arrives here as
    // 65535, and 65537 as 1.
    if (last < first || item > last - first) return 0;
    return ResLoadString(uint32_t(first) + item, buffer, capacity);
}

std::u16string StrGroupText(int g, int n, int capacity) {
    std::u16string text(size_t(capacity > 0 ? capacity : 0), u'\0');
    const int len = StrGroupLoadW(g, n, text.data(), capacity);
    text.resize(size_t(len > 0 ? len : 0));
    return text;
}

int StrGroupLoadA(int g, int n, char* buffer, int capacity) {
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = 0;
    char16_t wide[1024];
    int len = StrGroupLoadW(g, n, wide, 1024);
    if (len == 0) return 0;
    int lossy = 0;
    // This call has no output buffer and only measures. With capacity 256, a need of 255 is
    // converted straight into buffer, while 256 takes the temporary and is cut to 255 bytes.
    int need = CodePageFromWide(CodePageDefaultIndex, 0, wide, len, nullptr, &lossy);
    if (need <= 0) return 0;
    int r;
    if (need <= capacity - 1) {
        r = CodePageFromWide(CodePageDefaultIndex, capacity - 1, wide, len, &buffer, &lossy);
    } else {
        // Convert whole, then cut: a multi-byte encoding's length is known only after converting.
        char* whole = nullptr;
        r = CodePageFromWide(CodePageDefaultIndex, 0, wide, len, &whole, &lossy);
        if (!whole) r = 0;
        if (r > capacity - 1) r = capacity - 1;
        for (int i = 0; i < r; ++i) buffer[i] = whole[i];
        RtFree(whole);
    }
    if (r < 0) r = 0;
    buffer[r] = 0;
    return r;
}

int StrGroupLoadA256(int g, int n, char* buffer) {
    return StrGroupLoadA(g, n, buffer, 256);
}
