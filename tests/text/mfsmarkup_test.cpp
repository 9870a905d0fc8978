// The markup reader and writer, column row data, the plain-text form, and the reader's bounds.
#include "text/mfsmarkup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/codepage.h"
#include "kernel/heap.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/mfs_check.h"
#include "tests/support/small_stack.h"
#include "tests/text/markup_fixture.h"
#include "text/mfsnode.h"

namespace {

// Reads template markup into node trees, writes trees back as markup or plain text, and compares
// trees through their one-line dumps. One table of inputs, result codes and dumps drives the main
// reader test; the prefix test and the failing-allocation test use it again but skip entries whose
// code is 2 or more. Writer tests get a tree from read(), choose flags, encoding and callbacks in
// an MfsWriteContext, and must free the root themselves. Row-data tests fill a column by hand,
// since its boundary values are arrays beside the child rows. Leak checks work by routing raw
// allocations through a FailingAllocator and expecting no live blocks once a read has failed or
// its tree is freed.
struct ReadCase {
    const char* markup;  // UTF-8; read as UTF-16 and, where marked, as UTF-8 bytes too
    // Selects a context with the fixture's callbacks. Percent elements need them: the same input
    // reads as an empty node with code 1 when this is false and as a text run with code 0 when it
    // is true.
    bool callbacks;
    // 0 is a full read and 1 a read that still yields a tree, while 3 rejects the input and leaves
    // no tree. Another value, such as the 7 of the 'err' argument, is the callback's own code
    // passed through.
    int rc;
    // The word null means no tree at all, while 0 is the dump of an empty node, so the two must
    // not be swapped. Children the reader adds show up too: a fraction of one child dumps with 0
    // as its second.
    const char* dump;
};

// Inputs, results and trees of the reader; read in UTF-16 and as UTF-8 bytes.
const ReadCase kReadCases[] = {
    {"<T''>", false, 0, "T[]"},
    {"<T\"\">", false, 0, "T[]"},
    {"<T0x>", false, 0, "T[]"},
    {"<Tx>", false, 0, "T[]"},
    {"<T2x10>", false, 0, "T[10]"},
    {"<T1x>>", false, 0, "T[>]"},
    {"<T'a\"b'>", false, 0, "T[a\"b]"},
    {"<T\"a'b\">", false, 0, "T[a'b]"},
    {"<T' na '>", false, 0, "T[ na ]"},
    {"<T'ž一'>", false, 0, "T[ž一]"},
    {"<H<T'a'><!70><0>>", false, 0, "H(T[a],!70,0)"},
    {"<H>", false, 0, "H"},
    {"<VL<T'a'><T'b'>>", false, 0, "VL(T[a],T[b])"},
    {"<VR<T'a'>>", false, 0, "VR(T[a])"},
    {"<VC<T'a'>>", false, 0, "VC(T[a])"},
    {"<Vx<T'a'>>", false, 1, "VC(T[a])"},
    {"<V<T'a'>>", false, 3, "null"},
    {"<VL>", false, 0, "VL(0)"},
    {"<(<T'a'>>", false, 0, "((T[a])"},
    {"<[<T'a'>>", false, 0, "[(T[a])"},
    {"<{<T'a'>>", false, 0, "{(T[a])"},
    {"<|<T'a'>>", false, 0, "|(T[a])"},
    {"<R<T'a'>>", false, 0, "R(T[a])"},
    {"<(<T'a'><T'b'>>", false, 0, "((H(T[a],T[b]))"},
    {"<R>", false, 0, "R(0)"},
    {"</<T'1'><T'2'>>", false, 0, "/(T[1],T[2])"},
    {"</<T'1'>>", false, 0, "/(T[1],0)"},
    {"</<T'1'><T'2'><T'3'>>", false, 3, "null"},
    {"<+<T'x'><T'2'>>", false, 0, "+(T[x],T[2])"},
    {"<-<T'x'><T'i'>>", false, 0, "-(T[x],T[i])"},
    {"<SZ5W2<T'a'>>", false, 0, "S{W2}(T[a])"},
    {"<SW2#c+1R100G1L80<T'a'>>", false, 0, "S{#12 W2 R256 G1 L128 +1}(T[a])"},
    {"<SWFFFFFFFF<T'a'>>", false, 0, "S{W-1}(T[a])"},
    {"<SP3<T'a'>>", false, 0, "S{P3}(T[a])"},
    {"<SP3<T'a'>>", true, 0, "S{P13}(T[a])"},
    {"<S>", false, 0, "S{}(0)"},
    {"<!D0>", false, 0, "!D0"},
    {"<!>", false, 0, "!0"},
    {"<!aB>", false, 0, "!AB"},
    {"<!123456789A>", false, 0, "!3456789A"},
    {"<0>", false, 0, "0"},
    {"<?1<T'a'><T'b'>>", false, 0, "?1(T[a]|T[b])"},
    {"<?0<T'a'>>", false, 0, "?0(T[a])"},
    {"<?2<T'a'>>", false, 3, "null"},
    {"<?1x5<T'a'>>", false, 0, "?1x5(T[a])"},
    {"<?1xFFFFFFFD<T'a'>>", false, 0, "?1x-3(T[a])"},
    {"<?x30005>", false, 0, "?0x196613()"},
    {"<H<T'a'><F18xx1x20x8x>>", false, 0, "H(T[a],0)"},
    {"<F13xabc<T'z'>>", false, 0, "0"},
    {"<FP7x<T'ab'>>", false, 0, "T[ab]"},
    {"<FPCx<T'a'><T'b'><T'c'>>", false, 0, "T[b]"},
    {"<FPCx<T'a'><Z'b'>>", false, 0, "T[a]"},
    {"<FQ3xabc>", false, 0, "0"},
    {"<F0>", false, 0, "0"},
    {"<Z>", false, 3, "null"},
    {"<>", false, 3, "null"},
    {"", false, 3, "null"},
    {"T'a'>", false, 3, "null"},
    {"<T'a'", false, 3, "null"},
    {"<%>", false, 1, "0"},
    {"<%a>", false, 1, "0"},
    {"<%>", true, 0, "T[]"},
    {"<%a>", true, 0, "T[a]"},
    {"<%1xa>", true, 0, "T[a]"},
    {"<%''>", true, 0, "T[]"},
    {"<%\"a'\">", true, 0, "T[a']"},
    {"<%2xL1>", true, 0, "T[L1]"},
    {"<%[I<T'r'>]>", true, 0, "T[I<T'r'>]"},
    {"<H<%1><%=>>", true, 0, "H(T[1],T[=])"},
    {"<%'none'>", true, 0, "0"},
    {"<%'err'>", true, 7, "null"},
    {"<H<T'a'><%'err'>>", true, 7, "null"},
    {"</<%'none'>>", true, 0, "/(0,0)"},
    {"</<%'three'>>", true, 3, "null"},
    {"</<%'two'>>", true, 0, "/(T[two],T[two])"},
    {"<(<%'none'>>", true, 0, "((0)"},
    {"<S<%'two'>>", true, 0, "S{}(H(T[two],T[two]))"},
    {"<VL<%'none'>>", true, 0, "VL(0)"},
    {"<%3xa>", true, 3, "null"},
};

// Numbers in the markup are hexadecimal, so R100 dumps as 256 and L80 as 128. A count before x
// takes that many units whatever they are: in T1x followed by two closing brackets, the first is
// the text and the second ends the element. Symbol codes keep their last eight digits, so
// 123456789A becomes 3456789A.
TEST(MfsMarkupRead, TableInUtf16AndUtf8Bytes) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.markup);
        MfsParseContext w = MarkupContext(kEncodingUtf16, c.callbacks);
        // A null context must behave like one without callbacks, so plain entries go through that
        // path in UTF-16. The byte read below does need a context, because that is what names the
        // encoding.
        MarkupRead r = ReadW(U16(c.markup), c.callbacks ? &w : nullptr);
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.dump, c.dump);
        MfsParseContext a = MarkupContext(kEncodingUtf8, c.callbacks);
        MarkupRead b = ReadA(c.markup, &a);
        EXPECT_EQ(b.rc, c.rc) << "as bytes";
        EXPECT_EQ(b.dump, c.dump) << "as bytes";
        // The table's byte inputs are valid UTF-8, so nothing may be marked as lost, even for
        // entries that are rejected.
        EXPECT_EQ(b.lossy, 0);
    }
}

// The argument reaches the callback without its quotes, count or square brackets. With 6x the next
// six units E, bracket, T, 0, x, bracket are the argument, so markup inside it is handed over as
// text and not parsed.
TEST(MfsMarkupRead, ArgumentTextsReachTheCallbackUnchanged) {
    const struct {
        const char* markup;
        const char* argument;
    } cases[] = {
        {"<%>", ""},
        {"<%a>", "a"},
        {"<%1xa>", "a"},
        {"<%''>", ""},
        {"<%\"\">", ""},
        {"<%[I<T'r'>]>", "I<T'r'>"},
        {"<%6xE<T0x>>", "E<T0x>"},
        {"<%3x-12>", "-12"},
    };
    for (const auto& c : cases) {
        for (int enc : {kEncodingUtf16, kEncodingUtf8}) {
            // The fixture's list is shared between reads, so it has to be emptied before each one
            // for the size check to mean one call.
            MarkupTestArguments().clear();
            MfsParseContext ctx = MarkupContext(enc, true);
            MarkupRead r =
                enc == kEncodingUtf16 ? ReadW(U16(c.markup), &ctx) : ReadA(c.markup, &ctx);
            EXPECT_EQ(r.rc, 0) << c.markup;
            // Stops the test here when no argument was recorded, since the next line indexes the
            // first entry.
            ASSERT_EQ(MarkupTestArguments().size(), 1u) << c.markup;
            // The recorded argument is compared as UTF-16 for byte input as well, so one expected
            // text serves both encodings.
            EXPECT_EQ(MarkupTestArguments()[0], U16(c.argument)) << c.markup << " in " << enc;
        }
    }
}

TEST(MfsMarkupRead, UnitsAbove255AreTextNeverStructure) {
    // A counted run and a quoted run carrying units above 255, and one such unit in the place
    // of a letter: it reads as no letter at all.
    EXPECT_EQ(ReadW(u"<T2x\u0161\u4E00>").dump, "T[š一]");
    // The low byte of U+0127 is 0x27, the single quote. A reader that narrowed units to bytes
    // would end the run here, one unit early.
    EXPECT_EQ(ReadW(u"<T'\u0127'>").dump, "T[ħ]");
    // The low byte of U+0148 is 0x48, the letter H, so a narrowing reader would accept this as an
    // empty row instead of returning 3.
    EXPECT_EQ(ReadW(u"<\u0148>").rc, 3);
    // The low byte of U+013C is 0x3C, the opening bracket, which must not be taken for the start
    // of a nested element.
    EXPECT_EQ(ReadW(u"<\u013C'a'>").rc, 3);
}

// Counts in byte input are bytes, not characters: the two bytes C5 BE with the count 2 give the
// single letter ž. A byte that UTF-8 can never contain, such as FF, does not fail the read; it
// only sets the lossy mark.
TEST(MfsMarkupRead, BytesInEncodings9And3) {
    const struct {
        int encoding;
        std::string markup;
        const char* dump;
        int lossy;
    } cases[] = {
        {kEncodingUtf8, "<T'\xC5\xBE'>", "T[ž]", 0},
        {kEncodingUtf8, "<T2x\xC5\xBE>", "T[ž]", 0},
        {kEncodingUtf8, "<T'a\xFF'>", nullptr, 1},
        {kEncodingFallback, "<T'\x9A\xE9'>", "T[šé]", 0},
    };
    for (const auto& c : cases) {
        MfsParseContext ctx = MarkupContext(c.encoding, false);
        MarkupRead r = ReadA(c.markup, &ctx);
        EXPECT_EQ(r.rc, 0) << c.markup;
        // A null dump leaves the text unchecked: for the undecodable byte only the code and the
        // lossy mark are fixed here, not the character that replaces it.
        if (c.dump) {
            EXPECT_EQ(r.dump, c.dump);
        }
        EXPECT_EQ(r.lossy, c.lossy) << c.markup;
    }
    // The byte sentinel reads Windows-1252 and is never written through.
    MarkupRead r = ReadA("<T'\x9A'>", kMfsParseBytes1252);
    // Byte 9A is š in Windows-1252 but a lone continuation byte in UTF-8, so this result shows
    // which table was used.
    EXPECT_EQ(r.dump, "T[š]");
    // Byte 81 has no character assigned in Windows-1252, so only the success of the read is
    // checked, not the text it gives.
    EXPECT_EQ(ReadA("<T'\xE9\x81'>", kMfsParseBytes1252).rc, 0);
}

// The length comes from the terminator here, and the type of the string picks the unit: char16_t
// literals are read with a null context, char literals with the Windows-1252 sentinel.
TEST(MfsMarkupRead, ZeroTerminatedTemplatesOfTheProgram) {
    MfsNode* root = nullptr;
    EXPECT_EQ(MfsParseTemplateZ(nullptr, &root, u"<H<T'Opseg '><!70>>"), 0);
    EXPECT_EQ(MfsDumpTree(root), "H(T[Opseg ],!70)");
    MfsTreeFree(root);
    EXPECT_EQ(MfsParseTemplateZ(kMfsParseBytes1252, &root, "<T'\xE8'>"), 0);
    EXPECT_EQ(MfsDumpTree(root), "T[è]");
    MfsTreeFree(root);
    // The terminator ends the input: an element cut by it is incomplete.
    EXPECT_EQ(MfsParseTemplateZ(nullptr, &root, u"<T'a\0'>"), 3);
    // root still holds the address of the tree freed above, so null here proves that a failing
    // read overwrites the output pointer and does not leave it dangling.
    EXPECT_EQ(root, nullptr);
}

// --- MfsMarkupWrite ---------------------------------------------------------------------------

MfsNode* read(const std::string& markup) {
    MfsNode* root = nullptr;
    std::u16string w = U16(markup);
    // Codes 0 and 1 both come with a tree, so either is accepted. On a worse code the test is
    // marked as failed but the function still returns root, which is why several callers assert
    // that it is not null. The caller owns the tree.
    EXPECT_LT(MfsParseTemplate(nullptr, &root, w.data(), w.size()), 2) << markup;
    return root;
}

// The first written text is not compared with the input, because the writer has its own form: a
// quoted a comes back as a counted run. What must hold is that reading the written text gives an
// equal tree and that writing that tree gives the same text again.
TEST(MfsMarkupWrite, ReadWriteReadWriteIsStableForEveryLetter) {
    const char* inputs[] = {
        "<H<T'a'><!70><0>>",
        "<VL<T'a'><T'b'>>",
        "<VC<T'a'>>",
        "<VR<T'a'>>",
        "<(<T'a'>>",
        "<[<T'a'>>",
        "<{<T'a'>>",
        "<|<T'a'>>",
        "<R<T'a'>>",
        "</<T'1'><T'2'>>",
        "<+<T'x'><T'2'>>",
        "<-<T'x'><T'i'>>",
        "<SP1#CW2S2U2O5T3R1G2L3+FFFF<T'a'>>",
        "<!103>",
        "<?2x5<T'a'><H<T\"b'\">>>",
        "<?1xFFFFFFFD<T'a'>>",
        "<T3xa'\">",
        "<T''>",
        "<T'ž一'>",
        "<FP7x<T'ab'>>",
    };
    for (const char* in : inputs) {
        // Both forms of text run have to survive the trip: counted with no flags, quoted with
        // kMfsWriteQuote.
        for (uint16_t flags : {uint16_t(0), kMfsWriteQuote}) {
            for (int enc : {kEncodingUtf16, kEncodingUtf8}) {
                SCOPED_TRACE(std::string(in) + " flags " + std::to_string(flags) + " enc " +
                             std::to_string(enc));
                MfsNode* first = read(in);
                ASSERT_NE(first, nullptr);
                MfsWriteContext wc{};
                wc.flags = flags;
                wc.encoding = enc;
                // The second read must use the encoding of the write, or the counts, which are in
                // units of that encoding, would cut the text in the wrong place.
                MfsParseContext pc = MarkupContext(enc, false);
                std::string once;
                MfsNode* second = nullptr;
                if (enc == kEncodingUtf16) {
                    std::u16string w = WriteW(first, &wc);
                    once = U8(w);
                    EXPECT_LT(MfsParseTemplate(&pc, &second, w.data(), w.size()), 2);
                } else {
                    once = WriteA(first, &wc);
                    EXPECT_LT(MfsParseTemplate(&pc, &second, once.data(), once.size()), 2);
                }
                ASSERT_NE(second, nullptr) << once;
                // Comparing dumps catches content lost in the first write; comparing texts alone
                // would miss a loss that repeats itself in the same way.
                EXPECT_EQ(MfsDumpTree(second), MfsDumpTree(first)) << once;
                std::string twice =
                    enc == kEncodingUtf16 ? U8(WriteW(second, &wc)) : WriteA(second, &wc);
                EXPECT_EQ(twice, once);
                MfsTreeFree(first);
                MfsTreeFree(second);
            }
        }
    }
}

// Without the quote flag a run is counted in hexadecimal: the 17 units 0 to 9 and a to g get the
// count 11. An empty run is quoted in either case. With the flag the writer takes the quote sign
// the text does not contain, and falls back to a count when it contains both, as the four units a,
// single quote, double quote, b do.
TEST(MfsMarkupWrite, TextRunForms) {
    const struct {
        const char* markup;
        uint16_t flags;
        const char* written;
    } cases[] = {
        {"<T''>", 0, "<T''>"},
        {"<T''>", kMfsWriteQuote, "<T''>"},
        {"<T'ab'>", 0, "<T2xab>"},
        {"<T'ab'>", kMfsWriteQuote, "<T'ab'>"},
        {"<T\"a'b\">", kMfsWriteQuote, "<T\"a'b\">"},
        {"<T'a\"b'>", kMfsWriteQuote, "<T'a\"b'>"},
        {"<T4xa'\"b>", kMfsWriteQuote, "<T4xa'\"b>"},
        {"<T'0123456789abcdefg'>", 0, "<T11x0123456789abcdefg>"},
    };
    for (const auto& c : cases) {
        MfsNode* root = read(c.markup);
        MfsWriteContext wc{};
        wc.flags = c.flags;
        wc.encoding = kEncodingUtf16;
        EXPECT_EQ(U8(WriteW(root, &wc)), c.written) << c.markup;
        MfsTreeFree(root);
    }
}

// Skipping styles removes the style element but keeps its child. A column written as a row gets a
// one-space run between its rows, so three rows become five children. Resolving choices writes the
// alternative the index names, counted from 1, and an empty node for index 0. The flags combine: a
// style inside a resolved choice is dropped as well.
TEST(MfsMarkupWrite, WriterFlagsTwoFourAndEight) {
    const struct {
        const char* markup;
        uint16_t flags;
        const char* written;
    } cases[] = {
        {"<H<SW2<H<T'a'>>><T'b'>>", kMfsWriteSkipStyle, "<H<H<T1xa>><T1xb>>"},
        {"<VL<T'a'><T'b'><T'c'>>", kMfsWriteColumnAsRow, "<H<T1xa><T1x ><T1xb><T1x ><T1xc>>"},
        {"<?2<T'a'><T'b'>>", kMfsWriteChoicesResolved, "<T1xb>"},
        {"<?0<T'a'>>", kMfsWriteChoicesResolved, "<0>"},
        {"<H<?1<SW2<T'a'>>>>", kMfsWriteChoicesResolved | kMfsWriteSkipStyle, "<H<T1xa>>"},
        {"<?1x5<T'a'>>", 0, "<?1x5<T1xa>>"},
        {"<SWFFFF#C<T'a'>>", 0, "<S#CWFFFFFFFF<T1xa>>"},
    };
    for (const auto& c : cases) {
        MfsNode* root = read(c.markup);
        ASSERT_NE(root, nullptr) << c.markup;
        MfsWriteContext wc{};
        wc.flags = c.flags;
        wc.encoding = kEncodingUtf16;
        // The last entry also fixes the attribute form: the colour goes before the weight although
        // the input had them the other way round, and a weight of FFFF is written as -1 in eight
        // digits.
        EXPECT_EQ(U8(WriteW(root, &wc)), c.written) << c.markup;
        MfsTreeFree(root);
    }
}

// read() passes no context, so the tree keeps font number 3 as it stands. The callback is applied
// only while writing and turns it into 13, written as the hexadecimal digit D.
TEST(MfsMarkupWrite, FontCallbackMapsTheStoredFontNumber) {
    MfsNode* root = read("<SP3<T'a'>>");
    MfsWriteContext wc{};
    wc.font = MarkupTestFont;
    wc.encoding = kEncodingUtf16;
    EXPECT_EQ(U8(WriteW(root, &wc)), "<SPD<T1xa>>");
    MfsTreeFree(root);
}

// Returning 0 leaves the node to the normal writer; returning 1 replaces its markup with the text
// given here. The length is in char16_t units, so the tests use this callback only with UTF-16
// output.
int overrideSymbols(MfsNode* node, void* cursor, int32_t* length, MfsWriteContext*) {
    if (node->type != kMfsSymbol) return 0;
    static const char16_t kText[] = u"<T'sym'>";
    *length = 8;
    // The cursor is null when only the length is wanted, so the copy must be skipped then. The
    // terminator is not copied, because the writer goes on right after the eighth unit.
    if (cursor) std::memcpy(cursor, kText, 8 * sizeof(char16_t));
    return 1;
}

MfsNode* itemTree(MfsNode*) {
    // A new run without a parent is built on each call and no pointer to it is kept, so whoever
    // calls this has to free it.
    return MfsNewTextNodeW(nullptr, u"item", 4);
}

// An inline item without a tree callback is written as an empty node, and one with a callback as
// the markup of the tree it returns. The override replaces the symbol alone and leaves its
// neighbours as they were.
TEST(MfsMarkupWrite, InlineItemsAndTheNodeOverride) {
    MfsNode* root = read("<H<T'a'><!70>>");
    MfsNode* plainItem = MfsNewNode(kMfsInlineItem, root, 0);
    MfsNode* treeItem = MfsNewNode(kMfsInlineItem, root, 0);
    static_cast<MfsItemNode*>(treeItem)->tree = itemTree;
    EXPECT_EQ(U8(WriteW(root)), "<H<T1xa><!70><0><T4xitem>>");
    MfsWriteContext wc{};
    wc.override = overrideSymbols;
    wc.encoding = kEncodingUtf16;
    EXPECT_EQ(U8(WriteW(root, &wc)), "<H<T1xa><T'sym'><0><T4xitem>>");
    (void)plainItem;
    MfsTreeFree(root);
}

// The count is taken after conversion: ž is two bytes in UTF-8 and gets the count 2, but is one
// byte, 9E, in the fallback encoding and gets the count 1. Taking it from the UTF-16 text would
// make the UTF-8 output unreadable.
TEST(MfsMarkupWrite, ByteCountsAfterConversionAndTheLossyFlag) {
    MfsNode* root = read("<H<T'ž'><T'a'>>");
    MfsWriteContext wc{};
    wc.encoding = kEncodingUtf8;
    EXPECT_EQ(WriteA(root, &wc), "<H<T2x\xC5\xBE><T1xa>>");
    EXPECT_EQ(wc.flags & kMfsWriteLossy, 0);
    wc.encoding = kEncodingFallback;
    EXPECT_EQ(WriteA(root, &wc), "<H<T1x\x9E><T1xa>>");
    MfsTreeFree(root);
    MfsNode* lossy = read("<T'一'>");
    // The character has no byte in the fallback encoding, so a question mark stands in for it and
    // is what gets counted. The loss is reported only through the context's flags.
    EXPECT_EQ(WriteA(lossy, &wc), "<T1x?>");
    EXPECT_NE(wc.flags & kMfsWriteLossy, 0);
    MfsNode* fine = read("<T'a'>");
    WriteA(fine, &wc);
    EXPECT_EQ(wc.flags & kMfsWriteLossy, 0) << "cleared at the start of each write";
    // A lone surrogate cannot be written exactly in UTF-8 either.
    MfsSetTextW(fine, u"\xD800", 1);
    wc.encoding = kEncodingUtf8;
    WriteA(fine, &wc);
    EXPECT_NE(wc.flags & kMfsWriteLossy, 0);
    MfsTreeFree(lossy);
    MfsTreeFree(fine);
}

TEST(MfsMarkupWrite, CountingAndCapacity) {
    MfsNode* root = read("<H<T'abc'><VL<T'x'><T'y'>><!70>>");
    const std::u16string full = WriteW(root);
    ASSERT_FALSE(full.empty());
    // With no buffer the call only measures. The length has no terminator in it, so a buffer of
    // exactly this size is enough.
    EXPECT_EQ(MfsWriteTemplate(root, nullptr, 0, nullptr), full.size());
    for (size_t cap : {full.size() - 1, size_t(5), size_t(0)}) {
        // Four spare units filled with a marker sit behind the full length, so a write at or past
        // the capacity shows up as a changed marker.
        std::u16string buf(full.size() + 4, u'#');
        // The full length comes back even when the buffer is too small, so a caller detects
        // truncation by comparing the result with its capacity.
        EXPECT_EQ(MfsWriteTemplate(root, buf.data(), cap, nullptr), full.size()) << cap;
        EXPECT_EQ(buf.substr(0, cap), full.substr(0, cap));
        EXPECT_EQ(buf.substr(cap), std::u16string(full.size() + 4 - cap, u'#')) << cap;
    }
    // Bytes, and an override whose text would cross the capacity.
    MfsWriteContext wc{};
    wc.encoding = kEncodingUtf8;
    const std::string bytes = WriteA(root, &wc);
    std::string buf(bytes.size(), '#');
    EXPECT_EQ(MfsWriteTemplate(root, buf.data(), bytes.size() - 1, &wc), bytes.size());
    EXPECT_EQ(buf.substr(0, bytes.size() - 1), bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(buf.back(), '#');
    MfsWriteContext ov{};
    ov.override = overrideSymbols;
    ov.encoding = kEncodingUtf16;
    const std::u16string withOverride = WriteW(root, &ov);
    std::u16string small(withOverride.size(), u'#');
    // The last three units are a quote and two closing brackets. The quote and the first bracket
    // belong to the override's text, the second closes the row, so the cut falls two units before
    // the end of the override's eight.
    size_t cut = withOverride.size() - 3;  // inside the override's text
    EXPECT_EQ(MfsWriteTemplate(root, small.data(), cut, &ov), withOverride.size());
    // The override copies all eight of its units and is never told the capacity, so the writer has
    // to keep it from running over the end of the buffer. Unchanged markers show that it did.
    EXPECT_EQ(small.substr(cut), std::u16string(3, u'#'));
    MfsTreeFree(root);
}

// An item whose stand-in grows at every call, as a callback may answer differently between the
// counting pass and the writing pass.
int growingCalls = 0;
MfsNode* growingTree(MfsNode*) {
    // The counter is raised before use, so the first call after a reset gives one g and the second
    // gives two.
    std::u16string text(size_t(++growingCalls), u'g');
    return MfsNewTextNodeW(nullptr, text.data(), int32_t(text.size()));
}

// The counting call sees one g and measures 15 units: 2 for the opening of the row, 6 for each of
// its two runs and 1 for its end. The writing call sees two and needs 16, but its capacity is
// still 15.
TEST(MfsMarkupWrite, ACallbackAnsweringLongerTheSecondTimeIsCutAtTheCapacity) {
    MfsNode* root = read("<H<T'a'>>");
    static_cast<MfsItemNode*>(MfsNewNode(kMfsInlineItem, root, 0))->tree = growingTree;
    // The counter is a global, so it is reset to make the lengths independent of earlier calls.
    growingCalls = 0;
    const size_t counted = MfsWriteTemplate(root, nullptr, 0, nullptr);
    std::u16string buf(counted + 8, u'#');
    const size_t written = MfsWriteTemplate(root, buf.data(), counted, nullptr);
    EXPECT_EQ(written, counted + 1) << "the full length shows the truncation";
    EXPECT_EQ(buf.substr(counted), std::u16string(8, u'#'));
    MfsTreeFree(root);
}

TEST(MfsMarkupWrite, SubValueBeyond32BitsIsNotWritten) {
    // Bit 40 lies above the 32 bits the markup can carry, so the sub value is left out together
    // with its x. The shift assumes a 64-bit intptr_t.
    MfsNode* choice = MfsNewNode(kMfsChoice, nullptr, intptr_t(1) << 40);
    MfsChoiceAddAlternative(choice, MfsNewTextNodeW(nullptr, u"a", 1));
    EXPECT_EQ(U8(WriteW(choice)), "<?<T1xa>>") << "index 0 is written as no digits";
    choice->param = -3;
    // -3 does fit in 32 bits and is written as its two's complement, FFFFFFFD, the same form the
    // reader's table turns back into -3.
    EXPECT_EQ(U8(WriteW(choice)), "<?xFFFFFFFD<T1xa>>");
    choice->param = 3 * 65536 + 17;
    // 3 times 65536 plus 17 is 30000 plus 11 in hexadecimal, so a value wider than 16 bits is
    // written whole.
    EXPECT_EQ(U8(WriteW(choice)), "<?x30011<T1xa>>");
    MfsTreeFree(choice);
}

// --- MfsRowData -------------------------------------------------------------------------------

// A column of the given rows (one-letter runs) that wraps at width with the row values given.
MfsNode* wrappingColumn(int rows, int32_t width, std::vector<uint16_t> values) {
    MfsNode* col = MfsNewNode(kMfsColumn, nullptr, 0);
    col->typeParam = 0;
    for (int i = 0; i < rows; ++i) {
        // The letters start again at a after 26 rows, so the text of a row is a single lowercase
        // letter for any row count.
        char16_t ch = char16_t(u'a' + i % 26);
        MfsNewTextNodeW(col, &ch, 1);
    }
    auto* c = static_cast<MfsColumnNode*>(col);
    c->wrapWidth = width;
    // Capacity goes up in steps of 32 and always exceeds the number of values: 5 values give 32,
    // 32 give 64, and an empty list still gets 32, so the array is never of zero size.
    c->rowCapacity = 32 * (int(values.size()) / 32 + 1);
    // The size is in bytes, two for each value, and the unused entries are zeroed. The tests free
    // only the column, so the array belongs to it from here on.
    c->rowValues = static_cast<uint16_t*>(KernelAlloc(size_t(c->rowCapacity) * 2, kAllocZero));
    for (size_t i = 0; i < values.size(); ++i) c->rowValues[i] = values[i];
    // This counts the boundaries between rows, so callers pass one value fewer than there are
    // rows. Nothing here checks that.
    c->rowCount = int32_t(values.size());
    return col;
}

// Boundary 0 lies between the first two rows, so six rows have five. A value of 0 is a hard break
// and gets no group, since a boundary that no group mentions reads back as 0.
TEST(MfsRowData, WrittenGroupsAndTheirReading) {
    // Rows 0..5; boundaries: hard, 1, space, "x", space.
    MfsNode* col = wrappingColumn(6, 100, {0, 1, 0x20, 0x78, 0x20});
    EXPECT_EQ(MfsCheckTree(col), "");
    MfsWriteContext wc{};
    wc.encoding = kEncodingUtf16;
    // In the digits the highest bit of the first one is boundary 0. Boundary 1 alone is 0100 0000,
    // written 40; boundaries 2 and 4 are 0010 1000, or 28; boundary 3 is 10. The width 100 is
    // written as 64. The number after F1 counts the units from the second x through the x after
    // the digits: 9 for the first group, A for the others.
    const std::string written = U8(WriteW(col, &wc));
    // Value 1 in rows {1}, 0x20 in rows {2, 4}, 0x78 in row {3}: three nested groups, two
    // digits each (six rows).
    EXPECT_EQ(written,
              "<VL<T1xa><T1xb><T1xc><T1xd><T1xe><T1xf>"
              "<F19xx64x1x40x<F1Axx64x20x28x<F1Axx64x78x10x>>>>");
    const struct {
        uint16_t flags;
        const char* dump;
    } reads[] = {
        {0, "VL/-1:0,1,32,120,32(T[a],T[b],T[c],T[d],T[e],T[f])"},
        {kMfsKeepWrapWidth, "VL/100:0,1,32,120,32(T[a],T[b],T[c],T[d],T[e],T[f])"},
        {kMfsIgnoreRowData, "VL(T[a],T[b],T[c],T[d],T[e],T[f])"},
        {kMfsKeepWrapWidth | kMfsIgnoreRowData, "VL(T[a],T[b],T[c],T[d],T[e],T[f])"},
    };
    for (const auto& r : reads) {
        // Row values survive unless they are ignored, but the width reads as -1 unless the keep
        // flag is set. The ignore flag wins when both are given.
        MfsParseContext pc = MarkupContext(kEncodingUtf16, false, r.flags);
        MarkupRead got = ReadW(U16(written), &pc);
        EXPECT_EQ(got.rc, 0);
        EXPECT_EQ(got.dump, r.dump) << r.flags;
    }
    MfsTreeFree(col);
}

// The header length is the single digit F, 15 units: one x, eight digits of width and the six
// units of x20x8x. The digit 8 has only its top bit set, which is boundary 0, the only one between
// two rows.
TEST(MfsRowData, AutomaticWidthIsEightFDigitsAndKeptOnReading) {
    MfsNode* col = wrappingColumn(2, -1, {0x20});
    const std::string written = U8(WriteW(col));
    EXPECT_EQ(written,
              "<VL<T1xa><T1xb><F1Fxx"
              "FFFFFFFF"
              "x20x8x>>");
    MfsParseContext pc = MarkupContext(kEncodingUtf16, false, kMfsKeepWrapWidth);
    EXPECT_EQ(ReadW(U16(written), &pc).dump, "VL/-1:32(T[a],T[b])");
    MfsTreeFree(col);
}

// Any one of these is enough to leave the groups out: a wrap width of 0, a single row with no
// boundary, or boundaries that are all hard breaks.
TEST(MfsRowData, NoRowDataWithoutWrapOrRowsOrValues) {
    const struct {
        int rows;
        int32_t width;
        std::vector<uint16_t> values;
    } cases[] = {{3, 0, {0x20, 0x20}}, {1, 100, {}}, {3, 100, {0, 0}}};
    for (const auto& c : cases) {
        MfsNode* col = wrappingColumn(c.rows, c.width, c.values);
        EXPECT_EQ(U8(WriteW(col)).find("<F1"), std::string::npos) << c.rows << " " << c.width;
        MfsTreeFree(col);
    }
}

// The length must lead exactly to the next bracket. In x64x20x8x there are 9 units, so a stated
// length of 8 stops on the final x and is rejected. Surplus digits do no harm: FF names boundaries
// 0 to 7, and a column of two rows keeps only the first.
TEST(MfsRowData, MalformedGroupsAndMissingRows) {
    const struct {
        const char* markup;
        uint16_t flags;
        int rc;
        const char* dump;
    } cases[] = {
        // A digit that is not hexadecimal.
        {"<VL<T1xa><T1xb><F19xx64x20xGx>>", kMfsKeepWrapWidth, 3, "null"},
        // ... but under the ignore flag the digits are skipped unchecked.
        {"<VL<T1xa><T1xb><F19xx64x20xGx>>", kMfsIgnoreRowData, 0, "VL(T[a],T[b])"},
        // L pointing past the input, or not at "<" or ">".
        {"<VL<T1xa><T1xb><F1FFxx64x20x8x>>", kMfsKeepWrapWidth, 3, "null"},
        {"<VL<T1xa><T1xb><F18xx64x20x8x>>", kMfsKeepWrapWidth, 3, "null"},
        // Wrap width 0, a missing "x".
        {"<VL<T1xa><T1xb><F18xx0x20x8x>>", kMfsKeepWrapWidth, 3, "null"},
        {"<VL<T1xa><T1xb><F19x064x20x8x>>", kMfsKeepWrapWidth, 3, "null"},
        // Digits for rows the column lacks are dropped; missing boundaries read 0.
        {"<VL<T1xa><T1xb><F1Axx64x20xFFx>>", kMfsKeepWrapWidth, 0, "VL/100:32(T[a],T[b])"},
        {"<VL<T1xa><T1xb><T1xc><T1xd><T1xe><T1xf><F19xx64x20x4x>>", kMfsKeepWrapWidth, 0,
         "VL/100:0,32,0,0,0(T[a],T[b],T[c],T[d],T[e],T[f])"},
        // Row data before the rows applies all the same; a kept width out of range reads -1.
        {"<VL<F19xx64x20x4x><T1xa><T1xb><T1xc>>", kMfsKeepWrapWidth, 0,
         "VL/100:0,32(T[a],T[b],T[c])"},
        {"<VL<T1xa><T1xb><F1Bxx8000x20x8x>>", kMfsKeepWrapWidth, 0, "VL/-1:32(T[a],T[b])"},
        // One row: no boundary keeps a value.
        {"<VL<T1xa><F19xx64x20x8x>>", kMfsKeepWrapWidth, 0, "VL/100:(T[a])"},
    };
    for (const auto& c : cases) {
        MfsParseContext pc = MarkupContext(kEncodingUtf16, false, c.flags);
        // The dumps show where a value landed: the digit 4 is boundary 1, so 32 comes second in
        // the list, both with three rows and with six.
        MarkupRead r = ReadW(U16(c.markup), &pc);
        EXPECT_EQ(r.rc, c.rc) << c.markup;
        EXPECT_EQ(r.dump, c.dump) << c.markup;
    }
}

// --- MfsMarkupPlain ---------------------------------------------------------------------------

std::string plain(MfsNode* root, uint16_t flags = 0) {
    MfsWriteContext wc{};
    // The plain flag is always added, so callers name only the extra ones. The cast is needed
    // because the or of two 16-bit values is an int.
    wc.flags = uint16_t(kMfsWritePlain | flags);
    return WriteA(root, &wc);
}

// Plain text keeps the structure visible with signs: brackets round fractions, powers and roots, a
// caret for a power and square brackets for an index. Rows of a column are joined by a carriage
// return and line feed, or by a space when it is written as a row.
TEST(MfsMarkupPlain, EveryType) {
    const struct {
        const char* markup;
        uint16_t flags;
        const char* text;
    } cases[] = {
        {"<H<T'ab'><T'c'>>", 0, "abc"},
        {"<VL<T'a'><T'b'>>", 0, "a\r\nb"},
        {"<VL<T'a'><T'b'>>", kMfsWriteColumnAsRow, "a b"},
        {"<H<(<T'a'>><[<T'b'>><{<T'c'>><|<T'd'>>>", 0, "(a)[b]{c}|d|"},
        {"<R<T'x+1'>>", 0, "√(x+1)"},
        {"</<T'a'><T'b'>>", 0, "(a/b)"},
        {"<+<T'x'><T'2'>>", 0, "(x^2)"},
        {"<-<T'x'><T'i'>>", 0, "x[i]"},
        {"<SW2<T'bold'>>", 0, "bold"},
        {"<!70>", 0, "π"},
        {"<!70>", kMfsWriteSymbolWords, "pi"},
        {"<!D0>", 0, "∠"},
        {"<!D0>", kMfsWriteSymbolWords, "Kut "},
        {"<!101>", 0, "∥"},
        {"<!101>", kMfsWriteSymbolWords, "Paralela"},
        {"<!41>", 0, ""},
        {"<!20>", 0, " "},
        {"<!103>", 0, "-"},
        {"<!103>", kMfsWriteAsciiMinus, "-"},
        {"<T'a–b–'>", 0, "a–b–"},
        {"<T'a–b–'>", kMfsWriteAsciiMinus, "a-b-"},
        {"<?0<T'a'>>", 0, ""},
        {"<?1<T'a'>>", kMfsWriteChoicesResolved, "a"},
        {"<0>", 0, ""},
    };
    for (const auto& c : cases) {
        MfsNode* root = read(c.markup);
        ASSERT_NE(root, nullptr) << c.markup;
        EXPECT_EQ(plain(root, c.flags), c.text) << c.markup << " flags " << c.flags;
        MfsTreeFree(root);
    }
}

// A boundary value can be the character to put between two rows: 2D gives a hyphen, 20 a space and
// E9 an é. A 0 is a real line break, while 1 and 300 join the rows with nothing between them.
TEST(MfsMarkupPlain, SoftBreaksWriteTheirCharacter) {
    const struct {
        std::vector<uint16_t> values;
        const char* text;
    } cases[] = {
        {{0x2D, 0}, "a-b\r\nc"},
        {{0x20, 0x20}, "a b c"},
        {{300, 0xE9}, "a béc"},
        {{1, 1}, "abc"},
    };
    for (const auto& c : cases) {
        MfsNode* col = wrappingColumn(3, 50, c.values);
        EXPECT_EQ(plain(col), c.text);
        MfsTreeFree(col);
    }
}

// An item without a tree callback adds nothing to the plain text, where the markup writer would
// put an empty node.
TEST(MfsMarkupPlain, InlineItemUsesItsTree) {
    MfsNode* root = read("<H<T'a'>>");
    MfsNode* item = MfsNewNode(kMfsInlineItem, root, 0);
    EXPECT_EQ(plain(root), "a");
    static_cast<MfsItemNode*>(item)->tree = itemTree;
    EXPECT_EQ(plain(root), "aitem");
    MfsTreeFree(root);
}

// --- MfsMarkupBounds --------------------------------------------------------------------------

TEST(MfsMarkupBounds, EveryProperPrefixOfAValidInputFailsWithoutLeaking) {
    FailingAllocator fake;
    // While the guard lives, raw allocations go to the fake, which is what makes its count of live
    // blocks a leak check for the reader.
    RawAllocatorGuard guard(fake.Record());
    for (const ReadCase& c : kReadCases) {
        // Entries that already fail have no valid whole to cut, so they are left out.
        if (c.rc >= 2) continue;
        const std::string full = c.markup;
        const std::u16string wide = U16(full);
        for (size_t n = 0; n < wide.size(); ++n) {
            MfsParseContext ctx = MarkupContext(kEncodingUtf16, c.callbacks);
            // An owned copy of exactly n units, so any read past it is an overflow.
            std::vector<char16_t> prefix(wide.begin(), wide.begin() + long(n));
            // The pointer starts at a non-null marker that must never be used, so finding null
            // afterwards proves the parser stored it.
            MfsNode* root = reinterpret_cast<MfsNode*>(uintptr_t(1));
            int rc = MfsParseTemplate(&ctx, &root, prefix.data(), n);
            // The outermost closing bracket is missing from every proper prefix, so the code is 3
            // even for entries whose full read gives 1. Length 0 is covered as well.
            EXPECT_EQ(rc, 3) << c.markup << " cut at " << n;
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(fake.liveBlocks(), 0u) << c.markup << " cut at " << n;
        }
        for (size_t n = 0; n < full.size(); ++n) {
            MfsParseContext ctx = MarkupContext(kEncodingUtf8, c.callbacks);
            std::vector<char> prefix(full.begin(), full.begin() + long(n));
            MfsNode* root = nullptr;
            int rc = MfsParseTemplate(&ctx, &root, prefix.data(), n);
            // A cut inside a multi-byte character still leaves the closing units missing.
            EXPECT_EQ(rc, 3) << c.markup << " bytes cut at " << n;
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(fake.liveBlocks(), 0u);
        }
    }
}

TEST(MfsMarkupBounds, NestingLimit) {
    // Builds the given number of rows, one inside the other, with the innermost empty.
    auto nested = [](int depth) {
        std::u16string s;
        for (int i = 0; i < depth; ++i) s += u"<H";
        for (int i = 0; i < depth; ++i) s += u">";
        return s;
    };
    EXPECT_EQ(ReadW(nested(kMfsMaxNesting)).rc, 0);
    EXPECT_EQ(ReadW(nested(kMfsMaxNesting + 1)).rc, 3);
    // What the arity mends add counts too: a bracket of two leaves one level above the limit
    // reads, since its leaves fit, but the row around them would not.
    auto around = [](int depth, const std::u16string& inner) {
        std::u16string s;
        for (int i = 0; i < depth; ++i) s += u"<H";
        s += inner;
        for (int i = 0; i < depth; ++i) s += u">";
        return s;
    };
    // The brackets hold one child, so the reader puts a row round the two leaves. That makes the
    // limit less 3 outer rows, then the bracket, the added row and the leaves: exactly the limit.
    // One more outer row goes over it.
    EXPECT_EQ(ReadW(around(kMfsMaxNesting - 3, u"<(<0><0>>")).rc, 0);
    EXPECT_EQ(ReadW(around(kMfsMaxNesting - 2, u"<(<0><0>>")).rc, 3);
    // An empty bracket is given an empty node as its child, which adds two levels: the limit less
    // 2 plus 2 still fits, the limit less 1 plus 2 does not.
    EXPECT_EQ(ReadW(around(kMfsMaxNesting - 2, u"<(>")).rc, 0);
    EXPECT_EQ(ReadW(around(kMfsMaxNesting - 1, u"<(>")).rc, 3);
    // An empty fraction and an empty column are filled in the same way, so the added child takes
    // them past the limit too, although the markup itself would fit.
    EXPECT_EQ(ReadW(around(kMfsMaxNesting - 1, u"</>")).rc, 3);
    EXPECT_EQ(ReadW(around(kMfsMaxNesting - 1, u"<VL>")).rc, 3);
    // Choices, foreign presentations and row-data groups count as well.
    std::u16string choices;
    for (int i = 0; i < kMfsMaxNesting + 1; ++i) choices += u"<?0";
    for (int i = 0; i < kMfsMaxNesting + 1; ++i) choices += u">";
    EXPECT_EQ(ReadW(choices).rc, 3);
    // An argument callback that reads its argument continues the count.
    struct Recursive {
        static int argument(MfsNode** out, const void* text, int32_t length, MfsNode* parent,
                            MfsParseContext* ctx) {
            // The new state is set up from the context of the outer read, through which the depth
            // reached so far carries over. A fresh context would start again at zero and let
            // arguments nest without end.
            MfsParseState st;
            MfsParseStateInit(&st, ctx, text, size_t(length));
            return MfsParseElement(&st, out, parent);
        }
    };
    MfsParseContext ctx = MarkupContext(kEncodingUtf16, false);
    ctx.argument = Recursive::argument;
    // The percent element is a level of its own, so an argument one level short of the limit just
    // fits. Putting it inside one more row has to fail, and the inner code 3 has to come out of
    // the outer read.
    std::u16string inner = nested(kMfsMaxNesting - 1);
    std::u16string fits = u"<%[" + inner + u"]>";
    EXPECT_EQ(ReadW(fits, &ctx).rc, 0);
    std::u16string deeper = u"<H<%[" + inner + u"]>>";
    EXPECT_EQ(ReadW(deeper, &ctx).rc, 3);
}

TEST(MfsMarkupBounds, DeepTreesFreeCopyWriteRecountAndNormaliseOnASmallStack) {
    std::u16string s;
    // The rows stop one short of the limit because the text run inside them is the last level.
    for (int i = 0; i < kMfsMaxNesting - 1; ++i) s += u"<H";
    s += u"<T'x'>";
    for (int i = 0; i < kMfsMaxNesting - 1; ++i) s += u">";
    MfsNode* root = nullptr;
    ASSERT_EQ(MfsParseTemplate(nullptr, &root, s.data(), s.size()), 0);
    // The deepest tree the reader can produce goes through the tree operations here, so one that
    // used too much stack per level would run out.
    OnSmallStack([&] {
        MfsNode* copy = MfsCopyTree(root);
        ASSERT_NE(copy, nullptr);
        size_t n = MfsWriteTemplate(copy, nullptr, 0, nullptr);
        EXPECT_EQ(n, s.size());  // the run is written counted, <T1xx>, as long as <T'x'>
        MfsWriteContext wc{};
        wc.flags = kMfsWritePlain;
        EXPECT_EQ(MfsWriteTemplate(copy, nullptr, 0, &wc), 1u);
        MfsRecountTree(copy);
        EXPECT_EQ(copy->caretCount, 1);
        // The result replaces the old pointer, because normalising may hand back a different root;
        // the old one must not be used after this.
        copy = MfsNormalize(copy, nullptr);
        EXPECT_EQ(MfsCheckTree(copy, true), "");
        MfsTreeFree(copy);
    });
    MfsTreeFree(root);
}

TEST(MfsMarkupBounds, CountsBeyondTheInputFailWithoutALargeAllocation) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    // A failed allocation gives code 2, so a reader that believed a huge count and asked for the
    // memory would show up below as a wrong code and as a recorded failure.
    fake.FailAbove(4096);
    // The first six entries claim more than the input holds, up to 7FFFFFFF and FFFFFFFF, the
    // largest and the negative end of a signed 32-bit count. The last three have an opening quote
    // or bracket that is never closed.
    const char* cases[] = {
        "<TFFFFFFFFx>",    "<T7FFFFFFFxabc>", "<%FFFFFFx>",
        "<FPFFFFx<T'a'>>", "<F1FFFFFx>",      "<VL<T1xa><T1xb><F1FFFFFFFxx64x20x8x>>",
        "<T'abc>",         "<%[abc>",         "<%'abc>",
    };
    for (const char* c : cases) {
        MfsParseContext ctx = MarkupContext(kEncodingUtf16, true);
        EXPECT_EQ(ReadW(U16(c), &ctx).rc, 3) << c;
        MfsParseContext bytes = MarkupContext(kEncodingUtf8, true);
        EXPECT_EQ(ReadA(c, &bytes).rc, 3) << c;
    }
    // No refused request means that the counts were checked against the remaining input before any
    // memory was asked for.
    EXPECT_EQ(fake.failures(), 0);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST(MfsMarkupBounds, FailingEachAllocationInTurnGivesTwoAndLeavesNothing) {
    FailingAllocator fake;
    for (const ReadCase& c : kReadCases) {
        if (c.rc >= 2) continue;
        bool done = false;
        // Each round lets one more allocation succeed before the failures begin, until the read
        // gets through. The limit of 400 only keeps the loop from running on if it never does.
        for (long i = 0; i < 400 && !done; ++i) {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(i);
            MfsParseContext ctx = MarkupContext(kEncodingUtf16, c.callbacks);
            std::u16string w = U16(c.markup);
            MfsNode* root = reinterpret_cast<MfsNode*>(uintptr_t(1));
            int rc = MfsParseTemplate(&ctx, &root, w.data(), w.size());
            // Codes 0 and 1 are the only ones expected here, so a match cannot be confused with
            // the 2 for lack of memory.
            if (rc == c.rc) {
                done = true;
                EXPECT_EQ(MfsDumpTree(root), c.dump);
                fake.SucceedAlways();
                MfsTreeFree(root);
            } else {
                // Lack of memory must be told apart from bad markup, so 3 would be wrong here, and
                // so would a shortened tree with a code of success.
                EXPECT_EQ(rc, 2) << c.markup << " failing from " << i;
                EXPECT_EQ(root, nullptr);
            }
            // Checked on both paths: after a failure the partly built tree must be gone, and after
            // a success the tree was freed just above.
            EXPECT_EQ(fake.liveBlocks(), 0u) << c.markup << " failing from " << i;
        }
        // Shows that the loop ended with a full read and not by using up its 400 rounds.
        EXPECT_TRUE(done) << c.markup;
    }
}

}  // namespace
