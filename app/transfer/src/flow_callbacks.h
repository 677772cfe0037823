#pragma once

#include <app/transfer/kvb_exporter.h>

#include <platform/base/error.h>

#include <memory>

namespace qv_transfer {

// Makes flow callbacks that act only while both the controller and its flow live: `body` is
// called with the controller and the flow.
template <typename Owner, typename Flow>
auto whileBothLive(std::weak_ptr<Owner> owner, std::weak_ptr<Flow> flow)
{
    return [owner, flow](auto body) {
        return [owner, flow, body] {
            auto self = owner.lock();
            auto live = flow.lock();
            if (self && live)
                body(*self, live);
        };
    };
}

// Hands an export command's outcome, on the main thread, to the flow if it still lives: the
// failure reason of an error, or the success.
template <typename Signal, typename Flow, typename Succeed>
void deliverOutcome(const Signal& signal, std::weak_ptr<Flow> weakFlow, Succeed succeed)
{
    signal.deliverOnMainThread().subscribe([](const auto&) {},
        [weakFlow](const Error& error) {
            if (auto flow = weakFlow.lock())
                flow->exportDidFail(QVKevraExportFailureReasonFromError(error));
        },
        [weakFlow, succeed] {
            if (auto flow = weakFlow.lock())
                succeed(*flow);
        });
}

} // namespace qv_transfer
