#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

// A failure of the platform's protected credential store (locked keyring, no session bus, ...).
// The text names the operation and the store's own error; it never carries a stored secret.
class CredentialStoreException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The user dismissed the store's unlock prompt: the store is there, but was not opened.
class CredentialStoreDismissedException : public CredentialStoreException
{
public:
    using CredentialStoreException::CredentialStoreException;
};

// The platform's protected credential store: secrets by name. Nothing here ever falls back to
// a plain-text file. Every operation fails with CredentialStoreException when the store itself
// cannot be used.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The secret stored under `key`, or none when there is no such entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores `value` under `key`, replacing what was there.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry; removing an entry that does not exist succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};
