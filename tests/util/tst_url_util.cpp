/*
 * Tests UrlUtil::launchUrl against a recording launcher that is registered in the ServiceLocator
 * before each test and cleared after it, and checks which schemes DesktopUrlLauncher accepts. The
 * recording launcher accepts only https in canLaunch and records every URL passed to launch, so a
 * test can tell a URL that reached the launcher from one turned away before it. Failure cases
 * compare the task's failure text with "Could not launch " followed by the input string exactly as
 * given.
 */
#include "service_locator.h"
#include "services/impl/desktop_url_launcher.h"
#include "services/url_launcher.h"
#include "support/task_failure.h"
#include "util/url_util.h"

#include <QCoroTask>
#include <QTest>

namespace {
// Accepts only https and records every URL it is asked to launch, answering with accept.
class RecordingLauncher : public UrlLauncher
{
public:
    bool canLaunch(const QUrl &url) const override { return url.scheme() == QLatin1String("https"); }
    bool launch(const QUrl &url) override
    {
        // The URL is recorded before the answer, so a refused launch still appears in launched.
        launched << url;
        return accept;
    }
    QList<QUrl> launched;
    bool accept = true;
};
} // namespace

class TestUrlUtil : public QObject
{
    Q_OBJECT
    std::shared_ptr<RecordingLauncher> m_launcher;

private Q_SLOTS:
    void init()
    {
        m_launcher = std::make_shared<RecordingLauncher>();
        // A fresh instance for each test, so launched starts empty and accept starts true.
        ServiceLocator::instance().registerSingleton<UrlLauncher>(m_launcher);
    }
    // Clears the registration so the next init registers its own launcher.
    void cleanup() { ServiceLocator::instance().reset(); }

    void launchUrl_opensParsedUrl()
    {
        QCoro::waitFor(
            UrlUtil::launchUrl(QStringLiteral("https://id.example.com/auth?client_id=trovix-app")));
        QCOMPARE(m_launcher->launched.size(), 1);
        // The input string is parsed into a QUrl before it is launched, so its host can be read
        // back.
        QCOMPARE(m_launcher->launched.first().host(), QStringLiteral("id.example.com"));
    }

    void launchUrl_failsWithCouldNotLaunch_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        // The first row fails canLaunch by scheme, the second is not a usable URL, and only the
        // third reaches launch, which refuses it.
        QTest::newRow("no handler") << "ftp://files.example.com/a" << true;
        QTest::newRow("not a url") << "not a url" << true;
        QTest::newRow("handler refused") << "https://example.com" << false;
    }
    void launchUrl_failsWithCouldNotLaunch()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        m_launcher->accept = accepted;
        // The failure text carries the input string as passed, not a reformatted URL.
        QCOMPARE(testsupport::failureTextOf(UrlUtil::launchUrl(url)),
                 QStringLiteral("Could not launch ") + url);
    }

    void desktopLauncher_refusesUnknownSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("can");
        QTest::newRow("https") << "https://example.com" << true;
        // Plain http to a local address is allowed, as are https and mailto; any other scheme is
        // refused, including javascript.
        QTest::newRow("http") << "http://127.0.0.1:4200/callback" << true;
        QTest::newRow("mail") << "mailto:a@example.com" << true;
        QTest::newRow("custom scheme") << "steam://run/1" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void desktopLauncher_refusesUnknownSchemes()
    {
        QFETCH(QString, url);
        QFETCH(bool, can);
        QCOMPARE(DesktopUrlLauncher().canLaunch(QUrl(url)), can);
    }
};

QTEST_GUILESS_MAIN(TestUrlUtil)
#include "tst_url_util.moc"
