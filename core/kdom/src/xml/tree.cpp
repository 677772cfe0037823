#include "xml/tree.h"

#include <tinyxml2.h>

#include <array>
#include <new>

namespace tinykdom2::xml {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// Deeper documents go to the library, which refuses nesting at its own limit (100).
constexpr int kMaxDepth = 64;

enum : unsigned char {
    kSpace = 1,
    kNameStart = 2,
    kName = 4,
    kTextStop = 8,    // ends or interrupts a run of text: '<', '&', CR, NUL
    kDoubleStop = 16, // the same in a value in double quotes
    kSingleStop = 32, // and in single quotes
};

constexpr std::array<unsigned char, 256> makeClasses()
{
    std::array<unsigned char, 256> table {};
    for (int c = 0; c < 256; ++c) {
        unsigned char bits = 0;
        // The library's names also take every byte from 128 up; such names go to it.
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter || c == '_' || c == ':')
            bits |= kNameStart | kName;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            bits |= kName;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            bits |= kSpace;
        if (c == '&' || c == '\r' || c == '\0')
            bits |= kTextStop | kDoubleStop | kSingleStop;
        if (c == '<')
            bits |= kTextStop;
        if (c == '"')
            bits |= kDoubleStop;
        if (c == '\'')
            bits |= kSingleStop;
        table[static_cast<std::size_t>(c)] = bits;
    }
    return table;
}

constexpr std::array<unsigned char, 256> kClasses = makeClasses();

inline bool is(char c, unsigned char bits) { return (kClasses[static_cast<unsigned char>(c)] & bits) != 0; }

inline char* skipSpace(char* p)
{
    while (is(*p, kSpace))
        ++p;
    return p;
}

inline char* skipName(char* p)
{
    while (is(*p, kName))
        ++p;
    return p;
}

// The five entities of XML; anything else after '&' (character references included) is left
// to the library.
inline bool entity(const char* p, char& out, int& length)
{
    switch (p[1]) {
    case 'a':
        if (p[2] == 'm' && p[3] == 'p' && p[4] == ';') {
            out = '&';
            length = 5;
            return true;
        }
        if (p[2] == 'p' && p[3] == 'o' && p[4] == 's' && p[5] == ';') {
            out = '\'';
            length = 6;
            return true;
        }
        return false;
    case 'l':
    case 'g':
        if (p[2] == 't' && p[3] == ';') {
            out = p[1] == 'l' ? '<' : '>';
            length = 4;
            return true;
        }
        return false;
    case 'q':
        if (p[2] == 'u' && p[3] == 'o' && p[4] == 't' && p[5] == ';') {
            out = '"';
            length = 6;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Reads a run up to its end character, decoding entities in place, and ends it with a NUL at
// its decoded end. Returns the position of the end character (overwritten when nothing was
// decoded) or null when the run holds what only the library reads.
inline char* decodeRun(char* p, unsigned char stops, char endChar)
{
    while (!is(*p, stops))
        ++p;
    if (*p == endChar) {
        *p = '\0';
        return p;
    }
    char* q = p;
    for (;;) {
        char c = *p;
        if (!is(c, stops)) {
            *q++ = c;
            ++p;
            continue;
        }
        if (c == endChar) {
            *q = '\0';
            return p;
        }
        if (c != '&')
            return nullptr; // CR (line ends are normalized there) or the end of the text
        int length = 0;
        if (!entity(p, *q, length))
            return nullptr;
        ++q;
        p += length;
    }
}

inline bool isCommentStart(const char* p) { return p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-'; }

// Ends a comment's or CDATA section's value, which starts at p, with a NUL and returns what
// follows its end mark; null when it does not end or holds a CR, whose line end the library
// would normalize.
inline char* readUntil(char* p, const char* endMark)
{
    char* end = std::strstr(p, endMark);
    if (!end || std::memchr(p, '\r', static_cast<std::size_t>(end - p)))
        return nullptr;
    *end = '\0';
    return end + 3;
}

} // namespace

const char* Node::GetText() const
{
    const Node* node = m_firstChild;
    while (node && node->m_kind == Kind::Comment)
        node = node->m_next;
    return node && node->m_kind == Kind::Text ? node->m_value : nullptr;
}

void Tree::clear()
{
    m_text.reset();
    m_blocks.clear();
    m_cursor = nullptr;
    m_left = 0;
    m_root = nullptr;
}

void* Tree::allocate(std::size_t size)
{
    size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (size > m_left) {
        std::size_t blockSize = size > kBlockSize ? size : kBlockSize;
        m_blocks.emplace_back(new char[blockSize]);
        m_cursor = m_blocks.back().get();
        m_left = blockSize;
    }
    void* out = m_cursor;
    m_cursor += size;
    m_left -= size;
    return out;
}

char* Tree::copyString(const char* text)
{
    std::size_t size = std::strlen(text) + 1;
    char* out = static_cast<char*>(allocate(size));
    std::memcpy(out, text, size);
    return out;
}

bool Tree::ParsePlain(const char* text)
{
    clear();
    std::size_t length = std::strlen(text);
    m_text.reset(new char[length + 1]);
    std::memcpy(m_text.get(), text, length + 1);
    char* p = skipSpace(m_text.get());

    // One declaration may come first, then comments; neither is kept.
    if (p[0] == '<' && p[1] == '?') {
        const char* end = std::strstr(p + 2, "?>");
        if (!end)
            return false;
        p = skipSpace(const_cast<char*>(end) + 2);
    }
    while (isCommentStart(p)) {
        p = readUntil(p + 4, "-->");
        if (!p)
            return false;
        p = skipSpace(p);
    }
    if (*p != '<' || !is(p[1], kNameStart))
        return false; // the first tag of the loop below must be the root element's
    ++p;

    Node* parent = nullptr;
    Node* last[kMaxDepth + 1] = {};
    int depth = 0;
    Node* root = nullptr;
    // A new node goes after the last one made at its depth, or first under its parent.
    auto append = [&](Node* node) {
        node->m_parent = parent;
        if (last[depth])
            last[depth]->m_next = node;
        else if (parent)
            parent->m_firstChild = node;
        else
            root = node;
        last[depth] = node;
    };

    // At the top of the loop p is just past the '<' of a tag in the parent's content.
    for (;;) {
        bool closed = false;
        if (*p == '/') {
            if (!parent)
                return false;
            ++p;
            const char* name = parent->m_value;
            while (*name && *p == *name) {
                ++p;
                ++name;
            }
            if (*name || is(*p, kName))
                return false;
            p = skipSpace(p);
            if (*p != '>')
                return false;
            ++p;
            parent = parent->m_parent;
            --depth;
            closed = true;
        } else if (p[0] == '!' && (std::strncmp(p + 1, "--", 2) == 0 || std::strncmp(p + 1, "[CDATA[", 7) == 0)) {
            // (the '<' before p may be a text's NUL by now)
            const bool comment = p[1] == '-';
            char* value = p + (comment ? 3 : 8);
            p = readUntil(value, comment ? "-->" : "]]>");
            if (!p)
                return false;
            Node* node = make<Node>();
            node->m_kind = comment ? Node::Kind::Comment : Node::Kind::Text;
            node->m_cdata = !comment;
            node->m_value = value;
            append(node);
        } else {
            if (!is(*p, kNameStart))
                return false; // CDATA, document types, declarations and the rest are the library's
            Node* element = make<Node>();
            element->m_value = p;
            append(element);

            p = skipName(p + 1);
            char c = *p;
            *p = '\0';
            AttributeNode* lastAttribute = nullptr;
            for (;;) {
                if (is(c, kSpace)) {
                    p = skipSpace(p + 1);
                    c = *p;
                    if (is(c, kNameStart)) {
                        char* name = p;
                        p = skipName(p + 1);
                        if (*p != '=')
                            return false;
                        *p = '\0';
                        ++p;
                        char quote = *p;
                        if (quote != '"' && quote != '\'')
                            return false;
                        char* value = ++p;
                        p = decodeRun(p, quote == '"' ? kDoubleStop : kSingleStop, quote);
                        if (!p)
                            return false;
                        ++p;
                        for (const AttributeNode* a = element->m_attributes; a; a = a->next) {
                            if (std::strcmp(a->name, name) == 0)
                                return false; // the library refuses a repeated attribute
                        }
                        AttributeNode* attribute = make<AttributeNode>();
                        attribute->name = name;
                        attribute->value = value;
                        attribute->next = nullptr;
                        if (lastAttribute)
                            lastAttribute->next = attribute;
                        else
                            element->m_attributes = attribute;
                        lastAttribute = attribute;
                        c = *p;
                        if (!is(c, kSpace) && c != '>' && c != '/')
                            return false;
                        continue;
                    }
                }
                if (c == '>') {
                    ++p;
                    break;
                }
                if (c == '/' && p[1] == '>') {
                    p += 2;
                    closed = true;
                    break;
                }
                return false;
            }
            if (!closed) {
                if (depth == kMaxDepth)
                    return false;
                parent = element;
                last[++depth] = nullptr;
            }
        }

        if (closed && !parent) {
            // The root is complete: only white space and comments may follow.
            for (p = skipSpace(p); isCommentStart(p); p = skipSpace(p)) {
                p = readUntil(p + 4, "-->");
                if (!p)
                    return false;
            }
            if (*p != '\0')
                return false;
            m_root = root;
            return true;
        }

        // The parent's content up to the next tag; a run of white space alone is no node.
        char* start = p;
        p = skipSpace(p);
        if (*p != '<') {
            if (*p == '\0')
                return false;
            Node* node = make<Node>();
            node->m_kind = Node::Kind::Text;
            node->m_value = start;
            append(node);
            p = decodeRun(start, kTextStop, '<');
            if (!p)
                return false;
        }
        ++p;
    }
}

namespace {

Node::Kind kindOf(const tinyxml2::XMLNode& node)
{
    if (node.ToElement())
        return Node::Kind::Element;
    if (node.ToText())
        return Node::Kind::Text;
    if (node.ToComment())
        return Node::Kind::Comment;
    return Node::Kind::Other;
}

} // namespace

void Tree::CopyFrom(const tinyxml2::XMLDocument& document)
{
    clear();
    const tinyxml2::XMLElement* source = document.FirstChildElement();
    if (!source)
        return;
    // Nesting is bounded by the library's depth limit, so recursion is safe here.
    struct Copier {
        Tree& tree;
        Node* copy(const tinyxml2::XMLNode& from, Node* parent)
        {
            Node* node = tree.make<Node>();
            node->m_kind = kindOf(from);
            node->m_value = tree.copyString(from.Value());
            node->m_parent = parent;
            if (const tinyxml2::XMLText* text = from.ToText())
                node->m_cdata = text->CData();
            if (const tinyxml2::XMLElement* element = from.ToElement()) {
                AttributeNode* lastAttribute = nullptr;
                for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
                    AttributeNode* attribute = tree.make<AttributeNode>();
                    attribute->name = tree.copyString(a->Name());
                    attribute->value = tree.copyString(a->Value());
                    attribute->next = nullptr;
                    if (lastAttribute)
                        lastAttribute->next = attribute;
                    else
                        node->m_attributes = attribute;
                    lastAttribute = attribute;
                }
            }
            Node* lastChild = nullptr;
            for (const tinyxml2::XMLNode* child = from.FirstChild(); child; child = child->NextSibling()) {
                Node* copied = copy(*child, node);
                if (lastChild)
                    lastChild->m_next = copied;
                else
                    node->m_firstChild = copied;
                lastChild = copied;
            }
            return node;
        }
    };
    m_root = Copier { *this }.copy(*source, nullptr);
}

bool Tree::Parse(const char* text, std::string& message)
{
    if (ParsePlain(text))
        return true;
    // Entity processing here means the predefined entities and character references only;
    // the library keeps a document type's declarations as opaque nodes and expands none of them.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text) != tinyxml2::XML_SUCCESS) {
        clear();
        message = ParseErrorMessage(document);
        return false;
    }
    CopyFrom(document);
    return true;
}

// tinyxml2 9 keeps one formatted error text; its detail follows "Line number=N: ".
std::string ParseErrorMessage(const tinyxml2::XMLDocument& document)
{
    std::string message = document.ErrorName();
    const char* full = document.ErrorStr();
    const char* line = full ? std::strstr(full, "Line number=") : nullptr;
    const char* detail = line ? std::strstr(line, ": ") : nullptr;
    if (detail && detail[2])
        message += std::string(" (str1=") + (detail + 2) + ")";
    return message;
}

} // namespace tinykdom2::xml
