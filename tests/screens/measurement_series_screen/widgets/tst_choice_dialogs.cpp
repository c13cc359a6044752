/*
 * Tests the four dialogs of the measurement series screen that ask the user for a choice: the
 * source picker, the replace/merge and upload strategy choices, and the cloud upload name form.
 * Every dialog is checked in two ways. First it is built directly so its labels and rows can be
 * read. Then it is opened through its static ask() coroutine, which runs detached via collect()
 * into a shared ChoiceAnswer and is driven by clicks or keys on the dialog that waitForDialog
 * returns. A tapped row or Apply yields a value, and Cancel or Escape yields an empty optional.
 */
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Runs an ask() coroutine and keeps its answer.
template<typename T> struct ChoiceAnswer
{
    // Set only after the awaited task has resumed, so tests poll this flag; value alone cannot
    // tell a cancel from a dialog that is still open, because it is empty in both cases.
    bool done = false;
    // Empty when the dialog was dismissed, otherwise the chosen or entered value.
    std::optional<T> value;
};

// Awaits an ask() task and stores its result. The answer is passed by shared_ptr and copied into
// the coroutine frame, so both the test and the running coroutine hold it.
template<typename T>
QCoro::Task<> collect(QCoro::Task<std::optional<T>> task, std::shared_ptr<ChoiceAnswer<T>> answer)
{
    // Assigned before done is set, so by the time QTRY_VERIFY(answer->done) passes, the value is
    // already in place.
    answer->value = co_await std::move(task);
    answer->done = true;
}

// Collects each row's label in the dialog's row order, so a comparison checks both the texts and
// their sequence.
QStringList rowTexts(const ChoiceDialog &dialog)
{
    QStringList texts;
    for (ChoiceRow *row : dialog.rows()) {
        texts << row->text();
    }
    return texts;
}
} // namespace

class TestChoiceDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initEnvironment(); }

    // Three orderings of the Source list. The expected texts follow the given order, so the dialog
    // must not sort its rows. Backend is labelled Cloud Storage.
    void sourceDialog_listsGivenSourcesInOrder_data()
    {
        QTest::addColumn<QList<Source>>("sources");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("screen's order") << QList<Source> {Source::bluetooth, Source::serial, Source::backend}
                                        << QStringList {"Bluetooth", "Serial", "Cloud Storage"};
        QTest::newRow("one source") << QList<Source> {Source::serial} << QStringList {"Serial"};
        QTest::newRow("other order") << QList<Source> {Source::backend, Source::bluetooth}
                                     << QStringList {"Cloud Storage", "Bluetooth"};
    }
    // Besides checking texts and order, every row must carry an arrow, unlike the integration
    // dialog, whose first row is checked to have none.
    void sourceDialog_listsGivenSourcesInOrder()
    {
        QFETCH(QList<Source>, sources);
        QFETCH(QStringList, texts);
        // Built without a parent and never shown, which is enough for reading its labels and rows.
        SourceSelectionDialog dialog(sources);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Select source"));
        QCOMPARE(dialog.subtitleLabel()->text(), QStringLiteral("Select a source from the list."));
        QCOMPARE(rowTexts(dialog), texts);
        for (ChoiceRow *row : dialog.rows()) {
            QVERIFY(row->hasArrow());
        }
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    }

    // Row 1 of bluetooth, serial, backend is serial, so the answer must be Source::serial. A
    // second run with a single source is then cancelled to check the empty result.
    void sourceDialog_answersTappedRowOrNothing()
    {
        QWidget parent;
        parent.show();
        auto answer = std::make_shared<ChoiceAnswer<Source>>();
        // runDetached starts the coroutine without blocking, so the test goes on while ask() waits
        // for input.
        runDetached(
            collect(SourceSelectionDialog::ask(&parent, {Source::bluetooth, Source::serial, Source::backend}),
                    answer));
        SourceSelectionDialog *dialog = waitForDialog<SourceSelectionDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->rows().at(1), Qt::LeftButton);
        // Spins the event loop until the coroutine has resumed after the click.
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->value, std::optional<Source>(Source::serial));

        // A fresh answer object, so the first run's done flag cannot satisfy the next wait.
        answer = std::make_shared<ChoiceAnswer<Source>>();
        runDetached(collect(SourceSelectionDialog::ask(&parent, {Source::serial}), answer));
        dialog = waitForDialog<SourceSelectionDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->done);
        // Cancel must still finish the task, with done set but no value.
        QVERIFY(!answer->value);
    }

    // Rows come as Replace then Merge, so clicking row 1 must answer merge.
    void integrationDialog_replaceThenMerge()
    {
        QWidget parent;
        parent.show();
        // probe is only inspected and saved as a screenshot; the answer comes from the separate
        // dialog that ask() opens.
        MeasurementSeriesIntegrationStrategyDialog probe;
        QCOMPARE(rowTexts(probe), (QStringList {"Replace", "Merge"}));
        QVERIFY(!probe.rows().first()->hasArrow());
        QCOMPARE(probe.titleLabel()->text(), QStringLiteral("Existing measurement series found"));
        saveScreenshot(&probe, QStringLiteral("dialog_integration_strategy_en"));

        auto answer = std::make_shared<ChoiceAnswer<MeasurementSeriesIntegrationStrategy>>();
        runDetached(collect(MeasurementSeriesIntegrationStrategyDialog::ask(&parent), answer));
        auto *dialog = waitForDialog<MeasurementSeriesIntegrationStrategyDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->rows().at(1), Qt::LeftButton);
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->value, std::optional(MeasurementSeriesIntegrationStrategy::merge));
    }

    // The upload strategy dialog shares the integration dialog's title and subtitle but has its
    // own row texts, and Escape must close it without an answer.
    void uploadStrategyDialog_sameTextsAsIntegrationDialog()
    {
        QWidget parent;
        parent.show();
        BackendUploadStrategyDialog probe;
        MeasurementSeriesIntegrationStrategyDialog integration;
        QCOMPARE(probe.titleLabel()->text(), integration.titleLabel()->text());
        QCOMPARE(probe.subtitleLabel()->text(), integration.subtitleLabel()->text());
        QCOMPARE(rowTexts(probe), (QStringList {"Create new", "Update existing"}));
        saveScreenshot(&probe, QStringLiteral("dialog_upload_strategy_en"));

        auto answer = std::make_shared<ChoiceAnswer<BackendUploadStrategy>>();
        runDetached(collect(BackendUploadStrategyDialog::ask(&parent), answer));
        auto *dialog = waitForDialog<BackendUploadStrategyDialog>();
        QVERIFY(dialog);
        // Escape is sent to the dialog itself rather than to a row and counts as a cancel.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(answer->done);
        QVERIFY(!answer->value);
    }

    // A set name is kept, a missing name gets a default, and an empty but present name stays empty
    // instead of falling back to the default.
    void uploadDialog_initialName_data()
    {
        QTest::addColumn<std::optional<QString>>("seriesName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named series")
            << std::optional<QString>(QStringLiteral("Attic")) << QStringLiteral("Attic");
        // For sampleSeries(2) without a name, the test expects the default SN0 Pin.
        QTest::newRow("without name") << std::optional<QString>() << QStringLiteral("SN0 Pin");
        QTest::newRow("empty name kept") << std::optional<QString>(QString()) << QString();
    }
    void uploadDialog_initialName()
    {
        QFETCH(std::optional<QString>, seriesName);
        QFETCH(QString, expected);
        MeasurementSeries series = sampleSeries(2);
        series.name = seriesName;
        BackendUploadDialog dialog(new FormState, series);
        QCOMPARE(dialog.nameInput()->lineEdit()->text(), expected);
        QCOMPARE(dialog.nameInput()->labelWidget()->text(), QStringLiteral("Name"));
    }

    // Singular and plural wording: a count of 1 gives measurement, a count of 3 gives
    // measurements.
    void uploadDialog_countsEveryMeasurementOfTheSeries_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << QStringLiteral("1 measurement");
        QTest::newRow("three") << 3 << QStringLiteral("3 measurements");
    }
    void uploadDialog_countsEveryMeasurementOfTheSeries()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        // A null FormState is passed here; the dialog still builds its title and count labels.
        BackendUploadDialog dialog(nullptr, sampleSeries(count));
        QCOMPARE(dialog.countLabel()->text(), text);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Cloud upload"));
    }

    // Apply with an empty name must keep the dialog open and show the form error. A name with
    // surrounding spaces is then accepted and answered exactly as typed.
    void uploadDialog_emptyNameStaysOpenBlanksAreKept()
    {
        QWidget parent;
        parent.show();
        auto answer = std::make_shared<ChoiceAnswer<QString>>();
        runDetached(collect(BackendUploadDialog::ask(&parent, sampleSeries(1)), answer));
        BackendUploadDialog *dialog = waitForDialog<BackendUploadDialog>();
        QVERIFY(dialog);
        QLineEdit *name = dialog->nameInput()->lineEdit();
        name->clear();
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        // A fixed short wait before asserting that nothing was answered, since a QTRY macro can
        // only wait for something to become true.
        QTest::qWait(20);
        QVERIFY(dialog->isVisible());
        QVERIFY(!answer->done);
        QCOMPARE(dialog->nameInput()->errorText(), QStringLiteral("This field cannot be empty."));
        saveScreenshot(dialog, QStringLiteral("dialog_upload_invalid_en"));
        // keyClicks types into the cleared field, so its text is two spaces, Roof, then two
        // spaces.
        QTest::keyClicks(name, QStringLiteral("  Roof  "));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->done);
        // No trimming: the answer equals the typed text, blanks included.
        QCOMPARE(answer->value, std::optional<QString>(QStringLiteral("  Roof  ")));
    }

    // Switches to German, compares the dialog texts with the German string table, and resets
    // English at the end so slots run later see English texts.
    void dialogs_germanTexts()
    {
        LocaleSettings::instance().setLocale(AppLocale::de);
        // Waits because the new locale may take effect only after events are handled.
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        SourceSelectionDialog dialog({Source::serial});
        QCOMPARE(dialog.titleLabel()->text(), i18n::t(AppLocale::de, u"dialogs.sourceSelectionDialog.title"));
        // Also proves the German title is not the English text.
        QVERIFY(dialog.titleLabel()->text() != QStringLiteral("Select source"));
        QCOMPARE(dialog.cancelButton()->text(), i18n::t(AppLocale::de, u"common.cancel"));
        // Form messages are the form kit's English texts in every language.
        BackendUploadDialog upload(nullptr, sampleSeries(1));
        upload.nameInput()->lineEdit()->clear();
        // Triggers validation on a dialog built directly, without any ask() coroutine.
        upload.applyButton()->click();
        QCOMPARE(upload.nameInput()->errorText(), QStringLiteral("This field cannot be empty."));
        saveScreenshot(&upload, QStringLiteral("dialog_upload_invalid_de"));
        MeasurementSeriesIntegrationStrategyDialog integration;
        QCOMPARE(integration.rows().first()->text(), i18n::t(AppLocale::de, u"common.replace"));
        saveScreenshot(&integration, QStringLiteral("dialog_integration_strategy_de"));
        BackendUploadStrategyDialog uploadStrategy;
        saveScreenshot(&uploadStrategy, QStringLiteral("dialog_upload_strategy_de"));
        // Reset to English for the tests that follow.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }
};

QTEST_MAIN(TestChoiceDialogs)
#include "tst_choice_dialogs.moc"
