#include <app/library/kevra.h>

#include <fmt/format.h>

#include <typeinfo>

using platform::reactive::LazyProperty;

// The property table: each state's name and member; the descriptor is the one entry of
// another type and has no member here.
struct QVKevra::Entry {
    std::string name;
    LazyProperty<unsigned> QVKevra::*state;
};

const std::vector<QVKevra::Entry>& QVKevra::table()
{
    static const std::vector<Entry> entries {
        { "descriptor", nullptr },
        { "localState", &QVKevra::m_localState },
        { "onlineState", &QVKevra::m_onlineState },
        { "syncState", &QVKevra::m_syncState },
        { "lastSyncResult", &QVKevra::m_lastSyncResult },
        { "exportState", &QVKevra::m_exportState },
    };
    return entries;
}

const std::vector<std::string>& QVKevra::propertyNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const auto& e : table())
            made.push_back(e.name);
        return made;
    }();
    return names;
}

std::shared_ptr<QVKevra> QVKevra::create()
{
    return std::shared_ptr<QVKevra>(new QVKevra());
}

QVKevra::QVKevra() = default;

// A library lists thousands of kevras, made again at every merge and change, and only a few
// are observed by name.
void QVKevra::exposeProperties()
{
    exposeSignal("descriptor", m_descriptor.signal().map([](const std::shared_ptr<const QVKevraDescriptor>& descriptor) {
        return descriptor ? std::optional<QVKevraDescriptor>(*descriptor) : std::nullopt;
    }));
    for (const auto& e : table()) {
        if (e.state)
            exposeProperty(e.name, this->*e.state);
    }
}

QVKevra::~QVKevra() = default;

namespace {

std::size_t localIDHashOf(const QVKevraDescriptor* descriptor)
{
    return descriptor && descriptor->localID() ? std::hash<std::string>()(*descriptor->localID()) : 0;
}

} // namespace

std::optional<QVKevraDescriptor> QVKevra::descriptor() const
{
    auto shared = sharedDescriptor();
    return shared ? std::optional<QVKevraDescriptor>(*shared) : std::nullopt;
}

void QVKevra::setDescriptor(std::optional<QVKevraDescriptor> descriptor)
{
    setSharedDescriptor(descriptor ? std::make_shared<const QVKevraDescriptor>(std::move(*descriptor)) : nullptr);
}

void QVKevra::setSharedDescriptor(std::shared_ptr<const QVKevraDescriptor> descriptor)
{
    m_localIDHash.store(localIDHashOf(descriptor.get()), std::memory_order_release);
    m_descriptor.setValue(descriptor);
}

std::any QVKevra::valueForKey(const std::string& key) const
{
    for (const auto& e : table()) {
        if (e.name != key)
            continue;
        if (!e.state)
            return descriptor();
        return (this->*e.state).value();
    }
    KEVRA_ASSERT(false, "no property " + key + " in QVKevra");
    return {};
}

void QVKevra::setValueForKey(const std::string& key, const std::any& value)
{
    for (const auto& e : table()) {
        if (e.name != key)
            continue;
        if (!e.state) {
            const auto* descriptor = std::any_cast<std::optional<QVKevraDescriptor>>(&value);
            KEVRA_ASSERT(descriptor, "a descriptor for \"descriptor\"");
            setDescriptor(*descriptor);
            return;
        }
        const auto* state = std::any_cast<unsigned>(&value);
        KEVRA_ASSERT(state, "an unsigned value for \"" + key + "\"");
        (this->*e.state).setValue(*state);
        return;
    }
    KEVRA_ASSERT(false, "no property " + key + " in QVKevra");
}

bool QVKevra::isSameKevra(const std::shared_ptr<const QVKevra>& other) const
{
    if (!other)
        return false;
    if (other.get() == this)
        return true;
    if (typeid(*other) != typeid(QVKevra))
        return false;
    auto mine = sharedDescriptor();
    auto theirs = other->sharedDescriptor();
    return mine && theirs && mine->isSameDescriptor(theirs.get());
}

bool QVKevra::isEqual(const QVKevra& other) const
{
    if (typeid(other) != typeid(*this))
        return false;
    auto mine = sharedDescriptor();
    auto theirs = other.sharedDescriptor();
    if (mine != theirs && (!mine || !theirs || !(*mine == *theirs)))
        return false;
    for (const auto& e : table()) {
        if (e.state && (this->*e.state).value() != (other.*e.state).value())
            return false;
    }
    return true;
}

std::size_t QVKevra::hash() const
{
    auto d = sharedDescriptor();
    std::size_t seed = d ? d->hash() : 0x27d4eb2d;
    for (const auto& e : table()) {
        if (e.state)
            seed = qv_hashCombine(seed, (this->*e.state).value());
    }
    return seed;
}

std::shared_ptr<QVKevra> QVKevra::copy() const
{
    auto made = create();
    // A descriptor is a value never changed in place, so the copy shares it.
    made->setSharedDescriptor(sharedDescriptor());
    for (const auto& e : table()) {
        if (e.state)
            ((*made).*e.state).setValue((this->*e.state).value());
    }
    return made;
}

std::string QVKevra::description() const
{
    auto d = descriptor();
    std::string title = d && d->title() ? *d->title() : "(null)";
    std::string localID = d && d->localID() ? *d->localID() : "(null)";
    return fmt::format("<QVKevra:{}> {} -- online:{} local:{} sync:{} last:{} exp:{} -- {}", static_cast<const void*>(this), title,
        onlineState(), localState(), syncState(), lastSyncResult(), exportState(), localID);
}
