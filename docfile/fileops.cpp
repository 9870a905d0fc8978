// Platform file functions of the stream layer.
#include "docfile/fileops.h"

#include <sys/stat.h>
#include <unistd.h>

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

int MakeTempFileBeside(const char16_t* target, char16_t* tempPath, int* fd) {
    *fd = -1;
    tempPath[0] = 0;
    std::string narrow;
    if (!plat::WidePathToUtf8(target, &narrow)) return kFileBadName;
    std::string resolved = plat::PathResolveLinks(narrow);
    if (plat::FileAccess(resolved, F_OK) == 0 && plat::FileAccess(resolved, W_OK) != 0) {
        int code = ErrnoToFileError();
        if (code == kFileAccessDenied) return kFileAccessDenied;
    }
    std::string temp;
    int made = plat::TempFileCreate(folderOf(resolved), &temp);
    if (made < 0) return kFileAccessDenied;
    if (!plat::Utf8PathToWide(temp, tempPath, plat::kPathUnits)) {
        close(made);
        unlink(temp.c_str());
        tempPath[0] = 0;
        return kFileBadName;
    }
    *fd = made;
    return 0;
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
    struct stat targetStat;
    bool targetExists = stat(resolved.c_str(), &targetStat) == 0;
    if (!targetExists && errno != ENOENT) return kFileAccessDenied;
    // A target that may not be written stays as it is, as a locked document would.
    if (targetExists && plat::FileAccess(resolved, W_OK) != 0) return kFileAccessDenied;

    FILE* file = plat::FileOpen(newPath, "r+b");
    if (!file) return kFileAccessDenied;
    int rc = 0;
    if (targetExists) {
        // The owner is best effort: only a privileged process may give a file away.
        if (fchown(fileno(file), targetStat.st_uid, targetStat.st_gid) != 0) {
            (void)!fchown(fileno(file), uid_t(-1), targetStat.st_gid);
        }
        if (fchmod(fileno(file), targetStat.st_mode & 07777) != 0) rc = kFileAccessDenied;
    }
    if (rc == 0 && plat::FileSync(file) != 0) rc = kFileAccessDenied;
    if (plat::FileClose(file) != 0 && rc == 0) rc = kFileAccessDenied;
    if (rc != 0) return rc;
    if (plat::FileRename(newNarrow, resolved) != 0) return kFileAccessDenied;
    // The rename is done; a failed folder flush can no longer undo it, and the data is in place.
    (void)plat::FolderSync(folderOf(resolved));
    return 0;
}
