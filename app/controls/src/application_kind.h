#pragma once

// The running edition, from the main bundle's identifier: 1 the zooming edition, 2 the Brio
// edition, 0 any other. A stand-in until the shell's own edition query is at hand here.
namespace qv_controls {

inline constexpr unsigned kClassicKind = 1;
inline constexpr unsigned kBrioKind = 2;

unsigned applicationKind();

} // namespace qv_controls
