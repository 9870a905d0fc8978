// The layout font of the window tests that measure dialogs: GTK's "Sans 10" resolved to one fixed
// file, DejaVu Sans, through a font set of the tests' own.
#pragma once

#include <fontconfig/fontconfig.h>

// Makes fontconfig's current set the layout font alone, with "Sans" mapped to it. Call before the
// toolkit's first font map is made (the application's first start in the process): the toolkit
// keeps the set it found for the rest of the process. False when the set could not be made.
inline bool InstallLayoutFont() {
    static const bool installed = [] {
        static const char kRegular[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        static const char kBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        static const char kRules[] =
            "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
            "<alias binding=\"same\"><family>Sans</family>"
            "<prefer><family>DejaVu Sans</family></prefer></alias>"
            "<alias binding=\"same\"><family>sans-serif</family>"
            "<prefer><family>DejaVu Sans</family></prefer></alias>"
            "</fontconfig>";
        FcConfig* config = FcConfigCreate();
        if (!config) return false;
        const bool ok =
            FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules),
                                           FcTrue) &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(kRegular)) &&
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(kBold)) &&
            FcConfigSetCurrent(config);
        FcConfigDestroy(config);  // the current set holds its own reference
        return ok;
    }();
    return installed;
}
