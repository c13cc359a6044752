#pragma once

#include <QCoroTask>
#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

// The single registry of services and repositories, looked up by interface type and optionally
// by an instance name. Services live as long as the registry (or until reset()).
class ServiceLocator
{
public:
    static ServiceLocator &instance();

    // Registers every service and repository of the application, once, in the order documented
    // in service_locator.cpp. Called by the start routine before the root view exists.
    static QCoro::Task<> initialize();

    // Registers `service` as the implementation of `Interface` (under `name` when given).
    // Registering the same type and name twice replaces the earlier service.
    template<typename Interface>
    void registerSingleton(std::shared_ptr<Interface> service, const QString &name = {})
    {
        Key key {std::type_index(typeid(Interface)), name};
        erase(key);
        m_entries.push_back(Entry {key, std::any(std::move(service))});
    }

    template<typename Interface> bool isRegistered(const QString &name = {}) const
    {
        return find(Key {std::type_index(typeid(Interface)), name}) != nullptr;
    }

    // The registered service; throws std::logic_error when none is registered.
    template<typename Interface> std::shared_ptr<Interface> get(const QString &name = {}) const
    {
        const Entry *entry = find(Key {std::type_index(typeid(Interface)), name});
        if (!entry) {
            throw std::logic_error(notRegisteredMessage(typeid(Interface).name(), name));
        }
        return std::any_cast<std::shared_ptr<Interface>>(entry->service);
    }

    // Drops every service, the latest registered first (tests call this between cases).
    void reset();

    // Type and instance names in registration order (for diagnostics and tests).
    std::vector<std::pair<std::type_index, QString>> registrationOrder() const;

private:
    struct Key
    {
        std::type_index type;
        QString name;
        bool operator==(const Key &other) const { return type == other.type && name == other.name; }
    };
    struct Entry
    {
        Key key;
        std::any service;
    };

    const Entry *find(const Key &key) const;
    void erase(const Key &key);
    static std::string notRegisteredMessage(const char *typeName, const QString &name);

    std::vector<Entry> m_entries;
};

// Shorthand used throughout the application: locator<AuthRepository>().
template<typename Interface> std::shared_ptr<Interface> locator(const QString &name = {})
{
    return ServiceLocator::instance().get<Interface>(name);
}
