// The program's services, started in a fixed order with a level counter and stopped in reverse:
// level 1 the threads binding, 2 the font table, 3 the kernel, 4 the user-interface layer.
#pragma once

// The steps; tests install their own table.
struct AppServiceSteps {
    int (*threadsStart)();
    int (*fontTableBuild)();
    int (*engineStartup)();
    int (*uiStartup)();
    int (*fontTableSetDefaults)();
    void (*uiShutdown)();
    void (*engineShutdown)();
    int (*threadsStop)();
};

// The program's own steps.
const AppServiceSteps* AppServiceStepsDefault();
// Installs a table (null: the default) and returns the previous one.
const AppServiceSteps* AppServiceStepsInstall(const AppServiceSteps* steps);

#if DV_CHECKED
// Test builds: the program's own steps with one made to fail (1 ... 4 the levels, 5 setting the
// font defaults); any other number gives the program's own steps. The executable takes it from
// the environment (DV_TEST_FAIL_SERVICE), so a test can run it through a failed start.
const AppServiceSteps* AppServiceStepsFailingAt(int step);
#endif

// How many levels started, 0 ... 4.
int AppServicesLevel();
// Starts the levels in order; at the first failure returns 0 with the level reached so far (the
// caller stops them). After level 4, the result of setting the font defaults.
int AppStartServices();
// Stops the started levels in reverse; the level becomes 0, so a second call does nothing.
void AppStopServices();

// The user-interface layer: the decimal separator from the user's numeric locale (the numeric
// locale is left as it is), the Croatian messages, the drawing library, the menu bar.
int AppUiStartup();
void AppUiShutdown();

// The program speaks Croatian, so the messages of the libraries beneath it (the message boxes'
// buttons, the file and colour choosers) come from their Croatian catalogues whatever the user's
// language: only the messages category is set (and gettext's LANGUAGE list, which outranks it);
// numbers keep the user's conventions. Returns 1 when a Croatian locale is installed. The end
// puts back the category and the list as they were.
int AppInterfaceMessagesBegin();
void AppInterfaceMessagesEnd();

// The separator a locale's radix text (UTF-8) gives: its one character, else '.'.
char16_t AppRadixSeparator(const char* radix);
// The decimal separator of a locale's numbers (the LC_NUMERIC radix), or '.' when the locale is
// not installed. Null reads the user's locale from the environment.
char16_t AppLocaleDecimalSeparator(const char* localeName);
