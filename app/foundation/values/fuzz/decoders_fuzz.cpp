/*
 * Feeds arbitrary bytes to the decoders of the values library, one decoder per run. Results are
 * thrown away, because the aim is to find crashes and sanitizer reports, not wrong values. JSON
 * input goes further than the rest: it is mapped onto two record types and, where that succeeds,
 * written out again.
 */
#include <app/foundation/values/data_encoding.h>
#include <app/foundation/values/json_writer.h>
#include <app/foundation/values/model.h>
#include <app/foundation/values/named_regex.h>
#include <app/foundation/values/typed_id.h>
#include <app/foundation/values/url_helpers.h>
#include <app/foundation/values/validator.h>

#include <platform/foundation/text.h>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzRecord final : public QVModel<FuzzRecord> {
    QV_MODEL(FuzzRecord);

public:
    static void describe(Schema& s)
    {
        // The dotted path reaches into a nested object, and this record requires its oid.
        s.property("oid", &FuzzRecord::m_oid, "o.id", QVStringConvertibleJSONTransformer::transformerForClass<QVKevraOID>())
            .property("count", &FuzzRecord::m_count)
            .property("flag", &FuzzRecord::m_flag)
            .property("names", &FuzzRecord::m_names)
            .property("extra", &FuzzRecord::m_extra)
            .requiredKeys({ "oid" })
            .strictBooleanKeys({ "flag" });
    }

private:
    std::optional<QVKevraOID> m_oid;
    std::int32_t m_count = 0;
    std::int8_t m_flag = 0;
    std::vector<std::string> m_names;
    PropertyValue m_extra;
};

// The same values under one-key paths, which are read and written by another walk.
class FuzzFlatRecord final : public QVModel<FuzzFlatRecord> {
    QV_MODEL(FuzzFlatRecord);

public:
    static void describe(Schema& s)
    {
        // No key is required here and unknown ones are ignored, so input that the other record
        // turns down can still be mapped.
        s.property("oid", &FuzzFlatRecord::m_oid, "id", QVStringConvertibleJSONTransformer::transformerForClass<QVKevraOID>())
            .property("count", &FuzzFlatRecord::m_count)
            .property("flag", &FuzzFlatRecord::m_flag)
            .property("names", &FuzzFlatRecord::m_names)
            .property("extra", &FuzzFlatRecord::m_extra)
            .property("title", &FuzzFlatRecord::m_title, "t")
            .ignoresUnknownKeys()
            .strictBooleanKeys({ "flag" });
    }

private:
    std::optional<QVKevraOID> m_oid;
    std::int32_t m_count = 0;
    std::int8_t m_flag = 0;
    std::vector<std::string> m_names;
    PropertyValue m_extra;
    std::optional<std::string> m_title;
};

template <typename Record>
void mapRecord(const Json::Value& json)
{
    auto record = Record::modelFromJSONDictionary(json);
    // Only a record that mapped is sent back out, through the JSON form, the dictionary form and
    // the ordered writer.
    if (record) {
        (void)record->JSONDictionary();
        (void)Record::modelWithDictionary(record->dictionaryValue());
        (void)qv_dataWithOrderedJSONObject(record->dictionaryValue());
    }
}

} // namespace

// The first byte picks the decoder; the rest is its input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no decoder to pick, and size - 1 below would wrap around.
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    Data bytes(data + 1, data + size);
    // The remainder gives every byte value a case: 10 % 6 = 4 picks JSON.
    switch (data[0] % 6) {
    // Caps the output at 1 MiB instead of the much larger default, so a small, highly compressed
    // input can't use up the run's memory.
    case 0: (void)qv_gzipInflate(bytes, 1 << 20); break;
    case 1:
        // Only valid UTF-8 is passed on; other input ends the run here.
        if (platform::foundation::isValidUTF8(input))
            (void)qv_dataWithDataURIString(input);
        break;
    case 2: (void)qv_parameterDictionaryFromForm(input); break;
    case 3: (void)qv_regularExpressionWithExtendedPattern(input); break;
    case 4: {
        auto json = qv_JSONObjectWithData(input);
        if (!json)
            break;
        mapRecord<FuzzRecord>(*json);
        mapRecord<FuzzFlatRecord>(*json);
        break;
    }
    case 5: (void)QVValidator::validateKevraXML(input); break;
    }
    return 0;
}
