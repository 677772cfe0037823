#pragma once

#include <core/kdom/primitives.h>

#include <string>
#include <string_view>

// How type names become XML element names.
namespace tinykdom2::xml {

// The first byte through toupper/tolower of the C locale: ASCII letters only.
std::string Capitalize(std::string_view text);
std::string Decapitalize(std::string_view text);

template<class T> struct PrimitiveNames;
#define TINYKDOM2_PRIMITIVE_NAMES(Type, plain, experimental)         \
    template<> struct PrimitiveNames<Type> {                          \
        static constexpr const char* name = plain;                    \
        static constexpr const char* xName = experimental;            \
    };
TINYKDOM2_PRIMITIVE_NAMES(Int, "int", "xInt")
TINYKDOM2_PRIMITIVE_NAMES(Bool, "bool", "xBool")
TINYKDOM2_PRIMITIVE_NAMES(Double, "double", "xDouble")
TINYKDOM2_PRIMITIVE_NAMES(String, "string", "xString")
TINYKDOM2_PRIMITIVE_NAMES(Token, "token", "xToken")
TINYKDOM2_PRIMITIVE_NAMES(Ref, "ref", "xRef")
TINYKDOM2_PRIMITIVE_NAMES(Color, "color", "xColor")
TINYKDOM2_PRIMITIVE_NAMES(Point, "point", "xPoint")
TINYKDOM2_PRIMITIVE_NAMES(Rectangle, "rectangle", "xRectangle")
TINYKDOM2_PRIMITIVE_NAMES(Transform, "transform2D", "xTransform2D")
TINYKDOM2_PRIMITIVE_NAMES(Text, "text", "xText")
TINYKDOM2_PRIMITIVE_NAMES(SimpleSelector, "simpleSelector", "xSimpleSelector")
#undef TINYKDOM2_PRIMITIVE_NAMES

template<class T> constexpr const char* PrimitiveTypeName() { return PrimitiveNames<T>::name; }
template<class T> constexpr const char* PrimitiveXTypeName() { return PrimitiveNames<T>::xName; }

// Element names made from a type's own name, once per type; they live until the process ends.
template<class T> const char* ProductTypeName()
{
    static const std::string name = Decapitalize(T::GetTypeName());
    return name.c_str();
}

template<class T> const char* EnumTypeName()
{
    static const std::string name = Decapitalize(T::GetTypeName());
    return name.c_str();
}

template<class T> const char* EnumXTypeName()
{
    static const std::string name = Capitalize(T::GetTypeName());
    return name.c_str();
}

// A sum is written with the same lower-case name in both modes.
template<class T> const char* SumTypeName()
{
    static const std::string name = Decapitalize(T::GetSumTypeName());
    return name.c_str();
}

template<class T> const char* SumXTypeName() { return SumTypeName<T>(); }

} // namespace tinykdom2::xml
