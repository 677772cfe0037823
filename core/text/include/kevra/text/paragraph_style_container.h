#pragma once

#include <cstdint>

namespace kevra {

enum Alignment : int32_t { ALIGNMENT_LEFT = 0, ALIGNMENT_CENTER = 1, ALIGNMENT_RIGHT = 2, ALIGNMENT_JUSTIFY = 3 };

// Values other than none count as a list wherever a rule tests for one.
enum ListType : int32_t { LIST_TYPE_NONE = 0, LIST_TYPE_BULLET = 1 };

// Alignment, indent level and list type of a paragraph. The setters keep the indent valid:
// never negative, at least one level for a list item, and none (or one for a list item)
// for centered and right-aligned paragraphs.
class ParagraphStyleContainer final {
public:
    ParagraphStyleContainer() = default;
    // Stores the values unchecked.
    ParagraphStyleContainer(Alignment alignment, int32_t indent, ListType listType)
        : m_alignment(alignment), m_indent(indent), m_listType(listType)
    {
    }

    Alignment GetAlignment() const { return m_alignment; }
    int32_t GetIndent() const { return m_indent; }
    ListType GetListType() const { return m_listType; }

    int32_t ValidateIndent(int32_t indent) const;
    void SetIndent(int32_t indent) { m_indent = ValidateIndent(indent); }
    void ChangeIndent(int32_t delta) { m_indent = ValidateIndent(m_indent + delta); }
    void SetAlignment(Alignment alignment);
    // Entering a list indents one level more, leaving it one level less.
    void SetListType(ListType listType);

    bool operator==(const ParagraphStyleContainer&) const = default;

private:
    Alignment m_alignment = ALIGNMENT_LEFT;
    int32_t m_indent = 0;
    ListType m_listType = LIST_TYPE_NONE;
};

} // namespace kevra
