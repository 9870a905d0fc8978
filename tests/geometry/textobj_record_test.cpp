// The stored text record of text-bearing objects: the byte form against hand-assembled fixtures,
// every malformed or truncated record, markup and plain text by version, record sizes and walks,
// and trimming a stored label's end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "docfile/pickle.h"
#include "geometry/constraint.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/codepage.h"
#include "kernel/gobj.h"
#include "kernel/loadstore.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"
#include "tests/support/hex_fixture.h"
#include "tests/support/mfs_check.h"
#include "tests/support/sketch_snapshot.h"
#include "text/captionobj.h"
#include "text/mfsmarkup.h"
#include "text/mfsnode.h"

namespace {

constexpr int kEncoding1250 = 89;

// A result below 2 passes as parsed. A worse one is reported but does not stop the test, and the
// tree returned belongs to the caller.
MfsNode* parse(const char* markup) {
    MfsNode* root = nullptr;
    MfsParseContext ctx{};
    ctx.encoding = kEncodingUtf8;
    EXPECT_LT(MfsParseTemplate(&ctx, &root, markup, std::strlen(markup)), 2) << markup;
    return root;
}

// A free caption of the current sketch holding the markup at (x, y).
GObj* makeText(const char* markup, int x, int y) {
    CaptionText rec{};
    rec.tree = parse(markup);
    rec.style.font = 1;
    rec.style.size = 12;
    rec.x = x;
    rec.y = y;
    GObjTemplate templ{};
    templ.constraint = kRowFree;
    templ.objClass = kClassText;
    templ.genus = 19;
    templ.opacity = 1.0f;
    uint16_t status = 0;
    GObj* obj = GObjCreateWithParents(&templ, &rec, 0, 0, nullptr, 1, 0, &status, 0);
    // If creation fails the record still owns its tree, and installing into no object releases it.
    if (!obj) TextObjInitData(nullptr, &rec);
    return obj;
}

// Writes the object's text record the way the sketch writer does: into a memory image, then
// from it into the stored record of the encoding and file kind.
std::vector<uint8_t> store(GObj* obj, int encoding, int fileKind, int* rc) {
    PickleContext ctx{};
    // The measuring pass has no buffer: the size goes in as -1 and comes back as the bytes needed,
    // which then size the image.
    ctx.pass = kPicklePassMeasure;
    ctx.source.kind = kPickleSideObject;
    ctx.source.obj = obj;
    ctx.destination.kind = kPickleSideMemory;
    ctx.destination.size = -1;
    // The memory image is UTF-16 whatever encoding was asked for; the conversion comes in the
    // second stage, from image to stored record.
    ctx.destination.desc = {1, kEncodingUtf16, 4, fileKind};
    *rc = TextObjStreamRecord(&ctx);
    // Results of 20 and more are failures and end the work. Lower ones let it go on, and the
    // caller sees them through rc.
    if (*rc >= 20) return {};
    std::vector<uint8_t> image(size_t(ctx.destination.size));
    // The transfer reuses the measured context. Pass and cursor are all that change, so the
    // destination size is still the measured one.
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = image.data();
    *rc = TextObjStreamRecord(&ctx);
    if (*rc >= 20) return {};
    PickleContext rec{};
    rec.pass = kPicklePassMeasure;
    rec.source.kind = kPickleSideMemory;
    rec.source.size = int32_t(image.size());
    rec.source.cursor = image.data();
    // The reading side must be described just as the image was written, or its text would be taken
    // for another encoding.
    rec.source.desc = ctx.destination.desc;
    rec.destination.kind = kPickleSideRecord;
    rec.destination.size = -1;
    rec.destination.desc = {1, encoding, 4, fileKind};
    *rc = TextObjStreamRecord(&rec);
    if (*rc >= 20) return {};
    std::vector<uint8_t> out(size_t(rec.destination.size));
    rec.pass = kPicklePassTransfer;
    rec.destination.cursor = out.data();
    rec.destination.size = int32_t(out.size());
    *rc = TextObjStreamRecord(&rec);
    // The last result is left to the caller to check; the bytes are returned either way.
    return out;
}

// Reads a stored record into the object as the sketch reader does.
int load(GObj* obj, const std::vector<uint8_t>& bytes, int encoding, int fileKind) {
    PickleContext ctx{};
    ctx.pass = kPicklePassTransfer;
    ctx.source.kind = kPickleSideRecord;
    ctx.source.size = int32_t(bytes.size());
    // The cursor type is not const, though the bytes here are a source to read from.
    ctx.source.cursor = const_cast<uint8_t*>(bytes.data());
    ctx.source.desc = {1, encoding, 4, fileKind};
    ctx.destination.kind = kPickleSideObject;
    ctx.destination.size = -1;
    ctx.destination.obj = obj;
    return TextObjStreamRecord(&ctx);
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    // Room for two digits, the space and the terminating zero.
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x ", v);
        out += b;
    }
    return out;
}

std::string dump(GObj* obj) {
    return MfsDumpTree(reinterpret_cast<TextObject*>(obj)->tree);
}

std::vector<uint8_t> record(const std::string& text, uint32_t offset = kTextRecordFields) {
    // The buffer is a little larger than needed and filled with 0xEE, so a byte the writer skipped
    // would stand out.
    std::vector<uint8_t> out(TextRecordSizeFor(text.size()) + 8, 0xEE);
    size_t written = 0;
    EXPECT_EQ(TextRecordWrite(MfsStyle{}, 0, 0,
                              {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, out,
                              &written),
              0);
    out.resize(written);
    // The text's offset is stored at byte 8. Tests pass another value to make it point outside the
    // record.
    StoreU32(out.data() + 8, offset);
    return out;
}

TEST(TextObjRecord, RoundTripIsByteIdenticalInEachEncoding) {
    const struct {
        int encoding;
        const char* fixture;
    } cases[] = {
        {kEncoding1250, "tests/geometry/data/textrecord_1250.hex"},
        {kEncodingUtf8, "tests/geometry/data/textrecord_utf8.hex"},
    };
    for (const auto& c : cases) {
        ScopedSketch sketch;
        const std::vector<uint8_t> fixture = HexFixtureLoad(c.fixture);
        // The object starts with another text at the origin, so text and position checked below
        // must come from the fixture.
        GObj* obj = makeText("<T'x'>", 0, 0);
        ASSERT_NE(obj, nullptr);
        ASSERT_EQ(load(obj, fixture, c.encoding, 5), 0) << c.fixture;
        EXPECT_EQ(dump(obj), "T[Čč]");
        const TextObject* t = reinterpret_cast<TextObject*>(obj);
        EXPECT_EQ(t->x, 40);
        EXPECT_EQ(t->y, 50);
        EXPECT_EQ(t->style.size, 12);
        // Loading moves the box along with the text's position, without a separate layout call
        // here.
        EXPECT_EQ(obj->bounds.left, 40);
        EXPECT_EQ(obj->bounds.top, 50);
        int rc = -1;
        // Compared as hex text, so a mismatch prints readable bytes.
        EXPECT_EQ(hex(store(obj, c.encoding, 5, &rc)), hex(fixture)) << c.fixture;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(SketchCheckInvariants(), "");
    }
}

TEST(TextObjRecord, MalformedHeadersAreRefused) {
    std::vector<uint8_t> good = record("<T'a'>");
    TextRecordView view;
    // The intact record must read first; otherwise the refusals below would prove nothing about
    // the changed field.
    ASSERT_EQ(TextRecordRead(good, &view), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.text), view.length), "<T'a'>");

    std::vector<uint8_t> magic = good;
    StoreU32(magic.data(), 2301);
    EXPECT_EQ(TextRecordRead(magic, &view), 39);
    std::vector<uint8_t> odd = good;
    // The total length is stored at byte 4. Each copy below changes one header field, so the
    // refusal has a single cause.
    StoreU32(odd.data() + 4, LoadU32(odd.data() + 4) - 2);
    EXPECT_EQ(TextRecordRead(odd, &view), 39);
    std::vector<uint8_t> small = good;
    // With a total of 8 bytes even the offset field at byte 8 would lie outside the record.
    StoreU32(small.data() + 4, 8);
    EXPECT_EQ(TextRecordRead(small, &view), 39);
    // A total length past the bytes read.
    std::vector<uint8_t> past = good;
    StoreU32(past.data() + 4, uint32_t(good.size() + 4));
    EXPECT_EQ(TextRecordRead(past, &view), 39);
}

TEST(TextObjRecord, TextsOutsideTheRecordAreEmpty) {
    TextRecordView view;
    // An offset beyond the length, and one that wraps in 32 bits.
    for (uint32_t offset : {200u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> r = record("<T'a'>", offset);
        // A bad offset does not make the record malformed: the read succeeds and gives an empty
        // text. Adding 8 to 0xFFFFFFF8 gives 0 in 32 bits, so a sum that wraps would look like a
        // small offset.
        ASSERT_EQ(TextRecordRead(r, &view), 0) << offset;
        EXPECT_EQ(view.length, 0u);
        EXPECT_EQ(view.text, nullptr);
    }
    // A forged count running past the record.
    std::vector<uint8_t> r = record("<T'a'>");
    // The text starts with a 16-bit count, here raised to 65535 in a record of a few dozen bytes.
    StoreU16(r.data() + kTextRecordHead + kTextRecordFields, 0xFFFF);
    ASSERT_EQ(TextRecordRead(r, &view), 0);
    EXPECT_EQ(view.length, 0u);
}

TEST(TextObjRecord, EveryTruncationReadsNothingBeyondItsBytes) {
    const std::vector<uint8_t> good = record("<T'abc'>");
    // Runs from the empty input to one byte short of the whole record, so no round has a complete
    // one.
    for (size_t n = 0; n < good.size(); ++n) {
        // A heap block of exactly n bytes: ASan reports any read past it.
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        cut.shrink_to_fit();
        TextRecordView view;
        const int rc = TextRecordRead(cut, &view);
        EXPECT_EQ(rc, 39) << n;
        ScopedSketch sketch;
        GObj* obj = makeText("<T'x'>", 0, 0);
        ASSERT_NE(obj, nullptr);
        // The same refusal through the stream reader, which must also leave the object's earlier
        // text in place.
        EXPECT_EQ(load(obj, cut, kEncodingUtf8, 5), 39) << n;
        EXPECT_EQ(dump(obj), "T[x]");
    }
}

TEST(TextObjRecord, VersionsAndParseResults) {
    // In version 2 markup characters are plain text, from version 3 they are parsed. Result 9
    // still installs a tree; result 12 refuses the text, so the old "x" stays.
    const struct {
        // The first text is written as two literals because an "a" right after \x8a would be read
        // as another hex digit.
        const char* text;
        int version;
        int encoding;
        int rc;
        const char* dump;
    } cases[] = {
        {"\x8a"
         "a",
         2, kEncoding1250, 0, "T[Ša]"},
        {"<T'a'>", 2, kEncodingUtf8, 0, "T[<T'a'>]"},
        {"<T'a'>", 3, kEncodingUtf8, 0, "T[a]"},
        {"<Vx<T'a'>>", 3, kEncodingUtf8, 9, "VC(T[a])"},
        {"<V<T'a'>>", 3, kEncodingUtf8, 12, "T[x]"},
        {"", 5, kEncodingUtf8, 0, "0"},
    };
    for (const auto& c : cases) {
        ScopedSketch sketch;
        GObj* obj = makeText("<T'x'>", 0, 0);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(load(obj, record(c.text), c.encoding, c.version), c.rc) << c.text;
        EXPECT_EQ(dump(obj), c.dump) << c.text;
    }
}

TEST(TextObjRecord, OutOfMemoryWhileParsingLeavesNothing) {
    const std::vector<uint8_t> r = record("<H<T'a'><T'b'><(<T'c'>>>");
    for (long k = 0;; ++k) {
        // Sketch and object are made anew in each round, before the fake allocator is in place, so
        // neither is counted or made to fail.
        ScopedSketch sketch;
        GObj* obj = makeText("<T'x'>", 0, 0);
        ASSERT_NE(obj, nullptr);
        FailingAllocator fake;
        int rc;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            rc = load(obj, r, kEncodingUtf8, 5);
            fake.SucceedAlways();
            // A failed read leaves nothing it made; a read that succeeded installed its tree.
            if (rc != 0) {
                EXPECT_EQ(fake.liveBlocks(), 0u) << k;
            }
            // The installed tree was made by the fake allocator, so it has to be freed while that
            // allocator is still in place.
            if (rc == 0) TextObjFreeData(obj);
        }
        if (rc == 0) break;
        // Running out of memory has its own result, 100, apart from the 39 of a malformed record,
        // and the object keeps its old text.
        EXPECT_EQ(rc, 100) << k;
        EXPECT_EQ(dump(obj), "T[x]") << k;
        // Ends the loop should no number of allocations ever suffice.
        ASSERT_LT(k, 200);
    }
}

// Texts' trees are made by the markup code, and every path that lets one go frees it with that
// code: with the text services replaced by recording fakes, whose tree free frees nothing,
// nothing is left behind.
TEST(TextObjRecord, TreesLetGoAreFreedEvenUnderRecordingTextServices) {
    ScopedSketch sketch;
    // Made before the counting allocator is installed, so the blocks of its first text are not in
    // the counts.
    GObj* obj = makeText("<T'x'>", 0, 0);
    ASSERT_NE(obj, nullptr);
    TextServicesGuard services(RecordingTextServices());
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    auto creation = [](const char* markup) {
        CaptionText rec{};
        rec.tree = parse(markup);
        return rec;
    };

    // A creation record released unused.
    CaptionText unused = creation("<H<T'a'><T'b'>>");
    // Shows that the tree was counted at all, without which the 0 after the release would mean
    // nothing.
    ASSERT_GT(fake.liveBlocks(), 0u);
    TextObjInitData(nullptr, &unused);
    EXPECT_EQ(fake.liveBlocks(), 0u);

    // A record installed again replaces the text it installed before.
    CaptionText first = creation("<H<T'a'><T'b'>>");
    ASSERT_EQ(TextObjInitData(obj, &first), 1);
    const size_t firstBlocks = fake.liveBlocks();
    CaptionText second = creation("<T'c'>");
    const size_t bothBlocks = fake.liveBlocks();
    ASSERT_EQ(TextObjInitData(obj, &second), 1);
    // What remains is the second tree alone. If the first took 5 blocks and the second 2, then 7 -
    // 5 = 2 must be left.
    EXPECT_EQ(fake.liveBlocks(), bothBlocks - firstBlocks);

    // A stored record read over the text; its tree is all that is left.
    ASSERT_EQ(load(obj, record("<H<T'd'><T'e'>>"), kEncodingUtf8, 5), 0);
    EXPECT_EQ(dump(obj), "H(T[d],T[e])");
    TextObjFreeData(obj);
    EXPECT_EQ(fake.liveBlocks(), 0u);

    // Markup with a syntax error, and a record only measured: the parsed trees go.
    EXPECT_EQ(load(obj, record("<V<T'a'>>"), kEncodingUtf8, 5), 12);
    PickleContext measure{};
    const std::vector<uint8_t> r = record("<H<T'f'><T'g'>>");
    // Measuring a stored record still parses its text, but nothing is installed, so the reader has
    // to free that tree itself.
    measure.pass = kPicklePassMeasure;
    measure.source.kind = kPickleSideRecord;
    measure.source.size = int32_t(r.size());
    measure.source.cursor = const_cast<uint8_t*>(r.data());
    measure.source.desc = {1, kEncodingUtf8, 4, 5};
    measure.destination.kind = kPickleSideObject;
    measure.destination.size = -1;
    measure.destination.obj = obj;
    EXPECT_EQ(TextObjStreamRecord(&measure), 0);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST(TextObjRecord, MarkupLongerThanTheLengthFieldIsRefused) {
    ScopedSketch sketch;
    // The markup comes to 65540 + 5 = 65545 characters, more than the 65535 a 16-bit count can
    // hold.
    std::string big = "<T'" + std::string(65540, 'a') + "'>";
    GObj* obj = makeText(big.c_str(), 0, 0);
    ASSERT_NE(obj, nullptr);
    int rc = 0;
    EXPECT_TRUE(store(obj, kEncodingUtf8, 5, &rc).empty());
    // The object itself can hold the text; storing it is what fails, and store() then returns no
    // bytes.
    EXPECT_GE(rc, 20);
    std::string text;
    EXPECT_EQ(TextRecordEncode(reinterpret_cast<TextObject*>(obj)->tree, 5, kEncodingUtf8, &text),
              20);
    // The buffer has room for the record, so the refusal comes from the length of 65536, one more
    // than the count can hold.
    std::vector<uint8_t> out(70000);
    size_t written = 0;
    EXPECT_EQ(TextRecordWrite(MfsStyle{}, 0, 0, {out.data(), 65536}, out, &written), 20);
    EXPECT_EQ(written, 0u);
}

// Plain records (versions 1 and 2) read back the text they wrote in every encoding, UTF-16
// included, with line breaks kept.
TEST(TextObjRecord, PlainTextRoundTripsInEachEncoding) {
    ScopedSketch sketch;
    const std::u16string texts[] = {u"Kut", u"a\r\nb", u"\u010Dvor"};
    for (const int encoding : {kEncodingUtf8, kEncodingUtf16}) {
        for (const int version : {1, 2}) {
            for (const std::u16string& want : texts) {
                SCOPED_TRACE(testing::Message() << encoding << " v" << version);
                MfsNode* tree = MfsNewTextNodeW(nullptr, want.data(), int32_t(want.size()));
                ASSERT_NE(tree, nullptr);
                std::string bytes;
                ASSERT_EQ(TextRecordEncode(tree, version, encoding, &bytes), 0);
                // The first tree is gone before decoding starts; the encoded bytes are all the
                // second tree is made from.
                MfsTreeFree(tree);
                MfsNode* back = nullptr;
                ASSERT_EQ(
                    TextRecordDecode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                     version, encoding, nullptr, &back),
                    0);
                std::string again;
                ASSERT_EQ(TextRecordEncode(back, version, encoding, &again), 0);
                MfsTreeFree(back);
                // The trees are compared through their encoded bytes: writing what was read must
                // give the same bytes again.
                EXPECT_EQ(again, bytes);
                if (encoding == kEncodingUtf16 && want == u"Kut") {
                    // Two bytes per character, low byte first, with no mark in front and no
                    // terminator. The length 6 is given because the text contains zero bytes.
                    EXPECT_EQ(bytes, std::string("K\0u\0t\0", 6));
                }
            }
        }
    }
}

TEST(TextObjRecord, SizesStoredAndInMemory) {
    const std::vector<uint8_t> r = record("abc");
    size_t size = 0;
    EXPECT_EQ(TextRecordSize(r.data(), r.size(), &size, 1), 0);
    EXPECT_EQ(size, r.size());
    std::vector<uint8_t> bad = r;
    StoreU32(bad.data(), 7);
    EXPECT_EQ(TextRecordSize(bad.data(), bad.size(), &size, 1), 39);
    // These sizes fit the length plus 4, rounded up to a multiple of 4: 5 gives 9 and so 12, while
    // 9 gives 13 and so 16.
    const struct {
        uint16_t length;
        size_t size;
    } memory[] = {{0, 4}, {1, 8}, {5, 12}, {6, 12}, {9, 16}};
    for (const auto& m : memory) {
        uint8_t head[2];
        StoreU16(head, m.length);
        // The in-memory size follows from the two count bytes alone, which are all that is passed
        // here.
        EXPECT_EQ(TextRecordSize(head, 2, &size, 0), 0);
        EXPECT_EQ(size, m.size) << m.length;
    }
}

TEST(TextObjRecord, WalkingRecordsStopsAtABadSize) {
    std::vector<uint8_t> all;
    for (const char* t : {"a", "bcdef", "<T'g'>"}) {
        std::vector<uint8_t> r = record(t);
        all.insert(all.end(), r.begin(), r.end());
    }
    std::vector<uint8_t> zero = record("z");
    // A total length of 0 would never move the reader forward, so the walk must stop at this
    // record.
    StoreU32(zero.data() + 4, 0);
    all.insert(all.end(), zero.begin(), zero.end());
    TextRecordReader reader{all.data(), all.data() + all.size()};
    const uint8_t* next = nullptr;
    int steps = 0;
    while (TextObjLabelRecordNext(&reader, &next) == 0) ++steps;
    EXPECT_EQ(steps, 3);
    // The reader does not get past the bad record: asking again gives the same result, and no
    // record is handed out.
    EXPECT_EQ(TextObjLabelRecordNext(&reader, &next), 39);
    EXPECT_EQ(next, nullptr);
    // A size past the buffer ends the walk too.
    TextRecordReader shortReader{all.data(), all.data() + 20};
    EXPECT_EQ(TextObjLabelRecordNext(&shortReader, &next), 39);
}

TEST(TextObjRecord, TrimmingALabelsEnd) {
    // Trailing spaces and equal signs before the position are dropped. A position past the text
    // counts as its end, so 400 acts like 4; a negative one counts as 0 and leaves nothing. "a =
    // b" ends in a letter and stays whole.
    const struct {
        const char* text;
        int position;
        const char* rest;
    } cases[] = {
        {"a = ", 4, "a"},   {"x==  ", 5, "x"},     {"   ", 3, ""},
        {"a = ", 400, "a"}, {"a = b", 5, "a = b"}, {"a = ", -3, ""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> r = record(c.text);
        int position = c.position;
        ASSERT_EQ(TextObjLabelTrimEnd(r, &position), 0) << c.text;
        TextRecordView view;
        ASSERT_EQ(TextRecordRead(r, &view), 0);
        // An emptied label may have no text pointer, so the record's own start serves as a valid
        // address for the zero-length string.
        const std::string rest(reinterpret_cast<const char*>(view.text ? view.text : r.data()),
                               view.length);
        EXPECT_EQ(rest, c.rest) << c.text;
        // The position is handed back as the new length, so it never points past the shortened
        // text.
        EXPECT_EQ(position, int(std::strlen(c.rest)));
        // Head, fields and the two count bytes come before the text. The byte after the shortened
        // text must be 0, so a reader that looks for a terminator stops there too.
        const uint8_t* end = r.data() + kTextRecordHead + kTextRecordFields + 2 + view.length;
        EXPECT_EQ(*end, 0) << c.text;
    }
    std::vector<uint8_t> bad = record("a =");
    StoreU32(bad.data(), 1);
    int position = 3;
    EXPECT_EQ(TextObjLabelTrimEnd(bad, &position), 39);
}

}  // namespace
