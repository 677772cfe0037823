#pragma once

#include <platform/browser/cef_base.h>

#include <map>
#include <utility>
#include <vector>

namespace platform::browser {

// A program's command line: the program, switches ("--name" or "--name=value", kept in
// the order first given) and plain arguments. Switch names are taken with or without
// their leading dashes and are matched in lower case.
class CefCommandLine final : public CefRefCounting {
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine();
    // The browser process's command line once CefInitialize has processed it; null before.
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    bool IsValid() const { return true; }
    bool IsReadOnly() const { return false; }
    CefRefPtr<CefCommandLine> Copy() const;

    // argv[0] is the program; "--" ends the switches.
    void InitFromArgv(int argc, const char* const* argv);
    void Reset();

    // The program, then the switches, then the arguments.
    void GetArgv(std::vector<CefString>& argv) const;
    CefString GetCommandLineString() const;

    CefString GetProgram() const { return m_program; }
    void SetProgram(const CefString& program) { m_program = program; }

    bool HasSwitches() const { return !m_switches.empty(); }
    bool HasSwitch(const CefString& name) const;
    CefString GetSwitchValue(const CefString& name) const;
    void GetSwitches(std::map<CefString, CefString>& switches) const;
    void AppendSwitch(const CefString& name);
    // A switch given again keeps its place and takes the new value.
    void AppendSwitchWithValue(const CefString& name, const CefString& value);
    void RemoveSwitch(const CefString& name);

    bool HasArguments() const { return !m_arguments.empty(); }
    void GetArguments(std::vector<CefString>& arguments) const;
    void AppendArgument(const CefString& argument);

    // Switches in the order given, as (name, value) pairs; the value is empty for a bare switch.
    const std::vector<std::pair<std::string, std::string>>& switchList() const { return m_switches; }

private:
    CefCommandLine() = default;
    CefString m_program;
    std::vector<std::pair<std::string, std::string>> m_switches;
    std::vector<CefString> m_arguments;
};

} // namespace platform::browser

using platform::browser::CefCommandLine;
