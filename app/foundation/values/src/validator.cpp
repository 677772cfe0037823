#include <app/foundation/values/validator.h>

#include <platform/foundation/regex.h>
#include <platform/foundation/text.h>

#include <tinyxml2.h>

namespace {

constexpr std::string_view kOIDAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz-_";

bool invalid(Error* error, std::string_view value)
{
    QVSetValidatorErrorWithUserInfo(error, QVValidatorErrorInvalid, { { QVValidatorValueErrorKey, std::string(value) } });
    return false;
}

bool missing(Error* error)
{
    QVSetValidatorError(error, QVValidatorErrorMissing);
    return false;
}

bool nonBlank(QVValidator::Value value, Error* error)
{
    if (!value)
        return missing(error);
    if (platform::foundation::isBlank(*value))
        return invalid(error, *value);
    return true;
}

const platform::foundation::Regex& emailPattern()
{
    static const platform::foundation::Regex pattern = [] {
        auto compiled = platform::foundation::Regex::compile("^[a-z0-9._+-]+@(?:[a-z0-9-]+\\.)+[a-z0-9]{2,63}$",
            platform::foundation::Regex::CaseInsensitive);
        KEVRA_ASSERT(compiled.hasValue(), "the e-mail pattern does not compile");
        return *compiled;
    }();
    return pattern;
}

} // namespace

void QVSetValidatorErrorWithUserInfo(Error* error, long code, platform::base::ErrorUserInfo userInfo)
{
    if (error)
        *error = Error(QVValidatorErrorDomain, code, std::move(userInfo));
}

void QVSetValidatorError(Error* error, long code)
{
    QVSetValidatorErrorWithUserInfo(error, code, {});
}

bool QVValidator::validateOID(Value value, Error* error)
{
    if (!value)
        return missing(error);
    if (value->size() != 12 || value->find_first_not_of(kOIDAlphabet) != std::string_view::npos)
        return invalid(error, *value);
    return true;
}

bool QVValidator::validateKevraXML(Value value, Error* error)
{
    if (!value)
        return missing(error);
    if (value->empty())
        return invalid(error, *value);
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(value->data(), value->size()) != tinyxml2::XML_SUCCESS) {
        auto parserError = std::make_shared<const Error>(QVXMLParserErrorDomain, -static_cast<long>(document.ErrorID()),
            platform::base::ErrorUserInfo {
                { platform::base::kLocalizedDescriptionKey, std::string(document.ErrorStr() ? document.ErrorStr() : "") },
                { "line", static_cast<std::int64_t>(document.ErrorLineNum()) } });
        QVSetValidatorErrorWithUserInfo(error, QVValidatorErrorInvalid,
            { { QVValidatorValueErrorKey, std::string(*value) }, { QVValidatorParserErrorKey, parserError } });
        return false;
    }
    return true;
}

bool QVValidator::validateUsername(Value value, Error* error) { return nonBlank(value, error); }

bool QVValidator::validatePassword(Value value, Error* error)
{
    if (!value)
        return missing(error);
    if (value->empty())
        return invalid(error, *value);
    return true;
}

bool QVValidator::validateKevraTitle(Value value, Error* error) { return nonBlank(value, error); }

bool QVValidator::validateXMLSchemaVersion(Value value, Error* error) { return nonBlank(value, error); }

bool QVValidator::validateEmail(Value value, Error* error)
{
    if (!nonBlank(value, error))
        return false;
    if (!emailPattern().matchesEntirely(*value)) {
        QVSetValidatorError(error, QVValidatorErrorInvalid);
        return false;
    }
    return true;
}

bool QVValidator::validateNotEmptyString(Value value, Error* error) { return nonBlank(value, error); }
