// The export commands' tests leave a command whose execution still waits on a document that
// cannot save, held by a reference cycle that is still to be broken; it is listed here so every
// other leak of the list keeps being reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:list_export_commands_test.cpp\nleak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\nleak:libpixman\nleak:libfreetype\n";
}
