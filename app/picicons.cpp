// The built-in picture icons as resources; see picicons.h.
#include "app/picicons.h"

#include <string>
#include <vector>

#include "app/cursors.h"
#include "plat/resources.h"

// Builds one resource table from the compiled-in icons, keyed by upper-cased name, and the splash
// pictures, keyed by number, and hands it to plat. Both vectors are static, so later calls find
// the table filled and only register it again. The release function swaps in an empty table but
// leaves the vectors in place.
void PicIconRegisterResources() {
    static std::vector<std::u16string> names;
    static std::vector<plat::ResourceEntry> table;
    if (table.empty()) {
        names.reserve(size_t(kPictureIconFilesCount));
        for (int i = 0; i < kPictureIconFilesCount; ++i) {
            std::u16string name = u"IDR_PICICONRES_";
            for (const char* c = kPictureIconFiles[i].name; *c && *c != '.'; ++c)
                name += char16_t(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
            names.push_back(std::move(name));
        }
        // The entries point at the characters held in names, so this waits until names is
        // complete: growing that vector could move its strings and leave earlier pointers
        // dangling.
        for (int i = 0; i < kPictureIconFilesCount; ++i)
            table.push_back({names[size_t(i)].c_str(), 0, kPictureIconFiles[i].data,
                             kPictureIconFiles[i].size});
        // The splash pictures are known by number: "splash303.png" is resource 303.
        for (int i = 0; i < kSplashFilesCount; ++i) {
            int id = 0;
            for (const char* c = kSplashFiles[i].name; *c && *c != '.'; ++c)
                if (*c >= '0' && *c <= '9') id = id * 10 + (*c - '0');
            table.push_back({nullptr, uint16_t(id), kSplashFiles[i].data, kSplashFiles[i].size});
        }
    }
    plat::RegisterResources(table.data(), table.size());
}

void PicIconReleaseResources() {
    plat::RegisterResources(nullptr, 0);
}
