/*
 * Serves one GET route that hands a photo from the open document's media storage to the page as a
 * script, a call of the page's callback with the bytes as a data URL. The handler checks the
 * method and both parameters, follows the window's delegate to the document's storage ID, and
 * looks the decoded address up in that store. Past the method check, a missing link gives an empty
 * script with status 200, so the page sees a failure only as a callback that does not run.
 */
#include <app/editor/services/rest_aviary_service.h>

#include <app/editor/services/rest_service_routes.h>

#include <app/library/kevra.h>
#include <app/library/kevra_storage_utils.h>
#include <app/library/media_storage_utils.h>

#include <platform/base/assert.h>
#include <platform/foundation/base64.h>
#include <platform/foundation/percent_encoding.h>
#include <platform/foundation/text.h>

#include "service_chain.h"

#include <algorithm>

namespace pf = platform::foundation;
using platform::reactive::Signal;
using Answer = Signal<QVRESTResponse>;

std::shared_ptr<QVRESTAviaryService> QVRESTAviaryService::initWithKevraStorageUtils(std::shared_ptr<QVKevraStorageUtils> storageUtils)
{
    KEVRA_ASSERT(storageUtils, "aKevraStorageUtils");
    return std::shared_ptr<QVRESTAviaryService>(new QVRESTAviaryService(std::move(storageUtils)));
}

QVRESTAviaryService::QVRESTAviaryService(std::shared_ptr<QVKevraStorageUtils> storageUtils)
    : m_kevraStorageUtils(std::move(storageUtils))
{
}

std::shared_ptr<QVRESTAviaryService> QVRESTAviaryService::self()
{
    return std::static_pointer_cast<QVRESTAviaryService>(shared_from_this());
}

QVRESTDispatchTable QVRESTAviaryService::makeDispatchTable()
{
    return QVRESTDispatchTable({ { { qv_routes::aviary::kMedia, mediaHandler() } } });
}

bool QVRESTAviaryService::isSafeCallbackName(const std::string& name)
{
    // ^[A-Za-z_$][A-Za-z0-9_$.]{0,63}$: the name is the start of a script the page runs, so
    // nothing but a (dotted) identifier may stand there.
    auto first = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
    auto rest = [&](char c) { return first(c) || (c >= '0' && c <= '9') || c == '.'; };
    // The empty test comes first, as name[0] and begin() + 1 need at least one character.
    // "ns.load" passes; "9x" fails on its first character, and a name of 65 characters on its
    // length.
    return !name.empty() && name.size() <= 64 && first(name[0]) && std::all_of(name.begin() + 1, name.end(), rest);
}

namespace {

// The script goes out as one, never sniffed into anything else.
QVRESTResponse scriptResponse(std::string body)
{
    return QVRESTResponse::initWithData(std::move(body),
        QVRESTStringDictionary { { "Content-Type", "application/javascript; charset=utf-8" }, { "X-Content-Type-Options", "nosniff" } }, 200);
}

} // namespace

QVRESTRequestHandler QVRESTAviaryService::mediaHandler()
{
    KEVRA_ASSERT(m_kevraStorageUtils, "self.kevraStorageUtils");
    return qv_services::weakHandler(self(), [](QVRESTAviaryService& service, const QVRESTRequest& request) -> Answer {
        if (auto refused = qv_services::refuseUnless(request, { QVRequestMethodGET }))
            return *refused;
        // An absent parameter reads as an empty string, so the check below refuses it like one
        // sent empty.
        auto parameter = [&](const char* name) {
            auto found = request.parameters().find(name);
            return found == request.parameters().end() ? std::string() : found->second;
        };
        const std::string callback = parameter("callback");
        // The photo editor encodes the address once more than the page's query carries.
        auto decoded = pf::percentDecode(parameter("url"));
        // Text that cannot be decoded becomes empty and is refused with the missing addresses.
        const std::string url = decoded ? *decoded : std::string();
        if (pf::trimmingWhitespaceAndNewlines(url).empty() || !isSafeCallbackName(pf::trimmingWhitespaceAndNewlines(callback)))
            return Answer::just(scriptResponse({}));
        auto delegate = service.contextDelegate();
        auto kevra = delegate ? delegate->kevra() : nullptr;
        auto parsed = URL::parse(url);
        if (!kevra || !kevra->descriptor() || !kevra->descriptor()->storageID() || !parsed)
            return Answer::just(scriptResponse({}));
        auto store = service.m_kevraStorageUtils->mediaStorageUtilsWithStorageID(*kevra->descriptor()->storageID());
        auto bytes = store ? store->mediaContentsForURL(*parsed) : std::nullopt;
        // No store, no entry for the address and an entry of zero bytes all end here.
        if (!bytes || bytes->empty())
            return Answer::just(scriptResponse({}));
        // For the callback "cb" and the bytes "abc" this gives
        // cb({"data":"data:image/jpeg;base64,YWJj"}). Base64 has no quotes or backslashes, so the
        // text needs no JSON escaping.
        return Answer::just(scriptResponse(callback + "({\"data\":\"data:image/jpeg;base64," + pf::base64Encode(*bytes) + "\"})"));
    });
}
