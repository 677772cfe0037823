#pragma once

#include <optional>
#include <string>
#include <vector>

// The process's launch arguments, read by key.
class QVLaunchArguments final {
public:
    // The one shared instance over the process arguments, made on first use from any thread.
    static const QVLaunchArguments& launchArguments();

    // Over `arguments`, the executable's path first.
    explicit QVLaunchArguments(std::vector<std::string> arguments);

    // The argument right after the first one equal to `key` (compared exactly); none when no
    // argument equals the key or that argument is the last.
    std::optional<std::string> launchArgumentForKey(const std::string& key) const;

    // The arguments that name files to open, absolute against the working directory: every
    // one after the executable's that is no key ("-…"), no key's value and no URL (those
    // reach the URL handler). They are handed on as paths only, never as commands or URLs.
    std::vector<std::string> filePaths() const;

private:
    std::vector<std::string> m_arguments;
};
