#pragma once

#include <string>

// Fresh names the application invents itself (storage folders, local ids): unique across
// calls, processes and machines. Callers use them as opaque names.
class QVUniqueString final {
public:
    static std::string uniqueString();
};
