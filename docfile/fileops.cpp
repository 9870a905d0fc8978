// Platform file functions of the stream layer.
#include "docfile/fileops.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "plat/fileio.h"

int ErrnoToFileError(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return kFileNotFound;
        case EBADF:
            return kFileBadHandle;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        // No regular file (a named pipe, a device, a socket) or one above a reader's budget: a
        // path no document can be read from or saved to, as a folder.
        case ENXIO:
        case ENODEV:
        case EFBIG:
            return kFileAccessDenied;
        case EEXIST:
            return kFileExists;
        case EINVAL:
        case ENAMETOOLONG:
            return kFileInvalid;
        case EMFILE:
        case ENFILE:
            return kFileTooManyOpen;
        case ENOSPC:
        case EDQUOT:
            return kFileDiskFull;
        default:
            return kFileOtherError;
    }
}

int ErrnoToFileNameError(int err) {
    int code = ErrnoToFileError(err);
    return code == kFileInvalid ? kFileBadName : code;
}

int ErrnoToFileErrorAtEnd(FILE* file, int err) {
    return std::feof(file) ? kFileEndOfData : ErrnoToFileError(err);
}

int ErrnoToFileErrorOrZero(int err) {
    return err == 0 ? 0 : ErrnoToFileError(err);
}

int FileGetSize(FILE* file, uint32_t* size) {
    *size = 0;
    off_t here = ftello(file);
    if (here < 0) return ErrnoToFileError();
    if (fseeko(file, 0, SEEK_END) != 0) return ErrnoToFileError();
    off_t end = ftello(file);
    int err = end < 0 ? errno : 0;
    if (fseeko(file, here, SEEK_SET) != 0 && err == 0) err = errno;
    if (err != 0) return ErrnoToFileError(err);
    if (uint64_t(end) > 0xFFFFFFFFu) return kFileOtherError;
    *size = uint32_t(end);
    return 0;
}

// The folder part of a UTF-8 path ("." for a bare name).
static std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The name part of a UTF-8 path.
static std::string nameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name start of the temporary files of a target: "." + its name + ".tmp", the name cut (at a
// character boundary) so that the six random characters still fit a file name.
static std::string tempPrefixOf(const std::string& resolved) {
    constexpr size_t kNameMax = 255;
    constexpr size_t kAround = 1 + 4 + kTempRandomChars;
    std::string name = nameOf(resolved);
    if (name.size() > kNameMax - kAround) {
        size_t cut = kNameMax - kAround;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return "." + name + ".tmp";
}

// The mode a plain create gives a new file: 0666 under the mask read at start-up.
static mode_t umaskedMode() {
    return 0666 & ~mode_t(plat::UmaskGet());
}

int MakeTempFileBeside(const char16_t* target, char16_t* tempPath, int* fd) {
    *fd = -1;
    tempPath[0] = 0;
    std::string narrow;
    if (!plat::WidePathToUtf8(target, &narrow)) return kFileBadName;
    std::string resolved = plat::PathResolveLinks(narrow);
    // A device, a named pipe or a folder is never written over: nothing is made beside it.
    if (!plat::FileWriteTargetRegular(resolved.c_str())) return kFileAccessDenied;
    if (plat::FileAccess(resolved, F_OK) == 0 && plat::FileAccess(resolved, W_OK) != 0) {
        int code = ErrnoToFileError();
        if (code == kFileAccessDenied) return kFileAccessDenied;
    }
    // Never readable by others while it is written: the target's own permissions, else private.
    struct stat targetStat;
    const mode_t mode = stat(resolved.c_str(), &targetStat) == 0 && S_ISREG(targetStat.st_mode)
                            ? (targetStat.st_mode & 0777)
                            : 0600;
    std::string temp;
    int made = plat::TempFileCreate(folderOf(resolved), tempPrefixOf(resolved), mode, &temp);
    // Only a refused permission is a locked document; a full disk or too many open files is said
    // as such.
    if (made < 0) return ErrnoToFileNameError();
    if (!plat::Utf8PathToWide(temp, tempPath, plat::kPathUnits)) {
        close(made);
        unlink(temp.c_str());
        tempPath[0] = 0;
        return kFileBadName;
    }
    *fd = made;
    return 0;
}

int TempFileLeftoversRemove(const char16_t* target) {
    std::string narrow;
    if (!plat::WidePathToUtf8(target, &narrow)) return 0;
    const std::string resolved = plat::PathResolveLinks(narrow);
    const std::string folder = folderOf(resolved);
    const std::string prefix = tempPrefixOf(resolved);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTempRandomChars ||
            name.compare(0, prefix.size(), prefix))
            continue;
        bool random = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            random = random && std::isalnum(uint8_t(name[i]));
        struct stat st;
        const std::string path = folder + "/" + name;
        // Only this user's regular files: never a link, a folder or another user's file.
        if (!random || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != geteuid())
            continue;
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

int MakeTempFileNameBeside(const char16_t* target, char16_t* tempPath) {
    int fd;
    int rc = MakeTempFileBeside(target, tempPath, &fd);
    if (rc == 0) close(fd);
    return rc;
}

int FileReplaceKeepTimes(const char16_t* target, const char16_t* newPath) {
    std::string targetNarrow, newNarrow;
    if (!plat::WidePathToUtf8(target, &targetNarrow) || !plat::WidePathToUtf8(newPath, &newNarrow))
        return kFileBadName;
    std::string resolved = plat::PathResolveLinks(targetNarrow);
    // Asked again at the replace: the rename would put the file in place of whatever is there.
    if (!plat::FileWriteTargetRegular(resolved.c_str())) return kFileAccessDenied;
    struct stat targetStat;
    bool targetExists = stat(resolved.c_str(), &targetStat) == 0;
    if (!targetExists && errno != ENOENT) return ErrnoToFileError();
    // A target that may not be written stays as it is, as a locked document would.
    if (targetExists && plat::FileAccess(resolved, W_OK) != 0) return ErrnoToFileError();

    // Each step says what failed by its own errno: only a refused permission is a locked file.
    FILE* file = plat::FileOpen(newPath, "r+b");
    if (!file) return ErrnoToFileError();
    int rc = 0;
    if (targetExists) {
        // The owner is best effort: only a privileged process may give a file away.
        if (fchown(fileno(file), targetStat.st_uid, targetStat.st_gid) != 0) {
            (void)!fchown(fileno(file), uid_t(-1), targetStat.st_gid);
        }
        if (plat::FileChmod(file, targetStat.st_mode & 07777) != 0) rc = ErrnoToFileError();
    } else if (plat::FileChmod(file, umaskedMode()) != 0) {
        // Made private while written; in place it gets the mode a plain create would give.
        rc = ErrnoToFileError();
    }
    if (rc == 0 && plat::FileSync(file) != 0) rc = ErrnoToFileError();
    if (plat::FileClose(file) != 0 && rc == 0) rc = ErrnoToFileError();
    if (rc != 0) return rc;
    if (plat::FileRename(newNarrow, resolved) != 0) return ErrnoToFileError();
    // The rename is done; a failed folder flush can no longer undo it, and the data is in place.
    (void)plat::FolderSync(folderOf(resolved));
    // What earlier saves of this target left behind (a crash mid-write) goes now.
    TempFileLeftoversRemove(target);
    return 0;
}
