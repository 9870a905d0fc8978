// Large files are judged by their length and their first bytes before they are read: one above the
// document budget, or one whose beginning names no version this program reads, is refused at
// once and takes no memory, however many gigabytes it holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "docfile/docio.h"
#include "kernel/doc.h"
#include "kernel/heap.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/resident_watch.h"

namespace {

using LargeFileBudget = StreamTest;

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A file of length bytes that begins with beginning; the rest is a hole, so that its length costs
// no disk while reading it would take as many bytes of memory.
bool MakeSparse(const std::string& path, const Bytes& beginning, uint64_t length) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool made =
        ::write(fd, beginning.data(), beginning.size()) == ssize_t(beginning.size()) &&
        ::ftruncate(fd, off_t(length)) == 0;
    ::close(fd);
    return made;
}

TEST_F(LargeFileBudget, LargeFilesAreRefusedBeforeTheyAreRead) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The oldest form: a zero word, then a big-endian version (10 to 12 are read).
    const Bytes version9 = {0, 0, 0, 0, 0, 9};
    const Bytes version13 = {0, 0, 0, 0, 0, 13};
    // The current form's magic and the start of its header chunk 900.
    const Bytes current = {'D', 'V', 'N', '4', 28, 0, 0, 0, 0x84, 3, 0, 0, 5, 0, 1, 0};
    // Messages of the open road: 22 "Dokument se ne može otvoriti.", 41 the versions 1 and 2,
    // 38 another version, 37 not a document.
    const struct {
        const char* name;
        Bytes beginning;
        uint64_t length;
        int code;
    } cases[] = {
        // A disk image's zeros, the size a user meets: above the budget.
        {"nule.dvn", {}, 2000 * kMiB, 22},
        {"veliki.dvn", current, kDocFileBudget + uint64_t(1), 22},
        {"veliki.dvx", current, uint64_t(4) << 30, 22},
        // At the budget the beginning decides, from its first six bytes.
        {"stara.dvn", version9, kDocFileBudget, 41},
        {"nule", {}, kDocFileBudget, 41},
        {"druga.dvn", version13, kDocFileBudget, 38},
        {"disk.img", {}, kDocFileBudget, 37},
        {"skica.dvs", version13, kDocFileBudget, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        ASSERT_TRUE(MakeSparse(path, c.beginning, c.length));
        const std::u16string wide = Wide(path);
        DocIoOpened opened;
        plattest::ResidentWatch watch;
        const auto start = std::chrono::steady_clock::now();
        const int code = DocIoOpen(wide.c_str(), 0, 0, &opened);
        const auto took = std::chrono::steady_clock::now() - start;
        const uint64_t growth = watch.Growth();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(opened.doc, nullptr);
        EXPECT_LT(growth, 64 * kMiB);
        EXPECT_LT(took, std::chrono::seconds(1));
        DocFree(opened.doc);
        KernelFree(opened.message);
        ::unlink(path.c_str());
    }
}

}  // namespace
