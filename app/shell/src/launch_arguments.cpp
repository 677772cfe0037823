#include <app/shell/launch_arguments.h>

#include <platform/system/process.h>

#include <algorithm>

const QVLaunchArguments& QVLaunchArguments::launchArguments()
{
    static const QVLaunchArguments shared(platform::system::processArguments());
    return shared;
}

QVLaunchArguments::QVLaunchArguments(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

std::optional<std::string> QVLaunchArguments::launchArgumentForKey(const std::string& key) const
{
    auto found = std::find(m_arguments.begin(), m_arguments.end(), key);
    if (found == m_arguments.end() || std::next(found) == m_arguments.end())
        return std::nullopt;
    return *std::next(found);
}
