// The service levels: started in order, stopped in reverse exactly as far as they started; the
// user-interface layer's decimal separator, read without changing the process locale.
#include "app/services.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "app/picicons.h"
#include "app/shellsvc.h"
#include "draw/imagestore.h"
#include "plat/gdiplus.h"
#include "plat/resources.h"

namespace {

// Shared by the recording steps and the test: each step that runs appends its name and a space, so
// the string shows which steps ran and in what order.
std::string trail;
int failAt = 0;  // the step (1 ... 5) that fails; 0: none

// The name is recorded before the result is decided, so a failing step is in the trail too: with
// failAt 2 it reads "threads fonts " although fonts returned 0.
int step(const char* name, int number) {
    trail += std::string(name) + " ";
    return number == failAt ? 0 : 1;
}

// Only threads, engine and ui have a step that stops them. The two font table steps have none, so
// a stop never records anything for them.
const AppServiceSteps kRecording = {
    .threadsStart = [] { return step("threads", 1); },
    .fontTableBuild = [] { return step("fonts", 2); },
    .engineStartup = [] { return step("engine", 3); },
    .uiStartup = [] { return step("ui", 4); },
    .fontTableSetDefaults = [] { return step("defaults", 5); },
    .uiShutdown = [] { trail += "~ui "; },
    .engineShutdown = [] { trail += "~engine "; },
    .threadsStop =
        [] {
            trail += "~threads ";
            return 1;
        },
};

class AppServiceLevelsTable : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = AppServiceStepsInstall(&kRecording); }
    void TearDown() override {
        // The stop comes before the swap, so levels left running by a failed test are stopped
        // through the recording table that started them, not through the previous one.
        AppStopServices();
        AppServiceStepsInstall(previous_);
    }
    const AppServiceSteps* previous_ = nullptr;
};

// A failed start undoes nothing itself; the level stays where it got to until AppStopServices
// runs. With failAt 3, threads and fonts succeed, engine returns 0 and the level is 2, so the stop
// runs only "~threads ". With failAt 5 the start returns 0, yet the level is 4 and the stop is the
// same as after a full start.
TEST_F(AppServiceLevelsTable, AFailureStopsExactlyTheStartedLevelsInReverse) {
    const struct {
        int failAt;
        int result;
        int level;
        const char* trail;
    } cases[] = {
        {1, 0, 0, "threads "},
        {2, 0, 1, "threads fonts ~threads "},
        {3, 0, 2, "threads fonts engine ~threads "},
        {4, 0, 3, "threads fonts engine ui ~engine ~threads "},
        {5, 0, 4, "threads fonts engine ui defaults ~ui ~engine ~threads "},
        {0, 1, 4, "threads fonts engine ui defaults ~ui ~engine ~threads "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        trail.clear();
        failAt = c.failAt;
        EXPECT_EQ(AppStartServices(), c.result);
        EXPECT_EQ(AppServicesLevel(), c.level);
        AppStopServices();
        EXPECT_EQ(trail, c.trail);
        EXPECT_EQ(AppServicesLevel(), 0);
        // A second stop does nothing.
        AppStopServices();
        EXPECT_EQ(trail, c.trail);
    }
    failAt = 0;
}

// The multi-byte rows are UTF-8: bytes D9 AB decode to U+066B and E2 80 A4 to U+2024. Null and a
// text of more than one character, such as ",,", give the point.
TEST(AppUiLayer, RadixTextGivesTheSeparator) {
    const struct {
        const char* radix;
        char16_t separator;
    } cases[] = {
        {",", u','},     {".", u'.'},  {"\xd9\xab", u'\u066b'},     {"", u'.'},
        {nullptr, u'.'}, {",,", u'.'}, {"\xe2\x80\xa4", u'\u2024'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radix ? c.radix : "null");
        EXPECT_EQ(AppRadixSeparator(c.radix), c.separator);
    }
}

TEST(AppUiLayer, SeparatorComesFromTheLocaleWithoutChangingIt) {
    // Copied, because a later setlocale call may overwrite the text behind the returned pointer.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    EXPECT_EQ(AppLocaleDecimalSeparator("C"), u'.');
    EXPECT_EQ(AppLocaleDecimalSeparator("no_SUCH.locale"), u'.');
    // newlocale serves only as a probe: it returns 0 where the Croatian locale is not installed,
    // and the comma is then not checked.
    if (locale_t hr = newlocale(LC_NUMERIC_MASK, "hr_HR.UTF-8", locale_t(0))) {
        freelocale(hr);
        EXPECT_EQ(AppLocaleDecimalSeparator("hr_HR.UTF-8"), u',');
    }
    ASSERT_EQ(AppUiStartup(), 1);
    AppUiShutdown();
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
    DecimalSeparator = u'.';
}

}  // namespace

namespace {

// The interface messages: only the messages category (and gettext's LANGUAGE list) becomes
// Croatian; numbers and characters keep the user's settings, and the end puts everything back.
TEST(AppUiLayer, MessagesBecomeCroatianAndNumbersStayTheUsers) {
    if (locale_t hr = newlocale(LC_MESSAGES_MASK, "hr_HR.UTF-8", locale_t(0))) {
        freelocale(hr);
    } else {
        GTEST_SKIP() << "no Croatian locale installed";
    }
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);
    const char* original = std::getenv("LANGUAGE");
    // The value is copied before setenv or unsetenv can invalidate getenv's pointer; the flag
    // below keeps an unset variable apart from an empty one.
    const std::string saved = original ? original : "";
    const bool had = original != nullptr;
    // Runs once with LANGUAGE unset and once with it set, as the end must restore either state.
    // The cast gives both list elements the same type, which the braced list needs.
    for (const char* language : {static_cast<const char*>(nullptr), "en_US:en"}) {
        SCOPED_TRACE(language ? language : "unset");
        if (language)
            setenv("LANGUAGE", language, 1);
        else
            unsetenv("LANGUAGE");
        ASSERT_EQ(AppInterfaceMessagesBegin(), 1);
        // rfind with position 0 is a prefix test, so any codeset suffix after hr_HR is accepted.
        EXPECT_EQ(std::string(std::setlocale(LC_MESSAGES, nullptr)).rfind("hr_HR", 0), 0u);
        EXPECT_STREQ(std::getenv("LANGUAGE"), "hr");
        EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), numeric);
        EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), ctype);
        AppInterfaceMessagesEnd();
        EXPECT_EQ(std::setlocale(LC_MESSAGES, nullptr), messages);
        if (language)
            EXPECT_STREQ(std::getenv("LANGUAGE"), language);
        else
            EXPECT_EQ(std::getenv("LANGUAGE"), nullptr);
    }
    if (had)
        setenv("LANGUAGE", saved.c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

}  // namespace

namespace {

// The interface level stops the graphics layer before the engine's level frees the image store:
// the icons cached there are freed first, or their pictures could no longer be disposed of.
TEST(AppUiLayer, TheCachedIconsAreFreedWhileTheGraphicsStillRun) {
    const long before = plat::GdipLiveObjects();
    ASSERT_EQ(ImageStoreCreate(), 1);
    PicIconRegisterResources();
    AppUiStartup();
    ASSERT_NE(PicIconImage(2), nullptr);
    EXPECT_GT(plat::GdipLiveObjects(), before);
    AppUiShutdown();
    // Checked before ImageStoreDestroy, so the count can only have come back down through
    // AppUiShutdown and not through the store's own cleanup.
    EXPECT_EQ(plat::GdipLiveObjects(), before);
    ImageStoreDestroy();
    plat::RegisterResources(nullptr, 0);
}

}  // namespace
