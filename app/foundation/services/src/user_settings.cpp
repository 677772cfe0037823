#include <app/foundation/services/user_settings.h>

#include <platform/foundation/date_formatter.h>

#include <mutex>

namespace pf = platform::foundation;

namespace {

// One formatter for the class, both directions; formatters are not safe to share unguarded.
struct DayFormatter {
    std::mutex lock;
    pf::DateFormatter formatter = *pf::DateFormatter::create("yyyy-MM-dd", "en", "Europe/Berlin");
};

DayFormatter& dayFormatter()
{
    static DayFormatter shared;
    return shared;
}

QVJSONTransformer<std::optional<pf::Date>> dayTransformer()
{
    QVJSONTransformer<std::optional<pf::Date>> transformer;
    transformer.forward = [](const Json::Value& json) -> std::optional<std::optional<pf::Date>> {
        // A day in another form is no day, but no reason to refuse the record either.
        if (!json.isString())
            return std::optional<pf::Date>();
        return QVUserSettings::registrationDateFromText(json.asString());
    };
    transformer.reverse = [](const std::optional<pf::Date>& date) -> std::optional<Json::Value> {
        if (!date)
            return std::nullopt;
        return Json::Value(QVUserSettings::registrationDateText(*date));
    };
    return transformer;
}

} // namespace

std::string QVUserSettings::registrationDateText(pf::Date date)
{
    auto& day = dayFormatter();
    std::lock_guard guard(day.lock);
    return day.formatter.string(date);
}

std::optional<pf::Date> QVUserSettings::registrationDateFromText(const std::string& text)
{
    auto& day = dayFormatter();
    std::lock_guard guard(day.lock);
    auto date = day.formatter.date(text);
    if (!date)
        return std::nullopt;
    return *date;
}

void QVUserSettings::describe(Schema& s)
{
    s.property("registrationDate", &QVUserSettings::m_registrationDate, "registration_date", dayTransformer())
        .property("editorFlags", &QVUserSettings::m_editorFlags, "boolean_settings");
}
