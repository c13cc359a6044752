#pragma once

#include "services/credential_store.h"

// CredentialStore on qtkeychain (the Secret Service on Linux, the Credential Manager on
// Windows). The insecure plain-text fallback of qtkeychain is switched off.
class KeychainCredentialStore : public CredentialStore
{
public:
    // `service` groups the application's entries in the platform store.
    explicit KeychainCredentialStore(QString service = QStringLiteral("Trovix"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};
