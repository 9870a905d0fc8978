// Link targets by scheme, their resolved addresses, and web-link templates expanded and opened.
#include "docfile/link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/heap.h"
#include "kernel/strgroup.h"
#include "kernel/wstr.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/fake_services.h"

namespace {

// Widens each byte to one code unit without decoding UTF-8, which suits the ASCII tables here. s
// must not be null, so the optional fields are tested before they are passed.
std::u16string U(const char* s) {
    std::u16string out;
    for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
    return out;
}

const char16_t* helpRoot = nullptr;  // what the scripted UiHelpRootUrl hands out
// A null helpRoot plays a missing help root, the case that gives code 416.
char16_t* scriptedHelpRoot() {
    return helpRoot ? WStrDup(helpRoot) : nullptr;
}

struct SchemeCase {
    const char* target;
    int row;           // LinkSchemeOf
    const char* rest;  // null: no scheme
    int kind;          // LinkResolveUrl's kind
    const char* address;
    int code;
    bool withDocFolder = true;
    bool withHelpRoot = false;
};

const SchemeCase kSchemeCases[] = {
    {"HTTP://host/a.DVN", 5, "host/a.DVN", 8, "HTTP://host/a.DVN", 0},
    {"http://host/list.rdb", 5, "host/list.rdb", 9, "http://host/list.rdb", 0},
    {"https://h/p", 6, "h/p", 6, "https://h/p", 0},
    {"rdb://host/list.rdb", 9, "host/list.rdb", 9, "http://host/list.rdb", 0},
    {"rdl://host/x", 8, "host/x", 8, "http://host/x", 0},
    {"RDL://host/x.rdb", 8, "host/x.rdb", 8, "http://host/x.rdb", 0},
    {"host.example/a", 1, nullptr, 1, "host.example/a", 0},
    {"a1:b", 1, nullptr, 1, "a1:b", 0},
    {"http:host", 1, "host", 1, "http:host", 0},
    {"http:/x.dvn", 1, "x.dvn", 1, "http:/x.dvn", 0},
    {"mailto:ana@host.example", 1, "ana@host.example", 1, "mailto:ana@host.example", 0},
    {"", 1, nullptr, 1, "", 0},
    {"sketchapp:///examples/a.dvn", 2, "/examples/a.dvn", 8, "file:///opt/dorvane/examples/a.dvn",
     0},
    {"SketchApp:///notes.txt", 2, "/notes.txt", 2, "file:///opt/dorvane/notes.txt", 0},
    {"sketchdoc://slike/b.dvn", 3, "slike/b.dvn", 8, "file:///home/ana/docs/slike/b.dvn", 0},
    {"sketchdoc://slike/b.dvn", 3, "slike/b.dvn", 8, nullptr, 412, false},
    {"file:///tmp/x.rdb", 7, "/tmp/x.rdb", 9, "file:///tmp/x.rdb", 0},
    {"help://Reference Center/index.html", 4, "Reference Center/index.html", 4, nullptr, 416},
    {"HELP://Reference Center/index.html", 4, "Reference Center/index.html", 4,
     "file:///opt/dorvane/Help/Reference Center/index.html", 0, true, true},
    {"help://x.dvn", 4, "x.dvn", 4, "file:///opt/dorvane/Help/x.dvn", 0, true, true},
};

TEST(LinkSchemes, TargetsClassifyAndResolveByTheirScheme) {
    ShellServicesGuard shell(*ShellServicesDefault());
    shell.record().UiHelpRootUrl = scriptedHelpRoot;
    // The document folder ends with a slash and the program folder does not: the rest of a
    // sketchdoc target begins without one and that of a sketchapp target with one, so /opt/dorvane
    // and /notes.txt join with a single slash.
    const std::u16string docFolder = u"/home/ana/docs/";
    const std::u16string appFolder = u"/opt/dorvane";
    for (const SchemeCase& c : kSchemeCases) {
        std::u16string target = U(c.target);
        std::u16string root = u"file:///opt/dorvane/Help/";
        helpRoot = c.withHelpRoot ? root.c_str() : nullptr;
        // Not null, so that a target without a scheme passes only if LinkSchemeOf really writes
        // null.
        const char16_t* rest = u"unset";
        EXPECT_EQ(LinkSchemeOf(target.c_str(), &rest), c.row) << c.target;
        if (c.rest) {
            ASSERT_NE(rest, nullptr) << c.target;
            EXPECT_EQ(std::u16string(rest), U(c.rest)) << c.target;
        } else {
            EXPECT_EQ(rest, nullptr) << c.target;
        }
        EXPECT_EQ(LinkSchemeOf(target.c_str(), nullptr), c.row);
        // No row expects -1, so an output left unwritten fails its check.
        int kind = -1;
        int code = -1;
        char16_t* address = LinkResolveUrl(c.withDocFolder ? docFolder.c_str() : nullptr,
                                           appFolder.c_str(), &kind, target.c_str(), &code);
        EXPECT_EQ(kind, c.kind) << c.target;
        EXPECT_EQ(code, c.code) << c.target;
        if (c.address) {
            ASSERT_NE(address, nullptr) << c.target;
            EXPECT_EQ(std::u16string(address), U(c.address)) << c.target;
        } else {
            EXPECT_EQ(address, nullptr) << c.target;
        }
        RtFree(address);
    }
    // helpRoot pointed into a string local to the loop, which is gone by now.
    helpRoot = nullptr;
}

TEST(LinkSchemes, ResolvingWithoutAKindStillGivesTheAddress) {
    int code = -1;
    char16_t* address = LinkResolveUrl(nullptr, u"/a", nullptr, u"rdb://h/l.rdb", &code);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(std::u16string(address), u"http://h/l.rdb");
    RtFree(address);
}

// The suffix needs a name before it: .dvn alone is no document, a.dvn is one. Case is ignored, and
// the suffix must end the text.
TEST(LinkSchemes, SuffixesNeedMoreThanFourCharacters) {
    const struct {
        const char16_t* target;
        bool doc;
        bool rdb;
    } cases[] = {
        {u".dvn", false, false}, {u"a.dvn", true, false}, {u"A.DvN", true, false},
        {u".rdb", false, false}, {u"x.RdB", false, true}, {u"a.dvnx", false, false},
        {u"dvn", false, false},  {u"", false, false},     {u"a/b.rdb", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinkHasDocSuffix(c.target), c.doc) << WStrLen(c.target);
        EXPECT_EQ(LinkHasRdbSuffix(c.target), c.rdb) << WStrLen(c.target);
    }
}

TEST(LinkSchemes, IconsFollowTheKind) {
    // Only kinds 8 and 9, given to .dvn and .rdb targets, have icons of their own. If
    // kLinkKindCount grows, the entries missing here are zero and so expect icon 0.
    const int expected[kLinkKindCount] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 2};
    for (int k = 0; k < kLinkKindCount; ++k) EXPECT_EQ(LinkKindIcon(k), expected[k]) << k;
    EXPECT_EQ(LinkKindIcon(-1), 1);
    EXPECT_EQ(LinkKindIcon(10), 1);
}

TEST(LinkSchemes, NoCaseComparisonNeedsEqualLengths) {
    EXPECT_TRUE(LinkEqualsNoCase("http://", u"HtTp://x", 7));
    EXPECT_FALSE(LinkEqualsNoCase("http://", u"http:/", 6));
    EXPECT_FALSE(LinkEqualsNoCase("http:", u"http://", 7));
    EXPECT_FALSE(LinkEqualsNoCase("\xC9", u"\u00E9", 1));  // only ASCII letters fold
}

TEST(LinkSchemes, ConcatenationReportsOutOfMemory) {
    FailingAllocator fake;
    RawAllocatorGuard guard(fake.Record());
    fake.FailAlways();
    int code = 0;
    EXPECT_EQ(LinkConcat("http://", u"a", u"b", &code), nullptr);
    EXPECT_EQ(code, 100);
    // Reset so that the 100 left by the first call cannot pass for the second one's.
    code = 0;
    EXPECT_EQ(LinkResolveUrl(nullptr, u"/a", nullptr, u"http://h/", &code), nullptr);
    EXPECT_EQ(code, 100);
}

const char16_t* osText = u"";
void scriptedOs(char16_t* out, int capacity) {
    WStrCopyBounded(out, osText, capacity);
}

struct ExpandCase {
    std::u16string os;
    std::u16string tmpl;
    std::u16string address;
    // Counts the keys that end up in the address, not those the template asks for.
    int added;
};

TEST(WebLinks, TemplatesExpandWithTheQueryKeys) {
    ShellServicesGuard shell(*ShellServicesDefault());
    shell.record().WinOsDescription = scriptedOs;
    const std::u16string longAddress = u"http://h/" + std::u16string(2025 - 9, u'a');
    const std::u16string fitting = u"http://h/" + std::u16string(2021 - 9, u'a');
    // Keys follow in template order: ?V?B gives version, then build. X and L add nothing, and a ?
    // later in the address is left alone.
    const ExpandCase cases[] = {
        {u"", u"?P?Xhttp://h/", u"http://h/?product=Dorvane%20Verzija%205", 1},
        {u"", u"?V?Bhttps://www.dorvane-hr.example/info/download",
         u"https://www.dorvane-hr.example/info/download?version=5.03&build=1014", 2},
        {u"Linux 6.1 x86_64 (Debian GNU/Linux 12)", u"?P?S?V?O?L?Bhttps://www.dorvane.example/",
         u"https://www.dorvane.example/?product=Dorvane%20Verzija%205&variant=MareloHrvatski"
         u"&version=5.03&os=Linux%206.1%20x86_64%20%28Debian%20GNU%2FLinux%2012%29&build=1014",
         5},
        // 100 characters of two UTF-8 bytes escape to 600: the key is left out.
        {std::u16string(100, u'\u00E9'), u"?O?Bhttp://h/", u"http://h/?build=1014", 1},
        {u"", u"?L?Vhttp://h/", u"http://h/?version=5.03", 1},
        {u"", u"http://h/?a=1", u"http://h/?a=1", 0},
        {u"", u"?", u"", 0},
        {u"", u"?V?B" + longAddress, longAddress + u"?version=5.03", 1},
        {u"", u"?V?B" + fitting, fitting + u"?version=5.03&build=1014", 2},
    };
    for (const ExpandCase& c : cases) {
        osText = c.os.c_str();
        char16_t buf[kWebLinkCapacity];
        // The template is expanded in place, so the buffer needs the full capacity even when the
        // template is short.
        WStrCopyBounded(buf, c.tmpl.c_str(), kWebLinkCapacity);
        EXPECT_EQ(WebLinkExpand(buf), c.added) << c.tmpl.size();
        EXPECT_EQ(std::u16string(buf), c.address) << c.tmpl.size();
        EXPECT_LE(WStrLen(buf), kWebLinkCapacity - 1);
    }
    // osText pointed into the rows of this test, which end with it.
    osText = u"";
}

TEST(WebLinks, KeyValuesRejectUnknownCodes) {
    char16_t out[kWebLinkKeyCapacity];
    EXPECT_TRUE(WebLinkKeyValue(out, 4));
    EXPECT_EQ(std::u16string(out), u"build=1014");
    EXPECT_FALSE(WebLinkKeyValue(out, 5));
    // A refused code also empties the buffer, so build=1014 from the call before does not linger.
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(WebLinkKeyValue(out, -1));
}

std::vector<std::u16string> openedLinks;
std::vector<int> openedOrigins;
int openResult = 0;
// Notes link and origin and returns the scripted result. A null link is noted as (null), since a
// string cannot be built from a null pointer.
int recordOpen(const char16_t*, const char16_t* link, int origin) {
    openedLinks.emplace_back(link ? link : u"(null)");
    openedOrigins.push_back(origin);
    return openResult;
}

TEST(WebLinks, OpenByIdShowsTheDispatchersCode) {
    ServiceLog().Clear();
    ShellServicesGuard shell(RecordingShellServices());
    shell.record().UiOpenUrl = recordOpen;
    // The scripted result decides the dialog: 404 and 403 must show one, 0 and 105 none. Item 0
    // still reaches the opener, with an empty link.
    const struct {
        int item;
        int result;
        const char16_t* link;
        size_t dialogs;
    } cases[] = {
        {29, 0, u"help://Reference Center/windows_advprefs_export.htm", 0},
        {1, 404, u"help://Reference Center/index.html", 1},
        {66, 105, u"help://Learning Center/index2.html", 0},
        {0, 403, u"", 1},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the dialogs counted below belong to this item alone.
        ServiceLog().Clear();
        openedLinks.clear();
        openedOrigins.clear();
        openResult = c.result;
        WebLinkOpenById(c.item);
        ASSERT_EQ(openedLinks.size(), 1u) << c.item;
        EXPECT_EQ(openedLinks[0], c.link) << c.item;
        EXPECT_EQ(openedOrigins[0], kLinkOriginLocal);
        EXPECT_EQ(ServiceLog().Calls("UiErrorDialog").size(), c.dialogs) << c.item;
    }
    // The shell's web entries are templates: opened, they arrive expanded.
    char16_t buf[kWebLinkCapacity];
    StrGroupLoadW(22, 29, buf, kWebLinkCapacity);
    openedLinks.clear();
    openResult = 0;
    EXPECT_EQ(WebLinkOpen(buf), 0);
    ASSERT_EQ(openedLinks.size(), 1u);
    EXPECT_EQ(openedLinks[0],
              u"https://www.dorvane-hr.example/info/download?version=5.03&build=1014");
    WebLinkTemplate(buf, 64);
    const std::u16string library(buf);
    const std::u16string query = u"/dorvane-link/?t=" + std::u16string(64, u'X');
    // With a library shorter than query the unsigned difference below would wrap and substr would
    // throw.
    ASSERT_GE(library.size(), query.size());
    EXPECT_EQ(library.substr(library.size() - query.size()), query);
}

}  // namespace
