/*
 * Keeps the indent in step with alignment and list type: each setter stores its own field before
 * ValidateIndent reads it.
 */
#include <kevra/text/paragraph_style_container.h>

namespace kevra {

int32_t ParagraphStyleContainer::ValidateIndent(int32_t indent) const
{
    if (indent < 0)
        return 0;
    if (indent == 0 && m_listType != LIST_TYPE_NONE)
        return 1;
    // Centred and right-aligned text keeps no free indent, so 3 becomes 0, or 1 in a list.
    // Returning to left does not restore it.
    if (m_alignment != ALIGNMENT_LEFT && m_alignment != ALIGNMENT_JUSTIFY)
        return m_listType != LIST_TYPE_NONE ? 1 : 0;
    return indent;
}

void ParagraphStyleContainer::SetAlignment(Alignment alignment)
{
    m_alignment = alignment;
    m_indent = ValidateIndent(m_indent);
}

// Entering a bullet list adds a level and leaving a list removes one: 2 becomes 3, then 2 again.
void ParagraphStyleContainer::SetListType(ListType listType)
{
    int32_t indent = m_indent;
    if (listType == LIST_TYPE_NONE && m_listType != LIST_TYPE_NONE)
        --indent;
    else if (listType == LIST_TYPE_BULLET && m_listType == LIST_TYPE_NONE)
        ++indent;
    m_listType = listType;
    m_indent = ValidateIndent(indent);
}

} // namespace kevra
