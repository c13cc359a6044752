/*
 * Tests the compiled-in English and German text tables and the JSON reader behind them. Both
 * tables are loaded once in initTestCase, and every case shares them through table(). The cases
 * cover four areas: matching key paths, parameters and plural flags between the languages; key
 * counts per group; lookups that fill named parameters and choose the zero, one or other plural
 * form; and the refusal of absent paths and malformed JSON. A refusal must come with a message
 * saying what is wrong.
 */
#include "i18n/strings.h"
#include "i18n/text_table.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <memory>

// The compiled-in tables: the same keys and parameters in both languages, lookups with parameters
// and plurals, and unknown paths.
class TestTextTables : public QObject
{
    Q_OBJECT

private:
    // Filled once in initTestCase and read by every case. They point to const tables, so no case
    // can change what another one sees.
    std::shared_ptr<const TextTable> m_en;
    std::shared_ptr<const TextTable> m_de;

    // Any locale other than de gives the English table.
    const TextTable &table(AppLocale locale) const { return locale == AppLocale::de ? *m_de : *m_en; }

private Q_SLOTS:
    void initTestCase()
    {
        m_en = TextTable::fromResource(AppLocale::en);
        m_de = TextTable::fromResource(AppLocale::de);
        // Each table reports the locale it was built from.
        QCOMPARE(m_en->locale(), AppLocale::en);
        QCOMPARE(m_de->locale(), AppLocale::de);
    }

    void bothLanguages_holdTheSameKeyPathsInTheSameOrder()
    {
        // The key count is pinned, so adding or removing a text fails here until this number is
        // updated.
        QCOMPARE(m_en->keyPaths().size(), 353);
        // A set built from the paths keeps the same size only if no path occurs twice.
        QCOMPARE(QSet<QString>(m_en->keyPaths().begin(), m_en->keyPaths().end()).size(), 353);
        // On a mismatch, first every path missing on either side is named, so the failure says
        // which key is wrong.
        if (m_en->keyPaths() != m_de->keyPaths()) {
            const QStringList &en = m_en->keyPaths();
            const QStringList &de = m_de->keyPaths();
            for (const QString &k : en)
                QVERIFY2(de.contains(k), qPrintable(QStringLiteral("missing in German: ") + k));
            for (const QString &k : de)
                QVERIFY2(en.contains(k), qPrintable(QStringLiteral("missing in English: ") + k));
            // Reached only when every path is present on both sides, so only the order can differ.
            QFAIL("the key paths are in a different order");
        }
    }

    void bothLanguages_takeTheSameParameters()
    {
        int parameterised = 0;
        for (const QString &key : m_en->keyPaths()) {
            QStringList en = m_en->parameters(key);
            QStringList de = m_de->parameters(key);
            // Parameters are compared as sets, so a text may use them in a different order in each
            // language.
            en.sort();
            de.sort();
            QVERIFY2(en == de, qPrintable(key + QStringLiteral(": ") + en.join(u',') + u'/' + de.join(u',')));
            // A key that is plural in one language must be plural in the other.
            QCOMPARE(m_de->isPlural(key), m_en->isPlural(key));
            if (!en.isEmpty())
                ++parameterised;
        }
        // Counts the keys, in English order, that take at least one parameter.
        QCOMPARE(parameterised, 22);
    }

    // Direct texts per group, as the text tree is laid out.
    void groups_holdTheirKeys_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("texts");
        // Only the keys directly under a group count, not those of its subgroups. So common holds
        // 46 texts of its own besides the 28 in common.export.
        const QList<std::pair<const char *, int>> groups = {
            {"common", 46},
            {"common.export", 28},
            {"screens.loginScreen", 14},
            {"screens.measurementSeriesScreen", 76},
            {"screens.chartScreen", 3},
            {"screens.settingScreen", 6},
            {"screens.userManagementScreen", 8},
            {"screens.userManagementScreen.roles", 2},
            {"screens.partnerScreen", 8},
            {"screens.onboardingScreen", 6},
            {"screens.onboardingScreen.welcomePage", 2},
            {"screens.onboardingScreen.getStartedPage", 2},
            {"dialogs.sourceSelectionDialog", 2},
            {"dialogs.serialSourceDialog", 2},
            {"dialogs.bluetoothSourceDialog", 8},
            {"dialogs.bluetoothConfirmationDialog", 1},
            {"dialogs.backendSourceDialog", 7},
            {"dialogs.backendUploadDialog", 3},
            {"dialogs.measurementFilterDialog", 3},
            {"dialogs.measurementColumnConfigurationDialog", 5},
            {"dialogs.measurementEditDialog", 9},
            {"dialogs.addUserDialog", 1},
            {"dialogs.updateUserDialog", 1},
            {"dialogs.addPartnerDialog", 1},
            {"dialogs.editPartnerDialog", 3},
            {"dialogs.chartAxesConfigurationDialog", 9},
            {"dialogs.measurementExportDialog", 13},
            {"dialogs.measurementSeriesIntegrationStrategyDialog", 2},
            {"dialogs.backendUploadStrategyDialog", 2},
            {"widgets.serialSourceForm", 15},
            {"widgets.userForm", 13},
            {"widgets.userForm.roleOptions", 2},
            {"widgets.partnerForm", 8},
            {"widgets.imagePickField", 5},
            {"widgets.customNetworkImage", 2},
            {"widgets.tapableImage", 1},
        };
        for (const auto &[group, texts] : groups)
            QTest::newRow(group) << QString::fromLatin1(group) << texts;
    }

    void groups_holdTheirKeys()
    {
        QFETCH(QString, group);
        QFETCH(int, texts);
        const QString prefix = group + u'.';
        int direct = 0;
        for (const QString &key : m_en->keyPaths()) {
            // A key counts when it starts with the group and a dot and has no further dot after
            // that prefix. For group common, common.cancel counts, but common.export.figure does
            // not.
            if (key.startsWith(prefix) && !QStringView(key).mid(prefix.size()).contains(u'.'))
                ++direct;
        }
        QCOMPARE(direct, texts);
    }

    void onboarding_hasTwelvePagesWithTitleAndDescription()
    {
        const QStringList pages = {QStringLiteral("welcomePage"),
                                   QStringLiteral("connectDevicePage"),
                                   QStringLiteral("loadMeasurementsPage"),
                                   QStringLiteral("viewAndOrganizeMeasurementsPage"),
                                   QStringLiteral("editMeasurementsPage"),
                                   QStringLiteral("plotMeasurementsPage"),
                                   QStringLiteral("exportMeasurementsPage"),
                                   QStringLiteral("loginPage"),
                                   QStringLiteral("uploadMeasurementsPage"),
                                   QStringLiteral("cloudSourcePage"),
                                   QStringLiteral("partnerManagementPage"),
                                   QStringLiteral("getStartedPage")};
        // Each of the twelve pages needs a title and a description in both languages.
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            for (const QString &page : pages) {
                for (const char *key : {"title", "description"}) {
                    const QString path
                        = QStringLiteral("screens.onboardingScreen.%1.%2").arg(page, QLatin1String(key));
                    const auto text = table(locale).lookup(path);
                    // lookup gives an empty optional for an unknown path, so this fails both for a
                    // missing text and for an empty one.
                    QVERIFY2(text && !text->isEmpty(), qPrintable(path));
                }
            }
        }
    }

    void everyKey_hasANonEmptyText()
    {
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            for (const QString &key : table(locale).keyPaths()) {
                // Looking each key up with n=1 and with n=2 checks both forms of plural keys.
                // Other keys ignore the extra n, as an unknown parameter is ignored.
                const auto one = table(locale).lookup(key, {{QStringLiteral("n"), 1}});
                const auto other = table(locale).lookup(key, {{QStringLiteral("n"), 2}});
                // trimmed() makes a text of only whitespace fail as well.
                QVERIFY2(one && !one->trimmed().isEmpty() && other && !other->trimmed().isEmpty(),
                         qPrintable(key));
            }
        }
    }

    void lookup_fillsParametersAndPlurals_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("path");
        QTest::addColumn<TextParams>("params");
        QTest::addColumn<QString>("expected");
        // Most plural rows pass nothing but a count named n.
        const auto n = [](int count) { return TextParams {{QStringLiteral("n"), count}}; };
        const auto device = TextParams {{QStringLiteral("deviceName"), QStringLiteral("HM-7 #12")}};
        const AppLocale en = AppLocale::en;
        const AppLocale de = AppLocale::de;

        QTest::newRow("partner en 2") << en << "common.partner" << n(2) << "Partners";
        // German uses the same word for one partner and for several, so both counts give Partner.
        QTest::newRow("partner de 2") << de << "common.partner" << n(2) << "Partner";
        QTest::newRow("partner en 1") << en << "common.partner" << n(1) << "Partner";
        QTest::newRow("partner de 1") << de << "common.partner" << n(1) << "Partner";
        // A count of 0 takes the form for several here: 0 logs.
        QTest::newRow("logs en 0") << en << "screens.measurementSeriesScreen.logs" << n(0) << "0 logs";
        QTest::newRow("logs en 1") << en << "screens.measurementSeriesScreen.logs" << n(1) << "1 log";
        QTest::newRow("logs en 7") << en << "screens.measurementSeriesScreen.logs" << n(7) << "7 logs";
        QTest::newRow("logs de 0") << de << "screens.measurementSeriesScreen.logs" << n(0) << "0 Logs";
        QTest::newRow("logs de 1") << de << "screens.measurementSeriesScreen.logs" << n(1) << "1 Log";
        QTest::newRow("logs de 7") << de << "screens.measurementSeriesScreen.logs" << n(7) << "7 Logs";
        // A negative count takes the form for several as well: -1 gives -1 logs.
        QTest::newRow("logs en -1") << en << "screens.measurementSeriesScreen.logs" << n(-1) << "-1 logs";
        // A floating count of 1.0 counts as one and is printed as 1, not 1.0.
        QTest::newRow("logs en 1.0") << en << "screens.measurementSeriesScreen.logs"
                                     << TextParams {{QStringLiteral("n"), 1.0}} << "1 log";
        QTest::newRow("figure en") << en << "common.export.figure" << TextParams {{QStringLiteral("nr"), 3}}
                                   << "Fig. 3";
        QTest::newRow("figure de") << de << "common.export.figure" << TextParams {{QStringLiteral("nr"), 12}}
                                   << "Abb. 12";
        QTest::newRow("connected en") << en << "screens.measurementSeriesScreen.successfullyConnectedTo"
                                      << device << "Connection to HM-7 #12 was successfully established.";
        QTest::newRow("connected de") << de << "screens.measurementSeriesScreen.successfullyConnectedTo"
                                      << device << "Verbindung mit HM-7 #12 wurde erfolgreich aufgebaut.";
        QTest::newRow("connecting en")
            << en << "screens.measurementSeriesScreen.connectingTo" << device << "Connecting to HM-7 #12...";
        QTest::newRow("replug de")
            << de << "screens.measurementSeriesScreen.failedToConnectToWithReplugInfo" << device
            << "Verbindung mit HM-7 #12 konnte nicht aufgebaut werden. Versuchen Sie, das "
               "Kabel erneut einzustecken.";
        QTest::newRow("lost en") << en << "screens.measurementSeriesScreen.unexpectedConnectionLoss" << device
                                 << "The connection to HM-7 #12 was unexpectedly lost.";
        // The count here has its own name instead of n, and it still fills the text: Found 4
        // devices.
        QTest::newRow("devices en") << en << "dialogs.bluetoothSourceDialog.nrDiscoveredDevices"
                                    << TextParams {{QStringLiteral("nrDiscoveredDevices"), 4}}
                                    << "Found 4 devices";
        QTest::newRow("devices de") << de << "dialogs.bluetoothSourceDialog.nrDiscoveredDevices"
                                    << TextParams {{QStringLiteral("nrDiscoveredDevices"), 4}}
                                    << "4 Geräte gefunden";
        QTest::newRow("pair de") << de << "dialogs.bluetoothConfirmationDialog.subtitle" << device
                                 << "Das Gerät HM-7 #12 möchte sich verbinden.";
        // The same key gives the form for one or for several by the value of n: 1 measurement, 25
        // measurements.
        QTest::newRow("upload count en") << en << "dialogs.backendUploadDialog.nrMeasurements"
                                         << TextParams {{QStringLiteral("n"), 25}} << "25 measurements";
        QTest::newRow("upload count one en") << en << "dialogs.backendUploadDialog.nrMeasurements"
                                             << TextParams {{QStringLiteral("n"), 1}} << "1 measurement";
        QTest::newRow("upload count one de") << de << "dialogs.backendUploadDialog.nrMeasurements"
                                             << TextParams {{QStringLiteral("n"), 1}} << "1 Messung";
        QTest::newRow("upload count de") << de << "dialogs.backendUploadDialog.nrMeasurements"
                                         << TextParams {{QStringLiteral("n"), 2}} << "2 Messungen";
        QTest::newRow("image size de")
            << de << "dialogs.measurementEditDialog.maxImageSizeExceededError"
            << TextParams {{QStringLiteral("maxImageSizeInMb"), 5}} << "Die maximale Bildgröße beträgt 5 MB.";
        QTest::newRow("mime types en")
            << en << "dialogs.measurementEditDialog.unsupportedMimeTypeError"
            << TextParams {{QStringLiteral("supportedFileTypes"), QStringLiteral("jpg, png")}}
            << "Valid image formats are: jpg, png";
        // A value that looks like a parameter is inserted as it is, not filled again.
        QTest::newRow("value with braces")
            << en << "screens.measurementSeriesScreen.connectingTo"
            << TextParams {{QStringLiteral("deviceName"), QStringLiteral("{deviceName}")}}
            << "Connecting to {deviceName}...";
        // A missing parameter stays visible as written; an unknown one is ignored.
        QTest::newRow("missing parameter")
            << en << "screens.measurementSeriesScreen.connectingTo"
            << TextParams {{QStringLiteral("other"), 1}} << "Connecting to {deviceName}...";
        // With no count given, the plural text falls back to its form for several.
        QTest::newRow("plural without count") << en << "common.partner" << TextParams() << "Partners";
        QTest::newRow("welcome en") << en << "screens.onboardingScreen.welcomePage.title" << TextParams()
                                    << "Welcome to Trovix";
        QTest::newRow("welcome de") << de << "screens.onboardingScreen.welcomePage.title" << TextParams()
                                    << "Willkommen bei Trovix";
        // An embedded newline and quotes come through unchanged.
        QTest::newRow("login description en")
            << en << "screens.loginScreen.loginDescription" << TextParams()
            << "Please sign in\nYou will be redirected automatically. If not, please click on \"Login\"";
        QTest::newRow("login description de") << de << "screens.loginScreen.loginDescription" << TextParams()
                                              << "Bitte melden Sie sich an\nSie werden automatisch zum Login "
                                                 "weitergeleitet. Falls nicht, wählen Sie bitte \"Login\"";
        QTest::newRow("average moisture de")
            << de << "screens.measurementSeriesScreen.avgMoisture" << TextParams() << "⌀ Feuchte";
        QTest::newRow("average atro de")
            << de << "screens.measurementSeriesScreen.avgAtro" << TextParams() << "⌀ Atro/Heizwert";
        QTest::newRow("get started en")
            << en << "screens.onboardingScreen.getStartedPage.description" << TextParams()
            << "You’re ready to go! Start collecting, enhancing, and sharing your "
               "measurements with ease. You can always revisit this introduction anytime.";
        QTest::newRow("cloud en") << en << "common.cloud" << TextParams() << "Cloud Storage";
        QTest::newRow("cloud de") << de << "common.cloud" << TextParams() << "Cloud";
        QTest::newRow("export time de") << de << "common.export.time" << TextParams() << "Uhrzeit";
        QTest::newRow("export timestamp de") << de << "common.export.timestamp" << TextParams() << "Zeit";
        QTest::newRow("cancel de") << de << "common.cancel" << TextParams() << "Abbrechen";
        QTest::newRow("ok de") << de << "common.ok" << TextParams() << "Ok";
        QTest::newRow("logged in de") << de << "screens.measurementSeriesScreen.mustBeLoggedIn"
                                      << TextParams() << "Sie müssen sich zuerst anmelden.";
        QTest::newRow("manual logs de") << de << "screens.measurementSeriesScreen.loadAllManualLogs"
                                        << TextParams() << "Alle manuellen Logs laden";
        QTest::newRow("upload error de")
            << de << "screens.measurementSeriesScreen.measurementSeriesUploadError" << TextParams()
            << "Es ist ein Fehler beim Hochladen der Messreihe aufgetreten.";
        QTest::newRow("no series de") << de << "dialogs.backendSourceDialog.noMeasurementSeriesAvailable"
                                      << TextParams() << "Keine Messreihen vorhanden.";
        // The one German text in the informal address; the check on the formal address skips this
        // key.
        QTest::newRow("login error de")
            << de << "screens.loginScreen.loginError" << TextParams()
            << "Es ist ein unerwarteter Fehler aufgetreten, bitte versuche es erneut.";
    }

    void lookup_fillsParametersAndPlurals()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, path);
        QFETCH(TextParams, params);
        QFETCH(QString, expected);
        // lookup and text must agree whenever the path exists.
        QCOMPARE(table(locale).lookup(path, params), std::optional<QString>(expected));
        QCOMPARE(table(locale).text(path, params), expected);
    }

    void introductionDashes_differByLanguage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("welcome") << "welcomePage";
        QTest::newRow("connect") << "connectDevicePage";
        QTest::newRow("edit") << "editMeasurementsPage";
    }

    void introductionDashes_differByLanguage()
    {
        QFETCH(QString, page);
        // The path is built from the row's page, so welcomePage gives
        // screens.onboardingScreen.welcomePage.description.
        const QString path = QStringLiteral("screens.onboardingScreen.%1.description").arg(page);
        // value() requires the description to exist; a missing one throws std::bad_optional_access
        // and fails the case.
        const QString en = m_en->lookup(path).value();
        const QString de = m_de->lookup(path).value();
        // English descriptions use the em dash U+2014 and never the en dash U+2013; German ones
        // are the other way round.
        QVERIFY(en.contains(QChar(0x2014)) && !en.contains(QChar(0x2013)));
        QVERIFY(de.contains(QChar(0x2013)) && !de.contains(QChar(0x2014)));
    }

    void averageColumns_startWithTheDiameterSignInGerman()
    {
        for (const char *key : {"avgMoisture", "avgTemperature", "avgBulk", "avgAtro"}) {
            const QString de
                = m_de->lookup(QStringLiteral("screens.measurementSeriesScreen.") + QLatin1String(key))
                      .value();
            // The German text must begin with the sign U+2300 and a space.
            QVERIFY2(de.startsWith(QStringLiteral("\u2300 ")), qPrintable(de));
        }
    }

    // The German texts address the user formally, except the login error, whose text is given
    // in the informal form.
    void germanTexts_neverUseTheInformalAddress()
    {
        // Matches whole words only and ignores case. UseUnicodePropertiesOption lets \b count ä as
        // a letter, so wähle is matched as one word.
        static const QRegularExpression informal(
            QStringLiteral("\\b(du|dich|dir|dein\\w*|versuche|wähle|klicke|melde dich)\\b"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        for (const QString &key : m_de->keyPaths()) {
            const QString text = m_de->lookup(key).value();
            if (key == u"screens.loginScreen.loginError") {
                continue;
            }
            // The failure message shows the key and its full text.
            QVERIFY2(!informal.match(text).hasMatch(), qPrintable(key + QStringLiteral(": ") + text));
        }
    }

    void unknownPaths_areAbsent_data()
    {
        QTest::addColumn<QString>("path");
        // A group path names no text, so it is absent just like an unknown one.
        QTest::newRow("group") << "common.export";
        QTest::newRow("top-level group") << "screens";
        QTest::newRow("page group") << "screens.onboardingScreen.welcomePage";
        QTest::newRow("other case") << "common.Cancel";
        QTest::newRow("other case of group") << "Common.cancel";
        // The (plural) marker belongs only to the JSON key and is not part of the path.
        QTest::newRow("plural marker") << "common.partner(plural)";
        // Plural forms are chosen by the count and cannot be reached as sub-paths.
        QTest::newRow("plural form") << "common.partner.one";
        QTest::newRow("trailing dot") << "common.cancel.";
        QTest::newRow("leading space") << " common.cancel";
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "common.nothing";
    }

    void unknownPaths_areAbsent()
    {
        QFETCH(QString, path);
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            QCOMPARE(table(locale).lookup(path), std::nullopt);
            // For an absent path, text falls back to the path itself.
            QCOMPARE(table(locale).text(path), path);
        }
    }

    void malformedTables_areRefusedWithWhatIsWrong_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        // Truncated JSON is refused before any structure is checked, so only the common beginning
        // of the message is asserted.
        QTest::newRow("not json") << QByteArray("{\"a\": ") << "Invalid text table \"de\": ";
        QTest::newRow("not an object") << QByteArray("[\"a\"]") << "a group must be an object";
        // The message names the dotted path of the key that holds the wrong value.
        QTest::newRow("number text") << QByteArray(R"j({"common": {"ok": 1}})j")
                                     << "at \"common.ok\": a text must be a string";
        QTest::newRow("bad key name")
            << QByteArray(R"j({"common": {"o k": "Ok"}})j") << "\"o k\" is not a key name";
        // A dot inside a key name is refused, because dots separate the levels of a path.
        QTest::newRow("dotted key name")
            << QByteArray(R"j({"common.ok": "Ok"})j") << "\"common.ok\" is not a key name";
        // A plural text with only the form other is refused; both one and other are required.
        QTest::newRow("plural without one")
            << QByteArray(R"j({"common": {"partner(plural)": {"other": "Partners"}}})j")
            << "at \"common.partner\": a plural text needs the forms one and other";
        // few is refused as a plural form, even when one and other are both given.
        QTest::newRow("unknown plural form")
            << QByteArray(R"j({"common": {"partner(plural)": {"one": "a", "other": "b", "few": "c"}}})j")
            << "unknown plural form \"few\"";
        QTest::newRow("plural not object")
            << QByteArray(R"j({"x(plural)": "a"})j") << "must be an object of forms";
        // A plain key and a plural key of the same name clash, because both give the path a.
        QTest::newRow("twice") << QByteArray(R"j({"a": "x", "a(plural)": {"one": "a", "other": "b"}})j")
                               << "at \"a\": the key is given twice";
    }

    void malformedTables_areRefusedWithWhatIsWrong()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        try {
            // The reader throws std::runtime_error; reaching the next line means the table was
            // taken.
            TextTable::fromJson(AppLocale::de, json);
            QFAIL("the table was accepted");
        } catch (const std::runtime_error &e) {
            const QString what = QString::fromUtf8(e.what());
            // Every message starts with the table's locale and then states the particular reason.
            QVERIFY2(what.startsWith(QStringLiteral("Invalid text table \"de\"")), qPrintable(what));
            QVERIFY2(what.contains(message), qPrintable(what));
        }
    }

    void pluralZeroForm_isUsedOnlyWhereDefined()
    {
        // A table built directly from JSON, with a zero form beside one and other.
        const auto table = TextTable::fromJson(
            AppLocale::en, R"j({"n(plural)": {"zero": "none", "one": "{n} item", "other": "{n} items"}})j");
        // Where a zero form is given, n=0 uses it: none instead of 0 items.
        QCOMPARE(table->text(u"n", {{QStringLiteral("n"), 0}}), QStringLiteral("none"));
        QCOMPARE(table->text(u"n", {{QStringLiteral("n"), 1}}), QStringLiteral("1 item"));
        QCOMPARE(table->text(u"n", {{QStringLiteral("n"), 2}}), QStringLiteral("2 items"));
        // n is listed once, although it appears in two forms and not in the zero form.
        QCOMPARE(table->parameters(u"n"), QStringList {QStringLiteral("n")});
    }
};

// Runs with a core application only, as the tables need no GUI.
QTEST_GUILESS_MAIN(TestTextTables)
#include "tst_text_tables.moc"
