// Leak reports of the message bus and keyring libraries' process-wide state are not ours, nor
// is what libsecret keeps of a prompt that a call stopped waiting on (its wait for the keyring's
// answer is left where nobody runs it).
extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    return "leak:libglib\nleak:libgobject\nleak:libgio\nleak:libsecret\n";
}
