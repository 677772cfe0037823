#pragma once

#include <iosfwd>
#include <string>
#include <utility>

namespace tinykdom2 {
class Kevra;
}

// The document reader: XML text in, one tinykdom2::Kevra out. It never throws on a bad
// document; the first error ends the read and its message is the result's.
namespace tinykdom2::xml {

class DeserializeResult final {
public:
    // Test IsUnknown() first: the document uses names of a newer schema. Then IsFailed(),
    // whose reason is Message(). After a failure the Kevra holds a partial read; discard it.
    bool IsUnknown() const { return m_unknown; }
    bool IsFailed() const { return m_failed; }
    const std::string& Message() const { return m_message; }

    void SetError(std::string message)
    {
        m_message = std::move(message);
        m_failed = true;
    }
    void SetUnknown() { m_unknown = true; }
    static DeserializeResult MakeError(std::string message)
    {
        DeserializeResult result;
        result.SetError(std::move(message));
        return result;
    }
    // Keeps this message when it has one; the flags are ORed.
    void Add(const DeserializeResult& other)
    {
        if (m_message.empty())
            m_message = other.m_message;
        m_unknown = m_unknown || other.m_unknown;
        m_failed = m_failed || other.m_failed;
    }

    bool operator==(const DeserializeResult&) const = default;

private:
    std::string m_message;
    bool m_unknown = false;
    bool m_failed = false;
};

// Entities are the five of XML and character references; a document type's own entities are
// never expanded. Nesting deeper than the parser's limit fails as a parse error.
DeserializeResult Deserialize(const char* text, Kevra& kevra);
DeserializeResult Deserialize(const std::string& text, Kevra& kevra); // up to its first NUL byte
DeserializeResult Deserialize(std::istream& stream, Kevra& kevra);    // reads the stream to its end

} // namespace tinykdom2::xml
