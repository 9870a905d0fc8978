// Pickling: fixed blocks, variable-length records, bounded cursors and numeric-data blocks.
#include "docfile/pickle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "docfile/picklecb.h"
#include "docfile/prefs.h"
#include "geometry/constraint.h"
#include "geometry/curve.h"
#include "geometry/genus.h"
#include "geometry/polygonobj.h"
#include "kernel/arena.h"
#include "kernel/loadstore.h"
#include "tests/geometry/geom_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/sketch_snapshot.h"

namespace {

using geomtest::Build;
using geomtest::FreePoint;

// --- Fixed blocks ---

// A test item of 8 bytes whose stored form is 4 bytes: the two int32 halves narrowed to int16.
struct Item {
    // Only values that fit in an int16 survive the stored form, so the tests keep to small ones
    // such as -7 and 300.
    int32_t a;
    int32_t b;
};

// Direction 0 turns the 8-byte item into its 4-byte stored form; any other direction turns the
// stored form back. The item is copied with memcpy because the void pointers promise no alignment,
// and the stored halves go through StoreLe and LoadLe, so their byte order does not depend on the
// machine.
int narrowing(void* to, const void* from, int direction, const PickleSide*) {
    if (direction == 0) {
        Item item;
        std::memcpy(&item, from, sizeof item);
        StoreLe(to, uint16_t(item.a), 2);
        StoreLe(static_cast<uint8_t*>(to) + 2, uint16_t(item.b), 2);
    } else {
        const auto* bytes = static_cast<const uint8_t*>(from);
        // The cast to int16_t before widening brings the sign back: bytes F9 FF load as 65529 and
        // become -7. Without it a negative half would return as a large positive number.
        const Item item = {int16_t(LoadLe(bytes, 2)), int16_t(LoadLe(bytes + 2, 2))};
        std::memcpy(to, &item, sizeof item);
    }
    return 0;
}

// An object side has no cursor and no size (-1); it reaches its data through the item pointer.
// With selector 0 the block's offset is added to that pointer, which lets one side address an
// element of an array.
PickleSide ItemSide(Item* item) {
    PickleSide side = {kPickleSideObject, -1, nullptr, 0, nullptr, item, {}};
    return side;
}

// A byte side is a cursor with the count of bytes left at it. The tests pass -1 and a null cursor
// when a measuring pass is to fill in the size.
PickleSide BytesSide(int kind, int32_t size, uint8_t* bytes) {
    return {kind, size, bytes, 0, nullptr, nullptr, {}};
}

// The same 8-byte item measures 4 bytes for a record and 8 for a memory image or an object. The
// null cursor shows that measuring needs no buffer yet.
TEST(PickleBlocks, MeasureGivesTheDestinationsForm) {
    const struct {
        int kind;
        int32_t size;
    } cases[] = {{kPickleSideRecord, 4}, {kPickleSideMemory, 8}, {kPickleSideObject, 8}};
    for (const auto& c : cases) {
        Item item = {};
        PickleContext ctx = {};
        ctx.pass = kPicklePassMeasure;
        ctx.source = ItemSide(&item);
        // The size starts at -1, so a measuring pass that forgot to set it could not pass by
        // chance.
        ctx.destination = BytesSide(c.kind, -1, nullptr);
        EXPECT_EQ(PickleBlock(&ctx, 0, nullptr, 8, 4, narrowing), 0);
        EXPECT_EQ(ctx.destination.size, c.size) << c.kind;
    }
}

TEST(PickleBlocks, TransfersConvertOnlyAcrossTheRecordBoundary) {
    // The four transfers run in sequence and feed one another: the item makes the record and the
    // image, the image fills the second object and the record fills the last.
    Item item = {-7, 300};
    // Object to record through the converter, advancing by the stored size.
    uint8_t record[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    PickleContext ctx = {};
    // With advance set, a transfer moves the cursor past what it used and takes that from the
    // size: 6 bytes less the 4 stored leave 2. The two 0xEE bytes behind them catch a write that
    // runs on.
    ctx.advance = 1;
    ctx.source = ItemSide(&item);
    ctx.destination = BytesSide(kPickleSideRecord, 6, record);
    ASSERT_EQ(PickleBlock(&ctx, 0, nullptr, 8, 4, narrowing), 0);
    EXPECT_EQ(ctx.destination.cursor, record + 4);
    EXPECT_EQ(ctx.destination.size, 2);
    // As 16 bits, -7 is 0xFFF9, which shows that the converter ran and narrowed the value.
    EXPECT_EQ(LoadLe(record, 2), 0xFFF9u);
    EXPECT_EQ(LoadLe(record + 2, 2), 300u);
    EXPECT_EQ(record[4], 0xEE);

    // Object to memory image: a plain copy of the memory size.
    uint8_t image[8] = {};
    // The source is still the object from the first transfer; only the destination changes. Had
    // the converter run here, the image would hold 4 narrowed bytes and differ from the item.
    ctx.destination = BytesSide(kPickleSideMemory, 8, image);
    ASSERT_EQ(PickleBlock(&ctx, 0, nullptr, 8, 4, narrowing), 0);
    EXPECT_EQ(std::memcmp(image, &item, 8), 0);
    EXPECT_EQ(ctx.destination.cursor, image + 8);

    // Memory image to an object at an offset.
    Item pair[2] = {};
    ctx.source = BytesSide(kPickleSideMemory, 8, image);
    ctx.destination = ItemSide(pair);
    // The offset of 8 bytes selects pair[1]. pair[0] staying zero shows that the offset was
    // applied to the object and not to the cursor.
    ASSERT_EQ(PickleBlock(&ctx, sizeof(Item), nullptr, 8, 4, narrowing), 0);
    EXPECT_EQ(pair[1].a, -7);
    EXPECT_EQ(pair[0].a, 0);
    EXPECT_EQ(ctx.source.cursor, image + 8);

    // Record back to an object.
    Item back = {};
    // Only the first 4 bytes of the record array are offered as the source, so the guard bytes do
    // not count as a surplus.
    ctx.advance = 0;
    ctx.source = BytesSide(kPickleSideRecord, 4, record);
    ctx.destination = ItemSide(&back);
    ASSERT_EQ(PickleBlock(&ctx, 0, nullptr, 8, 4, narrowing), 0);
    EXPECT_EQ(back.a, -7);
    EXPECT_EQ(back.b, 300);
}

// A size mismatch is not a refusal: a longer record gives 4 and a shorter one gives 3, and in both
// cases the object is filled. In the 2-byte record only the first half is present, so a is still
// -7 while b becomes 0.
TEST(PickleBlocks, RecordsOfOtherSizesReadShortOrLong) {
    const struct {
        int32_t size;
        int result;
        int32_t b;
    } cases[] = {
        {4, 0, 300},
        {6, 4, 300},  // the extra part is ignored
        {2, 3, 0},    // the missing half reads as zero, nothing past the record is read
    };
    for (const auto& c : cases) {
        // Exactly the stated size, so AddressSanitizer sees a read past it.
        std::vector<uint8_t> record(size_t(c.size), 0);
        // F9 FF is -7 and 2C 01 is 300 in little-endian order; the two nines are the surplus of
        // the 6-byte case.
        const uint8_t full[6] = {0xF9, 0xFF, 0x2C, 0x01, 9, 9};
        std::memcpy(record.data(), full, record.size());
        // Starting at 1 rather than 0 shows that the missing half is really written as zero and
        // not just left alone.
        Item item = {1, 1};
        PickleContext ctx = {};
        ctx.source = BytesSide(kPickleSideRecord, c.size, record.data());
        ctx.destination = ItemSide(&item);
        EXPECT_EQ(PickleBlock(&ctx, 0, nullptr, 8, 4, narrowing), c.result) << c.size;
        EXPECT_EQ(item.a, -7);
        EXPECT_EQ(item.b, c.b);
    }
}

TEST(PickleBlocks, ExchangeSwapsTheObjectItemWithTheCursor) {
    Item item = {1, 2};
    Item other = {3, 4};
    // The exchange is given this item as working space, since neither side may be lost while the
    // two are swapped.
    Item scratch;
    // advance stays 0, so the cursor still points at the other item after the swap and the same
    // context can be used again to undo it.
    PickleContext ctx = {};
    ctx.pass = kPicklePassExchange;
    ctx.source = BytesSide(kPickleSideMemory, 8, reinterpret_cast<uint8_t*>(&other));
    ctx.destination = ItemSide(&item);
    ASSERT_EQ(PickleBlock(&ctx, 0, &scratch, 8, 4, narrowing), 0);
    EXPECT_EQ(item.a, 3);
    EXPECT_EQ(other.b, 2);
    // A second exchange restores both.
    ASSERT_EQ(PickleBlock(&ctx, 0, &scratch, 8, 4, narrowing), 0);
    EXPECT_EQ(item.a, 1);
    EXPECT_EQ(other.a, 3);
}

// A destination smaller than the block (a callback that disagrees with its measure) is refused
// before any byte is written.
TEST(PickleBlocks, DestinationsAreHeldToTheirMeasuredCapacity) {
    // A capacity of 3 is too small for both the 4-byte stored form and the 8-byte memory form. The
    // buffer really has 12 bytes, so a stray write would land inside it and show up as a changed
    // 0xEE instead of damaging other memory.
    Item item = {5, 6};
    for (int kind : {kPickleSideRecord, kPickleSideMemory}) {
        std::vector<uint8_t> bytes(12, 0xEE);
        PickleContext ctx = {};
        ctx.source = ItemSide(&item);
        ctx.destination = BytesSide(kind, 3, bytes.data());
        EXPECT_EQ(PickleBlock(&ctx, 0, nullptr, 8, 4, narrowing), 39) << kind;
        EXPECT_EQ(bytes, std::vector<uint8_t>(12, 0xEE)) << kind;
    }
}

// The selector decides how the item is found: 0 and 1 add the offset to the base, 2, 5 and 7 take
// the base as it is, and 3, 4 and 6 give the caller's fallback.
TEST(PickleBlocks, GetItemBySelector) {
    uint8_t base[16];
    uint8_t fallback;
    for (int selector = 0; selector < 8; selector++) {
        PickleSide side = {kPickleSideObject, -1, nullptr, selector, nullptr, base, {}};
        void* expected = selector <= 1                                     ? base + 4
                         : selector == 2 || selector == 5 || selector == 7 ? base
                                                                           : &fallback;
        EXPECT_EQ(PickleGetItem(&side, 4, &fallback), expected) << selector;
    }
}

// --- Variable-length records ---

// Record form: u8 n, then n bytes; memory form: the n bytes. Decoding stops at the record's end.
int lengthPrefixed(int mode, const uint8_t** in, uint8_t** out, size_t* remaining, size_t* needed) {
    // Measuring reports what the prefix promises and not what is there: the record {3, 'a'}
    // measures 3 although one byte follows. The memory block therefore has its full size even when
    // the record is cut short. An empty record measures 0 without reading the prefix.
    if (mode == kPickleCodeMeasure) {
        *needed = *remaining ? (*in)[0] : 0;
        return 0;
    }
    if (mode == kPickleCodeDecode) {
        // Without a prefix byte there is no length to decode. The check also keeps the subtraction
        // below from wrapping, as remaining is unsigned.
        if (*remaining < 1) return 39;
        // The length is cut to the bytes present, so {3, 'a'} copies one byte. The codec itself
        // still returns 0; the shortage and any surplus show in how far it moved the cursors and
        // the remaining count. For {3, 'a', 'b', 'c', 'x'} one byte remains.
        const size_t n = std::min<size_t>((*in)[0], *remaining - 1);
        std::memcpy(*out, *in + 1, n);
        *in += 1 + n;
        *out += n;
        *remaining -= 1 + n;
        return 0;
    }
    (*out)[0] = uint8_t(*needed);
    // When encoding, needed must hold the payload length on entry, without the prefix. The prefix
    // is one byte, so this form carries at most 255 bytes.
    std::memcpy(*out + 1, *in, *needed);
    *out += 1 + *needed;
    return 0;
}

// One context goes through both passes, as a real caller would use it: the measuring pass leaves
// the size 3 in the destination, the test then supplies a buffer of that size, and the transfer is
// held to it.
TEST(PickleBlocks, ReadRecordDecodesShortAndLeftOverRecords) {
    const struct {
        std::vector<uint8_t> record;
        int result;
        std::vector<uint8_t> memory;
    } cases[] = {
        {{3, 'a', 'b', 'c'}, 0, {'a', 'b', 'c'}},
        {{3, 'a', 'b', 'c', 'x'}, 4, {'a', 'b', 'c'}},
        {{3, 'a'}, 3, {'a', 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> record = c.record;
        PickleContext ctx = {};
        ctx.pass = kPicklePassMeasure;
        ctx.source = BytesSide(kPickleSideRecord, int32_t(record.size()), record.data());
        ctx.destination = BytesSide(kPickleSideMemory, -1, nullptr);
        ASSERT_EQ(PickleReadRecord(&ctx, 0, 0, lengthPrefixed), 0);
        ASSERT_EQ(ctx.destination.size, 3);
        // The 0xEE filler shows that the two missing bytes of the short record are set to zero by
        // the transfer.
        std::vector<uint8_t> memory(3, 0xEE);
        ctx.pass = kPicklePassTransfer;
        ctx.destination.cursor = memory.data();
        EXPECT_EQ(PickleReadRecord(&ctx, 0, 0, lengthPrefixed), c.result);
        EXPECT_EQ(memory, c.memory);
    }
}

// Between two records the bytes are copied as they stand, without decoding. The prefix 2 covers
// only 3 bytes, yet both cursors move by the full 4.
TEST(PickleBlocks, ReadRecordCopiesWithinAFamily) {
    uint8_t record[4] = {2, 'p', 'q', 0};
    uint8_t copy[4] = {};
    PickleContext ctx = {};
    ctx.advance = 1;
    ctx.source = BytesSide(kPickleSideRecord, 4, record);
    ctx.destination = BytesSide(kPickleSideRecord, 4, copy);
    ASSERT_EQ(PickleReadRecord(&ctx, 0, 0, lengthPrefixed), 0);
    EXPECT_EQ(std::memcmp(copy, record, 4), 0);
    EXPECT_EQ(ctx.source.cursor, record + 4);
    EXPECT_EQ(ctx.destination.cursor, copy + 4);
    // Encoding from memory writes the prefix.
    uint8_t memory[2] = {'x', 'y'};
    uint8_t encoded[3] = {};
    ctx = {};
    ctx.source = BytesSide(kPickleSideMemory, 2, memory);
    ctx.destination = BytesSide(kPickleSideRecord, 3, encoded);
    // The codec's needed count means different things in the two calls, so a wrapper adapts it.
    // Measuring must give the record size, 2 + 1 = 3, while encoding must pass the payload length
    // 2 that becomes the prefix. The result is {2, 'x', 'y'}.
    ASSERT_EQ(PickleReadRecord(&ctx, 0, 2,
                               [](int mode, const uint8_t** in, uint8_t** out, size_t* remaining,
                                  size_t* needed) {
                                   if (mode == kPickleCodeMeasure) {
                                       *needed = *remaining + 1;
                                       return 0;
                                   }
                                   *needed = *remaining;
                                   return lengthPrefixed(mode, in, out, remaining, needed);
                               }),
              0);
    EXPECT_EQ(encoded[0], 2);
    EXPECT_EQ(encoded[2], 'y');
}

// The second argument is the least size and the third the greatest, with 0 for no upper limit. Of
// 10 bytes, a least size of 12 gives 39 and true, and a greatest size of 9 gives only 4 and false.
// Sizes of memory images are not checked at all.
TEST(PickleBlocks, CheckSizeOnlyJudgesRecordSources) {
    PickleContext ctx = {};
    ctx.source = BytesSide(kPickleSideRecord, 10, nullptr);
    int result = 0;
    EXPECT_TRUE(PickleCheckSize(&ctx, 12, 0, &result));
    EXPECT_EQ(result, 39);
    // Starting from 3 shows that the new finding is merged: the higher code 4 replaces it.
    result = 3;
    EXPECT_FALSE(PickleCheckSize(&ctx, 8, 9, &result));
    EXPECT_EQ(result, 4);
    result = 0;
    EXPECT_FALSE(PickleCheckSize(&ctx, 8, 0, &result));
    EXPECT_EQ(result, 0);
    ctx.source.kind = kPickleSideMemory;
    EXPECT_FALSE(PickleCheckSize(&ctx, 12, 0, &result));
    EXPECT_EQ(result, 0);
}

// A record is a 12-byte header followed by its data. With 40 bytes available and a length of 20,
// the data starts at 12 and ends at 32, leaving 8 bytes for what follows.
TEST(PickleBlocks, RecordHeaderBounds) {
    uint8_t buffer[40] = {};
    const uint8_t* end = nullptr;
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t rest = 0;
    ASSERT_EQ(PickleReadRecordHeader(40, 20, buffer, &end, &length, &data, &rest), 0);
    EXPECT_EQ(data, buffer + 12);
    EXPECT_EQ(end, buffer + 32);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(rest, 8u);
    // 12 + 20 = 32 is one byte more than there is. The null pointers show that a caller may leave
    // out results it does not want.
    EXPECT_EQ(PickleReadRecordHeader(31, 20, buffer, nullptr, nullptr, nullptr, nullptr), 39);
    // A length near 2^32 must not wrap into a small sum.
    EXPECT_EQ(PickleReadRecordHeader(40, 0xFFFFFFF8u, buffer, &end, nullptr, nullptr, &rest), 39);
    // The writer's header reads back.
    uint8_t* cursor = buffer;
    // The total written in the second word includes the header: 12 + 5 + 7 = 24. The third word
    // holds the 5 alone.
    PickleWriteRecordHeader(&cursor, 2300, 5, 7);
    EXPECT_EQ(cursor, buffer + 12);
    EXPECT_EQ(LoadLe(buffer + 4, 4), 24u);
    EXPECT_EQ(LoadLe(buffer + 8, 4), 5u);
    uint32_t second = 0;
    EXPECT_EQ(PickleHeaderCheck2300(buffer, 12, &second), 0);
    EXPECT_EQ(second, 24u);
    // Seven bytes cannot hold the first two words, and the check reads the second one, so it must
    // refuse by length first.
    EXPECT_EQ(PickleHeaderCheck2300(buffer, 7, &second), 39);
    // Clearing the low byte changes the leading 2300 (0x08FC) to 0x0800, so now the record fails
    // by its leading word although its length is enough.
    buffer[0] = 0;
    EXPECT_EQ(PickleHeaderCheck2300(buffer, 12, &second), 39);
}

TEST(PickleBlocks, StringRecords) {
    // Two bytes precede the text, and the whole record must have an even length. 'a' with its NUL
    // makes 4 bytes; 'ab' with its NUL makes 5 and needs a pad byte to reach 6.
    const struct {
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {{1, 0, 'a', 0}, true},          // even with the NUL
        {{1, 0, 'a', 'b', 0, 0}, true},  // odd with the NUL, padded
        {{1, 0, 'a', 'b', 0}, false},    // the pad byte is missing
        {{1, 0, 'a', 'b'}, false},       // no NUL within the record
        {{1, 0}, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        EXPECT_EQ(PickleStringRecordCheck(bytes.data(), bytes.data() + bytes.size()), c.ok)
            << bytes.size();
    }
}

// A cursor call either moves the full value or changes nothing: a failed read leaves both the
// cursor and the remaining count, so the caller can still try a smaller one.
TEST(PickleBlocks, CursorsWithThreeBytesLeft) {
    uint8_t bytes[8] = {0x34, 0x12, 0xFF, 0, 0, 0, 0, 0};
    const uint8_t* in = bytes;
    size_t remaining = 3;
    int32_t a = 0, b = 0;
    uint32_t u = 0;
    int16_t s = 0;
    EXPECT_FALSE(PickleReadPair(&in, &remaining, &a, &b));
    EXPECT_FALSE(PickleReadU24(&in, &remaining, &u));
    EXPECT_EQ(in, bytes);
    EXPECT_EQ(remaining, 3u);
    // The short takes two of the three bytes. The one left over is too little for another, and the
    // failed second read does not use it up.
    EXPECT_TRUE(PickleReadShort(&in, &remaining, &s));
    EXPECT_EQ(s, 0x1234);
    EXPECT_FALSE(PickleReadShort(&in, &remaining, &s));
    EXPECT_EQ(remaining, 1u);
    uint8_t* out = bytes;
    remaining = 3;
    EXPECT_FALSE(PickleWriteDouble(&out, &remaining, 1.5));
    EXPECT_FALSE(PickleWriteU24(&out, &remaining, 7));
    EXPECT_EQ(bytes[0], 0x34);
    // A truth value takes two bytes, and any nonzero input is stored as 1, here 9.
    EXPECT_TRUE(PickleWriteBool(&out, &remaining, 9));
    EXPECT_EQ(LoadLe(bytes, 2), 1u);
    // Full-size values round-trip.
    out = bytes;
    remaining = 8;
    // Only the low 24 bits survive: 0xABCDEF12 reads back as 0xCDEF12.
    ASSERT_TRUE(PickleWriteU24(&out, &remaining, 0xABCDEF12u));
    ASSERT_TRUE(PickleWriteShort(&out, &remaining, -2));
    in = bytes;
    remaining = 8;
    ASSERT_TRUE(PickleReadU24(&in, &remaining, &u));
    EXPECT_EQ(u, 0xCDEF12u);
    // The bytes hold the short -2, so this also shows that reading turns any nonzero stored value
    // into 1.
    ASSERT_TRUE(PickleReadBool(&in, &remaining, &a));
    EXPECT_EQ(a, 1);
}

// Merging keeps the higher of two results: 3 does not displace 4, but 39 does and makes the call
// return true. Codes such as 13 report a problem without counting as an abort.
TEST(PickleBlocks, ResultsAndAccessors) {
    int result = 4;
    EXPECT_FALSE(ResultMerge(&result, 3));
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(ResultMerge(&result, 39));
    EXPECT_FALSE(ResultIsAbort(13));
    // A zeroed context has no record side, so the side is null and the file kind 0. Once the
    // destination is a record, its descriptor answers both questions.
    PickleContext ctx = {};
    EXPECT_EQ(PickleRecordSide(&ctx), nullptr);
    EXPECT_EQ(PickleFileKind(&ctx), 0);
    ctx.destination.kind = kPickleSideRecord;
    DocFormatDescriptorFill(&ctx.destination.desc, 1, 0);
    EXPECT_EQ(PickleRecordSide(&ctx), &ctx.destination);
    EXPECT_EQ(PickleFileKind(&ctx), 1);
    EXPECT_EQ(PickleRecordKind(&ctx), 1);
    const struct {
        int form, type, encoding, recordKind, fileKind;
        int override;
    } descs[] = {{1, 0, 3, 1, 1, 0},
                 {2, 0, 3, 0, 1, 1},
                 {1, 1, 3, 4, 4, 0},
                 {1, 1, 2, 4, 4, 1},
                 {2, 2, 9, 4, 5, 1}};
    // KernelPrefs is shared by the whole process, so it is saved here and put back after the loop;
    // otherwise later tests would run with the changed encoding. The loop uses only EXPECT checks,
    // which do not return early and skip the restoring.
    const KernelPrefsRecord saved = KernelPrefs;
    for (const auto& d : descs) {
        // The compatible format alone follows the preferred encoding (2 here) when it is on.
        KernelPrefs.encodingOverride = d.override;
        KernelPrefs.textEncoding = 2;
        DocFormatDescriptor desc;
        DocFormatDescriptorFill(&desc, d.form, d.type);
        EXPECT_EQ(desc.form, d.form);
        EXPECT_EQ(desc.encoding, d.encoding);
        EXPECT_EQ(desc.recordKind, d.recordKind);
        EXPECT_EQ(desc.fileKind, d.fileKind);
    }
    KernelPrefs = saved;
}

// --- Numeric data ---

PickleSide RecordSide(int32_t size, uint8_t* bytes, int recordKind = 4) {
    // The descriptor decides how the leading kind word is read. Record kind 4 goes with file kind
    // 5, as DocFormatDescriptorFill pairs them for save type 2; record kind 1 goes with file kind
    // 1.
    PickleSide side = BytesSide(kPickleSideRecord, size, bytes);
    side.desc = {1, 9, recordKind, recordKind == 1 ? 1 : 5};
    return side;
}

// The layout is a 4-byte kind word and then the values as little-endian doubles, so two values
// take 20 bytes. Any extra bytes at the end are zero.
std::vector<uint8_t> Block(uint32_t kind, std::vector<double> values, size_t extra = 0) {
    std::vector<uint8_t> bytes(4 + 8 * values.size() + extra, 0);
    StoreLe(bytes.data(), kind, 4);
    for (size_t i = 0; i < values.size(); i++) StoreLeF64(bytes.data() + 4 + 8 * i, values[i]);
    return bytes;
}

// List items are 4 bytes wide, so double number i starts at item 2 * i. The copy avoids reading a
// double through a pointer that may be aligned to 4 bytes only.
double ItemDouble(ArenaList list, int i) {
    double v;
    std::memcpy(&v, ArenaItems(list) + 2 * i, 8);
    return v;
}

// A record and a memory image carry the 4-byte kind word before the two doubles, 4 + 16 = 20. An
// object keeps the values alone, because its own fields already tell its construction and genus.
TEST(PickleNumeric, Doubles2MeasuresEachForm) {
    const struct {
        int kind;
        int32_t size;
    } cases[] = {{kPickleSideRecord, 20}, {kPickleSideMemory, 20}, {kPickleSideObject, 16}};
    for (const auto& c : cases) {
        PickleContext ctx = {};
        ctx.pass = kPicklePassMeasure;
        ctx.destination = BytesSide(c.kind, -1, nullptr);
        EXPECT_EQ(PickleDoubles2(&ctx), 0);
        EXPECT_EQ(ctx.destination.size, c.size);
    }
}

TEST(PickleNumeric, ObjectToRecordAndBack) {
    ScopedSketch sketch;
    GObj* unit = Build(kRowUnitAltPool, {FreePoint(0, 0), FreePoint(1, 0)}, {2.5});
    ASSERT_NE(unit, nullptr);
    // 12 bytes are the kind word and one double. The low half of that word holds the
    // construction's stored id, not its row number in the table.
    std::vector<uint8_t> record(12, 0xEE);
    PickleContext ctx = {};
    ctx.source = {kPickleSideObject, -1, nullptr, 0, unit, nullptr, {}};
    ctx.destination = RecordSide(12, record.data());
    ASSERT_EQ(PickleDoubles1(&ctx), 0);
    EXPECT_EQ(LoadLe(record.data(), 2), ConstraintTable[kRowUnitAltPool].storedId);
    EXPECT_EQ(LoadLeF64(record.data() + 4), 2.5);

    ArenaList list = 0;
    ctx = {};
    ctx.source = RecordSide(12, record.data());
    // When no object exists yet, the item pointer leads to a list handle and the callback creates
    // the list there. The list then belongs to the test, which must free it; one double makes two
    // items.
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
    ASSERT_EQ(PickleDoubles1(&ctx), 0);
    ASSERT_EQ(ArenaCountOf(list), 2);
    EXPECT_EQ(ItemDouble(list, 0), 2.5);
    ArenaFree(&list);

    // An object without a values list has nothing to give.
    GObj* bare = FreePoint(3, 4);
    ctx = {};
    ctx.source = {kPickleSideObject, -1, nullptr, 0, bare, nullptr, {}};
    ctx.destination = RecordSide(12, record.data());
    // Freeing the list by hand produces the state under test, an object whose values are missing.
    // It has a result of its own, 101, apart from the 39 of a malformed record.
    ArenaFree(&bare->values);
    EXPECT_EQ(PickleDoubles1(&ctx), 101);
}

TEST(PickleNumeric, StoredBlocksOfOtherSizes) {
    ScopedSketch sketch;
    const uint32_t kind = ConstraintTable[kRowUnitAltPool].storedId;
    const struct {
        std::vector<uint8_t> record;
        int result;
        double second;
    } cases[] = {
        {Block(kind, {1.0, 2.0}), 0, 2.0},
        {Block(kind, {1.0, 2.0, 3.0}), 4, 2.0},  // only 16 bytes reach the object
        {Block(kind, {1.0}), 3, 0.0},            // the rest at zero
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> record = c.record;
        ArenaList list = 0;
        PickleContext ctx = {};
        ctx.source = RecordSide(int32_t(record.size()), record.data());
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
        // The stored size comes from the record while the object size is fixed at 16 bytes, so the
        // list has 4 items in every case. Three doubles are 24 stored bytes and give 4; one double
        // is 8 and gives 3.
        EXPECT_EQ(PickleKindData(record.size() - 4, &ctx, 16, 0, PickleCopyDoubles), c.result);
        ASSERT_EQ(ArenaCountOf(list), 4);
        EXPECT_EQ(ItemDouble(list, 0), 1.0);
        EXPECT_EQ(ItemDouble(list, 1), c.second);
        ArenaFree(&list);
    }
}

TEST(PickleNumeric, BadSizesAllocateNothing) {
    ScopedSketch sketch;
    // Three bytes cannot hold the kind word, and 262148 is that word with 256 KiB of values. Both
    // must be refused before memory is asked for, which the request count of the allocator
    // confirms.
    for (size_t size : {size_t(3), size_t(262148)}) {
        std::vector<uint8_t> record(size, 0);
        FailingAllocator fake;
        RawAllocatorGuard guard(fake.Record());
        ArenaList list = 0;
        PickleContext ctx = {};
        ctx.source = RecordSide(int32_t(size), record.data());
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
        EXPECT_EQ(PickleNumericData(&ctx), 39) << size;
        EXPECT_EQ(list, 0u);
        EXPECT_EQ(fake.requests(), 0) << size;
    }
}

TEST(PickleNumeric, ArenaFailureIsOutOfMemory) {
    ScopedSketch sketch;
    // 60000 bytes of values pass the size check, so the allocation is reached and its failure
    // gives 100 instead of 39. The handle must stay 0, as there is nothing to free.
    std::vector<uint8_t> record(4 + 60000, 0);
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    ArenaList list = 0;
    PickleContext ctx = {};
    ctx.source = RecordSide(int32_t(record.size()), record.data());
    ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
    EXPECT_EQ(PickleNumericData(&ctx), 100);
    EXPECT_EQ(list, 0u);
}

// Files store ids and serials, while memory holds table rows and genus numbers. Record kind 4 uses
// the two 16-bit halves of the word; record kind 1 uses single bytes, which is why the 16 in the
// second byte does not disturb the id. An id or serial without a match becomes the no-row or
// no-genus value, and the double behind it is still copied.
TEST(PickleNumeric, KindWordTranslation) {
    const int segSerial = GenusTable[kGenusSegment].serial;
    const int onPath = ConstraintTable[kRowPointOnPath].storedId;
    const struct {
        uint32_t word;
        int recordKind;
        int row;
        int genus;
    } cases[] = {
        {uint32_t(onPath) | uint32_t(segSerial) << 16, 4, kRowPointOnPath, kGenusSegment},
        {uint32_t(16 << 8 | onPath) | uint32_t(segSerial) << 16, 1, kRowPointOnPath, kGenusSegment},
        {0x80u | 0x80u << 16, 1, kConstraintNoRow, kGenusNone},  // bytes read signed
        {128u | uint32_t(segSerial) << 16, 4, kConstraintNoRow, kGenusSegment},
        {uint32_t(onPath) | 100u << 16, 4, kRowPointOnPath, kGenusNone},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> record = Block(c.word, {0.25, 0});
        std::vector<uint8_t> image(20, 0);
        PickleContext ctx = {};
        ctx.source = RecordSide(20, record.data(), c.recordKind);
        ctx.destination = BytesSide(kPickleSideMemory, 20, image.data());
        EXPECT_EQ(PickleKindData(16, &ctx, 16, 1, PickleCopyDoubles), 0) << std::hex << c.word;
        // The translated word keeps its shape: the construction row in the low half and the genus
        // in the high half.
        const uint32_t kind = uint32_t(LoadLe(image.data(), 4));
        EXPECT_EQ(int(kind & 0xFFFF), c.row) << std::hex << c.word;
        EXPECT_EQ(int(kind >> 16), c.genus) << std::hex << c.word;
        EXPECT_EQ(LoadLeF64(image.data() + 4), 0.25);
    }
}

// This is the writing side of the record kind 1 layout: id, 16 and serial in one byte each. The
// serial is that of the segment the point lies on, not of the point itself.
TEST(PickleNumeric, OlderValuesKindWordOfAnObject) {
    ScopedSketch sketch;
    GObj* seg = Build(kRowSegment, {FreePoint(0, 0), FreePoint(10, 0)});
    GObj* on = Build(kRowPointOnPath, {seg}, {0.5, 0.0});
    std::vector<uint8_t> record(20, 0);
    PickleContext ctx = {};
    ctx.source = {kPickleSideObject, -1, nullptr, 0, on, nullptr, {}};
    ctx.destination = RecordSide(20, record.data(), 1);
    ASSERT_EQ(PickleCurveParam(&ctx), 0);
    EXPECT_EQ(record[0], ConstraintTable[kRowPointOnPath].storedId & 0xFF);
    EXPECT_EQ(record[1], 16);
    EXPECT_EQ(record[2], GenusTable[kGenusSegment].serial);
    EXPECT_EQ(LoadLeF64(record.data() + 4), 0.5);
}

// Into an object a curve parameter always fills the path class's whole block, so the point's
// later reads stay inside its list.
TEST(PickleNumeric, CurveParamFillsThePathsBlock) {
    ScopedSketch sketch;
    const int onPath = ConstraintTable[kRowPointOnPath].storedId;
    const int kGenusCircle = GenusFromSerial(28);
    // The item count depends on the genus alone: a segment needs one double, so 2 items, and a
    // circle or polygon two, so 4. The result compares what is stored with that: a segment with
    // three doubles gives 4 and still gets only 2 items.
    const struct {
        int genus;
        size_t doubles;
        int result;
        int items;
    } cases[] = {
        {kGenusSegment, 0, 3, 2}, {kGenusSegment, 1, 0, 2}, {kGenusSegment, 3, 4, 2},
        {kGenusCircle, 1, 3, 4},  {kGenusCircle, 2, 0, 4},  {kGenusPolygon, 1, 3, 4},
        {kGenusPolygon, 2, 0, 4}, {kGenusPolygon, 4, 4, 4},
    };
    for (const auto& c : cases) {
        std::vector<double> values(c.doubles, 0.75);
        // There is no object to ask for its path here, so the genus serial in the kind word is the
        // only thing that tells how large the block must be.
        std::vector<uint8_t> record =
            Block(uint32_t(onPath) | uint32_t(GenusTable[c.genus].serial) << 16, values);
        ArenaList list = 0;
        PickleContext ctx = {};
        ctx.source = RecordSide(int32_t(record.size()), record.data());
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
        EXPECT_EQ(PointOnPathPickle(&ctx), c.result) << c.genus << " " << c.doubles;
        EXPECT_EQ(ArenaCountOf(list), c.items) << c.genus << " " << c.doubles;
        if (c.doubles) {
            EXPECT_EQ(ItemDouble(list, 0), 0.75);
        }
        ArenaFree(&list);
    }
}

}  // namespace

// --- Object header ---

namespace header {

// The fields get values that are easy to tell apart, so a field stored at the wrong offset shows.
// The individual tests change only what they are about.
GObjTemplate Point() {
    GObjTemplate t = {};
    t.constraint = kRowPointOnPath;
    t.genus = ConstraintTable[kRowPointOnPath].genus;
    t.objClass = ConstraintTable[kRowPointOnPath].objClass;
    t.lineWidth = 1;
    t.lineDash = 1;
    t.pointSize = 2;
    t.opacity = 1.0f;
    t.colour = 0x00CCBBAA;
    t.layerKey = 7;
    t.styleFlags = 0x11223344;
    return t;
}

// The smallest mapped stored id, or genus serial, at or above from.
int RowWithIdFrom(int from) {
    for (int id = from; id < 128; id++)
        if (ConstraintRowFromId(id) != kConstraintNoRow) return ConstraintRowFromId(id);
    // Callers take a negative value as "leave the field as it is". If no such row existed, the
    // case would write a plain point and fail on its expected 13 rather than index a table with
    // -1.
    return -1;
}
int GenusWithSerialFrom(int from) {
    for (int serial = from; serial < 100; serial++)
        if (GenusFromSerial(serial) != kGenusNone) return GenusFromSerial(serial);
    return -1;
}

// The header is written in two passes, and the buffer gets exactly the size measured for the save
// type. Measuring must succeed even for a template that the transfer then refuses; the returned
// result is that of the transfer.
int Write(const GObjTemplate& t, int saveType, std::vector<uint8_t>* out) {
    PickleContext ctx = {};
    ctx.source = {kPickleSideMemory,
                  48,
                  reinterpret_cast<uint8_t*>(const_cast<GObjTemplate*>(&t)),
                  0,
                  nullptr,
                  nullptr,
                  {}};
    ctx.destination.kind = kPickleSideRecord;
    DocFormatDescriptorFill(&ctx.destination.desc, 1, saveType);
    ctx.pass = kPicklePassMeasure;
    EXPECT_EQ(ObjHeaderRecord(&ctx), 0);
    out->assign(size_t(ctx.destination.size), 0xEE);
    ctx.pass = kPicklePassTransfer;
    ctx.destination.cursor = out->data();
    return ObjHeaderRecord(&ctx);
}

// The form and save type set the record kind by which the header is read, while the record's
// length says how many of its fields are present. Clearing the template first keeps values of an
// earlier read out of the comparison.
int Read(std::vector<uint8_t> record, int form, int saveType, GObjTemplate* t) {
    *t = {};
    PickleContext ctx = {};
    ctx.source = {
        kPickleSideRecord, int32_t(record.size()), record.data(), 0, nullptr, nullptr, {}};
    DocFormatDescriptorFill(&ctx.source.desc, form, saveType);
    ctx.destination = {kPickleSideMemory, 48, reinterpret_cast<uint8_t*>(t), 0, nullptr,
                       nullptr,           {}};
    return ObjHeaderRecord(&ctx);
}

}  // namespace header

TEST(PickleObjHeader, WritingLimitsOfTheOlderFormats) {
    const int serial92 = GenusFromSerial(92);
    const int serial98 = GenusFromSerial(98);
    // If either serial had no genus, the rows below would test the no-genus value instead of the
    // substitution they describe.
    ASSERT_NE(serial92, kGenusNone);
    ASSERT_NE(serial98, kGenusNone);
    // A -1 for constraint, genus or class keeps the point's own, and a -1 stored serial is not
    // compared. Result 13 refuses the object; 5 stores a substitute: serial 98 becomes 78 with
    // save type 1, and hidden 5 becomes 1 with save type 0. Serial 92 becomes 63 in both older
    // types and still gives 0.
    const struct {
        const char* what;
        int saveType;
        int constraint, genus, objClass, hidden;
        int result;
        int storedSerial, storedHidden;
    } cases[] = {
        {"id above 74", 0, header::RowWithIdFrom(75), -1, -1, 0, 13, 0, 0},
        {"serial 64", 0, -1, header::GenusWithSerialFrom(64), -1, 0, 13, 0, 0},
        {"class 12", 0, -1, -1, 12, 0, 13, 0, 0},
        {"serial 92", 0, -1, serial92, -1, 0, 0, 63, 0},
        {"hidden 5", 0, -1, -1, -1, 5, 5, -1, 1},
        {"id above 92", 1, header::RowWithIdFrom(93), -1, -1, 0, 13, 0, 0},
        {"serial 85", 1, -1, header::GenusWithSerialFrom(85), -1, 0, 13, 0, 0},
        {"class 18", 1, -1, -1, 18, 0, 13, 0, 0},
        {"serial 92", 1, -1, serial92, -1, 0, 0, 63, 0},
        {"serial 98", 1, -1, serial98, -1, 0, 5, 78, 0},
        {"hidden 5", 1, -1, -1, -1, 5, 0, -1, 5},
        {"serial 98", 2, -1, serial98, -1, 0, 0, 98, 0},
    };
    for (const auto& c : cases) {
        GObjTemplate t = header::Point();
        if (c.constraint >= 0) t.constraint = c.constraint;
        if (c.genus >= 0) t.genus = c.genus;
        if (c.objClass >= 0) t.objClass = c.objClass;
        t.hidden = c.hidden;
        std::vector<uint8_t> out;
        EXPECT_EQ(header::Write(t, c.saveType, &out), c.result) << c.what << " " << c.saveType;
        // After a refusal there is no stored header to compare, so the last two columns of those
        // rows mean nothing.
        if (c.result == 13) continue;
        if (c.storedSerial >= 0) {
            EXPECT_EQ(LoadLe(out.data() + 8, 2), uint64_t(c.storedSerial)) << c.what;
        }
        EXPECT_EQ(LoadLe(out.data() + 2, 2), uint64_t(c.storedHidden)) << c.what;
    }
}

TEST(PickleObjHeader, StoredFormsOfEachSaveType) {
    GObjTemplate t = header::Point();
    t.lineWidth = 3;
    t.lineDash = 2;
    t.pointSize = 1;
    t.opacity = 0.5f;
    // The trace word does not fit in 16 bits, which makes the loss of its upper half visible:
    // 0x10005 is stored as 5.
    t.traced = 0x10005;
    std::vector<uint8_t> out;
    ASSERT_EQ(header::Write(t, 0, &out), 0);
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(LoadLe(out.data() + 10, 2), 2u);  // the old code of width 3
    EXPECT_EQ(LoadLe(out.data() + 4, 2), 5u);   // the low half of the trace word
    ASSERT_EQ(header::Write(t, 1, &out), 0);
    ASSERT_EQ(out.size(), 16u);
    // The colour 0x00CCBBAA goes out low byte first and accounts for the 4 bytes this save type
    // adds to the 12.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.end()),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0}));
    ASSERT_EQ(header::Write(t, 2, &out), 0);
    ASSERT_EQ(out.size(), 28u);
    // The style word has one hex digit per field: line width 3 lowest, line dash 2 next, point
    // size 1 above them.
    EXPECT_EQ(LoadLe(out.data() + 10, 2), 0x123u);
    EXPECT_EQ(LoadLe(out.data() + 16, 2), 32768u);  // 0.5 x 65535 rounded
    EXPECT_EQ(LoadLe(out.data() + 20, 4), 7u);
    EXPECT_EQ(LoadLe(out.data() + 24, 4), 0x11223344u);
    // It reads back as it was, and saves again to the same bytes.
    GObjTemplate back;
    ASSERT_EQ(header::Read(out, 1, 2, &back), 0);
    EXPECT_EQ(back.lineWidth, 3);
    EXPECT_EQ(back.pointSize, 1);
    EXPECT_EQ(back.colour, 0x00CCBBAAu);
    EXPECT_EQ(back.layerKey, 7);
    std::vector<uint8_t> again;
    // This also covers the opacity, which loses precision when stored: it comes back as 32768 /
    // 65535, slightly over 0.5, and must round to 32768 again.
    ASSERT_EQ(header::Write(back, 2, &again), 0);
    EXPECT_EQ(again, out);
    // A class that cannot be stored at all.
    t.objClass = 25;
    // The newest save type has no smaller class limit to fall back on, so this refusal is about
    // the class itself.
    EXPECT_EQ(header::Write(t, 2, &out), 13);
}

TEST(PickleObjHeader, ReadingRecordsOfEachSize) {
    ScopedSketch sketch;
    // An unusual point colour makes it clear when a colour was taken from the sketch because the
    // record has none.
    SketchCurrentSettings()->colours[kColourPoints] = 0x00456789;
    GObjTemplate t = header::Point();
    t.opacity = 0.25f;
    std::vector<uint8_t> full;
    ASSERT_EQ(header::Write(t, 2, &full), 0);
    // The added byte makes the 29-byte case possible, one more than a complete header.
    full.push_back(0);
    std::vector<uint8_t> older;
    ASSERT_EQ(header::Write(t, 0, &older), 0);
    // Fields count only when they are complete: the colour ends at byte 16, the opacity at 18, the
    // key at 24 and the flags at 28. A record of 23 bytes therefore has its opacity but not its
    // key. What is missing gets a default: opacity 1, key -999999 and flags 0.
    const struct {
        size_t size;
        int form, saveType;
        int result;
        uint32_t colour;
        float opacity;
        int32_t key;
        uint32_t flags;
    } cases[] = {
        {11, 1, 2, 39, 0, 0, 0, 0},
        {12, 2, 0, 0, 0x00456789, 1.0f, -999999, 0},  // record kind 0: the sketch colour
        {12, 1, 0, 0, 0x00456789, 1.0f, -999999, 0},  // record kind 1 likewise
        {16, 1, 2, 0, 0x00CCBBAA, 1.0f, -999999, 0},
        {17, 1, 2, 0, 0x00CCBBAA, 1.0f, -999999, 0},  // half an opacity word is none
        {23, 1, 2, 0, 0x00CCBBAA, 0.25f, -999999, 0},
        {28, 1, 2, 0, 0x00CCBBAA, 0.25f, 7, 0x11223344},
        {29, 1, 2, 4, 0x00CCBBAA, 0.25f, 7, 0x11223344},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t>& from = c.saveType == 0 ? older : full;
        std::vector<uint8_t> record(from.begin(), from.begin() + long(c.size));
        GObjTemplate back;
        EXPECT_EQ(header::Read(record, c.form, c.saveType, &back), c.result) << c.size;
        if (c.result >= 20) continue;
        EXPECT_EQ(back.genus, t.genus);
        EXPECT_EQ(back.lineWidth, 1);
        EXPECT_EQ(back.pointSize, 2);
        EXPECT_EQ(back.colour, c.colour) << c.size;
        // The tolerance covers the 16-bit opacity: 0.25 is stored as 16384 and reads back as about
        // 0.250004.
        EXPECT_NEAR(back.opacity, c.opacity, 1e-4) << c.size;
        EXPECT_EQ(back.layerKey, c.key) << c.size;
        EXPECT_EQ(back.styleFlags, c.flags) << c.size;
    }
}

TEST(PickleObjHeader, UnknownAndOutOfRangeFields) {
    ScopedSketch sketch;
    GObjTemplate t = header::Point();
    std::vector<uint8_t> full;
    ASSERT_EQ(header::Write(t, 2, &full), 0);
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
        int bytes;
        int result;
    } cases[] = {
        {"unknown id", 0, 128, 2, 12},
        {"unknown class", 6, 20, 2, 12},
        {"hidden 9", 2, 9, 2, 4},
        {"style nibble", 10, 0x004, 2, 4},
        {"key INT32_MAX", 20, 0x7FFFFFFF, 4, 4},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> record = full;
        // One field of an otherwise valid header is overwritten, so the result can only come from
        // that field. An unknown construction or class gives 12, while a value out of range is
        // replaced and gives 4.
        StoreLe(record.data() + c.offset, c.value, c.bytes);
        GObjTemplate back;
        EXPECT_EQ(header::Read(record, 1, 2, &back), c.result) << c.what;
        if (c.result == 4) {
            EXPECT_LE(back.hidden, 4);
            EXPECT_LE(back.lineWidth, 3);
            // Either the key was not touched by this case and is still 7, or the bad one was
            // replaced by the default.
            EXPECT_TRUE(back.layerKey == 7 || back.layerKey == -999999) << c.what;
        }
    }
    // An unknown genus falls back to the construction's own genus below 77.
    std::vector<uint8_t> record = full;
    // Serial 150 belongs to no genus, yet the result is 0: the construction id is known and
    // supplies the genus.
    StoreLe(record.data() + 8, 150, 2);
    GObjTemplate back;
    EXPECT_EQ(header::Read(record, 1, 2, &back), 0);
    EXPECT_EQ(back.genus, int(ConstraintTable[kRowPointOnPath].genus));
}

TEST(PickleObjHeader, StyleWords) {
    // Each hex digit is judged by itself. In 0x4FF the digits F, F and 4 are out of range and
    // become width 1, dash 2 and point size 2; in 0x030 only the dash changes. 4096 does not fit
    // in three digits, and then the whole style is zero.
    const struct {
        uint32_t word;
        bool ok;
        ObjStyle style;
    } cases[] = {
        {0x000, true, {0, 0, 0}}, {0x321, true, {1, 2, 3}},  {0x4FF, false, {1, 2, 2}},
        {0x323, true, {3, 2, 3}}, {0x030, false, {0, 2, 0}}, {4096, false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        ObjStyle style;
        EXPECT_EQ(StyleUnpack(c.word, &style), c.ok) << std::hex << c.word;
        EXPECT_EQ(style.lineWidth, c.style.lineWidth) << std::hex << c.word;
        EXPECT_EQ(style.lineDash, c.style.lineDash) << std::hex << c.word;
        EXPECT_EQ(style.pointSize, c.style.pointSize) << std::hex << c.word;
        // A word with a replaced digit cannot pack back to itself: 0x4FF would come out as 0x221.
        if (c.ok) {
            EXPECT_EQ(StylePack(&style), c.word);
        }
    }
    // Codes 0 to 2 survive the round trip; 3 has no style of its own and comes back as 1.
    for (int code = 0; code <= 3; code++) {
        const ObjStyle style = StyleFromOldCode(code);
        EXPECT_EQ(StyleOldCode(&style), code > 2 ? 1 : code) << code;
    }
}

// Each fixed-size callback moves its whole block: a copier of the wrong unit would drop a tail.
TEST(PickleNumeric, FixedSizeCallbacksMoveTheirWholeBlock) {
    ScopedSketch sketch;
    const struct {
        int (*pickle)(PickleContext*);
        size_t bytes;
    } rows[] = {{PickleDoubles1, 8},
                {PickleDoubles2, 16},
                {PickleDoubles3, 24},
                {PickleBytes4, 4},
                {PickleBytes12, 12}};
    for (const auto& r : rows) {
        std::vector<uint8_t> record(4 + r.bytes);
        StoreLe(record.data(), uint32_t(ConstraintTable[kRowUnitAltPool].storedId), 4);
        // The bytes are all different, so a dropped, repeated or swapped one is noticed and not
        // only a wrong length.
        for (size_t i = 0; i < r.bytes; i++) record[4 + i] = uint8_t(0x11 + i);
        PickleContext ctx = {};
        ctx.pass = kPicklePassMeasure;
        ctx.destination = BytesSide(kPickleSideRecord, -1, nullptr);
        ASSERT_EQ(r.pickle(&ctx), 0);
        EXPECT_EQ(ctx.destination.size, int32_t(4 + r.bytes));
        ArenaList list = 0;
        // Clearing the context also ends the measuring pass, as a zeroed context transfers.
        // Without this the next call would only measure and leave the list empty.
        ctx = {};
        ctx.source = RecordSide(int32_t(record.size()), record.data());
        ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
        ASSERT_EQ(r.pickle(&ctx), 0) << r.bytes;
        ASSERT_EQ(size_t(ArenaCountOf(list)) * 4, r.bytes);
        EXPECT_EQ(std::memcmp(ArenaItems(list), record.data() + 4, r.bytes), 0) << r.bytes;
        ArenaFree(&list);
    }
}

// Hostile records of every small size: each is read from a block of exactly its size, so any
// read past it stops the test under AddressSanitizer; a bad one never reports success with a list.
TEST(PickleNumeric, RandomRecordsStayInBounds) {
    ScopedSketch sketch;
    // The fixed seed gives the same records on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The byte is taken from bits 16 to 23 because the lowest bits of such a generator repeat
        // after very few steps.
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    for (int round = 0; round < 400; round++) {
        // Sizes run from 0 to 40 and start again, so 400 rounds give nine or ten different records
        // of each size. That covers the 12, 16 and 28 bytes of the object header and the sizes
        // around them.
        const size_t size = size_t(round % 41);
        std::vector<uint8_t> record(size);
        for (auto& b : record) b = next();
        for (int recordKind : {1, 4}) {
            for (int (*pickle)(PickleContext*) :
                 {PickleCurveParam, PickleNumericData, PickleDoubles2, ObjHeaderRecord}) {
                ArenaList list = 0;
                GObjTemplate t = {};
                PickleContext ctx = {};
                ctx.source = RecordSide(int32_t(size), record.data(), recordKind);
                // The header callback writes a 48-byte template into memory, while the other three
                // create a list, so each needs its own kind of destination.
                if (pickle == ObjHeaderRecord) {
                    ctx.destination =
                        BytesSide(kPickleSideMemory, 48, reinterpret_cast<uint8_t*>(&t));
                } else {
                    ctx.destination = {kPickleSideObject, -1, nullptr, 0, nullptr, &list, {}};
                }
                const int rc = pickle(&ctx);
                if (size < 4) {
                    EXPECT_EQ(rc, 39) << size;
                }
                // A refusal must leave the handle at 0: a caller that gives up on an error has no
                // reason to free a list and would leak it.
                if (rc >= 20) {
                    EXPECT_EQ(list, 0u);
                }
                ArenaFree(&list);
            }
        }
    }
}
