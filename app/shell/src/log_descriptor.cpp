#include <app/shell/log_descriptor.h>

#include <platform/base/assert.h>

QVLogDescriptor::QVLogDescriptor(std::shared_ptr<QVAuthorizerProtocol> authorizer) : m_authorizer(std::move(authorizer))
{
    KEVRA_ASSERT(m_authorizer, "authorizer");
}
