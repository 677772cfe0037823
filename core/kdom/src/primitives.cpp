/*
 * Factories for SimpleSelector that fill in the names a kind uses and set the kind to match,
 * because StyleCache picks the rule list by kind and reads just the names that belong to it.
 */
#include <core/kdom/primitives.h>

namespace tinykdom2 {

// Relies on a default-constructed selector being of kind All.
SimpleSelector CreateAllSelector() { return {}; }

SimpleSelector CreateIdSelector(std::string id)
{
    SimpleSelector selector;
    selector.id = std::move(id);
    selector.kind = SimpleSelector::Kind::Id;
    return selector;
}

SimpleSelector CreateClassSelector(std::string className)
{
    SimpleSelector selector;
    selector.className = std::move(className);
    selector.kind = SimpleSelector::Kind::Class;
    return selector;
}

SimpleSelector CreateElementSelector(std::string element)
{
    SimpleSelector selector;
    selector.element = std::move(element);
    selector.kind = SimpleSelector::Kind::Element;
    return selector;
}

SimpleSelector CreateElementClassSelector(std::string element, std::string className)
{
    SimpleSelector selector;
    selector.element = std::move(element);
    selector.className = std::move(className);
    selector.kind = SimpleSelector::Kind::ElementClass;
    return selector;
}

} // namespace tinykdom2
