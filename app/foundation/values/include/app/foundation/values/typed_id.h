#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// A server identifier whose class takes part in its equality: the id of a kevra never
// equals the id of a user with the same text, and neither equals a plain QVID. The class
// is part of the value, so an identifier held as a QVID keeps being what it was made as.
// There is no empty identifier and no default one.
class QVID {
public:
    static std::optional<QVID> idWithString(std::string_view text);
    static std::optional<QVID> initWithString(std::string_view text) { return idWithString(text); }

    const std::string& stringValue() const { return m_text; }
    // The text itself, so an identifier reads as its plain text in messages and paths.
    const std::string& description() const { return m_text; }
    // "QVID", "QVKevraOID" or "QVUserOID".
    const char* className() const { return m_className; }

    friend bool operator==(const QVID& a, const QVID& b) { return a.m_className == b.m_className && a.m_text == b.m_text; }
    friend bool operator<(const QVID& a, const QVID& b)
    {
        int order = std::string_view(a.m_className).compare(b.m_className);
        return order != 0 ? order < 0 : a.m_text < b.m_text;
    }

protected:
    QVID(const char* className, std::string text) : m_className(className), m_text(std::move(text)) {}

private:
    const char* m_className; // one of the classes' own name constants, compared by address
    std::string m_text;
};

// The server identifier of a kevra.
class QVKevraOID final : public QVID {
public:
    static std::optional<QVKevraOID> oidWithString(std::string_view text);
    static std::optional<QVKevraOID> initWithString(std::string_view text) { return oidWithString(text); }
    // A kevra id is made with oidWithString only.
    static std::optional<QVID> idWithString(std::string_view text) = delete;

private:
    explicit QVKevraOID(std::string text);
};

// The server identifier of a user.
class QVUserOID final : public QVID {
public:
    static std::optional<QVUserOID> oidWithString(std::string_view text);
    static std::optional<QVUserOID> initWithString(std::string_view text) { return oidWithString(text); }
    static std::optional<QVID> idWithString(std::string_view text) = delete;

private:
    explicit QVUserOID(std::string text);
};

inline std::ostream& operator<<(std::ostream& out, const QVID& id) { return out << id.stringValue(); }

// Equal identifiers hash alike; identifiers of different classes with one text do too.
template <>
struct std::hash<QVID> {
    std::size_t operator()(const QVID& id) const { return std::hash<std::string>()(id.stringValue()); }
};
template <>
struct std::hash<QVKevraOID> : std::hash<QVID> {};
template <>
struct std::hash<QVUserOID> : std::hash<QVID> {};
