// The folder of the single-instance lock and socket, without the toolkit.
#pragma once

#include <string>

struct stat;

// Where the lock and the socket live: XDG_RUNTIME_DIR when it is an absolute path to a directory
// (not a symlink) of this user with mode 0700; otherwise a private folder "<TMPDIR or /tmp>/
// dorvane-<uid>", made with mode 0700 when missing and used only when it is a directory (not a
// symlink) of this user without group or other permission bits. Empty when neither is usable:
// the single-instance check is then skipped. Nothing is made in the shared folder itself.
struct InstanceFolderEnv {
    const char* runtimeDir;  // XDG_RUNTIME_DIR, or null
    const char* tmpDir;      // TMPDIR, or null
    unsigned uid;
    int (*lstatOf)(const char* path, struct stat* out);  // lstat
    int (*makeDir)(const char* path, unsigned mode);     // mkdir
};
std::string InstanceFolder(const InstanceFolderEnv& env);
// The environment of this process: its variables, its user, the system's lstat and mkdir.
InstanceFolderEnv InstanceFolderEnvOfProcess();
// The part of the lock's and the socket's names that keeps copies on different displays apart,
// as each desktop session has its own running copy: the display's name (":1", "host:10.0") with
// the default screen ".0" dropped and every character but letters, digits, '.' and '-' written
// as '_', at most 40 characters. Empty for no display name.
std::string InstanceScope(const char* display);
