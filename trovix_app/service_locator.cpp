#include "service_locator.h"

#include <algorithm>

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

const ServiceLocator::Entry *ServiceLocator::find(const Key &key) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry &e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

void ServiceLocator::erase(const Key &key)
{
    std::erase_if(m_entries, [&](const Entry &e) { return e.key == key; });
}

void ServiceLocator::reset()
{
    while (!m_entries.empty()) {
        m_entries.pop_back();
    }
}

std::vector<std::pair<std::type_index, QString>> ServiceLocator::registrationOrder() const
{
    std::vector<std::pair<std::type_index, QString>> order;
    order.reserve(m_entries.size());
    for (const Entry &e : m_entries) {
        order.emplace_back(e.key.type, e.key.name);
    }
    return order;
}

std::string ServiceLocator::notRegisteredMessage(const char *typeName, const QString &name)
{
    std::string message = "ServiceLocator: no service registered for type ";
    message += typeName;
    if (!name.isEmpty()) {
        message += " with instance name \"" + name.toStdString() + "\"";
    }
    return message;
}
