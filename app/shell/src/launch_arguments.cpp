#include <app/shell/launch_arguments.h>

#include <platform/system/apple_events.h>
#include <platform/system/process.h>

#include <filesystem>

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

std::vector<std::string> QVLaunchArguments::filePaths() const
{
    std::vector<std::string> paths;
    for (std::size_t i = 1; i < m_arguments.size(); ++i) {
        const auto& argument = m_arguments[i];
        if (argument.empty() || platform::system::AppleEventManager::beginsWithURLScheme(argument))
            continue;
        if (argument[0] == '-') {
            ++i; // its value
            continue;
        }
        std::error_code failed;
        auto path = std::filesystem::absolute(argument, failed);
        if (!failed)
            paths.push_back(path.lexically_normal().string());
    }
    return paths;
}
