#pragma once

#include "services/credential_store.h"

#include <QHash>

// An in-memory credential store; `failing` makes every operation fail like a locked keyring,
// `dismissing` like a keyring whose unlock prompt the user dismissed.
class FakeCredentialStore : public CredentialStore
{
public:
    QHash<QString, QString> entries;
    bool failing = false;
    bool dismissing = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        check();
        const auto it = entries.constFind(key);
        co_return it == entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        check();
        entries.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        check();
        entries.remove(key);
        co_return;
    }

private:
    void check() const
    {
        if (dismissing) {
            throw CredentialStoreDismissedException("Credential store could not be used: prompt dismissed");
        }
        if (failing) {
            throw CredentialStoreException("Credential store could not be used: locked");
        }
    }
};
