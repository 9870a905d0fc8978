// The clipboard's toolkit-free core: the program's six clipboard format names, the own block that
// carries a copied construction, the genus marker of a copied picture, the mapping from a
// clipboard's target list to what paste can use, and the reading rule of the text and formula
// formats. The shell's clipboard source only moves bytes between this core and the toolkit; the
// tests and the fuzz target reach the core without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kernel/rect16.h"

// Slots of the format table.
enum ClipFormat : int {
    kClipScript400 = 0,     // own block of the previous version (read only)
    kClipScript500 = 1,     // own block (written and read)
    kClipMfs = 2,           // formula text of the symbolic notation
    kClipPng = 3,           // PNG data of a copied picture object
    kClipPictureGenus = 4,  // genus marker "N"
    kClipDrawingGenus = 5,  // genus marker "b"
    kClipFormatCount = 6,
};
extern const char* const ClipFormatNames[kClipFormatCount];
// The desktop's own forms the program offers and reads beside its six.
inline constexpr const char* kClipPngMime = "image/png";
inline constexpr const char* kClipUriList = "text/uri-list";

// Genus codes of a picture on the clipboard.
inline constexpr int kClipGenusDrawing = 98;  // 'b'
inline constexpr int kClipGenusPicture = 78;  // 'N'

// The availability flags, in the kernel's order.
enum ClipFlag : int {
    kClipHasSketchData = 0,
    kClipHasUnicodeText = 1,
    kClipHasNarrowText = 2,
    kClipHasFormula = 3,
    kClipHasPicture = 4,
    kClipFlagCount = 5,
};

// What a clipboard offers, as the kernel sees it.
struct ClipAvailability {
    int32_t flags[kClipFlagCount];
    int32_t genus;  // kClipGenusDrawing or kClipGenusPicture
};

// ClipGetData's kinds and the code-page row it reports for UTF-8 text.
inline constexpr int kClipKindUnicode = 1;
inline constexpr int kClipKindNarrow = 2;
inline constexpr int kClipKindFormula = 3;
inline constexpr int kClipCodePageUtf8Row = 9;

// The own block: header length 8, two kernel values, the payload, and the zero byte that every
// block put on the clipboard ends with (little-endian, field by field).
inline constexpr uint32_t kClipBlockHeader = 8;
std::vector<uint8_t> ClipBlockBuild(const int32_t values[2], const uint8_t* payload,
                                    uint32_t length);
// Reads a block: false (nothing to paste) when it is shorter than 12 bytes or its header length
// is not 8; else the two values and the payload (bytes 12 to the end, trailing zero included).
bool ClipBlockParse(const uint8_t* data, size_t size, int32_t values[2], const uint8_t** payload,
                    uint32_t* length);
// The copied rectangle as the block's two kernel values: (left, top) then (right, bottom), each
// pair two int16 packed low word first.
void ClipPackRect(const Rect16& rect, int32_t values[2]);
Rect16 ClipUnpackRect(const int32_t values[2]);

// A genus marker: the serial letter, little-endian 16-bit, then a zero byte.
std::vector<uint8_t> ClipGenusMarker(char letter);
// 98 for a marker "b", 78 for "N"; 0 (no marker) for a shorter block or another letter.
int ClipGenusFromMarker(const uint8_t* data, size_t size);

// True when the MIME type names an image the program's codecs read.
bool ClipIsReadableImageType(const std::string& type);
// The availability a clipboard's target list gives: construction data from either script
// format; Unicode, narrow text from any UTF-8 or plain text target; the formula; a picture from
// the own PNG or a readable image type; genus 98 with the drawing marker's target, else 78.
ClipAvailability ClipAvailabilityFromTargets(const std::vector<std::string>& targets);

// ClipGetData's rule over the bytes read for kind: kind 1 gives the UTF-8 text as UTF-16 (a
// malformed sequence becomes U+FFFD), kind 2 the UTF-8 bytes with *codePage the UTF-8 row, kind 3
// the bytes as read. The result is a kernel-heap buffer with a full (two-byte) terminator after
// *size bytes. 0; 101 for no bytes or an unknown kind; 100 when the buffer cannot be allocated.
int ClipGetDataFromBytes(int kind, const uint8_t* data, size_t size, uint8_t** out,
                         uint32_t* outSize, int* codePage);

// The text put of both clipboard writers: text (the kernel's UTF-8, length bytes) as UTF-16, each
// malformed sequence becoming U+FFFD as reading makes it, handed to put, which adds it to the
// clipboard's data and answers whether it took it. False without calling put when there is no
// text to put; else put's answer, so a refused text is never counted as put.
bool UiClipboardPutText(const char* text, uint32_t length,
                        const std::function<bool(const std::u16string&)>& put);
