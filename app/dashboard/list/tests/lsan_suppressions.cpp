// The export commands' tests leave a command whose execution still waits on a document that
// cannot save, and a list view controller stays alive with its views and its refresh button's
// fades: both are held by reference cycles that are still to be broken. They are listed here so
// every other leak of the list keeps being reported.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:list_export_commands_test.cpp\nleak:list_view_controller\nleak:QVRefreshButton::bind\nleak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\nleak:libpixman\nleak:libfreetype\n";
}
