#pragma once

#include <app/foundation/values/model.h>

#include <optional>
#include <string>

// One editor style of the service's catalogue in one language. The JSON object has exactly
// "id" (a number, kept as its decimal text), "swf", "thumbnail" and "title"; the language is
// set after reading and is not written back.
class QVStyle final : public QVModel<QVStyle> {
    QV_MODEL(QVStyle);

public:
    const std::optional<std::string>& styleID() const { return m_styleID; }
    const std::optional<std::string>& swfURL() const { return m_swfURL; }
    const std::optional<std::string>& thumbnailURL() const { return m_thumbnailURL; }
    const std::optional<std::string>& title() const { return m_title; }
    const std::optional<std::string>& localizationID() const { return m_localizationID; }

    // The language immediately followed by the id ("en42"): one style in one language.
    std::string key() const { return m_localizationID.value_or("") + m_styleID.value_or(""); }

    static void describe(Schema& s);

private:
    std::optional<std::string> m_styleID;
    std::optional<std::string> m_swfURL;
    std::optional<std::string> m_thumbnailURL;
    std::optional<std::string> m_title;
    std::optional<std::string> m_localizationID;
};
