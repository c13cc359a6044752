// ctest: keyring
// ctest: timeout=60
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "services/impl/keychain_credential_store.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// Whether any regular file below `folder` holds `needle` in plain text.
bool plainTextFileContains(const QString &folder, const QByteArray &needle)
{
    // Hidden and System widen the match to hidden and system entries, so dot-files are read as
    // well; Subdirectories descends the whole tree below folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that cannot be opened is skipped rather than failing the check, and readAll loads
        // each file whole before searching it.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            return true;
        }
    }
    // Also the result when no file below folder could be opened.
    return false;
}

} // namespace

// The tests run against the real session keyring, so entries they write stay there until removed.
// Each test removes its key at its end, but only after every check before it has passed.
class TestKeychainCredentialStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A session bus address is taken as the sign that a keyring can be reached. Without it,
        // QSKIP in initTestCase skips every test of the class instead of failing them.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("needs a session bus with an unlocked keyring (run through scripts/with-keyring)");
        }
    }

    void writeReadReplaceRemove_roundTrips()
    {
        KeychainCredentialStore store(QStringLiteral("TrovixTest"));
        const QString key = QStringLiteral("auth_token");

        // The key must start out absent. An entry left behind by an earlier run that stopped
        // before its remove fails this first check.
        QCOMPARE(QCoro::waitFor(store.read(key)), std::nullopt);

        QCoro::waitFor(store.write(key, QStringLiteral("{\"accessToken\":\"first-secret\"}")));
        QCOMPARE(QCoro::waitFor(store.read(key)),
                 std::optional<QString>(QStringLiteral("{\"accessToken\":\"first-secret\"}")));

        // A second write to the same key replaces the value; the non-Latin-1 letter checks that
        // the text round-trips unchanged.
        QCoro::waitFor(store.write(key, QStringLiteral("second-secret-ä")));
        QCOMPARE(QCoro::waitFor(store.read(key)), std::optional<QString>(QStringLiteral("second-secret-ä")));

        // Another service name is another set of entries.
        KeychainCredentialStore other(QStringLiteral("TrovixTestOther"));
        QCOMPARE(QCoro::waitFor(other.read(key)), std::nullopt);

        QCoro::waitFor(store.remove(key));
        QCOMPARE(QCoro::waitFor(store.read(key)), std::nullopt);
        // Removing what is not there succeeds.
        QCoro::waitFor(store.remove(key));
    }

    void secret_isNeverWrittenToAPlainTextFile()
    {
        KeychainCredentialStore store(QStringLiteral("TrovixTest"));
        // A distinctive canary, so a match in any file can only come from this write.
        const QByteArray secret = "plain-text-canary-7f3a91";
        QCoro::waitFor(store.write(QStringLiteral("auth_token"), QString::fromLatin1(secret)));
        QCOMPARE(QCoro::waitFor(store.read(QStringLiteral("auth_token"))),
                 std::optional<QString>(QString::fromLatin1(secret)));

        QVERIFY(!plainTextFileContains(qEnvironmentVariable("HOME"), secret));
        QVERIFY(!plainTextFileContains(qEnvironmentVariable("XDG_DATA_HOME"), secret));
        QVERIFY(!plainTextFileContains(
            qEnvironmentVariable("XDG_CONFIG_HOME", qEnvironmentVariable("HOME") + "/.config"), secret));
        // QVERIFY returns from the test on failure, so the entry is removed only when every check
        // above passed.
        QCoro::waitFor(store.remove(QStringLiteral("auth_token")));
    }

    // The check before a sign-in passes on a working keyring, leaves the stored session as it
    // was and no entry of its own behind.
    void authTokenStoreCheck_passesAndLeavesTheSessionAsItWas()
    {
        auto store = std::make_shared<KeychainCredentialStore>(QStringLiteral("TrovixTest"));
        QTemporaryDir dir;
        // Preferences go to a temporary file, so no settings file outlives the test.
        SharedPreferencesStorageDataProvider storage(store, dir.filePath(QStringLiteral("preferences.json")));
        const TokenData token {QStringLiteral("access"), QStringLiteral("refresh"), QStringLiteral("Bearer"),
                               QStringLiteral("id")};
        QCoro::waitFor(storage.saveAuthToken(token));
        // Runs after a token is saved, so the comparison below shows that the check neither
        // overwrote nor removed the stored session.
        QCoro::waitFor(storage.checkAuthTokenStore());
        QCOMPARE(QCoro::waitFor(storage.getAuthToken()), std::optional<TokenData>(token));
        QCOMPARE(QCoro::waitFor(store->read(QStringLiteral("auth_token_store_check"))), std::nullopt);
        QCoro::waitFor(storage.clearAuthToken());
    }
};

// QTEST_GUILESS_MAIN provides a core application, which gives QCoro::waitFor an event loop without
// any GUI.
QTEST_GUILESS_MAIN(TestKeychainCredentialStore)
#include "tst_keychain_credential_store.moc"
