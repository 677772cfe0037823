/*
 * Compares two XML trees depth first and describes the first difference as text, so a failed test
 * shows where the trees part. Each level checks kind, value, attributes and then children, and a
 * difference found below is handed up unchanged.
 */
#pragma once

#include "xml/tree.h"

#include <cstring>
#include <string>

namespace kdomtest {

// Null when both trees hold the same nodes, values and attributes in the same order; else the
// path of the first difference.
inline std::string treeDifference(const tinykdom2::xml::Node* a, const tinykdom2::xml::Node* b, const std::string& path = "")
{
    // Two null nodes count as equal; one null node is a difference.
    if (!a || !b)
        return a == b ? std::string() : path + ": one side has no node";
    // Names are joined without an index, as in /r/a, so siblings of the same name share a path.
    std::string here = path + "/" + (a->ToElement() ? a->Name() : "#node");
    if ((a->ToElement() == nullptr) != (b->ToElement() == nullptr) || (a->ToText() == nullptr) != (b->ToText() == nullptr)
        || (a->GetText() == nullptr) != (b->GetText() == nullptr))
        return here + ": kinds differ";
    // Text that is equal still differs if one side holds it as CDATA.
    if (std::strcmp(a->Value(), b->Value()) != 0 || (a->ToText() && a->CData() != b->CData()))
        return here + ": values differ: [" + a->Value() + "] against [" + b->Value() + "]";
    const auto* x = a->FirstAttribute();
    const auto* y = b->FirstAttribute();
    for (; x && y; x = x->next, y = y->next) {
        if (std::strcmp(x->name, y->name) != 0 || std::strcmp(x->value, y->value) != 0)
            return here + ": attributes differ: " + x->name + "=[" + x->value + "] against " + y->name + "=[" + y->value + "]";
    }
    // The loop stops at the shorter list, so whatever is left over means unequal counts.
    if (x || y)
        return here + ": attribute counts differ";
    const tinykdom2::xml::Node* c = a->FirstChild();
    const tinykdom2::xml::Node* d = b->FirstChild();
    for (; c && d; c = c->NextSibling(), d = d->NextSibling()) {
        std::string difference = treeDifference(c, d, here);
        if (!difference.empty())
            return difference;
    }
    if (c || d)
        return here + ": child counts differ";
    return {};
}

} // namespace kdomtest
