/*
 * Reads property lists in XML or binary form into PropertyValue trees and writes such trees as
 * XML. XML input goes through a libplist node tree that fromNode copies into values, and output
 * goes the other way through toNode; binary input is handed to parseBinaryPropertyList. The file
 * functions wrap these conversions and add the path to conversion errors. Ownership follows
 * libplist's C rules: a Node owns a whole tree, and buffers the library allocates are released
 * with free.
 */
#include <platform/foundation/property_list.h>

#include <platform/foundation/errors.h>
#include <platform/foundation/files.h>
#include <platform/foundation/text.h>

#include "binary_property_list.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform::foundation {

namespace {

// plist_free releases a node with all its children, so a Node may hold a root or a detached node,
// but not one that already belongs to a parent.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Owns a buffer that libplist allocated, with p passed as the out parameter. Keep it where it is
// declared: a copy would free the same pointer twice.
struct Malloced {
    char* p = nullptr;
    ~Malloced() { std::free(p); }
};

Error unreadable(const std::string& reason)
{
    return Error(kPropertyListErrorDomain, kPropertyListErrorUnreadable, { { platform::base::kLocalizedFailureReasonKey, reason } });
}

Error unsupported(const std::string& reason)
{
    return Error(kPropertyListErrorDomain, kPropertyListErrorUnsupported, { { platform::base::kLocalizedFailureReasonKey, reason } });
}

// Bounds the recursion in fromNode. The root is depth 0, so depth 256 is still read and 257 is
// refused.
constexpr int kMaximumDepth = 256;

// Copies a borrowed node into a value that holds nothing of the tree, so the caller may free the
// tree afterwards. The first failing child ends the whole conversion.
Expected<PropertyValue> fromNode(plist_t node, int depth)
{
    if (!node)
        return unreadable("missing node");
    if (depth > kMaximumDepth)
        return unreadable("nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PropertyValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The cast keeps the bits, matching the opposite cast in toNode: -1 goes into a node as
        // 2^64 - 1 and comes out here as -1.
        return PropertyValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PropertyValue(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        // This pointer belongs to the node, so it is copied and not freed, unlike the data buffer
        // below. The explicit length is used instead of searching for a terminator.
        const char* text = plist_get_string_ptr(node, &length);
        std::string value = text ? std::string(text, length) : std::string();
        if (!isValidUTF8(value))
            return unreadable("text is not UTF-8");
        return PropertyValue(std::move(value));
    }
    case PLIST_DATA: {
        Malloced bytes;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes.p, &length);
        auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.p);
        return PropertyValue(bytes.p ? Data(begin, begin + length) : Data());
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Joins whole seconds and microseconds: 10 and 500000 give 10.5.
        return PropertyValue(Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(sec) + static_cast<double>(usec) / 1e6));
    }
    case PLIST_ARRAY: {
        PropertyArray array;
        uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            auto element = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!element)
                return element.error();
            array.push_back(std::move(*element));
        }
        return PropertyValue(std::move(array));
    }
    case PLIST_DICT: {
        PropertyDictionary dictionary;
        plist_dict_iter iter = nullptr;
        // The iterator is allocated by the library and has no owner object, so each way out of the
        // loop has to free it.
        plist_dict_new_iter(node, &iter);
        for (;;) {
            // Declared inside the loop so that each key is freed before the next one is fetched.
            Malloced key;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key.p, &value);
            // A null value marks the end of the dictionary.
            if (!value)
                break;
            std::string name = key.p ? key.p : "";
            if (!isValidUTF8(name)) {
                std::free(iter);
                return unreadable("key is not UTF-8");
            }
            auto element = fromNode(value, depth + 1);
            if (!element) {
                std::free(iter);
                return element.error();
            }
            dictionary.insert_or_assign(std::move(name), std::move(*element));
        }
        std::free(iter);
        return PropertyValue(std::move(dictionary));
    }
    default: return unreadable("unsupported node");
    }
}

// Builds a detached tree that the returned Node owns. One unsupported value anywhere, such as a
// null inside an array, fails the whole conversion.
Expected<Node> toNode(const PropertyValue& value)
{
    switch (value.kind()) {
    case PropertyValue::Kind::Null: return unsupported("null has no property-list form");
    case PropertyValue::Kind::Boolean: return Node(plist_new_bool(*value.boolean() ? 1 : 0));
    case PropertyValue::Kind::Integer: return Node(plist_new_uint(static_cast<uint64_t>(*value.integer())));
    case PropertyValue::Kind::Real: return Node(plist_new_real(*value.real()));
    case PropertyValue::Kind::String:
        // plist_new_string takes a C string, so text would be cut at the first NUL; it is refused
        // instead.
        if (value.string()->find('\0') != std::string::npos)
            return unsupported("text holds a NUL character");
        return Node(plist_new_string(value.string()->c_str()));
    case PropertyValue::Kind::Data:
        return Node(plist_new_data(reinterpret_cast<const char*>(value.data()->data()), value.data()->size()));
    case PropertyValue::Kind::Date: {
        // XML property lists keep dates to the second.
        double t = std::round(value.date()->timeIntervalSinceReferenceDate());
        // Tested after rounding, because rounding can push a value over the limit: 2147483647.5
        // becomes 2147483648. NaN would pass both comparisons, hence the separate finite check.
        if (!std::isfinite(t) || t < std::numeric_limits<int32_t>::min() || t > std::numeric_limits<int32_t>::max())
            return unsupported("date out of range");
        return Node(plist_new_date(static_cast<int32_t>(t), 0));
    }
    case PropertyValue::Kind::Array: {
        Node array(plist_new_array());
        for (auto& element : *value.array()) {
            auto child = toNode(element);
            // Returning here frees the children added so far, since the container's Node still
            // owns them.
            if (!child)
                return child.error();
            // release passes the child to the array. Keeping ownership in both places would free
            // it twice.
            plist_array_append_item(array.get(), child->release());
        }
        return array;
    }
    case PropertyValue::Kind::Dictionary: {
        Node dict(plist_new_dict());
        for (auto& [key, element] : *value.dictionary()) {
            auto child = toNode(element);
            if (!child)
                return child.error();
            plist_dict_set_item(dict.get(), key.c_str(), child->release());
        }
        return dict;
    }
    }
    return unsupported("unknown kind");
}

Error withPath(Error error, const std::filesystem::path& path)
{
    return error.withValue(kFilePathErrorKey, path.string());
}

} // namespace

Expected<PropertyValue> parsePropertyList(std::string_view bytes)
{
    // A binary header such as "bplist00" already takes 8 bytes. The upper limit is there because
    // plist_from_xml takes a 32-bit length, which a larger size would not fit.
    if (bytes.size() < 8 || bytes.size() > std::numeric_limits<uint32_t>::max())
        return unreadable("too short or too long");
    if (bytes.substr(0, 6) == "bplist")
        return parseBinaryPropertyList(bytes);
    plist_t root = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return unreadable("not a property list");
    // Frees the tree on return, whether fromNode succeeds or fails.
    Node owner(root);
    return fromNode(root, 0);
}

Expected<PropertyValue> readPropertyList(const std::filesystem::path& path)
{
    auto bytes = readFile(path);
    // A read error is passed on as readFile gave it; the path is added just to parse errors.
    if (!bytes)
        return bytes.error();
    auto value = parsePropertyList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value)
        return withPath(value.error(), path);
    return value;
}

Expected<PropertyDictionary> readPropertyListDictionary(const std::filesystem::path& path)
{
    auto value = readPropertyList(path);
    if (!value)
        return value.error();
    // The accessor gives null for another kind, so a valid list with the wrong root is reported
    // with the kind it has.
    if (!value->dictionary())
        return withPath(Error(kPropertyListErrorDomain, kPropertyListErrorWrongRoot, { { "root", std::string(kindName(value->kind())) } }), path);
    // The value is local, so its dictionary is moved out instead of copied.
    return std::move(*value->dictionary());
}

Expected<PropertyArray> readPropertyListArray(const std::filesystem::path& path)
{
    auto value = readPropertyList(path);
    if (!value)
        return value.error();
    if (!value->array())
        return withPath(Error(kPropertyListErrorDomain, kPropertyListErrorWrongRoot, { { "root", std::string(kindName(value->kind())) } }), path);
    return std::move(*value->array());
}

// Converts to nodes first and serialises afterwards, so an unsupported value is reported before
// any XML is made. The library's buffer is copied by length and freed on return.
Expected<std::string> propertyListXML(const PropertyValue& value)
{
    auto node = toNode(value);
    if (!node)
        return node.error();
    Malloced xml;
    uint32_t length = 0;
    plist_to_xml(node->get(), &xml.p, &length);
    if (!xml.p)
        return unsupported("the writer gave nothing");
    return std::string(xml.p, length);
}

// The XML is complete in memory before the file is touched, so a value that cannot be converted
// leaves an existing file as it was.
Expected<void> writePropertyList(const PropertyValue& value, const std::filesystem::path& path)
{
    auto xml = propertyListXML(value);
    if (!xml)
        return withPath(xml.error(), path);
    return writeFileAtomically(path, *xml);
}

} // namespace platform::foundation
