#include <eventry/log_line_base.h>

#include <utility>

namespace eventry {

namespace {
// Room for the longest line of the catalogue, so that appending own fields does not regrow the list.
constexpr std::size_t kFieldListCapacity = 32;
constexpr std::size_t kLineTextCapacity = 768;
}

LogLineBase::LogLineBase(LogField::Action&& action, LogField::Object&& object, LogField::Trigger&& trigger,
    LogField::Feature&& feature, LogField::Category&& category, LogField::Platform&& platform,
    LogField::Version&& version)
    : m_action(std::move(action))
    , m_object(std::move(object))
    , m_trigger(std::move(trigger))
    , m_feature(std::move(feature))
    , m_category(std::move(category))
    , m_platform(std::move(platform))
    , m_version(std::move(version))
{
}

LogLineBase::~LogLineBase() = default;

std::vector<const LogFieldProtocol*> LogLineBase::fields() const
{
    std::vector<const LogFieldProtocol*> list;
    list.reserve(kFieldListCapacity);
    list.insert(list.end(), { &m_version, &m_action, &m_object, &m_trigger, &m_platform, &m_category, &m_feature });
    return list;
}

std::string LogLineBase::jsonRepresentation() const
{
    const auto list = fields();
    std::string out;
    // Most lines fit at once; the rest grow geometrically.
    out.reserve(kLineTextCapacity);
    out.push_back('{');
    // The separators go in through `append` of one character, which the compiler keeps in line
    // here, unlike `push_back`.
    bool first = true;
    for (const auto* field : list) {
        if (!first)
            out.append(1, ',');
        first = false;
        field->appendJSONRepresentation(out);
    }
    out.append(1, '}');
    return out;
}

} // namespace eventry
