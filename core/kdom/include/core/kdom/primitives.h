#pragma once

#include <core/kdom/schema.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The twelve primitive values of the schema. Texts are UTF-8 exactly as the XML parser hands
// them over, with entities already replaced.
namespace tinykdom2 {

struct Int {
    using Tag = PrimitiveTag;
    Int() = default;
    Int(std::int32_t v) : value(v) {}
    operator std::int32_t() const { return value; }
    bool operator==(const Int&) const = default;
    std::int32_t value = 0;
};

struct Bool {
    using Tag = PrimitiveTag;
    Bool() = default;
    Bool(bool v) : value(v) {}
    operator bool() const { return value; }
    bool operator==(const Bool&) const = default;
    bool value = false;
};

struct Double {
    using Tag = PrimitiveTag;
    Double() = default;
    Double(double v) : value(v) {}
    operator double() const { return value; }
    bool operator==(const Double&) const = default;
    double value = 0.0;
};

// String, Token and Ref hold one text each; they differ in what the text means.
struct String {
    using Tag = PrimitiveTag;
    String() = default;
    String(std::string v) : value(std::move(v)) {}
    String(const char* v) : value(v) {}
    operator const std::string&() const { return value; }
    const std::string& str() const { return value; }
    bool operator==(const String&) const = default;
    std::string value;
};

// One style class of an element.
struct Token {
    using Tag = PrimitiveTag;
    Token() = default;
    Token(std::string v) : value(std::move(v)) {}
    Token(const char* v) : value(v) {}
    operator const std::string&() const { return value; }
    const std::string& str() const { return value; }
    bool operator==(const Token&) const = default;
    std::string value;
};

// The id of another object of the same document.
struct Ref {
    using Tag = PrimitiveTag;
    Ref() = default;
    Ref(std::string v) : value(std::move(v)) {}
    Ref(const char* v) : value(v) {}
    operator const std::string&() const { return value; }
    const std::string& str() const { return value; }
    bool operator==(const Ref&) const = default;
    std::string value;
};

struct Color {
    using Tag = PrimitiveTag;
    Color() = default;
    Color(std::uint8_t r, std::uint8_t g, std::uint8_t b) : red(r), green(g), blue(b) {}
    bool operator==(const Color&) const = default;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct Point {
    using Tag = PrimitiveTag;
    Point() = default;
    Point(double px, double py) : x(px), y(py) {}
    bool operator==(const Point&) const = default;
    double x = 0.0;
    double y = 0.0;
};

struct Rectangle {
    using Tag = PrimitiveTag;
    Rectangle() = default;
    Rectangle(double px, double py, double w, double h) : x(px), y(py), width(w), height(h) {}
    bool operator==(const Rectangle&) const = default;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// A placement; a new one is the identity, as document objects start.
struct Transform {
    using Tag = PrimitiveTag;
    Transform() = default;
    Transform(double px, double py, double s, double r) : x(px), y(py), scale(s), rotation(r) {}
    bool operator==(const Transform&) const = default;
    double x = 0.0;
    double y = 0.0;
    double scale = 1.0;
    double rotation = 0.0;
};

// Rich text of a text object. Its enumerations number their values the other way round from
// the schema's FontWeight and FontStyle.
struct Text {
    using Tag = PrimitiveTag;

    enum class Alignment : std::int32_t { Left = 0, Right = 1, Center = 2, Justify = 3 };
    enum class ListType : std::int32_t { None = 0, Bullet = 1 };
    enum class FontWeight : std::int32_t { Normal = 0, Bold = 1 };
    enum class FontStyle : std::int32_t { Normal = 0, Italic = 1 };

    // The character style of one run; an attribute whose flag is false is not set here.
    struct SpanStyle {
        bool operator==(const SpanStyle&) const = default;
        std::string font;
        FontWeight weight = FontWeight::Normal;
        FontStyle style = FontStyle::Normal;
        Color color;
        double size = 0.0;
        bool underline = false;
        bool hasColor = false;
        bool hasFont = false;
        bool hasSize = false;
        bool hasWeight = false;
        bool hasStyle = false;
        bool hasUnderline = false;
    };

    struct Span {
        bool operator==(const Span&) const = default;
        std::string text;
        SpanStyle style;
    };

    struct Paragraph {
        bool operator==(const Paragraph&) const = default;
        std::vector<Span> spans;
        Alignment alignment = Alignment::Left;
        ListType listType = ListType::None;
        std::int32_t indent = 0;
    };

    bool operator==(const Text&) const = default;
    std::vector<Paragraph> paragraphs;
    double width = 0.0; // where the text wraps
};

// The selector of a style rule. Texts that a kind does not use are empty.
struct SimpleSelector {
    using Tag = PrimitiveTag;
    enum class Kind : std::int32_t { All = 0, Id = 1, Class = 2, Element = 3, ElementClass = 4 };
    bool operator==(const SimpleSelector&) const = default;
    std::string id;
    std::string element;   // element name of an object type, such as "zText"
    std::string className; // a style class
    Kind kind = Kind::All;
};

SimpleSelector CreateAllSelector();
SimpleSelector CreateIdSelector(std::string id);
SimpleSelector CreateClassSelector(std::string className);
SimpleSelector CreateElementSelector(std::string element);
SimpleSelector CreateElementClassSelector(std::string element, std::string className);

} // namespace tinykdom2
