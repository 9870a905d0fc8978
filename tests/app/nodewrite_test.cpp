// Saves onto a path that names no regular file: a device node, a named pipe, or a link to either.
// Every writer of a path the user named refuses before it creates or replaces anything, so the
// node or pipe keeps its kind and device numbers and nothing new appears beside it; the
// preferences save at exit passes over such a path without a word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "app/docrules.h"
#include "app/shellsvc.h"
#include "docfile/docio.h"
#include "docfile/fileops.h"
#include "docfile/prefs.h"
#include "docfile/stream.h"
#include "docfile/webexport.h"
#include "kernel/doc.h"
#include "kernel/sketch.h"
#include "tests/app/save_writers.h"
#include "tests/support/plat_probes.h"
#include "tests/support/scene_objects.h"
#include "tools/menudirty.h"

namespace {

namespace fs = std::filesystem;

CDVNAppDoc* const kOwner = reinterpret_cast<CDVNAppDoc*>(0x5200);

int shownCount = 0;
int recordError(int, const char16_t*, const char16_t*, int, int) {
    ++shownCount;
    return 1;
}
int recordBox(uint32_t, const char16_t*, void*, int, const char16_t*) {
    ++shownCount;
    return 1;
}

// What lstat tells of a path: enough to see that a node was neither replaced nor touched.
struct Kind {
    mode_t type = 0;  // S_IFMT bits
    dev_t rdev = 0;
    std::string linkTo;  // a link's text
    bool operator==(const Kind&) const = default;
};

void PrintTo(const Kind& k, std::ostream* out) {
    *out << "kind 0" << std::oct << k.type << std::dec << ", device " << major(k.rdev) << ", "
         << minor(k.rdev);
    if (!k.linkTo.empty()) *out << ", link to " << k.linkTo;
}

Kind KindOf(const fs::path& p) {
    struct stat st {};
    Kind k;
    if (lstat(p.c_str(), &st) != 0) return k;
    k.type = st.st_mode & S_IFMT;
    k.rdev = st.st_rdev;
    if (S_ISLNK(st.st_mode)) k.linkTo = fs::read_symlink(p).string();
    return k;
}

class SpecialFileWrite : public SaveWritersFixture {
  protected:
    void SetUp() override {
        SetUpWriters("special_write", [](ShellServices* s) {
            s->UiErrorDialog = recordError;
            s->UiMessageBox = recordBox;
        });
    }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }
};

TEST_F(SpecialFileWrite, EveryWriterRefusesANodeOrPipeAndLeavesItAsItWas) {
    // A twin of /dev/null (character device 1, 3) in the scratch folder; where the system refuses
    // to make device nodes, a second named pipe stands in for it.
    const fs::path node = dir_ / "uredaj";
    const bool haveNode = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!haveNode) {
        ASSERT_EQ(::mkfifo(node.c_str(), 0666), 0);
    }
    const fs::path pipe = dir_ / "cijev";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    fs::create_symlink("uredaj", dir_ / "veza_na_uredaj");
    fs::create_symlink(pipe, dir_ / "veza_na_cijev");
    const Kind nodeKind = KindOf(node);
    ASSERT_EQ(nodeKind.type, haveNode ? S_IFCHR : S_IFIFO);
    if (haveNode) {
        ASSERT_EQ(nodeKind.rdev, makedev(1, 3));
    }
    const std::set<std::string> made = Names();

    const struct {
        const char* what;
        Writer writer;
    } writers[] = {
        {"document save", Writer::Document},
        {"Save As, compatible form", Writer::SaveAsCompatible},
        {"Save As, previous version", Writer::SaveAsOlder},
        {"picture", Writer::Picture},
        {"web page", Writer::WebPage},
        {"preferences", Writer::Preferences},
    };
    const char* targets[] = {"uredaj", "cijev", "veza_na_uredaj", "veza_na_cijev"};
    for (const auto& w : writers) {
        for (const char* name : targets) {
            SCOPED_TRACE(std::string(w.what) + " onto " + name);
            std::map<std::string, Kind> before;
            for (const std::string& n : made) before[n] = KindOf(dir_ / n);
            AppDocCore core;
            MakeDocument(&core, kOwner);
            shownCount = 0;
            const int rc = Save(w.writer, &core, dir_ / name);
            EXPECT_EQ(rc, kFileAccessDenied);
            EXPECT_EQ(shownCount, 0) << "the writer itself shows nothing";
            EXPECT_EQ(DocHasUnsavedChanges(core.kdoc), 1);
            AppDocCoreFree(&core);
            for (const std::string& n : made) EXPECT_EQ(KindOf(dir_ / n), before[n]) << n;
            EXPECT_EQ(Names(), made) << "nothing made beside the target";
        }
    }
    // The preferences at exit: no answer but "not in place", and still not a word.
    const std::u16string wide = node.u16string();
    for (size_t i = 0; i <= wide.size(); ++i) PrefFilePath[i] = wide.c_str()[i];
    shownCount = 0;
    EXPECT_EQ(PrefSaveFile(), 0);
    EXPECT_EQ(shownCount, 0);
    EXPECT_EQ(KindOf(node), nodeKind);

    // A regular file and a missing one beside them are written as ever.
    AppDocCore core;
    MakeDocument(&core, kOwner);
    EXPECT_EQ(Save(Writer::Document, &core, dir_ / "crtez.dvn"), 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "crtez.dvn"));
    EXPECT_EQ(Save(Writer::Document, &core, dir_ / "crtez.dvn"), 0);
    AppDocCoreFree(&core);
}

}  // namespace
