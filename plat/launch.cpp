// The desktop's opener and its type database; see launch.h.
#include "plat/launch.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "plat/fileio.h"

extern char** environ;

namespace plat {

namespace {

int watched = 0;

struct Watch {
    ChildEndedFn ended;
    void* user;
};

void childEnded(GPid pid, gint waitStatus, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    g_spawn_close_pid(pid);
    --watched;
    const int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    // The record goes before the call: the callback may start another child.
    const Watch copy = *watch;
    delete watch;
    if (copy.ended) copy.ended(copy.user, status);
}

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && g_ascii_strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The type database's kinds that an opener would run.
bool runnable(const char* type) {
    static const char* const kinds[] = {
        "application/x-executable",  // programs and scripts of every interpreter
        "application/x-sharedlib",   // position-independent programs
        "application/x-desktop",     // launcher entries
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/vnd.microsoft.portable-executable",
        "application/x-java-archive",  // Java programs and their web launchers
        "application/x-java-jnlp-file",
    };
    for (const char* kind : kinds)
        if (g_content_type_is_a(type, kind)) return true;
    return false;
}

}  // namespace

int SpawnWatched(const char* program, const char* argument, ChildEndedFn ended, void* user) {
    if (!program || !argument) return EINVAL;
    std::string name(program), arg(argument);
    char* argv[] = {name.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv, environ);
    if (err != 0) return err;
    ++watched;
    g_child_watch_add(pid, childEnded, new Watch{ended, user});
    return 0;
}

void ChildWatchDispatch() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

int ChildrenWatched() {
    return watched;
}

bool FileIsProgram(const char* path) {
    if (!path) return false;
    const std::string name(path);
    // Launcher entries and Java programs, which the opener would run, whatever their bytes.
    for (const char* suffix : {".desktop", ".jar", ".jnlp"})
        if (endsWithNoCase(name, suffix)) return true;
    // Only a regular file is looked into: a named pipe would hold the caller.
    std::vector<uint8_t> bytes;
    if (!FileReadRegular(path, UINT64_MAX, 4096, &bytes)) return false;
    const unsigned char* head = bytes.data();
    const size_t n = bytes.size();
    // By the name and by the bytes alone: a program under a harmless name counts too.
    bool program = false;
    for (const char* byName : {path, static_cast<const char*>(nullptr)}) {
        gboolean uncertain = FALSE;
        gchar* type = g_content_type_guess(byName, head, gsize(n), &uncertain);
        if (type && runnable(type)) program = true;
        g_free(type);
    }
    return program;
}

}  // namespace plat
