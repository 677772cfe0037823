#include <app/container/service_object.h>

namespace {

struct NullStorage {};
using ArrayStorage = std::vector<ServiceObject>;

const std::string& nullClassName()
{
    static const std::string name("NSNull");
    return name;
}

const std::string& arrayClassName()
{
    static const std::string name("NSArray");
    return name;
}

const std::shared_ptr<void>& sharedNull()
{
    static const std::shared_ptr<void> null = std::make_shared<NullStorage>();
    return null;
}

const std::vector<ServiceObject>& noElements()
{
    static const std::vector<ServiceObject> none;
    return none;
}

} // namespace

ServiceObject::ServiceObject()
    : ServiceObject(sharedNull(), typeid(NullStorage), &nullClassName())
{
}

ServiceObject::ServiceObject(std::shared_ptr<void> pointer, std::type_index type, const std::string* className)
    : m_pointer(std::move(pointer))
    , m_type(type)
    , m_className(className)
{
}

ServiceObject ServiceObject::null()
{
    return ServiceObject();
}

ServiceObject ServiceObject::array(std::vector<ServiceObject> elements)
{
    return ServiceObject(std::make_shared<ArrayStorage>(std::move(elements)), typeid(ArrayStorage), &arrayClassName());
}

bool ServiceObject::isNull() const
{
    return m_type == std::type_index(typeid(NullStorage));
}

bool ServiceObject::isArray() const
{
    return m_type == std::type_index(typeid(ArrayStorage));
}

const std::vector<ServiceObject>& ServiceObject::elements() const
{
    if (!isArray())
        return noElements();
    return *std::static_pointer_cast<ArrayStorage>(m_pointer);
}
