#include <app/foundation/net/service_response.h>

Json::Value QVServiceResponse::repairedResponseDictionaryWithDictionary(const Json::Value& json)
{
    Json::Value repaired = json.isObject() ? json : Json::Value(Json::objectValue);
    if (!repaired["status_code"].isNumeric())
        repaired["status_code"] = 200;
    // Compared as a real number: a code past the 64-bit range is refused by asInt64 with a throw.
    if (!repaired["status"].isString())
        repaired["status"] = repaired["status_code"].asDouble() == 200 ? "OK" : "ERROR";
    return repaired;
}
