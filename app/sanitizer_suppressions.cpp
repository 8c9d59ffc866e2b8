// Leak checking in sanitizer builds: the desktop libraries below Qt (D-Bus,
// fontconfig) keep process-lifetime caches that they never free; those are
// not leaks of ours. Has no effect in normal builds.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1\nleak:libfontconfig\n";
}
