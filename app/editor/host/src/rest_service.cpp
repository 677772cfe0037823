/*
 * Routes REST-style requests to handlers by path and turns what goes wrong into one error domain.
 * A table compiles each pattern once and derives from it a literal text used to skip regex
 * searches. A lookup takes the first entry that matches, collects its capture groups as path
 * variables and hands a request to that entry's handler, whose signal is wrapped so that errors
 * carry the method and path. Handlers can be chained from the continuation steps here, can forward
 * to another service through a path template, or can pass the request on over HTTP.
 */
#include <app/editor/host/rest_service.h>

#include <platform/base/assert.h>

#include <any>
#include <cctype>

using platform::reactive::Signal;

namespace {

// What a failed step was given, for the error's hint.
std::string hintFor(const std::any& input)
{
    // any_cast matches the exact stored type, so a string literal put in the any as a character
    // pointer would not be recognised here.
    if (const auto* text = std::any_cast<std::string>(&input))
        return *text;
    if (const auto* data = std::any_cast<platform::foundation::Data>(&input))
        return std::string(data->begin(), data->end());
    return "(null)";
}

std::optional<std::string> bytesOf(const std::any& input)
{
    if (const auto* text = std::any_cast<std::string>(&input))
        return *text;
    if (const auto* data = std::any_cast<platform::foundation::Data>(&input))
        return std::string(data->begin(), data->end());
    // nullopt means the input holds neither type; empty text still comes back as an empty string,
    // so callers can tell the two apart.
    return std::nullopt;
}

// Builds the step shared by responseFromData and jsonResponseFromData, which differ just in the
// factory passed as `make`. The plain function pointer is captured by value, so the step can
// outlive this call.
QVContinuation responseStep(QVRESTResponse (*make)(std::string))
{
    return QVContinuationCreate([make](const std::any& input, Error* error) -> std::any {
        auto bytes = bytesOf(input);
        if (!bytes) {
            *error = QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, hintFor(input) } });
            return {};
        }
        return make(std::move(*bytes));
    });
}

std::string webOrigin()
{
    const auto& base = kQVServiceBaseURL();
    // The origin has no path and no trailing slash. The port is added when the URL names one, so
    // port 8080 ends the text in ":8080" and a URL without a port gets no suffix.
    std::string origin = base.scheme().value_or("https") + "://" + base.host().value_or("");
    if (auto port = base.port())
        origin += ":" + std::to_string(*port);
    return origin;
}

} // namespace

// --- QVRESTRequest

QVRESTRequest::QVRESTRequest(unsigned method, QVRESTStringDictionary pathVariables, QVRESTStringDictionary parameters,
    QVRESTStringDictionary headers, std::vector<QVRequestBodyPart> bodyParts)
    : m_method(method)
    , m_pathVariables(std::move(pathVariables))
    , m_parameters(std::move(parameters))
    , m_headers(std::move(headers))
    , m_bodyParts(std::move(bodyParts))
{
}

QVRESTRequest QVRESTRequest::initWithMethod(unsigned method, QVRESTStringDictionary pathVariables, QVRESTStringDictionary parameters,
    QVRESTStringDictionary headers, std::vector<QVRequestBodyPart> bodyParts)
{
    return QVRESTRequest(method, std::move(pathVariables), std::move(parameters), std::move(headers), std::move(bodyParts));
}

// The body is taken from the first part alone; further parts stay reachable through bodyParts(). A
// request with no parts gives nullopt.
std::optional<std::string> QVRESTRequest::data() const
{
    if (m_bodyParts.empty())
        return std::nullopt;
    return m_bodyParts.front().data();
}

// The step hands the request on unchanged when its method is in the set, so a step such as
// dataFromRequest can follow it. The set is moved into the closure because the step runs after
// this function has returned.
QVContinuation QVRESTRequest::assertMethod(std::set<unsigned> methods)
{
    return QVContinuationCreate([methods = std::move(methods)](const std::any& input, Error* error) -> std::any {
        const auto* request = std::any_cast<QVRESTRequest>(&input);
        if (!request)
            return {};
        if (methods.count(request->method()) == 0) {
            *error = QVRESTServiceErrorCreate(QVRESTServiceErrorMethodNotAllowed,
                { { kQVRESTServiceErrorKeyMethod, static_cast<std::int64_t>(request->method()) } });
            return {};
        }
        return input;
    });
}

QVContinuation QVRESTRequest::dataFromRequest()
{
    return QVContinuationCreate([](const std::any& input, Error*) -> std::any {
        const auto* request = std::any_cast<QVRESTRequest>(&input);
        if (!request)
            return {};
        // A request without a body yields an empty any and leaves the error untouched, whereas a
        // body of zero length yields an any holding an empty string.
        auto data = request->data();
        if (!data)
            return {};
        return *data;
    });
}

// --- QVRESTResponse

QVRESTResponse::QVRESTResponse(std::string data, std::optional<QVRESTStringDictionary> headers, long statusCode)
    : m_data(std::move(data))
    , m_headers(std::move(headers))
    , m_statusCode(statusCode)
{
}

QVRESTResponse QVRESTResponse::emptyResponse()
{
    // nullopt for the headers records that none were given, which differs from an empty
    // dictionary.
    return QVRESTResponse({}, std::nullopt, 200);
}

QVRESTResponse QVRESTResponse::emptyJSONResponse()
{
    return jsonResponseWithData("{}");
}

// The text is labelled as JSON without being parsed, so the caller must pass a complete JSON
// document. emptyJSONResponse passes "{}" for that reason, as zero bytes would not parse.
QVRESTResponse QVRESTResponse::jsonResponseWithData(std::string data)
{
    return QVRESTResponse(std::move(data), QVRESTStringDictionary { { "Content-Type", "application/json" } }, 200);
}

QVRESTResponse QVRESTResponse::responseWithData(std::string data)
{
    return QVRESTResponse(std::move(data), std::nullopt, 200);
}

QVContinuation QVRESTResponse::responseFromData()
{
    return responseStep(&QVRESTResponse::responseWithData);
}

QVContinuation QVRESTResponse::jsonResponseFromData()
{
    return responseStep(&QVRESTResponse::jsonResponseWithData);
}

// --- errors and the table

Error QVRESTServiceErrorCreate(long code, platform::base::ErrorUserInfo userInfo)
{
    // restServiceHandleRequest tests for this domain to decide whether an error's details are
    // merged or the whole error is nested.
    return Error(kQVRESTServiceErrorDomain, code, std::move(userInfo));
}

QVRESTDispatchEntry::QVRESTDispatchEntry(platform::foundation::Regex regex, QVNamedCaptureGroupIDs namedCaptureGroupIDs,
    QVRESTRequestHandler requestHandler)
    : m_regex(std::move(regex))
    , m_namedCaptureGroupIDs(std::move(namedCaptureGroupIDs))
    , m_requestHandler(std::move(requestHandler))
{
    // restServiceHandleRequest calls the handler without testing it, so an empty one has to be
    // stopped here.
    KEVRA_ASSERT(m_requestHandler, "aRequestHandler");
    // Read from the member because the parameter `regex` has already been moved from. Doing it
    // once here leaves each lookup with a plain substring search.
    m_requiredText = qv_requiredTextOfPattern(m_regex.pattern());
}

namespace {

// Reads one sequence of a pattern up to its closing ")" or the end. Runs of literal
// characters are candidates only while `required` holds: every enclosing group is neither
// quantified nor alternating. Anything not understood breaks the run, which is always safe.
class RequiredTextScanner {
public:
    // The scanner keeps a view, so the pattern's characters must outlive it.
    explicit RequiredTextScanner(std::string_view pattern) : m_pattern(pattern) {}

    // Gives the longest literal run found. For "^api/(\d+)/items$" the runs are "api/" and
    // "/items", and the second wins with 6 characters against 4. A stop before the end means an
    // unmatched ")", as in "a)b", and gives nullopt.
    std::optional<std::string> scan()
    {
        std::size_t at = 0;
        if (!sequence(at, true) || at != m_pattern.size())
            return std::nullopt;
        return m_best;
    }

private:
    static bool isQuantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

    void keep(std::string& run, bool required)
    {
        // The comparison is strict, so the first of two equally long runs stays. The run is
        // cleared even when it does not count, which keeps text on either side of a break from
        // being joined.
        if (required && run.size() > m_best.size())
            m_best = run;
        run.clear();
    }

    // Skips a quantifier at `at` (with a lazy or possessive mark); false at a malformed one.
    bool skipQuantifier(std::size_t& at)
    {
        if (m_pattern[at] == '{') {
            // A counted form such as "{2,5}" is skipped whole, so its digits are not taken for
            // literal text.
            auto close = m_pattern.find('}', at);
            if (close == std::string_view::npos)
                return false;
            at = close + 1;
        } else {
            ++at;
        }
        if (at < m_pattern.size() && (m_pattern[at] == '?' || m_pattern[at] == '+'))
            ++at;
        return true;
    }

    // Expects `at` on the opening "[" and leaves it just past the matching "]". Depth is counted
    // because classes may nest. In "[^]a]b" the first "]" is literal, the second closes the class,
    // and `at` ends at 5, on the "b".
    bool skipClass(std::size_t& at)
    {
        int depth = 0;
        for (; at < m_pattern.size(); ++at) {
            char c = m_pattern[at];
            if (c == '\\') {
                // Steps over the escaped character, so "\]" does not close the class.
                ++at;
            } else if (c == '[') {
                ++depth;
                if (at + 1 < m_pattern.size() && m_pattern[at + 1] == ']')
                    ++at; // a "]" first in a class is literal
                else if (at + 2 < m_pattern.size() && m_pattern[at + 1] == '^' && m_pattern[at + 2] == ']')
                    at += 2;
            } else if (c == ']' && --depth == 0) {
                ++at;
                return true;
            }
        }
        return false;
    }

    // False when the pattern is one this scanner must not judge (flags, quoting, a parse it
    // cannot follow); true with `at` after the sequence otherwise.
    bool sequence(std::size_t& at, bool required)
    {
        // An alternation anywhere in this sequence makes none of its runs required.
        if (alternates(at))
            required = false;
        std::string run;
        while (at < m_pattern.size()) {
            char c = m_pattern[at];
            // The ")" is left unconsumed: the group case below checks that it stands there and
            // steps over it, while scan() takes one at the top level as a failed parse.
            if (c == ')')
                break;
            if (c == '|') {
                // alternates() has already turned `required` off for this sequence, so this just
                // empties the run between branches.
                keep(run, required);
                ++at;
                continue;
            }
            if (c == '(') {
                // A group ends the run before it, and text is not joined across its edges:
                // "ab(c)d" gives "ab", "c" and "d".
                keep(run, required);
                ++at;
                // Becomes false for lookarounds. Their text is not consumed by the match, and in
                // the negative forms it must be absent, so it cannot serve as required text.
                bool plain = true;
                if (at < m_pattern.size() && m_pattern[at] == '?') {
                    if (at + 1 < m_pattern.size() && m_pattern[at + 1] == ':') {
                        at += 2;
                    } else if (m_pattern.substr(at, 2) == "?<" && at + 2 < m_pattern.size() && m_pattern[at + 2] != '=' && m_pattern[at + 2] != '!') {
                        auto close = m_pattern.find('>', at);
                        if (close == std::string_view::npos)
                            return false;
                        // Skips the group's name, which would otherwise be read as literal
                        // characters.
                        at = close + 1;
                    } else if (m_pattern.substr(at, 2) == "?=" || m_pattern.substr(at, 2) == "?!" || m_pattern.substr(at, 3) == "?<=" || m_pattern.substr(at, 3) == "?<!") {
                        // `at` is on the "?", so a lookbehind opener takes three characters and a
                        // lookahead opener two.
                        at += m_pattern[at + 1] == '<' ? 3 : 2;
                        plain = false;
                    } else {
                        return false; // flags and other group forms
                    }
                }
                std::size_t inner = at;
                // Whether the group is quantified decides whether its runs count: look past it first.
                RequiredTextScanner probe(m_pattern);
                // The probe is a separate scanner run with `required` false, so it finds the
                // closing ")" without touching m_best. It advances a copy, which leaves `at` on
                // the group's first character for the real pass.
                std::size_t end = inner;
                // Reaching the end of the pattern means the group was not closed.
                if (!probe.sequence(end, false) || end >= m_pattern.size())
                    return false;
                // `end` is the index of the ")". In "(ab)?cd" that is 3 and the "?" is at 4, so
                // "ab" does not count and the result is "cd". A "+" is treated the same way,
                // although it demands one occurrence.
                bool quantified = end + 1 < m_pattern.size() && isQuantifier(m_pattern[end + 1]);
                if (!sequence(at, required && plain && !quantified) || at != end)
                    return false;
                ++at; // ")"
                if (quantified && !skipQuantifier(at))
                    return false;
                continue;
            }
            if (c == '[') {
                keep(run, required);
                if (!skipClass(at))
                    return false;
            } else if (c == '\\') {
                if (at + 1 >= m_pattern.size())
                    return false;
                char escaped = m_pattern[at + 1];
                // Quoting changes how the characters after it are read, so the whole pattern is
                // given up.
                if (escaped == 'Q' || escaped == 'E')
                    return false;
                at += 2;
                // An escaped letter or digit can stand for a class or an anchor, such as \d or \b,
                // so it ends the run. Escaped ASCII punctuation stands for itself: "\." adds a "."
                // to the run.
                if (std::isalnum(static_cast<unsigned char>(escaped)) || static_cast<unsigned char>(escaped) >= 0x80) {
                    keep(run, required);
                } else {
                    run += escaped;
                }
                goto quantifier;
            } else if (c == '.' || c == '^' || c == '$' || static_cast<unsigned char>(c) >= 0x80 || isQuantifier(c) || c == ']' || c == '}') {
                keep(run, required);
                ++at;
                // The dot is an atom that may carry a quantifier, so ".*?" is skipped as one unit.
                if (c == '.')
                    goto quantifier;
                continue;
            } else {
                run += c;
                ++at;
                goto quantifier;
            }
            continue;
        quantifier:
            // A quantified atom is not required: the last character leaves the run.
            if (at < m_pattern.size() && isQuantifier(m_pattern[at])) {
                // The quantifier binds to the last character alone: "ab*c" keeps "a", drops the
                // "b" and starts again at "c". The run is empty here after a dot or an escaped
                // letter.
                if (!run.empty())
                    run.pop_back();
                keep(run, required);
                if (!skipQuantifier(at))
                    return false;
            }
        }
        // The last run has no breaking character after it, so it is offered here.
        keep(run, required);
        return true;
    }

    // Whether the sequence that starts at `at` has an alternation of its own.
    bool alternates(std::size_t at) const
    {
        // `at` is a copy, so looking ahead does not move the caller. A "|" inside a nested group
        // belongs to that group: "a(b|c)d" has none of its own, while the sequence starting at "b"
        // has one.
        int depth = 0;
        for (; at < m_pattern.size(); ++at) {
            char c = m_pattern[at];
            if (c == '\\') {
                ++at;
            } else if (c == '[') {
                std::size_t skip = at;
                RequiredTextScanner probe(m_pattern);
                // Claiming an alternation for a class that cannot be followed keeps its sequence
                // from supplying required text.
                if (!probe.skipClass(skip))
                    return true;
                // skipClass stops one past the "]" and the loop adds one again, hence the step
                // back.
                at = skip - 1;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                // At depth zero this ")" closes the group that holds the sequence, so what follows
                // belongs to the parent.
                if (depth-- == 0)
                    return false;
            } else if (c == '|' && depth == 0) {
                return true;
            }
        }
        return false;
    }

    std::string_view m_pattern;
    std::string m_best;
};

} // namespace

// An empty result covers both a pattern that was given up and one with no usable run; the lookup
// then runs the regex without the substring test.
std::string qv_requiredTextOfPattern(std::string_view pattern)
{
    return RequiredTextScanner(pattern).scan().value_or(std::string());
}

// Entries keep the order given, and a lookup stops at the first match, so a specific pattern must
// come before a broader one that also fits its paths.
QVRESTDispatchTable::QVRESTDispatchTable(const std::vector<EntryDictionary>& entries)
{
    m_entries.reserve(entries.size());
    for (const auto& entry : entries)
        m_entries.push_back(dispatchEntryWithDictionary(entry));
}

QVRESTDispatchEntry QVRESTDispatchTable::dispatchEntryWithDictionary(const EntryDictionary& entryDict)
{
    // One pair per dictionary keeps the routes in an explicit order; the code below reads just the
    // front pair.
    KEVRA_ASSERT(entryDict.size() == 1, "entryDict.count == 1");
    const auto& [pattern, handler] = entryDict.front();
    auto regex = qv_regularExpressionWithExtendedPattern(pattern);
    // The conditional inside the message keeps error() from being read when the conversion
    // succeeded.
    KEVRA_ASSERT(regex,
        "failed to convert extended regex pattern: " + pattern + " -- " + (regex ? std::string() : regex.error().description()));
    return QVRESTDispatchEntry(regex->regex, regex->namedCaptureGroupIDs, handler);
}

// --- QVRESTService

const QVRESTDispatchTable& QVRESTService::dispatchTable()
{
    // The table is built on first use and then kept, so its patterns are compiled once per
    // service. The returned reference points into the service and must not outlive it.
    if (!m_dispatchTable)
        m_dispatchTable.emplace(makeDispatchTable());
    return *m_dispatchTable;
}

std::optional<QVRESTRequestHandler> QVRESTService::restServiceRequestHandlerForPath(QVRESTService& service, const std::string& path,
    QVRESTStringDictionary* variables)
{
    // One leading slash is dropped without copying the path: "/a/b" is searched as "a/b", and
    // "//a" as "/a".
    std::string_view searched = path;
    if (!searched.empty() && searched.front() == '/')
        searched.remove_prefix(1);
    for (const auto& entry : service.dispatchTable().entries()) {
        const auto& required = entry.requiredText();
        // A path lacking the required text cannot match, so the costlier regex search is skipped.
        if (!required.empty() && searched.find(required) == std::string_view::npos)
            continue;
        auto match = entry.regex().firstMatch(searched);
        if (!match)
            continue;
        // The caller may pass null when it wants just the handler. Otherwise its dictionary is
        // replaced as a whole on a match and left untouched when no entry fits.
        if (variables) {
            QVRESTStringDictionary found;
            // Groups are stored under their decimal number from 1 up. An optional group that took
            // no part in the match is stored as an empty string, so its key still exists.
            for (std::size_t group = 1; group <= match->groupCount(); ++group)
                found[std::to_string(group)] = match->group(group).value_or("");
            // A named group is stored twice: if group 2 is named "id" and matched "42", both "2"
            // and "id" give "42".
            for (const auto& [name, group] : entry.namedCaptureGroupIDs())
                found[name] = found[std::to_string(group)];
            *variables = std::move(found);
        }
        return entry.requestHandler();
    }
    return std::nullopt;
}

Signal<QVRESTResponse> QVRESTService::restServiceHandleRequest(QVRESTService& service, unsigned method, const std::string& path,
    const QVRESTStringDictionary& parameters, const QVRESTStringDictionary& headers, const std::vector<QVRequestBodyPart>& bodyParts)
{
    // The error's "method" and "path" are made only when there is an error.
    auto where = [method, path] {
        // The method and path are captured by value because the error can arrive after this call,
        // and the caller's path string, have gone.
        return platform::base::ErrorUserInfo { { kQVRESTServiceErrorKeyMethod, static_cast<std::int64_t>(method) },
            { kQVRESTServiceErrorKeyPath, path } };
    };
    QVRESTStringDictionary variables;
    auto handler = restServiceRequestHandlerForPath(service, path, &variables);
    // A path without a route is reported through the signal, like a handler's failure, so callers
    // have one place to look for errors.
    if (!handler)
        return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorNoRoute, where()));
    auto signal = (*handler)(QVRESTRequest(method, std::move(variables), parameters, headers, bodyParts));
    return signal.catchError([where](const Error& error) {
        auto userInfo = where();
        if (error.domain() == kQVRESTServiceErrorDomain) {
            // The error's own details win over those added here. When a forwarded request fails in
            // the destination service, its path is already set there, and the outer service keeps
            // it in place of the original path.
            for (const auto& [key, value] : error.userInfo())
                userInfo[key] = value;
            return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(error.code(), std::move(userInfo)));
        }
        // An error from another domain is kept whole under the nested key, since its code has no
        // meaning in this domain.
        userInfo[kQVRESTServiceErrorKeyNestedError] = std::make_shared<const Error>(error);
        return Signal<QVRESTResponse>::error(QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, std::move(userInfo)));
    });
}

// --- forwards

std::optional<std::string> qv_pathFromTemplate(const std::string& pathTemplate, const QVRESTStringDictionary& variables)
{
    // Fills "$1" and "${name}" from the variables. With "1" as "7" and "kind" as "a",
    // "items/$1/${kind}" becomes "items/7/a". Without a "$" the template comes back unchanged.
    std::string path;
    std::size_t start = 0;
    auto dollar = pathTemplate.find('$');
    path = pathTemplate.substr(0, dollar);
    while (dollar != std::string::npos) {
        start = dollar + 1;
        dollar = pathTemplate.find('$', start);
        // Each piece runs from just after one "$" to the next, so it holds a reference followed by
        // literal text.
        std::string piece = pathTemplate.substr(start, dollar == std::string::npos ? std::string::npos : dollar - start);
        std::size_t digits = 0;
        while (digits < piece.size() && std::isdigit(static_cast<unsigned char>(piece[digits])))
            ++digits;
        std::string name;
        std::size_t used = 0;
        // All leading digits form the number, so "$12" means variable 12, and "${1}2" is the way
        // to write variable 1 followed by "2". "$01" is looked up as "1", while "$0" is refused.
        if (digits > 0 && piece.find_first_not_of('0') < digits) {
            name = std::to_string(std::stoull(piece.substr(0, digits)));
            used = digits;
        } else if (!piece.empty() && piece.front() == '{' && piece.find('}') != std::string::npos) {
            used = piece.find('}') + 1;
            name = piece.substr(1, used - 2);
        } else {
            // A "$" that starts no valid reference fails the whole template, so "$$" does not
            // produce a literal dollar sign.
            return std::nullopt;
        }
        auto value = variables.find(name);
        if (value == variables.end())
            return std::nullopt;
        // The search goes on in the template and not in the result, so a "$" within a value is not
        // expanded.
        path += value->second + piece.substr(used);
    }
    return path;
}

QVRESTRequestHandler QVRESTServiceForward(std::shared_ptr<QVRESTService> dstService, std::string dstPathTemplate)
{
    KEVRA_ASSERT(dstService, "dstService");
    KEVRA_ASSERT(!dstPathTemplate.empty(), "dstPathTemplate");
    // The handler shares ownership of the destination service, which therefore lives at least as
    // long as the route.
    return [dstService, dstPathTemplate](const QVRESTRequest& request) {
        // The variables come from the route that matched in the source service; the destination
        // matches the new path afresh and makes its own.
        auto path = qv_pathFromTemplate(dstPathTemplate, request.pathVariables());
        if (!path)
            return Signal<QVRESTResponse>::error(
                QVRESTServiceErrorCreate(QVRESTServiceErrorFailed, { { kQVRESTServiceErrorKeyHint, dstPathTemplate } }));
        return QVRESTService::restServiceHandleRequest(*dstService, request.method(), *path, request.parameters(), request.headers(),
            request.bodyParts());
    };
}

Signal<QVRESTResponse> qv_forwardRESTRequestToServiceURL(QVHTTPRequestUtils& utils, const QVRESTRequest& request, const URL& url)
{
    return qv_forwardRESTRequestToServiceURLWithMethod(utils, request, url, request.method());
}

Signal<QVRESTResponse> qv_forwardRESTRequestToServiceURLWithMethod(QVHTTPRequestUtils& utils, const QVRESTRequest& request,
    const URL& url, unsigned method)
{
    auto headers = request.headers();
    for (auto it = headers.begin(); it != headers.end();) {
        bool replaced = platform::net::headerNamesEqual(it->first, "Content-Type") || platform::net::headerNamesEqual(it->first, "Referer");
        // erase returns the iterator after the removed entry; advancing the erased one would be
        // invalid.
        it = replaced ? headers.erase(it) : std::next(it);
    }
    // Set after the loop, so the incoming values of these two headers do not reach the remote
    // service.
    headers["Content-Type"] = "application/json";
    headers["Referer"] = webOrigin();
    platform::foundation::PropertyDictionary parameters;
    for (const auto& [key, value] : request.parameters())
        parameters[key] = value;
    auto body = request.bodyParts();
    // The headers and body are captured as copies, so the callbacks do not depend on `request`
    // still existing when they are called.
    return utils
        .performHTTPRequest(
            method, url, parameters, [headers] { return headers; }, [body] { return body; }, true)
        .map([](const QVHTTPAnswer& answer) {
            const auto& [response, data] = answer;
            std::optional<QVRESTStringDictionary> fields;
            // Status 0 with no header fields marks an answer that came without an HTTP response.
            long status = 0;
            if (response) {
                fields.emplace();
                for (const auto& [name, value] : response->headerFields.all())
                    (*fields)[name] = value;
                status = response->statusCode;
            }
            return QVRESTResponse(data, std::move(fields), status);
        })
        .catchError([](const Error& error) {
            // A failed exchange becomes an ordinary response with the status, fields and data
            // found in the error, so a remote failure reaches the caller as a value. An error that
            // carries none of these gives an empty body and status 0.
            std::string data;
            if (const auto* bytes = error.stringValue(kQVRequestErrorResponseDataKey))
                data = *bytes;
            std::optional<QVRESTStringDictionary> fields;
            long status = 0;
            if (const auto* value = error.value(kQVRequestErrorResponseKey))
                if (const auto* any = std::get_if<std::any>(value))
                    if (const auto* response = std::any_cast<platform::net::HTTPResponse>(any)) {
                        fields.emplace();
                        for (const auto& [name, text] : response->headerFields.all())
                            (*fields)[name] = text;
                        status = response->statusCode;
                    }
            return Signal<QVRESTResponse>::just(QVRESTResponse(std::move(data), std::move(fields), status));
        });
}
