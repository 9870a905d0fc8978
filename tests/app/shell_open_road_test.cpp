// Documents reach the program from its command line and from a later start: they open through the
// application's one open road, after the first idle pass, each failure with its alert, and no
// document window shows before its document has been read.
#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/docview.h"
#include "app/instance.h"
#include "app/services.h"
#include "app/shellapp.h"
#include "app/shellsvc.h"
#include "app/wxtext.h"
#include "docfile/docsvc.h"
#include "kernel/doc.h"
#include "kernel/restable.h"
#include "tests/support/plat_probes.h"
#include "tests/support/shell_fixture.h"

namespace {

// What the alert fake saw: each alert's text, and at that moment whether some document had a
// window before it was read.
struct AlertSeen {
    std::u16string text;
    int windows;          // document windows open then
    bool unreadWindowed;  // a document without its kernel document had a window
};
std::vector<AlertSeen> alerts;
ShellServices fakeRecord;

std::vector<CDVNAppDoc*> documents() {
    std::vector<CDVNAppDoc*> out;
    auto* app = static_cast<CDVNApp*>(wxTheApp);
    if (!app || !app->DocManager()) return out;
    for (wxList::compatibility_iterator node = app->DocManager()->GetDocuments().GetFirst(); node;
         node = node->GetNext()) {
        if (auto* d = dynamic_cast<CDVNAppDoc*>(static_cast<wxDocument*>(node->GetData())))
            out.push_back(d);
    }
    return out;
}

void seeAlert(const char16_t* text) {
    AlertSeen seen{text ? text : u"", 0, false};
    for (CDVNAppDoc* d : documents()) {
        if (d->Views().empty()) continue;
        ++seen.windows;
        if (!d->core.kdoc) seen.unreadWindowed = true;
    }
    alerts.push_back(seen);
}

int fakeErrorDialog(int, const char16_t* text, const char16_t*, int, int) {
    seeAlert(text);
    return kMsgBoxOk;
}
int fakeMessageBox(uint32_t, const char16_t* text, void*, int, const char16_t*) {
    seeAlert(text);
    return 1;
}

std::u16string stringOf(int id) {
    char16_t buffer[256];
    const int n = ResLoadString(uint32_t(id), buffer, 256);
    return std::u16string(buffer, size_t(n > 0 ? n : 0));
}

std::string pathOf(CDVNAppDoc* doc) {
    return doc->GetFilename().utf8_string();
}

int answers = 0;
std::u16string asked;
int answerNo(const SaveQuestion& q, wxWindow*) {
    ++answers;
    asked = q.text;
    return wxNO;
}
wxString proposed;
wxString cancelSaveAs(const wxString&, const wxString& name, wxWindow*) {
    proposed = name;
    return wxString();
}

class ShellOpenRoadUi : public ShellFixture {
  protected:
    // The alert fake replaces the shell's message services before the documents open.
    void Started() override {
        alerts.clear();
        fakeRecord = *ShellServicesOfApp();
        fakeRecord.UiErrorDialog = fakeErrorDialog;
        fakeRecord.UiMessageBox = fakeMessageBox;
        ShellServicesInstall(&fakeRecord);
    }
    void TearDown() override {
        for (CDVNAppDoc* d : documents()) {
            if (d->core.kdoc) DocSetModified(d->core.kdoc, 0);
        }
        MarkDocumentSaved();
        ShellFixture::TearDown();
    }
    // A folder of this test's own under the test output.
    std::string Folder() {
        const std::string dir = plattest::TestOutputDir() + "/open-road";
        std::filesystem::create_directories(dir + "/sub");
        return dir;
    }
    // Runs a second start of the program (a shell command) until it has ended and the document
    // at target is open in a window here, or an alert came: the command's exit status.
    int SecondStart(const std::string& command, const std::string& target) {
        std::atomic<int> status{-1};
        std::atomic<bool> finished{false};
        std::thread second([&] {
            status = std::system(command.c_str());
            finished = true;
        });
        ShellRunUntil([&] { return (OpenedInAWindow(target) || !alerts.empty()) && finished; },
                      30000);
        second.join();
        return status;
    }
    static bool OpenedInAWindow(const std::string& target) {
        for (CDVNAppDoc* d : documents()) {
            if (pathOf(d) == target && !d->Views().empty()) return true;
        }
        return false;
    }
    // Saves the first (empty) document to each path, then leaves it saved.
    void SaveFirstTo(const std::vector<std::string>& paths) {
        ASSERT_NE(Doc(), nullptr);
        for (const std::string& p : paths) {
            std::remove(p.c_str());
            DocSetModified(Doc()->core.kdoc, 1);
            ASSERT_TRUE(Doc()->OnSaveDocument(wxString::FromUTF8(p))) << p;
        }
        MarkDocumentSaved();
    }
};

TEST_F(ShellOpenRoadUi, NoDocumentNamedGivesOneEmptyDocument) {
    const std::vector<CDVNAppDoc*> docs = documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]->GetDocumentSaved());
    EXPECT_FALSE(docs[0]->core.boundToFile);
    EXPECT_FALSE(docs[0]->Views().empty());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ShellOpenRoadUi, ASavedDocumentNamedOpensAloneWithoutAnEmptyOne) {
    const std::string saved = Folder() + "/saved.dvn";
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo({saved}));
    Restart({saved});
    const std::vector<CDVNAppDoc*> docs = documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(pathOf(docs[0]), saved);
    EXPECT_TRUE(docs[0]->core.boundToFile);
    EXPECT_FALSE(docs[0]->IsModified());
    EXPECT_FALSE(docs[0]->Views().empty());
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ShellOpenRoadUi, AMissingFileShowsItsAlertOnceAndTheOthersOpenInOrder) {
    const std::string a = Folder() + "/a.dvn", b = Folder() + "/b.dvn";
    const std::string missing = Folder() + "/missing.dvn";
    std::remove(missing.c_str());
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo({a, b}));
    Restart({a, missing, b});
    const std::vector<CDVNAppDoc*> docs = documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(pathOf(docs[0]), a);
    EXPECT_EQ(pathOf(docs[1]), b);
    for (CDVNAppDoc* d : docs) EXPECT_FALSE(d->Views().empty());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, stringOf(61697));
    // While the alert was up only a's window existed: none for the file that failed.
    EXPECT_EQ(alerts[0].windows, 1);
    EXPECT_FALSE(alerts[0].unreadWindowed);
}

TEST_F(ShellOpenRoadUi, AFolderNamedAsADocumentSaysItCannotBeOpened) {
    // Not a word about saving or locks: the document named cannot be opened.
    const std::string folder = Folder() + "/a folder.dvn";
    std::filesystem::create_directories(folder);
    Restart({folder});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, stringOf(61697));
    EXPECT_EQ(alerts[0].windows, 0);
    const std::vector<CDVNAppDoc*> docs = documents();
    ASSERT_EQ(docs.size(), 1u);  // the empty document opens instead
    EXPECT_NE(pathOf(docs[0]), folder);
}

TEST_F(ShellOpenRoadUi, ANameTheLocaleCannotReadIsToldAndOneItCanOpens) {
    // A name in Latin-1 bytes, which are not UTF-8: the program cannot name that file, and says
    // the document cannot be opened, instead of dropping the name without a word.
    const std::string latin = Folder() + "/\xE9t.dvn";
    const std::string croatian = Folder() +
                                 "/\xC4\x8D"
                                 "a\xC4\x91.dvn";  // čađ.dvn
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo({croatian}));
    std::filesystem::copy_file(croatian, latin, std::filesystem::copy_options::overwrite_existing);
    Restart({latin});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, stringOf(61697));
    ASSERT_EQ(documents().size(), 1u);  // the empty document opens instead
    EXPECT_FALSE(documents()[0]->core.boundToFile);

    // A UTF-8 name given to a second start under a locale that cannot read it (C): the program
    // itself, which hands the name over to this one, where it opens.
    alerts.clear();
    EXPECT_EQ(SecondStart(
                  "cd '" + Folder() + "' && LC_ALL=C LANG=C " DV_DORVANE_PATH " '" + croatian + "'",
                  croatian),
              0);
    EXPECT_TRUE(alerts.empty()) << "the handed-over name could not be opened";
    EXPECT_TRUE(OpenedInAWindow(croatian));
    std::filesystem::remove(latin);
}

TEST_F(ShellOpenRoadUi, ADamagedFileGetsNoWindowAndTheEmptyDocumentOpensInstead) {
    const std::string bad = Folder() + "/bad.dvn";
    {
        std::ofstream out(bad, std::ios::binary | std::ios::trunc);
        out << "not a document of the program, only some bytes";
    }
    Restart({bad});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].windows, 0);
    EXPECT_FALSE(alerts[0].unreadWindowed);
    const std::vector<CDVNAppDoc*> docs = documents();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_FALSE(docs[0]->GetDocumentSaved());
    EXPECT_NE(pathOf(docs[0]), bad);
}

TEST_F(ShellOpenRoadUi, TheSameFileTwiceGivesAModifiedUnboundCopyThatAsksOnClose) {
    const std::string saved = Folder() + "/twice.dvn";
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo({saved}));
    Restart({saved, saved});
    const std::vector<CDVNAppDoc*> docs = documents();
    ASSERT_EQ(docs.size(), 2u);
    CDVNAppDoc* original = docs[0];
    CDVNAppDoc* copy = docs[1];
    EXPECT_EQ(pathOf(original), saved);
    EXPECT_TRUE(original->core.boundToFile);
    EXPECT_FALSE(original->IsModified());
    EXPECT_NE(copy->core.openedAsCopy, 0);
    EXPECT_FALSE(copy->core.boundToFile);
    EXPECT_TRUE(copy->IsModified());
    EXPECT_EQ(copy->GetUserReadableName(), "twice");
    EXPECT_EQ(pathOf(copy), Folder() + "/twice");
    EXPECT_FALSE(copy->Views().empty());
    // The copy's warning was the one alert.
    EXPECT_EQ(alerts.size(), 1u);
    // Saving proposes the name with the program's extension; cancelled here.
    const SaveFileAsk previousAsk = SaveFileAskInstall(cancelSaveAs);
    EXPECT_FALSE(copy->Save());
    SaveFileAskInstall(previousAsk);
    EXPECT_EQ(proposed.utf8_string(), saved);
    // Closing it asks to save; No closes it unsaved.
    answers = 0;
    const SaveQuestionShow previous = SaveQuestionInstall(answerNo);
    EXPECT_TRUE(copy->Close());
    SaveQuestionInstall(previous);
    EXPECT_EQ(answers, 1);
    EXPECT_NE(asked.find(u"twice"), std::u16string::npos);
    copy->DeleteAllViews();
    ASSERT_TRUE(ShellRunUntil([] { return documents().size() == 1; }, 3000));
}

// A document handed over while a modal dialog is up opens only once the dialog has closed.
TEST_F(ShellOpenRoadUi, AHandOverWaitsForTheOpenDialog) {
    const std::string path = Folder() + "/waiting.dvn";
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo({path}));
    const size_t before = documents().size();
    size_t duringDialog = 0;
    bool handed = false;
    wxTimer handOver;
    handOver.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        app_->OpenDocument(path);
        handed = true;
    });
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { duringDialog = documents().size(); });
    handOver.StartOnce(200);
    look.StartOnce(900);
    ShellCancelModalAfter(1200);
    wxDialog dialog(app_->MainFrame(), wxID_ANY, "Dijalog");
    dialog.ShowModal();
    EXPECT_TRUE(handed);
    EXPECT_EQ(duringDialog, before);
    EXPECT_TRUE(ShellRunUntil([&] { return documents().size() == before + 1; }, 3000));
    EXPECT_EQ(pathOf(documents().back()), path);
}

TEST_F(ShellOpenRoadUi, ASecondStartFromAnotherFolderHandsOverTheAbsolutePath) {
    const std::string folder = Folder();
    const std::string target = folder + "/sub/b c.dvn";
    ASSERT_NO_FATAL_FAILURE(SaveFirstTo({target}));
    EXPECT_EQ(SecondStart("cd '" + folder + "' && " DV_DORVANE_PATH " 'sub/b c.dvn'", target), 0);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(OpenedInAWindow(target));
    // The document of the start and the one handed over; the handed-over one is a copy of the
    // file the first document was saved to.
    EXPECT_EQ(documents().size(), 2u);
}

}  // namespace

namespace {

struct QuietReceiver : InstanceReceiver {
    void OpenDocument(const std::string& path) override { opened.push_back(path); }
    void Raise() override { ++raised; }
    int IsModal() override { return 0; }
    std::vector<std::string> opened;
    int raised = 0;
};

int asks = 0;
bool askYes() {
    ++asks;
    return true;
}

// The instance check against leftovers of a copy that is gone: a lock naming a live process that
// is no copy of the program, and a socket nobody listens on.
class InstanceFolder : public ShellFixture {};

TEST_F(InstanceFolder, AStaleRecordAndSocketAreTakenOverSilently) {
    const std::string folder = plattest::TestOutputDir() + "/stale-instance";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    // The names of this display's copy: a later start on it looks for them.
    const std::string scope = InstanceScope(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_FALSE(scope.empty());
    const std::string base = folder + "/dorvane-" + std::to_string(getuid()) + "-" + scope;
    const std::string lock = base + ".lock";
    const std::string socketPath = base + ".ipc";
    {
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string pid = std::to_string(getppid());
        ASSERT_EQ(::write(fd, pid.c_str(), pid.size() + 1), ssize_t(pid.size() + 1));
        ::close(fd);
        ::chmod(lock.c_str(), 0600);
    }
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);  // the file stays, nobody listens
    }
    asks = 0;
    QuietReceiver receiver;
    {
        AppInstance instance;
        EXPECT_EQ(instance.Decide(folder, scope, {"x.dvn"}, &receiver, askYes),
                  InstanceDecision::First);
        EXPECT_EQ(asks, 0);
        // This copy now holds the lock and serves: another start hears it is not modal.
        std::ifstream in(lock);
        std::string holder;
        std::getline(in, holder, '\0');
        EXPECT_EQ(holder, std::to_string(getpid()));
        // A later start of the program with this folder hands its document over.
        std::atomic<int> status{-1};
        std::atomic<bool> finished{false};
        const std::string command =
            "XDG_RUNTIME_DIR='" + folder + "' " DV_DORVANE_PATH " 'sub/y.dvn'";
        std::thread later([&] {
            status = std::system(command.c_str());
            finished = true;
        });
        ShellRunUntil([&] { return receiver.opened.size() == 1 && finished; }, 30000);
        later.join();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(asks, 0);
        EXPECT_EQ(receiver.raised, 1);
        ASSERT_EQ(receiver.opened.size(), 1u);
        EXPECT_EQ(receiver.opened[0], (std::filesystem::current_path() / "sub/y.dvn").string());
    }
    std::filesystem::remove_all(folder);
}

TEST_F(InstanceFolder, TheSecondCopyQuestionSpeaksCroatianBeforeTheServicesStart) {
    // A start while the running copy is modal asks before its own services start, with the
    // messages category still the user's: its buttons must be Croatian all the same.
    AppInterfaceMessagesEnd();
    std::vector<std::string> labels;
    bool answered = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (answered || ShellMessageBoxCount() == 0) return;
        labels = ShellMessageBoxButtons();
        answered = true;
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    watch.Start(200);
    const bool startAnyway = AppAskStartAnyway();
    watch.Stop();
    AppInterfaceMessagesBegin();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(startAnyway);  // Escape: this copy does not start
    EXPECT_EQ(labels, (std::vector<std::string>{"_Da", "_Ne"}));
}

TEST_F(InstanceFolder, ACopyOnAnotherDisplayStartsAndServesOnItsOwn) {
    // Two desktops of one user: a start on the second display must not hand its documents to the
    // copy on the first, where nobody sees them; each copy holds its own lock and socket.
    const std::string folder = plattest::TestOutputDir() + "/two-displays";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    asks = 0;
    QuietReceiver first, second;
    {
        AppInstance one, two;
        EXPECT_EQ(one.Decide(folder, InstanceScope(":41"), {}, &first, askYes),
                  InstanceDecision::First);
        EXPECT_EQ(two.Decide(folder, InstanceScope(":42.0"), {"z.dvn"}, &second, askYes),
                  InstanceDecision::First);
        EXPECT_EQ(asks, 0);
        EXPECT_TRUE(first.opened.empty());
        EXPECT_EQ(first.raised, 0);
        const std::string base = folder + "/dorvane-" + std::to_string(getuid());
        for (const char* display : {"-_41", "-_42"}) {
            EXPECT_TRUE(std::filesystem::exists(base + display + ".lock")) << display;
            EXPECT_TRUE(std::filesystem::exists(base + display + ".ipc")) << display;
        }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
