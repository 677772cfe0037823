#pragma once

#include <optional>
#include <string>

// What every collaborator of a kevra answers, whatever model it comes from.
class QVCollaborator {
public:
    virtual ~QVCollaborator() = default;
    virtual std::optional<std::string> name() const = 0;
    virtual std::optional<std::string> email() const = 0;
    virtual std::optional<std::string> avatarURL() const { return std::nullopt; }
    virtual long role() const { return 0; }

    // The name as written when it is not blank, else the e-mail address (empty when none).
    std::string nameOrEmail() const;
    // The first user-perceived characters of the first and last words of `nameOrEmail`, split
    // at spaces, or at "@" for a blank name; letter case as written.
    std::string monogram() const;
};
