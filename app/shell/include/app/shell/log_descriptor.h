#pragma once

// What the application delegate holds so the analytics descriptor lives as long as it.
class QVLogDescriptorProtocol {
public:
    virtual ~QVLogDescriptorProtocol() = default;
};
