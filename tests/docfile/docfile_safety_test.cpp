// Keeping a user's documents safe on disk: fonts inside text markup stored by the page's font list
// (not by this machine's font numbers), the temporary file of a save private while it is written
// and cleared away by later saves, the codes a failed temporary file gives, a non-document refused
// before it is read whole, and the worker pool kept to the interface thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shellsvc.h"
#include "docfile/docfile.h"
#include "docfile/docio.h"
#include "docfile/fileops.h"
#include "docfile/sketchwrite.h"
#include "draw/fonttable.h"
#include "geometry/genus.h"
#include "geometry/objclass.h"
#include "geometry/textobj.h"
#include "kernel/engine.h"
#include "kernel/notify.h"
#include "kernel/pool.h"
#include "kernel/textstyle.h"
#include "tests/docfile/docfile_test.h"
#include "tests/kernel/gobj_fixture.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/file_fault.h"
#include "tests/support/test_fonts.h"
#include "tests/support/thread_fake.h"
#include "text/mfsmarkup.h"

namespace {

namespace fs = std::filesystem;
using doctest::AddPage;
using doctest::Open;
using doctest::Opened;
using doctest::ScopedDoc;

constexpr int kGenusTextObject = 56;  // a text of its own

class DocFileSafety : public StreamTest {
  protected:
    void TearDown() override {
        plat::FileFaultClear();
        StreamTest::TearDown();
    }
};

// A one-page document with a free text whose markup is the given text.
SketchRecord* PageWithText(DocRecord* doc, const char16_t* markup) {
    SketchRecord* page = AddPage(doc, [&] {
        GObj* text = gobjtest::FreeOfClass(kClassText, kGenusTextObject);
        ASSERT_NE(text, nullptr);
        auto* t = reinterpret_cast<TextObject*>(text);
        MfsNode* tree = nullptr;
        ASSERT_EQ(MfsParseTemplateZ(nullptr, &tree, markup), 0);
        MfsTreeFree(t->tree);
        t->tree = tree;
    });
    for (MfsStyle& style : page->settings.textStyles) style.font = 1;
    page->window = {0, 0, 640, 480};
    doc->windowWidth = 640;
    doc->windowHeight = 480;
    return page;
}

// The markup of the first text object of the page, written without a font mapping.
std::u16string TextMarkup(SketchRecord* page) {
    for (GObj* o = page ? page->firstObject : nullptr; o; o = o->listNext) {
        if (o->objClass != kClassText) continue;
        MfsNode* tree = reinterpret_cast<TextObject*>(o)->tree;
        std::u16string out(MfsWriteTemplate(tree, nullptr, 0, nullptr), u'\0');
        MfsWriteTemplate(tree, out.data(), out.size(), nullptr);
        return out;
    }
    return u"(no text)";
}

// Face names of the 1201 records of a saved one-page document, in list order.
std::vector<std::string> ListedFaces(const Bytes& saved) {
    std::vector<std::string> faces;
    for (const sketchtest::Record& r : doctest::DocRecords(saved)) {
        if (r.tag != kSketchTagFonts || r.body.size() < 3) continue;
        faces.emplace_back(reinterpret_cast<const char*>(r.body.data() + 2));
    }
    return faces;
}

std::string FaceOf(int font) {
    const FontTableEntry* e = FontEntryAt(font);
    std::string out;
    for (const char16_t* c = e ? e->face : u""; *c; ++c) out.push_back(char(*c));
    return out;
}

class DocFileSafetyFonts : public DocFileSafety {
  protected:
    void SetUp() override {
        DocFileSafety::SetUp();
        fonts_ = std::make_unique<plattest::ScopedTestFonts>();
        ASSERT_TRUE(fonts_->ok());
        ASSERT_TRUE(plattest::BuildTestFontTable());
        ASSERT_GE(FontTableCount(), 6);
    }
    void TearDown() override {
        plattest::FreeTestFontTable();
        fonts_.reset();
        DocFileSafety::TearDown();
    }
    // Exchanges the table's entries of two font numbers, as another machine numbers its faces.
    static void SwapFonts(int a, int b) { std::swap(*FontEntryAt(a), *FontEntryAt(b)); }

  private:
    std::unique_ptr<plattest::ScopedTestFonts> fonts_;
};

// A face is font 3 where the document is saved and font 5 where it is read: the text's markup
// must name font 5 then, whatever the numbers are.
TEST_F(DocFileSafetyFonts, MarkupFontsAreStoredByThePagesFontList) {
    const struct {
        int saved;  // the font the markup names when saved
        int read;   // the number the same face has when read
    } cases[] = {{3, 5}, {5, 3}, {4, 4}, {2, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "font " << c.saved << " read as " << c.read);
        const std::string face = FaceOf(c.saved);
        ASSERT_FALSE(face.empty());
        const std::u16string markup =
            u"<SP" + std::u16string(1, char16_t(u'0' + c.saved)) + u"<T'ab'><SP1<T'cd'>>>";
        ScopedDoc doc;
        SketchRecord* page = PageWithText(doc.get(), markup.c_str());
        // The tree as written back, with the read font in place of the saved one.
        std::u16string expected = TextMarkup(page);
        const size_t at = expected.find(u"SP" + std::u16string(1, char16_t(u'0' + c.saved)));
        ASSERT_NE(at, std::u16string::npos) << std::string(expected.begin(), expected.end());
        expected[at + 2] = char16_t(u'0' + c.read);
        int rc = -1;
        const Bytes saved = doctest::Save(doc.get(), 2, &rc);
        ASSERT_EQ(rc, 0);
        // Every font the markup names is listed with the page's fonts.
        const std::vector<std::string> faces = ListedFaces(saved);
        EXPECT_NE(std::find(faces.begin(), faces.end(), face), faces.end());
        EXPECT_NE(std::find(faces.begin(), faces.end(), FaceOf(1)), faces.end());

        if (c.saved != c.read) SwapFonts(c.saved, c.read);
        ASSERT_EQ(FaceOf(c.read), face);
        Opened opened;
        Open(saved, &opened);
        if (c.saved != c.read) SwapFonts(c.saved, c.read);
        ASSERT_EQ(opened.rc, 0);
        ASSERT_NE(opened.doc, nullptr);
        EXPECT_EQ(TextMarkup(opened.doc->frontPage), expected);
    }
}

// --- The temporary file of a save ---

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The save's own temporary files beside target, by the name they must have.
std::vector<std::string> TempFilesOf(const std::string& target) {
    const std::string prefix = "." + fs::path(target).filename().string() + ".tmp";
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(target).parent_path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + kTempRandomChars) continue;
        if (std::all_of(name.begin() + long(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(uint8_t(c)) != 0; }))
            out.push_back(e.path().string());
    }
    return out;
}

mode_t ModeOf(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

mode_t Umask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

// What the save's progress hook saw of the temporary files while the document was being written.
struct MidWrite {
    std::string target;
    std::vector<std::pair<std::string, mode_t>> seen;
};
MidWrite* midWrite = nullptr;
BusyRecord* const kBusy = reinterpret_cast<BusyRecord*>(&midWrite);

void busyBegin(int, int, int, BusyRecord** out) {
    *out = kBusy;
}
int busyStep(BusyRecord*, int) {
    for (const std::string& temp : TempFilesOf(midWrite->target))
        midWrite->seen.emplace_back(temp, ModeOf(temp));
    return 1;
}
void busyEnd(BusyRecord*) {}

// Saves doc to target with the progress hook looking at the temporary files mid-write.
int SaveWatched(DocRecord* doc, const std::string& target, MidWrite* watch) {
    watch->target = target;
    midWrite = watch;
    ShellServices s = *ShellServicesDefault();
    s.BusyBegin = busyBegin;
    s.BusyStep = busyStep;
    s.BusyEnd = busyEnd;
    const ShellServices* previous = ShellServicesInstall(&s);
    const int rc = DocIoSave(Wide(target).c_str(), doc, 2);
    ShellServicesInstall(previous);
    midWrite = nullptr;
    return rc;
}

TEST_F(DocFileSafety, TheTemporaryFileIsNeverReadableByOthersWhileASaveWrites) {
    const struct {
        const char* name;
        int targetMode;    // -1: no target yet
        mode_t whileMode;  // the temporary file's mode mid-write
        mode_t afterMode;  // the document's mode after the save
    } cases[] = {
        {"new document", -1, 0600, mode_t(0666 & ~Umask())},
        {"private document", 0600, 0600, 0600},
        {"group-readable document", 0640, 0640, 0640},
        {"owner-only read", 0400, 0400, 0400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.targetMode >= 0 && (c.targetMode & 0200) == 0 && geteuid() != 0) continue;
        TempDir dir;
        const std::string target = dir / "crtez.dvn";
        if (c.targetMode >= 0) {
            std::ofstream(target) << "stari";
            ASSERT_EQ(chmod(target.c_str(), mode_t(c.targetMode)), 0);
        }
        ScopedDoc doc;
        PageWithText(doc.get(), u"<T'x'>");
        MidWrite watch;
        EXPECT_EQ(SaveWatched(doc.get(), target, &watch), 0);
        ASSERT_FALSE(watch.seen.empty()) << "the save was not seen mid-write";
        for (const auto& [path, mode] : watch.seen) {
            EXPECT_EQ(mode, c.whileMode & ~Umask()) << path;
            EXPECT_EQ(mode & 0077 & ~mode_t(c.targetMode < 0 ? 0 : c.targetMode), 0u) << path;
        }
        EXPECT_EQ(ModeOf(target), c.afterMode);
        EXPECT_TRUE(TempFilesOf(target).empty());
    }
}

TEST_F(DocFileSafety, ALaterSaveRemovesTheLeftoversOfItsOwnEarlierSaves) {
    TempDir dir;
    const std::string target = dir / "crtez.dvn";
    ScopedDoc doc;
    PageWithText(doc.get(), u"<T'x'>");
    ASSERT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 2), 0);
    // A failed replace removes its own temporary file.
    {
        FileFaultGuard fault(plat::FileOp::Rename, 1, EIO);
        EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 2), kFileOtherError);
    }
    ASSERT_EQ(TempFilesOf(target).size(), 0u);
    // As after crashes: leftovers recognisable by their names, and files that only look alike,
    // which must stay.
    std::ofstream(dir / ".crtez.dvn.tmpXy7pQ2") << "crash";
    std::ofstream(dir / ".crtez.dvn.tmpAb3dE9") << "crash";
    const std::vector<std::string> strangers = {
        dir / ".drugi.dvn.tmpAb3dE9",  // another document's
        dir / ".crtez.dvn.tmpAb3dE",   // not six characters
        dir / "crtez.dvn.tmpAb3dE9",   // not hidden
        dir / ".crtez.dvn.tmp-b3dE9",  // not letters and digits
    };
    for (const std::string& s : strangers) std::ofstream(s) << "keep";
    fs::create_directory(dir / ".crtez.dvn.tmpFolder");
    ASSERT_EQ(TempFilesOf(target).size(), 3u);

    ASSERT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 2), 0);
    EXPECT_EQ(TempFilesOf(target), std::vector<std::string>{dir / ".crtez.dvn.tmpFolder"});
    for (const std::string& s : strangers) EXPECT_TRUE(fs::exists(s)) << s;
    int rc = -1;
    EXPECT_EQ(FileBytes(target), doctest::Save(doc.get(), 2, &rc));
}

TEST_F(DocFileSafety, AFailedTemporaryFileIsReportedByItsCause) {
    const struct {
        int err;
        int code;
    } cases[] = {
        {ENOSPC, kFileDiskFull},    {EDQUOT, kFileDiskFull},     {EMFILE, kFileTooManyOpen},
        {ENFILE, kFileTooManyOpen}, {EACCES, kFileAccessDenied}, {EPERM, kFileAccessDenied},
        {EROFS, kFileAccessDenied}, {EIO, kFileOtherError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "errno " << c.err);
        TempDir dir;
        const std::string target = dir / "crtez.dvn";
        std::ofstream(target) << "stari";
        char16_t temp[plat::kPathUnits];
        {
            FileFaultGuard fault(plat::FileOp::Create, 1, c.err);
            EXPECT_EQ(MakeTempFileNameBeside(Wide(target).c_str(), temp), c.code);
            EXPECT_EQ(temp[0], 0);
        }
        ScopedDoc doc;
        PageWithText(doc.get(), u"<T'x'>");
        {
            FileFaultGuard fault(plat::FileOp::Create, 1, c.err);
            EXPECT_EQ(DocIoSave(Wide(target).c_str(), doc.get(), 2), c.code);
        }
        EXPECT_EQ(FileBytes(target), Bytes({'s', 't', 'a', 'r', 'i'}));
        EXPECT_TRUE(TempFilesOf(target).empty());
    }
}

// --- Opening ---

TEST_F(DocFileSafety, ANonDocumentIsRefusedBeforeItIsReadWhole) {
    TempDir dir;
    const uint64_t kSize = 100u << 20;
    const struct {
        const char* name;
        Bytes start;
        int rc;
    } cases[] = {
        {"x.dvn", {'P', 'K', 3, 4}, kDocNotADocument},
        {"x.dvs", {'P', 'K', 3, 4}, 42},
        {"bez", {'%', 'P', 'D', 'F', '-', '1'}, kDocNotADocument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.start.data()),
                       std::streamsize(c.start.size()));
        }
        ASSERT_EQ(truncate(path.c_str(), off_t(kSize)), 0);
        FailingAllocator memory;
        memory.FailAbove(1u << 20);
        DocIoOpened opened;
        {
            RawAllocatorGuard guard(memory.Record());
            EXPECT_EQ(DocIoOpen(Wide(path).c_str(), 0, 0, &opened), c.rc);
        }
        EXPECT_EQ(memory.failures(), 0) << "a block above 1 MB was asked for";
        EXPECT_EQ(memory.liveBlocks(), 0u);
        EXPECT_EQ(opened.doc, nullptr);
    }
    // A document whose name says otherwise opens by what it holds.
    ScopedDoc doc;
    SketchRecord* page = PageWithText(doc.get(), u"<T'x'>");
    const std::string named = dir / "slika.png";
    ASSERT_EQ(DocIoSave(Wide(named).c_str(), doc.get(), 2), 0);
    DocIoOpened opened;
    EXPECT_EQ(DocIoOpen(Wide(named).c_str(), 0, 0, &opened), 0);
    ASSERT_NE(opened.doc, nullptr);
    EXPECT_EQ(TextMarkup(opened.doc->frontPage), TextMarkup(page));
    DocFree(opened.doc);
    KernelFree(opened.message);
}

// --- The worker pool ---

struct Counted {
    int runs;
    pthread_t thread;
};

void countRun(void* part) {
    auto* c = static_cast<Counted*>(part);
    ++c->runs;
    c->thread = pthread_self();
}

TEST_F(DocFileSafety, APoolAskedFirstFromAnotherThreadStaysUnstarted) {
    NotifyReleaseAll(&EngineShutdownListeners);  // the pool stopped, whatever ran before
    ASSERT_EQ(PoolWorkerCount(), 0);
    int given = -1;
    int runs = 0;
    bool onCaller = false;
    int started = -1;
    std::thread other([&] {
        PoolJob job;
        given = PoolJobCreate(8, sizeof(Counted), &job);
        if (given == 1) {
            *reinterpret_cast<Counted*>(job.parts) = Counted{};
            PoolRun(countRun, &job);
            runs = reinterpret_cast<Counted*>(job.parts)->runs;
            onCaller =
                pthread_equal(reinterpret_cast<Counted*>(job.parts)->thread, pthread_self()) != 0;
        }
        PoolJobRelease(&job);
        started = PoolStart();
    });
    other.join();
    EXPECT_EQ(given, 1);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(started, 0) << "another thread may not start the pool";
    EXPECT_EQ(PoolWorkerCount(), 0);
    // The interface thread starts it as before, and is its owner.
    PoolSettingsGuard settings({2, 60000});
    PoolJob job;
    EXPECT_EQ(PoolJobCreate(2, sizeof(Counted), &job), 2);
    EXPECT_EQ(PoolWorkerCount(), 2);
    for (int i = 0; i < job.count; ++i) reinterpret_cast<Counted*>(job.parts)[i] = Counted{};
    PoolRun(countRun, &job);
    for (int i = 0; i < job.count; ++i) EXPECT_EQ(reinterpret_cast<Counted*>(job.parts)[i].runs, 1);
    PoolJobRelease(&job);
    NotifyReleaseAll(&EngineShutdownListeners);
    EXPECT_EQ(PoolWorkerCount(), 0);
}

}  // namespace
