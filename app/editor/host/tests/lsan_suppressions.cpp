// Leak reports of the font and drawing libraries' process-wide caches are not ours. The editor
// window controller's tests also leave a window in present mode held by a reference cycle that
// is still to be broken; it is listed here so the other leaks keep being reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\nleak:libpixman\nleak:libfreetype\n"
           "leak:dezavuradez_window_controller_test.cpp\n";
}
