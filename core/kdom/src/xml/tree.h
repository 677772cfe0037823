#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

namespace tinykdom2::xml {

struct AttributeNode {
    const char* name;
    const char* value;
    const AttributeNode* next;
    const char* Name() const { return name; }
    const char* Value() const { return value; }
};

// One node of a parsed document: an element (its name, attributes and children) or a text,
// comment or other node with its value. The accessors answer as the XML library's do, so the
// reader reads the same document the same way whichever parse built the tree.
class Node {
public:
    enum class Kind : unsigned char { Element, Text, Comment, Other };

    const char* Name() const { return m_value; }
    const char* Value() const { return m_value; }
    const Node* Parent() const { return m_parent; }
    const Node* FirstChild() const { return m_firstChild; }
    const Node* NextSibling() const { return m_next; }
    const Node* ToElement() const { return m_kind == Kind::Element ? this : nullptr; }
    const Node* ToText() const { return m_kind == Kind::Text ? this : nullptr; }
    bool CData() const { return m_cdata; }

    const Node* FirstChildElement() const { return firstElement(m_firstChild); }
    const Node* NextSiblingElement() const { return firstElement(m_next); }
    const Node* FirstChildElement(const char* name) const { return firstElement(m_firstChild, name); }
    const Node* NextSiblingElement(const char* name) const { return firstElement(m_next, name); }

    const AttributeNode* FindAttribute(const char* name) const
    {
        for (const AttributeNode* a = m_attributes; a; a = a->next) {
            if (std::strcmp(a->name, name) == 0)
                return a;
        }
        return nullptr;
    }
    const char* Attribute(const char* name) const
    {
        const AttributeNode* a = FindAttribute(name);
        return a ? a->value : nullptr;
    }
    const AttributeNode* FirstAttribute() const { return m_attributes; }
    // The first child that is no comment, when it is a text.
    const char* GetText() const;

private:
    friend class Tree;
    static const Node* firstElement(const Node* node)
    {
        while (node && node->m_kind != Kind::Element)
            node = node->m_next;
        return node;
    }
    static const Node* firstElement(const Node* node, const char* name)
    {
        for (node = firstElement(node); node; node = firstElement(node->m_next)) {
            if (std::strcmp(node->m_value, name) == 0)
                return node;
        }
        return nullptr;
    }

    const char* m_value = nullptr;
    Node* m_parent = nullptr;
    Node* m_firstChild = nullptr;
    Node* m_next = nullptr;
    const AttributeNode* m_attributes = nullptr;
    Kind m_kind = Kind::Element;
    bool m_cdata = false;
};

// A parsed document: the root element and everything below it, in memory the tree owns.
class Tree final {
public:
    Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Parses a NUL-terminated text. Plain documents (elements, attributes, text, the five
    // entities of XML, a leading declaration) are read in one pass; anything else goes through
    // the XML library, which also gives every error. On failure returns false and sets message
    // to the library's error text.
    bool Parse(const char* text, std::string& message);
    // The first element of the document; null when it has none.
    const Node* Root() const { return m_root; }

    // The one-pass parse alone: false when the text holds anything it leaves to the library.
    bool ParsePlain(const char* text);
    // Copies the root element of a document the library parsed.
    void CopyFrom(const tinyxml2::XMLDocument& document);

private:
    void clear();
    void* allocate(std::size_t size);
    template<class T> T* make() { return new (allocate(sizeof(T))) T(); }
    char* copyString(const char* text);

    std::unique_ptr<char[]> m_text;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_cursor = nullptr;
    std::size_t m_left = 0;
    const Node* m_root = nullptr;
};

// The message of a failed parse by the library, as the reader reports it.
std::string ParseErrorMessage(const tinyxml2::XMLDocument& document);

} // namespace tinykdom2::xml
