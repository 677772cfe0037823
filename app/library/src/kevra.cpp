/*
 * Holds one kevra's descriptor and its small numeric states, and gives them by getter, by key name
 * and as observable properties. One table pairs each name with its place among the states; access
 * by key, comparison, hashing, copying and exposing walk it. The states begin as plain numbers and
 * move into observable properties when exposeProperties first runs, after which state and setState
 * use only those. The descriptor is held as a shared constant value, so copies of a kevra share
 * it.
 */
#include <app/library/kevra.h>

#include <fmt/format.h>

#include <mutex>
#include <typeinfo>

using platform::reactive::LazyProperty;

// The property table: each state's name and place; the descriptor is the one entry of
// another type and has no place among the states.
struct QVKevra::Entry {
    std::string name;
    std::optional<std::size_t> state;
};

// The observable form of the states, started from the plain values. The initialisers are written
// out by index, so a further state needs one here besides its row in table().
struct QVKevra::States {
    explicit States(const unsigned (&values)[kStateCount])
        : properties { LazyProperty<unsigned>(values[0]), LazyProperty<unsigned>(values[1]), LazyProperty<unsigned>(values[2]),
            LazyProperty<unsigned>(values[3]), LazyProperty<unsigned>(values[4]) }
    {
    }
    LazyProperty<unsigned> properties[kStateCount];
};

const std::vector<QVKevra::Entry>& QVKevra::table()
{
    static const std::vector<Entry> entries {
        { "descriptor", std::nullopt },
        { "localState", kLocalState },
        { "onlineState", kOnlineState },
        { "syncState", kSyncState },
        { "lastSyncResult", kLastSyncResult },
        { "exportState", kExportState },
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

template <typename T>
struct QVKevra::Allocator {
    using value_type = T;
    Allocator() = default;
    // allocate_shared rebinds the allocator to its own block type, which needs this conversion.
    template <typename U>
    Allocator(const Allocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    // A member's own, so the kevra's constructor is within reach.
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    void destroy(U* p) noexcept
    {
        p->~U();
    }
    template <typename U>
    bool operator==(const Allocator<U>&) const noexcept
    {
        // The allocator holds no data, so memory taken through one may be given back through
        // another.
        return true;
    }
};

std::shared_ptr<QVKevra> QVKevra::create()
{
    return std::allocate_shared<QVKevra>(Allocator<QVKevra>());
}

QVKevra::QVKevra() = default;

// A library lists thousands of kevras, made again at every merge and change, and only a few
// are observed by name.
void QVKevra::exposeProperties()
{
    // Observers receive the descriptor by value, or an empty optional when the kevra has none.
    exposeSignal("descriptor", m_descriptor.signal().map([](const std::shared_ptr<const QVKevraDescriptor>& descriptor) {
        return descriptor ? std::optional<QVKevraDescriptor>(*descriptor) : std::nullopt;
    }));
    States* states;
    {
        std::lock_guard guard(m_statesLock);
        // Made once: a second call must reuse the properties, since observers may already hold on
        // to them.
        if (!m_states)
            m_states = std::make_unique<States>(m_stateValues);
        states = m_states.get();
    }
    for (const auto& e : table()) {
        if (e.state)
            exposeProperty(e.name, states->properties[*e.state]);
    }
}

unsigned QVKevra::state(std::size_t index) const
{
    const States* states;
    {
        std::lock_guard guard(m_statesLock);
        // Until the properties exist the plain array answers; afterwards it is no longer written
        // and would give old values.
        if (!m_states)
            return m_stateValues[index];
        states = m_states.get();
    }
    return states->properties[index].value();
}

void QVKevra::setState(std::size_t index, unsigned value)
{
    States* states;
    {
        std::lock_guard guard(m_statesLock);
        if (!m_states) {
            m_stateValues[index] = value;
            return;
        }
        // The lock covers only the choice between the two stores. The property is set after it is
        // released, so code that setValue runs can read a state of this kevra without meeting a
        // held lock.
        states = m_states.get();
    }
    states->properties[index].setValue(value);
}

QVKevra::~QVKevra() = default;

namespace {

std::size_t localIDHashOf(const QVKevraDescriptor* descriptor)
{
    // No descriptor and no local id both give 0.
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
        // The result holds an optional descriptor even when there is none, while a state comes as
        // unsigned; a caller's any_cast must name exactly these types.
        if (!e.state)
            return descriptor();
        return state(*e.state);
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
        // any_cast converts nothing: std::any(1u) is taken, but std::any(1) holds an int and stops
        // at the assertion.
        const auto* given = std::any_cast<unsigned>(&value);
        KEVRA_ASSERT(given, "an unsigned value for \"" + key + "\"");
        setState(*e.state, *given);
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
    // Only a plain QVKevra can be the same kevra; an object of a derived class matches solely when
    // it is this very object.
    if (typeid(*other) != typeid(QVKevra))
        return false;
    auto mine = sharedDescriptor();
    auto theirs = other->sharedDescriptor();
    // States play no part here, unlike in isEqual. Two distinct kevras without descriptors are not
    // the same.
    return mine && theirs && mine->isSameDescriptor(theirs.get());
}

bool QVKevra::isEqual(const QVKevra& other) const
{
    if (typeid(other) != typeid(*this))
        return false;
    auto mine = sharedDescriptor();
    auto theirs = other.sharedDescriptor();
    // Equal pointers, which copies have, skip the comparison by value; two missing descriptors
    // count as equal.
    if (mine != theirs && (!mine || !theirs || !(*mine == *theirs)))
        return false;
    for (const auto& e : table()) {
        if (e.state && state(*e.state) != other.state(*e.state))
            return false;
    }
    return true;
}

std::size_t QVKevra::hash() const
{
    auto d = sharedDescriptor();
    // Mixes the parts isEqual compares, so the hash changes with any setter that changes them: a
    // kevra must not be altered while a container files it by this hash.
    std::size_t seed = d ? d->hash() : 0x27d4eb2d;
    for (const auto& e : table()) {
        if (e.state)
            seed = qv_hashCombine(seed, state(*e.state));
    }
    return seed;
}

std::shared_ptr<QVKevra> QVKevra::copy() const
{
    auto made = create();
    // A descriptor is a value never changed in place, so the copy shares it.
    made->setSharedDescriptor(sharedDescriptor());
    for (const auto& e : table()) {
        // The new kevra has no observable properties yet, so this fills its plain values;
        // observers of the original do not follow the copy.
        if (e.state)
            made->setState(*e.state, state(*e.state));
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
