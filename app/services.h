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

// How many levels started, 0 ... 4.
int AppServicesLevel();
// Starts the levels in order; at the first failure returns 0 with the level reached so far (the
// caller stops them). After level 4, the result of setting the font defaults.
int AppStartServices();
// Stops the started levels in reverse; the level becomes 0, so a second call does nothing.
void AppStopServices();

// The user-interface layer: the decimal separator from the user's numeric locale (the process
// locale is left as it is), the drawing library, the menu bar.
int AppUiStartup();
void AppUiShutdown();

// The separator a locale's radix text (UTF-8) gives: its one character, else '.'.
char16_t AppRadixSeparator(const char* radix);
// The decimal separator of a locale's numbers (the LC_NUMERIC radix), or '.' when the locale is
// not installed. Null reads the user's locale from the environment.
char16_t AppLocaleDecimalSeparator(const char* localeName);
