// Fuzz target of the preferences-file reader: the input is the file, read through a memory stream
// into the kernel's preference record.
#include "fuzz/prefs_fuzz.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shellsvc.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "kernel/heap.h"
#include "kernel/pagedarray.h"

namespace {

// Loads the input as a preferences file over a record reset to its defaults, then checks the whole
// record and the stream table. PrefsOutOfRange() works through the fields in a fixed order and
// returns the name of the first bad one, with range limits inclusive at both ends. The loader and
// the check share the global KernelPrefs and the current custom-colour list, so that list may be
// freed only after the check.
bool within(int32_t v, int32_t lo, int32_t hi) {
    return v >= lo && v <= hi;
}

}  // namespace

const char* PrefsOutOfRange(const KernelPrefsRecord& p) {
    const DocSettingsBlock& s = p.settings;
    const struct {
        const char* name;
        int32_t value;
    } flags[] = {
        {"labelMeasured", s.labelMeasured},
        {"labelNewPoints", s.labelNewPoints},
        {"textPaletteOnEdit", s.textPaletteOnEdit},
        {"italicMathLabels", s.italicMathLabels},
        {"functionNotationY", s.functionNotationY},
        {"parametersEditable", s.parametersEditable},
        {"restyleExisting", s.restyleExisting},
        {"recolourOnChange", s.recolourOnChange},
        {"randomInteriors", s.randomInteriors},
        {"slowBackgroundTick", p.slowBackgroundTick},
        {"exportArrows", p.exportArrows},
        {"encodingOverride", p.encodingOverride},
        {"doubleClickDeselects", p.doubleClickDeselects},
        {"framePolygonInteriors", p.framePolygonInteriors},
    };
    for (const auto& f : flags)
        if (!within(f.value, 0, 1)) return f.name;
    // Colours may use the low 24 bits only; anything in the top byte fails.
    for (uint32_t c : s.colours)
        if (c > 0xFFFFFF) return "colours";
    if (!within(s.traceFading, 0, 16)) return "traceFading";
    for (int32_t v : s.precisions)
        if (!within(v, 0, kPrefMaxPrecision)) return "precisions";
    if (!within(s.distanceUnit, 0, 2)) return "distanceUnit";
    if (!within(s.angleUnit, 0, 2)) return "angleUnit";
    if (!std::isfinite(p.speedFactor) || !(p.speedFactor > 0)) return "speedFactor";
    if (!within(p.resolution, kPrefMinResolution, kPrefMaxResolution)) return "resolution";
    if (!within(p.nextResolution, kPrefMinResolution, kPrefMaxResolution)) return "nextResolution";
    // Compared exactly, with no tolerance, so the factors must come from the same arithmetic: a
    // resolution of 96 needs 96 in [2] and 96 / 2.54, about 37.8, in [1].
    if (p.unitFactors[2] != p.resolution || p.unitFactors[1] != p.resolution / 2.54)
        return "unitFactors";
    // Checked ahead of the next two fields, which use maxSamples as their upper limit.
    if (!within(p.maxSamples, kPrefMinSamples, kPrefMaxSamples)) return "maxSamples";
    if (!within(p.locusSamples, kPrefMinSamples, p.maxSamples)) return "locusSamples";
    if (!within(p.plotSamples, kPrefMinSamples, p.maxSamples)) return "plotSamples";
    if (!within(p.maxIterationSamples, kPrefMinIterationSamples, kPrefMaxIterationSamples))
        return "maxIterationSamples";
    if (p.clipboardScale != 1 && p.clipboardScale != 2 && p.clipboardScale != 4 &&
        p.clipboardScale != 8)
        return "clipboardScale";
    if (!within(p.clipboardFormat, 0, 1)) return "clipboardFormat";
    if (!within(p.selectionMagnetism, 1, 9)) return "selectionMagnetism";
    if (!CodePageUsable(p.textEncoding)) return "textEncoding";
    if (!within(p.newBalloons, 0, 2)) return "newBalloons";
    if (!within(p.markerInk, 0, 2)) return "markerInk";
    if (!within(p.markerWidth, 0, 1)) return "markerWidth";
    if (p.startCount < 0) return "startCount";
    // A zero in the last byte guarantees that the text ends inside its array, whatever the bytes
    // before it are.
    if (p.textA[kPrefTextBytes - 1] || p.textB[kPrefTextBytes - 1]) return "texts";
    if (p.toolsFolder[kPrefToolsFolderBytes - 1]) return "toolsFolder";
    // Written as a negated range so that NaN, which fails both comparisons, is reported too.
    if (!(p.newPolygonOpacity >= 0 && p.newPolygonOpacity <= 1)) return "newPolygonOpacity";
    // Unlike the polygon opacity above, zero is out of range here.
    if (!(p.storedOpacity > 0 && p.storedOpacity <= 1)) return "storedOpacity";
    if (!within(p.renderBackend, 0, 2)) return "renderBackend";
    // The first element is the list's count, at most 16; having no list at all is in range.
    if (const uint32_t* list = ColorCurrentCustomList(); list && list[0] > 16) return "customList";
    return nullptr;
}

int FuzzPrefsInput(const uint8_t* data, size_t size) {
    // The limit also keeps the size within the 32 bits passed to the stream below.
    if (size > 0xFFFFFF) return 0;
    const bool ownTable = !StreamTable;
    if (ownTable && StreamTableInit() != 0) return 0;
    // Every input starts from the same record, so fields a short or refused file never reaches
    // hold defaults and not values from the input before.
    PrefSetDefaults(&KernelPrefs, 1);
    KernelPrefs.textEncoding = 9;
    // An empty input still gets a one-byte block, while the stream is opened with length 0.
    void* block = KernelAlloc(size ? size : 1, 0);
    StreamHandle h = 0;
    if (block) std::memcpy(block, data, size);
    // Once the stream has opened, the block belongs to it and is not freed here; only the other
    // branch gives it back.
    if (block && StreamOpenMemoryOver(block, uint32_t(size), &h) == 0) {
        PrefLoadStream(h);
        StreamRelease(h);
    } else {
        KernelFree(block);
    }
    // Also runs when no stream could be opened, in which case it checks the defaults.
    if (const char* field = PrefsOutOfRange(KernelPrefs)) {
        std::fprintf(stderr, "prefs fuzz: %s out of range\n", field);
        std::abort();
    }
    ColorSetCustomList(nullptr);
    // Looks at each slot from 1 up, not just at `h`, so a caller that shares its own table must
    // have no stream open.
    for (int i = 1; i <= PagedArrayHighest(StreamTable); ++i) {
        if (StreamSlotAt(StreamHandle(i))) {
            std::fprintf(stderr, "prefs fuzz: handle %d left open\n", i);
            std::abort();
        }
    }
    if (ownTable) StreamTableFree();
    return 0;
}

// The stream target's entry shares the test executable, which compiles this file without its own.
#ifndef DV_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPrefsInput(data, size);
}
#endif
