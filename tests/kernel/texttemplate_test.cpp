// Templates: placeholder expansion from typed arguments, template filling through a callback,
// bounded appends, and the shipped default text styles with the kernel's ellipsis texts.
#include "kernel/texttemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "docfile/genusname.h"
#include "draw/fonttable.h"
#include "kernel/engine.h"
#include "kernel/objref.h"
#include "kernel/strgroup.h"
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
        {u"^A|g", {PlaceholderArg::GenusName(4, 0)}, 64, u"točke"},
        // "^A|f" is the nominative with its first letter lowered, for a name inside a sentence.
        {u"^A|f", {PlaceholderArg::GenusName(4, 0)}, 64, u"točka"},
        {u"^A|f", {PlaceholderArg::GenusName(4, 1)}, 64, u"točke"},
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

namespace {

// --- Every placeholder template of the status, custom-tool, menu and undo texts ---------------

// Lower case of a text's first letter, as a word inside a sentence reads.
std::u16string lowerFirst(std::u16string s) {
    const bool lowerNext = (s.size() > 1 && s[1] >= u'a' && s[1] <= u'z') ||
                           (s.size() > 1 && s[1] >= 0xE0 && s[1] <= 0x17F);
    if (!lowerNext) return s;
    const char16_t c = s[0];
    if (c >= u'A' && c <= u'Z')
        s[0] = char16_t(c + 32);
    else if (c == u'Č' || c == u'Ć' || c == u'Đ' || c == u'Š' || c == u'Ž')
        s[0] = char16_t(c + 1);
    return s;
}

std::u16string genus(int g, int plural, int form) {
    char16_t buf[256];
    GenusNameLoad(buf, g, plural, form);
    return buf;
}

std::u16string item(int group, int n) {
    char16_t buf[256];
    StrGroupLoadW(group, n, buf, 256);
    return buf;
}

enum Form { kGen = 0, kAcc = 1, kDat = 2, kIns = 3, kNom = 4 };

// The name of g in form, plural for several objects, as it reads inside a sentence.
std::u16string name(int g, int count, int form) {
    return lowerFirst(genus(g, count > 1, form));
}

// "1 točka", "2 točke", "5 točaka": the case and number a count asks of the noun after it.
std::u16string counted(int g, int count) {
    if (count == 1) return name(g, 1, kNom);
    return count < 5 ? name(g, 1, kGen) : genus(g, 1, kGen);
}

// A label with a subscript in its markup; plain text shows "P1".
const char16_t* subscriptLabel(GObj*, int, int* length) {
    *length = 4;
    return u"P[1]";
}

struct TemplateRow {
    int group, item;
    // The arguments for a genus and a count of objects, the label's object handle given.
    std::function<std::vector<PlaceholderArg>(int g, int count, ObjRef label)> args;
    // The exact text expected.
    std::function<std::u16string(int g, int count)> expected;
};

PlaceholderArg G(int g, int count) {
    return PlaceholderArg::GenusName(g, count > 1);
}

TEST(TemplateExpansion, EveryTemplateInCaseNumberAndCaseOfLetters) {
    EngineLoadStrings();
    TextServicesGuard text(RecordingTextServices());
    text.record().LabelGetText = subscriptLabel;
    int dummy = 0;
    const ObjRef ref = ObjRefAlloc(reinterpret_cast<GObj*>(&dummy));
    ASSERT_NE(ref, 0u);
    auto L = [](ObjRef r) { return PlaceholderArg::ObjectLabel(r, 1); };
    const PlaceholderArg none = PlaceholderArg::Narrow("");
    using Args = std::vector<PlaceholderArg>;
    const std::vector<TemplateRow> rows = {
        // Status line of the arrow tools: the hovered object is the verb's object.
        {16, 31,
         [&](int g, int c, ObjRef r) {
             return Args{L(r), G(g, c)};
         },
         [](int g, int c) { return u"Povucite ili odaberite " + name(g, c, kAcc) + u" P1"; }},
        {16, 32,
         [&](int g, int c, ObjRef) {
             return Args{none, G(g, c)};
         },
         [](int g, int c) { return u"Povucite i označite " + name(g, c, kAcc); }},
        {16, 33,
         [&](int g, int c, ObjRef r) {
             return Args{L(r), G(g, c)};
         },
         [](int g, int c) { return u"Povucite ili odznačite " + name(g, c, kAcc) + u" P1"; }},
        {16, 34,
         [&](int g, int c, ObjRef) {
             return Args{none, G(g, c)};
         },
         [](int g, int c) { return u"Povucite ili odznačite " + name(g, c, kAcc); }},
        {16, 35,
         [&](int g, int c, ObjRef r) {
             return Args{L(r), G(g, 1), G(g, c)};
         },
         [](int g, int c) {
             return u"Povucite odabrano " + name(g, c, kAcc) + u" ili odaberite slijedeće " +
                    name(g, 1, kAcc) + u" P1";
         }},
        {16, 37,
         [&](int g, int c, ObjRef r) {
             return Args{L(r), G(g, 1), G(g, c)};
         },
         [](int g, int c) {
             return u"Povucite odabrano " + name(g, c, kAcc) + u" ili odznačite " +
                    name(g, 1, kAcc) + u" P1";
         }},
        {16, 38,
         [&](int g, int c, ObjRef) {
             return Args{none, G(g, 1), G(g, c)};
         },
         [](int g, int c) {
             return u"Povucite odabrano " + name(g, c, kAcc) + u" ili odznačite " +
                    name(g, 1, kAcc);
         }},
        // The selection summary: the count governs the noun.
        {16, 41,
         [&](int g, int c, ObjRef) {
             return Args{G(g, c), PlaceholderArg::Int(c)};
         },
         [](int g, int c) {
             const std::string n = std::to_string(c);
             return u"Odabrano: " + std::u16string(n.begin(), n.end()) + u" " + counted(g, c);
         }},
        {16, 42,
         [&](int g, int, ObjRef r) {
             return Args{G(g, 1), none, L(r)};
         },
         [](int g, int) { return u"Odabrano: " + name(g, 1, kNom) + u" P1"; }},
        // Prompts of a custom tool in use.
        {15, 0,
         [&](int g, int c, ObjRef) {
             return Args{G(g, c), PlaceholderArg::Int(3)};
         },
         [](int g, int c) { return u"3. Spojite " + name(g, c, kAcc) + u"..."; }},
        {15, 1, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Konstruirajte " + name(g, c, kAcc) + u"..."; }},
        {15, 4, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"...iz točke na " + name(g, c, kDat) + u"..."; }},
        {15, 5, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"...prema  " + name(g, c, kDat) + u"."; }},
        {15, 7, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"...prema točki na " + name(g, c, kDat) + u"."; }},
        {15, 10, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"…na " + name(g, c, kDat) + u"."; }},
        // Menu rows.
        {1, 72,
         [&](int g, int c, ObjRef) {
             return Args{G(g, c), G(g, 1)};
         },
         [](int g, int c) {
             return u"Razjedinite " + name(g, c, kAcc) + u" od " + name(g, 1, kGen);
         }},
        {1, 73, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Razjedinite " + name(g, c, kAcc) + u" od definicije"; }},
        {1, 75,
         [&](int g, int c, ObjRef) {
             return Args{G(g, c), G(g, 1)};
         },
         [](int g, int c) { return u"Sjedinite " + name(g, c, kAcc) + u" s " + name(g, 1, kIns); }},
        {1, 113, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Ucrtajte vrijednost na " + name(g, c, kDat) + u"…"; }},
        {1, 261, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Ucrtajte vrijednosti na " + name(g, c, kDat) + u"…"; }},
        {1, 214, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Unutarnjost " + name(g, c, kGen); }},
        {1, 229, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Trag " + name(g, c, kGen); }},
        {1, 225, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Sakrijte " + name(g, c, kAcc); }},
        {1, 228, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Animirajte " + name(g, c, kAcc); }},
        {1, 230, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Izbrišite " + name(g, c, kAcc); }},
        {1, 264, [&](int g, int c, ObjRef) { return Args{G(g, c)}; },
         [](int g, int c) { return u"Označite " + name(g, c, kAcc) + u"..."; }},
    };
    // Every template of these groups that has a placeholder is in the table (36 repeats 35).
    std::set<std::pair<int, int>> listed;
    for (const TemplateRow& row : rows) listed.insert({row.group, row.item});
    for (int group : {1, 15, 16}) {
        for (int n = 0; n < 300; ++n) {
            const std::u16string t = item(group, n);
            if (t.find(u'^') == std::u16string::npos || (group == 1 && (n == 80 || n == 81)))
                continue;
            if (group == 16 && n == 36) {
                EXPECT_EQ(t, item(16, 35));
                continue;
            }
            EXPECT_TRUE(listed.count({group, n})) << "group " << group << " item " << n;
        }
    }
    for (const TemplateRow& row : rows) {
        const std::u16string templ = item(row.group, row.item);
        for (int g = 1; g <= kGenusNamed; ++g) {
            for (int count : {1, 2, 5}) {
                SCOPED_TRACE(testing::Message() << "group " << row.group << " item " << row.item
                                                << " genus " << g << " count " << count);
                const std::vector<PlaceholderArg> args = row.args(g, count, ref);
                const std::u16string got = expand(templ.c_str(), args, 512);
                EXPECT_EQ(got, row.expected(g, count));
                EXPECT_EQ(got.find_first_of(u"[]{}^<"), std::u16string::npos);
            }
        }
    }
    ObjRefFree(ref);
}

// The undo and redo rows: the action's name inside the sentence in lower case, the genus name in
// the case the action asks for (genitive after a noun, the object of a verb in the accusative,
// instrumental after "s"), singular or plural.
TEST(TemplateExpansion, UndoRowsReadAsOneSentence) {
    EngineLoadStrings();
    const std::set<int> verbs = {7, 8, 21, 22, 23, 24, 25, 27, 28, 29};
    for (int templItem : {80, 81}) {
        const std::u16string templ = item(1, templItem);
        const std::u16string verb = templItem == 80 ? u"Poništite " : u"Ponovite ";
        ASSERT_EQ(templ.substr(0, verb.size()), verb);
        for (int action = 1; action <= 33; ++action) {
            for (int g = 1; g <= kGenusNamed; ++g) {
                for (int count : {1, 2, 5}) {
                    SCOPED_TRACE(testing::Message()
                                 << "action " << action << " genus " << g << " count " << count);
                    const std::vector<PlaceholderArg> args = {PlaceholderArg::GroupItem(8, action),
                                                              PlaceholderArg::Narrow(""),
                                                              G(g, count)};
                    const int form = action == 4 ? kIns : verbs.count(action) ? kAcc : kGen;
                    EXPECT_EQ(expand(templ.c_str(), args, 512),
                              verb + lowerFirst(item(8, action)) + u" " + name(g, count, form));
                }
            }
        }
    }
    // The rows the undo menu showed wrongly.
    const std::vector<PlaceholderArg> construct = {PlaceholderArg::GroupItem(8, 1),
                                                   PlaceholderArg::Narrow(""), G(1, 1)};
    EXPECT_EQ(expand(item(1, 80).c_str(), construct, 512), u"Poništite konstrukciju objekta");
    const std::vector<PlaceholderArg> translate = {PlaceholderArg::GroupItem(8, 22),
                                                   PlaceholderArg::Narrow(""), G(4, 2)};
    EXPECT_EQ(expand(item(1, 80).c_str(), translate, 512), u"Poništite translatirajte točke");
}

// The texts of the reported screens, whole.
TEST(TemplateExpansion, TheReportedTextsReadGrammatically) {
    EngineLoadStrings();
    TextServicesGuard text(RecordingTextServices());
    text.record().LabelGetText = subscriptLabel;
    int dummy = 0;
    const ObjRef ref = ObjRefAlloc(reinterpret_cast<GObj*>(&dummy));
    const PlaceholderArg label = PlaceholderArg::ObjectLabel(ref, 1);
    EXPECT_EQ(expand(item(16, 37).c_str(), {label, G(4, 1), G(4, 2)}, 512),
              u"Povucite odabrano točke ili odznačite točku P1");
    EXPECT_EQ(expand(item(15, 1).c_str(), {G(15, 1)}, 512), u"Konstruirajte poligon...");
    EXPECT_EQ(expand(item(16, 41).c_str(), {G(10, 2), PlaceholderArg::Int(2)}, 512),
              u"Odabrano: 2 točke");
    EXPECT_EQ(expand(item(16, 41).c_str(), {G(10, 5), PlaceholderArg::Int(21)}, 512),
              u"Odabrano: 21 točka");
    EXPECT_EQ(expand(item(16, 41).c_str(), {G(10, 5), PlaceholderArg::Int(12)}, 512),
              u"Odabrano: 12 točaka");
    EXPECT_EQ(expand(item(16, 33).c_str(), {label, G(15, 1)}, 512),
              u"Povucite ili odznačite poligon P1");
    // At the start of a text a name keeps its capital.
    EXPECT_EQ(expand(u"^A|e.", {G(4, 0)}, 64), u"Točka.");
    ObjRefFree(ref);
}

}  // namespace
