#pragma once

namespace platform::window {

enum class SystemCursor { Arrow, IBeam, Wait, Crosshair, SizeNWSE, SizeNESW, SizeWE, SizeNS, SizeAll, No, Hand };

// Shows one of SDL's system cursors; made once per kind and kept.
void setSystemCursor(SystemCursor cursor);
void showCursor(bool shown);

} // namespace platform::window
