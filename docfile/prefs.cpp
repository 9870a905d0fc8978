// The preference record's defaults, its unit factors and the preferences file; see prefs.h.
#include "docfile/prefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/shellsvc.h"
#include "dialogs/dlgsvc.h"
#include "docfile/fileops.h"
#include "draw/fonttable.h"
#include "geometry/geom.h"
#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/restable.h"
#include "kernel/textstyle.h"
#include "kernel/wstr.h"
#include "plat/fileio.h"
#include "plat/gdi.h"
#include "plat/shellpath.h"

// Before the defaults are filled at start-up, the values that hit tests and new interiors read
// are already the usual ones.
static constexpr KernelPrefsRecord startValues() {
    // The value initialiser zeroes every field not named here, and constexpr lets the whole record
    // be computed at compile time.
    KernelPrefsRecord p{};
    p.selectionMagnetism = 2;
    p.newPolygonOpacity = 0.5f;
    return p;
}
// constinit makes the compiler refuse an initialiser that would have to run at start-up, so other
// static initialisers can already read these values.
constinit KernelPrefsRecord KernelPrefs = startValues();

// An empty path means no preferences file: loading does nothing and saving answers kFileNotFound.
char16_t PrefFilePath[kPrefPathUnits];

namespace {

// The marker's tag lies inside the globals range, so the loading loop passes it to
// PrefReadGlobalRecord, which skips it like an unknown tag.
constexpr uint32_t kTagMarker = 20001;
constexpr uint32_t kSettingsFirst = 10001;
constexpr uint32_t kSettingsLast = 19999;
constexpr uint32_t kGlobalsFirst = 20000;
constexpr uint32_t kGlobalsLast = 20999;
// One above kGlobalsLast: a record tagged 21000 reaches PrefReadGlobalRecord, is refused there as
// out of range and so ends the loading.
constexpr uint32_t kLoadLast = 21000;  // the loading loop hands tags up to here to the reader
constexpr uint32_t kStringPrefFileName = 1378;

// The two factors are reciprocals, so a speed survives a save and a load: 1.188 is written as 0.6,
// and 0.6 * 1.98 gives 1.188 again. Change them only together.
constexpr double kSpeedStore = 0.505050505050505;
constexpr double kSpeedLoad = 1.98;

// Style records: index, reserved word, ten attributes, then the font record (attribute word and
// UTF-8 face name); n below 248 keeps the body under 276 bytes.
constexpr uint32_t kStyleFontOffset = 24;
constexpr uint32_t kStyleMinBody = 28;
constexpr int kStyleMaxN = 248;
// A face name beyond this many bytes names no installed face (faces hold at most 31 UTF-16
// units), so a longer body is read only this far.
constexpr uint32_t kStyleReadLimit = kStyleFontOffset + 2 + 1024;

// The count word and 16 colours of four bytes, 68 bytes in all; readBody skips whatever follows.
constexpr uint32_t kColourListMaxBody = 4 + 4 * 16;

// The 64-bit argument keeps large unsigned file values positive: 0xFFFFFFFF arrives as 4294967295
// and is held to hi, where a 32-bit argument would make it -1 and hold it to lo.
int32_t holdInt(int64_t v, int64_t lo, int64_t hi) {
    return int32_t(std::clamp(v, lo, hi));
}

// The first byte goes into the lowest bits, as in a COLORREF: bytes 255, 128, 0 give 0x0080FF.
// writeRgb and CopyCountedArray take colours apart in the same order.
uint32_t packRgb(const uint8_t* rgb) {
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

// ---- reading ----

struct Record {
    uint32_t tag;
    uint32_t length;  // stored body length
    // Skipping goes by this length; going by the plain length would leave the stream on the pad
    // byte, and the next header would be read from the wrong place.
    uint32_t padded;  // body length with the pad byte
};

// The tag of the next record when it lies in lo ... hi. Otherwise nothing is read: 30 for a tag
// outside the range, the stream's failure (25 at the end of the data) when there is no record.
int peekTag(StreamHandle handle, uint32_t lo, uint32_t hi, uint32_t* tag) {
    *tag = StreamPeekChunkTag(handle);
    if (*tag >= lo && *tag <= hi) return 0;
    // Only a tag of 0 is ambiguous: it can be a real tag or the answer when no header could be
    // read. The stream's state below tells the two apart.
    if (*tag != 0) return kPrefTagOutOfRange;
    StreamSummary summary{};
    if (StreamGetSummary(handle, &summary) != 0) return kFileBadHandle;
    if (summary.sticky) return summary.sticky;
    uint32_t position = 0;
    StreamTell(handle, &position);
    // A record needs 8 bytes of header. The sum is made in 64 bits so that a position near the
    // 32-bit limit cannot wrap round and look valid.
    if (summary.size == 0 || uint64_t(position) + 8 > summary.size) return kFileEndOfData;
    return kPrefTagOutOfRange;
}

// Moves forward by count bytes, in steps the seek's signed offset can carry.
int skipBytes(StreamHandle handle, uint32_t count) {
    while (count > 0) {
        // A count of 0xFFFFFFFF takes three steps: 0x7FFFFFFF twice, then 1. A single cast to
        // int32_t would turn it into a step backwards.
        const uint32_t step = std::min<uint32_t>(count, 0x7FFFFFFF);
        if (int rc = StreamSeek(handle, int32_t(step), 1)) return rc;
        count -= step;
    }
    return 0;
}

// Reads the header of the next record; its padded body is checked against the remaining data
// before anything else happens.
int readHead(StreamHandle handle, Record* r) {
    return StreamReadChunkHeader(handle, &r->tag, &r->length, &r->padded);
}

// Reads the first min(want, length) bytes of the body into buffer and moves past the rest. *got
// receives the bytes read.
int readBody(StreamHandle handle, const Record& r, uint32_t want, uint8_t* buffer, uint32_t* got) {
    // The buffer has to hold want bytes; the stored length can only make the read shorter. With
    // length 7, padded 8 and want 4, four bytes are read and four skipped, which leaves the stream
    // on the next header.
    const uint32_t n = std::min(want, r.length);
    *got = 0;
    if (n > 0)
        if (int rc = StreamRead(n, buffer, handle)) return rc;
    *got = n;
    return skipBytes(handle, r.padded - n);
}

// Reads a body of exactly `exact` bytes into buffer: 0 and *taken 1 when the length matches;
// otherwise the record is skipped, 0 and *taken 0.
int readExact(StreamHandle handle, const Record& r, uint32_t exact, uint8_t* buffer, bool* taken) {
    *taken = false;
    // A wrong length is not an error: the record is passed over, the setting keeps its value and
    // the loading goes on.
    if (r.length != exact) return skipBytes(handle, r.padded);
    uint32_t got = 0;
    // On failure *taken is still false, so callers may test it alone before storing a value and
    // return rc afterwards.
    if (int rc = readBody(handle, r, exact, buffer, &got)) return rc;
    *taken = true;
    return 0;
}

// Maps a tag to its on/off field, or to nullptr for a tag that needs its own handling. Reading and
// PrefWriteSettingsBlock share the map, so a tag changed here changes for both directions.
int32_t* settingsFlag(DocSettingsBlock* b, uint32_t tag) {
    switch (tag) {
        case 10002:
            return &b->labelMeasured;
        case 10003:
            return &b->labelNewPoints;
        case 10004:
            return &b->textPaletteOnEdit;
        case 10005:
            return &b->italicMathLabels;
        case 10006:
            return &b->functionNotationY;
        case 10007:
            return &b->parametersEditable;
        case 10008:
            return &b->restyleExisting;
        case 10022:
            return &b->recolourOnChange;
        case 10023:
            return &b->randomInteriors;
        default:
            return nullptr;
    }
}

// The pointers lead straight into KernelPrefs: a global flag that is read takes effect there at
// once, not in a copy.
int32_t* globalFlag(uint32_t tag) {
    switch (tag) {
        case 20002:
            return &KernelPrefs.slowBackgroundTick;
        case 20014:
            return &KernelPrefs.exportArrows;
        case 20022:
            return &KernelPrefs.encodingOverride;
        case 20025:
            return &KernelPrefs.doubleClickDeselects;
        case 20029:
            return &KernelPrefs.framePolygonInteriors;
        default:
            return nullptr;
    }
}

// The body must hold at least kStyleMinBody bytes, which the caller checks; otherwise the fixed
// offsets and got - kStyleFontOffset would reach past what was read.
void readStyle(DocSettingsBlock* block, const uint8_t* body, uint32_t got) {
    const uint32_t index = LoadLe(body, 2);
    // The settings block has six text styles; a record for another index has already been consumed
    // and is dropped.
    if (index >= 6) return;
    MfsStyle& s = block->textStyles[index];
    // This order is the file layout and must match the list in writeStyle. The ten words fill
    // offsets 4 to 23, right up to kStyleFontOffset.
    int16_t* const attrs[10] = {&s.font,     &s.size,  &s.bold, &s.italic, &s.underline,
                                &s.overMark, &s.width, &s.red,  &s.green,  &s.blue};
    for (int i = 0; i < 10; ++i) *attrs[i] = int16_t(LoadLe(body + 4 + 2 * i, 2));
    // The stored font number is replaced by the one found for the face name, since the name
    // identifies the face and the number is only a place in the font table. The search starts from
    // 1 as the preset result.
    int font = 1;
    FontIndexFromUtf8(body + kStyleFontOffset, int(got - kStyleFontOffset), &font);
    s.font = int16_t(font);
}

// ---- writing ----

int writeU16(StreamHandle handle, uint32_t tag, uint32_t value) {
    uint8_t body[2];
    StoreLe(body, value, 2);
    return StreamWriteChunk(2, tag, body, handle);
}

int writeU32(StreamHandle handle, uint32_t tag, uint32_t value) {
    uint8_t body[4];
    StoreLe(body, value, 4);
    return StreamWriteChunk(4, tag, body, handle);
}

// The fourth byte only fills the body to the four bytes that the reader of tag 20023 insists on.
int writeRgb(StreamHandle handle, uint32_t tag, uint32_t colour) {
    const uint8_t body[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), 0};
    return StreamWriteChunk(4, tag, body, handle);
}

// An opacity as a fraction of 65535, truncated; values outside 0 ... 1 (and NaN) are held.
uint32_t opacityWord(float v) {
    // Written as a negated comparison because every comparison with NaN is false: NaN ends here as
    // 0 instead of reaching the integer conversion, where it would be undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 65535;
    // Truncation makes 0.5 the word 32767 (from 32767.5), which is read back as about 0.49999.
    return uint32_t(double(v) * 65535.0);
}

// Without this a field of -1 would be stored as 0xFFFFFFFF, and the reader would hold it to the
// largest value allowed.
uint32_t nonNegative(int32_t v) {
    return v < 0 ? 0 : uint32_t(v);
}

// Writes one style record; a style whose face name is too long is left out (0).
int writeStyle(StreamHandle handle, int index, const MfsStyle& s) {
    uint8_t body[kStyleMaxN + kStyleMinBody] = {};
    // The reserved word at offset 2 stays zero from the initialiser.
    StoreLe(body, uint32_t(index), 2);
    const int16_t attrs[10] = {s.font,     s.size,  s.bold, s.italic, s.underline,
                               s.overMark, s.width, s.red,  s.green,  s.blue};
    for (int i = 0; i < 10; ++i) StoreLe(body + 4 + 2 * i, uint16_t(attrs[i]), 2);
    // No table entry: attribute word 0 and an empty name (5 bytes with the 4 added), already zero.
    int n = FontNameToUtf8(s.font, nullptr);
    // The length is made even before it is tested: an empty name's 5 becomes 6 and gives a body of
    // 34 bytes, while 247 becomes 248 and is refused.
    if (n <= 0) n = 5;
    n += n & 1;
    // This has to come before the second FontNameToUtf8 call, which writes into the fixed buffer.
    // Returning 0 lets the save go on; when the file is loaded, that style simply keeps the value
    // it had.
    if (n >= kStyleMaxN) return 0;
    FontNameToUtf8(s.font, body + kStyleFontOffset);
    return StreamWriteChunk(uint32_t(n) + kStyleMinBody, 10044, body, handle);
}

// The desktop's horizontal resolution, as a window of the whole screen reports it.
int desktopResolution() {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    // The 0 is no usable resolution; PrefUnitFactors lifts it to kPrefMinResolution.
    if (!dc) return 0;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(desktop, dc);
    return dpi;
}

}  // namespace

// ---- defaults and unit factors ----

void PrefUnitFactors(KernelPrefsRecord* prefs) {
    // The resolution is held first because the factors below are computed from it. The function
    // may be called again at any time on the same record.
    prefs->resolution = holdInt(prefs->resolution, kPrefMinResolution, kPrefMaxResolution);
    prefs->unitFactors[0] = 1.0;
    // Units per centimetre, from units per inch: a resolution of 96 gives about 37.8.
    prefs->unitFactors[1] = prefs->resolution / 2.54;
    prefs->unitFactors[2] = prefs->resolution;
    // The maximum must be settled before the next two lines, which use it as their upper bound. A
    // locus count of 5000 under a maximum of 1000 comes down to 1000.
    prefs->maxSamples = holdInt(prefs->maxSamples, kPrefMinSamples, kPrefMaxSamples);
    prefs->locusSamples = holdInt(prefs->locusSamples, kPrefMinSamples, prefs->maxSamples);
    prefs->plotSamples = holdInt(prefs->plotSamples, kPrefMinSamples, prefs->maxSamples);
    prefs->maxIterationSamples =
        holdInt(prefs->maxIterationSamples, kPrefMinIterationSamples, kPrefMaxIterationSamples);
    // Every call sets these back to 2, so a different value put there lasts only until the next
    // call.
    for (int32_t& style : prefs->creationStyles) style = 2;
    // Only the live record drives the program's unit conversion; calling this on a working copy
    // changes nothing outside that copy.
    if (prefs == &KernelPrefs) DistanceUnitFactorsSet(prefs->unitFactors[1], prefs->unitFactors[2]);
}

// Fills any record, live or copy. With clearCarried 0, startCount and the two texts survive, being
// no choices of the sheet's defaults but values carried along; otherwise they are cleared too.
void PrefFillDefaults(KernelPrefsRecord* prefs, int clearCarried) {
    if (!prefs) return;
    // The carried values are taken out first because the assignment below zeroes the whole record.
    const int32_t startCount = prefs->startCount;
    char textA[kPrefTextBytes], textB[kPrefTextBytes];
    std::memcpy(textA, prefs->textA, sizeof textA);
    std::memcpy(textB, prefs->textB, sizeof textB);
    *prefs = KernelPrefsRecord{};
    if (!clearCarried) {
        prefs->startCount = startCount;
        std::memcpy(prefs->textA, textA, sizeof textA);
        std::memcpy(prefs->textB, textB, sizeof textB);
    }

    DocSettingsBlock& s = prefs->settings;
    // Fields not set from here on, such as labelNewPoints, functionNotationY, newBalloons and
    // toolsFolder, have zero as their default.
    s.labelMeasured = 1;
    s.textPaletteOnEdit = 1;
    s.italicMathLabels = 1;
    s.parametersEditable = 1;
    s.restyleExisting = 1;
    for (int i = 0; i < 6; ++i) TextStyleDefaults(&s.textStyles[i], i);
    ColorSchemeInit(s.colours);
    s.precisions[0] = s.precisions[1] = s.precisions[2] = 2;
    s.distanceUnit = 1;
    s.angleUnit = 1;
    s.traceFading = 0;
    s.recolourOnChange = 1;
    s.randomInteriors = 1;

    prefs->slowBackgroundTick = 1;
    prefs->speedFactor = 1.188;
    prefs->locusSamples = 500;
    prefs->plotSamples = 750;
    prefs->maxSamples = 250000;
    prefs->maxIterationSamples = 100000;
    prefs->clipboardScale = 1;
    prefs->clipboardFormat = 0;
    prefs->selectionMagnetism = 2;
    prefs->exportArrows = 1;
    prefs->textEncoding = CodePageDefaultIndex;
    prefs->markerInk = 2;
    prefs->markerWidth = 1;
    prefs->hideShowOptions = 3;
    prefs->pictureColour = 0xFFFFFF;
    prefs->newPolygonOpacity = 0.5f;
    prefs->storedOpacity = 0.75f;
    prefs->renderBackend = 1;

    prefs->resolution = 100;
    PrefUnitFactors(prefs);
    // The desktop's value replaces the provisional 100, and the second PrefUnitFactors call holds
    // it to the bounds and derives the final factors from it.
    prefs->resolution = desktopResolution();
    PrefUnitFactors(prefs);
    // Copied after the holding, so that the value later written to the file lies within the bounds
    // too.
    prefs->nextResolution = prefs->resolution;
}

// ---- records ----

int PrefReadSettingsRecord(StreamHandle handle, DocSettingsBlock* block) {
    uint32_t tag = 0;
    // The tag is only peeked at, so a record outside the settings range stays in the stream for
    // the caller. Past this point the record is consumed, used or not, unless the stream fails.
    if (int rc = peekTag(handle, kSettingsFirst, kSettingsLast, &tag)) return rc;
    Record r{};
    if (int rc = readHead(handle, &r)) return rc;
    uint8_t body[kStyleReadLimit];
    uint32_t got = 0;
    bool taken = false;
    int rc = 0;
    if (int32_t* flag = settingsFlag(block, r.tag)) {
        rc = readExact(handle, r, 2, body, &taken);
        // Any nonzero word counts as 1, so the field holds only 0 or 1 after a load.
        if (taken) *flag = LoadLe(body, 2) != 0;
        return rc;
    }
    switch (r.tag) {
        case 10020:
            // Index word, three colour bytes and a filler. A longer body is accepted, with the
            // rest skipped; an index of 15 or more falls outside the table and is ignored.
            if (r.length < 6) return skipBytes(handle, r.padded);
            rc = readBody(handle, r, 6, body, &got);
            if (rc == 0 && LoadLe(body, 2) < 15)
                block->colours[LoadLe(body, 2)] = packRgb(body + 2);
            return rc;
        case 10021:
            rc = readExact(handle, r, 2, body, &taken);
            if (taken) block->traceFading = int32_t(std::min<uint64_t>(LoadLe(body, 2), 16));
            return rc;
        case 10040: {
            // The low byte is the precision and the high byte says which of the three it belongs
            // to: 0x0203 sets precisions[2] to 3.
            rc = readExact(handle, r, 2, body, &taken);
            // The precision reaches number formatting: held to the five decimals offered.
            if (taken && body[1] <= 2)
                block->precisions[body[1]] = std::min<int32_t>(body[0], kPrefMaxPrecision);
            return rc;
        }
        case 10041:
        case 10042: {
            rc = readExact(handle, r, 2, body, &taken);
            // 3 stands for a body of the wrong length. Like any stored value above 2 it fails the
            // next test, and the unit stays as it was.
            const uint32_t v = taken ? uint32_t(LoadLe(body, 2)) : 3;
            if (v < 3) (r.tag == 10041 ? block->distanceUnit : block->angleUnit) = int32_t(v);
            return rc;
        }
        case 10044:
            if (r.length < kStyleMinBody) return skipBytes(handle, r.padded);
            rc = readBody(handle, r, kStyleReadLimit, body, &got);
            if (rc == 0) readStyle(block, body, got);
            return rc;
        default:
            // Unknown tags within the range are stepped over, so they do not stop the records
            // after them from loading.
            return skipBytes(handle, r.padded);
    }
}

int PrefReadGlobalRecord(StreamHandle handle, uint32_t** colourList) {
    uint32_t tag = 0;
    if (int rc = peekTag(handle, kGlobalsFirst, kGlobalsLast, &tag)) return rc;
    Record r{};
    if (int rc = readHead(handle, &r)) return rc;
    KernelPrefsRecord& p = KernelPrefs;
    // Sized for the tools folder, but the texts and the colour list are read into it as well: it
    // must stay at least kPrefTextBytes and kColourListMaxBody long.
    uint8_t body[kPrefToolsFolderBytes];
    uint32_t got = 0;
    bool taken = false;
    int rc = 0;
    if (int32_t* flag = globalFlag(r.tag)) {
        rc = readExact(handle, r, 2, body, &taken);
        if (taken) *flag = LoadLe(body, 2) != 0;
        return rc;
    }
    switch (r.tag) {
        case 20003: {
            rc = readExact(handle, r, 8, body, &taken);
            // A wrong length becomes 0.0 and is refused below together with zero, negative,
            // infinite and NaN values; the speed then keeps its former value.
            const double v = taken ? LoadLeF64(body) * kSpeedLoad : 0.0;
            if (std::isfinite(v) && v > 0.0) p.speedFactor = v;
            return rc;
        }
        case 20004:
            // Both the current and the next resolution take the value. The unit factors still
            // belong to the old one until PrefLoadStream calls PrefUnitFactors.
            rc = readExact(handle, r, 2, body, &taken);
            if (taken)
                p.resolution = p.nextResolution =
                    holdInt(int64_t(LoadLe(body, 2)), kPrefMinResolution, kPrefMaxResolution);
            return rc;
        case 20006:
        case 20007:
        case 20008:
        case 20009:
        case 20018: {
            rc = readExact(handle, r, 4, body, &taken);
            if (!taken) return rc;
            const int64_t v = int64_t(LoadLe(body, 4));
            // Locus and plot counts are held only loosely here because the writer puts them before
            // the maximum; PrefUnitFactors fits them to it once every record is in.
            if (r.tag == 20006) p.locusSamples = holdInt(v, 0, INT32_MAX);
            if (r.tag == 20007) p.plotSamples = holdInt(v, 0, INT32_MAX);
            if (r.tag == 20008) p.maxSamples = holdInt(v, kPrefMinSamples, kPrefMaxSamples);
            if (r.tag == 20009) p.startCount = holdInt(v, 0, INT32_MAX);
            if (r.tag == 20018)
                p.maxIterationSamples =
                    holdInt(v, kPrefMinIterationSamples, kPrefMaxIterationSamples);
            return rc;
        }
        case 20010:
        case 20011: {
            char* text = r.tag == 20010 ? p.textA : p.textB;
            rc = readBody(handle, r, kPrefTextBytes, body, &got);
            if (rc) return rc;
            // Clearing only after a successful read keeps the old text if the stream fails. The
            // last byte is then forced to zero, as a stored text may fill the whole field.
            std::memset(text, 0, kPrefTextBytes);
            std::memcpy(text, body, got);
            text[kPrefTextBytes - 1] = 0;
            return 0;
        }
        case 20012: {
            if (r.length < 4) return skipBytes(handle, r.padded);
            rc = readBody(handle, r, kColourListMaxBody, body, &got);
            if (rc) return rc;
            // The list belongs to whoever receives it: the caller when colourList is given,
            // otherwise it is freed here. It is null for a count of zero or when memory runs out.
            uint32_t* list = UnpackEntries16(body, got);
            if (colourList)
                *colourList = list;
            else
                KernelFree(list);
            return 0;
        }
        case 20016: {
            rc = readExact(handle, r, 2, body, &taken);
            const uint32_t v = taken ? uint32_t(LoadLe(body, 2)) : 0;
            // The scale sizes the clipboard bitmap: only the offered scales.
            if (v == 1 || v == 2 || v == 4 || v == 8) p.clipboardScale = int32_t(v);
            return rc;
        }
        case 20021:
            // The row number is checked against the table size before CodePageUsable is asked
            // about it; a row that fails either test leaves the encoding unchanged.
            rc = readExact(handle, r, 4, body, &taken);
            if (taken && LoadLe(body, 4) < uint32_t(kCodePageRows) &&
                CodePageUsable(int(LoadLe(body, 4))))
                p.textEncoding = int32_t(LoadLe(body, 4));
            return rc;
        case 20023:
            rc = readExact(handle, r, 4, body, &taken);
            if (taken) p.pictureColour = packRgb(body);
            return rc;
        case 20024:
        case 20033: {
            rc = readExact(handle, r, 2, body, &taken);
            if (!taken) return rc;
            // The two opacities treat 0 differently: a new polygon may be fully transparent, while
            // a storedOpacity of 0 is ignored and the earlier value stays.
            const uint32_t v = uint32_t(LoadLe(body, 2));
            if (r.tag == 20033)
                p.newPolygonOpacity = float(v / 65535.0);
            else if (v > 0)
                p.storedOpacity = float(v / 65535.0);
            return rc;
        }
        case 20026:
            rc = readExact(handle, r, 2, body, &taken);
            // Out-of-range values are pulled in instead of refused: 0 becomes 1 and 20 becomes 9.
            if (taken) p.selectionMagnetism = holdInt(int64_t(LoadLe(body, 2)), 1, 9);
            return rc;
        case 20027:
            rc = readExact(handle, r, 2, body, &taken);
            // Here, by contrast, a value above 2 is ignored and the back end stays as it was.
            if (taken && LoadLe(body, 2) <= 2) p.renderBackend = int32_t(LoadLe(body, 2));
            return rc;
        case 20028:
        case 20030:
        case 20034:
        case 20035: {
            rc = readExact(handle, r, 2, body, &taken);
            if (!taken) return rc;
            const int64_t v = int64_t(LoadLe(body, 2));
            if (r.tag == 20028) p.clipboardFormat = holdInt(v, 0, 1);
            if (r.tag == 20030) p.newBalloons = holdInt(v, 0, 2);
            if (r.tag == 20034) p.markerInk = holdInt(v, 0, 2);
            if (r.tag == 20035) p.markerWidth = holdInt(v, 0, 1);
            return rc;
        }
        case 20032:
            rc = readExact(handle, r, 2, body, &taken);
            if (taken) p.hideShowOptions = uint16_t(LoadLe(body, 2));
            return rc;
        case 20036:
            // One byte fewer than the field holds, so the cleared last byte always ends the
            // string. A record with no body gives an empty folder.
            rc = readBody(handle, r, kPrefToolsFolderBytes - 1, body, &got);
            if (rc) return rc;
            std::memset(p.toolsFolder, 0, sizeof p.toolsFolder);
            std::memcpy(p.toolsFolder, body, got);
            return 0;
        default:
            return skipBytes(handle, r.padded);
    }
}

int PrefWriteSettingsBlock(const DocSettingsBlock* block, StreamHandle handle) {
    const DocSettingsBlock& b = *block;
    int rc = 0;
    // The const_cast is needed only because settingsFlag returns a writable pointer; the block is
    // just read. The comparison stores any nonzero flag as 1.
    for (uint32_t tag : {10002u, 10003u, 10004u, 10005u, 10006u, 10007u})
        if ((rc = writeU16(handle, tag,
                           *settingsFlag(const_cast<DocSettingsBlock*>(block), tag) != 0)))
            return rc;
    // One record per colour, with its index in front: colour 0x0080FF at index 3 is written as 3,
    // 0, 255, 128, 0, 0.
    for (int i = 0; i < 15; ++i) {
        const uint32_t c = b.colours[i];
        const uint8_t body[6] = {uint8_t(i), 0, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
        if ((rc = StreamWriteChunk(6, 10020, body, handle))) return rc;
    }
    if ((rc = writeU16(handle, 10021, nonNegative(b.traceFading)))) return rc;
    if ((rc = writeU16(handle, 10022, b.recolourOnChange != 0))) return rc;
    if ((rc = writeU16(handle, 10023, b.randomInteriors != 0))) return rc;
    if ((rc = writeU16(handle, 10008, b.restyleExisting != 0))) return rc;
    // The mask keeps the precision out of the byte that holds the index: precision 3 for index 2
    // gives 0x0203.
    for (uint32_t which = 0; which < 3; ++which)
        if ((rc = writeU16(handle, 10040, which << 8 | (uint32_t(b.precisions[which]) & 0xFF))))
            return rc;
    if ((rc = writeU16(handle, 10041, uint32_t(b.distanceUnit)))) return rc;
    if ((rc = writeU16(handle, 10042, uint32_t(b.angleUnit)))) return rc;
    for (int i = 0; i < 6; ++i)
        if ((rc = writeStyle(handle, i, b.textStyles[i]))) return rc;
    return 0;
}

int PrefWriteGlobals(StreamHandle handle) {
    const KernelPrefsRecord& p = KernelPrefs;
    int rc = 0;
    if ((rc = writeU16(handle, 20002, p.slowBackgroundTick != 0))) return rc;
    if ((rc = PrefWriteScale(handle, p.speedFactor * kSpeedStore))) return rc;
    // nextResolution is stored, not the resolution in use. As the reader sets both from this
    // record, a changed value becomes the current one at the next load.
    if ((rc = writeU16(handle, 20004, nonNegative(p.nextResolution)))) return rc;
    if ((rc = writeU32(handle, 20006, nonNegative(p.locusSamples)))) return rc;
    if ((rc = writeU32(handle, 20007, nonNegative(p.plotSamples)))) return rc;
    if ((rc = writeU32(handle, 20008, nonNegative(p.maxSamples)))) return rc;
    if ((rc = writeU32(handle, 20018, nonNegative(p.maxIterationSamples)))) return rc;
    if ((rc = writeU32(handle, 20009, nonNegative(p.startCount)))) return rc;
    // The texts go out as full fixed-size fields, zeros included, not cut at their end.
    if ((rc = StreamWriteChunk(kPrefTextBytes, 20010, p.textA, handle))) return rc;
    if ((rc = StreamWriteChunk(kPrefTextBytes, 20011, p.textB, handle))) return rc;
    if (const uint32_t* list = ColorCurrentCustomList()) {
        const uint32_t count = list[0];
        const size_t bytes = 4 + 4 * size_t(count);
        // Out of memory drops only this record.
        if (auto* block = static_cast<uint8_t*>(KernelAlloc(bytes, 0))) {
            rc = StreamWriteChunk(CopyCountedArray(count, block, list), 20012, block, handle);
            // Freed before rc is examined, so a failed write does not leak the block.
            KernelFree(block);
            if (rc) return rc;
        }
    }
    if ((rc = writeU16(handle, 20014, p.exportArrows != 0))) return rc;
    if ((rc = writeU16(handle, 20016, nonNegative(p.clipboardScale)))) return rc;
    if ((rc = writeU32(handle, 20021, nonNegative(p.textEncoding)))) return rc;
    if ((rc = writeU16(handle, 20022, p.encodingOverride != 0))) return rc;
    if ((rc = writeRgb(handle, 20023, p.pictureColour))) return rc;
    if ((rc = writeU16(handle, 20024, opacityWord(p.storedOpacity)))) return rc;
    if ((rc = writeU16(handle, 20025, p.doubleClickDeselects != 0))) return rc;
    if ((rc = writeU16(handle, 20026, nonNegative(p.selectionMagnetism)))) return rc;
    if ((rc = writeU16(handle, 20027, nonNegative(p.renderBackend)))) return rc;
    if ((rc = writeU16(handle, 20028, nonNegative(p.clipboardFormat)))) return rc;
    if ((rc = writeU16(handle, 20029, p.framePolygonInteriors != 0))) return rc;
    if ((rc = writeU16(handle, 20030, nonNegative(p.newBalloons)))) return rc;
    if ((rc = writeU16(handle, 20032, p.hideShowOptions))) return rc;
    if ((rc = writeU16(handle, 20033, opacityWord(p.newPolygonOpacity)))) return rc;
    if ((rc = writeU16(handle, 20034, nonNegative(p.markerInk)))) return rc;
    if ((rc = writeU16(handle, 20035, nonNegative(p.markerWidth)))) return rc;
    return PrefWriteText(p.toolsFolder, handle);
}

int PrefWriteScale(StreamHandle handle, double value) {
    uint8_t body[8];
    StoreLeF64(body, value);
    return StreamWriteChunk(8, 20003, body, handle);
}

int PrefWriteText(const char* text, StreamHandle handle) {
    // The limit matches what the reader takes, so no byte written is cut on loading. No terminator
    // is stored; the reader supplies it by clearing its field. A null text gives an empty record.
    const size_t n = text ? strnlen(text, kPrefToolsFolderBytes - 1) : 0;
    return StreamWriteChunk(uint32_t(n), 20036, text, handle);
}

int PrefWriteU16(StreamHandle handle, uint32_t tag, uint16_t value) {
    return writeU16(handle, tag, value);
}

int PrefWriteU32(StreamHandle handle, uint32_t tag, uint32_t value) {
    return writeU32(handle, tag, value);
}

uint32_t* UnpackEntries16(const uint8_t* body, uint32_t length) {
    // This also protects the subtraction below: length is unsigned, and length - 4 would wrap
    // round for a shorter body.
    if (!body || length < 4) return nullptr;
    // The stored count is believed only as far as the list and the body allow: a count of 20 in a
    // body of 44 bytes gives min(20, 16, 10) = 10.
    const uint32_t count = std::min<uint32_t>({uint32_t(LoadLe(body, 4)), 16u, (length - 4) / 4});
    if (count == 0) return nullptr;
    // Room for 16 colours whatever the count: the colour chooser edits 16 in place.
    auto* list = static_cast<uint32_t*>(KernelAlloc(17 * sizeof(uint32_t), kAllocZero));
    if (!list) return nullptr;
    // Entry 0 is the count and the colours start at 1, the layout CopyCountedArray expects of its
    // source.
    list[0] = count;
    for (uint32_t i = 0; i < count; ++i) list[i + 1] = packRgb(body + 4 + 4 * i);
    return list;
}

// The reverse of UnpackEntries16. The destination must have room for 4 + 4 * count bytes, which is
// also the result: 12 for two colours.
uint32_t CopyCountedArray(uint32_t count, uint8_t* destination, const uint32_t* source) {
    StoreLe(destination, count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = source[i + 1];
        uint8_t* out = destination + 4 + 4 * size_t(i);
        out[0] = uint8_t(c);
        out[1] = uint8_t(c >> 8);
        out[2] = uint8_t(c >> 16);
        out[3] = 0;
    }
    return 4 + 4 * count;
}

void PrefTextToWide(char16_t* buffer) {
    // Set first, so that the caller gets an empty string when the conversion fails or yields
    // nothing.
    buffer[0] = 0;
    const int n = int(strnlen(KernelPrefs.textA, kPrefTextBytes));
    // UTF-8 is used when its table row has a code page, otherwise the default encoding.
    const int encoding =
        CodePageTable[kEncodingUtf8].codePage ? kEncodingUtf8 : CodePageDefaultIndex;
    char16_t* wide = nullptr;
    const int units = CodePageToWide(encoding, 0, KernelPrefs.textA, n, &wide, nullptr);
    if (units > 0 && wide) {
        // The buffer must hold kPrefTextBytes units; a longer result is cut to leave one for the
        // terminator.
        const int keep = std::min(units, kPrefTextBytes - 1);
        std::memcpy(buffer, wide, sizeof(char16_t) * size_t(keep));
        buffer[keep] = 0;
    }
    KernelFree(wide);
}

// ---- the file ----

int PrefWriteStream(StreamHandle handle) {
    // The empty marker record has to come first: PrefLoadStream ignores a stream that starts with
    // anything else.
    int rc = StreamWriteChunk(0, kTagMarker, nullptr, handle);
    if (rc == 0) rc = PrefWriteSettingsBlock(&KernelPrefs.settings, handle);
    if (rc == 0) rc = PrefWriteGlobals(handle);
    return rc;
}

void PrefLoadStream(StreamHandle handle) {
    // The marker is only peeked at, so the loop below meets it again as its first record.
    if (StreamPeekChunkTag(handle) != kTagMarker) return;
    bool readAny = false;
    for (;;) {
        const uint32_t tag = StreamPeekChunkTag(handle);
        int rc = 0;
        if (tag >= kSettingsFirst && tag <= kSettingsLast) {
            // Records act on KernelPrefs one by one. If a later one fails, the values already read
            // stay.
            rc = PrefReadSettingsRecord(handle, &KernelPrefs.settings);
        } else if (tag >= kGlobalsFirst && tag <= kLoadLast) {
            uint32_t* list = nullptr;
            rc = PrefReadGlobalRecord(handle, &list);
            // Not freed here: the list is handed over to the colour code.
            if (list) ColorSetCustomList(list);
        } else {
            break;  // the end of the data, a failed stream, or a foreign record
        }
        if (rc) break;
        // The marker stores nothing, so a file of the marker alone leaves the factors alone.
        if (tag != kTagMarker) readAny = true;
    }
    // Done once at the end because the factors and sample limits depend on several records, whose
    // order in the file must not matter.
    if (readAny) PrefUnitFactors(&KernelPrefs);
}

void PrefLoadFile() {
    if (!PrefFilePath[0]) return;
    char16_t path[kPrefPathUnits];
    WStrCopyNTerminated(kPrefPathUnits, path, PrefFilePath);
    StreamHandle handle = 0;
    const int rc = StreamOpenRead(&handle, path);
    if (rc == 0) PrefLoadStream(handle);
    // Goes by the handle and not by rc, so a handle left by a failed open is closed as well. A
    // file that cannot be opened leaves the preferences as they were.
    if (handle) StreamCloseFile(handle, nullptr);
}

// Fits PrefWriteStream to the callback StreamSaveBeside takes; the path and the user pointer are
// not needed.
static int writePrefs(StreamHandle handle, const char16_t*, void*) {
    return PrefWriteStream(handle);
}

int PrefSaveFileCode() {
    // Tells the caller that no path was set, before anything touches the disk.
    if (!PrefFilePath[0]) return kFileNotFound;
    char16_t path[kPrefPathUnits];
    WStrCopyNTerminated(kPrefPathUnits, path, PrefFilePath);
    // The old file is replaced in one rename; on any failure it is untouched and nothing is left
    // beside it. A path that names no regular file ("-pref /dev/null") is passed over at once with
    // 22: nothing is made and nothing replaced, and the exit says nothing of it.
    return StreamSaveBeside(path, writePrefs, nullptr);
}

int PrefSaveFile() {
    // Turns the code into 1 for success and 0 for any failure.
    return PrefSaveFileCode() == 0;
}

// ---- the path ----

void PrefPathInit(const char16_t* prefValue) {
    // Cleared first, so each early return below leaves the program without a preferences file
    // instead of with an old or half-built path.
    PrefFilePath[0] = 0;
    if (prefValue) {
        // A given value always decides: when it is empty or cannot be made a full path, there is
        // no fallback to the application data folder.
        if (!prefValue[0] || !_wfullpath(PrefFilePath, prefValue, kPrefPathUnits))
            PrefFilePath[0] = 0;
        return;
    }
    char16_t folder[kPrefPathUnits];
    // CSIDL_FLAG_CREATE makes the folder if it does not exist yet, so that a later save has
    // somewhere to write.
    if (SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder,
                         kPrefPathUnits) != S_OK)
        return;
    const ResString* name = ResFindString(kStringPrefFileName);
    if (!name) return;
    int n = WStrLen(folder);
    const bool slash = n > 0 && folder[n - 1] == u'/';
    // Counts the slash, if one is needed, and the terminator: a folder of 30 units without a slash
    // and a name of 10 need 30 + 1 + 10 + 1 = 42. A path that does not fit is given up, not cut.
    if (n + (slash ? 0 : 1) + name->length + 1 > kPrefPathUnits) return;
    if (!slash) folder[n++] = u'/';
    // The extra unit copies the terminator along with the name.
    std::memcpy(folder + n, name->text, sizeof(char16_t) * (name->length + 1u));
    // n already includes an added slash, so this length covers the whole path and its terminator.
    // The global is written only now, after every check has passed.
    std::memcpy(PrefFilePath, folder, sizeof(char16_t) * (size_t(n) + name->length + 1));
}
