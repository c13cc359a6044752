/*
 * Checks the generated typed text tree against the key-path tables. One test compares the set of
 * paths the tree lists with the key paths of the English and German resource tables. Another calls
 * typed accessors, with and without arguments, on a German resource table and on the English
 * translations held by LocaleSettings, comparing each result to root->text() for the same key and
 * named parameter. The last installs a fixed locale source and shows that i18n::texts() follows
 * the current locale only after useDeviceLocale() is called.
 */
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "i18n/text_table.h"
#include "i18n/text_tree.h"

#include <QSet>
#include <QTest>

// The typed text tree generated from the English table reaches every key of both tables and gives
// the same texts as the key-path lookup.
class TestTextTree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sets must be equal, so a key missing from either table or extra in the tree fails;
    // duplicate paths collapse.
    void tree_reachesExactlyTheKeysOfBothTables()
    {
        QSet<QString> tree;
        // The paths are UTF-16 views, so their data and length are passed explicitly to build each
        // QString.
        for (std::u16string_view path : i18n::textTreeKeyPaths)
            tree.insert(QString::fromUtf16(path.data(), qsizetype(path.size())));
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            const auto table = TextTable::fromResource(locale);
            const QSet<QString> keys(table->keyPaths().begin(), table->keyPaths().end());
            QCOMPARE(tree, keys);
        }
    }

    void typedAccess_givesTheTextsOfTheLookup()
    {
        const auto de = TextTable::fromResource(AppLocale::de);
        // The static_cast gives both list elements the same pointer type, so the braced list has
        // one element type.
        for (const Translations *root : {static_cast<const Translations *>(de.get()),
                                         &LocaleSettings::instance().translationsOf(AppLocale::en)}) {
            const TextTree tree(*root);
            // partner is called with 2 and then 1 so that both plural forms are compared.
            QCOMPARE(tree.common().partner(2), root->text(u"common.partner", {{QStringLiteral("n"), 2}}));
            QCOMPARE(tree.common().partner(1), root->text(u"common.partner", {{QStringLiteral("n"), 1}}));
            QCOMPARE(tree.common().export_().figure(4),
                     root->text(u"common.export.figure", {{QStringLiteral("nr"), 4}}));
            QCOMPARE(tree.common().export_().time(), root->text(u"common.export.time"));
            QCOMPARE(tree.common().delete_(), root->text(u"common.delete"));
            QCOMPARE(tree.widgets().imagePickField().or_(), root->text(u"widgets.imagePickField.or"));
            QCOMPARE(tree.screens().measurementSeriesScreen().selectAll(),
                     root->text(u"screens.measurementSeriesScreen.selectAll"));
            QCOMPARE(tree.screens().measurementSeriesScreen().logs(7),
                     root->text(u"screens.measurementSeriesScreen.logs", {{QStringLiteral("n"), 7}}));
            QCOMPARE(tree.screens().measurementSeriesScreen().connectingTo(QStringLiteral("HM-7")),
                     root->text(u"screens.measurementSeriesScreen.connectingTo",
                                {{QStringLiteral("deviceName"), QStringLiteral("HM-7")}}));
            QCOMPARE(tree.screens().userManagementScreen().roles().user(),
                     root->text(u"screens.userManagementScreen.roles.user"));
            QCOMPARE(tree.dialogs().measurementEditDialog().unsupportedMimeTypeError(QStringLiteral("png")),
                     root->text(u"dialogs.measurementEditDialog.unsupportedMimeTypeError",
                                {{QStringLiteral("supportedFileTypes"), QStringLiteral("png")}}));
        }
        // Literal expectations catch the case where the tree and the lookup are wrong in the same
        // way; with n = 3 the count is inserted into the text.
        QCOMPARE(TextTree(*de).common().partner(2), QStringLiteral("Partner"));
        QCOMPARE(TextTree(*de).dialogs().bluetoothSourceDialog().nrDiscoveredDevices(3),
                 QStringLiteral("3 Geräte gefunden"));
    }

    void texts_followTheCurrentLanguage()
    {
        LocaleSettings &shared = LocaleSettings::instance();
        FixedLocaleSource source({QStringLiteral("de-DE")});
        shared.setLocaleSource(&source);
        // Setting the source alone does not switch the language, so the current locale still gives
        // the English text.
        QCOMPARE(i18n::texts().common().cancel(), QStringLiteral("Cancel"));
        QCOMPARE(i18n::texts(AppLocale::de).common().cancel(), QStringLiteral("Cancel"));
        shared.useDeviceLocale();
        // QTRY_COMPARE polls, so the switch may arrive through the event loop rather than at once.
        QTRY_COMPARE(shared.currentLocale(), AppLocale::de);
        QCOMPARE(i18n::texts().common().cancel(), QStringLiteral("Abbrechen"));
        QCOMPARE(i18n::texts(AppLocale::en).common().cancel(), QStringLiteral("Cancel"));
        // The shared singleton must not keep a pointer to the stack-local source after the test
        // returns.
        shared.setLocaleSource(nullptr);
    }
};

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestTextTree)
#include "tst_text_tree.moc"
