#include <platform/browser/cef_command_line.h>

#include "browser_context.h"

#include <algorithm>
#include <cctype>

namespace platform::browser {

namespace {
std::string switchName(const std::string& name)
{
    auto start = name.find_first_not_of('-');
    std::string result = start == std::string::npos ? std::string() : name.substr(start);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}
} // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine()
{
    return new CefCommandLine();
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    auto context = currentContext();
    return context ? context->commandLine()->Copy() : nullptr;
}

CefRefPtr<CefCommandLine> CefCommandLine::Copy() const
{
    CefRefPtr<CefCommandLine> copy = new CefCommandLine();
    copy->m_program = m_program;
    copy->m_switches = m_switches;
    copy->m_arguments = m_arguments;
    return copy;
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv)
{
    Reset();
    if (argc <= 0 || !argv)
        return;
    m_program = argv[0] ? argv[0] : "";
    bool switchesEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        if (switchesEnded || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (!switchesEnded && arg == "--") {
                switchesEnded = true;
                continue;
            }
            m_arguments.emplace_back(arg);
            continue;
        }
        auto equals = arg.find('=');
        if (equals == std::string::npos)
            AppendSwitch(arg);
        else
            AppendSwitchWithValue(arg.substr(0, equals), arg.substr(equals + 1));
    }
}

void CefCommandLine::Reset()
{
    m_program.clear();
    m_switches.clear();
    m_arguments.clear();
}

void CefCommandLine::GetArgv(std::vector<CefString>& argv) const
{
    argv.clear();
    argv.push_back(m_program);
    for (auto& [name, value] : m_switches)
        argv.emplace_back(value.empty() ? "--" + name : "--" + name + "=" + value);
    for (auto& argument : m_arguments)
        argv.push_back(argument);
}

CefString CefCommandLine::GetCommandLineString() const
{
    std::vector<CefString> argv;
    GetArgv(argv);
    std::string text;
    for (auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg.utf8();
    }
    return text;
}

bool CefCommandLine::HasSwitch(const CefString& name) const
{
    auto key = switchName(name);
    return std::any_of(m_switches.begin(), m_switches.end(), [&](auto& entry) { return entry.first == key; });
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const
{
    auto key = switchName(name);
    for (auto& entry : m_switches)
        if (entry.first == key)
            return entry.second;
    return {};
}

void CefCommandLine::GetSwitches(std::map<CefString, CefString>& switches) const
{
    switches.clear();
    for (auto& [name, value] : m_switches)
        switches[name] = value;
}

void CefCommandLine::AppendSwitch(const CefString& name)
{
    AppendSwitchWithValue(name, {});
}

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value)
{
    auto key = switchName(name);
    if (key.empty())
        return;
    for (auto& entry : m_switches) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_switches.emplace_back(key, value);
}

void CefCommandLine::RemoveSwitch(const CefString& name)
{
    auto key = switchName(name);
    std::erase_if(m_switches, [&](auto& entry) { return entry.first == key; });
}

void CefCommandLine::GetArguments(std::vector<CefString>& arguments) const
{
    arguments = m_arguments;
}

void CefCommandLine::AppendArgument(const CefString& argument)
{
    m_arguments.push_back(argument);
}

} // namespace platform::browser
