#pragma once

#include <platform/reactive/property.h>

// The base of the application's view models. `active` is set by the owning screen; the base
// gives it no other meaning.
class QVViewModel {
public:
    virtual ~QVViewModel() = default;

    const platform::reactive::Property<bool>& active() const { return m_active; }
    void setActive(bool active) { m_active.setValue(active); }

private:
    platform::reactive::Property<bool> m_active { false };
};
