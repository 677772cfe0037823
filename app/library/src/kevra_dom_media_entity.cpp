/*
 * Describes one media entity of a kevra's document and tells external, local and server resources
 * apart. The type marks external ones, and the number at the start of the resource id marks local
 * ones: generateUniqueLocalMediaID gives negative numbers, which isLocalResource recognises. The
 * address of a converted page is derived from its document's address and page number.
 */
#include <app/library/kevra_dom_media_entity.h>

#include <platform/foundation/date.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

using platform::foundation::PropertyDictionary;
using platform::foundation::PropertyValue;

namespace {

// The integer a numeric text starts with (leading blanks and a sign allowed); 0 when it
// starts with none, saturating on overflow.
std::int64_t leadingIntegerValue(const std::optional<std::string>& text)
{
    if (!text)
        return 0;
    std::size_t i = 0;
    while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t' || (*text)[i] == '\n' || (*text)[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text->size() && ((*text)[i] == '-' || (*text)[i] == '+'))
        negative = (*text)[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
        int digit = (*text)[i] - '0';
        // Tested before multiplying, so nothing overflows: after 922337203685477580 a 7 still fits
        // and gives the largest value, while an 8 saturates.
        if (value > (limit - digit) / 10)
            return negative ? std::numeric_limits<std::int64_t>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

PropertyValue optionalText(const std::optional<std::string>& text) { return text ? PropertyValue(*text) : PropertyValue(); }

} // namespace

QVKevraDOMMediaEntity::QVKevraDOMMediaEntity(QVKevraDOMMediaEntityType type, std::optional<std::string> objectID,
    std::optional<std::string> resourceID, std::optional<std::string> resourceURLString, std::optional<std::string> localName,
    std::int64_t page)
    : m_objectID(std::move(objectID))
    , m_type(type)
    , m_page(page)
    , m_resourceID(std::move(resourceID))
    , m_resourceURLString(std::move(resourceURLString))
    , m_localName(std::move(localName))
{
}

bool QVKevraDOMMediaEntity::isExternalResource() const
{
    return m_type == QVKevraDOMMediaEntityTypeYouTube || m_type == QVKevraDOMMediaEntityTypeVimeo;
}

// A missing id, or one that starts with no number, reads as 0 and so counts as local, as "-712"
// does; "42abc" reads as 42 and does not.
bool QVKevraDOMMediaEntity::isLocalResource() const { return leadingIntegerValue(m_resourceID) <= 0 && !isExternalResource(); }

std::optional<std::string> QVKevraDOMMediaEntity::convertedSWFURLString() const
{
    // A missing address becomes an empty text, which has no dot and so gives none.
    return QVSWFURLStringForPDFURLString(m_resourceURLString.value_or(""), m_page);
}

std::string QVKevraDOMMediaEntity::debugDescription() const
{
    return describe(PropertyValue(PropertyDictionary {
        { "objectID", optionalText(m_objectID) },
        { "type", static_cast<std::int64_t>(m_type) },
        { "resourceID", optionalText(m_resourceID) },
        { "resourceURLString", optionalText(m_resourceURLString) },
        { "localName", optionalText(m_localName) },
    }));
}

std::int64_t QVKevraDOMMediaEntity::generateUniqueLocalMediaID()
{
    struct Counter {
        std::mutex lock;
        // Starting from the clock lets a later run begin past the ids of an earlier one, as long
        // as the clock is not set back and ids were not made faster than one a second on average.
        std::int64_t next = static_cast<std::int64_t>(std::trunc(platform::foundation::Date::now().timeIntervalSinceReferenceDate()));
    };
    static Counter counter;
    std::lock_guard guard(counter.lock);
    // The ids go downward: a start of 700000000 gives -700000000, then -700000001. The lock keeps
    // two threads from getting the same one.
    return -(counter.next++);
}

bool QVKevraDOMMediaEntity::operator==(const QVKevraDOMMediaEntity& other) const
{
    return m_objectID == other.m_objectID && m_type == other.m_type && m_page == other.m_page && m_resourceID == other.m_resourceID
        && m_resourceURLString == other.m_resourceURLString && m_localName == other.m_localName;
}

std::optional<std::string> QVSWFURLStringForPDFURLString(std::string_view pdfURLString, std::int64_t page)
{
    // Everything from the last dot on is replaced: "docs/a.pdf" with page 3 gives
    // "docs/a_pdf_page_3.swf".
    auto dot = pdfURLString.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    return std::string(pdfURLString.substr(0, dot)) + "_pdf_page_" + std::to_string(page) + ".swf";
}
