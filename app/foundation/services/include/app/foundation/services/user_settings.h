#pragma once

#include <app/foundation/values/model.h>

#include <platform/foundation/date.h>

#include <optional>
#include <string>

// The settings the service keeps per user: the day of registration and the editor's named
// on/off flags. The JSON form is also what the editor's settings file stores, so its keys
// and the "yyyy-MM-dd" day (in the zone "Europe/Berlin") stay as they are.
class QVUserSettings final : public QVModel<QVUserSettings> {
    QV_MODEL(QVUserSettings);

public:
    const std::optional<platform::foundation::Date>& registrationDate() const { return m_registrationDate; }
    // The JSON object under "boolean_settings", as it came; null when there was none.
    const PropertyValue& editorFlags() const { return m_editorFlags; }

    // The day text of a date, and the midnight that begins a day text; none when the text
    // does not fit "yyyy-MM-dd".
    static std::string registrationDateText(platform::foundation::Date date);
    static std::optional<platform::foundation::Date> registrationDateFromText(const std::string& text);

    static void describe(Schema& s);

private:
    std::optional<platform::foundation::Date> m_registrationDate;
    PropertyValue m_editorFlags;
};
