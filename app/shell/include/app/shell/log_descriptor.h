#pragma once

#include <app/foundation/services/authorizer.h>

#include <memory>

// What the application delegate holds so the analytics descriptor lives as long as it.
class QVLogDescriptorProtocol {
public:
    virtual ~QVLogDescriptorProtocol() = default;
};

// The analytics log descriptor, in its least form: it keeps its authorizer and observes
// nothing yet.
class QVLogDescriptor final : public QVLogDescriptorProtocol {
public:
    // The authorizer is required.
    explicit QVLogDescriptor(std::shared_ptr<QVAuthorizerProtocol> authorizer);
    const std::shared_ptr<QVAuthorizerProtocol>& authorizer() const { return m_authorizer; }

private:
    std::shared_ptr<QVAuthorizerProtocol> m_authorizer;
};
