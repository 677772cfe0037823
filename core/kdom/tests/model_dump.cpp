/*
 * Turns a model into indented text. DumpModel hands the root record to a Dumper, whose fields()
 * lets the record walk its own properties and call VisitProperty for each. That picks a write
 * overload by the value's type, and for a nested record write comes back to fields(). The whole
 * recursion shares one stream and one depth counter, so a block that raises the depth has to lower
 * it again before its closing bracket. No write ends with a newline; whoever began the line adds
 * it.
 */
#include "model_dump.h"

#include <cstdio>
#include <sstream>
#include <type_traits>

using namespace tinykdom2;

namespace {

// The primary templates answer false and the partial specializations true, which lets the generic
// write choose a branch at compile time.
template<class T> struct IsOptional : std::false_type {};
template<class T> struct IsOptional<std::optional<T>> : std::true_type {};
template<class T> struct IsVector : std::false_type {};
template<class T> struct IsVector<std::vector<T>> : std::true_type {};
template<class T> struct IsOwned : std::false_type {};
template<class T> struct IsOwned<std::unique_ptr<T>> : std::true_type {};

// Ten significant digits hide binary tails, so 0.1 prints as 0.1 and 320.0 as 320; values that
// differ only beyond the tenth digit give the same text. The longest results, such as
// -1.234567891e-308 with 17 characters, fit the buffer.
std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// Escaping the newline keeps a string on one line of the dump, and escaping quotes and backslashes
// keeps its end unambiguous. Other bytes pass through as they are.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string color(const Color& c)
{
    // A hash sign, six digits and the terminator fill the eight bytes exactly, so a channel above
    // 255 would be cut off.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", c.red, c.green, c.blue);
    return buffer;
}

class Dumper {
public:
    explicit Dumper(std::ostringstream& out) : m_out(out) {}

    template<class T>
    void VisitProperty(const FieldDef& def, const T& value, const bool& present)
    {
        // Presence changes only the mark. The value is written either way, so defaults show up in
        // the dump too.
        line(std::string(def.name) + (present ? "!" : "") + " = ");
        write(value);
        m_out << "\n";
    }

    template<class R>
    void fields(const R& record)
    {
        m_out << "{\n";
        ++m_depth;
        // A local index per record, so a nested record walked in the middle of this one starts
        // from zero without disturbing it.
        int index = 0;
        R::ForEachProperty(record, *this, R::GetPropertyDefs(), index);
        --m_depth;
        line("}");
    }

private:
    // Adds the indentation but no newline: at depth 2 the text starts after four spaces, and an
    // empty text leaves just the indentation for a value to follow.
    void line(const std::string& text) { m_out << std::string(m_depth * 2, ' ') << text; }

    void write(const Int& v) { m_out << v.value; }
    void write(const Bool& v) { m_out << (v.value ? "true" : "false"); }
    void write(const Double& v) { m_out << number(v.value); }
    void write(const String& v) { m_out << quoted(v.value); }
    void write(const Token& v) { m_out << "token " << quoted(v.value); }
    void write(const Ref& v) { m_out << "ref " << quoted(v.value); }
    void write(const Color& v) { m_out << color(v); }
    void write(const Point& v) { m_out << "(" << number(v.x) << ", " << number(v.y) << ")"; }
    void write(const Rectangle& v)
    {
        m_out << "rectangle(" << number(v.x) << ", " << number(v.y) << ", " << number(v.width) << ", " << number(v.height) << ")";
    }
    void write(const Transform& v)
    {
        m_out << "transform(" << number(v.x) << ", " << number(v.y) << ", scale " << number(v.scale) << ", rotation "
              << number(v.rotation) << ")";
    }
    void write(const SimpleSelector& v)
    {
        m_out << "selector(kind " << static_cast<int>(v.kind) << ", id " << quoted(v.id) << ", element " << quoted(v.element)
              << ", class " << quoted(v.className) << ")";
    }
    void write(const Text& v)
    {
        m_out << "text(width " << number(v.width) << ") {\n";
        ++m_depth;
        for (const Text::Paragraph& p : v.paragraphs) {
            line("p(align " + std::to_string(static_cast<int>(p.alignment)) + ", list " + std::to_string(static_cast<int>(p.listType))
                + ", indent " + std::to_string(p.indent) + ")\n");
            ++m_depth;
            for (const Text::Span& s : p.spans) {
                const Text::SpanStyle& st = s.style;
                // Lists just the attributes whose flag is set, so a span with only a font prints
                // as: span "two" font "Mono".
                std::string style;
                if (st.hasColor)
                    style += " color " + color(st.color);
                if (st.hasFont)
                    style += " font " + quoted(st.font);
                if (st.hasSize)
                    style += " size " + number(st.size);
                if (st.hasWeight)
                    style += " weight " + std::to_string(static_cast<int>(st.weight));
                if (st.hasStyle)
                    style += " style " + std::to_string(static_cast<int>(st.style));
                if (st.hasUnderline)
                    style += std::string(" underline ") + (st.underline ? "true" : "false");
                line("span " + quoted(s.text) + style + "\n");
            }
            --m_depth;
        }
        --m_depth;
        line("}");
    }

    // Takes the types without an overload of their own. The wrapper branches must come before the
    // one that names T::Tag, since the standard wrappers have no such member and only the
    // discarded branches are spared from compiling.
    template<class T>
    void write(const T& value)
    {
        if constexpr (IsOptional<T>::value) {
            if (!value)
                m_out << "nothing";
            else
                write(*value);
        } else if constexpr (IsVector<T>::value) {
            m_out << "[\n";
            ++m_depth;
            for (const auto& item : value) {
                line("");
                write(item);
                m_out << "\n";
            }
            --m_depth;
            line("]");
        } else if constexpr (IsOwned<T>::value) {
            if (!value) {
                m_out << "null";
                return;
            }
            // Runs with the concrete constructor type. An unknown constructor carries its name in
            // the object, so the name is asked of the instance, while the others give it
            // statically. The returned 0 is of no use to the dump.
            auto visit = [this](const auto& constructor) {
                using C = std::decay_t<decltype(constructor)>;
                if constexpr (std::is_base_of_v<BasicUnknownConstructor, C>)
                    m_out << "unknown " << quoted(constructor.GetTypeName()) << " ";
                else
                    m_out << C::GetTypeName() << " ";
                fields(constructor);
                return 0;
            };
            int ignored = 0;
            typename T::element_type::template ConstSumVisitor<decltype(visit)> visitor(visit, &ignored);
            value->AcceptSumVisitor(visitor);
        } else if constexpr (std::is_same_v<typename T::Tag, EnumTag>) {
            m_out << quoted(value.GetValueString());
            if (value.GetFeature() == Feature::Unknown)
                m_out << " (unknown)";
        } else {
            m_out << ProductName<T>() << " ";
            fields(value);
        }
    }

    template<class T> static const char* ProductName() { return T::GetTypeName(); }

    // Held by reference, so the stream must outlive the dumper; DumpModel declares it first for
    // that reason.
    std::ostringstream& m_out;
    int m_depth = 0;
};

} // namespace

std::string DumpModel(const Kevra& kevra)
{
    std::ostringstream out;
    Dumper dumper(out);
    out << "kevra ";
    dumper.fields(kevra);
    out << "\n";
    return out.str();
}
