// The preference record: defaults and unit factors, the records of the preferences file (read from
// untrusted bytes), the file itself with atomic saving, its path in the configuration folder, and
// pointer vectors.
#include "docfile/prefs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "app/shellsvc.h"
#include "dialogs/dlgsvc.h"
#include "docfile/docsvc.h"
#include "docfile/fileops.h"
#include "docfile/ptrvec.h"
#include "draw/fonttable.h"
#include "fuzz/prefs_fuzz.h"
#include "geometry/geom.h"
#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "kernel/loadstore.h"
#include "kernel/textstyle.h"
#include "plat/gdi.h"
#include "plat/shellpath.h"
#include "plat/system.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/file_fault.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/test_fonts.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Low byte first, the order the records use. Bits above 16 are dropped. U16(0x0105) gives the
// bytes 05 01, which a precision record reads as value 5 for index 1.
Bytes U16(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8)};
}
Bytes U32(uint32_t v) {
    Bytes b;
    PutLe32(b, v);
    return b;
}
// Copies the bit pattern rather than converting the value, so NaN, infinity and negative numbers
// reach the reader exactly as given. The low word goes first, to match LoadLeF64.
Bytes F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return Concat({U32(uint32_t(bits)), U32(uint32_t(bits >> 32))});
}
Bytes Repeat(size_t n, uint8_t v) {
    return Bytes(n, v);
}

// A padding memory stream over a copy of the bytes, as a file stream reads them.
StreamHandle OpenBytes(const Bytes& bytes) {
    // Empty input still asks for one byte, so a null block here means that the allocation failed
    // and not that there was nothing to read.
    void* block = KernelAlloc(bytes.empty() ? 1 : bytes.size(), 0);
    if (!block) return 0;
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    StreamHandle h = 0;
    // Once this succeeds the block belongs to the stream: the tests just call StreamRelease and
    // still count no live blocks. When it fails the block is still ours and is freed here.
    if (StreamOpenMemoryOver(block, uint32_t(bytes.size()), &h) != 0) {
        KernelFree(block);
        return 0;
    }
    return h;
}

// The content of a memory stream written by f.
Bytes WriteBytes(const std::function<int(StreamHandle)>& f) {
    // The stream grows in memory while f writes to it. Closing it hands its block and length back,
    // so the bytes are copied out first and the block is freed afterwards. A nonzero code from f
    // is reported, but whatever was written is still returned.
    StreamHandle h = 0;
    EXPECT_EQ(StreamOpenMemory(0, 1, &h), 0);
    EXPECT_EQ(f(h), 0);
    uint32_t length = 0;
    void* block = StreamCloseMemory(h, &length);
    Bytes out(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + length);
    KernelFree(block);
    return out;
}

// A file that cannot be opened gives empty bytes and no error, so a caller that relies on content
// has to check for it.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Widens byte by byte without decoding, which is right for ASCII such as the temporary folder's
// path. UTF-8 text would come out wrong.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The records of a chunk run: {tag, whole record bytes}.
std::vector<std::pair<uint32_t, Bytes>> SplitRecords(const Bytes& data) {
    // A record is a four-byte body length, a four-byte tag, the body, and one pad byte when the
    // length is odd. A length of 3 therefore takes 8 + 3 + 1 = 12 bytes. The pad byte is kept in
    // the returned record.
    std::vector<std::pair<uint32_t, Bytes>> out;
    size_t at = 0;
    while (at + 8 <= data.size()) {
        const uint32_t length = uint32_t(LoadLe(&data[at], 4));
        const uint32_t tag = uint32_t(LoadLe(&data[at + 4], 4));
        const size_t end = at + 8 + length + (length & 1);
        // A length that runs past the data is cut to what is there; `end` then lies beyond the
        // data and the loop stops. Fewer than eight bytes at the end are too short for a header
        // and are ignored.
        out.push_back({tag, Bytes(data.begin() + at, data.begin() + std::min(end, data.size()))});
        at = end;
    }
    return out;
}

// Sets an environment variable for the scope (null: unset) and restores it after.
class EnvGuard {
  public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // need not survive a change to the environment. had_ keeps a variable that was unset apart
    // from one that was empty. The name is held by pointer, so it must outlive the guard; the
    // tests pass literals.
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvGuard() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Home lookups that stand in for the password database.
std::string lookupHome;
// Answers with whatever lookupHome holds at the time of the call, so a test has to set that string
// before PrefPathInit asks for the home folder.
bool LookupFound(std::string* home) {
    *home = lookupHome;
    return true;
}
bool LookupNone(std::string*) {
    return false;
}

// Saves the preference state every test may change and starts from the defaults at 96 pixels per
// inch on a white window, with no custom-colour list and no preferences path.
class PrefTest : public StreamTest {
  protected:
    // The globals are saved before anything touches them. The screen resolution and system colours
    // have to be set before PrefSetDefaults, since it derives the resolution, the unit factors and
    // the window colour from them. The emptied path keeps a test from writing a real preferences
    // file until it calls UseFile or PrefPathInit.
    void SetUp() override {
        StreamTest::SetUp();
        saved_ = KernelPrefs;
        std::memcpy(savedPath_, PrefFilePath, sizeof savedPath_);
        PrefFilePath[0] = 0;
        plat::SetScreenDpi(96);
        plat::ResetSysColors();
        ColorSetCustomList(nullptr);
        PrefSetDefaults(&KernelPrefs, 1);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/dv_prefs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Assigning the saved record back does not pass its unit factors on to the geometry code, so
    // they are set separately, for 96 pixels per inch: 96 / 2.54, about 37.8 per centimetre, and
    // 96 per inch.
    void TearDown() override {
        ColorSetCustomList(nullptr);
        KernelPrefs = saved_;
        std::memcpy(PrefFilePath, savedPath_, sizeof savedPath_);
        plat::SetScreenDpi(96);
        plat::ResetSysColors();
        DistanceUnitFactorsSet(96.0 / 2.54, 96.0);
        std::error_code ec;
        // The overload with an error code does not throw when the folder cannot be removed, so the
        // base class still gets its TearDown.
        fs::remove_all(dir_, ec);
        StreamTest::TearDown();
    }

    // Points the preferences path at a file in the test's folder.
    void UseFile(const char* name) {
        // Only the path is set here; no file is created. The path together with its terminator,
        // copied by the + 1, must fit in PrefFilePath.
        const std::u16string p = Wide((dir_ / name).string());
        std::memcpy(PrefFilePath, p.c_str(), sizeof(char16_t) * (p.size() + 1));
    }

    fs::path dir_;

  private:
    KernelPrefsRecord saved_{};
    char16_t savedPath_[kPrefPathUnits]{};
};

// Compares bytes, so what lies behind the terminator of a text field counts too. An expected
// record is therefore made by copying an existing one and changing fields in it, not by filling a
// fresh one.
bool SameRecord(const KernelPrefsRecord& a, const KernelPrefsRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- defaults ----

using PrefDefaults = PrefTest;

TEST_F(PrefDefaults, EveryFieldAtTwoDesktopResolutions) {
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        plat::SetScreenDpi(dpi);
        KernelPrefsRecord p;
        // A fill with no meaning of its own makes a field that PrefSetDefaults forgets stand out.
        // In a zeroed record, a forgotten field whose default is 0 would pass unnoticed.
        std::memset(&p, 0x5a, sizeof p);
        PrefSetDefaults(&p, 1);
        const DocSettingsBlock& s = p.settings;
        // Paired by position with flagDefaults: labelNewPoints and functionNotationY are the two
        // that start at 0. A new flag needs an entry at the same place in both arrays and a larger
        // loop bound.
        const int32_t flags[] = {s.labelMeasured,    s.labelNewPoints,    s.textPaletteOnEdit,
                                 s.italicMathLabels, s.functionNotationY, s.parametersEditable,
                                 s.restyleExisting,  s.recolourOnChange,  s.randomInteriors};
        const int32_t flagDefaults[] = {1, 0, 1, 1, 0, 1, 1, 1, 1};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(flags[i], flagDefaults[i]) << i;
        for (int i = 0; i < 6; ++i) {
            MfsStyle expected;
            TextStyleDefaults(&expected, i);
            EXPECT_EQ(std::memcmp(&s.textStyles[i], &expected, sizeof expected), 0) << i;
        }
        EXPECT_EQ(s.traceFading, 0);
        EXPECT_EQ(s.precisions[0], 2);
        EXPECT_EQ(s.precisions[1], 2);
        EXPECT_EQ(s.precisions[2], 2);
        EXPECT_EQ(s.distanceUnit, 1);
        EXPECT_EQ(s.angleUnit, 1);
        EXPECT_EQ(p.slowBackgroundTick, 1);
        // This is 0.6 * 1.98. The file holds the speed as the unscaled 0.6, and the record tests
        // below use the same factor.
        EXPECT_EQ(p.speedFactor, 1.188);
        EXPECT_EQ(p.resolution, dpi);
        EXPECT_EQ(p.nextResolution, dpi);
        EXPECT_EQ(p.unitFactors[0], 1.0);
        // Index 1 is pixels per centimetre and index 2 pixels per inch: at 96 they are about
        // 37.795 and 96, at 120 about 47.244 and 120. The division is repeated exactly as the code
        // does it, so exact equality is expected.
        EXPECT_EQ(p.unitFactors[1], dpi / 2.54);
        EXPECT_EQ(p.unitFactors[2], double(dpi));
        EXPECT_EQ(p.locusSamples, 500);
        EXPECT_EQ(p.plotSamples, 750);
        EXPECT_EQ(p.maxSamples, 250000);
        EXPECT_EQ(p.maxIterationSamples, 100000);
        EXPECT_EQ(p.clipboardScale, 1);
        EXPECT_EQ(p.clipboardFormat, 0);
        EXPECT_EQ(p.selectionMagnetism, 2);
        EXPECT_EQ(p.doubleClickDeselects, 0);
        EXPECT_EQ(p.exportArrows, 1);
        EXPECT_EQ(p.textEncoding, CodePageDefaultIndex);
        EXPECT_EQ(p.encodingOverride, 0);
        EXPECT_EQ(p.framePolygonInteriors, 0);
        EXPECT_EQ(p.newBalloons, 0);
        EXPECT_EQ(p.markerInk, 2);
        EXPECT_EQ(p.markerWidth, 1);
        EXPECT_EQ(p.hideShowOptions, 3);
        EXPECT_EQ(p.toolsFolder[0], 0);
        EXPECT_EQ(p.startCount, 0);
        EXPECT_EQ(p.textA[0], 0);
        EXPECT_EQ(p.textB[0], 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.creationStyles[i], 2);
        EXPECT_EQ(p.pictureColour, 0xFFFFFFu);
        EXPECT_EQ(p.newPolygonOpacity, 0.5f);
        EXPECT_EQ(p.storedOpacity, 0.75f);
        EXPECT_EQ(p.renderBackend, 1);
        // A working copy leaves geometry's factors alone; the kernel's record hands them over.
        DistanceUnitFactorsSet(1.0, 2.0);
        PrefSetDefaults(&p, 1);
        // The marker value 2.0 set just before would have become 96 or 120 if defaults for a
        // separate record had reached the geometry code.
        EXPECT_EQ(DistanceUnitFactors[2], 2.0);
        PrefSetDefaults(&KernelPrefs, 1);
        EXPECT_EQ(DistanceUnitFactors[1], dpi / 2.54);
        EXPECT_EQ(DistanceUnitFactors[2], double(dpi));
    }
}

TEST_F(PrefDefaults, DesktopResolutionIsHeldToAUsableRange) {
    // Both ends of the range are tested as valid values, and values outside move to the nearer
    // end: 47 becomes 48 and 5000 becomes 960. The held value also feeds the unit factors, so they
    // agree with the resolution stored beside them.
    const struct {
        int desktop, resolution;
    } cases[] = {{1, 48}, {47, 48}, {48, 48}, {960, 960}, {5000, 960}};
    for (const auto& c : cases) {
        plat::SetScreenDpi(c.desktop);
        KernelPrefsRecord p{};
        PrefSetDefaults(&p, 1);
        EXPECT_EQ(p.resolution, c.resolution) << c.desktop;
        EXPECT_EQ(p.nextResolution, c.resolution) << c.desktop;
        EXPECT_EQ(p.unitFactors[2], double(c.resolution)) << c.desktop;
    }
}

TEST_F(PrefDefaults, ClearCarriedDecidesOverStartCountAndTexts) {
    for (int clear : {0, 1}) {
        KernelPrefsRecord p{};
        p.startCount = 41;
        std::strcpy(p.textA, "alpha");
        std::strcpy(p.textB, "beta");
        // Set away from its default so that both rounds prove the other fields are reset. The
        // second argument decides just about the start count and the two texts.
        p.markerInk = 0;
        PrefSetDefaults(&p, clear);
        EXPECT_EQ(p.markerInk, 2);
        EXPECT_EQ(p.startCount, clear ? 0 : 41);
        EXPECT_STREQ(p.textA, clear ? "" : "alpha");
        EXPECT_STREQ(p.textB, clear ? "" : "beta");
    }
}

TEST_F(PrefDefaults, SchemeColoursFollowTheWindowColour) {
    const struct {
        uint32_t window, contrast;
    } cases[] = {
        {0xFFFFFF, 0x000000},  // white: black texts
        {0x606060, 0x000000},  // 96 * 3 = 288: still light
        {0x5F6060, 0xFFFFFF},  // 287: dark, white texts
        {0x202020, 0xFFFFFF},
    };
    // The sum of the three channels decides. 0x606060 gives 288 and counts as light; 0x5F6060
    // gives 95 + 96 + 96 = 287 and counts as dark. The contrast colour lands in entries 9 and 11,
    // while entries 0, 3, 12, 13 and 14 do not depend on the window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_TRUE(plat::SetSysColor(COLOR_WINDOW, c.window));
        KernelPrefsRecord p{};
        PrefSetDefaults(&p, 1);
        const uint32_t* k = p.settings.colours;
        EXPECT_EQ(k[7], c.window);
        EXPECT_EQ(k[9], c.contrast);
        EXPECT_EQ(k[11], c.contrast);
        // Colours keep red in the lowest byte. So 0x0000FF is red, and 0xD9668A splits into 8A, 66
        // and D9, that is 138, 102 and 217.
        EXPECT_EQ(k[0], 0x0000FFu);   // red
        EXPECT_EQ(k[3], 0xD9668Au);   // (138, 102, 217)
        EXPECT_EQ(k[12], 0x606060u);  // grey 96
        EXPECT_EQ(k[13], 0x404040u);  // grey 64
        EXPECT_EQ(k[14], 0x0000FFu);
    }
}

TEST_F(PrefDefaults, UnitFactorsHoldTheSamplingLimits) {
    // The maximum is held to 22..500000 first, and the locus and plot counts are then held to 22
    // up to that corrected maximum. In the third row 900000 becomes 500000, so a locus count of
    // 600000 drops to 500000 although it was below the maximum as given. The iteration limit is
    // independent and stays within 5..400000.
    const struct {
        int maxSamples, locus, plot, iter;
        int wantMax, wantLocus, wantPlot, wantIter;
    } cases[] = {
        {10, 5, 5, 100, 22, 22, 22, 100},
        {250000, 600000, 30, 100000, 250000, 250000, 30, 100000},
        {900000, 600000, -4, 0, 500000, 500000, 22, 5},
        {-1, INT32_MAX, 22, 999999, 22, 22, 22, 400000},
    };
    for (const auto& c : cases) {
        KernelPrefsRecord p{};
        p.resolution = 100;
        p.maxSamples = c.maxSamples;
        p.locusSamples = c.locus;
        p.plotSamples = c.plot;
        p.maxIterationSamples = c.iter;
        PrefUnitFactors(&p);
        EXPECT_EQ(p.maxSamples, c.wantMax);
        EXPECT_EQ(p.locusSamples, c.wantLocus);
        EXPECT_EQ(p.plotSamples, c.wantPlot);
        EXPECT_EQ(p.maxIterationSamples, c.wantIter);
        // The record started zeroed, so PrefUnitFactors itself writes these styles; they are not
        // left over from the defaults.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.creationStyles[i], 2);
        EXPECT_EQ(p.unitFactors[1], 100 / 2.54);
    }
}

// ---- records ----

using PrefRecords = PrefTest;

// Reads one record with the reader of its range; the result code.
int ReadOne(const Bytes& bytes, uint32_t** list = nullptr) {
    // Peeking does not consume the record, so its tag can pick the reader and the reader still
    // starts at the header. Both readers store into KernelPrefs. Tags below 20000 go to the
    // settings reader, including any outside its range.
    StreamHandle h = OpenBytes(bytes);
    const uint32_t tag = StreamPeekChunkTag(h);
    const int rc = tag >= 20000 ? PrefReadGlobalRecord(h, list)
                                : PrefReadSettingsRecord(h, &KernelPrefs.settings);
    StreamRelease(h);
    return rc;
}

TEST_F(PrefRecords, EachRecordStoresItsFieldOrNothing) {
    using P = KernelPrefsRecord;
    // A NaN fails ordinary comparisons, so a check written as "speed <= 0 is refused" would let it
    // in. The case below expects it to be refused like zero, negative and infinite speeds.
    const Bytes nanBits = F64(std::nan(""));
    struct Case {
        const char* what;
        Bytes record;
        std::function<void(P&)> change;  // null: unchanged
    };
    // Bodies are written byte by byte. A colour is a two-byte index, three colour bytes and a
    // fourth that is dropped: {3, 0, 1, 2, 3, 9} stores 0x030201 in entry 3. In a precision record
    // the low byte is the value and the high byte the index, so 0x0009 asks for 9 at index 0 and
    // is held to 5. An index out of range drops the record, while many plain values are held to
    // their limits instead.
    const Case cases[] = {
        {"flag 0", Chunk(10002, U16(0)), [](P& p) { p.settings.labelMeasured = 0; }},
        {"flag nonzero is 1", Chunk(10003, U16(5)), [](P& p) { p.settings.labelNewPoints = 1; }},
        {"flag of length 3", Chunk(10002, {0, 0, 0}), nullptr},
        {"flag of length 1", Chunk(10008, {0}), nullptr},
        {"colour", Chunk(10020, {3, 0, 1, 2, 3, 9}),
         [](P& p) { p.settings.colours[3] = 0x030201; }},
        {"colour with a longer body", Chunk(10020, {14, 0, 1, 2, 3, 0, 7, 7}),
         [](P& p) { p.settings.colours[14] = 0x030201; }},
        {"colour index 15", Chunk(10020, {15, 0, 1, 2, 3, 0}), nullptr},
        {"colour index 256", Chunk(10020, {0, 1, 1, 2, 3, 0}), nullptr},
        {"colour of length 5", Chunk(10020, {3, 0, 1, 2, 3}), nullptr},
        {"fading 40 is 16", Chunk(10021, U16(40)), [](P& p) { p.settings.traceFading = 16; }},
        {"fading 3", Chunk(10021, U16(3)), [](P& p) { p.settings.traceFading = 3; }},
        {"precision which 3", Chunk(10040, U16(0x0304)), nullptr},
        {"angle precision 5", Chunk(10040, U16(0x0105)),
         [](P& p) { p.settings.precisions[1] = 5; }},
        {"precision 9 held to 5", Chunk(10040, U16(0x0009)),
         [](P& p) { p.settings.precisions[0] = 5; }},
        {"precision 255 held to 5", Chunk(10040, U16(0x02FF)),
         [](P& p) { p.settings.precisions[2] = 5; }},
        {"distance unit 2", Chunk(10041, U16(2)), [](P& p) { p.settings.distanceUnit = 2; }},
        {"distance unit 3", Chunk(10041, U16(3)), nullptr},
        {"angle unit 0", Chunk(10042, U16(0)), [](P& p) { p.settings.angleUnit = 0; }},
        {"unknown settings tags", Concat({Chunk(10001, U16(0)), Chunk(10009, U16(0))}), nullptr},
        {"unknown 19999", Chunk(19999, Repeat(9, 1)), nullptr},
        {"style record too short", Chunk(10044, Repeat(27, 0)), nullptr},
        {"style index 6", Chunk(10044, Concat({U16(6), Repeat(30, 1)})), nullptr},
        {"marker", Chunk(20001, {}), nullptr},
        {"slow tick 0", Chunk(20002, U16(0)), [](P& p) { p.slowBackgroundTick = 0; }},
        {"speed 0.6", Chunk(20003, F64(0.6)), [](P& p) { p.speedFactor = 0.6 * 1.98; }},
        {"speed 0", Chunk(20003, F64(0.0)), nullptr},
        {"speed negative", Chunk(20003, F64(-1.0)), nullptr},
        {"speed NaN", Chunk(20003, nanBits), nullptr},
        {"speed infinite", Chunk(20003, F64(INFINITY)), nullptr},
        {"speed of length 4", Chunk(20003, U32(0)), nullptr},
        {"resolution 120", Chunk(20004, U16(120)),
         [](P& p) { p.resolution = p.nextResolution = 120; }},
        {"resolution 0 held", Chunk(20004, U16(0)),
         [](P& p) { p.resolution = p.nextResolution = 48; }},
        {"resolution 65535 held", Chunk(20004, U16(65535)),
         [](P& p) { p.resolution = p.nextResolution = 960; }},
        {"resolution of length 4", Chunk(20004, U32(120)), nullptr},
        {"locus samples", Chunk(20006, U32(600)), [](P& p) { p.locusSamples = 600; }},
        {"locus samples above INT32_MAX", Chunk(20006, U32(0xFFFFFFFF)),
         [](P& p) { p.locusSamples = INT32_MAX; }},
        {"plot samples", Chunk(20007, U32(99)), [](P& p) { p.plotSamples = 99; }},
        {"maximum samples 10", Chunk(20008, U32(10)), [](P& p) { p.maxSamples = 22; }},
        {"maximum samples huge", Chunk(20008, U32(0xFFFFFFFF)),
         [](P& p) { p.maxSamples = 500000; }},
        {"iteration samples 1", Chunk(20018, U32(1)), [](P& p) { p.maxIterationSamples = 5; }},
        {"iteration samples huge", Chunk(20018, U32(999999)),
         [](P& p) { p.maxIterationSamples = 400000; }},
        {"start count", Chunk(20009, U32(7)), [](P& p) { p.startCount = 7; }},
        // The text is replaced whole: no tail of the longer old text survives.
        {"text A short", Chunk(20010, {'a', 'b', 'c'}),
         [](P& p) {
             // The whole array is cleared before the short text goes in because SameRecord also
             // compares the bytes behind the terminator. The reader has to leave zeros there too.
             std::memset(p.textA, 0, sizeof p.textA);
             std::strcpy(p.textA, "abc");
         }},
        {"text B long", Chunk(20011, Repeat(300, 'x')),
         [](P& p) { std::memset(p.textB, 'x', 255); }},
        {"export arrows 0", Chunk(20014, U16(0)), [](P& p) { p.exportArrows = 0; }},
        {"clipboard scale 4", Chunk(20016, U16(4)), [](P& p) { p.clipboardScale = 4; }},
        {"clipboard scale 3", Chunk(20016, U16(3)), nullptr},
        {"clipboard scale 60000", Chunk(20016, U16(60000)), nullptr},
        {"encoding UTF-8", Chunk(20021, U32(9)), [](P& p) { p.textEncoding = 9; }},
        {"encoding without code page", Chunk(20021, U32(0)), nullptr},
        {"encoding 135", Chunk(20021, U32(135)), nullptr},
        {"encoding huge", Chunk(20021, U32(0xFFFFFFFF)), nullptr},
        {"encoding override", Chunk(20022, U16(1)), [](P& p) { p.encodingOverride = 1; }},
        {"picture colour", Chunk(20023, {1, 2, 3, 9}), [](P& p) { p.pictureColour = 0x030201; }},
        {"stored opacity 0", Chunk(20024, U16(0)), nullptr},
        {"stored opacity", Chunk(20024, U16(32767)),
         [](P& p) { p.storedOpacity = float(32767 / 65535.0); }},
        {"double click", Chunk(20025, U16(1)), [](P& p) { p.doubleClickDeselects = 1; }},
        {"magnetism 0", Chunk(20026, U16(0)), [](P& p) { p.selectionMagnetism = 1; }},
        {"magnetism 20", Chunk(20026, U16(20)), [](P& p) { p.selectionMagnetism = 9; }},
        {"magnetism 5", Chunk(20026, U16(5)), [](P& p) { p.selectionMagnetism = 5; }},
        {"back end 2", Chunk(20027, U16(2)), [](P& p) { p.renderBackend = 2; }},
        {"back end 0", Chunk(20027, U16(0)), [](P& p) { p.renderBackend = 0; }},
        {"back end 3", Chunk(20027, U16(3)), nullptr},
        {"clipboard format 7", Chunk(20028, U16(7)), [](P& p) { p.clipboardFormat = 1; }},
        {"frame interiors", Chunk(20029, U16(1)), [](P& p) { p.framePolygonInteriors = 1; }},
        {"balloons 9", Chunk(20030, U16(9)), [](P& p) { p.newBalloons = 2; }},
        {"hide/show options", Chunk(20032, U16(0x1234)), [](P& p) { p.hideShowOptions = 0x1234; }},
        {"new opacity 0", Chunk(20033, U16(0)), [](P& p) { p.newPolygonOpacity = 0.0f; }},
        {"new opacity", Chunk(20033, U16(32767)),
         [](P& p) { p.newPolygonOpacity = float(32767 / 65535.0); }},
        {"marker ink 9", Chunk(20034, U16(9)), [](P& p) { p.markerInk = 2; }},
        {"marker width 9", Chunk(20035, U16(9)), [](P& p) { p.markerWidth = 1; }},
        {"tools folder of 3000 bytes", Chunk(20036, Repeat(3000, 'a')),
         [](P& p) { std::memset(p.toolsFolder, 'a', 2047); }},
        {"unknown global tags", Concat({Chunk(20000, U16(1)), Chunk(20005, U16(1))}), nullptr},
        {"unknown 20999", Chunk(20999, U32(1)), nullptr},
    };
    // These older texts give the text cases something to overwrite. A reader that copied just the
    // new characters would leave the end of the old text A behind "abc". The long cases check the
    // limits: 300 bytes are cut to 255 and 3000 to 2047, which leaves room for the terminator.
    std::strcpy(KernelPrefs.toolsFolder, "/old/tools/folder");
    std::strcpy(KernelPrefs.textA, "old text A, longer");
    KernelPrefs.settings.labelNewPoints = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KernelPrefsRecord before = KernelPrefs;
        // Starting from the current record and applying the case's change checks two things at
        // once: the field got its value, and no other byte moved.
        KernelPrefsRecord expected = before;
        if (c.change) c.change(expected);
        // Every record of the case is read; each gives 0, stored or skipped.
        StreamHandle h = OpenBytes(c.record);
        // The tags come from splitting the bytes, not from the stream. If a reader consumed too
        // much or too little, the next one would start in the wrong place and the checks below
        // would show it.
        for (auto [tag, bytes] : SplitRecords(c.record)) {
            (void)bytes;
            const int rc = tag >= 20000 ? PrefReadGlobalRecord(h, nullptr)
                                        : PrefReadSettingsRecord(h, &KernelPrefs.settings);
            EXPECT_EQ(rc, 0);
        }
        // A tag of 0 means that no further record follows. A skipped record must also be consumed
        // whole, otherwise a load could not go on after an unknown tag or a wrong length.
        EXPECT_EQ(StreamPeekChunkTag(h), 0u) << "the reader stopped inside its record";
        StreamRelease(h);
        EXPECT_TRUE(SameRecord(KernelPrefs, expected));
        // Each case starts from the same record, so a value stored by one cannot hide a fault in
        // the next.
        KernelPrefs = before;
    }
}

TEST_F(PrefRecords, TagsOutsideAReadersRangeGive30AndStayUnread) {
    // The cases stand on both sides of the limits. With the unknown tags that gave 0 in the test
    // above, they fix the settings range at 10001..19999 and the global range at 20000..20999.
    const struct {
        uint32_t tag;
        bool settingsReader;
    } cases[] = {{20002, true},  {10000, true},  {20000, true},  {10002, false},
                 {21000, false}, {19999, false}, {30000, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        StreamHandle h = OpenBytes(Chunk(c.tag, U16(0)));
        const KernelPrefsRecord before = KernelPrefs;
        const int rc = c.settingsReader ? PrefReadSettingsRecord(h, &KernelPrefs.settings)
                                        : PrefReadGlobalRecord(h, nullptr);
        EXPECT_EQ(rc, 30);
        // The tag must still be there after the refusal, so that the caller can offer the record
        // to another reader or stop in front of it.
        EXPECT_EQ(StreamPeekChunkTag(h), c.tag);
        EXPECT_TRUE(SameRecord(KernelPrefs, before));
        StreamRelease(h);
    }
    // At the end of the data the readers report it rather than a foreign tag.
    StreamHandle h = OpenBytes({});
    EXPECT_EQ(PrefReadSettingsRecord(h, &KernelPrefs.settings), kFileEndOfData);
    EXPECT_EQ(PrefReadGlobalRecord(h, nullptr), kFileEndOfData);
    StreamRelease(h);
}

TEST_F(PrefRecords, ARecordPastTheEndTakesNothing) {
    // The third argument of Chunk states a length other than that of the body. The first record
    // claims 2000 bytes but has 2; the last claims 41 and has 40, one too many. 0xFFFFFFFF is odd,
    // so adding the pad byte in 32 bits would wrap to 0 and could make the record look short.
    const Bytes records[] = {
        Chunk(10002, U16(0), 2000),
        Chunk(20036, Repeat(10, 'a'), 0x7FFFFFFF),
        Chunk(20010, Repeat(4, 'a'), 0xFFFFFFFF),
        Chunk(20012, Concat({U32(2), U32(0x010203)}), 100),
        Chunk(10044, Repeat(40, 1), 41),
    };
    for (const Bytes& r : records) {
        const KernelPrefsRecord before = KernelPrefs;
        uint32_t* list = nullptr;
        // An overlong record is an error, unlike one with a wrong but complete length, which is
        // skipped with 0. Nothing is stored before the length has proved to fit, and no partial
        // list is handed out.
        EXPECT_NE(ReadOne(r, &list), 0);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(SameRecord(KernelPrefs, before));
    }
}

TEST_F(PrefRecords, ColourListsGetRoomForSixteen) {
    // The count is limited twice, to 16 and to the whole colours that the body really holds. A
    // count of 40 with 12 bytes gives 3, and with 160 bytes 16. If nothing remains, no list is
    // made, and the record still reads without error.
    const struct {
        const char* what;
        Bytes body;
        int count;  // -1: no list
    } cases[] = {
        {"count 40 with 40 colours", Concat({U32(40), Repeat(160, 0x11)}), 16},
        {"count 40 with 3 colours", Concat({U32(40), Repeat(12, 0x11)}), 3},
        {"count 2", Concat({U32(2), Repeat(8, 0x11)}), 2},
        {"count 0", Concat({U32(0), Repeat(8, 0x11)}), -1},
        {"count without colours", U32(5), -1},
        {"too short", {1, 0}, -1},
    };
    // The allocator is declared before the guard that installs it, so the guard is destroyed first
    // and the allocator outlives its use. Its block count then covers the streams as well as the
    // lists.
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t* list = nullptr;
        EXPECT_EQ(ReadOne(Chunk(20012, c.body), &list), 0);
        if (c.count < 0) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        // Entry 0 holds the count and the colours start at entry 1. The stored 0x11111111 reads as
        // 0x111111 because the fourth byte of a colour is cleared.
        EXPECT_EQ(list[0], uint32_t(c.count));
        for (int i = 1; i <= c.count; ++i) EXPECT_EQ(list[i], 0x111111u) << i;
        for (int i = c.count + 1; i <= 16; ++i) EXPECT_EQ(list[i], 0u) << i;  // the whole block
        // A list returned through the pointer belongs to the caller.
        KernelFree(list);
        // Without an out pointer the list is dropped, not leaked.
        EXPECT_EQ(ReadOne(Chunk(20012, c.body), nullptr), 0);
    }
    EXPECT_EQ(fake.liveBlocks(), 0u);
    // No memory drops only the list.
    fake.FailAlways();
    uint32_t* list = nullptr;
    StreamHandle h = 0;
    // Opening the stream needs memory itself, so it happens while allocation works. Failure is
    // switched on again just before the read, which leaves the list as the allocation under test.
    fake.SucceedAlways();
    h = OpenBytes(Chunk(20012, Concat({U32(1), U32(0x010203)})));
    fake.FailAlways();
    // The result is still 0, so a load that runs short of memory at this record can go on with the
    // ones after it.
    EXPECT_EQ(PrefReadGlobalRecord(h, &list), 0);
    EXPECT_EQ(list, nullptr);
    fake.SucceedAlways();
    StreamRelease(h);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(PrefRecords, CopyCountedArrayClearsTheFourthByte) {
    const uint32_t list[] = {2, 0xAA030201, 0xFF060504};
    uint8_t out[12];
    // The result is the number of bytes written: 4 for the count plus 2 * 4 for the colours.
    // 0xAA030201 comes out as 01 02 03 00, so whatever a colour carries in its top byte does not
    // reach the file.
    EXPECT_EQ(CopyCountedArray(2, out, list), 12u);
    const uint8_t want[12] = {2, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(std::memcmp(out, want, 12), 0);
}

TEST_F(PrefRecords, TextStylesWithInstalledAndMissingFaces) {
    plattest::ScopedTestFonts fonts;
    ASSERT_TRUE(fonts.ok());
    ASSERT_TRUE(plattest::BuildTestFontTable());
    DocSettingsBlock block = KernelPrefs.settings;
    const int last = FontTableCount();  // the highest style font number
    ASSERT_GT(last, 2);
    for (int i = 0; i < 6; ++i) {
        MfsStyle& s = block.textStyles[i];
        // The styles alternate between two fonts that exist and have different sizes, so a
        // mixed-up index shows. The last value, 4, is the step count, which the record does not
        // carry.
        s = MfsStyle{int16_t(i % 2 ? last : 2), int16_t(10 + i), 2, 0, 2, 3, 2, 11, 22, 33, 4};
    }
    block.textStyles[5].font = int16_t(last + 5);  // no table entry: an empty name
    const Bytes written =
        WriteBytes([&](StreamHandle h) { return PrefWriteSettingsBlock(&block, h); });
    int styles = 0;
    for (const auto& [tag, bytes] : SplitRecords(written)) {
        if (tag != 10044) continue;
        ++styles;
        const uint32_t length = uint32_t(LoadLe(bytes.data(), 4));
        uint8_t name[256] = {};
        // Byte 8 is the first one after the header and holds the style index. It selects the font
        // whose name should be in this record.
        const int n = FontNameToUtf8(block.textStyles[bytes[8]].font, name);
        // The length follows the name rounded up to an even size: if FontNameToUtf8 returns 5, the
        // name takes 6 and the record 6 + 28 = 34. A style without a name also counts 6, so the
        // record of style 5 has length 34 too.
        const int even = n > 0 ? n + (n & 1) : 6;
        EXPECT_EQ(length, uint32_t(even + 28));
    }
    EXPECT_EQ(styles, 6);

    // Zeroed, so that what is compared below must come from the records. It is also why the step
    // counts are expected to be 0.
    DocSettingsBlock read{};
    StreamHandle h = OpenBytes(written);
    while (StreamPeekChunkTag(h)) ASSERT_EQ(PrefReadSettingsRecord(h, &read), 0);
    StreamRelease(h);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        MfsStyle want = block.textStyles[i];
        want.steps = 0;  // not stored
        // Style 5 was written with an empty name because its font has no table entry. An empty
        // name matches no face, and the reader falls back to font 1.
        if (i == 5) want.font = 1;
        EXPECT_EQ(std::memcmp(&read.textStyles[i], &want, sizeof want), 0);
    }

    // A face this system lacks reads as font 1; the other attributes are taken.
    Bytes body = Concat({U16(2), U16(0)});
    // Ten values from 40 to 49 follow the index in the order of the style's fields. The first
    // stands in the place of the font number and is not taken, since the name decides; the second
    // is the size, 41, and the last is blue, 49.
    for (int a = 0; a < 10; ++a) {
        const Bytes v = U16(uint32_t(a + 40));
        body.insert(body.end(), v.begin(), v.end());
    }
    const std::string face = "Missing Face Sans";
    body.insert(body.end(), {0, 0});
    body.insert(body.end(), face.begin(), face.end());
    // The zeros end the face name inside the body, in contrast to the next record, whose name runs
    // to the very end of its body.
    body.resize(body.size() + 6, 0);
    // A name without a terminator inside the body is read only within it.
    Bytes unterminated = Concat({U16(3), U16(0), Repeat(20, 1), U16(0), Repeat(40, 'Z')});
    // Both records share one stream, so the second read succeeds only if the first consumed
    // exactly its own record.
    h = OpenBytes(Concat({Chunk(10044, body), Chunk(10044, unterminated)}));
    ASSERT_EQ(PrefReadSettingsRecord(h, &read), 0);
    ASSERT_EQ(PrefReadSettingsRecord(h, &read), 0);
    StreamRelease(h);
    EXPECT_EQ(read.textStyles[2].font, 1);
    EXPECT_EQ(read.textStyles[2].size, 41);
    EXPECT_EQ(read.textStyles[2].blue, 49);
    EXPECT_EQ(read.textStyles[3].font, 1);
    // Twenty bytes of 1 are read as pairs, which makes the size 0x0101, or 257. The attributes are
    // taken even though the name matches no face.
    EXPECT_EQ(read.textStyles[3].size, 0x0101);
    plattest::FreeTestFontTable();
}

TEST_F(PrefRecords, WriterEdgeValues) {
    // Values outside the stored range are held when written: a fading of -7 becomes 0 and an
    // opacity of 2.0 becomes 65535, which reads back as 1.0.
    KernelPrefs.settings.traceFading = -7;
    KernelPrefs.speedFactor = 1.188;
    KernelPrefs.newPolygonOpacity = 0.5f;
    KernelPrefs.storedOpacity = 2.0f;
    const Bytes written = WriteBytes(PrefWriteStream);
    for (const auto& [tag, bytes] : SplitRecords(written)) {
        if (tag == 10021) {
            EXPECT_EQ(LoadLe(&bytes[8], 2), 0u);
        } else if (tag == 20003) {
            // The writer divides out the 1.98 in effect: 1.188 becomes about 0.6. The scaling
            // happens in floating point, hence a tolerance and not equality.
            EXPECT_NEAR(LoadLeF64(&bytes[8]), 0.6, 1e-15);
        } else if (tag == 20033) {
            // 0.5 * 65535 is 32767.5, and the fraction is cut off, not rounded up. It therefore
            // reads back as 32767 / 65535, about 0.49999, as the check after the load expects.
            EXPECT_EQ(LoadLe(&bytes[8], 2), 32767u);
        } else if (tag == 20024) {
            EXPECT_EQ(LoadLe(&bytes[8], 2), 65535u);
        }
    }
    StreamHandle h = OpenBytes(written);
    PrefSetDefaults(&KernelPrefs, 1);
    // The default is already 0, so a different value is needed to show that the record really
    // stored its 0.
    KernelPrefs.settings.traceFading = 9;
    PrefLoadStream(h);
    StreamRelease(h);
    EXPECT_EQ(KernelPrefs.settings.traceFading, 0);
    EXPECT_NEAR(KernelPrefs.speedFactor, 1.188, 1e-15);
    EXPECT_EQ(KernelPrefs.newPolygonOpacity, float(32767 / 65535.0));
    EXPECT_EQ(KernelPrefs.storedOpacity, 1.0f);
}

TEST_F(PrefRecords, TextAToWide) {
    // The second case has two-byte UTF-8 sequences: C4 8C becomes U+010C and C5 A1 becomes U+0161.
    // Its literal is split because a hex escape takes every hex digit that follows, and the letter
    // a is one. The last case fills textA up to its terminator.
    const struct {
        std::string text;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"\xC4\x8C"
         "a\xC5\xA1"
         "a",
         u"\u010Ca\u0161a"},
        {std::string(255, 'q'), std::u16string(255, u'q')},
    };
    for (const auto& c : cases) {
        std::memset(KernelPrefs.textA, 0, sizeof KernelPrefs.textA);
        std::memcpy(KernelPrefs.textA, c.text.data(), c.text.size());
        char16_t buffer[256];
        // The buffer holds no zero before the call, so the terminator that ends the comparison has
        // to come from PrefTextToWide itself, also for empty text.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        PrefTextToWide(buffer);
        EXPECT_EQ(std::u16string(buffer), c.wide);
    }
}

// ---- the file ----

using PrefFile = PrefTest;

// A record state in which every stored field differs from its default.
void MakeFullRecord() {
    KernelPrefsRecord& p = KernelPrefs;
    DocSettingsBlock& s = p.settings;
    s.labelMeasured = 0;
    s.labelNewPoints = 1;
    s.textPaletteOnEdit = 0;
    s.italicMathLabels = 0;
    s.functionNotationY = 1;
    s.parametersEditable = 0;
    s.restyleExisting = 0;
    // Font 1 is also what an unknown face reads as, so the round trip does not depend on the
    // installed fonts. The step count keeps its default because it is not stored and could not
    // come back from the file.
    for (int i = 0; i < 6; ++i)
        s.textStyles[i] =
            MfsStyle{1, int16_t(8 + i), 2, 2, 0, 4, 2, 5, 6, 7, s.textStyles[i].steps};
    // The multiplication binds tighter than the mask, so entry 14 is 0x010203 * 15 = 0x0F1E2D. The
    // fourth byte stays 0, since a colour record would lose it.
    for (int i = 0; i < 15; ++i) s.colours[i] = 0x010203u * uint32_t(i + 1) & 0xFFFFFF;
    s.traceFading = 12;
    s.recolourOnChange = 0;
    s.randomInteriors = 0;
    s.precisions[0] = 0;
    s.precisions[1] = 4;
    s.precisions[2] = 5;
    s.distanceUnit = 2;
    s.angleUnit = 0;
    p.slowBackgroundTick = 0;
    p.speedFactor = 3.0;
    // One record holds the resolution and its reader sets both fields, so they must be equal here
    // for the round trip to match.
    p.nextResolution = p.resolution = 144;
    p.locusSamples = 1234;
    p.plotSamples = 4321;
    p.maxSamples = 400000;
    p.maxIterationSamples = 300000;
    p.clipboardScale = 8;
    p.clipboardFormat = 1;
    p.selectionMagnetism = 9;
    p.doubleClickDeselects = 1;
    p.exportArrows = 0;
    p.textEncoding = 9;
    p.encodingOverride = 1;
    p.framePolygonInteriors = 1;
    p.newBalloons = 2;
    p.markerInk = 1;
    p.markerWidth = 0;
    p.hideShowOptions = 0xBEEF;
    std::strcpy(p.toolsFolder, "/home/u/alati");
    p.startCount = 99;
    std::strcpy(p.textA, "tekst A");
    std::strcpy(p.textB, "tekst B");
    p.pictureColour = 0x123456;
    // Both opacities are whole steps of 1/65535, the unit of their records, so they can come back
    // unchanged where 0.5 could not.
    p.newPolygonOpacity = float(13107 / 65535.0);
    p.storedOpacity = float(6553 / 65535.0);
    p.renderBackend = 2;
    // Brings the factors into line with a resolution of 144. A load computes them afresh, so stale
    // ones in the saved copy would make the comparison fail. The sample counts above lie within
    // their limits and are not altered.
    PrefUnitFactors(&p);
    // One word for the count and sixteen for colours, the size the reader allocates as well.
    // ColorSetCustomList takes the block over, so it is not freed here.
    auto* list = static_cast<uint32_t*>(KernelAlloc(17 * 4, kAllocZero));
    list[0] = 3;
    list[1] = 0x0A0B0C;
    list[2] = 0x0D0E0F;
    list[3] = 0x101112;
    ColorSetCustomList(list);
}

TEST_F(PrefFile, WriterMatchesTheHandAssembledRecords) {
    KernelPrefs.startCount = 7;
    std::strcpy(KernelPrefs.textA, "A");
    KernelPrefs.textEncoding = 9;
    std::strcpy(KernelPrefs.toolsFolder, "/t");
    auto* list = static_cast<uint32_t*>(KernelAlloc(17 * 4, kAllocZero));
    list[0] = 2;
    list[1] = 0xFF030201;  // the fourth byte is not stored
    list[2] = 0x060504;
    ColorSetCustomList(list);
    Bytes written;
    // Style records contain font names, which depend on the font table, so they are left out and
    // the fixture holds the rest.
    for (const auto& [tag, bytes] : SplitRecords(WriteBytes(PrefWriteStream)))
        if (tag != 10044) written.insert(written.end(), bytes.begin(), bytes.end());
    const Bytes expected = HexFixtureLoad("tests/docfile/data/prefs_records.hex");
    // A fixture that came back empty or cut short should stop the test here, before its records
    // are compared.
    ASSERT_GT(expected.size(), 600u);
    // Comparing record by record keeps a failure readable: it names the tag that differs, where a
    // comparison of the whole data would just say unequal. The order of the records is checked
    // along with their content.
    const auto got = SplitRecords(written), want = SplitRecords(expected);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << i;
        EXPECT_EQ(got[i].second, want[i].second) << "record " << i << ", tag " << want[i].first;
    }
}

TEST_F(PrefFile, AFullRecordRoundTripsThroughTheFile) {
    UseFile("prefs.dat");
    MakeFullRecord();
    const KernelPrefsRecord full = KernelPrefs;
    ASSERT_EQ(PrefSave(), 1);
    ColorSetCustomList(nullptr);
    PrefSetDefaults(&KernelPrefs, 1);
    // Proves that the defaults really replaced the record. Without this, a load that did nothing
    // could still pass the comparison below.
    ASSERT_FALSE(SameRecord(KernelPrefs, full));
    PrefLoad();
    // The speed goes through its stored scale; every other field comes back as it was.
    KernelPrefsRecord expected = full;
    // The writer's factor is a shortened decimal for 1 / 1.98, so the product need not be exactly
    // 3.0. The same multiplications in the same order give the same bits, which the byte
    // comparison needs.
    expected.speedFactor = full.speedFactor * 0.505050505050505 * 1.98;
    EXPECT_TRUE(SameRecord(KernelPrefs, expected));
    // Loading into the kernel's record also hands the new factors to the geometry code: 144 pixels
    // per inch.
    EXPECT_EQ(DistanceUnitFactors[2], 144.0);
    const uint32_t* list = ColorCurrentCustomList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 3u);
    EXPECT_EQ(list[3], 0x101112u);
    // ColorCustom counts its colours from 0, while the list keeps its count in entry 0 and its
    // colours from 1, so entry 2 here is entry 3 there.
    EXPECT_EQ(ColorCustom[2], 0x101112u);
}

TEST_F(PrefFile, WhatALoadTakes) {
    const Bytes marker = Chunk(20001, {});
    // The first record must be the marker, or the whole file is ignored. After it, reading stops
    // at the first foreign tag or broken record, and what was read before that stays: with tag
    // 30000 in the middle, the magnetism 5 is kept but the clipboard format behind it stays 0. A
    // complete record of the wrong length does not stop the load. A marker with no record after it
    // changes nothing and leaves the factors alone.
    const struct {
        const char* what;
        Bytes file;
        int magnetism, clipboardFormat, arrows;
        bool factorsRecomputed;
    } cases[] = {
        {"no marker first", Concat({Chunk(20026, U16(5)), marker}), 2, 0, 1, false},
        {"a settings record first", Concat({Chunk(10002, U16(0)), marker, Chunk(20026, U16(5))}), 2,
         0, 1, false},
        {"the marker alone", marker, 2, 0, 1, false},
        {"the marker twice", Concat({marker, marker}), 2, 0, 1, false},
        {"records in order", Concat({marker, Chunk(20026, U16(5)), Chunk(20028, U16(1))}), 5, 1, 1,
         true},
        {"a foreign tag in the middle",
         Concat({marker, Chunk(20026, U16(5)), Chunk(30000, U16(0)), Chunk(20028, U16(1))}), 5, 0,
         1, true},
        {"21000 in the middle",
         Concat({marker, Chunk(20026, U16(5)), Chunk(21000, U16(0)), Chunk(20028, U16(1))}), 5, 0,
         1, true},
        {"a record longer than the data",
         Concat({marker, Chunk(20026, U16(5)), Chunk(20028, U16(1), 1000)}), 5, 0, 1, true},
        {"a wrong length is skipped", Concat({marker, Chunk(20026, U32(5)), Chunk(20014, U16(0))}),
         2, 0, 0, true},
        {"a truncated header ends it", Concat({marker, Chunk(20014, U16(0)), {1, 2, 3}}), 2, 0, 0,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrefSetDefaults(&KernelPrefs, 1);
        // Stale factors show whether PrefUnitFactors ran.
        KernelPrefs.unitFactors[2] = -1.0;
        const KernelPrefsRecord before = KernelPrefs;
        StreamHandle h = OpenBytes(c.file);
        PrefLoadStream(h);
        StreamRelease(h);
        EXPECT_EQ(KernelPrefs.selectionMagnetism, c.magnetism);
        EXPECT_EQ(KernelPrefs.clipboardFormat, c.clipboardFormat);
        EXPECT_EQ(KernelPrefs.exportArrows, c.arrows);
        EXPECT_EQ(KernelPrefs.unitFactors[2], c.factorsRecomputed ? 96.0 : -1.0);
        if (!c.factorsRecomputed) {
            EXPECT_TRUE(SameRecord(KernelPrefs, before));
        }
    }
}

TEST_F(PrefFile, AFailedSaveLeavesTheOldFile) {
    UseFile("prefs.dat");
    ASSERT_EQ(PrefSave(), 1);
    const Bytes old = ReadFile(dir_ / "prefs.dat");
    // The record now differs from the saved one, so a save that damaged or replaced the old file
    // would change its bytes.
    MakeFullRecord();
    // One case for each step of a save: creating the temporary file, writing, closing, syncing and
    // renaming. Creation reports 22 and writing 27, while the later steps share 31.
    const struct {
        plat::FileOp op;
        int err;
        int code;
    } cases[] = {
        {plat::FileOp::Create, EACCES, 22},  // the temporary file cannot be made
        {plat::FileOp::Write, ENOSPC, 27},  {plat::FileOp::Close, EIO, 31},
        {plat::FileOp::Fsync, EIO, 31},     {plat::FileOp::Rename, EXDEV, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.op));
        {
            // The fault lasts for this inner scope only, so the checks on the folder afterwards
            // run with normal file operations.
            FileFaultGuard fault(c.op, 1, c.err);
            EXPECT_EQ(PrefSaveFileCode(), c.code);
        }
        EXPECT_EQ(ReadFile(dir_ / "prefs.dat"), old);
        int files = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 1) << "no temporary file stays";
        // If a case did leave a temporary file, it is removed here so that the following cases do
        // not fail because of it.
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "prefs.dat") fs::remove(e.path());
    }
    // The same record saves once the faults are gone, so the failures came from the injected
    // errors and left nothing behind that blocks a later save.
    ASSERT_EQ(PrefSave(), 1);
    EXPECT_NE(ReadFile(dir_ / "prefs.dat"), old);
}

TEST_F(PrefFile, SavingWithoutAnOldFileOrWithoutAPath) {
    EXPECT_EQ(PrefSave(), 0);  // no path: nothing written
    UseFile("new.dat");
    EXPECT_EQ(PrefSave(), 1);
    EXPECT_TRUE(fs::exists(dir_ / "new.dat"));
    // The folder of the path does not exist and PrefSave does not create it; the save fails with
    // 0.
    UseFile("missing/prefs.dat");
    EXPECT_EQ(PrefSave(), 0);
    const KernelPrefsRecord before = KernelPrefs;
    PrefLoad();  // a missing file keeps everything
    EXPECT_TRUE(SameRecord(KernelPrefs, before));
}

TEST_F(PrefFile, MutatedFilesLeaveEveryFieldInRange) {
    MakeFullRecord();
    KernelPrefs.textEncoding = 9;
    const Bytes full = WriteBytes(PrefWriteStream);
    // The custom list was allocated before the counting allocator is installed below. Dropping it
    // now means it is also freed by the allocator it came from, and the count starts at zero.
    ColorSetCustomList(nullptr);
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // The fixed seed gives the same sequence of edits in each run, so the round number in a
    // failure message is enough to find the input again.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20000; ++round) {
        Bytes data = full;
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % data.size();
            switch (rng() % 5) {
                case 0:
                    data[at] = uint8_t(rng());
                    break;  // any byte
                case 1:
                    data[at] ^= uint8_t(1u << (rng() % 8));
                    break;  // one bit
                case 2:
                    // Truncation keeps at least eight bytes, the size of a header. The data is
                    // therefore not empty when the next edit takes a position modulo its size.
                    data.resize(std::max<size_t>(8, at));
                    break;  // truncated
                case 3: {   // a length word anywhere made large or odd
                    const uint32_t v = rng() % 2 ? uint32_t(rng()) : uint32_t(rng() % 600);
                    for (int k = 0; k < 4 && at + k < data.size(); ++k)
                        data[at + k] = uint8_t(v >> (8 * k));
                    break;
                }
                default: {  // a record repeated
                    const size_t n = std::min<size_t>(rng() % 300, data.size() - at);
                    data.insert(data.begin() + at, data.begin() + at, data.begin() + at + n);
                }
            }
        }
        // Without this reset, values taken from one damaged file would carry into the next round
        // and the failing round would not be the guilty one.
        PrefSetDefaults(&KernelPrefs, 1);
        KernelPrefs.textEncoding = 9;
        StreamHandle h = OpenBytes(data);
        ASSERT_NE(h, 0);
        PrefLoadStream(h);
        StreamRelease(h);
        // Null means that every field it checks is in range; otherwise the result names the field,
        // for the message below.
        const char* field = PrefsOutOfRange(KernelPrefs);
        ASSERT_EQ(field, nullptr) << field << " in round " << round;
        // A list that was loaded is still held by the colour code at this point. It has to be
        // dropped before the count, or it would look like a leak.
        ColorSetCustomList(nullptr);
        ASSERT_EQ(fake.liveBlocks(), 0u);
    }
}

TEST_F(PrefFile, TheFuzzCorpusLoadsInRange) {
    int files = 0;
    for (const auto& e : fs::directory_iterator(dvtest::SourcePath("fuzz/corpus/prefs"))) {
        const Bytes data = ReadFile(e.path());
        EXPECT_EQ(FuzzPrefsInput(data.data(), data.size()), 0) << e.path();
        ++files;
    }
    // A folder without files would let the loop pass without testing anything.
    EXPECT_GE(files, 3);
    // The full seed is the writer's own file: its custom list and tools folder were taken.
    const Bytes full = ReadFile(dvtest::SourcePath("fuzz/corpus/prefs/full_file"));
    StreamHandle h = OpenBytes(full);
    PrefLoadStream(h);
    StreamRelease(h);
    EXPECT_STREQ(KernelPrefs.toolsFolder, "/t");
    ASSERT_NE(ColorCurrentCustomList(), nullptr);
    EXPECT_EQ(ColorCurrentCustomList()[0], 2u);
}

// ---- the path ----

using PrefPath = PrefTest;

// Keeps the low byte of each unit, which is enough for the ASCII paths these tests compare.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out.push_back(char(*s));
    return out;
}

// A path that does not exist gives 0, so the comparison with 0700 also fails for a folder that was
// not created. The mask removes the file type bits.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

TEST_F(PrefPath, ConfigurationFolderFromTheEnvironment) {
    const std::string xdg = (dir_ / "xdg").string();
    const std::string home = (dir_ / "home").string();
    lookupHome = (dir_ / "pw").string();
    const std::string file = "/dorvane/Dorvane 5 svojstva.dat";
    // A relative or empty XDG_CONFIG_HOME counts as unset, and the path goes under .config in
    // HOME. The home lookup is asked when HOME is missing, and if it finds nothing the path stays
    // empty. None of these folders exists beforehand, so PrefPathInit also has to make the missing
    // parents, with access for the owner alone.
    const struct {
        const char* what;
        const char* xdg;
        const char* home;
        bool lookup;
        std::string path;  // empty: no path
        std::vector<std::string> created;
    } cases[] = {
        {"absolute XDG_CONFIG_HOME",
         xdg.c_str(),
         home.c_str(),
         true,
         xdg + file,
         {xdg, xdg + "/dorvane"}},
        {"relative XDG_CONFIG_HOME",
         "rel/cfg",
         home.c_str(),
         true,
         home + "/.config" + file,
         {home + "/.config", home + "/.config/dorvane"}},
        {"empty XDG_CONFIG_HOME", "", home.c_str(), true, home + "/.config" + file, {}},
        {"unset XDG_CONFIG_HOME", nullptr, home.c_str(), true, home + "/.config" + file, {}},
        {"HOME unset: the password database",
         nullptr,
         nullptr,
         true,
         lookupHome + "/.config" + file,
         {lookupHome + "/.config/dorvane"}},
        {"no home at all", nullptr, nullptr, false, "", {}},
        {"HOME empty and no home", nullptr, "", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvGuard x("XDG_CONFIG_HOME", c.xdg);
        EnvGuard h("HOME", c.home);
        // The lookup is swapped just around the one call and put back before the checks, so the
        // replacement does not remain in place when a check fails.
        const plat::HomeLookup old = plat::SetHomeLookup(c.lookup ? LookupFound : LookupNone);
        PrefPathInit(nullptr);
        plat::SetHomeLookup(old);
        EXPECT_EQ(Narrow(PrefFilePath), c.path);
        for (const std::string& f : c.created) EXPECT_EQ(ModeOf(f), 0700u) << f;
    }
    // The relative value must not have been used to create a folder below the working directory.
    EXPECT_FALSE(fs::exists("rel"));
}

TEST_F(PrefPath, APrefValueIsMadeAbsolute) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Dot segments are resolved in the text of the path: in ./a/../b the folder a disappears
    // without having to exist. An empty value gives no path at all; it does not fall back to the
    // configuration folder.
    const struct {
        const char16_t* value;
        std::string path;
    } cases[] = {
        {u"moje.dat", std::string(cwd) + "/moje.dat"},
        {u"./a/../b/moje.dat", std::string(cwd) + "/b/moje.dat"},
        {u"/x/y/../z.dat", "/x/z.dat"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        PrefPathInit(c.value);
        EXPECT_EQ(Narrow(PrefFilePath), c.path);
    }
}

TEST_F(PrefPath, WithoutAHomeNothingIsReadOrWritten) {
    EnvGuard x("XDG_CONFIG_HOME", nullptr);
    EnvGuard h("HOME", nullptr);
    const plat::HomeLookup old = plat::SetHomeLookup(LookupNone);
    PrefPathInit(nullptr);
    plat::SetHomeLookup(old);
    EXPECT_EQ(PrefFilePath[0], 0);
    const KernelPrefsRecord before = KernelPrefs;
    EXPECT_EQ(PrefSave(), 0);
    PrefLoad();
    EXPECT_TRUE(SameRecord(KernelPrefs, before));
    // With a folder, the same calls write and read the file there.
    const std::string xdg = (dir_ / "cfg").string();
    // This guard is nested inside x. It is destroyed first and returns the variable to unset,
    // after which x restores the value from before the test.
    EnvGuard x2("XDG_CONFIG_HOME", xdg.c_str());
    PrefPathInit(nullptr);
    // Differs from the default 0, which the reset below puts back, so a 5 after the load can only
    // come from the file.
    KernelPrefs.startCount = 5;
    ASSERT_EQ(PrefSave(), 1);
    EXPECT_TRUE(fs::exists(xdg + "/dorvane/Dorvane 5 svojstva.dat"));
    PrefSetDefaults(&KernelPrefs, 1);
    PrefLoad();
    EXPECT_EQ(KernelPrefs.startCount, 5);
}

// ---- pointer vectors ----

TEST(PtrVecOps, PushGrowsFromOneByDoubling) {
    PtrVec v;
    PtrVecClear(&v);
    int items[5];
    // Capacity grows only when the vector is full: the third push goes from 2 to 4, the fourth
    // fits, and the fifth goes from 4 to 8.
    const uint32_t capacities[] = {1, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(PtrVecPush(&v, &items[i]), 1);
        EXPECT_EQ(v.count, uint32_t(i + 1));
        EXPECT_EQ(v.capacity, capacities[i]);
    }
    // Checked after the last push, so the items must have survived each move to a larger array.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.items[i], &items[i]);
    EXPECT_EQ(PtrVecReserve(&v, 3), 1);  // smaller: nothing changes
    EXPECT_EQ(v.capacity, 8u);
    PtrVecFree(&v);
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.capacity, 0u);
}

TEST(PtrVecOps, FailedGrowthLeavesTheVectorUnchanged) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    PtrVec v;
    PtrVecClear(&v);
    int a, b, c;
    fake.FailAlways();
    EXPECT_EQ(PtrVecPush(&v, &a), 0);  // from capacity 0
    EXPECT_EQ(v.count, 0u);
    EXPECT_EQ(v.items, nullptr);
    fake.SucceedAlways();
    ASSERT_EQ(PtrVecPush(&v, &a), 1);
    ASSERT_EQ(PtrVecPush(&v, &b), 1);
    // The address is kept to show that failed growth leaves the old array in place, with its items
    // still readable, and does not free or replace it.
    void** before = v.items;
    fake.FailAlways();
    EXPECT_EQ(PtrVecPush(&v, &c), 0);  // full at 2
    EXPECT_EQ(PtrVecReserve(&v, 100), 0);
    EXPECT_EQ(v.count, 2u);
    EXPECT_EQ(v.capacity, 2u);
    EXPECT_EQ(v.items, before);
    EXPECT_EQ(v.items[1], &b);
    fake.SucceedAlways();
    PtrVecFree(&v);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST(PtrVecOps, AFullVectorAtTheLargestCapacityRefusesToGrow) {
    // The doubling would pass 32 bits; the push fails instead of wrapping to a small array.
    int x;
    void* one = &x;
    // Doubling 0x80000000 gives 2^32, which is 0 in 32 bits. The vector only claims to be full:
    // its array is one local pointer, so the push has to refuse before it touches the items, and
    // the vector must not be passed to PtrVecFree.
    PtrVec v{0x80000000u, &one, 0x80000000u};
    EXPECT_EQ(PtrVecPush(&v, &x), 0);
    EXPECT_EQ(v.capacity, 0x80000000u);
    EXPECT_EQ(v.items, &one);
}

}  // namespace
