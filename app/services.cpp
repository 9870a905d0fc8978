// The program's service levels; see services.h.
#include "app/services.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "app/menubuild.h"
#include "app/shellsvc.h"
#include "draw/drawport.h"
#include "draw/fonttable.h"
#include "draw/imagestore.h"
#include "kernel/engine.h"
#include "kernel/threads.h"

namespace {

// Holds what GfxStartup returned, so that AppUiShutdown calls GfxShutdown only after a start that
// worked. A failed graphics start does not by itself fail the level.
bool gfxStarted = false;

void engineShutdown() {
    EngineShutdown();
}

const AppServiceSteps kDefault = {
    .threadsStart = PthreadStartup,
    .fontTableBuild = FontTableBuild,
    .engineStartup = EngineStartup,
    .uiStartup = AppUiStartup,
    .fontTableSetDefaults = FontTableSetDefaults,
    .uiShutdown = AppUiShutdown,
    .engineShutdown = engineShutdown,
    .threadsStop = PthreadShutdown,
};

const AppServiceSteps* steps = &kDefault;
int level = 0;

}  // namespace

const AppServiceSteps* AppServiceStepsDefault() {
    return &kDefault;
}

// Only the pointer is kept, so the table must outlive its use. Passing the returned pointer back
// restores the earlier table.
const AppServiceSteps* AppServiceStepsInstall(const AppServiceSteps* table) {
    const AppServiceSteps* previous = steps;
    steps = table ? table : &kDefault;
    return previous;
}

#if DV_CHECKED
namespace {

int failingStep = 0;

// Both parameters are fixed at compile time, so each instantiation is a plain function that fits a
// table slot. The step to fail is read at call time, and the real step is then skipped entirely.
template <int Step, int (*Real)()>
int stepOrFail() {
    return failingStep == Step ? 0 : Real();
}

const AppServiceSteps kFailing = {
    .threadsStart = stepOrFail<1, PthreadStartup>,
    .fontTableBuild = stepOrFail<2, FontTableBuild>,
    .engineStartup = stepOrFail<3, EngineStartup>,
    .uiStartup = stepOrFail<4, AppUiStartup>,
    .fontTableSetDefaults = stepOrFail<5, FontTableSetDefaults>,
    .uiShutdown = AppUiShutdown,
    .engineShutdown = engineShutdown,
    .threadsStop = PthreadShutdown,
};

}  // namespace

const AppServiceSteps* AppServiceStepsFailingAt(int step) {
    if (step < 1 || step > 5) return &kDefault;
    failingStep = step;
    return &kFailing;
}
#endif

int AppServicesLevel() {
    return level;
}

// The level rises only after its step succeeds: if engineStartup returns 0, the level stays 2 and
// AppStopServices runs threadsStop alone. Failing font defaults return 0 with the level at 4, so a
// stop still undoes everything.
int AppStartServices() {
    if (!steps->threadsStart()) return 0;
    level = 1;
    if (!steps->fontTableBuild()) return 0;
    level = 2;
    if (!steps->engineStartup()) return 0;
    level = 3;
    if (!steps->uiStartup()) return 0;
    level = 4;
    return steps->fontTableSetDefaults();
}

void AppStopServices() {
    if (level < 1 || level > 4) {
        level = 0;
        return;
    }
    if (level == 4) steps->uiShutdown();
    if (level >= 3) steps->engineShutdown();
    steps->threadsStop();
    level = 0;
}

char16_t AppRadixSeparator(const char* radix) {
    const auto* r = reinterpret_cast<const unsigned char*>(radix);
    if (!r || !r[0]) return u'.';
    if (r[0] < 0x80 && !r[1]) return char16_t(r[0]);
    // Two-byte form: D9 AB gives 0x19 << 6 | 0x2B = U+066B. The tests run left to right, so a text
    // that ends early fails on its terminating zero before a later byte is read.
    if ((r[0] & 0xE0) == 0xC0 && (r[1] & 0xC0) == 0x80 && !r[2]) {
        return char16_t((r[0] & 0x1F) << 6 | (r[1] & 0x3F));
    }
    if ((r[0] & 0xF0) == 0xE0 && (r[1] & 0xC0) == 0x80 && (r[2] & 0xC0) == 0x80 && !r[3]) {
        return char16_t((r[0] & 0x0F) << 12 | (r[1] & 0x3F) << 6 | (r[2] & 0x3F));
    }
    return u'.';
}

char16_t AppLocaleDecimalSeparator(const char* localeName) {
    locale_t loc = newlocale(LC_NUMERIC_MASK, localeName ? localeName : "", locale_t(0));
    if (!loc) return u'.';
    // The radix text belongs to loc, so it is turned into a character before freelocale.
    const char16_t result = AppRadixSeparator(nl_langinfo_l(RADIXCHAR, loc));
    freelocale(loc);
    return result;
}

namespace {

constexpr const char* kMessageLocales[] = {"hr_HR.UTF-8", "hr_HR.utf8", "hr_HR"};
bool messagesSet = false;
std::string savedMessages;
bool hadLanguage = false;
std::string savedLanguage;

}  // namespace

int AppInterfaceMessagesBegin() {
    if (messagesSet) return 1;
    const char* current = setlocale(LC_MESSAGES, nullptr);
    // Copied because the setlocale calls below may overwrite the string that the query returned.
    const std::string before = current ? current : "C";
    for (const char* name : kMessageLocales) {
        if (setlocale(LC_MESSAGES, name)) {
            messagesSet = true;
            break;
        }
    }
    if (!messagesSet) return 0;
    savedMessages = before;
    const char* language = std::getenv("LANGUAGE");
    // Kept apart from the saved text, so the end can tell a variable that was unset from one that
    // was empty.
    hadLanguage = language != nullptr;
    savedLanguage = language ? language : "";
    setenv("LANGUAGE", "hr", 1);
    return 1;
}

void AppInterfaceMessagesEnd() {
    if (!messagesSet) return;
    setlocale(LC_MESSAGES, savedMessages.c_str());
    if (hadLanguage)
        setenv("LANGUAGE", savedLanguage.c_str(), 1);
    else
        unsetenv("LANGUAGE");
    messagesSet = false;
}

int AppUiStartup() {
    DecimalSeparator = AppLocaleDecimalSeparator(nullptr);
    AppInterfaceMessagesBegin();
    gfxStarted = GfxStartup();
    // Only the menu bar's result decides whether the level starts; missing Croatian messages or
    // graphics are tolerated.
    return MenuBarInit();
}

void AppUiShutdown() {
    AppInterfaceMessagesEnd();
    // The cached icons are pictures of the graphics layer: freed while it still runs (the image
    // store itself goes with the engine, after this level).
    PicFreeImageCache();
    if (gfxStarted) GfxShutdown();
    gfxStarted = false;
    MenuBarFree();
}
