// The built-in files: copied by number from the help-documents folder of a temporary program
// folder into a chosen folder, with each failure's code and alert; and the web page archive the
// build writes, read as the zip it must be.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/linksvc.h"
#include "docfile/fileops.h"
#include "docfile/sketchpaste.h"
#include "kernel/alert.h"
#include "tests/docfile/stream_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::u16string Wide(const fs::path& path) {
    return path.u16string();
}

// A program folder whose help-documents folder holds both sources, and a target folder.
class BuiltinFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = fs::path(root_.path()) / "bin";
        docs_ = program_ / "Pomoćni dokumenti";
        target_ = fs::path(root_.path()) / "cilj";
        WriteAll(docs_ / "jrv5.jar", "PK archive");
        WriteAll(docs_ / "Primjeri alata.dvn", "sample tools");
        fs::create_directories(target_);
        ModuleFolderOverride(program_.c_str());
    }
    void TearDown() override {
        ModuleFolderOverride(nullptr);
        std::error_code ec;
        fs::permissions(target_, fs::perms::owner_all, fs::perm_options::add, ec);
    }
    TempDir root_;
    fs::path program_, docs_, target_;
};

TEST_F(BuiltinFiles, BothPairsAreCopiedUnderTheirTargetNames) {
    EXPECT_EQ(BuiltinFileCreate(Wide(target_).c_str(), kBuiltinAppletArchive), 0);
    EXPECT_EQ(BuiltinFileCreate(Wide(target_).c_str(), kBuiltinSampleTools), 0);
    EXPECT_EQ(ReadAll(target_ / "jrv5.jar"), "PK archive");
    EXPECT_EQ(ReadAll(target_ / "Primjeri alata.dvn"), "sample tools");
    // A second copy overwrites the one there.
    WriteAll(docs_ / "jrv5.jar", "PK newer");
    EXPECT_EQ(BuiltinFileCreate(Wide(target_).c_str(), kBuiltinAppletArchive), 0);
    EXPECT_EQ(ReadAll(target_ / "jrv5.jar"), "PK newer");
}

TEST_F(BuiltinFiles, EachFailureHasItsCode) {
    const std::string longFolder = "/" + std::string(plat::kPathUnits * 4, 'a');
    const struct {
        const char* name;
        std::function<void()> arrange;
        int n;
        int want;
    } cases[] = {
        {"the source file is missing", [&] { fs::remove(docs_ / "jrv5.jar"); },
         kBuiltinAppletArchive, kBuiltinMissing},
        {"the documents folder is missing", [&] { fs::remove_all(docs_); }, kBuiltinSampleTools,
         kBuiltinMissing},
        {"the target folder is missing", [&] { fs::remove_all(target_); }, kBuiltinSampleTools,
         kBuiltinMissing},
        {"a folder stands where the copy goes",
         [&] { fs::create_directories(target_ / "Primjeri alata.dvn"); }, kBuiltinSampleTools,
         kBuiltinCopyFailed},
        {"the program's folder makes no path", [&] { ModuleFolderOverride(longFolder.c_str()); },
         kBuiltinAppletArchive, kFileNotFound},
        {"no such built-in file", [] {}, 2, kFileNotFound},
        {"no such built-in file below", [] {}, -1, kFileNotFound},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange();
        EXPECT_EQ(BuiltinFileCreate(Wide(target_).c_str(), c.n), c.want) << c.name;
        TearDown();
        std::error_code ec;
        fs::remove_all(target_, ec);
        fs::remove_all(docs_, ec);
    }
}

// A target folder the user may not write to. The superuser writes anywhere, so there it is
// only checked that nothing is refused.
TEST_F(BuiltinFiles, AReadOnlyTargetFolderRefusesTheCopy) {
    fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_exec);
    const int rc = BuiltinFileCreate(Wide(target_).c_str(), kBuiltinSampleTools);
    if (geteuid() == 0) {
        EXPECT_EQ(rc, 0);
    } else {
        EXPECT_EQ(rc, kBuiltinCopyFailed);
        EXPECT_FALSE(fs::exists(target_ / "Primjeri alata.dvn"));
    }
}

TEST_F(BuiltinFiles, TheAlertsSayWhatFailed) {
    char16_t text[256];
    AlertLoadText(kBuiltinMissing, text);
    EXPECT_EQ(std::u16string(text),
              u"Tražena datoteka ne može biti stvorena, jer ju nije moguće naći.\n\n Molim "
              u"reinstalirajte Dorvane kako biste joj mogli pristupiti..");
    AlertLoadText(kBuiltinCopyFailed, text);
    EXPECT_EQ(std::u16string(text),
              u"Tražena datoteka ne može biti stvorena jer ne može biti zapisana na za to "
              u"predviđeno mjesto.");
}

uint32_t Le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The archive the build writes is a zip whose first entry is the manifest, as an archive of
// this kind must be, and whose directory lists every entry.
TEST(BuiltinArchive, TheWebPageArchiveIsAZipLedByItsManifest) {
    const std::string jar = ReadAll(DV_APPLET_ARCHIVE_PATH);
    ASSERT_GT(jar.size(), 30u + 22u);
    ASSERT_EQ(Le32(jar, 0), 0x04034B50u) << "a local file header first";
    const uint16_t nameLength = Le16(jar, 26);
    EXPECT_EQ(jar.substr(30, nameLength), "META-INF/MANIFEST.MF");
    // The end record: the last 22 bytes (no archive comment).
    const size_t end = jar.size() - 22;
    ASSERT_EQ(Le32(jar, end), 0x06054B50u);
    const uint16_t entries = Le16(jar, end + 10);
    const uint32_t directory = Le32(jar, end + 16);
    EXPECT_EQ(entries, 2);
    std::vector<std::string> names;
    size_t at = directory;
    for (int i = 0; i < entries && at + 46 <= end; ++i) {
        ASSERT_EQ(Le32(jar, at), 0x02014B50u);
        const uint16_t n = Le16(jar, at + 28), extra = Le16(jar, at + 30),
                       comment = Le16(jar, at + 32);
        names.push_back(jar.substr(at + 46, n));
        at += 46 + n + extra + comment;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"META-INF/MANIFEST.MF", "about.txt"}));
    EXPECT_EQ(at, end);
}

}  // namespace
