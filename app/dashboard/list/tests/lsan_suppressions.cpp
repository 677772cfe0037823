// Leak reports of the font and drawing libraries' process-wide caches are not ours.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\nleak:libpixman\nleak:libfreetype\n";
}
