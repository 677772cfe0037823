/*
 * Signs in to a service with libcurl and reads one path of it within that session. serviceAnswer
 * makes both requests on a single handle and returns the raw body; listedKevraRecords parses that
 * body as a JSON array, and listedKevras reduces the records to their oids. A failed request, a
 * status other than 200 or a body that is not an array comes back as nullopt, so a caller can tell
 * failure from an empty list.
 */
#include <testing/e2e/service_listing.h>

#include <curl/curl.h>
#include <json/json.h>

#include <memory>

namespace testing::e2e {

namespace {

// libcurl hands over a body piece by piece. Returning anything but the full byte count would make
// it abort the transfer with a write error.
std::size_t append(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

std::optional<std::string> serviceAnswer(const std::string& serviceURL, const std::filesystem::path& certificate, const std::string& username,
    const std::string& password, const std::string& path)
{
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy)
        return std::nullopt;
    // Percent-encodes a form value so that its characters can't split the form: a password a&b
    // goes out as a%26b instead of starting a second field.
    auto escaped = [&](const std::string& text) {
        char* value = curl_easy_escape(easy.get(), text.c_str(), int(text.size()));
        std::string result = value ? value : "";
        curl_free(value);
        return result;
    };
    std::string body;
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, certificate.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, ""); // the session cookie, for what follows
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 30L);
    const std::string form = "username=" + escaped(username) + "&password=" + escaped(password);
    curl_easy_setopt(easy.get(), CURLOPT_URL, (serviceURL + "/api/v2/auth/login/").c_str());
    curl_easy_setopt(easy.get(), CURLOPT_COPYPOSTFIELDS, form.c_str());
    long status = 0;
    // libcurl doesn't follow redirects unless told to, so a login answered with 302 counts as
    // failed too.
    if (curl_easy_perform(easy.get()) != CURLE_OK || curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        return std::nullopt;
    // append only adds, so the login's answer would otherwise stand in front of the one returned.
    body.clear();
    // The handle still holds the login's POST; this turns it back to GET, while the cookies stay.
    curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_URL, (serviceURL + path).c_str());
    if (curl_easy_perform(easy.get()) != CURLE_OK || curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        return std::nullopt;
    return body;
}

std::optional<std::vector<ListedKevra>> listedKevraRecords(const std::string& serviceURL, const std::filesystem::path& certificate,
    const std::string& username, const std::string& password)
{
    const auto body = serviceAnswer(serviceURL, certificate, username, password, "/api/v4/presentation/");
    Json::Value list;
    if (!body || !Json::Reader().parse(*body, list) || !list.isArray())
        return std::nullopt;
    std::vector<ListedKevra> kevras;
    // An entry that lacks one of these members gives an empty string or 0, as JsonCpp converts
    // null.
    for (const auto& kevra : list)
        kevras.push_back({ kevra["oid"].asString(), kevra["title"].asString(), kevra["current_version"].asInt() });
    return kevras;
}

std::optional<std::vector<std::string>> listedKevras(const std::string& serviceURL, const std::filesystem::path& certificate,
    const std::string& username, const std::string& password)
{
    auto records = listedKevraRecords(serviceURL, certificate, username, password);
    if (!records)
        return std::nullopt;
    std::vector<std::string> oids;
    for (const auto& kevra : *records)
        oids.push_back(kevra.oid);
    return oids;
}

} // namespace testing::e2e
