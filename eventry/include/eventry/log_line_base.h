#pragma once

#include <eventry/export.h>
#include <eventry/json_representable.h>
#include <eventry/log_field.h>

#include <string>
#include <vector>

namespace eventry {

// An analytics line: its fixed fields and the one rendering every line shares. A line is
// complete when its initialiser returns and never changes, so it renders the same text
// every time and may be rendered on any thread.
class EVENTRY_EXPORT LogLineBase : public JSONRepresentable {
public:
    LogLineBase(const LogLineBase&) = delete;
    LogLineBase& operator=(const LogLineBase&) = delete;
    ~LogLineBase() override;

    // "{", the fields' texts joined with ",", "}"; no white space anywhere.
    std::string jsonRepresentation() const final;

    // The line's fields in output order, built anew on every call. An override first takes
    // its base's list and appends its own fields.
    virtual std::vector<const LogFieldProtocol*> fields() const;

protected:
    // Taken by reference: a line's base passes the fields it was given, which are moved once, into the line.
    LogLineBase(LogField::Action&& action, LogField::Object&& object, LogField::Trigger&& trigger,
        LogField::Feature&& feature, LogField::Category&& category, LogField::Platform&& platform,
        LogField::Version&& version);

private:
    LogField::Action m_action;
    LogField::Object m_object;
    LogField::Trigger m_trigger;
    LogField::Feature m_feature;
    LogField::Category m_category;
    LogField::Platform m_platform;
    LogField::Version m_version;
};

} // namespace eventry
