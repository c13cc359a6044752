/*
 * Tests the interface-language switcher. The first cases check how a language tag, or an ordered
 * list of preferred locales, picks English or German. The rest check how LocaleSettings follows a
 * locale source once useDeviceLocale has been called. A ControlledLoader stands in for the table
 * loader and returns futures that finish only when the test says so. Each case can then interleave
 * locale changes with unfinished loads and check three things: only the latest request takes
 * effect, English is shown until German has loaded, and failed or empty loads leave English and
 * are tried again. The last cases use the default loader, the platform source and the shared
 * instance.
 */
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "i18n/text_table.h"
#include "util/logger.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

using TablePromise = QPromise<std::shared_ptr<const Translations>>;

// A loader whose loads finish when the test says so.
struct ControlledLoader
{
    // Every locale the settings asked to load, in order. Cases count it to prove that a load was,
    // or was not, started.
    QList<AppLocale> requests;
    // The promise of each load, kept at the index of its request, so finish(index, ...) completes
    // exactly that load and no other.
    QList<std::shared_ptr<TablePromise>> pending;

    LocaleSettings::TableLoader loader()
    {
        // Captures this, so the ControlledLoader must outlive the LocaleSettings that holds the
        // returned loader. Each case declares it first for that reason.
        return [this](AppLocale locale) {
            requests.append(locale);
            auto promise = std::make_shared<TablePromise>();
            // Starting the promise makes the returned future a running one, so the settings see
            // the load as in progress until finish is called.
            promise->start();
            pending.append(promise);
            return promise->future();
        };
    }

    void finish(int index, AppLocale locale)
    {
        TablePromise &p = *pending.at(index);
        // The result is the real compiled-in table, so texts checked after a finish are the actual
        // texts of that language.
        p.addResult(std::shared_ptr<const Translations>(TextTable::fromResource(locale)));
        p.finish();
    }
};

// A key whose texts differ between the languages ("Cancel" and "Abbrechen"), used to tell which
// table is active.
const QString kCancelKey = QStringLiteral("common.cancel");

} // namespace

// Choosing the interface language, loading German on demand, applying only the most recent request,
// and following the platform's locale.
class TestLocaleSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The German rows show the accepted shape: a lower-case language, then optional parts such as
    // a script or a region, joined by - or _. So de-Latn-DE and de-419 give German, while deu, DE,
    // de-at, de_DE.UTF-8 and de-DE-x all give English.
    void languageTag_choosesTheLanguage_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<AppLocale>("expected");
        QTest::newRow("de-DE") << "de-DE" << AppLocale::de;
        QTest::newRow("de-AT") << "de-AT" << AppLocale::de;
        QTest::newRow("de") << "de" << AppLocale::de;
        QTest::newRow("de_CH") << "de_CH" << AppLocale::de;
        QTest::newRow("de-Latn-DE") << "de-Latn-DE" << AppLocale::de;
        QTest::newRow("de-419") << "de-419" << AppLocale::de;
        QTest::newRow("en-US") << "en-US" << AppLocale::en;
        QTest::newRow("en-GB") << "en-GB" << AppLocale::en;
        QTest::newRow("fr-FR") << "fr-FR" << AppLocale::en;
        QTest::newRow("pl") << "pl" << AppLocale::en;
        QTest::newRow("zh-Hans-CN") << "zh-Hans-CN" << AppLocale::en;
        // Three letters are not read as a language, although deu names German.
        QTest::newRow("three-letter language") << "deu" << AppLocale::en;
        // Tags outside the pattern choose English even when they name German.
        QTest::newRow("upper-case language") << "DE" << AppLocale::en;
        QTest::newRow("lower-case country") << "de-at" << AppLocale::en;
        QTest::newRow("with encoding") << "de_DE.UTF-8" << AppLocale::en;
        QTest::newRow("extra part") << "de-DE-x" << AppLocale::en;
        QTest::newRow("C") << "C" << AppLocale::en;
        QTest::newRow("empty") << "" << AppLocale::en;
    }

    void languageTag_choosesTheLanguage()
    {
        QFETCH(QString, tag);
        QFETCH(AppLocale, expected);
        QCOMPARE(AppLocaleUtils::fromLanguageTag(tag), expected);
    }

    void preferredLocales_firstOneCounts()
    {
        // An empty list has no first entry, so it gives English.
        QCOMPARE(AppLocaleUtils::fromPreferredLocales({}), AppLocale::en);
        QCOMPARE(AppLocaleUtils::fromPreferredLocales({QStringLiteral("de-AT"), QStringLiteral("en-US")}),
                 AppLocale::de);
        // Only the first entry decides: German further down the list does not win over French at
        // the front.
        QCOMPARE(AppLocaleUtils::fromPreferredLocales({QStringLiteral("fr-FR"), QStringLiteral("de-DE")}),
                 AppLocale::en);
        // The supported list holds English first and then German, as QLocale values.
        QCOMPARE(AppLocaleUtils::supportedPlatformLocales(),
                 (QList<QLocale> {QLocale(QStringLiteral("en")), QLocale(QStringLiteral("de"))}));
    }

    void englishDevice_neverLoadsGerman()
    {
        FixedLocaleSource source({QStringLiteral("en-US")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);

        // On an English device, useDeviceLocale returns English and starts following at once.
        QCOMPARE(settings.useDeviceLocale(), AppLocale::en);
        QCOMPARE(settings.currentLocale(), AppLocale::en);
        QVERIFY(settings.followsDeviceLocale());
        // English is served without the loader, so no request is made.
        QVERIFY(loads.requests.isEmpty());
        QVERIFY(!settings.isLoaded(AppLocale::de));
        // German asked for directly while not loaded answers from the English table.
        QCOMPARE(settings.translationsOf(AppLocale::de).locale(), AppLocale::en);
        QCOMPARE(settings.translationsOf(AppLocale::de).text(kCancelKey), QStringLiteral("Cancel"));
        // The language does not change on an English device, so no signal is sent.
        QCOMPARE(changed.count(), 0);
    }

    void germanDevice_showsEnglishUntilGermanHasLoaded()
    {
        FixedLocaleSource source({QStringLiteral("de-DE")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);

        QCOMPARE(settings.useDeviceLocale(), AppLocale::de);
        // useDeviceLocale starts exactly one German load at once and returns the wanted language,
        // while currentLocale stays English until that load ends.
        QCOMPARE(loads.requests, QList<AppLocale> {AppLocale::de});
        QVERIFY(settings.isLoading(AppLocale::de));
        QCOMPARE(settings.currentLocale(), AppLocale::en);
        // While German loads, translations() answers from the English table.
        QCOMPARE(settings.translations().text(kCancelKey), QStringLiteral("Cancel"));

        loads.finish(0, AppLocale::de);
        // The loaded table is applied through the event loop, so QTRY_COMPARE waits for the single
        // localeChanged signal, which carries de.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<AppLocale>(), AppLocale::de);
        QCOMPARE(settings.currentLocale(), AppLocale::de);
        QVERIFY(!settings.isLoading(AppLocale::de));
        QCOMPARE(settings.translations().text(kCancelKey), QStringLiteral("Abbrechen"));
        // The English table stays reachable by locale after the switch.
        QCOMPARE(settings.translationsOf(AppLocale::en).text(kCancelKey), QStringLiteral("Cancel"));
    }

    // A German load that finishes after the platform switched back to English leaves English.
    void slowGermanLoad_afterSwitchBackToEnglish_isNotApplied()
    {
        FixedLocaleSource source({QStringLiteral("en-US")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        // Following starts before the spy is made, so only the changes that come later are
        // counted.
        settings.useDeviceLocale();
        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);

        source.setPreferredLocales({QStringLiteral("de-DE")});
        // The load starts synchronously, inside setPreferredLocales.
        QCOMPARE(loads.requests.size(), 1);
        source.setPreferredLocales({QStringLiteral("en-GB")});
        // The load finishes only after en-GB has replaced the request that asked for it.
        loads.finish(0, AppLocale::de);
        QTRY_VERIFY(settings.isLoaded(AppLocale::de));
        // First wait until the table is stored, then a little longer, so a late apply would show
        // up in the spy before the count is checked.
        QTest::qWait(20);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(settings.currentLocale(), AppLocale::en);
        QCOMPARE(settings.translations().text(kCancelKey), QStringLiteral("Cancel"));

        // The table is kept: a later switch to German applies at once, without a second load.
        source.setPreferredLocales({QStringLiteral("de-AT")});
        // No waiting is needed: the table is already stored, so German is applied inside
        // setPreferredLocales.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings.currentLocale(), AppLocale::de);
        QCOMPARE(loads.requests.size(), 1);
    }

    // German, English, German again while the first load runs: one load, and German in the end.
    void germanAskedAgainWhileLoading_isAppliedByTheRunningLoad()
    {
        FixedLocaleSource source({QStringLiteral("de-DE")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
        settings.useDeviceLocale();
        source.setPreferredLocales({QStringLiteral("en-US")});
        // de-CH comes while the de-DE load still runs, so that load is reused and no second one
        // starts.
        source.setPreferredLocales({QStringLiteral("de-CH")});
        QCOMPARE(loads.requests.size(), 1);
        QCOMPARE(settings.currentLocale(), AppLocale::en);

        loads.finish(0, AppLocale::de);
        QTRY_COMPARE(settings.currentLocale(), AppLocale::de);
        // The step to English in between sent nothing, because English was already current; only
        // the German apply is counted.
        QCOMPARE(changed.count(), 1);
    }

    void switchBackToEnglish_isImmediate()
    {
        FixedLocaleSource source({QStringLiteral("de-DE")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        settings.useDeviceLocale();
        // Index 0 is the load that useDeviceLocale started.
        loads.finish(0, AppLocale::de);
        QTRY_COMPARE(settings.currentLocale(), AppLocale::de);

        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
        // Any preference that is not German switches to English at once, without a load and
        // without waiting.
        source.setPreferredLocales({QStringLiteral("fr-FR")});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<AppLocale>(), AppLocale::en);
        QCOMPARE(settings.translations().text(kCancelKey), QStringLiteral("Cancel"));
        source.setPreferredLocales({QStringLiteral("de-DE")});
        // German is stored from before, so switching back is just as immediate.
        QCOMPARE(settings.currentLocale(), AppLocale::de);
        // An empty list of preferred locales selects English.
        source.setPreferredLocales({});
        QCOMPARE(settings.currentLocale(), AppLocale::en);
        // Three changes: to English, to German, then to English again.
        QCOMPARE(changed.count(), 3);
    }

    void localeChanges_areIgnoredUntilFollowingStarts()
    {
        FixedLocaleSource source({QStringLiteral("en-US")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        // Constructing LocaleSettings alone does not follow the device.
        QVERIFY(!settings.followsDeviceLocale());
        source.setPreferredLocales({QStringLiteral("de-DE")});
        // Changes of the source neither start loads nor move the language until following starts.
        QVERIFY(loads.requests.isEmpty());
        QCOMPARE(settings.currentLocale(), AppLocale::en);
    }

    void failedLoad_keepsEnglish_logsTheError_andIsTriedAgain()
    {
        // The sink collects only critical messages. The list is read under the same mutex the sink
        // writes under.
        Logger::install(Logger::Level::debug, false);
        QStringList errors;
        QMutex mutex;
        Logger::setSink([&](QtMsgType type, const QString &line) {
            QMutexLocker lock(&mutex);
            if (type == QtCriticalMsg)
                errors.append(line);
        });

        FixedLocaleSource source({QStringLiteral("de-DE")});
        ControlledLoader loads;
        LocaleSettings settings(&source, loads.loader());
        QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
        settings.useDeviceLocale();
        // The first load fails with an exception carried by its future.
        loads.pending.at(0)->setException(std::make_exception_ptr(std::runtime_error("resource missing")));
        loads.pending.at(0)->finish();
        // Once German is no longer loading, the failure has been handled and logged, so the log
        // can be read.
        QTRY_VERIFY(!settings.isLoading(AppLocale::de));
        {
            QMutexLocker lock(&mutex);
            // The line names the locale code and the exception's message.
            QCOMPARE(
                errors,
                QStringList {QStringLiteral("Failed to load the texts of \"de\", error: resource missing")});
        }
        QCOMPARE(settings.currentLocale(), AppLocale::en);
        // A failed load stores no table.
        QVERIFY(!settings.isLoaded(AppLocale::de));
        QCOMPARE(changed.count(), 0);

        // A load that yields nothing is a failure too.
        source.setPreferredLocales({QStringLiteral("de-AT")});
        // Nothing of the failure is kept, so the next German request starts a second load.
        QCOMPARE(loads.requests.size(), 2);
        // Finishing without adding a result leaves the future empty.
        loads.pending.at(1)->finish();
        QTRY_VERIFY(!settings.isLoading(AppLocale::de));
        QCOMPARE(settings.currentLocale(), AppLocale::en);

        source.setPreferredLocales({QStringLiteral("de-DE")});
        // After two failures, a third request still starts a load, and this one succeeds.
        QCOMPARE(loads.requests.size(), 3);
        loads.finish(2, AppLocale::de);
        QTRY_COMPARE(settings.currentLocale(), AppLocale::de);
        // The sink is reset before the list and the mutex it captures go out of scope.
        Logger::setSink({});
        {
            QMutexLocker lock(&mutex);
            // Both failures were logged, including the empty one.
            QCOMPARE(errors.size(), 2);
        }
    }

    // The compiled-in German table, loaded on a worker thread.
    void defaultLoader_loadsTheCompiledGermanTable()
    {
        FixedLocaleSource source({QStringLiteral("de-DE")});
        // With no loader argument, the settings use their default loader.
        LocaleSettings settings(&source);
        settings.useDeviceLocale();
        QTRY_COMPARE(settings.currentLocale(), AppLocale::de);
        QCOMPARE(settings.translations().locale(), AppLocale::de);
        // A text only the real German table holds proves that table was loaded.
        QCOMPARE(settings.translations().text(u"screens.onboardingScreen.welcomePage.title"),
                 QStringLiteral("Willkommen bei Trovix"));
    }

    // The platform source reports Qt's locale change event on the application.
    void systemSource_reportsTheApplicationsLocaleChange()
    {
        SystemLocaleSource source;
        // The source reports exactly the UI languages of the system locale.
        QCOMPARE(source.preferredLocales(), QLocale::system().uiLanguages());
        QSignalSpy changed(&source, &LocaleSource::preferredLocalesChanged);
        QEvent event(QEvent::LocaleChange);
        // sendEvent delivers synchronously, so the count can be checked without waiting.
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toStringList(), QLocale::system().uiLanguages());
    }

    // The shared switcher: English from the start, texts of a given language by i18n::t.
    void sharedSwitcher_answersEnglishAndGermanOnceLoaded()
    {
        LocaleSettings &shared = LocaleSettings::instance();
        FixedLocaleSource source({QStringLiteral("en-US")});
        // The process-wide instance is pointed at a local source so the test can drive it.
        shared.setLocaleSource(&source);
        QCOMPARE(AppLocaleUtils::findDeviceLocale(), AppLocale::en);
        QCOMPARE(i18n::t(kCancelKey), QStringLiteral("Cancel"));
        // German asked for before it is loaded answers in English.
        QCOMPARE(i18n::t(AppLocale::de, kCancelKey), QStringLiteral("Cancel"));
        // A count of 2 picks the plural form of several.
        QCOMPARE(i18n::t(u"common.partner", {{QStringLiteral("n"), 2}}), QStringLiteral("Partners"));
        // An unknown key comes back as the key itself.
        QCOMPARE(i18n::t(u"no.such.key"), QStringLiteral("no.such.key"));

        source.setPreferredLocales({QStringLiteral("de-DE")});
        QCOMPARE(AppLocaleUtils::findDeviceLocale(), AppLocale::de);
        // The shared instance reports German at once; the texts follow once its load finishes.
        QCOMPARE(shared.useDeviceLocale(), AppLocale::de);
        QTRY_COMPARE(shared.currentLocale(), AppLocale::de);
        QCOMPARE(i18n::t(kCancelKey), QStringLiteral("Abbrechen"));
        QCOMPARE(i18n::t(AppLocale::en, kCancelKey), QStringLiteral("Cancel"));
        // The source is detached before it goes out of scope, so the shared instance keeps no
        // pointer to it.
        shared.setLocaleSource(nullptr);
    }
};

// Runs with a core application only; the cases need the event loop, not a GUI.
QTEST_GUILESS_MAIN(TestLocaleSettings)
#include "tst_locale_settings.moc"
