/*
 * Checks that QtTranslations installs Qt's own German catalogue when the interface language
 * becomes German, and removes it again on a switch to English or when destroyed. It also checks
 * that Qt stays in English when the given directory holds no catalogue. The immediate loader makes
 * each switch finish in the same turn, and Qt's standard Cancel text shows which catalogue is
 * active.
 */
#include "i18n/locale_source.h"
#include "i18n/qt_translations.h"
#include "i18n/strings.h"
#include "i18n/text_table.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Loads the compiled-in tables at once, so a language switch completes in the same turn.
LocaleSettings::TableLoader immediateLoader()
{
    // Each call builds a future that has already finished, so LocaleSettings never sees a load in
    // progress.
    return [](AppLocale locale) {
        QPromise<std::shared_ptr<const Translations>> promise;
        promise.start();
        promise.addResult(std::shared_ptr<const Translations>(TextTable::fromResource(locale)));
        promise.finish();
        return promise.future();
    };
}

// A text of Qt's own standard buttons (the file and message dialogs use it).
QString qtCancel()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

class TestQtTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qtTexts_followTheInterfaceLanguage()
    {
        FixedLocaleSource source({QStringLiteral("de-DE")});
        LocaleSettings settings(&source, immediateLoader());
        QtTranslations qt(settings);
        // Qt answers in English before any language is applied.
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));

        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
        settings.useDeviceLocale();
        // The signal may already have been sent during useDeviceLocale; only if it was not, wait
        // for it.
        QVERIFY(changed.count() > 0 || changed.wait(2000));
        QCOMPARE(qt.installedLocale(), AppLocale::de);
        QCOMPARE(qtCancel(), QStringLiteral("Abbrechen"));

        source.setPreferredLocales({QStringLiteral("en-GB")});
        QTRY_COMPARE(qt.installedLocale(), AppLocale::en);
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
    }

    void missingCatalogue_keepsQtEnglish()
    {
        QTemporaryDir empty;
        FixedLocaleSource source({QStringLiteral("en")});
        LocaleSettings settings(&source, immediateLoader());
        // An empty directory is given as the place of the catalogues, so the German one cannot be
        // found.
        QtTranslations qt(settings, empty.path());
        // apply reports the failure with false, and the installed locale stays English.
        QVERIFY(!qt.apply(AppLocale::de));
        QCOMPARE(qt.installedLocale(), AppLocale::en);
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
    }

    void destroyed_removesItsCatalogue()
    {
        FixedLocaleSource source({QStringLiteral("en")});
        LocaleSettings settings(&source, immediateLoader());
        {
            QtTranslations qt(settings);
            QVERIFY(qt.apply(AppLocale::de));
            QCOMPARE(qtCancel(), QStringLiteral("Abbrechen"));
        }
        // Leaving the scope destroyed the QtTranslations, which took the German catalogue out of
        // the application again.
        QCOMPARE(qtCancel(), QStringLiteral("Cancel"));
    }
};

QTEST_GUILESS_MAIN(TestQtTranslations)
#include "tst_qt_translations.moc"
