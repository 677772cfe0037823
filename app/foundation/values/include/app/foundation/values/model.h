#pragma once

#include <app/foundation/values/model_value.h>

#include <platform/base/assert.h>
#include <platform/base/expected.h>

#include <json/value.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The immutable base of every record the application reads from or writes to JSON. A model
// declares its properties once, in a static `describe`, and gets from that one declaration
// construction from a dictionary keyed by property names, JSON mapping by key paths,
// `dictionaryValue`, updating by dictionary, value equality, hashing and the keyed archive:
//
//     class QVServiceToken final : public QVModel<QVServiceToken> {
//         QV_MODEL(QVServiceToken);
//     public:
//         const std::optional<std::string>& name() const { return m_name; }
//         static void describe(QVModelSchema<QVServiceToken>& s)
//         {
//             s.property("name", &QVServiceToken::m_name)              // JSON key "name"
//              .property("fetchDate", &QVServiceToken::m_fetchDate, "fetched.at")
//              .requiredKeys({ "name" })
//              .ignoresUnknownKeys();
//         }
//     private:
//         std::optional<std::string> m_name;
//         std::optional<platform::foundation::Date> m_fetchDate;
//     };
//
// A property "has no value" when it is an empty optional (or a null free-form value); in
// the dictionary form that is the null marker, a null PropertyValue.

inline constexpr const char* QVValidatorErrorDomain = "QVValidatorErrorDomain";
enum QVValidatorErrorCode : long { QVValidatorErrorMissing = -1, QVValidatorErrorInvalid = -2 };

// Failures of the mapping itself; user info "key" names the property or JSON key.
inline constexpr const char* QVModelMappingErrorDomain = "QVModelMappingErrorDomain";
enum QVModelMappingErrorCode : long {
    QVModelMappingErrorUnknownKey = -1,  // a key that names no property, in a model that keeps unknown keys
    QVModelMappingErrorWrongKind = -2,   // a value of a kind the property cannot hold
    QVModelMappingErrorTransformer = -3, // a value transformer refused the value
    QVModelMappingErrorNotAnObject = -4, // the JSON is no object, or a key path runs through a non-object
};
inline constexpr const char* QVModelMappingKeyErrorKey = "key";

class QVModelBase {
protected:
    QVModelBase() = default;
};

// Names the class and keeps its default constructor private, so only the base makes a
// model (through the rules); place it first in the class body.
#define QV_MODEL(Class)                             \
    friend class ::QVModel<Class>;                  \
    friend struct ::QVModelAccess<Class>;           \
    static const char* className() { return #Class; } \
    Class() = default

template <typename M>
class QVModel;
template <typename M>
struct QVModelAccess;

namespace qv_model_detail {

void logMissingRequiredKey(const std::string& key, const std::string& className);
Error mappingError(long code, const std::string& key);
std::string describeDictionary(const std::string& className, const void* address, const PropertyDictionary& dictionary);
// Where a dotted key path leads in a JSON object: null when some part is missing; sets
// `broken` when a part runs through a non-object.
const Json::Value* lookUpKeyPath(const Json::Value& object, const std::vector<std::string>& path, bool& broken);
Json::Value& makeKeyPath(Json::Value& object, const std::vector<std::string>& path);
std::vector<std::string> splitKeyPath(std::string_view keyPath);

// The JSON keys of a schema whose mapped properties each have a key path of one key, every
// key named once. Objects are made by copying one template that holds every key (null) in
// the object's own order, and read by one walk over their members instead of a search per
// key. The keys and the template are made once per class and never freed: objects copied from
// the template point to the keys instead of copying them, and may outlive the schema at exit.
class FlatJSONKeys final {
public:
    // The largest number of properties handled; a larger schema keeps the search per key.
    static constexpr std::size_t kMaxProperties = 64;

    // keys[i]: property i's one key, or null for a property not mapped to JSON. None when
    // some key path has more than one part or a key is named twice.
    static const FlatJSONKeys* make(const std::vector<const std::vector<std::string>*>& keyPaths);

    // found[i]: property i's member in `object` (an object), or null.
    void find(const Json::Value& object, const Json::Value** found) const;
    // An object with every key, each null, in member order.
    const Json::Value& objectTemplate() const { return m_template; }
    // The property of the member at `position` in the template's order.
    std::size_t propertyAt(std::size_t position) const { return m_keys[position].property; }
    std::size_t size() const { return m_keys.size(); }
    // Property i's entry in the object: an entry made without copying its key.
    Json::Value& member(Json::Value& object, std::size_t property) const;
    // Leaves out the members at the positions marked in `positions` (bit i: position i).
    void removeMembers(Json::Value& object, std::uint64_t positions) const;

private:
    struct Key {
        std::string text; // kept alive for the process, so objects may point to it
        std::size_t property;
    };
    FlatJSONKeys() = default;
    std::vector<Key> m_keys;                // in member order
    std::vector<std::size_t> m_byProperty;  // position in m_keys by property, or npos
    Json::Value m_template { Json::objectValue };
};

template <typename M>
struct Property {
    virtual ~Property() = default;
    std::string name;
    std::vector<std::string> keyPath; // empty: not mapped to JSON
    bool required = false;
    bool strictBoolean = false;
    bool nullSerializable = false;

    virtual bool hasValue(const M& model) const = 0;
    virtual bool isTrue(const M& model) const = 0;
    virtual PropertyValue toProperty(const M& model) const = 0;
    virtual void reset(M& model) const = 0;
    virtual bool setProperty(M& model, const PropertyValue& value) const = 0;
    // JSON null is handled by the caller; false and a code when the value is refused.
    virtual bool setJSON(M& model, const Json::Value& json, long& code) const = 0;
    virtual std::optional<Json::Value> toJSON(const M& model) const = 0;
    virtual bool equal(const M& a, const M& b) const = 0;
    virtual std::size_t hash(const M& model) const = 0;
};

template <typename M, typename T>
struct MemberProperty final : Property<M> {
    T M::*member;
    std::optional<QVJSONTransformer<T>> transformer;

    bool hasValue(const M& m) const override { return QVModelValue<T>::hasValue(m.*member); }
    bool isTrue(const M& m) const override { return QVModelValue<T>::isTrue(m.*member); }
    PropertyValue toProperty(const M& m) const override { return QVModelValue<T>::toProperty(m.*member); }
    void reset(M& m) const override { m.*member = T {}; }
    bool setProperty(M& m, const PropertyValue& value) const override
    {
        auto v = QVModelValue<T>::fromProperty(value);
        if (!v)
            return false;
        m.*member = std::move(*v);
        return true;
    }
    bool setJSON(M& m, const Json::Value& json, long& code) const override
    {
        auto v = transformer ? transformer->forward(json) : QVModelValue<T>::fromJSON(json);
        if (!v) {
            code = transformer ? QVModelMappingErrorTransformer : QVModelMappingErrorWrongKind;
            return false;
        }
        m.*member = std::move(*v);
        return true;
    }
    std::optional<Json::Value> toJSON(const M& m) const override
    {
        if (transformer)
            return transformer->reverse(m.*member);
        return QVModelValue<T>::toJSON(m.*member);
    }
    bool equal(const M& a, const M& b) const override { return a.*member == b.*member; }
    std::size_t hash(const M& m) const override { return QVModelValue<T>::hash(m.*member); }
};

} // namespace qv_model_detail

// The declaration of one model class: its printed name, its properties in order, and the
// opt-in rules. Built once per class; every name given to a rule must be a property.
template <typename M>
class QVModelSchema final {
public:
    explicit QVModelSchema(std::string className) : m_className(std::move(className)) {}

    // A property mapped to the JSON key path `keyPath` (its own name when empty; dots go
    // into nested objects).
    template <typename T>
    QVModelSchema& property(std::string name, T M::*member, std::string_view keyPath = {})
    {
        std::string path(keyPath.empty() ? std::string_view(name) : keyPath);
        return add<T>(std::move(name), member, path, std::nullopt);
    }
    template <typename T>
    QVModelSchema& property(std::string name, T M::*member, std::string_view keyPath, QVJSONTransformer<T> transformer)
    {
        std::string path(keyPath.empty() ? std::string_view(name) : keyPath);
        return add<T>(std::move(name), member, path, std::move(transformer));
    }
    // A property that the dictionary form has but JSON does not.
    template <typename T>
    QVModelSchema& localProperty(std::string name, T M::*member)
    {
        auto p = std::make_unique<qv_model_detail::MemberProperty<M, T>>();
        p->name = std::move(name);
        p->member = member;
        return insert(std::move(p));
    }

    // Construction fails unless each of them is present and not null; `dictionaryValue`
    // keeps them, as null, even without a value.
    QVModelSchema& requiredKeys(std::vector<std::string> names)
    {
        m_requiredKeys = std::move(names);
        for (const auto& n : m_requiredKeys)
            at(n).required = true;
        return *this;
    }
    // Dictionary keys that are not property names are dropped before construction.
    QVModelSchema& ignoresUnknownKeys()
    {
        m_ignoresUnknownKeys = true;
        return *this;
    }
    // Written as the integer 0 or 1, and always present.
    QVModelSchema& strictBooleanKeys(std::vector<std::string> names)
    {
        m_strictBooleanKeys = std::move(names);
        m_strictBooleans = true;
        for (const auto& n : m_strictBooleanKeys)
            at(n).strictBoolean = true;
        return *this;
    }
    // In JSON, a property without a value is written as null when named here, and left out
    // otherwise.
    QVModelSchema& nullSerializableKeys(std::vector<std::string> names)
    {
        m_strictNullSerialization = true;
        for (const auto& n : names)
            at(n).nullSerializable = true;
        return *this;
    }

    const std::string& className() const { return m_className; }
    const std::vector<std::unique_ptr<qv_model_detail::Property<M>>>& properties() const { return m_properties; }
    const std::set<std::string>& propertyKeys() const { return m_propertyKeys; }
    const std::vector<std::string>& requiredKeyNames() const { return m_requiredKeys; }
    const std::vector<std::string>& strictBooleanKeyNames() const { return m_strictBooleanKeys; }
    bool validatesRequiredKeys() const { return !m_requiredKeys.empty(); }
    bool ignoresUnknown() const { return m_ignoresUnknownKeys; }
    bool hasStrictBooleans() const { return m_strictBooleans; }
    bool hasStrictNullSerialization() const { return m_strictNullSerialization; }
    std::size_t indexOf(const std::string& name) const { return m_index.at(name); }
    const qv_model_detail::Property<M>* find(const std::string& name) const
    {
        auto it = m_index.find(name);
        return it == m_index.end() ? nullptr : m_properties[it->second].get();
    }
    // The property indices in the order of their names: the order of the dictionary form.
    const std::vector<std::size_t>& byName() const { return m_byName; }
    // Set up once the declaration is complete; none when some key path is nested or shared.
    const qv_model_detail::FlatJSONKeys* flatJSONKeys() const { return m_flatJSONKeys; }
    // Builds what the mapping derives from the whole declaration; called once, after `describe`.
    void complete()
    {
        m_byName.clear();
        for (const auto& name : m_propertyKeys)
            m_byName.push_back(m_index.at(name));
        m_flatJSONKeys = nullptr;
        if (m_properties.size() <= qv_model_detail::FlatJSONKeys::kMaxProperties) {
            std::vector<const std::vector<std::string>*> keyPaths;
            for (const auto& p : m_properties)
                keyPaths.push_back(p->keyPath.empty() ? nullptr : &p->keyPath);
            m_flatJSONKeys = qv_model_detail::FlatJSONKeys::make(keyPaths);
        }
    }

private:
    template <typename T>
    QVModelSchema& add(std::string name, T M::*member, std::string_view keyPath, std::optional<QVJSONTransformer<T>> transformer)
    {
        auto p = std::make_unique<qv_model_detail::MemberProperty<M, T>>();
        p->keyPath = qv_model_detail::splitKeyPath(keyPath);
        p->name = std::move(name);
        p->member = member;
        p->transformer = std::move(transformer);
        return insert(std::move(p));
    }
    QVModelSchema& insert(std::unique_ptr<qv_model_detail::Property<M>> p)
    {
        KEVRA_ASSERT(!m_index.count(p->name), "property declared twice: " + p->name + " in " + m_className);
        m_index.emplace(p->name, m_properties.size());
        m_propertyKeys.insert(p->name);
        m_properties.push_back(std::move(p));
        return *this;
    }
    qv_model_detail::Property<M>& at(const std::string& name)
    {
        auto it = m_index.find(name);
        KEVRA_ASSERT(it != m_index.end(), "no property " + name + " in " + m_className);
        return *m_properties[it->second];
    }

    std::string m_className;
    std::vector<std::unique_ptr<qv_model_detail::Property<M>>> m_properties;
    std::unordered_map<std::string, std::size_t> m_index;
    std::set<std::string> m_propertyKeys;
    std::vector<std::size_t> m_byName;
    const qv_model_detail::FlatJSONKeys* m_flatJSONKeys = nullptr; // never freed, see FlatJSONKeys
    std::vector<std::string> m_requiredKeys;
    std::vector<std::string> m_strictBooleanKeys;
    bool m_ignoresUnknownKeys = false;
    bool m_strictBooleans = false;
    bool m_strictNullSerialization = false;
};

template <typename M>
struct QVModelAccess {
    static M make() { return M(); }
};

template <typename Derived>
class QVModel : public QVModelBase {
public:
    using Schema = QVModelSchema<Derived>;

    // The class's declaration, made on first use.
    static const Schema& schema()
    {
        static const Schema s = [] {
            Schema made(Derived::className());
            Derived::describe(made);
            made.complete();
            return made;
        }();
        return s;
    }
    static const std::set<std::string>& propertyKeys() { return schema().propertyKeys(); }

    // From a dictionary keyed by property names, in which null stands for "no value".
    static Expected<Derived> modelWithDictionary(const PropertyDictionary& dictionary) { return modelWithDictionaryLeavingOut(dictionary, nullptr); }

    // As above, the entry `leftOut` (when given) taken as absent: an archived object's class tag,
    // read in place instead of from a copy of the object without it.
    static Expected<Derived> modelWithDictionaryLeavingOut(const PropertyDictionary& dictionary, const char* leftOut)
    {
        const Schema& s = schema();
        for (const auto& name : s.requiredKeyNames()) {
            auto it = dictionary.find(name);
            if (it == dictionary.end() || it->second.isNull()) {
                qv_model_detail::logMissingRequiredKey(name, s.className());
                return Error(QVValidatorErrorDomain, QVValidatorErrorMissing);
            }
        }
        Derived model = QVModelAccess<Derived>::make();
        // Both the dictionary and byName() are in name order: one walk matches them.
        const auto& byName = s.byName();
        std::size_t next = 0;
        for (const auto& [key, value] : dictionary) {
            if (leftOut && key == leftOut)
                continue;
            const qv_model_detail::Property<Derived>* p = nullptr;
            while (next < byName.size()) {
                const auto& candidate = s.properties()[byName[next]];
                int order = candidate->name.compare(key);
                if (order > 0)
                    break;
                ++next;
                if (order == 0) {
                    p = candidate.get();
                    break;
                }
            }
            if (!p) {
                if (s.ignoresUnknown())
                    continue;
                return qv_model_detail::mappingError(QVModelMappingErrorUnknownKey, key);
            }
            if (value.isNull())
                p->reset(model);
            else if (!p->setProperty(model, value))
                return qv_model_detail::mappingError(QVModelMappingErrorWrongKind, key);
        }
        Error error;
        if (!model.validate(&error))
            return error;
        return model;
    }

    // Every property by name; one without a value is left out, except required ones, which
    // stay as null. Strict booleans are always there, as the integer 0 or 1.
    PropertyDictionary dictionaryValue() const
    {
        const Schema& s = schema();
        PropertyDictionary dictionary;
        // In name order, so that every entry goes at the end without a search.
        for (std::size_t index : s.byName()) {
            const auto& p = s.properties()[index];
            if (p->strictBoolean)
                dictionary.emplace_hint(dictionary.end(), p->name, PropertyValue(p->hasValue(self()) && p->isTrue(self()) ? 1 : 0));
            else if (p->hasValue(self()))
                dictionary.emplace_hint(dictionary.end(), p->name, p->toProperty(self()));
            else if (p->required)
                dictionary.emplace_hint(dictionary.end(), p->name, PropertyValue());
        }
        return dictionary;
    }

    // A new model with the given entries over this one's (null clears a property); this
    // model itself for an empty dictionary; none when the new values are refused.
    std::optional<Derived> modelByUpdatingPropertiesWithDictionary(const PropertyDictionary& changes) const
    {
        if (changes.empty())
            return self();
        PropertyDictionary merged = dictionaryValue();
        for (const auto& [key, value] : changes)
            merged.insert_or_assign(key, value);
        auto made = modelWithDictionary(merged);
        if (!made)
            return std::nullopt;
        return std::move(*made);
    }

    // The whole-model check run after construction; a model class may hide it with its own.
    bool validate(Error*) const { return true; }

    // From a JSON object through the declared key paths; keys the model does not map are
    // ignored.
    static Expected<Derived> modelFromJSONDictionary(const Json::Value& json)
    {
        const Schema& s = schema();
        if (!json.isObject())
            return qv_model_detail::mappingError(QVModelMappingErrorNotAnObject, s.className());
        Derived model = QVModelAccess<Derived>::make();
        std::vector<char> given; // required properties that the JSON gave a value, by position
        if (s.validatesRequiredKeys())
            given.assign(s.properties().size(), 0);
        const qv_model_detail::FlatJSONKeys* flat = s.flatJSONKeys();
        const Json::Value* members[qv_model_detail::FlatJSONKeys::kMaxProperties];
        if (flat)
            flat->find(json, members);
        for (std::size_t i = 0; i < s.properties().size(); ++i) {
            const auto& p = s.properties()[i];
            if (p->keyPath.empty())
                continue;
            bool broken = false;
            const Json::Value* value = flat ? members[i] : qv_model_detail::lookUpKeyPath(json, p->keyPath, broken);
            if (broken)
                return qv_model_detail::mappingError(QVModelMappingErrorNotAnObject, p->name);
            if (!value)
                continue;
            if (value->isNull()) {
                p->reset(model);
                continue;
            }
            long code = 0;
            if (!p->setJSON(model, *value, code))
                return qv_model_detail::mappingError(code, p->name);
            if (!given.empty())
                given[i] = 1;
        }
        for (const auto& name : s.requiredKeyNames()) {
            if (!given[s.indexOf(name)]) {
                qv_model_detail::logMissingRequiredKey(name, s.className());
                return Error(QVValidatorErrorDomain, QVValidatorErrorMissing);
            }
        }
        Error error;
        if (!model.validate(&error))
            return error;
        return model;
    }

    static Expected<std::vector<Derived>> modelsFromJSONArray(const Json::Value& json)
    {
        if (!json.isArray())
            return qv_model_detail::mappingError(QVModelMappingErrorNotAnObject, schema().className());
        std::vector<Derived> models;
        models.reserve(json.size());
        for (const auto& element : json) {
            auto model = modelFromJSONDictionary(element);
            if (!model)
                return model.error();
            models.push_back(std::move(*model));
        }
        return models;
    }

    // The names whose values are written to JSON: all of them, except that a model with
    // null-serialisable keys leaves out every property without a value not named there.
    std::set<std::string> serializablePropertyKeys(const std::set<std::string>& keys) const
    {
        const Schema& s = schema();
        if (!s.hasStrictNullSerialization())
            return keys;
        std::set<std::string> result;
        for (const auto& name : keys) {
            const auto* p = s.find(name);
            bool valueless = p && !p->strictBoolean && !p->hasValue(self());
            if (!valueless || (p && p->nullSerializable))
                result.insert(name);
        }
        return result;
    }

    // The JSON object of this model through the declared key paths. A required property
    // without a value is written as null; any other is left out unless it is
    // null-serialisable.
    Expected<Json::Value> JSONDictionary() const
    {
        if (const auto* flat = schema().flatJSONKeys())
            return flatJSONDictionary(*flat);
        return JSONDictionaryAlongKeyPaths();
    }

    static Expected<Json::Value> JSONArrayFromModels(const std::vector<Derived>& models)
    {
        Json::Value array(Json::arrayValue);
        for (const auto& model : models) {
            auto json = model.JSONDictionary();
            if (!json)
                return json.error();
            array.append(std::move(*json));
        }
        return array;
    }

    // The keyed-archive form: an archived object of the model's class holding its
    // `dictionaryValue`.
    PropertyValue archivedValue() const;
    static Expected<Derived> modelWithArchivedValue(const PropertyValue& value);

    std::size_t hash() const
    {
        std::size_t seed = std::hash<std::string>()(schema().className());
        for (const auto& p : schema().properties())
            seed = qv_hashCombine(seed, p->hash(self()));
        return seed;
    }
    // "<Class: 0x…> { name = value; … }"
    std::string description() const { return qv_model_detail::describeDictionary(schema().className(), this, dictionaryValue()); }

    friend bool operator==(const Derived& a, const Derived& b)
    {
        for (const auto& p : schema().properties()) {
            if (!p->equal(a, b))
                return false;
        }
        return true;
    }

protected:
    QVModel() = default;

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }

    // Whether the property is written to JSON, and if so whether with its own value (else as null).
    bool writesJSON(const qv_model_detail::Property<Derived>& p, bool& withValue) const
    {
        withValue = p.strictBoolean || p.hasValue(self());
        if (withValue)
            return true;
        return schema().hasStrictNullSerialization() ? p.nullSerializable : p.required;
    }
    Json::Value strictBooleanJSON(const qv_model_detail::Property<Derived>& p) const
    {
        return Json::Value(p.hasValue(self()) && p.isTrue(self()) ? 1 : 0);
    }

    // One-key paths: most properties written are filled into a copy of the template in
    // member order, and the few left out are taken out again; with fewer than half written
    // the members are added one by one. A refused value starts over in declared order, so
    // that the error names the first refused property as ever.
    Expected<Json::Value> flatJSONDictionary(const qv_model_detail::FlatJSONKeys& flat) const
    {
        const Schema& s = schema();
        std::uint64_t absent = 0; // positions in member order left out
        std::size_t written = 0;
        for (std::size_t position = 0; position < flat.size(); ++position) {
            bool withValue = false;
            if (writesJSON(*s.properties()[flat.propertyAt(position)], withValue))
                ++written;
            else
                absent |= std::uint64_t(1) << position;
        }
        if (written * 2 < flat.size())
            return JSONDictionaryAlongKeyPaths(&flat);
        Json::Value json = flat.objectTemplate();
        std::size_t position = 0;
        for (auto it = json.begin(); it != json.end(); ++it, ++position) {
            if (absent & (std::uint64_t(1) << position))
                continue;
            const auto& p = *s.properties()[flat.propertyAt(position)];
            if (p.strictBoolean) {
                *it = strictBooleanJSON(p);
                continue;
            }
            if (!p.hasValue(self()))
                continue; // written as null, as the template holds it
            auto value = p.toJSON(self());
            if (!value)
                return JSONDictionaryAlongKeyPaths(&flat);
            *it = std::move(*value);
        }
        if (absent)
            flat.removeMembers(json, absent);
        return json;
    }

    // Every property in declared order, each entry made along its key path (or, given the
    // flat keys, made without copying its key).
    Expected<Json::Value> JSONDictionaryAlongKeyPaths(const qv_model_detail::FlatJSONKeys* flat = nullptr) const
    {
        const Schema& s = schema();
        Json::Value json(Json::objectValue);
        for (std::size_t i = 0; i < s.properties().size(); ++i) {
            const auto& p = s.properties()[i];
            if (p->keyPath.empty())
                continue;
            auto entry = [&]() -> Json::Value& { return flat ? flat->member(json, i) : qv_model_detail::makeKeyPath(json, p->keyPath); };
            bool withValue = false;
            if (!writesJSON(*p, withValue))
                continue;
            if (p->strictBoolean) {
                entry() = strictBooleanJSON(*p);
                continue;
            }
            if (!withValue) {
                entry() = Json::Value(Json::nullValue);
                continue;
            }
            auto value = p->toJSON(self());
            if (!value)
                return qv_model_detail::mappingError(QVModelMappingErrorTransformer, p->name);
            entry() = std::move(*value);
        }
        return json;
    }
};

// Archive helpers live apart so that model headers need not include the archiver.
PropertyValue qv_archivedModelValue(const std::string& className, PropertyDictionary dictionary);
Expected<PropertyDictionary> qv_unarchivedModelDictionary(const PropertyValue& value, const std::string& className);
// The archived object's own dictionary, its class tag still in it, when it is one of the class.
const PropertyDictionary* qv_archivedModelDictionary(const PropertyValue& value, const std::string& className);
const char* qv_archivedClassKey();

template <typename Derived>
PropertyValue QVModel<Derived>::archivedValue() const
{
    return qv_archivedModelValue(schema().className(), dictionaryValue());
}

template <typename Derived>
Expected<Derived> QVModel<Derived>::modelWithArchivedValue(const PropertyValue& value)
{
    const auto* archived = qv_archivedModelDictionary(value, schema().className());
    if (!archived) {
        auto refused = qv_unarchivedModelDictionary(value, schema().className());
        KEVRA_ASSERT(!refused, "an archived object of the class is read in place");
        return refused.error();
    }
    return modelWithDictionaryLeavingOut(*archived, qv_archivedClassKey());
}

// A model inside a model: its dictionary form is its `dictionaryValue`, its JSON form its
// own JSON object.
template <typename T>
struct QVModelValue<T, std::enable_if_t<std::is_base_of_v<QVModelBase, T>>> {
    static PropertyValue toProperty(const T& v) { return v.dictionaryValue(); }
    static std::optional<T> fromProperty(const PropertyValue& p)
    {
        auto dictionary = p.dictionary();
        if (!dictionary)
            return std::nullopt;
        auto model = T::modelWithDictionary(*dictionary);
        return model ? std::optional<T>(std::move(*model)) : std::nullopt;
    }
    static Json::Value toJSON(const T& v)
    {
        auto json = v.JSONDictionary();
        return json ? std::move(*json) : Json::Value(Json::nullValue);
    }
    static std::optional<T> fromJSON(const Json::Value& j)
    {
        auto model = T::modelFromJSONDictionary(j);
        return model ? std::optional<T>(std::move(*model)) : std::nullopt;
    }
    static bool hasValue(const T&) { return true; }
    static bool isTrue(const T&) { return true; }
    static std::size_t hash(const T& v) { return v.hash(); }
};

template <typename T>
    requires std::is_base_of_v<QVModelBase, T>
struct std::hash<T> {
    std::size_t operator()(const T& model) const { return model.hash(); }
};
