// File functions: error mapping, names the layer refuses, temporary files beside a target, and the
// replace that never leaves the target absent. Failures are injected through the file hook, so the
// permission and disk-full paths run even as root.
#include "docfile/fileops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "docfile/stream.h"
#include "tests/docfile/stream_fixture.h"
#include "tests/support/file_fault.h"

namespace {

using FileOps = StreamTest;
namespace fs = std::filesystem;

// Tests opening, writing, replacing and removing files against real temporary folders, comparing
// both the returned codes and what is left on disk. Save chains the library calls as a document
// save does: reserve a temporary name, write, close, replace, and remove the temporary file on
// failure. The tests either run that chain or call its steps singly, with a fault guard that makes
// a chosen system call fail within one scope. Small helpers read back content, permission bits and
// leftover temporary files, so a failed step can be shown to have changed nothing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process, so other threads see 0 for that moment too.
mode_t Umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

// Follows symbolic links and drops the file type bits. When stat fails, the zeroed struct makes
// the result 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Temporary files in the folder: hidden names that hold ".tmp".
int TempFiles(const std::string& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: ".doc.dvn.tmpXY" counts and "doc.dvn" does not.
        if (name.rfind(".", 0) == 0 && name.find(".tmp") != std::string::npos) ++n;
    }
    return n;
}

// The save sequence of a document: temporary file beside the target, write, close, replace; the
// temporary file is removed when a step fails. Returns the first failure.
int Save(const std::string& target, const std::string& text) {
    std::u16string wideTarget = Wide(target);
    char16_t temp[plat::kPathUnits];
    int rc = MakeTempFileNameBeside(wideTarget.c_str(), temp);
    // No file has been reserved when this fails, so there is nothing to remove.
    if (rc) return rc;
    StreamHandle h;
    rc = StreamOpenWrite(&h, temp);
    if (rc == 0) {
        // The result is not looked at here because a failed write is reported again by the close;
        // the write case of the failure table relies on that.
        StreamWrite(uint32_t(text.size()), text.data(), h);
        rc = StreamCloseFile(h, nullptr);
    }
    // Runs only after a clean close, so half-written content cannot take the target's place.
    if (rc == 0) rc = FileReplaceKeepTimes(wideTarget.c_str(), temp);
    // The result of the removal is dropped so that the caller gets the failure that came first.
    if (rc) StreamRemoveFile(temp);
    return rc;
}

// The name variant differs for EINVAL and ENAMETOOLONG alone, giving 32 where the plain mapping
// gives 30.
TEST_F(FileOps, ErrnoMapsByName) {
    struct {
        int err;
        int code;
        int nameCode;
    } const cases[] = {
        {ENOENT, 24, 24}, {ENOTDIR, 24, 24}, {EBADF, 26, 26},        {EACCES, 22, 22},
        {EPERM, 22, 22},  {EROFS, 22, 22},   {EISDIR, 22, 22},       {ETXTBSY, 22, 22},
        {EEXIST, 29, 29}, {EINVAL, 30, 32},  {ENAMETOOLONG, 30, 32}, {EMFILE, 28, 28},
        {ENFILE, 28, 28}, {ENOSPC, 27, 27},  {EDQUOT, 27, 27},       {EIO, 31, 31},
        {EXDEV, 31, 31},  {ENXIO, 22, 22},   {ENODEV, 22, 22},       {EFBIG, 22, 22},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrnoToFileError(c.err), c.code) << c.err;
        EXPECT_EQ(ErrnoToFileNameError(c.err), c.nameCode) << c.err;
        EXPECT_EQ(ErrnoToFileErrorOrZero(c.err), c.code) << c.err;
    }
    EXPECT_EQ(ErrnoToFileErrorOrZero(0), 0);
    errno = ENOSPC;
    EXPECT_EQ(ErrnoToFileError(), 27) << "reads errno by default";
}

TEST_F(FileOps, OpensRefuseMissingFilesAndBadNames) {
    TempDir dir;
    // A high surrogate with no low one after it has no UTF-8 form, so the name cannot be
    // converted.
    std::u16string loneSurrogate = Wide(dir / "a") + u'\xD800' + u"b";
    // One byte more than the 255 that a single component may have.
    std::u16string longComponent = Wide(dir / std::string(256, 'n'));
    std::u16string tooLong = Wide(dir.path()) + u"/" + std::u16string(plat::kPathUnits, u'p');
    struct {
        const char* name;
        std::u16string path;
        int result;
    } const cases[] = {
        {"missing", Wide(dir / "missing.dvn"), kFileNotFound},
        {"missing folder", Wide(dir / "no/file"), kFileNotFound},
        {"component over 255 bytes", longComponent, kFileBadName},
        {"lone surrogate", loneSurrogate, kFileBadName},
        {"over 4096 units", tooLong, kFileBadName},
        {"empty", u"", kFileBadName},
        {"a folder", Wide(dir.path()), kFileAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts nonzero so that the 0 expected below must have been stored by the failing open.
        StreamHandle h = 5;
        EXPECT_EQ(StreamOpenRead(&h, c.path.c_str()), c.result);
        EXPECT_EQ(h, 0);
        // The not-found cases are left out because opening "missing.dvn" for writing would create
        // it rather than fail.
        if (c.result != kFileNotFound) {
            EXPECT_EQ(StreamOpenWrite(&h, c.path.c_str()), c.result);
            EXPECT_EQ(StreamRemoveFile(c.path.c_str()), c.result);
        }
    }
    EXPECT_EQ(StreamRemoveFile(Wide(dir / "missing").c_str()), kFileNotFound);
    EXPECT_TRUE(fs::is_directory(dir.path())) << "a folder is never removed";
}

TEST_F(FileOps, WideNamesReachTheFileSystemAsUtf8) {
    TempDir dir;
    // The name mixes a two-byte and a four-byte character: U+010C becomes C4 8C, and U+1F600, a
    // surrogate pair in UTF-16, becomes F0 9F 98 80.
    std::u16string path = Wide(dir.path()) + u"/\u010Cvor \U0001F600.dvn";
    StreamHandle h;
    ASSERT_EQ(StreamOpenWrite(&h, path.c_str()), 0);
    ASSERT_EQ(StreamCloseFile(h, nullptr), 0);
    EXPECT_TRUE(fs::exists(dir / "\xC4\x8Cvor \xF0\x9F\x98\x80.dvn"));
}

TEST_F(FileOps, ADiskFullDeviceEndsIn27) {
    // This Linux device opens normally but answers writes with ENOSPC, so no real disk has to be
    // filled.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    StreamHandle h;
    ASSERT_EQ(StreamOpenWrite(&h, u"/dev/full"), 0);
    std::string text(100, 'd');
    StreamWrite(uint32_t(text.size()), text.data(), h);  // buffered: may only fail at the close
    EXPECT_EQ(StreamCloseFile(h, nullptr), kFileDiskFull);
}

TEST_F(FileOps, ReplaceOntoAMissingTargetKeepsTheUmaskMode) {
    TempDir dir;
    std::string target = dir / "new.dvn";
    std::u16string wideTarget = Wide(target);
    char16_t temp[plat::kPathUnits];
    ASSERT_EQ(MakeTempFileNameBeside(wideTarget.c_str(), temp), 0);
    std::string tempNarrow = Narrow(temp);
    EXPECT_EQ(fs::path(tempNarrow).parent_path(), fs::path(dir.path()));
    const std::string tempName = fs::path(tempNarrow).filename().string();
    EXPECT_EQ(tempName.rfind(".new.dvn.tmp", 0), 0u) << tempName;
    // The fixed part is 12 characters, and the random characters follow it directly with no
    // further suffix.
    EXPECT_EQ(tempName.size(), std::string(".new.dvn.tmp").size() + kTempRandomChars);
    EXPECT_TRUE(fs::exists(tempNarrow)) << "the name stays reserved";
    // With a umask of 022 this is 0600: the group and others have no access until the replace.
    EXPECT_EQ(ModeOf(tempNarrow), 0600u & ~Umask()) << "private while written";
    WriteText(tempNarrow, "content");
    ASSERT_EQ(FileReplaceKeepTimes(wideTarget.c_str(), temp), 0);
    EXPECT_EQ(ReadText(target), "content");
    EXPECT_FALSE(fs::exists(tempNarrow));
    // The replace widens the mode to what a newly created file would get, 0644 under a umask of
    // 022.
    EXPECT_EQ(ModeOf(target), 0666 & ~Umask());
}

TEST_F(FileOps, ReplaceKeepsTheTargetsPermissions) {
    TempDir dir;
    std::string target = dir / "doc.dvn";
    WriteText(target, "old");
    // 0640 differs from the temporary file's 0600 and from the 0644 that a umask of 022 gives, so
    // the check below shows the mode was taken from the old target.
    chmod(target.c_str(), 0640);
    ASSERT_EQ(Save(target, "new"), 0);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(TempFiles(dir.path()), 0);
}

TEST_F(FileOps, ASymlinkedTargetStaysALinkToTheNewContent) {
    TempDir dir;
    fs::create_directory(dir / "real");
    std::string real = dir / "real/doc.dvn";
    WriteText(real, "old");
    std::string link = dir / "link.dvn";
    fs::create_symlink(real, link);
    std::u16string wideLink = Wide(link);
    char16_t temp[plat::kPathUnits];
    ASSERT_EQ(MakeTempFileNameBeside(wideLink.c_str(), temp), 0);
    // The temporary file has to sit in the folder of the file the link leads to. The rename then
    // stays within one folder and replaces that file, not the link.
    EXPECT_EQ(fs::path(Narrow(temp)).parent_path(), fs::path(dir / "real")) << "beside the end";
    WriteText(Narrow(temp), "new");
    ASSERT_EQ(FileReplaceKeepTimes(wideLink.c_str(), temp), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(real), "new");
    EXPECT_EQ(ReadText(link), "new");
}

TEST_F(FileOps, ATargetWithoutWriteAccessGives22AndStays) {
    TempDir dir;
    std::string target = dir / "locked.dvn";
    WriteText(target, "kept");
    std::u16string wideTarget = Wide(target);
    char16_t temp[plat::kPathUnits];
    {
        // The second access call asks for write access (the first asks whether it exists).
        FileFaultGuard fault(plat::FileOp::Access, 2, EACCES);
        EXPECT_EQ(MakeTempFileNameBeside(wideTarget.c_str(), temp), kFileAccessDenied);
        // A failed call leaves an empty name, so the caller holds no stale path to open or remove.
        EXPECT_EQ(temp[0], 0);
    }
    EXPECT_EQ(TempFiles(dir.path()), 0);
    ASSERT_EQ(MakeTempFileNameBeside(wideTarget.c_str(), temp), 0);
    WriteText(Narrow(temp), "new");
    {
        // A new guard counts from its own start, so the first access call made by the replace is
        // the one refused.
        FileFaultGuard fault(plat::FileOp::Access, 1, EACCES);
        EXPECT_EQ(FileReplaceKeepTimes(wideTarget.c_str(), temp), kFileAccessDenied);
    }
    EXPECT_EQ(ReadText(target), "kept");
    // A failed replace leaves the temporary file in place, and removing it stays the caller's job.
    EXPECT_EQ(StreamRemoveFile(temp), 0);
    // Root bypasses permission bits, so the real read-only file is tried only as another user; the
    // injected faults above cover root.
    if (geteuid() != 0) {
        chmod(target.c_str(), 0444);
        EXPECT_EQ(Save(target, "new"), kFileAccessDenied);
        EXPECT_EQ(ReadText(target), "kept");
    }
}

// In each row k tells which call of that kind fails, counted from the start of the guard. Close
// appears twice: the first belongs to the written stream, the second to the replace.
TEST_F(FileOps, AFailureAtAnyStepLeavesTheTargetByteIdentical) {
    struct {
        const char* name;
        plat::FileOp op;
        int k;
        int err;
        int result;
    } const cases[] = {
        {"write", plat::FileOp::Write, 1, ENOSPC, kFileDiskFull},
        {"close of the written file", plat::FileOp::Close, 1, EIO, kFileOtherError},
        {"close in the replace", plat::FileOp::Close, 2, EIO, kFileOtherError},
        {"fsync", plat::FileOp::Fsync, 1, EIO, kFileOtherError},
        {"fsync on a full disk", plat::FileOp::Fsync, 1, ENOSPC, kFileDiskFull},
        {"mode of the new file", plat::FileOp::Chmod, 1, EPERM, kFileAccessDenied},
        {"rename", plat::FileOp::Rename, 1, EXDEV, kFileOtherError},
        {"refused rename", plat::FileOp::Rename, 1, EACCES, kFileAccessDenied},
        {"creating the temporary file", plat::FileOp::Create, 1, ENOSPC, kFileDiskFull},
        {"opening the temporary file", plat::FileOp::Open, 1, EMFILE, kFileTooManyOpen},
        {"refused temporary file", plat::FileOp::Open, 1, EACCES, kFileAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string target = dir / "doc.dvn";
        const std::string old = "old content \x01\x02";
        WriteText(target, old);
        {
            // The guard ends before the checks below, so reading the target back does not meet the
            // injected fault.
            FileFaultGuard fault(c.op, c.k, c.err);
            EXPECT_EQ(Save(target, std::string(5000, 'n')), c.result);
        }
        EXPECT_EQ(ReadText(target), old);
        EXPECT_EQ(TempFiles(dir.path()), 0) << "the caller removed the temporary file";
    }
}

TEST_F(FileOps, TheTargetIsNeverAbsentDuringReplaces) {
    TempDir dir;
    std::string target = dir / "busy.dvn";
    WriteText(target, "v0");
    std::atomic<bool> done{false};
    std::atomic<long> misses{0}, opens{0};
    // Opens the target in a tight loop while the main thread replaces it. A replace that removed
    // the old file before renaming would show up as a failed open.
    std::thread reader([&] {
        while (!done) {
            FILE* f = std::fopen(target.c_str(), "rb");
            if (!f) {
                ++misses;
            } else {
                ++opens;
                std::fclose(f);
            }
        }
    });
    for (int i = 1; i <= 200; ++i) ASSERT_EQ(Save(target, "v" + std::to_string(i)), 0);
    // Must come before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(misses, 0);
    // Without at least one successful open, zero misses would prove nothing.
    EXPECT_GT(opens, 0);
    EXPECT_EQ(ReadText(target), "v200");
}

TEST_F(FileOps, AFileOver4GiBIsRefusedWith22BeforeAnyRead) {
    TempDir dir;
    std::string path = dir / "huge.bin";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The length is 4294967297 bytes, which cut to 32 bits would read as 1. The hole takes
        // almost no disk space.
        ASSERT_EQ(ftruncate(fileno(f), off_t(0x100000000LL) + 1), 0);  // sparse
        std::fclose(f);
    }
    // The stream's size cannot hold the length: refused at the open as a folder is, no handle to
    // close.
    StreamHandle h = 1;
    EXPECT_EQ(StreamOpenRead(&h, Wide(path).c_str()), kFileAccessDenied);
    EXPECT_EQ(h, 0);
}

TEST_F(FileOps, WriteTempKeepsTheDescriptorAndReadsBack) {
    TempDir dir;
    std::u16string target = Wide(dir / "t.dvn");
    char16_t temp[plat::kPathUnits];
    StreamHandle h;
    ASSERT_EQ(StreamOpenWriteTemp(target.c_str(), temp, &h), 0);
    ASSERT_EQ(StreamWriteChunk(3, 900, "abc", h), 0);
    ASSERT_EQ(StreamCloseFile(h, nullptr), 0);
    ASSERT_EQ(StreamOpenRead(&h, temp), 0);
    uint32_t size = 0;
    EXPECT_EQ(StreamGetSize(h, &size), 0);
    // Three bytes of body make twelve in the file; the other nine are the chunk's framing.
    EXPECT_EQ(size, 12u);
    uint8_t body[4];
    uint32_t tag = 0;
    EXPECT_EQ(StreamReadChunk(h, &tag, nullptr, body, 4), 0);
    EXPECT_EQ(tag, 900u);
    EXPECT_EQ(StreamCloseFile(h, nullptr), 0);
    {
        FileFaultGuard fault(plat::FileOp::Open, 1, EMFILE);  // the descriptor's open
        EXPECT_EQ(StreamOpenWriteTemp(target.c_str(), temp, &h), kFileTooManyOpen);
        EXPECT_EQ(h, 0);
    }
    // The failed call reserved a name before its open was refused, so a count of 1 also shows that
    // it removed that file itself.
    EXPECT_EQ(TempFiles(dir.path()), 1) << "only the first, finished one";
}

}  // namespace
