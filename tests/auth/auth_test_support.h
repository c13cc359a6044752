/*
 * Shared helpers for the sign-in tests: a capture that collects every line the Logger emits while
 * it lives, a Storage that puts the real preference store on a file in a temporary folder with
 * session tokens in a FakeCredentialStore, and a builder of unsigned JWTs. Storage's seedLocalWork
 * writes four kinds of local data, and localWork reports which of them the store still returns,
 * using the labels of allLocalWork. A test can seed, act, and then compare the two lists.
 */
#pragma once

#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/wait_for.h"
#include "util/logger.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace authtest {

// Every log line written while it lives (level prefix and text).
class LogCapture
{
public:
    LogCapture()
    {
        Logger::install(Logger::Level::debug, false);
        // The sink holds its own reference to the shared list instead of capturing this, so it
        // never reads through this object's address.
        auto lines = m_lines;
        Logger::setSink([lines](QtMsgType type, const QString &text) {
            // Indexed by the numeric QtMsgType value (QtDebugMsg 0, warning 1, critical 2, fatal
            // 3, QtInfoMsg 4), so an info line is stored as "info " followed by its text.
            static const char *names[] = {"debug", "warning", "critical", "fatal", "info"};
            lines->append(QString::fromLatin1(names[static_cast<int>(type)]) + QLatin1Char(' ') + text);
        });
    }
    ~LogCapture() { Logger::setSink({}); }

    QStringList lines() const { return *m_lines; }
    // Counts lines that contain the text anywhere, not only at their start: count("warning") also
    // counts a debug line whose text mentions a warning.
    int count(const QString &start) const
    {
        int n = 0;
        for (const QString &line : *m_lines) {
            n += line.contains(start) ? 1 : 0;
        }
        return n;
    }
    QString all() const { return m_lines->join(QLatin1Char('\n')); }
    void clear() { m_lines->clear(); }

private:
    std::shared_ptr<QStringList> m_lines = std::make_shared<QStringList>();
};

// The real preference file in a throw-away folder, with the session tokens in an in-memory
// credential store.
struct Storage
{
    // Declared before provider, so the folder exists when the provider's initializer asks it for
    // the file path; members initialize in declaration order.
    QTemporaryDir dir;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<SharedPreferencesStorageDataProvider> provider
        = std::make_shared<SharedPreferencesStorageDataProvider>(credentials,
                                                                 dir.filePath("preferences.json"));

    QByteArray preferenceFile() const
    {
        QFile file(dir.filePath("preferences.json"));
        // Empty when the store has not written the file yet or it cannot be opened.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A working series, both column choices and one local partner.
    void seedLocalWork()
    {
        waitOrThrow(provider->saveMeasurementSeries(sampleSeries(2)));
        waitOrThrow(provider->saveMeasurementColumns({MeasurementColumn::serialNumber}));
        waitOrThrow(provider->saveMeasurementLogColumns({MeasurementLogColumn::time}));
        PartnerCreateValues partner;
        partner.name = QStringLiteral("Sawmill Ltd");
        waitOrThrow(provider->createPartner(partner));
    }
    // Which of the four are still stored.
    QStringList localWork()
    {
        QStringList kept;
        if (waitOrThrow(provider->getMeasurementSeries())) {
            kept << QStringLiteral("series");
        }
        if (!waitOrThrow(provider->getMeasurementColumns()).isEmpty()) {
            kept << QStringLiteral("columns");
        }
        if (!waitOrThrow(provider->getMeasurementLogColumns()).isEmpty()) {
            kept << QStringLiteral("logColumns");
        }
        // Only the .first part of the returned pair is checked for emptiness.
        if (!waitOrThrow(provider->getPartners(0, 20)).first.isEmpty()) {
            kept << QStringLiteral("partners");
        }
        return kept;
    }
    std::optional<TokenData> token() { return waitOrThrow(provider->getAuthToken()); }
};

// Same labels in the same order as localWork appends them, so after seedLocalWork alone a test can
// expect localWork() == allLocalWork.
inline const QStringList allLocalWork {QStringLiteral("series"), QStringLiteral("columns"),
                                       QStringLiteral("logColumns"), QStringLiteral("partners")};

inline QString base64Url(const QByteArray &bytes)
{
    // Uses the URL-safe alphabet without '=' padding, the encoding of JWT segments.
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// An unsigned JWT with the given subject and expiry (the client never checks signatures).
inline QString jwt(const QString &sub, const QDateTime &exp)
{
    QByteArray payload = "{\"exp\":" + QByteArray::number(exp.toSecsSinceEpoch());
    // An empty subject leaves the sub claim out: jwt("", t) gives a payload with only the exp
    // claim, the seconds of t since the epoch.
    if (!sub.isEmpty()) {
        payload += ",\"sub\":\"" + sub.toUtf8() + "\"";
    }
    payload += "}";
    return base64Url("{\"alg\":\"RS256\"}") + QLatin1Char('.') + base64Url(payload) + QStringLiteral(".c2ln");
}

} // namespace authtest
