#include <app/foundation/net/service_response.h>

Json::Value QVServiceResponse::repairedResponseDictionaryWithDictionary(const Json::Value& json)
{
    Json::Value repaired = json.isObject() ? json : Json::Value(Json::objectValue);
    if (!repaired["status_code"].isNumeric())
        repaired["status_code"] = 200;
    if (!repaired["status"].isString())
        repaired["status"] = repaired["status_code"].asInt64() == 200 ? "OK" : "ERROR";
    return repaired;
}
