// Shell folder paths over the XDG base directories; see shellpath.h.
#include "plat/shellpath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "plat/fileio.h"

namespace {

// Builds paths in UTF-8 and converts them to UTF-16 as the last step. SHGetFolderPathW picks a
// base from the environment or homeLookup, normalises the result and creates its folders before
// converting; _wfullpath puts the current folder before a relative path and shares the same
// normalising step. homeLookup is a global without a lock.
bool passwdHome(std::string* home) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || !found->pw_dir[0])
        return false;
    *home = found->pw_dir;
    return true;
}

plat::HomeLookup homeLookup = passwdHome;

// Creates every missing folder of an absolute path, each with mode 0700; true when the whole path
// is a folder afterwards.
bool makeFolders(const std::string& path) {
    // Starting at 1 skips the leading separator: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also reported for a plain file, so only this check shows that the path ended as a
    // folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Resolves "." and ".." steps of an absolute path by name and drops repeated separators.
std::string normalise(const std::string& path) {
    std::vector<std::string> steps;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        const std::string step = path.substr(i, j - i);
        if (step == "..") {
            // A ".." at the root is dropped, so "/../a" becomes "/a".
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& s : steps) out += "/" + s;
    return out.empty() ? "/" : out;
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, INT folder, void*, DWORD, char16_t* path, size_t capacity) {
    if (!path || capacity == 0) return E_FAIL;
    path[0] = 0;
    // The create flag is masked off, so folders are made with or without it.
    if ((folder & ~CSIDL_FLAG_CREATE) != CSIDL_APPDATA) return E_FAIL;
    std::string base;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        std::string found;
        if (home && home[0])
            found = home;
        else if (!homeLookup(&found) || found.empty())
            return E_FAIL;
        base = found + "/.config";
    }
    // Normalising comes before creating, so a base like "/x/y/../z" does not leave a stray "/x/y"
    // behind.
    const std::string folderPath = normalise(base + "/dorvane");
    if (!makeFolders(folderPath)) return E_FAIL;
    if (!plat::Utf8PathToWide(folderPath, path, capacity)) {
        path[0] = 0;
        return E_FAIL;
    }
    return S_OK;
}

char16_t* _wfullpath(char16_t* absPath, const char16_t* relPath, size_t capacity) {
    std::string rel;
    if (!absPath || !plat::WidePathToUtf8(relPath, &rel)) return nullptr;
    if (rel[0] != '/') {
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            // Only ERANGE, a buffer too small, is retried; the size doubles from 4096 bytes up to
            // 2 MiB before giving up.
            if (errno != ERANGE || cwd.size() > (1u << 20)) return nullptr;
            cwd.resize(cwd.size() * 2);
        }
        rel = std::string(cwd.data()) + "/" + rel;
    }
    if (!plat::Utf8PathToWide(normalise(rel), absPath, capacity)) return nullptr;
    return absPath;
}

namespace plat {

// Returns the previous lookup so the caller can put it back afterwards.
HomeLookup SetHomeLookup(HomeLookup lookup) {
    HomeLookup old = homeLookup;
    homeLookup = lookup ? lookup : passwdHome;
    return old;
}

}  // namespace plat
