// Writes the line-break class ranges of every code point, from ICU's line-break property,
// as a C++ source. Run at build time; the classes and resolutions are those the text
// library's pair table expects.
//
// Usage: line_break_table OUTPUT.cpp
#include <unicode/uchar.h>
#include <unicode/uclean.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The pair classes and the classes outside the pair table, as the library numbers them.
enum Class : int {
    OP = 0, CL, CP, QU, GL, NS, EX, SY, IS, PR, PO, NU, AL, HL, ID, IN, HY, BA, BB, B2, ZW, CM, WJ, H2, H3, JL, JV, JT, RI,
    SP = 100,
    LF = 201, BK = 202, CR = 203, NL = 204, SG = 205, CB = 206,
};

constexpr UChar32 LAST_CODE_POINT = 0x10FFFD;

bool InDefaultIdeographicRange(UChar32 c)
{
    return (c >= 0x1F000 && c <= 0x1FFFD) || (c >= 0x20000 && c <= 0x2FFFD) || (c >= 0x30000 && c <= 0x3FFFD);
}

int Resolve(UChar32 c)
{
    if (c == 0x20)
        return SP;
    // The surrogates and the four unassigned code points before them.
    if (c >= 0xD7FC && c <= 0xDFFF)
        return SG;
    // The ideographic space keeps the class it had when the pair table was drawn up.
    if (c == 0x3000)
        return ID;
    const auto lb = static_cast<ULineBreak>(u_getIntPropertyValue(c, UCHAR_LINE_BREAK));
    if (lb == U_LB_ZWJ || u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR))
        return CM;
    switch (lb) {
    case U_LB_OPEN_PUNCTUATION: return OP;
    case U_LB_CLOSE_PUNCTUATION: return CL;
    case U_LB_CLOSE_PARENTHESIS: return CP;
    case U_LB_QUOTATION: return QU;
    case U_LB_GLUE: return GL;
    case U_LB_NONSTARTER: return NS;
    case U_LB_EXCLAMATION: return EX;
    case U_LB_BREAK_SYMBOLS: return SY;
    case U_LB_INFIX_NUMERIC: return IS;
    case U_LB_PREFIX_NUMERIC: return PR;
    case U_LB_POSTFIX_NUMERIC: return PO;
    case U_LB_NUMERIC: return NU;
    case U_LB_ALPHABETIC: return AL;
    case U_LB_HEBREW_LETTER: return HL;
    case U_LB_IDEOGRAPHIC: return ID;
    case U_LB_INSEPARABLE: return IN;
    case U_LB_HYPHEN: return HY;
    case U_LB_BREAK_AFTER: return BA;
    case U_LB_BREAK_BEFORE: return BB;
    case U_LB_BREAK_BOTH: return B2;
    case U_LB_ZWSPACE: return ZW;
    case U_LB_COMBINING_MARK: return CM;
    case U_LB_WORD_JOINER: return WJ;
    case U_LB_H2: return H2;
    case U_LB_H3: return H3;
    case U_LB_JL: return JL;
    case U_LB_JV: return JV;
    case U_LB_JT: return JT;
    case U_LB_REGIONAL_INDICATOR: return RI;
    case U_LB_SPACE: return SP;
    case U_LB_LINE_FEED: return LF;
    case U_LB_MANDATORY_BREAK: return BK;
    case U_LB_CARRIAGE_RETURN: return CR;
    case U_LB_NEXT_LINE: return NL;
    case U_LB_SURROGATE: return SG;
    case U_LB_CONTINGENT_BREAK: return CB;
    case U_LB_CONDITIONAL_JAPANESE_STARTER:
    case U_LB_E_BASE:
    case U_LB_E_MODIFIER:
        return ID;
    case U_LB_UNKNOWN:
        return InDefaultIdeographicRange(c) ? ID : AL;
    default:
        // Ambiguous, complex-context and any class newer than the pair table.
        return AL;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::vector<int> ends;
    std::vector<int> classes;
    for (UChar32 c = 0; c <= LAST_CODE_POINT; ++c) {
        const int cls = Resolve(c);
        if (!classes.empty() && classes.back() == cls)
            ends.back() = c;
        else {
            ends.push_back(c);
            classes.push_back(cls);
        }
    }

    std::ostringstream out;
    out << "// Generated at build time from the line-break property of ICU " << U_ICU_VERSION << "; do not edit.\n"
        << "#include <kevra/text/line_break_data.h>\n\nnamespace kevra::unicode {\n\n"
        << "const std::size_t LineBreakData::BREAK_RANGE_ENDS_COUNT = " << ends.size() << ";\n\n"
        << "const int32_t LineBreakData::BREAK_RANGE_ENDS[" << ends.size() << "] = {\n";
    for (std::size_t i = 0; i < ends.size(); ++i)
        out << (i % 12 == 0 ? "    " : " ") << ends[i] << "," << (i % 12 == 11 || i + 1 == ends.size() ? "\n" : "");
    out << "};\n\nconst int32_t LineBreakData::BREAK_RANGE_CLASSES[" << classes.size() << "] = {\n";
    for (std::size_t i = 0; i < classes.size(); ++i)
        out << (i % 20 == 0 ? "    " : " ") << classes[i] << "," << (i % 20 == 19 || i + 1 == classes.size() ? "\n" : "");
    out << "};\n\n} // namespace kevra::unicode\n";
    u_cleanup();

    const std::string text = out.str();
    {
        std::ifstream existing(argv[1], std::ios::binary);
        std::ostringstream old;
        old << existing.rdbuf();
        if (existing && old.str() == text)
            return 0; // unchanged: keep the timestamp so nothing rebuilds
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << text;
    return file ? 0 : 1;
}
