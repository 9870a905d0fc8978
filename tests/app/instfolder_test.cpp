// The folder of the single-instance lock and socket: the runtime folder only when it is private,
// else a private folder of the user's own under the temporary folder, else no check at all.
#include "app/instfolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_paths.h"

namespace {

// The stat hook: the system's, with one path reported as another user's.
std::string foreignPath;
// Calls the real lstat, then raises the reported owner by one when the path is foreignPath. This
// lets a case show a folder owned by someone else without root rights, which a real chown would
// need.
int lstatHook(const char* path, struct stat* out) {
    const int r = ::lstat(path, out);
    // The owner is changed only after a successful call, because a failed lstat leaves nothing
    // usable in out.
    if (r == 0 && path == foreignPath) out->st_uid = out->st_uid + 1;
    return r;
}
int mkdirHook(const char* path, unsigned mode) {
    return ::mkdir(path, mode_t(mode));
}

TEST(InstanceFolder, Cases) {
    const std::string root = dvtest::OutputDir() + "/instance-folder";
    std::filesystem::remove_all(root);
    const std::string shared = root + "/shared";
    const std::string runtime = root + "/runtime";
    // The expected name carries the real uid, the same one that env hands over further down, so
    // the two must stay in step.
    const std::string privateFolder = shared + "/dorvane-" + std::to_string(getuid());
    const std::string mine = "dorvane-" + std::to_string(getuid());
    const struct {
        const char* what;
        int runtimeMode;     // 0: XDG_RUNTIME_DIR unset
        int privateMode;     // -1: no private folder yet; -2: a symlink there
        bool foreign;        // the private folder is another user's
        const char* expect;  // "runtime", "private" or "" (the check is skipped)
    } cases[] = {
        {"a private runtime folder is used", 0700, -1, false, "runtime"},
        {"no runtime folder: the private folder is made 0700", 0, -1, false, "private"},
        {"a runtime folder open to others: the private folder", 0755, -1, false, "private"},
        {"an existing private folder of ours", 0, 0700, false, "private"},
        {"an existing private folder open to others: no check", 0, 0755, false, ""},
        {"an existing private folder of another user: no check", 0, 0700, true, ""},
        {"a symlink in the private folder's place: no check", 0, -2, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rebuilds the tree from nothing. A private folder made by one case would
        // otherwise turn the next "no private folder yet" case into an "existing folder" case.
        std::filesystem::remove_all(root);
        // The shared folder then gets mode 01777, writable by all with the sticky bit, as a system
        // temporary folder has. That takes a chmod, since the mode given when a folder is made is
        // cut by the umask.
        std::filesystem::create_directories(shared);
        ::chmod(shared.c_str(), 01777);
        // The runtime folder exists in all cases, even where it is passed as null, so those cases
        // test the unset variable and not a missing folder.
        std::filesystem::create_directories(runtime);
        if (c.runtimeMode) ::chmod(runtime.c_str(), mode_t(c.runtimeMode));
        const std::string elsewhere = root + "/elsewhere";
        if (c.privateMode >= 0) {
            // The chmod after the mkdir sets the exact mode whatever the umask is; with a umask of
            // 077, mkdir alone could not give the 0755 that one case needs.
            ASSERT_EQ(::mkdir(privateFolder.c_str(), 0700), 0);
            ::chmod(privateFolder.c_str(), mode_t(c.privateMode));
        } else if (c.privateMode == -2) {
            // The link's target is a real folder of ours with mode 0700, so it would pass the
            // owner and mode checks. Only noticing the link itself, as lstat does and stat does
            // not, can lead to the expected refusal.
            std::filesystem::create_directories(elsewhere);
            ::chmod(elsewhere.c_str(), 0700);
            std::filesystem::create_directory_symlink(elsewhere, privateFolder);
        }
        // lstatHook reads this, so it has to be set before InstanceFolder is called.
        foreignPath = c.foreign ? privateFolder : std::string();
        // env holds bare pointers into the strings runtime and shared, which must outlive the
        // call.
        const InstanceFolderEnv env{c.runtimeMode ? runtime.c_str() : nullptr, shared.c_str(),
                                    unsigned(getuid()), lstatHook, mkdirHook};
        const std::string got = InstanceFolder(env);
        const std::string want = std::string(c.expect) == "runtime"   ? runtime
                                 : std::string(c.expect) == "private" ? privateFolder
                                                                      : std::string();
        EXPECT_EQ(got, want);
        // A returned path is not enough: the folder must be on disk. The system's lstat is used
        // here and not the hook, so the real state is checked.
        if (got == privateFolder) {
            struct stat st {};
            ASSERT_EQ(::lstat(privateFolder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // The mask drops the file type bits, leaving the nine permission bits, which must be
            // exactly 0700.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        // Nothing but the private folder is ever made in the shared folder.
        for (const auto& e : std::filesystem::directory_iterator(shared))
            EXPECT_EQ(e.path().filename().string(), mine);
        // With a usable runtime folder the private one must not even be made. symlink_status does
        // not follow links, so a dangling link in that place would be noticed too.
        if (std::string(c.expect) == "runtime") {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(privateFolder)));
        }
    }
    // The variable outlives this test, and the next one uses the same hook.
    foreignPath.clear();
    std::filesystem::remove_all(root);
}

TEST(InstanceFolder, ARelativeOrMissingRuntimeFolderIsNotUsed) {
    const std::string root = dvtest::OutputDir() + "/instance-folder-2";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/shared");
    const std::string shared = root + "/shared";
    const std::string privateFolder = shared + "/dorvane-" + std::to_string(getuid());
    // The first value would depend on the working directory, the second names a folder that does
    // not exist; both must lead to the private folder. The tree is not rebuilt between the passes,
    // so the second pass finds the folder left by the first.
    for (const char* runtime : {"relative/run", "/no/such/runtime/folder"}) {
        SCOPED_TRACE(runtime);
        const InstanceFolderEnv env{runtime, shared.c_str(), unsigned(getuid()), lstatHook,
                                    mkdirHook};
        EXPECT_EQ(InstanceFolder(env), privateFolder);
    }
    std::filesystem::remove_all(root);
}

// A final ".0" is dropped, so ":1.0" gives "_1", while ":1.1" keeps its screen. Both ':' and '/'
// become '_'. The long host name has 39 characters, so with the '_' for its colon it fills the
// limit of 40 and the number after it falls away.
TEST(InstanceScope, EachDisplayNamesItsOwnCopy) {
    // One display written two ways gives one scope; other displays, hosts and screens differ; the
    // scope stays a plain part of a file name.
    const struct {
        const char* display;
        const char* scope;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {":1", "_1"},
        {":1.0", "_1"},
        {":1.1", "_1.1"},
        {":10", "_10"},
        {":10.0", "_10"},
        {"host:10.0", "host_10"},
        {"wayland-0", "wayland-0"},
        {"../x:2", ".._x_2"},
        {"a/b c:3", "a_b_c_3"},
        {"verylonghostname.example.department.org:12.0",
         "verylonghostname.example.department.org_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "(none)");
        const std::string scope = InstanceScope(c.display);
        EXPECT_EQ(scope, c.scope);
        EXPECT_LE(scope.size(), 40u);
        // A slash would turn the scope into a path with folders; "../x:2" has to come out as
        // ".._x_2".
        EXPECT_EQ(scope.find('/'), std::string::npos);
    }
    EXPECT_EQ(InstanceScope(":7"), InstanceScope(":7.0"));
    EXPECT_NE(InstanceScope(":7"), InstanceScope(":8"));
}

}  // namespace
