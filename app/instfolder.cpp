// The folder of the single-instance lock and socket; see instfolder.h.
#include "app/instfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A directory, not a symlink, of the user, with no permission bits for group or others; exact:
// mode 0700.
bool privateDirectory(const InstanceFolderEnv& env, const std::string& path, bool exact) {
    struct stat st {};
    // lstat describes a link itself, not what it points to, so even a link to a good directory
    // fails the S_ISDIR test below.
    if (env.lstatOf(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != env.uid) return false;
    // The exact form also compares the setuid, setgid and sticky bits: 02700 fails it but passes
    // the looser form, as does 0500.
    return exact ? (st.st_mode & 07777) == 0700 : (st.st_mode & 077) == 0;
}

int systemMkdir(const char* path, unsigned mode) {
    return ::mkdir(path, mode_t(mode));
}

}  // namespace

std::string InstanceFolder(const InstanceFolderEnv& env) {
    if (env.runtimeDir && env.runtimeDir[0] == '/' && privateDirectory(env, env.runtimeDir, true)) {
        return env.runtimeDir;
    }
    std::string base = env.tmpDir && env.tmpDir[0] == '/' ? env.tmpDir : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A base of "/" becomes empty here so that the result has one slash: with uid 1000, "/" gives
    // "/dorvane-1000" and "/var/tmp//" gives "/var/tmp/dorvane-1000".
    const std::string folder = (base == "/" ? "" : base) + "/dorvane-" + std::to_string(env.uid);
    struct stat st {};
    // EEXIST means that something took the name between lstat and mkdir, such as another start of
    // the program. That is no failure, because the check below judges the folder whoever made it.
    if (env.lstatOf(folder.c_str(), &st) != 0 && env.makeDir(folder.c_str(), 0700) != 0 &&
        errno != EEXIST) {
        return {};
    }
    return privateDirectory(env, folder, false) ? folder : std::string();
}

InstanceFolderEnv InstanceFolderEnvOfProcess() {
    return {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), unsigned(getuid()), ::lstat,
            systemMkdir};
}

std::string InstanceScope(const char* display) {
    std::string name = display ? display : "";
    if (name.size() > 2 && name.compare(name.size() - 2, 2, ".0") == 0 &&
        name.find(':') != std::string::npos && name.rfind('.') > name.rfind(':'))
        name.resize(name.size() - 2);
    std::string scope;
    for (const char c : name) {
        if (scope.size() == 40) break;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-';
        scope += kept ? c : '_';
    }
    return scope;
}
