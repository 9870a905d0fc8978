// Failed saves of every writer that puts a file beside its target and then in its place: the
// document, the picture, the web page and the preferences. Each failing step says what failed in
// its own words, the target keeps its bytes and nothing is left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/docrules.h"
#include "app/shellsvc.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "docfile/webexport.h"
#include "kernel/alert.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "plat/fileio.h"
#include "tests/app/save_writers.h"
#include "tests/support/file_fault.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tools/menudirty.h"

namespace {

namespace fs = std::filesystem;

// Runs the writers of SaveWritersFixture with one file operation made to fail, hands the returned
// code to AlertShowError and reads the dialog's words back from the global record that recordError
// fills in place of the real error dialog. The expected code and text depend on the errno alone,
// whichever step or writer met it. Every failing pass builds its own document and old target and
// removes both before the next. The last test saves a file that does not exist yet and checks its
// permission bits, which needs the process mask set and then read again before the save.
CDVNAppDoc* const kOwner = reinterpret_cast<CDVNAppDoc*>(0x5100);

// What the user was shown: the last error dialog's caption and text.
struct Shown {
    std::u16string caption, text;
    int count = 0;
};
Shown shown;

// A null caption or text is stored as an empty string, since a u16string cannot be assigned from a
// null pointer; the comparison with the expected words then fails cleanly.
int recordError(int, const char16_t* text, const char16_t* caption, int, int) {
    shown.caption = caption ? caption : u"";
    shown.text = text ? text : u"";
    ++shown.count;
    return 1;
}

class SaveFailureMessages : public SaveWritersFixture {
  protected:
    // SetUpWriters runs the base fixture's SetUp itself and applies the hook to the fixture's own
    // copy of the services before installing it.
    void SetUp() override {
        SetUpWriters("save_failure", [](ShellServices* s) { s->UiErrorDialog = recordError; });
    }
    // Counts names in the scratch folder itself that begin with a dot and contain ".tmp": ".a.tmp"
    // adds 1, "crtez.dvn" adds 0.
    int TempFiles() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            n += name[0] == '.' && name.find(".tmp") != std::string::npos;
        }
        return n;
    }
    // A file that cannot be opened reads as an empty string, so a vanished target differs from its
    // non-empty old bytes.
    std::string Bytes(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

const char16_t kCaption[] = u"Problem s datotekom";
const char16_t kLocked[] =
    u"Izmjene se ne mogu spremiti jer su ili dokument ili lokacija zaključani. Molimo vas "
    u"otključajte ih, ili odaberite Spremite kao kako bi spremili promjene na drugu lokaciju.";
const char16_t kDiskFull[] = u"Datoteku nije moguće spremiti jer na disku nema dovoljno mjesta.";
const char16_t kDevice[] =
    u"Datoteku nije moguće spremiti jer je uređaj javio pogrješku pri pisanju.";
const char16_t kTooMany[] = u"Datoteku nije moguće spremiti jer je otvoreno previše datoteka.";

// Every step of every writer, with each kind of failure: the code, then what the alert shows.
TEST_F(SaveFailureMessages, EachStepOfEachWriterSaysWhatFailed) {
    const struct {
        const char* name;
        plat::FileOp op;
    } steps[] = {
        {"create", plat::FileOp::Create}, {"write", plat::FileOp::Write},
        {"close", plat::FileOp::Close},   {"fsync", plat::FileOp::Fsync},
        {"rename", plat::FileOp::Rename}, {"chmod", plat::FileOp::Chmod},
    };
    // Six errnos give four codes and texts. With 4 writers and 6 steps that makes 144 failing
    // saves.
    const struct {
        const char* name;
        int err;
        int code;
        const char16_t* text;
    } errors[] = {
        {"ENOSPC", ENOSPC, 27, kDiskFull}, {"EDQUOT", EDQUOT, 27, kDiskFull},
        {"EACCES", EACCES, 22, kLocked},   {"EROFS", EROFS, 22, kLocked},
        {"EIO", EIO, 31, kDevice},         {"EMFILE", EMFILE, 28, kTooMany},
    };
    const struct {
        const char* name;
        Writer writer;
        const char* file;
    } writers[] = {
        {"document", Writer::Document, "crtez.dvn"},
        {"picture", Writer::Picture, "slika.emf"},
        {"web page", Writer::WebPage, "stranica.htm"},
        {"preferences", Writer::Preferences, "postavke.dat"},
    };
    for (const auto& w : writers) {
        for (const auto& step : steps) {
            for (const auto& e : errors) {
                SCOPED_TRACE(std::string(w.name) + " " + step.name + " " + e.name);
                AppDocCore core;
                MakeDocument(&core, kOwner);
                const fs::path target = dir_ / w.file;
                // The temporary stream closes at the end of this statement, so the bytes are in
                // the file before they are read back.
                std::ofstream(target, std::ios::binary) << "stari sadrzaj \x01\x02";
                const std::string before = Bytes(target);
                int rc = -1;
                {
                    // The inner block ends the guard right after the save, so the alert, the
                    // checks and the cleanup run without the fault.
                    FileFaultGuard fault(step.op, 1, e.err);
                    rc = Save(w.writer, &core, target);
                }
                EXPECT_EQ(rc, e.code);
                // Cleared for each pass, so a count of 1 means exactly one dialog for this
                // failure.
                shown = {};
                AlertShowError(rc, 0);
                EXPECT_EQ(shown.count, 1);
                EXPECT_EQ(shown.caption, kCaption);
                EXPECT_EQ(shown.text, e.text);
                EXPECT_EQ(Bytes(target), before);
                EXPECT_EQ(TempFiles(), 0);
                // MakeDocument set the modified flag; a failed save must not clear it.
                EXPECT_EQ(DocHasUnsavedChanges(core.kdoc), 1);
                AppDocCoreFree(&core);
                fs::remove(target);
            }
        }
        // Unarmed, the same writer saves.
        AppDocCore core;
        MakeDocument(&core, kOwner);
        const fs::path target = dir_ / w.file;
        std::ofstream(target, std::ios::binary) << "stari";
        // Any code below 20 passes here, not only 0; the failure codes above start at 22. The
        // changed bytes then show that the target was really replaced.
        EXPECT_LT(Save(w.writer, &core, target), 20) << w.name;
        EXPECT_NE(Bytes(target), "stari") << w.name;
        EXPECT_EQ(TempFiles(), 0) << w.name;
        AppDocCoreFree(&core);
    }
}

// A new file gets 0666 under the mask read at start-up; a save sets no mask.
TEST_F(SaveFailureMessages, ANewDocumentTakesTheStartUpUmask) {
    // 0666 without the bits of 027 leaves 0640, the mode expected below.
    const mode_t old = umask(027);
    plat::UmaskInit();
    // Counted after UmaskInit, so only calls made from here on would change it.
    const int calls = plat::UmaskCallCount();
    AppDocCore core;
    MakeDocument(&core, kOwner);
    const fs::path target = dir_ / "novi.dvn";
    EXPECT_EQ(AppDocCoreSave(&core, target.u16string().c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(plat::UmaskCallCount(), calls) << "the mask is never set after start-up";
    AppDocCoreFree(&core);
    // The mask belongs to the whole process, so it is put back and read again for the tests that
    // follow.
    umask(old);
    plat::UmaskInit();
}

}  // namespace
