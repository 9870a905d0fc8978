// The command line and the start-up values it decides.
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

AppCommandLine parse(std::vector<const char*> args) {
    args.insert(args.begin(), "dorvane");
    AppCommandLine info;
    AppParseCommandLine(int(args.size()), args.data(), &info);
    return info;
}

std::string valueOf(const AppCommandLine& info, const char* name) {
    const std::string* v = AppCmdLineValue(info, name);
    return v ? *v : "<none>";
}

TEST(AppStartup, CommandLineTable) {
    struct Case {
        std::vector<const char*> args;
        const char* tools;
        const char* pref;
        const char* folder;
        bool ma, md;
        std::vector<std::string> documents;
    };
    const Case cases[] = {
        {{"-t", "DIR", "doc.dvn"}, "DIR", "<none>", "<none>", false, false, {"doc.dvn"}},
        {{"-ma", "doc"}, "<none>", "<none>", "<none>", true, false, {"doc"}},
        {{"-PREF", "p"}, "<none>", "p", "<none>", false, false, {}},
        // A value switch without its value is ignored, never "TRUE".
        {{"-pref"}, "<none>", "<none>", "<none>", false, false, {}},
        {{"-f"}, "<none>", "<none>", "<none>", false, false, {}},
        {{"-pref", "-md", "a.dvn"}, "<none>", "<none>", "<none>", false, true, {"a.dvn"}},
        // A slash begins a path here, not a switch.
        {{"/home/u/a.dvn"}, "<none>", "<none>", "<none>", false, false, {"/home/u/a.dvn"}},
        {{"-MD", "-f", "/tmp/x", "b.dvn", "c.dvn"},
         "<none>",
         "<none>",
         "/tmp/x",
         false,
         true,
         {"b.dvn", "c.dvn"}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* a : c.args) trace += std::string(a) + " ";
        SCOPED_TRACE(trace);
        const AppCommandLine info = parse(c.args);
        EXPECT_EQ(valueOf(info, "t"), c.tools);
        EXPECT_EQ(valueOf(info, "pref"), c.pref);
        EXPECT_EQ(valueOf(info, "f"), c.folder);
        EXPECT_EQ(AppCmdLineHasSwitch(info, "ma") != 0, c.ma);
        EXPECT_EQ(AppCmdLineHasSwitch(info, "md") != 0, c.md);
        EXPECT_EQ(info.documents, c.documents);
    }
}

TEST(AppStartup, ArgumentBytesReadAsUtf8) {
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"trokut.dvn", "trokut.dvn"},
        {"\xC4\x8D"
         "a\xC4\x91.dvn",
         "\xC4\x8D"
         "a\xC4\x91.dvn"},                                         // čađ.dvn, whole
        {"\xE9t.dvn", "\xEF\xBF\xBDt.dvn"},                        // Latin-1 é
        {"a\xC4", "a\xEF\xBF\xBD"},                                // cut at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // an emoji, whole
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AppUtf8Lossy(c.bytes), c.text) << c.bytes;
}

TEST(AppStartup, ArgumentsAreTakenFromTheirBytesWithoutTheToolkitsOptions) {
    // The toolkit was handed a stand-in for the Latin-1 name it could not convert, converted the
    // Croatian one its own way under a C locale, and took "--display :1" as its own option.
    const std::vector<std::string> raw = {"dorvane",   "--display",    ":1",
                                          "\xE9t.dvn", "\xC4\x8D.dvn", "-ma"};
    const std::vector<std::wstring> converted = {
        L"dorvane", L"--display", L":1", L"dorvane-unreadable-argument-3", L"??.dvn", L"-ma"};
    EXPECT_EQ(AppArgsFromRaw(raw, converted,
                             {L"dorvane", L"dorvane-unreadable-argument-3", L"??.dvn", L"-ma"}),
              (std::vector<std::string>{"dorvane", "\xEF\xBF\xBDt.dvn", "\xC4\x8D.dvn", "-ma"}));
    // A name that reads like a stand-in is taken in its order, as any other.
    EXPECT_EQ(
        AppArgsFromRaw(
            {"dorvane", "\xE9", "dorvane-unreadable-argument-1"},
            {L"dorvane", L"dorvane-unreadable-argument-1", L"dorvane-unreadable-argument-1"},
            {L"dorvane", L"dorvane-unreadable-argument-1", L"dorvane-unreadable-argument-1"}),
        (std::vector<std::string>{"dorvane", "\xEF\xBF\xBD", "dorvane-unreadable-argument-1"}));
    // Arguments that are not the ones the toolkit was given: none, so the caller keeps its own.
    EXPECT_TRUE(AppArgsFromRaw({"dorvane"}, {L"dorvane"}, {L"dorvane", L"b.dvn"}).empty());
    EXPECT_TRUE(AppArgsFromRaw({}, {}, {L"dorvane"}).empty());
}

TEST(AppStartup, FolderSwitchesFillTheProgramWideValues) {
    ToolsFolderPath[0] = 0;
    FileDialogFolder.clear();
    AppApplyFolderSwitches(parse({"-t", "/opt/tools", "-f", "/home/u/docs"}));
    EXPECT_STREQ(ToolsFolderPath, "/opt/tools");
    EXPECT_EQ(FileDialogFolder, "/home/u/docs/");
    AppApplyFolderSwitches(parse({"-f", "/home/u/"}));
    EXPECT_EQ(FileDialogFolder, "/home/u/");
    // A tools folder that does not fit the buffer leaves the previous one.
    const std::string tooLong(kToolsFolderBytes, 'a');
    AppApplyFolderSwitches(parse({"-t", tooLong.c_str()}));
    EXPECT_STREQ(ToolsFolderPath, "/opt/tools");
    ToolsFolderPath[0] = 0;
    FileDialogFolder.clear();
}

TEST(AppStartup, MaximizeSettingsTable) {
    const std::string one = "1", zero = "0", other = "x";
    const std::string* stored[] = {&one, &zero, &other, nullptr};
    const char* storedName[] = {"1", "0", "x", "missing"};
    const std::vector<const char*> flags[] = {{}, {"-ma"}, {"-md"}};
    const char* flagName[] = {"none", "-ma", "-md"};
    // Expected {documents, application} per stored value (both settings stored alike) and flag.
    const int expected[4][3][2] = {
        {{1, 1}, {1, 1}, {1, 1}},
        {{0, 0}, {0, 1}, {1, 0}},
        {{1, 0}, {1, 1}, {1, 0}},
        {{1, 0}, {1, 1}, {1, 0}},
    };
    for (int s = 0; s < 4; ++s) {
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(std::string(storedName[s]) + " " + flagName[f]);
            const AppStartValues v = AppDecideStartValues(parse(flags[f]), stored[s], stored[s]);
            EXPECT_EQ(v.maximizeDocuments, expected[s][f][0]);
            EXPECT_EQ(v.maximizeApplication, expected[s][f][1]);
            // What is written at exit reads back as the value in effect.
            const std::string written = AppMaximizeSettingText(v.maximizeDocuments);
            EXPECT_EQ(AppReadMaximizeSetting(&written, 1 - v.maximizeDocuments),
                      v.maximizeDocuments);
        }
    }
}

}  // namespace
