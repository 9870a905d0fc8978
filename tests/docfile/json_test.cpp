// The push JSON reader: events and values for whole texts, where a text fails, nesting limits,
// a callback that stops the reading, and out-of-memory at every allocation.
#include "docfile/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/failing_allocator.h"

namespace {

// Writes every event as a short token: "[" "]" "{" "}" "k:text" "s:text" "i:n" "f:n" "t:text"
// (a float as text) "null" "true" "false", separated by spaces.
struct Recorder {
    std::string events;
    int stopAfter = -1;  // stop the reading at this event (0-based); -1 never
    int count = 0;
    bool floatsAsText = false;

    // The context is the Recorder itself. v is read only for integers, floats, strings and keys;
    // returning 0 tells the reader to stop, 1 to go on.
    static int Callback(void* context, int type, const JsonValue* v) {
        auto* self = static_cast<Recorder*>(context);
        std::string token;
        switch (type) {
            case kJsonArrayBegin:
                token = "[";
                break;
            case kJsonArrayEnd:
                token = "]";
                break;
            case kJsonObjectBegin:
                token = "{";
                break;
            case kJsonObjectEnd:
                token = "}";
                break;
            case kJsonInteger:
                token = "i:" + std::to_string(v->integer);
                break;
            case kJsonFloat:
                if (self->floatsAsText) {
                    token = "t:" + std::string(v->text, v->length);
                } else {
                    char b[64];
                    // Seventeen significant digits keep different doubles apart, which is why
                    // -0.5E-3 is expected as -0.00050000000000000001.
                    std::snprintf(b, sizeof b, "f:%.17g", v->number);
                    token = b;
                }
                break;
            case kJsonNull:
                token = "null";
                break;
            case kJsonTrue:
                token = "true";
                break;
            case kJsonFalse:
                token = "false";
                break;
            case kJsonString:
                token = "s:" + std::string(v->text, v->length);
                break;
            case kJsonKey:
                token = "k:" + std::string(v->text, v->length);
                break;
            default:
                token = "?";
                break;
        }
        if (!self->events.empty()) self->events += ' ';
        self->events += token;
        // The token is recorded before the stop is decided, and the old count is compared:
        // stopAfter 0 refuses the first event, and -1 never matches.
        return self->count++ == self->stopAfter ? 0 : 1;
    }
};

// failAt and done are separate verdicts: for the text "[" no byte fails, so failAt stays -1, yet
// done is 0 because the array is still open.
struct Outcome {
    std::string events;
    long failAt;  // index of the byte whose feed returned 0, or -1
    int done;
};

Outcome Read(const std::string& text, int depth = 127, int comments = 0, int asText = 0,
             int stopAfter = -1) {
    Recorder rec;
    rec.floatsAsText = asText != 0;
    rec.stopAfter = stopAfter;
    JsonReaderConfig config;
    JsonConfigInit(&config);
    config.callback = Recorder::Callback;
    config.context = &rec;
    config.depth = depth;
    config.allowComments = comments;
    config.floatsAsText = asText;
    JsonReader* r = JsonNew(&config);
    EXPECT_NE(r, nullptr);
    Outcome out{"", -1, 0};
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the cast a byte such as 0xC3 would arrive negative where char is signed.
        if (!JsonFeedChar(r, static_cast<unsigned char>(text[i]))) {
            out.failAt = long(i);
            // A failure has to stick: even a space, harmless between tokens, is refused
            // afterwards.
            EXPECT_EQ(JsonFeedChar(r, ' '), 0) << "a failed reader went on";
            break;
        }
    }
    out.done = JsonDone(r);
    out.events = rec.events;
    JsonFree(r);
    return out;
}

struct Case {
    const char* text;
    const char* events;
    long failAt;
    int done;
    int comments = 0;
    int asText = 0;
};

const Case kCases[] = {
    {R"({"a":[1,2.5,"x\u00e9"]})", "{ k:a [ i:1 f:2.5 s:x\xC3\xA9 ] }", -1, 1},
    {R"(["\uD83D\uDE00"])", "[ s:\xF0\x9F\x98\x80 ]", -1, 1},
    {R"(["\ud83d\ude00"] )", "[ s:\xF0\x9F\x98\x80 ]", -1, 1},
    {R"(["\uDE00"])", "[", 7, 0},        // a low surrogate alone
    {R"(["\uD83D"])", "[", 8, 0},        // a high one closed by the quote
    {R"(["\uD83Dx"])", "[", 8, 0},       // a high one followed by a character
    {R"(["\uD83D\n"])", "[", 9, 0},      // a high one followed by another escape
    {R"(["\uDE00\uD83D"])", "[", 7, 0},  // reversed
    {R"(["\"\\\/\b\f\n\r\t\u0041\u00FF\u20AC"])", "[ s:\"\\/\b\f\n\r\tA\xC3\xBF\xE2\x82\xAC ]", -1,
     1},
    {R"(["\x"])", "[", 3, 0},
    {R"(["\u12G4"])", "[", 6, 0},
    {"[true,false,null]", "[ true false null ]", -1, 1},
    {"[ true , false\t,\nnull\r]", "[ true false null ]", -1, 1},
    {"[tru]", "[", 4, 0},
    {"[nul1]", "[", 4, 0},
    {"[1.]", "[ f:1 ]", -1, 1},
    {"[0e1]", "[ f:0 ]", -1, 1},
    {"[1e1, 0.5e1]", "[ f:10 f:5 ]", -1, 1},
    {"[-0.5E-3]", "[ f:-0.00050000000000000001 ]", -1, 1},
    {"[1.e5]", "[", 3, 0},
    {"[-]", "[", 2, 0},
    {"[-x]", "[", 2, 0},
    {"[1e]", "[", 3, 0},
    {"[1e+]", "[", 4, 0},
    {"[.5]", "[", 1, 0},
    {"[+1]", "[", 1, 0},
    {"[-9223372036854775808,9223372036854775807]",
     "[ i:-9223372036854775808 i:9223372036854775807 ]", -1, 1},
    {"[9223372036854775808]", "[ f:9.2233720368547758e+18 ]", -1, 1},
    {"[-9223372036854775809]", "[ f:-9.2233720368547758e+18 ]", -1, 1},
    {"[1e999,-1e999,1e-999]", "[ f:inf f:-inf f:0 ]", -1, 1},
    {"[2.50, 1e2, 9223372036854775808]", "[ t:2.50 t:1e2 t:9223372036854775808 ]", -1, 1, 0, 1},
    {"[01]", "[", 2, 0},
    {"1", "", 0, 0},
    {"\"a\"", "", 0, 0},
    {" \r\n\t[]", "[ ]", -1, 1},
    {"{}", "{ }", -1, 1},
    {"[]x", "[ ]", 2, 0},
    {"[][]", "[ ]", 2, 0},
    {"[1,]", "[ i:1", 3, 0},
    {"{\"a\":1,}", "{ k:a i:1", 7, 0},
    {"{\"a\" 1}", "{", 5, 0},
    {"{\"a\":1 \"b\":2}", "{ k:a i:1", 7, 0},
    {"{1:2}", "{", 1, 0},
    {"[\"a\":1]", "[", 4, 0},
    {"[1}", "[ i:1", 2, 0},
    {"{\"a\":1]", "{ k:a i:1", 6, 0},
    {"[", "[", -1, 0},
    {"[\"a\tb\"]", "[", 3, 0},  // tab inside a string
    {"[\"a\nb\"]", "[", 3, 0},
    {"[\"a b\xC3\xA9\xFF\"]", "[ s:a b\xC3\xA9\xFF ]", -1, 1},  // bytes from 128 pass
    {"[\x01]", "[", 1, 0},
    {"[/*c*/1]", "[", 1, 0},
    {"[/*c*/1 /* ** / */,true/**/]", "[ i:1 true ]", -1, 1, 1},
    {"/* a */{\"k\" /**/ : /**/ 1}/**/", "{ k:k i:1 }", -1, 1, 1},
    {"[true/*x*/]", "[ true ]", -1, 1, 1},
    {"[1/*x*/]", "[", 2, 0, 1},  // only literals take a comment directly
    {"[//x\n1]", "[", 2, 0, 1},  // no line comments
    {"[/*x]", "[", -1, 0, 1},
};

TEST(JsonReader, TextsGiveTheirEventsAndFailWhereTheyBreak) {
    for (const Case& c : kCases) {
        Outcome out = Read(c.text, 127, c.comments, c.asText);
        EXPECT_EQ(out.events, c.events) << c.text;
        EXPECT_EQ(out.failAt, c.failAt) << c.text;
        EXPECT_EQ(out.done, c.done) << c.text;
    }
}

// Nested(2) is "[[]]". n must not be negative, as the cast would make it huge.
std::string Nested(int n) {
    return std::string(size_t(n), '[') + std::string(size_t(n), ']');
}

TEST(JsonReader, DepthCountsTheOutermostLevel) {
    struct DepthCase {
        int depth;
        std::string text;
        long failAt;
    };
    // A depth of n leaves room for n - 1 open brackets: depth 2 takes [1] but refuses the second
    // bracket of [[1]], byte 1, and depth 127 refuses the 127th bracket, byte 126. Depths 1 and 0
    // refuse even the first; -1 lets 10000 levels through.
    const DepthCase cases[] = {
        {2, "[[1]]", 1},        {2, "[1]", -1},          {1, "[]", 0},
        {0, "{}", 0},           {127, Nested(126), -1},  {127, Nested(127), 126},
        {200, Nested(199), -1}, {200, Nested(200), 199}, {-1, Nested(10000), -1},
    };
    for (const DepthCase& c : cases) {
        Outcome out = Read(c.text, c.depth);
        EXPECT_EQ(out.failAt, c.failAt) << "depth " << c.depth << ", " << c.text.size() << " bytes";
        EXPECT_EQ(out.done, c.failAt < 0 ? 1 : 0) << "depth " << c.depth;
    }
}

// No callback is set here, so only return values are checked. 126 levels must pass, the most that
// a depth of 127 allows, and a text with a comment must not complete.
TEST(JsonReader, TheDefaultConfigurationIsTakenWithoutOne) {
    JsonReader* r = JsonNew(nullptr);
    ASSERT_NE(r, nullptr);
    std::string text = Nested(126) + " ";
    for (char c : text) ASSERT_EQ(JsonFeedChar(r, c), 1);
    EXPECT_EQ(JsonDone(r), 1);
    JsonFree(r);
    r = JsonNew(nullptr);
    for (char c : std::string("[/**/]")) {
        if (!JsonFeedChar(r, c)) break;
    }
    EXPECT_EQ(JsonDone(r), 0);
    JsonFree(r);
}

// The text gives seven events: {, k:a, [, i:1, true, ] and }. Stops 0 to 4 cover the first five.
// The failing index is not pinned, because an event can come later than its own bytes: i:1 is sent
// only when the comma ends the number.
TEST(JsonReader, ACallbackThatReturnsZeroStopsTheReading) {
    for (int stop = 0; stop < 5; ++stop) {
        Outcome out = Read("{\"a\":[1,true]}", 127, 0, 0, stop);
        EXPECT_NE(out.failAt, -1) << stop;
        EXPECT_EQ(out.done, 0);
    }
}

TEST(JsonReader, LongStringsAndKeysMoveToTheHeapIntact) {
    std::string big(10000, 'q');
    // Distinct ends reveal a copy that loses or shifts its first or last byte, which a run of
    // equal letters would hide.
    big[0] = 'A';
    big.back() = 'Z';
    Outcome out = Read("{\"" + big + "\":\"" + big + "\"}");
    EXPECT_EQ(out.events, "{ k:" + big + " s:" + big + " }");
    EXPECT_EQ(out.done, 1);
}

TEST(JsonReader, OutOfMemoryAtEachAllocationFailsCleanly) {
    std::string text = "[" + Nested(300) + ",\"" + std::string(8000, 'w') + "\"]";
    // Each pass reads the whole text again with allocations failing from number k on; the loop
    // ends at the first k that no allocation reaches.
    for (long k = 0;; ++k) {
        FailingAllocator fake;
        bool complete;
        {
            RawAllocatorGuard guard(fake.Record());
            fake.FailFrom(k);
            JsonReaderConfig config;
            JsonConfigInit(&config);
            // The text nests 301 levels, more than a depth of 127 would let through.
            config.depth = -1;
            JsonReader* r = JsonNew(&config);
            // When JsonNew fails, ok is 0 from the start, so the feeding loop and JsonDone are
            // both skipped and neither gets a null reader.
            int ok = r != nullptr;
            for (size_t i = 0; ok && i < text.size(); ++i) ok = JsonFeedChar(r, text[i]);
            complete = ok && JsonDone(r);
            JsonFree(r);
            // Counted after JsonFree, so a block still live here is a leak.
            EXPECT_EQ(fake.liveBlocks(), 0u) << "allocation " << k;
            if (fake.failures() == 0) {
                EXPECT_TRUE(complete);
                break;
            }
            EXPECT_FALSE(complete) << "allocation " << k;
        }
        // Bounds the loop: a reader that still meets a failure at k = 50 ends the test instead of
        // repeating for ever.
        ASSERT_LT(k, 50);
    }
}

// The whole text must be blank: one x among spaces is enough for false, while an empty text counts
// as blank.
TEST(JsonReader, IsWhitespaceAcceptsOnlyTheFourBlanks) {
    const std::pair<const char*, bool> cases[] = {
        {"", true}, {" \t\r\n", true}, {" x ", false}, {"\v", false}, {"\xA0", false}};
    for (auto [text, white] : cases) EXPECT_EQ(JsonIsWhitespace(text), white) << text;
}

}  // namespace
