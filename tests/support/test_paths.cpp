/*
 * Finds the build folder by climbing from the running executable to the nearest CMakeCache.txt,
 * and reads the source folder from that cache. The search runs once, on the first call that needs
 * a folder, so DV_SOURCE_DIR must be set before then, while DV_TEST_OUTPUT_DIR is read on each
 * OutputDir call. When nothing is found, both folders stay ".", the working directory.
 */
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace dvtest {

namespace fs = std::filesystem;

struct Folders {
    std::string source = ".";  // the repository root
    std::string build = ".";   // the build folder
};

static Folders find() {
    Folders f;
    std::error_code ec;
    fs::path dir = fs::canonical("/proc/self/exe", ec).parent_path();
    for (; !ec && !dir.empty(); dir = dir.parent_path()) {
        if (fs::exists(dir / "CMakeCache.txt", ec)) {
            f.build = dir.string();
            std::ifstream cache(dir / "CMakeCache.txt");
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(cache, line);)
                if (line.rfind(key, 0) == 0) f.source = line.substr(key.size());
            break;
        }
        // The parent of the root is the root itself, so without this test the climb would never
        // end.
        if (dir == dir.root_path()) break;
    }
    if (const char* env = std::getenv("DV_SOURCE_DIR"); env && *env) f.source = env;
    return f;
}

static const Folders& folders() {
    static const Folders f = find();
    return f;
}

std::string SourcePath(const std::string& relative) {
    return folders().source + "/" + relative;
}

std::string BuildPath(const std::string& relative) {
    return folders().build + "/" + relative;
}

std::string OutputDir() {
    const char* env = std::getenv("DV_TEST_OUTPUT_DIR");
    const std::string dir = env && *env ? env : folders().build + "/test-output";
    fs::create_directories(dir);
    return dir;
}

}  // namespace dvtest
