// Leak suppressions of the unit suites and the fuzz targets: memory that fontconfig loses while
// it parses the machine's configuration, which it reads once per process when text is measured
// without the test fonts (an axis measures its tick labels when it is set up, a label measures its
// text). The window suites forgive the same library in their own list.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
