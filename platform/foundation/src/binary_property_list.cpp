/*
 * Decodes a binary property list by one recursive descent from the top object that the trailer
 * names. read checks the trailer and records the table's layout; object then follows a reference
 * through the offset table to a marker byte, whose high half picks the kind, and array and
 * dictionary call object again for what they hold. The first failure ends the descent with an
 * error. A Reader serves one parse, because its value counter and path marks belong to that
 * descent.
 */
#include "binary_property_list.h"

#include <platform/foundation/errors.h>
#include <platform/foundation/text.h>

#include <cstring>
#include <vector>

namespace platform::foundation {

namespace {

constexpr std::size_t kHeaderSize = 8;
// read takes the two field widths from bytes 6 and 7 of the trailer, and three eight-byte numbers
// from byte 8 on.
constexpr std::size_t kTrailerSize = 32;
// Bounds the recursion, and so the stack: the top object has depth 0, and a value at depth 257 is
// refused.
constexpr int kMaximumDepth = 256;
// Counts visits, not objects: if each array referred twice to the next, thirty small arrays would
// stand for about a billion values.
constexpr std::size_t kMaximumValues = 1000000;

Error unreadable(const char* reason)
{
    return Error(kPropertyListErrorDomain, kPropertyListErrorUnreadable, { { platform::base::kLocalizedFailureReasonKey, std::string(reason) } });
}

// Keeps only a view of the caller's bytes, which must stay in place until read returns; the result
// holds copies.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    Expected<PropertyValue> read()
    {
        // The size test comes first, so that the subtraction below cannot wrap and the trailer
        // reads stay in range.
        if (m_bytes.size() < kHeaderSize + kTrailerSize || m_bytes.substr(0, kHeaderSize) != "bplist00")
            return unreadable("not a binary property list");
        std::size_t trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = byte(trailer + 6);
        m_referenceSize = byte(trailer + 7);
        std::uint64_t count = unsignedAt(trailer + 8, 8);
        std::uint64_t top = unsignedAt(trailer + 16, 8);
        std::uint64_t tableOffset = unsignedAt(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return unreadable("bad trailer sizes");
        if (count == 0 || top >= count || tableOffset < kHeaderSize || tableOffset > trailer)
            return unreadable("bad trailer");
        // Dividing the room avoids a product that could wrap: ten bytes of two-byte offsets hold 5
        // objects, not 6. It also ties the size of m_onPath to the size of the input.
        if ((trailer - tableOffset) / m_offsetSize < count)
            return unreadable("offset table runs past the end");
        m_objectCount = count;
        m_tableOffset = tableOffset;
        m_onPath.assign(static_cast<std::size_t>(count), false);
        return object(top, 0);
    }

private:
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(m_bytes[at]); }

    // Callers check the range first.
    std::uint64_t unsignedAt(std::size_t at, std::size_t size) const
    {
        // The most significant byte comes first: 01 02 reads as 258.
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = (value << 8) | byte(at + i);
        return value;
    }

    // Objects lie between the header and the offset table. The size is compared with the room
    // left, after at is known not to pass the table, so a huge size from the input cannot wrap the
    // sum.
    bool inObjects(std::uint64_t at, std::uint64_t size) const { return at >= kHeaderSize && at <= m_tableOffset && size <= m_tableOffset - at; }

    Expected<std::uint64_t> offsetOf(std::uint64_t reference) const
    {
        if (reference >= m_objectCount)
            return unreadable("reference out of range");
        // read has checked that the table holds m_objectCount entries, so the test above keeps
        // this access in range.
        std::uint64_t offset = unsignedAt(static_cast<std::size_t>(m_tableOffset + reference * m_offsetSize), m_offsetSize);
        // object reads the marker without a check of its own and relies on this one byte being
        // there.
        if (!inObjects(offset, 1))
            return unreadable("object offset out of range");
        return offset;
    }

    // The count in a marker's low nibble, or the integer object after it when that is 0xF.
    Expected<std::uint64_t> countAt(std::uint64_t& at, std::uint8_t low)
    {
        if (low != 0xF)
            return std::uint64_t(low);
        if (!inObjects(at, 1))
            return unreadable("count missing");
        std::uint8_t marker = byte(static_cast<std::size_t>(at));
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return unreadable("count is not an integer");
        std::size_t size = std::size_t(1) << (marker & 0xF);
        if (!inObjects(at + 1, size))
            return unreadable("count runs past the end");
        std::uint64_t value = unsignedAt(static_cast<std::size_t>(at + 1), size);
        // Leaves the caller at the first byte of content. The bytes 5F 10 14 start a text of 20
        // bytes: F sends the count here, 10 announces a one-byte integer, 14 is its value, and at
        // moves on by 2.
        at += 1 + size;
        return value;
    }

    Expected<PropertyValue> object(std::uint64_t reference, int depth)
    {
        if (depth > kMaximumDepth)
            return unreadable("nested too deeply");
        if (++m_values > kMaximumValues)
            return unreadable("too many values");
        auto offset = offsetOf(reference);
        if (!offset)
            return offset.error();
        std::uint64_t at = *offset;
        std::uint8_t marker = byte(static_cast<std::size_t>(at++));
        std::uint8_t high = marker >> 4, low = marker & 0xF;
        switch (high) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return PropertyValue(marker == 0x09);
            return unreadable("null or fill has no value here");
        case 0x1: {
            if (low > 4)
                return unreadable("bad integer size");
            std::size_t size = std::size_t(1) << low;
            if (!inObjects(at, size))
                return unreadable("integer runs past the end");
            // Sixteen-byte integers hold values above the signed range in their low half.
            std::uint64_t value = unsignedAt(static_cast<std::size_t>(at + (size == 16 ? 8 : 0)), size == 16 ? 8 : size);
            // Integers shorter than eight bytes are never negative: 11 FF FF gives 65535, while 13
            // followed by eight FF bytes gives -1.
            return PropertyValue(static_cast<std::int64_t>(value));
        }
        case 0x2:
        case 0x3: {
            // A real has four or eight bytes (low half 2 or 3); a date is an eight-byte real under
            // the one marker 0x33.
            if ((high == 0x2 && low != 2 && low != 3) || (high == 0x3 && marker != 0x33))
                return unreadable("bad real or date");
            std::size_t size = std::size_t(1) << (high == 0x3 ? 3 : low);
            if (!inObjects(at, size))
                return unreadable("real runs past the end");
            std::uint64_t bits = unsignedAt(static_cast<std::size_t>(at), size);
            double value;
            if (size == 4) {
                auto narrow = static_cast<std::uint32_t>(bits);
                float f;
                std::memcpy(&f, &narrow, sizeof f);
                value = f;
            } else {
                std::memcpy(&value, &bits, sizeof value);
            }
            if (high == 0x3)
                return PropertyValue(Date::fromTimeIntervalSinceReferenceDate(value));
            return PropertyValue(value);
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            auto count = countAt(at, low);
            if (!count)
                return count.error();
            std::uint64_t unit = high == 0x6 ? 2 : 1;
            // Holding the count to the table's offset first keeps the product from wrapping for
            // two-byte units, where a count of 3 spans 6 bytes.
            if (*count > m_tableOffset || !inObjects(at, *count * unit))
                return unreadable("bytes run past the end");
            auto begin = static_cast<std::size_t>(at);
            auto size = static_cast<std::size_t>(*count * unit);
            if (high == 0x4) {
                auto* p = reinterpret_cast<const std::uint8_t*>(m_bytes.data() + begin);
                return PropertyValue(Data(p, p + size));
            }
            if (high == 0x5) {
                std::string text(m_bytes.substr(begin, size));
                if (!isValidUTF8(text))
                    return unreadable("text is not UTF-8");
                return PropertyValue(std::move(text));
            }
            std::u16string units;
            for (std::size_t i = 0; i < size; i += 2)
                units.push_back(static_cast<char16_t>(unsignedAt(begin + i, 2)));
            return PropertyValue(fromUTF16(units));
        }
        case 0xA:
        case 0xC:
        case 0xD: {
            auto count = countAt(at, low);
            if (!count)
                return count.error();
            // A dictionary stores two references for each entry. Doubling a huge count may wrap,
            // but such a count exceeds m_objectCount and is refused before the product is used.
            std::uint64_t references = high == 0xD ? *count * 2 : *count;
            if (*count > m_objectCount || !inObjects(at, references * m_referenceSize))
                return unreadable("references run past the end");
            auto index = static_cast<std::size_t>(reference);
            // The marks cover the containers between the top object and this one, not all those
            // seen so far. An array may thus appear twice side by side but not inside itself,
            // which is why the mark is cleared after the descent.
            if (m_onPath[index])
                return unreadable("reference cycle");
            m_onPath[index] = true;
            // A set (0xC) comes back as an array, in stored order.
            auto result = high == 0xD ? dictionary(at, *count, depth) : array(at, *count, depth);
            m_onPath[index] = false;
            return result;
        }
        default: return unreadable("unsupported object");
        }
    }

    std::uint64_t referenceAt(std::uint64_t at, std::uint64_t i) const
    {
        return unsignedAt(static_cast<std::size_t>(at + i * m_referenceSize), m_referenceSize);
    }

    Expected<PropertyValue> array(std::uint64_t at, std::uint64_t count, int depth)
    {
        PropertyArray elements;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto element = object(referenceAt(at, i), depth + 1);
            if (!element)
                return element.error();
            elements.push_back(std::move(*element));
        }
        return PropertyValue(std::move(elements));
    }

    Expected<PropertyValue> dictionary(std::uint64_t at, std::uint64_t count, int depth)
    {
        PropertyDictionary entries;
        for (std::uint64_t i = 0; i < count; ++i) {
            auto key = object(referenceAt(at, i), depth + 1);
            if (!key)
                return key.error();
            if (!key->string())
                return unreadable("key is not text");
            // All key references precede the value references: with 3 entries, key 1 belongs to
            // reference 4.
            auto value = object(referenceAt(at, count + i), depth + 1);
            if (!value)
                return value.error();
            // When a key is repeated, its last value stays.
            entries.insert_or_assign(*key->string(), std::move(*value));
        }
        return PropertyValue(std::move(entries));
    }

    std::string_view m_bytes;
    std::size_t m_offsetSize = 0;
    std::size_t m_referenceSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_tableOffset = 0;
    // Grows through the whole descent and is never lowered, so a shared object counts at each
    // visit.
    std::size_t m_values = 0;
    std::vector<bool> m_onPath;
};

} // namespace

Expected<PropertyValue> parseBinaryPropertyList(std::string_view bytes)
{
    return Reader(bytes).read();
}

} // namespace platform::foundation
