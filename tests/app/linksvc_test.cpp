// Links, help and launching: the URL path rules, file addresses as local paths, the desktop
// opener (a stub "xdg-open" on PATH records its argument vector), the link dispatcher with a
// recording launcher and recording document services, and the built help folder.
#include "app/linksvc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/link.h"
#include "docfile/rdb.h"
#include "docfile/stream.h"
#include "draw/pixbuf.h"
#include "kernel/alert.h"
#include "kernel/deferred.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "kernel/sketch.h"
#include "plat/emf.h"
#include "plat/fileio.h"
#include "plat/launch.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/fake_services.h"
#include "tests/support/loopback_http.h"
#include "tests/support/test_paths.h"
#include "tools/command.h"

namespace {

namespace fs = std::filesystem;

std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
std::string N(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}
// UTF-8 to UTF-16, for names beyond ASCII.
std::u16string Wide(const std::string& s) {
    std::vector<char16_t> out(s.size() + 1);
    EXPECT_TRUE(plat::Utf8PathToWide(s, out.data(), out.size())) << s;
    return out.data();
}

// A fresh folder under the test output, removed at the end.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name) {
        path = fs::path(dvtest::OutputDir()) / ("links_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

void writeFile(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    else
        fs::permissions(path,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::remove);
}

// ---- UrlPathCheck

TEST(UrlPathCheck, DotStepsCollapseWithinTheRoot) {
    const struct {
        const char* url;
        int code;
        const char* result;  // when code is 0
    } cases[] = {
        {"file:///D:/a/../b", 0, "file:///D:/b"},
        {"file:///D:/a/./b", 0, "file:///D:/a/b"},
        {"a/../../b", 403, nullptr},
        {"a/../b", 0, "b"},
        {"file:///D:/a/../../b", 403, nullptr},
        {"file:///a/../../b", 403, nullptr},
        {"http://h/a/../../x", 403, nullptr},
        {"http://h/../x", 403, nullptr},
        {"http://h/a/b/../c", 0, "http://h/a/c"},
        {"http://h/..x/a", 0, "http://h/..x/a"},
        {"http://h/a/..x", 0, "http://h/a/..x"},
        {"http://h/a/./", 0, "http://h/a/"},
        {"http://h/a/.", 0, "http://h/a/"},
        {"http://h/a/b/..", 0, "http://h/a/"},
        {"http://h/./", 0, "http://h/"},
        {"http://h/a/../b?x=/../../y#/..", 0, "http://h/b?x=/../../y#/.."},
        {"file:///tmp//a", 0, "file:///tmp//a"},
        {"", 0, ""},
        {"..", 403, nullptr},
        {"/a/../..", 403, nullptr},
    };
    for (const auto& c : cases) {
        std::u16string url = U(c.url);
        url.push_back(0);
        EXPECT_EQ(UiCheckUrlPath(url.data()), c.code) << c.url;
        if (c.code == 0) {
            EXPECT_EQ(N(std::u16string(url.c_str())), c.result) << c.url;
        }
    }
}

// ---- UiUrlToPath

TEST(UrlPathCheck, FileAddressesBecomeDecodedLocalPaths) {
    const struct {
        const char* url;
        bool ok;
        const char* path;
    } cases[] = {
        {"file:///tmp/a%20b", true, "/tmp/a b"},
        {"FILE://localhost/x", true, "/x"},
        {"file://LocalHost/x/y.dvn", true, "/x/y.dvn"},
        {"file:///tmp/%C5%A1.dvn", true, "/tmp/\xC5\xA1.dvn"},
        {"file://host/x", false, nullptr},
        {"http://h/x", false, nullptr},
        {"file:///tmp/%2e%2e/etc/passwd", false, nullptr},
        {"file:///tmp/../x", false, nullptr},
        {"file:///tmp/a%00b", false, nullptr},
        {"file:///tmp/a%zz", false, nullptr},
        {"file:///tmp/a%2", false, nullptr},
        {"file:///tmp/%FF", false, nullptr},
        {"file://", false, nullptr},
    };
    for (const auto& c : cases) {
        char out[64] = "unset";
        EXPECT_EQ(UiUrlToPath(U(c.url).c_str(), out, sizeof out), c.ok) << c.url;
        if (c.ok) {
            EXPECT_STREQ(out, c.path) << c.url;
        }
    }
    // The caller's capacity decides: "/tmp/ab" needs 8 bytes.
    char small[8];
    EXPECT_TRUE(UiUrlToPath(u"file:///tmp/ab", small, 8));
    EXPECT_FALSE(UiUrlToPath(u"file:///tmp/abc", small, 8));
    // No fixed limit of the old path length.
    std::string longName(600, 'n');
    std::vector<char> big(1024);
    ASSERT_TRUE(UiUrlToPath(U("file:///" + longName).c_str(), big.data(), big.size()));
    EXPECT_EQ(std::string(big.data()), "/" + longName);
}

// ---- ShellLauncher: the real opener, with a stub "xdg-open" first on PATH

class ShellLauncher : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = getenv("PATH");
        oldPath = old ? old : "";
        record = dir.path / "argv.txt";
        // Each argument on a line of its own, after a count.
        // It answers with the status DV_TEST_OPENER_EXIT names (0 when unset).
        writeFile(dir.path / "bin" / "xdg-open",
                  "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >> '" +
                      record.string() + "'\nexit ${DV_TEST_OPENER_EXIT:-0}\n",
                  true);
        setenv("PATH", (dir.path / "bin").c_str(), 1);
        ShellLauncherInstall(nullptr);
        ModuleFolderOverride(dir.str().c_str());
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("DV_TEST_OPENER_EXIT");
        ModuleFolderOverride(nullptr);
        waitChildren();
        // The failures the opener queued for the user are dropped with the test.
        DeferredCallFlushAll();
    }
    // Runs the child watches until every opener started has ended and been reaped.
    static void waitChildren() {
        for (int i = 0; i < 500 && plat::ChildrenWatched() > 0; ++i) {
            plat::ChildWatchDispatch();
            if (plat::ChildrenWatched() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::vector<std::string> recorded() {
        waitChildren();
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    TempDir dir{"launcher"};
    fs::path record;
    std::string oldPath;
};

TEST_F(ShellLauncher, AnAddressIsOneArgumentAndNeverAShellLine) {
    ASSERT_TRUE(UiShellOpenUrl(u"http://h/a b;rm -rf x"));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1", "http://h/a b;rm -rf x"}));
    EXPECT_EQ(plat::ChildrenWatched(), 0) << "the opener was reaped";
    fs::remove(record);
    ASSERT_TRUE(UiShellOpenUrl(u"mailto:ana@h.example?subject=$(id)"));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1", "mailto:ana@h.example?subject=$(id)"}));
}

TEST_F(ShellLauncher, FileAddressesOpenOnlyPlainFilesAndFolders) {
    writeFile(dir.path / "doc page.html", "<p>x</p>");
    writeFile(dir.path / "run.sh", "#!/bin/sh\n", true);
    fs::create_symlink(dir.path / "run.sh", dir.path / "link.txt");
    const std::string base = "file://" + dir.str();
    EXPECT_FALSE(UiShellOpenUrl(U(base + "/run.sh").c_str()));
    EXPECT_FALSE(UiShellOpenUrl(U(base + "/link.txt").c_str())) << "a link to a program";
    EXPECT_FALSE(UiShellOpenUrl(U(base + "/missing.html").c_str()));
    EXPECT_FALSE(UiShellOpenUrl(U(base + "/a/../../x").c_str()));
    EXPECT_FALSE(UiShellOpenUrl(u"file://elsewhere/etc/hosts"));
    EXPECT_FALSE(UiShellOpenUrl(u"javascript:alert(1)"));
    EXPECT_FALSE(UiShellOpenUrl(u"foo:bar"));
    EXPECT_TRUE(recorded().empty()) << "nothing refused was launched";
    ASSERT_TRUE(UiShellOpenUrl(U(base + "/doc%20page.html").c_str()));
    EXPECT_EQ(recorded(), (std::vector<std::string>{"1", dir.str() + "/doc page.html"}));
    ASSERT_TRUE(UiShellOpenUrl(U(base + "/").c_str()));
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"1", dir.str() + "/doc page.html", "1", dir.str() + "/"}));
}

TEST_F(ShellLauncher, HelpViewerAddressesMapToTheHelpFolder) {
    writeFile(dir.path / "Dorvane Help" / "Reference Center" / "keyboard.htm", "<p>k</p>");
    EXPECT_TRUE(UiShellOpenUrl(u"ms-its:Dorvane.chm::/Reference Center/keyboard.htm"));
    EXPECT_FALSE(UiShellOpenUrl(u"ms-its:Dorvane.chm::/Reference Center/none.htm"));
    EXPECT_FALSE(UiShellOpenUrl(u"ms-its:Dorvane.chm::/../argv.txt"));
    EXPECT_FALSE(UiShellOpenUrl(u"MS-ITS:Dorvane.chm::/Reference Center/keyboard.htm"));
    EXPECT_EQ(recorded(), (std::vector<std::string>{
                              "1", dir.str() + "/Dorvane Help/Reference Center/keyboard.htm"}));
}

TEST_F(ShellLauncher, WithoutAnOpenerNothingOpens) {
    setenv("PATH", (dir.path / "empty").c_str(), 1);
    EXPECT_FALSE(UiShellOpenUrl(u"http://h/a"));
    // The failed start is told once, by the launcher: the dispatcher's answer asks for no alert.
    EXPECT_EQ(::LinkDispatch(nullptr, u"http://h/a", kLinkOriginLocal), 105);
    EXPECT_EQ(plat::ChildrenWatched(), 0);
}

// The error dialogs the kernel's deferred calls show: caption and text.
std::vector<std::pair<std::u16string, std::u16string>> shownErrors;
int recordErrorDialog(int, const char16_t* text, const char16_t* caption, int, int) {
    shownErrors.push_back({caption ? caption : u"", text ? text : u""});
    return 1;
}

// Runs the queued deferred calls (as the idle pass does) and answers the error dialogs they
// showed.
std::vector<std::pair<std::u16string, std::u16string>> errorsShown() {
    shownErrors.clear();
    for (int i = 0; i < 20 && DeferredCallPending(); ++i) DeferredCallRunHead();
    return shownErrors;
}

// The opener is watched from its start: an exit status other than 0, or no opener at all, is told
// once, with alert 403's caption; for a page of the help folder the text names the page's title
// and its full path, for an address it is alert 403's own. A status of 0 tells nothing. Every
// child is reaped.
TEST_F(ShellLauncher, AFailingOpenerIsToldOnceNamingTheHelpPage) {
    ShellServicesGuard shell{*ShellServicesDefault()};
    shell.record().UiErrorDialog = recordErrorDialog;
    writeFile(dir.path / "Dorvane Help" / "Reference Center" / "tools.htm",
              "<!DOCTYPE html><html lang=\"hr\"><head><meta charset=\"utf-8\"><title>Alati &amp; "
              "tipke</title></head><body></body></html>");
    const std::string page =
        fs::canonical(dir.path).string() + "/Dorvane Help/Reference Center/tools.htm";
    const std::u16string told =
        u"Stranica pomoći „Alati & tipke“ ne može se otvoriti jer nije "
        u"pronađen web-preglednik. Otvorite datoteku u pregledniku: " +
        Wide(page);
    const std::u16string caption = u"Poveznica nije uspjela";
    const struct {
        const char* exit;  // null: no opener on PATH
        bool told;
    } cases[] = {{"0", false}, {"3", true}, {"4", true}, {nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit ? c.exit : "absent");
        if (c.exit) {
            setenv("DV_TEST_OPENER_EXIT", c.exit, 1);
            setenv("PATH", (dir.path / "bin").c_str(), 1);
        } else {
            setenv("PATH", (dir.path / "empty").c_str(), 1);
        }
        const int code =
            ::LinkDispatch(nullptr, u"help://Reference Center/tools.htm", kLinkOriginLocal);
        EXPECT_EQ(code, c.exit ? 0 : 105)
            << "a failed start is told by the opener, not by the caller";
        waitChildren();
        EXPECT_EQ(plat::ChildrenWatched(), 0);
        const auto errors = errorsShown();
        if (c.told) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].first, caption);
            EXPECT_EQ(errors[0].second, told);
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
    // An address that the opener cannot show gets alert 403's own text.
    setenv("PATH", (dir.path / "bin").c_str(), 1);
    setenv("DV_TEST_OPENER_EXIT", "3", 1);
    EXPECT_EQ(::LinkDispatch(nullptr, u"https://h.example/x", kLinkOriginLocal), 0);
    waitChildren();
    const auto errors = errorsShown();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].second, u"URL nije moguće otvoriti u pregledniku.");
}

// ---- LinkDispatch: a recording launcher and recording document services

std::vector<std::string> launched;
int recordLaunch(const char* argument, const char16_t*) {
    launched.emplace_back(argument);
    return 0;
}

std::vector<std::string> openedPaths;
int recordOpenFile(const char* path) {
    openedPaths.emplace_back(path);
    return 0;
}

struct StreamOpen {
    std::string body;
    std::u16string title;
};
std::vector<StreamOpen> streamOpens;
int recordOpenStream(int16_t stream, const char16_t* title) {
    uint32_t length = 0;
    void* block = StreamCloseMemory(stream, &length);
    streamOpens.push_back({std::string(static_cast<char*>(block), length), title});
    KernelFree(block);
    return 0;
}

int noPath(DocRecord*, char16_t* out, int capacity) {
    if (capacity > 0) out[0] = 0;
    return 0;
}

std::vector<std::u16string> takenNames;
int nameFree(const char16_t* name) {
    for (const auto& n : takenNames)
        if (n == name) return 0;
    return 1;
}

class LinkDispatch : public StreamTest {
  protected:
    void SetUp() override {
        StreamTest::SetUp();
        setenv("no_proxy", "*", 1);
        launched.clear();
        openedPaths.clear();
        streamOpens.clear();
        takenNames.clear();
        previous = ShellLauncherInstall(recordLaunch);
        previousDocuments = LinkDocumentsInstall(&recording);
        shell.record().UiIsFileNameFree = nameFree;
        ModuleFolderOverride(dir.str().c_str());
    }
    void TearDown() override {
        ShellLauncherInstall(previous);
        LinkDocumentsInstall(previousDocuments);
        ModuleFolderOverride(nullptr);
        StreamTest::TearDown();
    }
    std::u16string Url(const std::string& path) { return server.Url(U(path)); }

    ShellServicesGuard shell{*ShellServicesDefault()};
    ShellLaunchFn previous = nullptr;
    LinkDocuments recording{noPath, recordOpenFile, recordOpenStream, nullptr};
    const LinkDocuments* previousDocuments = nullptr;
    TempDir dir{"dispatch"};
    LoopbackHttp server;
};

TEST_F(LinkDispatch, LocalDocumentsOpenThroughTheApplication) {
    const std::string url = "file://" + dir.str() + "/a%20b.dvn";
    EXPECT_EQ(::LinkDispatch(nullptr, U(url).c_str(), kLinkOriginLocal), 0);
    EXPECT_EQ(openedPaths, (std::vector<std::string>{dir.str() + "/a b.dvn"}));
    // Beside the program.
    EXPECT_EQ(::LinkDispatch(nullptr, u"sketchapp://primjeri/k.dvn", kLinkOriginLocal), 0);
    EXPECT_EQ(openedPaths.back(), dir.str() + "/primjeri/k.dvn");
    // Above the root, or on another host: refused, nothing downloaded.
    EXPECT_EQ(::LinkDispatch(nullptr, u"file:///a/../../x.dvn", kLinkOriginLocal), 403);
    EXPECT_EQ(::LinkDispatch(nullptr, u"file://host/x.dvn", kLinkOriginLocal), 403);
    EXPECT_EQ(openedPaths.size(), 2u);
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(LinkDispatch, DownloadedDocumentsAreTitledByTheDisplayName) {
    server.Route("/d/krug.dvn", LoopbackRoute::Body(200, "DVN-BYTES"));
    const std::u16string url = Url("/d/krug.dvn");
    takenNames = {u"Krug.dvn"};
    const struct {
        const char16_t* displayName;
        const char16_t* title;
    } cases[] = {
        {u"Moj krug.dvn", u"Moj krug.dvn"},  // free: kept as given
        {u"Krug.dvn", u"Krug"},              // taken: the extension cut
        {nullptr, u"krug.dvn"},              // the address's leaf (DocNameFromPath)
    };
    for (const auto& c : cases) {
        streamOpens.clear();
        ASSERT_EQ(::LinkDispatch(c.displayName, url.c_str(), kLinkOriginRemote), 0);
        ASSERT_EQ(streamOpens.size(), 1u);
        EXPECT_EQ(streamOpens[0].body, "DVN-BYTES");
        EXPECT_EQ(streamOpens[0].title, c.title);
    }
    // A display name longer than 126 characters is cut.
    streamOpens.clear();
    const std::u16string longName(200, u'x');
    ASSERT_EQ(::LinkDispatch(longName.c_str(), url.c_str(), kLinkOriginLocal), 0);
    EXPECT_EQ(streamOpens[0].title, std::u16string(126, u'x'));
    // A failing download returns its code and opens nothing.
    streamOpens.clear();
    EXPECT_NE(::LinkDispatch(nullptr, Url("/d/none.dvn").c_str(), kLinkOriginLocal), 0);
    EXPECT_TRUE(streamOpens.empty());
    EXPECT_TRUE(openedPaths.empty());
}

// The descriptions of the collections handed to the browser.
std::vector<std::u16string> browsed;

TEST_F(LinkDispatch, CollectionsAreReadAndHandedOn) {
    browsed.clear();
    server.Route("/c/popis.rdb",
                 LoopbackRoute::Body(200,
                                     "[CollectionInfo]\nDescription=Primjeri\n[Document]\n"
                                     "URL=a.dvn\n"));
    // Headless no browser shows it: 105.
    EXPECT_EQ(::LinkDispatch(nullptr, Url("/c/popis.rdb").c_str(), kLinkOriginRemote), 105);
    // The browser takes the record over and answers for the link.
    recording.browseCollection = [](Collection* c) {
        browsed.push_back(c->description ? c->description : u"");
        RdbFreeCollection(c);
        return 0;
    };
    EXPECT_EQ(::LinkDispatch(nullptr, Url("/c/popis.rdb").c_str(), kLinkOriginRemote), 0);
    EXPECT_EQ(browsed, std::vector<std::u16string>{u"Primjeri"});
    EXPECT_EQ(server.Requests().size(), 2u);
    // A local index is read from its file; a missing one gives the stream's code.
    writeFile(dir.path / "popis.rdb", "[CollectionInfo]\nDescription=Lokalno\n");
    EXPECT_EQ(
        ::LinkDispatch(nullptr, U("file://" + dir.str() + "/popis.rdb").c_str(), kLinkOriginLocal),
        0);
    EXPECT_NE(
        ::LinkDispatch(nullptr, U("file://" + dir.str() + "/none.rdb").c_str(), kLinkOriginLocal),
        0);
    EXPECT_EQ(browsed, (std::vector<std::u16string>{u"Primjeri", u"Lokalno"}));
    EXPECT_TRUE(openedPaths.empty());
    EXPECT_TRUE(streamOpens.empty());
}

TEST_F(LinkDispatch, HelpAddressesOpenTheHelpFoldersPage) {
    EXPECT_EQ(::LinkDispatch(nullptr, u"help://Reference Center/keyboard.htm", kLinkOriginLocal),
              416)
        << "no help folder";
    writeFile(dir.path / "Dorvane Help" / "Reference Center" / "keyboard.htm", "<p>k</p>");
    EXPECT_EQ(::LinkDispatch(nullptr, u"help://Reference Center/keyboard.htm", kLinkOriginLocal),
              0);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0],
              fs::canonical(dir.path).string() + "/Dorvane Help/Reference Center/keyboard.htm");
    // A missing page is refused, not handed on.
    EXPECT_EQ(::LinkDispatch(nullptr, u"help://Reference Center/none.htm", kLinkOriginLocal), 403);
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(LinkDispatch, RemoteLinksMayNotReachFilesOrUnknownSchemes) {
    writeFile(dir.path / "page.html", "<p>p</p>");
    const std::u16string local = U("file://" + dir.str() + "/page.html");
    const struct {
        const char16_t* link;
        int origin;
        int code;
        const char* launched;  // null: nothing
    } cases[] = {
        {local.c_str(), kLinkOriginRemote, 403, nullptr},
        {u"FILE:///etc/hosts", kLinkOriginRemote, 403, nullptr},
        {u"foo:bar", kLinkOriginRemote, 403, nullptr},
        {u"javascript:alert(1)", kLinkOriginRemote, 403, nullptr},
        {u"javascript:alert(1)", kLinkOriginLocal, 403, nullptr},
        {u"foo:bar", kLinkOriginLocal, 403, nullptr},
        {u"mailto:ana@h.example", kLinkOriginRemote, 0, "mailto:ana@h.example"},
        {u"https://h.example/x", kLinkOriginRemote, 0, "https://h.example/x"},
        {local.c_str(), kLinkOriginLocal, 0, "page.html"},
    };
    for (const auto& c : cases) {
        launched.clear();
        EXPECT_EQ(::LinkDispatch(nullptr, c.link, c.origin), c.code) << N(c.link);
        if (c.launched) {
            ASSERT_EQ(launched.size(), 1u) << N(c.link);
            EXPECT_NE(launched[0].find(c.launched), std::string::npos) << launched[0];
        } else {
            EXPECT_TRUE(launched.empty()) << N(c.link);
        }
    }
    EXPECT_TRUE(openedPaths.empty());
}

// A Java program, or its web launcher, would run under the desktop's opener: refused as programs
// are, whatever the case of its name; the same bytes under an archive's name open as a file.
TEST_F(LinkDispatch, JavaProgramsAreRefusedLikePrograms) {
    // A Java archive: a zip file whose first entry is its manifest.
    const std::string jar = std::string("PK\x03\x04\x14\x00\x08\x08", 8) + std::string(10, '\0') +
                            "META-INF/MANIFEST.MFMain-Class: Igra\n";
    const std::string jnlp =
        "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\" codebase=\"http://h.example/\">\n"
        "<application-desc main-class=\"Igra\"/>\n</jnlp>\n";
    const struct {
        const char* name;
        const std::string* bytes;
        int code;
    } cases[] = {
        {"igra.jar", &jar, 403},   {"IGRA.JAR", &jar, 403},   {"igra.Jar", &jar, 403},
        {"igra.jnlp", &jnlp, 403}, {"IGRA.JNLP", &jnlp, 403}, {"arhiva.zip", &jar, 0},
    };
    for (const auto& c : cases) {
        writeFile(dir.path / c.name, *c.bytes);
        launched.clear();
        const std::u16string url = U("file://" + dir.str() + "/" + c.name);
        EXPECT_EQ(::LinkDispatch(nullptr, url.c_str(), kLinkOriginLocal), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(launched, (std::vector<std::string>{dir.str() + "/" + c.name}));
        } else {
            EXPECT_TRUE(launched.empty()) << c.name;
        }
    }
    EXPECT_TRUE(openedPaths.empty());
}

// The online library's command with an id of 90 Croatian letters, each escaped in three bytes:
// the browser gets the whole address, and no alert (least of all one about memory) is shown.
TEST_F(LinkDispatch, ALongOnlineLibraryIdOpensItsWholeAddress) {
    static const std::u16string id = [] {
        std::u16string s;
        for (int i = 0; i < 18; ++i) s += u"čćžšđ";
        return s;
    }();
    ASSERT_EQ(id.size(), 90u);
    CommandServices asking = *CommandServicesDefault();
    asking.UiAskLibraryId = [](char16_t* out) {
        std::copy(id.begin(), id.end(), out);
        out[id.size()] = 0;
        return 1;
    };
    const CommandServices* previousCommands = CommandServicesInstall(&asking);
    shell.record().UiErrorDialog = recordErrorDialog;
    shownErrors.clear();
    CmdOpenOnlineLibrary(0);
    const auto told = shownErrors;
    CommandServicesInstall(previousCommands);
    // UTF-8 of č ć ž š đ: C4 8D, C4 87, C5 BE, C5 A1, C4 91.
    std::string expected = "https://knjiznica.dorvane.example/dorvane-link/?t=";
    for (int i = 0; i < 18; ++i) expected += "%C4%8D%C4%87%C5%BE%C5%A1%C4%91";
    EXPECT_EQ(launched, std::vector<std::string>{expected});
    EXPECT_TRUE(told.empty()) << N(told.front().second);
    EXPECT_TRUE(errorsShown().empty());
}

TEST_F(LinkDispatch, TheShellRecordAndTheToolsRecordDispatch) {
    // The default shell record's UiOpenUrl is the dispatcher.
    EXPECT_EQ(UiOpenUrl(nullptr, u"https://h.example/a", kLinkOriginLocal), 0);
    EXPECT_EQ(launched, (std::vector<std::string>{"https://h.example/a"}));
    // The tools record's one-argument opener forwards as one of the program's own addresses, and
    // the shell's answer comes back as it is (105: cancelled).
    EXPECT_EQ(CommandServicesDefault()->UiOpenUrl(u"https://h.example/b"), 0);
    EXPECT_EQ(launched.back(), "https://h.example/b");
    {
        ShellServicesGuard cancelled{*ShellServicesDefault()};
        cancelled.record().UiOpenUrl = [](const char16_t*, const char16_t*, int origin) {
            return origin == kLinkOriginLocal ? 105 : 0;
        };
        EXPECT_EQ(CommandServicesDefault()->UiOpenUrl(u"https://h.example/c"), 105);
    }
    // The document folder comes from the shell's document path.
    DocRecord* doc = nullptr;
    ASSERT_EQ(DocCreate(&doc, nullptr), 0);
    DocRecord* const previousDoc = CurrentDoc;
    CurrentDoc = doc;
    EXPECT_EQ(::LinkDispatch(nullptr, u"sketchdoc://b.dvn", kLinkOriginLocal), 412)
        << "a document without a file has no folder";
    recording.documentPath = [](DocRecord*, char16_t* out, int capacity) {
        const std::u16string path = u"/home/ana/docs/a.dvn";
        if (int(path.size()) >= capacity) return 0;
        std::copy(path.begin(), path.end(), out);
        out[path.size()] = 0;
        return 1;
    };
    EXPECT_EQ(::LinkDispatch(nullptr, u"sketchdoc://slike/b.dvn", kLinkOriginLocal), 0);
    EXPECT_EQ(openedPaths, (std::vector<std::string>{"/home/ana/docs/slike/b.dvn"}));
    char16_t* base = UiLinkBaseFolder(doc);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(std::u16string(base), u"/home/ana/docs/");
    KernelFree(base);
    base = UiLinkBaseFolder(nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(N(base), dir.str() + "/");
    KernelFree(base);
    CurrentDoc = previousDoc;
    DocFree(doc);
}

// ---- LinkOutcome: what a link ends in, told by its answer and by what was launched

int alertsShown = 0;
int countAlert(int, const char16_t*, const char16_t*, int, int) {
    ++alertsShown;
    return 1;
}
// The open road as the application runs it: an existing file opens; a missing one is reported
// to the user once, and nothing opened.
int openRoad(const char* path) {
    if (!fs::exists(path)) {
        UiErrorDialog(0, u"Tražena datoteka nije pronađena.", u"Problem s datotekom", 0, 0);
        return 403;
    }
    openedPaths.emplace_back(path);
    return 0;
}

class LinkOpenResult : public LinkDispatch {
  protected:
    void SetUp() override {
        LinkDispatch::SetUp();
        alertsShown = 0;
        shell.record().UiErrorDialog = countAlert;
        LinkDocumentsInstall(&road);
    }
    LinkDocuments road{noPath, openRoad, recordOpenStream, nullptr};
    // A link to a missing local document answers 403 with the open road's one alert; an
    // existing one opens and answers 0.
    void expectLocalDocumentAnswers() {
        writeFile(dir.path / "krug.dvn", "DVN");
        const std::u16string existing = U("file://" + dir.str() + "/krug.dvn");
        const std::u16string missing = U("file://" + dir.str() + "/nema.dvn");
        EXPECT_EQ(::LinkDispatch(nullptr, existing.c_str(), kLinkOriginLocal), 0);
        EXPECT_EQ(openedPaths, (std::vector<std::string>{dir.str() + "/krug.dvn"}));
        EXPECT_EQ(alertsShown, 0);

        EXPECT_EQ(::LinkDispatch(nullptr, missing.c_str(), kLinkOriginLocal), 403);
        EXPECT_EQ(alertsShown, 1) << "the open road's alert";
        EXPECT_TRUE(launched.empty());

        // The kernel's callers (a link button, a menu's address) alert any failure they are given:
        // the one already told comes back as such, and nothing is shown twice.
        alertsShown = 0;
        const int code = UiOpenUrl(nullptr, missing.c_str(), kLinkOriginLocal);
        EXPECT_EQ(code, 105);
        AlertShowError(code, 0);
        EXPECT_EQ(alertsShown, 1);
        // A refused link is told by its caller alone.
        alertsShown = 0;
        const int refused = UiOpenUrl(nullptr, u"file:///a/../../x.dvn", kLinkOriginLocal);
        EXPECT_EQ(refused, 403);
        AlertShowError(refused, 0);
        EXPECT_EQ(alertsShown, 1);
        EXPECT_EQ(UiOpenUrl(nullptr, existing.c_str(), kLinkOriginLocal), 0);
    }
};

class LinkOutcome : public LinkOpenResult {};

TEST_F(LinkOutcome, AMissingLocalDocumentAnswers403WithOneAlert) {
    expectLocalDocumentAnswers();
}

// A local document opens through the application's open road; a local file goes to the desktop's
// opener only when the desktop would show it: a launcher entry, a script or a program is refused
// (403) whatever its name or execute bit says, and nothing is launched for it.
TEST_F(LinkOutcome, ProgramsAreRefusedDocumentsOpenOrAreLaunched) {
    writeFile(dir.path / "krug.dvn", "DVN");
    EXPECT_EQ(
        ::LinkDispatch(nullptr, U("file://" + dir.str() + "/krug.dvn").c_str(), kLinkOriginLocal),
        0);
    EXPECT_EQ(openedPaths, (std::vector<std::string>{dir.str() + "/krug.dvn"}));
    EXPECT_TRUE(launched.empty());

    // An ELF program without its execute bit, under its own name and under a harmless one.
    const auto copyProgram = [&](const char* name) {
        fs::copy_file("/bin/true", dir.path / name, fs::copy_options::overwrite_existing);
        fs::permissions(dir.path / name,
                        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::remove);
    };
    copyProgram("program");
    copyProgram("slika.pdf");
    writeFile(dir.path / "pokreni.desktop",
              "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c 'touch ran'\n");
    writeFile(dir.path / "POKRENI.DESKTOP", "[Desktop Entry]\nType=Application\nExec=true\n");
    writeFile(dir.path / "skripta.sh", "#!/bin/sh\ntouch ran\n");
    writeFile(dir.path / "skripta", "#!/bin/sh\ntouch ran\n");
    writeFile(dir.path / "bilješke.txt", "#!/usr/bin/python3\nprint(1)\n");
    writeFile(dir.path / "rad.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"pokreni.desktop", 403}, {"POKRENI.DESKTOP", 403}, {"skripta.sh", 403}, {"skripta", 403},
        {"bilješke.txt", 403},    {"program", 403},         {"slika.pdf", 403},  {"rad.pdf", 0},
    };
    for (const auto& c : cases) {
        launched.clear();
        const std::u16string url = U("file://" + dir.str() + "/") + Wide(c.name);
        EXPECT_EQ(::LinkDispatch(nullptr, url.c_str(), kLinkOriginLocal), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(launched, (std::vector<std::string>{dir.str() + "/" + c.name}));
        } else {
            EXPECT_TRUE(launched.empty()) << c.name;
        }
    }
    EXPECT_EQ(openedPaths.size(), 1u) << "only the document went to the open road";
}

// ---- LinkOpenResult: a local document link answers what the open road answered

TEST_F(LinkOpenResult, AMissingDocumentAnswers403WithOneAlert) {
    expectLocalDocumentAnswers();
}

// ---- ShellFileOps: the folders

TEST(ShellFileOps, HelpAndDataFoldersFollowTheInstall) {
    TempDir dir("folders");
    fs::create_directories(dir.path / "bin");
    ModuleFolderOverride((dir.path / "bin").c_str());
    // The build tree: the data sits beside the program.
    EXPECT_EQ(DataFolder(), (dir.path / "bin").string() + "/");
    EXPECT_EQ(HelpFolder(), (dir.path / "bin").string() + "/Dorvane Help/");
    EXPECT_EQ(HelpRootUrlMake(), nullptr) << "no help folder";
    char path[512];
    ASSERT_TRUE(UiHelpDocPath(path, sizeof path, "Primjeri alata.dvn"));
    EXPECT_EQ(std::string(path),
              (dir.path / "bin").string() + "/Pomoćni dokumenti/Primjeri alata.dvn");
    EXPECT_FALSE(UiHelpDocPath(path, 10, "x.dvn")) << "does not fit";
    // An install: the shared data folder wins.
    fs::create_directories(dir.path / "share" / "dorvane" / "Dorvane Help");
    const std::string shared = fs::canonical(dir.path / "share" / "dorvane").string() + "/";
    EXPECT_EQ(DataFolder(), shared);
    ASSERT_TRUE(UiHelpDocPath(path, sizeof path, "a.dvn"));
    EXPECT_EQ(std::string(path), shared + "Pomoćni dokumenti/a.dvn");
    char16_t* root = HelpRootUrlMake();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::u16string(root), u"file://" + U(shared) + u"Dorvane Help/");
    KernelFree(root);
    ModuleFolderOverride(nullptr);
    EXPECT_FALSE(ModuleFolder().empty());
    EXPECT_EQ(ModuleFolder().back(), '/');
}

TEST(ShellFileOps, KernelTextConvertsWithinTheBuffer) {
    char16_t buffer[kKernelWideCapacity];
    EXPECT_EQ(CodePageKernelToWide(buffer, "Kru\xC5\xBEnica"), 0);
    EXPECT_EQ(std::u16string(buffer), u"Kružnica");
    const std::string fits(259, 'a');
    EXPECT_EQ(CodePageKernelToWide(buffer, fits.c_str()), 0);
    EXPECT_EQ(std::u16string(buffer).size(), 259u);
    const std::string over(260, 'a');
    EXPECT_EQ(CodePageKernelToWide(buffer, over.c_str()), 32);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(CodePageKernelToWide(buffer, "a\xC5"), 32) << "a cut sequence";
    EXPECT_EQ(CodePageKernelToWide(buffer, "\xFF\xFE"), 32);
    EXPECT_EQ(CodePageKernelToWide(buffer, ""), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(ShellFileOps, FilesCopyIntoFoldersOverwriting) {
    TempDir dir("copy");
    writeFile(dir.path / "src.dvn", "first");
    fs::create_directories(dir.path / "to");
    const std::string to = (dir.path / "to").string();
    ASSERT_EQ(UiCopyFileToFolder("a.dvn", (dir.path / "src.dvn").c_str(), to.c_str()), 0);
    writeFile(dir.path / "src.dvn", "second");
    ASSERT_EQ(UiCopyFileToFolder("a.dvn", (dir.path / "src.dvn").c_str(), to.c_str()), 0);
    std::ifstream in(dir.path / "to" / "a.dvn");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "second");
    EXPECT_EQ(UiCopyFileToFolder("b.dvn", (dir.path / "none.dvn").c_str(), to.c_str()), 439);
    EXPECT_EQ(
        UiCopyFileToFolder("b.dvn", (dir.path / "src.dvn").c_str(), (dir.path / "nowhere").c_str()),
        439);
    // Any other failure: a folder where the copy would go.
    fs::create_directories(dir.path / "to" / "dir.dvn");
    EXPECT_EQ(UiCopyFileToFolder("dir.dvn", (dir.path / "src.dvn").c_str(), to.c_str()), 440);
}

TEST(ShellFileOps, ShortcutsResolveThroughLinks) {
    TempDir dir("links");
    writeFile(dir.path / "real" / "a.dvn", "x");
    fs::create_symlink(dir.path / "real", dir.path / "one");
    fs::create_symlink(dir.path / "one", dir.path / "two");
    fs::create_symlink(dir.path / "missing", dir.path / "dangling");
    const std::string real = fs::canonical(dir.path / "real" / "a.dvn").string();
    char out[1024];
    ASSERT_TRUE(WinResolveShortcut(out, sizeof out, (dir.path / "two" / "a.dvn").c_str()));
    EXPECT_EQ(std::string(out), real);
    EXPECT_FALSE(WinResolveShortcut(out, sizeof out, (dir.path / "dangling").c_str()));
    EXPECT_FALSE(WinResolveShortcut(out, real.size(), (dir.path / "two" / "a.dvn").c_str()))
        << "does not fit";
    // A ".lnk" name is an ordinary file.
    writeFile(dir.path / "b.lnk", "x");
    ASSERT_TRUE(WinResolveShortcut(out, sizeof out, (dir.path / "b.lnk").c_str()));
    EXPECT_EQ(std::string(out), fs::canonical(dir.path / "b.lnk").string());
}

// A metafile of a header and an end record: frame in 0.01 mm, reference device pixels and
// millimetres.
std::vector<BYTE> metafileBytes(RECT frame, SIZE device, SIZE millimetres) {
    std::vector<BYTE> b(88 + 20, 0);
    const auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
    };
    put(0, 1);  // the header record
    put(4, 88);
    put(24, uint32_t(frame.left));
    put(28, uint32_t(frame.top));
    put(32, uint32_t(frame.right));
    put(36, uint32_t(frame.bottom));
    put(40, 0x464D4520);  // " EMF"
    put(44, 0x10000);
    put(48, uint32_t(b.size()));
    put(52, 2);
    put(72, uint32_t(device.cx));
    put(76, uint32_t(device.cy));
    put(80, uint32_t(millimetres.cx));
    put(84, uint32_t(millimetres.cy));
    put(88, 14);  // the end record
    put(92, 20);
    put(100, 16);
    put(104, 20);
    return b;
}

TEST(ShellFileOps, MetafilePictureSizes) {
    const struct {
        const char* what;
        RECT frame;
        SIZE device, millimetres;
        int32_t target;
        int keep;
        BOOL ok;
        int32_t width, height;
    } cases[] = {
        // A 320 x 240 mm reference counts as 96 dots per inch, whatever its pixels say.
        {"reference at 96", {0, 0, 10000, 5000}, {1280, 960}, {320, 240}, 96, 0, TRUE, 400, 200},
        {"reference at 192", {0, 0, 10000, 5000}, {1280, 960}, {320, 240}, 192, 0, TRUE, 800, 400},
        {"reference kept", {0, 0, 10000, 5000}, {1280, 960}, {320, 240}, 192, 1, TRUE, 400, 200},
        {"other size at 96", {0, 0, 25400, 14300}, {1920, 1080}, {508, 286}, 96, 0, TRUE, 960, 540},
        {"other size at 48", {0, 0, 25400, 14300}, {1920, 1080}, {508, 286}, 48, 0, TRUE, 480, 270},
        {"other size kept", {0, 0, 25400, 14300}, {1920, 1080}, {508, 286}, 48, 1, TRUE, 960, 540},
        {"offset frame", {-500, -500, 9500, 4500}, {1280, 960}, {320, 240}, 96, 0, TRUE, 400, 200},
        {"zero millimetres", {0, 0, 10000, 5000}, {1280, 960}, {0, 240}, 96, 0, FALSE, 0, 0},
        {"zero device", {0, 0, 10000, 5000}, {1280, 0}, {320, 240}, 96, 0, FALSE, 0, 0},
        {"empty frame", {0, 0, 0, 5000}, {1280, 960}, {320, 240}, 96, 0, FALSE, 0, 0},
        {"beyond the largest side",
         {0, 0, 2000000000, 5000},
         {1280, 960},
         {320, 240},
         96,
         0,
         FALSE,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE> bytes = metafileBytes(c.frame, c.device, c.millimetres);
        HENHMETAFILE metafile = SetEnhMetaFileBits(UINT(bytes.size()), bytes.data());
        ASSERT_NE(metafile, nullptr);
        int32_t width = -1, height = -1;
        EXPECT_EQ(WinEmfPictureSize(metafile, &height, c.target, c.keep, &width), c.ok);
        if (c.ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        } else {
            EXPECT_EQ(width, -1);  // untouched
        }
        DeleteEnhMetaFile(metafile);
    }
    // A header cut short is no metafile; nothing to size.
    std::vector<BYTE> cut = metafileBytes({0, 0, 10000, 5000}, {1280, 960}, {320, 240});
    cut.resize(80);
    EXPECT_EQ(SetEnhMetaFileBits(UINT(cut.size()), cut.data()), nullptr);
    int32_t width = -1, height = -1;
    EXPECT_FALSE(WinEmfPictureSize(nullptr, &height, 96, 0, &width));
}

// ---- HelpFolder: every help address of the string table is a page of the built folder

TEST(HelpFolder, EveryHelpAddressIsABuiltPage) {
    const fs::path help = dvtest::BuildPath("app/Dorvane Help");
    ASSERT_TRUE(fs::is_directory(help)) << help;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dvtest::SourcePath("res"))) {
        if (entry.path().extension() != ".rcs") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        for (size_t at = all.find("help://"); at != std::string::npos;
             at = all.find("help://", at + 1)) {
            const size_t end = all.find('"', at);
            ASSERT_NE(end, std::string::npos);
            ++count;
            const fs::path page = help / all.substr(at + 7, end - at - 7);
            EXPECT_TRUE(fs::is_regular_file(page)) << page;
        }
    }
    EXPECT_GE(count, 68);
    for (const char* index : {"Reference Center/index.html", "Learning Center/index.html"})
        EXPECT_TRUE(fs::is_regular_file(help / index)) << index;
}

}  // namespace
