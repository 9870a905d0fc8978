// The folder walk; see folderwalk.h.
#include "tools/folderwalk.h"

namespace fs = std::filesystem;

// Starts a depth-first walk kept as a stack of open folders, so that the caller can spread it over
// many steps. After this, FolderWalkAddRoot pushes the root and FolderWalkStep is called until it
// returns false. A negative depth counts as 0.
bool FolderWalkInit(FolderWalker* walker, int maxDepth, void* user, FolderWalkFileFn fileFn) {
    FolderWalkFree(walker);
    walker->maxDepth = maxDepth < 0 ? 0 : maxDepth;
    walker->user = user;
    walker->fileFn = fileFn;
    return true;
}

void FolderWalkAddRoot(FolderWalker* walker, const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    FolderWalkPush(walker, folder);
}

bool FolderWalkPush(FolderWalker* walker, const fs::path& folder) {
    // With maxDepth 2 the stack holds up to three folders: the root and two below it.
    if (int(walker->levels.size()) > walker->maxDepth) return false;
    std::error_code ec;
    const fs::path canonical = fs::canonical(folder, ec);
    if (ec) return false;
    // Only open folders are compared, so a folder reached again after it was closed is walked
    // again.
    for (const FolderWalkLevel& level : walker->levels)
        if (level.folder == canonical) return false;
    FolderWalkLevel level;
    level.folder = canonical;
    walker->levels.push_back(std::move(level));
    return true;
}

bool FolderWalkStep(FolderWalker* walker) {
    if (walker->levels.empty()) {
        FolderWalkFree(walker);
        return false;
    }
    FolderWalkLevel& top = walker->levels.back();
    std::error_code ec;
    if (!top.started) {
        top.started = true;
        top.entries = fs::directory_iterator(top.folder, ec);
        if (ec) top.entries = fs::directory_iterator();
    } else {
        // Advancing is left until the next visit, so a parent resumes after the subfolder it
        // descended into.
        top.entries.increment(ec);
        if (ec) top.entries = fs::directory_iterator();
    }
    if (top.entries == fs::directory_iterator()) {
        walker->levels.pop_back();
    } else {
        // A copy, because a push may reallocate the levels and leave top dangling.
        const fs::directory_entry entry = *top.entries;
        // The status follows links: a link to a folder is a folder, a broken link nothing.
        const fs::file_status status = entry.status(ec);
        if (!ec && fs::is_directory(status)) {
            // A refused push just skips that folder; the walk goes on with the next entry.
            FolderWalkPush(walker, entry.path());
        } else if (!ec && fs::exists(status) && walker->fileFn &&
                   !walker->fileFn(entry.path(), entry.path().filename(), walker->user)) {
            // The level may have moved: the callback cannot push, so the top is still this one.
            walker->levels.pop_back();
        }
    }
    if (walker->levels.empty()) {
        FolderWalkFree(walker);
        return false;
    }
    return true;
}

// Closes the deepest folder first; depth, callback and user data stay set.
void FolderWalkFree(FolderWalker* walker) {
    while (!walker->levels.empty()) walker->levels.pop_back();
    walker->levels.shrink_to_fit();
}
