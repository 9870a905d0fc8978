// Templates: placeholder expansion from typed arguments, template filling through a callback,
// bounded appends, and the shipped default text styles with the kernel's ellipsis texts.
#include "kernel/texttemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "draw/fonttable.h"
#include "kernel/engine.h"
#include "kernel/objref.h"
#include "kernel/textstyle.h"
#include "tests/support/fake_services.h"

namespace {

// Expands into a heap buffer of exactly capacity characters, so that AddressSanitizer sees any
// write past it.
std::u16string expand(const char16_t* templ, const std::vector<PlaceholderArg>& args,
                      int capacity) {
    auto out = std::make_unique<char16_t[]>(size_t(capacity));
    char16_t* r = TextExpandPlaceholders(out.get(), args.data(), templ, int(args.size()), capacity);
    EXPECT_EQ(r, out.get());
    return out.get();
}

TEST(PlaceholderExpand, TheCopyNameTemplate) {
    // Group 9 item 0 is "Memorija".
    EXPECT_EQ(expand(u"^A|b kopira", {PlaceholderArg::GroupItem(9, 0)}, 256), u"Memorija kopira");
    EXPECT_EQ(expand(u"^A|b kopira", {}, 256), u"<?> kopira");
    EXPECT_EQ(expand(u"^A", {PlaceholderArg::Int(-5)}, 256), u"-5");
}

TEST(PlaceholderExpand, ACapacityForTheLiteralTextOnlyDropsEveryReplacement) {
    // " kopira i " holds 10 characters: capacity 11 leaves no room for either replacement.
    EXPECT_EQ(expand(u"^A kopira i ^B", {PlaceholderArg::Int(1), PlaceholderArg::Int(2)}, 11),
              u" kopira i ");
    // Each check counts the rest of the template as written: "^A" needs room for itself and
    // " kopira i ^B" (12), so B gets in first.
    EXPECT_EQ(expand(u"^A kopira i ^B", {PlaceholderArg::Int(1), PlaceholderArg::Int(2)}, 14),
              u" kopira i 2");
    EXPECT_EQ(expand(u"^A kopira i ^B", {PlaceholderArg::Int(1), PlaceholderArg::Int(2)}, 15),
              u"1 kopira i 2");
}

struct ExpandCase {
    const char16_t* templ;
    std::vector<PlaceholderArg> args;
    int capacity;
    std::u16string expected;
};

TEST(PlaceholderExpand, TemplatesArgumentsAndCapacities) {
    static const char narrow[] = "AB\xe8";
    const ExpandCase cases[] = {
        // Letters outside the argument count, lower-case letters and non-letters.
        {u"^C", {PlaceholderArg::Int(1), PlaceholderArg::Int(2)}, 64, u"<?>"},
        {u"^a", {PlaceholderArg::Int(1)}, 64, u"<?>"},
        // Integers as "%i".
        {u"x=^A", {PlaceholderArg::Int(2147483647)}, 64, u"x=2147483647"},
        {u"^A", {PlaceholderArg::Int(-2147483647 - 1)}, 64, u"-2147483648"},
        // Group items; an item beyond its group is empty.
        {u"[^A]", {PlaceholderArg::GroupItem(3, 49)}, 64, u"[|]"},
        {u"[^A]", {PlaceholderArg::GroupItem(9, 500)}, 64, u"[]"},
        // Genus names in forms: "^A|b" accusative, no marker the genitive, plural nominative.
        {u"^A|b", {PlaceholderArg::GenusName(4, 0)}, 64, u"točku"},
        {u"^A", {PlaceholderArg::GenusName(4, 0)}, 64, u"točke"},
        {u"^A|e", {PlaceholderArg::GenusName(4, 1)}, 64, u"Točke"},
        {u"^A|d", {PlaceholderArg::GenusName(4, 1)}, 64, u"točkama"},
        // A form letter that is not lower case is form 0; one beyond the string's cases its first.
        {u"^A|B", {PlaceholderArg::GenusName(4, 0)}, 64, u"točke"},
        {u"^A|z", {PlaceholderArg::GenusName(4, 0)}, 64, u"točke"},
        {u"^A|f", {PlaceholderArg::GenusName(4, 0)}, 64, u"točke"},
        {u"^A", {PlaceholderArg::GenusName(90, 0)}, 64, u""},
        // Narrow text widened byte by byte; wide text unchanged; null texts are empty.
        {u"^A!", {PlaceholderArg::Narrow(narrow)}, 64, u"AB\u00e8!"},
        {u"^A!", {PlaceholderArg::Wide(u"čšž")}, 64, u"čšž!"},
        {u"^A^B.", {PlaceholderArg::Narrow(nullptr), PlaceholderArg::Wide(nullptr)}, 64, u"."},
        // An argument of an unknown type gives nothing.
        {u"x^Ay", {PlaceholderArg{9, 1, 1}}, 64, u"xy"},
        // A "^" or marker at the end is literal; expansion stops at the end.
        {u"ab^", {PlaceholderArg::Int(1)}, 64, u"ab^"},
        {u"^", {}, 64, u"^"},
        {u"^A|", {PlaceholderArg::Int(7)}, 64, u"7|"},
        {u"^A|b^", {PlaceholderArg::Int(7)}, 64, u"7^"},
        // Small capacities: literal text is cut, the output always terminated.
        {u"abcdef^A", {PlaceholderArg::Int(12)}, 1, u""},
        {u"abcdef^A", {PlaceholderArg::Int(12)}, 2, u"a"},
        {u"abcdef^A", {PlaceholderArg::Int(12)}, 5, u"abcd"},
        {u"^Aabcdef", {PlaceholderArg::Int(12)}, 5, u"abcd"},
        {u"^A", {PlaceholderArg::Wide(u"dugo")}, 5, u""},  // 4 characters need capacity 6
        {u"^A", {PlaceholderArg::Wide(u"dugo")}, 6, u"dugo"},
    };
    for (const ExpandCase& c : cases) {
        std::u16string t = c.templ;
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        EXPECT_EQ(expand(c.templ, c.args, c.capacity), c.expected);
    }
}

TEST(PlaceholderExpand, ANarrowTextIsCutAt255Characters) {
    std::string longText(300, 'x');
    std::u16string out = expand(u"^A", {PlaceholderArg::Narrow(longText.c_str())}, 400);
    EXPECT_EQ(out, std::u16string(255, u'x'));
}

// Object names and labels through the recording text fake, with a stand-in label of its own.
int fakeNameAndText(char16_t* out, GObj* obj, int form, int level, int capacity, int terminate) {
    ServiceLog().Record("LabelGetNameAndText",
                        {ToFakeArg(out), ToFakeArg(obj), ToFakeArg(form), ToFakeArg(level),
                         ToFakeArg(capacity), ToFakeArg(terminate)});
    const std::u16string text = form == 1 ? u"točku A" : u"točke A";
    int n = std::min(int(text.size()), capacity - (terminate ? 1 : 0));
    for (int i = 0; i < n; ++i) out[i] = text[size_t(i)];
    if (terminate) out[n] = 0;
    return int(text.size()) + (terminate ? 1 : 0);
}

const std::u16string& longLabel() {
    static const std::u16string text = std::u16string(299, u'L') + u"Z";
    return text;
}

const char16_t* fakeGetText(GObj* obj, int level, int* length) {
    ServiceLog().Record("LabelGetText", {ToFakeArg(obj), ToFakeArg(level)});
    // A long label, or "ABC" of a buffer that is not terminated after it.
    if (level == 9) {
        *length = int(longLabel().size());
        return longLabel().c_str();
    }
    *length = 3;
    return u"ABCDEF";
}

TEST(PlaceholderExpand, ObjectNamesAndLabelsThroughTheTextServices) {
    ServiceLog().Clear();
    TextServicesGuard text(RecordingTextServices());
    text.record().LabelGetNameAndText = fakeNameAndText;
    text.record().LabelGetText = fakeGetText;
    int dummy = 0;
    GObj* obj = reinterpret_cast<GObj*>(&dummy);
    ObjRef ref = ObjRefAlloc(obj);
    ASSERT_NE(ref, 0u);

    EXPECT_EQ(expand(u"Označite ^A|b.", {PlaceholderArg::ObjectName(ref, 3)}, 64),
              u"Označite točku A.");
    auto calls = ServiceLog().Calls("LabelGetNameAndText");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], FakeArg{static_cast<const void*>(obj)});
    EXPECT_EQ(calls[0].args[2], FakeArg{int64_t{1}});  // the form
    EXPECT_EQ(calls[0].args[3], FakeArg{int64_t{3}});  // value 2 handed on
    EXPECT_GE(std::get<int64_t>(calls[0].args[4]), 256);

    EXPECT_EQ(expand(u"[^A|c]", {PlaceholderArg::ObjectLabel(ref, 2)}, 64), u"[ABC]");
    calls = ServiceLog().Calls("LabelGetText");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], FakeArg{static_cast<const void*>(obj)});
    EXPECT_EQ(calls[0].args[1], FakeArg{int64_t{2}});

    // A label is cut at 256 characters.
    EXPECT_EQ(expand(u"^A", {PlaceholderArg::ObjectLabel(ref, 9)}, 400), std::u16string(256, u'L'));

    // No object: no call and no text.
    ServiceLog().Clear();
    EXPECT_EQ(expand(u"[^A^B]",
                     {PlaceholderArg::ObjectName(0, 1), PlaceholderArg::ObjectLabel(0, 1)}, 64),
              u"[]");
    EXPECT_TRUE(ServiceLog().All().empty());
    ObjRefFree(ref);
}

// The replacements of TextFillTemplate tests: letters map to texts; every request is checked
// against the room left in the output.
struct FillContext {
    std::u16string a, b;
    const char16_t* output = nullptr;
    int capacity = 0;
    std::vector<int> forms;
    int tooLarge = 0;  // requests for more than the room left
};

int fillCallback(int letter, int form, void* context, int count, char16_t* destination) {
    auto* c = static_cast<FillContext*>(context);
    const std::u16string& text = letter == 'A' ? c->a : letter == 'b' ? c->b : std::u16string();
    if (count == 0 && !destination) {
        c->forms.push_back(form);
        return int(text.size());
    }
    if (destination < c->output || destination + count > c->output + c->capacity) ++c->tooLarge;
    for (int i = 0; i < count && i < int(text.size()); ++i) destination[i] = text[size_t(i)];
    return count;
}

FillContext context() {
    FillContext c;
    c.a = u"točka A";
    c.b = u"kružnici k";
    return c;
}

struct FillResult {
    int length;
    std::u16string text;
};

FillResult fill(FillContext& c, const std::u16string& templ, int truncate, int capacity) {
    std::vector<char16_t> out(size_t(capacity) + 1, u'#');
    c.output = out.data();
    c.capacity = capacity;
    int n = TextFillTemplate(fillCallback, &c, templ.c_str(), int(templ.size()), truncate, capacity,
                             capacity ? out.data() : nullptr);
    EXPECT_EQ(out[size_t(capacity)], u'#');  // nothing written past the capacity
    int shown = n < 0 ? 0 : n > capacity ? capacity : n;
    return {n, std::u16string(out.data(), size_t(shown))};
}

class TemplateFill : public ::testing::Test {
  protected:
    void SetUp() override { EngineLoadStrings(); }
};

TEST_F(TemplateFill, MeasuringReturnsTheFullLength) {
    FillContext c = context();
    std::u16string templ = u"^A leži na ^b|c.";  // "točka A leži na kružnici k."
    EXPECT_EQ(fill(c, templ, 0, 0).length, 27);
    EXPECT_EQ(TextFillTemplate(fillCallback, &c, templ.c_str(), int(templ.size()), 1, 50, nullptr),
              27);
    EXPECT_EQ(c.forms, (std::vector<int>{0, 2, 0, 2}));
    // Only the template's length is read.
    EXPECT_EQ(TextFillTemplate(fillCallback, &c, templ.c_str(), 2, 0, 0, nullptr), 7);
}

TEST_F(TemplateFill, WritingWithinCapacity) {
    struct Case {
        std::u16string templ;
        int truncate;
        int capacity;
        std::u16string text;
    };
    const Case cases[] = {
        {u"^A leži na ^b|c.", 0, 40, u"točka A leži na kružnici k."},
        // Truncate mode, capacity 10: ten characters ending with the ellipsis.
        {u"^A leži na ^b|c.", 1, 10, u"točka A l…"},
        {u"^A leži na ^b|c.", 1, 3, u"to…"},
        // Without truncation a replacement that leaves no room for the rest becomes "…".
        {u"^A kraj", 0, 8, u"… kraj"},
        {
            u"x^b.",
            0,
            5,
            u"x….",
        },
        // Literal text that does not fit is cut and ends with the ellipsis.
        {u"abcdefghijkl", 0, 5, u"abcd…"},
        // A "^" or marker at the end is literal.
        {u"ab^", 0, 10, u"ab^"},
        {u"^A|", 0, 10, u"točka A|"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.templ.begin(), k.templ.end()) + " cap " +
                     std::to_string(k.capacity));
        FillContext c = context();
        FillResult r = fill(c, k.templ, k.truncate, k.capacity);
        EXPECT_EQ(r.text, k.text);
        EXPECT_EQ(r.length, int(k.text.size()));
        EXPECT_EQ(c.tooLarge, 0);
    }
}

TEST_F(TemplateFill, TheCallbackIsNeverAskedForMoreThanTheRoomLeft) {
    const std::u16string templates[] = {u"^A^b^A", u"x^A|ey^b", u"^b^b^b^b", u"^Aabc^b"};
    for (const auto& templ : templates) {
        for (int truncate = 0; truncate < 2; ++truncate) {
            for (int capacity = 1; capacity < 40; ++capacity) {
                FillContext c = context();
                FillResult r = fill(c, templ, truncate, capacity);
                EXPECT_EQ(c.tooLarge, 0);
                EXPECT_LE(r.length, capacity);
            }
        }
    }
}

struct AppendCase {
    int length;
    int capacity;
    std::string start;
    std::string source;
    std::string result;
    int appended;
};

TEST(TextAppend, NarrowAndWideWithinCapacity) {
    const AppendCase cases[] = {
        {0, 16, "ab", "cde", "abcde", 3},  // length 0: the whole source
        {2, 16, "ab", "cde", "abcd", 2},   // length n: its first n characters
        {9, 16, "ab", "cde", "abcde", 3},  // a length beyond the source stops at its end
        {0, 5, "ab", "cdef", "abcd", 2},   // cut to capacity - 1
        {0, 3, "ab", "cd", "ab", 0},       // no room left
        {0, 8, "", "", "", 0},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.start + "+" + c.source);
        auto narrow = std::make_unique<char[]>(size_t(c.capacity));
        std::copy(c.start.begin(), c.start.end(), narrow.get());
        narrow[c.start.size()] = 0;
        EXPECT_EQ(TextAppendA(c.length, narrow.get(), c.capacity, c.source.c_str()), c.appended);
        EXPECT_EQ(std::string(narrow.get()), c.result);

        auto wide = std::make_unique<char16_t[]>(size_t(c.capacity));
        std::copy(c.start.begin(), c.start.end(), wide.get());
        wide[c.start.size()] = 0;
        std::u16string source(c.source.begin(), c.source.end());
        EXPECT_EQ(TextAppendW(c.length, wide.get(), c.capacity, source.c_str()), c.appended);
        EXPECT_EQ(std::u16string(wide.get()), std::u16string(c.result.begin(), c.result.end()));
    }
}

TEST(TextAppend, AFullBufferTakesNothing) {
    // No terminator before the last position: nothing is appended or written.
    auto wide = std::make_unique<char16_t[]>(4);
    std::copy_n(u"abcd", 4, wide.get());
    EXPECT_EQ(TextAppendW(0, wide.get(), 4, u"x"), 0);
    EXPECT_EQ(std::u16string(wide.get(), 4), u"abcd");
    auto narrow = std::make_unique<char[]>(4);
    std::copy_n("abcd", 4, narrow.get());
    EXPECT_EQ(TextAppendA(0, narrow.get(), 4, "x"), 0);
    EXPECT_EQ(std::string(narrow.get(), 4), "abcd");
}

struct StyleCase {
    const char16_t* face;
    int bold;
    int size;
};

TEST(ShippedTextStyles, TheSixDefaultsAndTheFallback) {
    const StyleCase cases[] = {
        {u"Times New Roman", 2, 24}, {u"Times New Roman", 1, 16}, {u"Arial", 1, 18},
        {u"Arial", 1, 16},           {u"Arial", 1, 14},           {u"Arial", 1, 14},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        MfsStyle s{};
        TextStyleDefaults(&s, i);
        EXPECT_EQ(s.font, FontTableFind(cases[i].face) + 1);
        EXPECT_EQ(s.bold, cases[i].bold);
        EXPECT_EQ(s.italic, 1);
        EXPECT_EQ(s.size, cases[i].size);
        EXPECT_EQ(s.steps, 0);
    }
    MfsStyle def;
    TextStyleInitDefault(&def);
    for (int i : {6, -1}) {
        MfsStyle s{};
        TextStyleDefaults(&s, i);
        EXPECT_EQ(std::memcmp(&s, &def, sizeof s), 0);
        EXPECT_EQ(s.font, 1);
        EXPECT_EQ(s.size, 9);
    }
}

TEST(ShippedTextStyles, TheStringsOfTheStyles) {
    char16_t strings[6][2][256];
    TextStyleLoadStrings(strings);
    EXPECT_EQ(std::u16string(strings[0][0]), u"B24");
    EXPECT_EQ(std::u16string(strings[0][1]), u"Times New Roman");
    EXPECT_EQ(std::u16string(strings[5][0]), u"14");
    EXPECT_EQ(std::u16string(strings[5][1]), u"Arial");
}

TEST(ShippedTextStyles, EngineLoadStringsGivesBothEllipses) {
    EngineLoadStrings();
    EXPECT_EQ(std::u16string(KernelEllipsis), u"…");
    EXPECT_EQ(std::u16string(KernelEllipsisTemplate), u"…");
}

}  // namespace
