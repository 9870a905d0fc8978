// The clipboard's toolkit-free core; see clipcore.h.
#include "app/clipcore.h"

#include <algorithm>
#include <cstring>

#include "kernel/heap.h"
#include "plat/textconv.h"

// Translates between clipboard bytes and the values the kernel works with, keeping no state apart
// from this constant table, whose order must follow the ClipFormat slots. Copying builds a block,
// a genus marker or UTF-16 text here for the caller to hand on. Pasting runs the other way: a
// target list becomes availability flags, and bytes already read are checked, then either viewed
// in place as a block or copied into a kernel-heap buffer.
const char* const ClipFormatNames[kClipFormatCount] = {
    "DVN400ScriptFormat",   "DVN500ScriptFormat",       "DVN400MfsFormat",
    "DVN500PNGImageFormat", "DVN500PictureGenusFormat", "DVN500DrawingGenusFormat",
};

namespace {

void putU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Going through uint16_t keeps a negative low half from spreading sign bits over the high one:
// (-1, 2) packs to 0x0002FFFF.
int32_t packPair(int16_t low, int16_t high) {
    return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16);
}

}  // namespace

std::vector<uint8_t> ClipBlockBuild(const int32_t values[2], const uint8_t* payload,
                                    uint32_t length) {
    std::vector<uint8_t> block;
    block.reserve(size_t(length) + 13);
    putU32(&block, kClipBlockHeader);
    putU32(&block, uint32_t(values[0]));
    putU32(&block, uint32_t(values[1]));
    if (payload && length) block.insert(block.end(), payload, payload + length);
    block.push_back(0);
    return block;
}

// The payload is not copied: *payload points into data, which must outlive its use. A block built
// from 3 payload bytes is 16 bytes long and parses to a length of 4. On failure the outputs are
// left untouched.
bool ClipBlockParse(const uint8_t* data, size_t size, int32_t values[2], const uint8_t** payload,
                    uint32_t* length) {
    // The size test comes before getU32, so no byte past the end is read, and size - 12 below
    // cannot wrap.
    if (!data || size < 4 + kClipBlockHeader || getU32(data) != kClipBlockHeader) return false;
    if (size - 12 > 0x7FFFFFFF) return false;
    values[0] = int32_t(getU32(data + 4));
    values[1] = int32_t(getU32(data + 8));
    *payload = data + 12;
    *length = uint32_t(size - 12);
    return true;
}

void ClipPackRect(const Rect16& rect, int32_t values[2]) {
    values[0] = packPair(rect.left, rect.top);
    values[1] = packPair(rect.right, rect.bottom);
}

Rect16 ClipUnpackRect(const int32_t values[2]) {
    const auto low = [](int32_t v) { return int16_t(uint16_t(uint32_t(v) & 0xFFFF)); };
    const auto high = [](int32_t v) { return int16_t(uint16_t(uint32_t(v) >> 16)); };
    return {low(values[0]), high(values[0]), low(values[1]), high(values[1])};
}

std::vector<uint8_t> ClipGenusMarker(char letter) {
    return {uint8_t(letter), 0, 0};
}

// The third byte must be present, but its value is not looked at.
int ClipGenusFromMarker(const uint8_t* data, size_t size) {
    if (!data || size < 3 || data[1] != 0) return 0;
    if (data[0] == 'b') return kClipGenusDrawing;
    if (data[0] == 'N') return kClipGenusPicture;
    return 0;
}

bool ClipIsReadableImageType(const std::string& type) {
    static const char* const kTypes[] = {"image/png", "image/jpeg", "image/gif",
                                         "image/bmp", "image/tiff", "image/x-bmp"};
    return std::any_of(std::begin(kTypes), std::end(kTypes),
                       [&](const char* t) { return type == t; });
}

// A marker affects only the genus, not the picture flag, and the picture marker needs no branch
// because 78 is the fallback. An empty list therefore gives zero flags and genus 78.
ClipAvailability ClipAvailabilityFromTargets(const std::vector<std::string>& targets) {
    ClipAvailability a = {};
    bool drawing = false;
    for (const std::string& t : targets) {
        if (t == ClipFormatNames[kClipScript500] || t == ClipFormatNames[kClipScript400])
            a.flags[kClipHasSketchData] = 1;
        else if (t == "UTF8_STRING" || t == "text/plain;charset=utf-8" || t == "text/plain" ||
                 t == "STRING" || t == "TEXT")
            a.flags[kClipHasUnicodeText] = a.flags[kClipHasNarrowText] = 1;
        else if (t == ClipFormatNames[kClipMfs])
            a.flags[kClipHasFormula] = 1;
        else if (t == ClipFormatNames[kClipPng] || ClipIsReadableImageType(t))
            a.flags[kClipHasPicture] = 1;
        else if (t == ClipFormatNames[kClipDrawingGenus])
            drawing = true;
    }
    a.genus = drawing ? kClipGenusDrawing : kClipGenusPicture;
    return a;
}

int ClipGetDataFromBytes(int kind, const uint8_t* data, size_t size, uint8_t** out,
                         uint32_t* outSize, int* codePage) {
    *out = nullptr;
    *outSize = 0;
    // The upper limit keeps size within what the int casts below can hold.
    if (kind < kClipKindUnicode || kind > kClipKindFormula || !data || size == 0 ||
        size > 0x3FFFFFFF)
        return 101;
    if (kind == kClipKindUnicode) {
        // This first call only counts units. As the length is passed explicitly, no terminator is
        // added by the conversion; the two extra zeroed bytes supply it. C3 A9 becomes one unit,
        // with *outSize 2 in a 4-byte buffer.
        const int units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data),
                                              int(size), nullptr, 0);
        if (units <= 0) return 101;
        const size_t bytes = size_t(units) * 2;
        auto* buffer = static_cast<uint8_t*>(KernelAlloc(bytes + 2, kAllocZero));
        if (!buffer) return 100;
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(data), int(size),
                            reinterpret_cast<char16_t*>(buffer), units);
        *out = buffer;
        *outSize = uint32_t(bytes);
        return 0;
    }
    auto* buffer = static_cast<uint8_t*>(KernelAlloc(size + 2, kAllocZero));
    if (!buffer) return 100;
    std::memcpy(buffer, data, size);
    if (kind == kClipKindNarrow && codePage) *codePage = kClipCodePageUtf8Row;
    *out = buffer;
    *outSize = uint32_t(size);
    return 0;
}

bool UiClipboardPutText(const char* text, uint32_t length,
                        const std::function<bool(const std::u16string&)>& put) {
    if (!text || length == 0 || length > 0x3FFFFFFF) return false;
    // Counting first sizes the string exactly, so put receives the converted units with no
    // terminator added to their number.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, int(length), nullptr, 0);
    if (units <= 0) return false;
    std::u16string wide(size_t(units), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, int(length), wide.data(), units);
    return put(wide);
}
