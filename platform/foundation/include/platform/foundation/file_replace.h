#pragma once

#include <platform/foundation/files.h>

namespace platform::foundation {

// Renames over the destination in one step (rename(2)), so a reader sees the old item or
// the new one. Across file systems the item is first copied to a hidden ".<name>.<uuid>.part"
// beside the destination and flushed, then renamed over it, and its source removed as
// moveItem does. When `from` is missing the destination stays as it is and the call fails.
Expected<void> replaceItem(const Path& from, const Path& to);

} // namespace platform::foundation
