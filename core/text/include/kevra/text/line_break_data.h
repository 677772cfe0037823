#pragma once

#include <cstddef>
#include <cstdint>

namespace kevra::unicode {

// The line-break class of every code point, as contiguous ranges from U+0000 to U+10FFFD
// (generated at build time), and the pair table of the 29 pair classes.
struct LineBreakData final {
    // Pair classes 0 to 28.
    enum Class : int32_t {
        OP = 0, CL, CP, QU, GL, NS, EX, SY, IS, PR, PO, NU, AL, HL, ID, IN, HY, BA, BB, B2, ZW, CM, WJ, H2, H3, JL, JV, JT, RI,
        PAIR_CLASS_COUNT,
        // Outside the pair table.
        SP = 100,
        LF = 201, BK = 202, CR = 203, NL = 204, SG = 205, CB = 206,
    };

    // Pair actions.
    enum Action : int32_t {
        PROHIBITED = 1,           // no break, even with spaces between
        INDIRECT = 2,             // a break only after a space
        COMBINING_PROHIBITED = 3,
        COMBINING_INDIRECT = 4,
        DIRECT = 5,
    };

    // Range k covers (end of range k - 1) + 1 through BREAK_RANGE_ENDS[k].
    static const int32_t BREAK_RANGE_ENDS[];
    static const int32_t BREAK_RANGE_CLASSES[];
    static const std::size_t BREAK_RANGE_ENDS_COUNT;
    // [class before][class after].
    static const int32_t LINE_BREAK_MATRIX[PAIR_CLASS_COUNT][PAIR_CLASS_COUNT];

    LineBreakData() = delete;
};

} // namespace kevra::unicode
