#include "i18n/locale_source.h"
#include "i18n/strings.h"

#include <QCoreApplication>
#include <QTest>

// The language of the platform's real locale: this suite runs with an Austrian German locale set in
// its environment before the application starts.
class TestDeviceLocale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void germanSystemLocale_selectsGerman()
    {
        SystemLocaleSource source;
        QCOMPARE(source.primaryLocale(), QStringLiteral("de-AT"));
        QCOMPARE(AppLocaleUtils::findDeviceLocale(), AppLocale::de);

        LocaleSettings &shared = LocaleSettings::instance();
        QCOMPARE(shared.useDeviceLocale(), AppLocale::de);
        QTRY_COMPARE(shared.currentLocale(), AppLocale::de);
        QCOMPARE(i18n::t(u"common.settings"), QStringLiteral("Einstellungen"));
        QVERIFY(shared.followsDeviceLocale());
    }
};

TROVIX_SUITE_MAIN
{
    qputenv("LC_ALL", "de_AT.UTF-8");
    qunsetenv("LANGUAGE");
    qunsetenv("LC_MESSAGES");
    QCoreApplication app(argc, argv);
    TestDeviceLocale test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_device_locale.moc"
