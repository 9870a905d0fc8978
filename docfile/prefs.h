// The kernel's one preference record and the preferences file. The record begins with the
// per-sketch settings block that every new sketch copies; the rest holds the program-wide settings.
// The file is a run of chunked records (a marker 20001, the settings block 10002 ... 10044, the
// globals 20002 ... 20036) in the user's configuration folder, replaced atomically on save.
//
// The settings-block records are the same records that every document page carries, so every
// reader here treats its input as untrusted: a record's padded length is checked against the
// remaining data before anything of it is taken, bodies are read only up to what the record uses,
// and every value taken is held to its field's range. Reading stops at the first damaged record;
// what was read before it stays.
#pragma once

#include <cstdint>
#include <type_traits>

#include "docfile/stream.h"
#include "text/textsvc.h"

// The per-sketch settings: the first part of the preference record and the settings of every
// sketch, which copies the preference record's block when it is created.
struct DocSettingsBlock {
    int32_t labelMeasured;       // 1: measured objects get labels automatically
    int32_t labelNewPoints;      // 1: every new point gets a label automatically
    int32_t textPaletteOnEdit;   // 1: the text format bar shows while captions are edited
    int32_t italicMathLabels;    // 1: mathematical labels in italics
    int32_t functionNotationY;   // 1: new functions use the "y=" notation
    int32_t parametersEditable;  // 1: new parameters can be edited in the sketch
    int32_t restyleExisting;     // 1: restyling updates existing objects
    MfsStyle textStyles[6];      // default text style of text groups 0 ... 5
    uint32_t colours[15];        // default colour of each colour category, 0x00BBGGRR
    int32_t traceFading;         // <= 0 traces do not fade; 1 ... 16 fade, 16 fastest
    int32_t recolourOnChange;    // 1: objects follow when a default colour changes
    int32_t randomInteriors;     // 1: new interiors get random colours
    int32_t precisions[3];       // distance, angle, other: decimals 0 ... 5
    int32_t distanceUnit;        // 0 pixels, 1 centimetres, 2 inches
    int32_t angleUnit;           // 0 radians, 1 degrees, 2 directed degrees
};

inline constexpr int kPrefToolsFolderBytes = 2048;
inline constexpr int kPrefTextBytes = 256;

// The kernel's one preference record.
struct KernelPrefsRecord {
    DocSettingsBlock settings;                // defaults for new sketches
    int32_t slowBackgroundTick;               // 1: background sketches tick slowly
    double speedFactor;                       // factor of motion speeds; default 1.188
    int32_t nextResolution;                   // pixels per inch from the next start, 48 ... 960
    int32_t locusSamples;                     // samples of a new locus, 22 ... maxSamples
    int32_t plotSamples;                      // samples of a new plot, 22 ... maxSamples
    int32_t maxSamples;                       // largest locus or plot sample count, 22 ... 500000
    int32_t maxIterationSamples;              // largest number of iteration images, 5 ... 400000
    int32_t clipboardScale;                   // clipboard bitmap scale: 1, 2, 4 or 8
    int32_t clipboardFormat;                  // 0 metafile and bitmap, 1 bitmap only
    int32_t selectionMagnetism;               // hit tolerance in pixels, 1 ... 9
    int32_t doubleClickDeselects;             // 1: a double click with the arrow clears selection
    int32_t exportArrows;                     // 1: lines and rays get arrow heads when printed
    int32_t textEncoding;                     // text-encoding number (row of CodePageTable)
    int32_t encodingOverride;                 // 1: older documents use textEncoding
    int32_t framePolygonInteriors;            // 1: new polygon interiors get a frame
    int32_t newBalloons;                      // balloons: 0 parents, 1 children, 2 both
    int32_t markerInk;                        // 0 smooth curves, 1 pen strokes, 2 automatic
    int32_t markerWidth;                      // 0 narrow, 1 wide
    uint16_t hideShowOptions;                 // option bits of new hide/show buttons
    char toolsFolder[kPrefToolsFolderBytes];  // UTF-8, zero-terminated
    int32_t startCount;                       // number of program starts
    char textA[kPrefTextBytes];               // zero-terminated; carried through the file
    char textB[kPrefTextBytes];               // zero-terminated; carried through the file
    int32_t resolution;                       // pixels per inch in use, 48 ... 960
    double unitFactors[3];                    // pixels per unit: pixels, centimetres, inches
    int32_t creationStyles[3];                // line width, dash and point size of new objects
    uint32_t pictureColour;                   // colour handed to the picture loader, 0x00BBGGRR
    float newPolygonOpacity;                  // opacity of new polygon interiors, 0 ... 1
    float storedOpacity;                      // opacity of read interiors that store none, 0 ... 1
    int32_t renderBackend;                    // 0 none, 1 Direct3D, 2 OpenGL
};
static_assert(std::is_trivially_copyable_v<KernelPrefsRecord>);

extern KernelPrefsRecord KernelPrefs;

// The bounds the reader and PrefUnitFactors apply.
inline constexpr int kPrefMinResolution = 48;
inline constexpr int kPrefMaxResolution = 960;
inline constexpr int kPrefMinSamples = 22;
inline constexpr int kPrefMaxSamples = 500000;
inline constexpr int kPrefMinIterationSamples = 5;
inline constexpr int kPrefMaxIterationSamples = 400000;
inline constexpr int kPrefMaxPrecision = 5;

// Result of the record readers for a tag outside their range.
inline constexpr int kPrefTagOutOfRange = 30;

// The preferences file's path (UTF-16, terminated); empty until PrefPathInit, and then nothing is
// read or written.
inline constexpr int kPrefPathUnits = 4096;
extern char16_t PrefFilePath[kPrefPathUnits];

// Fixes the path: prefValue (the "pref" switch's value), made absolute against the current folder,
// when given; else the user's configuration folder (created when missing) and the file name of
// string 1378. Without a configuration folder, or for a path that does not fit, it stays empty.
void PrefPathInit(const char16_t* prefValue);

// The bodies of PrefSetDefaults, PrefLoad and PrefSave (docsvc.h), which forward here through the
// documents-and-files services record.
// Fills a record with its defaults: the settings block (text styles from TextStyleDefaults, the
// colours from ColorSchemeInit) and the globals; with clearCarried also the start count and texts
// A and B. The resolution is the desktop's (held to 48 ... 960), and the unit factors follow it.
void PrefFillDefaults(KernelPrefsRecord* prefs, int clearCarried);
// Opens PrefFilePath and reads it into KernelPrefs with PrefLoadStream. Missing or unreadable:
// nothing changes.
void PrefLoadFile();
// Writes KernelPrefs to a temporary file beside PrefFilePath and puts it in its place
// (StreamSaveBeside). 0 when the new file is in place; 24 without a path; 22, with nothing made,
// when the path names no regular file (a device, a named pipe, a folder, or a link to one);
// otherwise the failing step's code, the old file untouched and no temporary file left.
int PrefSaveFileCode();
// PrefSaveFileCode as the service answers: 1 when the new file is in place, else 0.
int PrefSaveFile();

// Reads a preferences file from an open stream into KernelPrefs: nothing unless the first record
// is 20001; then record by record until the data ends or a record is damaged. A colour list read
// goes to ColorSetCustomList. When anything was read, PrefUnitFactors runs. The handle stays open.
void PrefLoadStream(StreamHandle handle);
// Writes the whole file (20001, the settings block, the globals) to a stream: 0 or the first
// failing record's result.
int PrefWriteStream(StreamHandle handle);

// Recomputes the unit factors (pixels, per centimetre, per inch) from the resolution in use (held
// to 48 ... 960 first), holds the sampling limits (maximum 22 ... 500000, locus and plot samples 22
// ... maximum, iteration maximum 5 ... 400000) and sets the creation styles to 2. On &KernelPrefs
// it also hands the factors to geometry (DistanceUnitFactorsSet); any other record (a working
// copy) leaves geometry alone.
void PrefUnitFactors(KernelPrefsRecord* prefs);

// Writes records 10002 ... 10044 of a settings block: 0 or the first failing record's result.
int PrefWriteSettingsBlock(const DocSettingsBlock* block, StreamHandle handle);
// Reads the next record into the block: 0 for a record stored or skipped; 30 (nothing read) when
// its tag lies outside 10001 ... 19999; a stream failure's code otherwise (nothing of the record
// taken).
int PrefReadSettingsRecord(StreamHandle handle, DocSettingsBlock* block);
// Writes records 20002 ... 20036 of KernelPrefs: 0 or the first failing record's result.
int PrefWriteGlobals(StreamHandle handle);
// Reads the next record into KernelPrefs: 0 for a record stored or skipped; 30 (nothing read) when
// its tag lies outside 20000 ... 20999; a stream failure's code otherwise. Record 20012 hands a new
// colour list (kernel heap, 17 words: count, then room for 16 colours) to *colourList when it is
// given (the caller owns it), and is dropped otherwise.
int PrefReadGlobalRecord(StreamHandle handle, uint32_t** colourList);

// Record 20003 with value; record 20036 with the text's bytes (none for null).
int PrefWriteScale(StreamHandle handle, double value);
int PrefWriteText(const char* text, StreamHandle handle);
// A 2- or 4-byte record.
int PrefWriteU16(StreamHandle handle, uint32_t tag, uint16_t value);
int PrefWriteU32(StreamHandle handle, uint32_t tag, uint32_t value);

// The colour list of a record 20012 body of length bytes (u32 count, then red, green, blue, 0 per
// colour): a new kernel block of 17 words, count min(count, 16, colours the body holds) and the
// colours with their fourth byte cleared. Null for a count of 0, a body shorter than 4 bytes or no
// memory.
uint32_t* UnpackEntries16(const uint8_t* body, uint32_t length);
// Writes count, then count colours of the count-prefixed list source as red, green, blue, 0 into
// destination (4 + 4 * count bytes, little-endian); returns that length.
uint32_t CopyCountedArray(uint32_t count, uint8_t* destination, const uint32_t* source);

// Converts text A from UTF-8 into buffer (256 UTF-16 units): at most 255 characters and a
// terminator.
void PrefTextToWide(char16_t* buffer);
