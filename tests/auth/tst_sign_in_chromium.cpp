// ctest: lock=port4200
// ctest: timeout=300
//
// One sign-in end to end with a real browser: Debian's headless Chromium, driven by
// playwright-core, opens the authorization URL, signs in on the provider's own login page and
// comes back to the application's listener; its screenshot of our success page is kept in the
// build folder (e2e/success_page.png).

#include "auth/loopback_redirect_listener.h"
#include "auth/provider_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace authtest;

namespace {

const QString driverDir = QStringLiteral(TROVIX_SOURCE_DIR "/tests/e2e");

// Opens URLs in headless Chromium and signs in there.
class ChromiumLauncher : public UrlLauncher
{
public:
    QString login;
    QString password;
    QString screenshot;
    std::unique_ptr<QProcess> process;
    int launches = 0;

    bool canLaunch(const QUrl &url) const override { return url.scheme() == QLatin1String("http"); }
    bool launch(const QUrl &url) override
    {
        ++launches;
        process = std::make_unique<QProcess>();
        process->setWorkingDirectory(driverDir);
        process->start(QStringLiteral("node"),
                       {driverDir + QStringLiteral("/chromium_sign_in.js"), url.toString(QUrl::FullyEncoded),
                        login, password, screenshot});
        return process->waitForStarted(10000);
    }
};

} // namespace

class TestSignInChromium : public QObject
{
    Q_OBJECT

    testsupport::BackendFixture m_fixture;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) {
            QSKIP("Chromium is not installed (scripts/setup installs it)");
        }
        if (!QFileInfo::exists(driverDir + QStringLiteral("/node_modules/playwright-core"))) {
            QSKIP("playwright-core is not installed (scripts/setup installs it)");
        }
        if (!m_fixture.start()) {
            QFAIL("the backend fixture did not start");
        }
    }

    void signIn_inChromium_showsOurSuccessPage()
    {
        Storage storage;
        LogCapture log;
        auto chromium = std::make_shared<ChromiumLauncher>();
        chromium->login = QStringLiteral("user@acme.test");
        chromium->password = QStringLiteral("user-pass");
        QDir().mkpath(QStringLiteral(TROVIX_BINARY_DIR "/e2e"));
        chromium->screenshot = QStringLiteral(TROVIX_BINARY_DIR "/e2e/success_page.png");
        QFile::remove(chromium->screenshot);
        useLauncher(chromium);

        ProviderSession session {&m_fixture, &storage};
        session.redirectWait = std::chrono::seconds(90);
        auto repo = session.repository();
        waitOrThrow(repo->authenticate());

        QCOMPARE(chromium->launches, 1);
        QVERIFY(chromium->process);
        QVERIFY(chromium->process->waitForFinished(60000));
        const QByteArray out = chromium->process->readAllStandardOutput();
        const QByteArray err = chromium->process->readAllStandardError();
        QVERIFY2(chromium->process->exitCode() == 0, err.constData());
        QVERIFY(repo->isAuthenticated());

        const QJsonObject result = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
        QCOMPARE(result.value("finalUrl").toString(), QStringLiteral("http://localhost:4200/"));
        QVERIFY(result.value("text").toString().contains(QLatin1String("Login successful.")));
        QVERIFY(result.value("text").toString().contains(QLatin1String("This window can now be closed.")));
        QVERIFY(QFileInfo(chromium->screenshot).size() > 1000);
        for (const QString &secret : {*storage.token()->accessToken, *storage.token()->refreshToken}) {
            QVERIFY(!log.all().contains(secret));
            QVERIFY(!storage.preferenceFile().contains(secret.toUtf8()));
        }
        QTRY_VERIFY(!LoopbackRedirectListener::running(4200));
    }
};

QTEST_GUILESS_MAIN(TestSignInChromium)
#include "tst_sign_in_chromium.moc"
