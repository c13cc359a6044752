// ctest: tz-berlin
#include "screens/measurement_series_screen/cubits/measurement_export_cubit.h"
#include "screens/measurement_series_screen/export_fakes.h"
#include "support/user_profiles.h"

#include "util/detached_task.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace exportfakes;
using ExportStatus = MeasurementExportStatus;

namespace {

// Builds one measurement with a given serial, fixed UTC start and end times and a single log
// numbered 1, so two samples differ only in their serial.
Measurement sample(const QString &serial)
{
    MeasurementBuilder b;
    b.serialNumber = serial;
    b.calibration = QStringLiteral("Spruce");
    b.sensor = QStringLiteral("Pin");
    b.startDateTime = QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);
    b.endDateTime = QDateTime(QDate(2025, 3, 5), QTime(9, 30), Qt::UTC);
    MeasurementLog log;
    log.logNr = 1;
    b.logs = QList<MeasurementLog> {log};
    return b.build();
}

// Every status the cubit publishes, in order.
struct StatusRecorder
{
    // Uses the cubit as the connection context, so the connection ends with the cubit. Tests clear
    // statuses after ticking so only the export run's publications are compared.
    explicit StatusRecorder(MeasurementExportCubit &cubit)
    {
        QObject::connect(&cubit, &StateHolder::stateChanged, &cubit,
                         [this, &cubit]() { statuses.append(cubit.state().status); });
    }
    QList<ExportStatus> statuses;
};

// Ticks the options in the given order; the order matters because the cubit keeps options in the
// order they were ticked.
void tick(MeasurementExportCubit &cubit, const QList<ExportOption> &options)
{
    for (ExportOption option : options) {
        cubit.toggleExportOption(option, true);
    }
}

} // namespace

class TestMeasurementExportCubit : public QObject
{
    Q_OBJECT
private slots:
    void toggleExportOption_data()
    {
        // Example, row "ticked again goes to the end": {1, 2, -1, 1} ticks pdf, ticks excel,
        // unticks pdf, leaving excel, then ticks pdf again, giving excel, pdf.
        QTest::addColumn<QList<int>>("toggles"); // +1 pdf, +2 excel; negative: untick
        QTest::addColumn<QList<ExportOption>>("expected");
        QTest::newRow("nothing preselected") << QList<int> {} << QList<ExportOption> {};
        QTest::newRow("in the order ticked")
            << QList<int> {2, 1} << QList<ExportOption> {ExportOption::excel, ExportOption::pdf};
        QTest::newRow("ticked again goes to the end")
            << QList<int> {1, 2, -1, 1} << QList<ExportOption> {ExportOption::excel, ExportOption::pdf};
        QTest::newRow("unticking the last") << QList<int> {1, -1} << QList<ExportOption> {};
        QTest::newRow("ticked twice is there once")
            << QList<int> {1, 1} << QList<ExportOption> {ExportOption::pdf};
    }
    void toggleExportOption()
    {
        QFETCH(QList<int>, toggles);
        QFETCH(QList<ExportOption>, expected);
        ExportFixture f;
        MeasurementExportCubit cubit({sample(QStringLiteral("SN-1"))});
        for (int t : toggles) {
            // A magnitude of 1 selects pdf and any other value excel; the sign decides tick or
            // untick.
            cubit.toggleExportOption(std::abs(t) == 1 ? ExportOption::pdf : ExportOption::excel, t > 0);
        }
        QCOMPARE(cubit.state().selectedExportOptions, expected);
        // Toggling options changes only the selection, never the status.
        QCOMPARE(cubit.state().status, ExportStatus::initial);
    }

    // Both exports start before either is awaited; the files are offered in the order ticked,
    // each named by the time it is offered; the exports get the measurements, the signed-in
    // user and the system's interface language.
    void export_runsSideBySideAndOffersInTickOrder_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<AppLocale>("locale");
        // A German regional system tag yields de; the French system in the next row yields en.
        QTest::newRow("signed in, German system") << true << "de-AT" << AppLocale::de;
        QTest::newRow("signed out, English system") << false << "fr-FR" << AppLocale::en;
    }
    void export_runsSideBySideAndOffersInTickOrder()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, systemLocale);
        QFETCH(AppLocale, locale);
        ExportFixture f;
        f.localeSource.locales = {systemLocale};
        if (signedIn) {
            f.auth->profile
                = testsupport::userProfile(QStringLiteral("u1"), QStringLiteral("ada@example.org"),
                                           QStringLiteral("Ada"), QStringLiteral("Lovelace"));
        }
        // Excel waits 40 ms against pdf's default 20 ms, so pdf ends first although excel was
        // ticked first.
        f.excel->delayMs = 40; // the later-ticked export finishes first
        const QList<Measurement> measurements {sample(QStringLiteral("SN-1")),
                                               sample(QStringLiteral("SN-2"))};
        MeasurementExportCubit cubit(measurements);
        StatusRecorder recorder(cubit);
        tick(cubit, {ExportOption::excel, ExportOption::pdf});
        recorder.statuses.clear();

        runDetached(cubit.exportMeasurements());
        QTRY_COMPARE(
            recorder.statuses,
            (QList<ExportStatus> {ExportStatus::loading, ExportStatus::exported, ExportStatus::done}));
        // Both starts come before either end, so the exports overlap. The offers follow tick
        // order. Each name reads the clock when offered: 14:07:30 gives 1407, then the first
        // dialog advances the clock 60 s, giving 1408.
        QCOMPARE(f.journal,
                 (QStringList {"start excel", "start pdf", "end pdf", "end excel",
                               "offer export_050325_1407.xlsx", "offer export_050325_1408.pdf"}));
        QCOMPARE(f.saveDialog->offers[0].bytes, QByteArray("PK workbook"));
        QCOMPARE(f.saveDialog->offers[1].bytes, QByteArray("%PDF report"));
        // Both services receive the whole measurement list, the same user (nullopt when signed
        // out) and the resolved locale.
        for (const auto &service : {f.pdf, f.excel}) {
            QCOMPARE(service->calls.size(), 1);
            QCOMPARE(service->calls[0].measurements, measurements);
            QCOMPARE(service->calls[0].user, f.auth->profile);
            QCOMPARE(service->calls[0].locale, locale);
        }
        QVERIFY(!cubit.isRunning());
    }

    void suggestedFileName_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<ExportOption>("option");
        QTest::addColumn<QString>("name");
        QTest::newRow("afternoon report")
            << QDateTime(QDate(2025, 3, 5), QTime(14, 7)) << ExportOption::pdf << "export_050325_1407.pdf";
        QTest::newRow("after midnight, workbook") << QDateTime(QDate(2009, 12, 31), QTime(0, 5, 59))
                                                  << ExportOption::excel << "export_311209_0005.xlsx";
    }
    void suggestedFileName()
    {
        QFETCH(QDateTime, time);
        QFETCH(ExportOption, option);
        QFETCH(QString, name);
        QCOMPARE(MeasurementExportCubit::suggestedFileName(time, option), name);
    }

    // A failing export: error status, one log line and a crash report, nothing offered, not
    // even the file that was made. Export again starts a new run.
    void exportFailure_savesNothingAndCanBeRetried()
    {
        ExportFixture f;
        // The pdf export throws after its delay and after writing its end entry.
        f.pdf->failure = "Picture file cannot be read: /gone.jpg";
        MeasurementExportCubit cubit({sample(QStringLiteral("SN-1"))});
        StatusRecorder recorder(cubit);
        tick(cubit, {ExportOption::pdf, ExportOption::excel});
        recorder.statuses.clear();

        runDetached(cubit.exportMeasurements());
        QTRY_COMPARE(recorder.statuses, (QList<ExportStatus> {ExportStatus::loading, ExportStatus::error}));
        QTRY_VERIFY(!cubit.isRunning());
        // Excel still finishes once, so one failing export does not cut the other short; both
        // files were made, yet none is offered.
        QCOMPARE(f.journal.count(QStringLiteral("end excel")), 1);
        QVERIFY(f.saveDialog->offers.isEmpty());
        QVERIFY(f.errors.contains(
            QStringLiteral("Error while exporting, error: Picture file cannot be read: /gone.jpg")));
        QCOMPARE(f.reports, QStringList {QStringLiteral("Picture file cannot be read: /gone.jpg")});
        QCOMPARE(cubit.state().failureReason, QStringLiteral("Picture file cannot be read: /gone.jpg"));

        // Clearing the failure lets the same cubit run again; the new run also resets
        // failureReason to empty.
        f.pdf->failure.reset();
        recorder.statuses.clear();
        runDetached(cubit.exportMeasurements());
        QTRY_COMPARE(
            recorder.statuses,
            (QList<ExportStatus> {ExportStatus::loading, ExportStatus::exported, ExportStatus::done}));
        QCOMPARE(cubit.state().failureReason, QString());
        QCOMPARE(f.saveDialog->offers.size(), 2);
    }

    // A cancelled save dialog goes on with the next file; a failed save ends the run as an
    // error that the user sees, and later files are not offered.
    void saving_data()
    {
        // Answers are stored as ints so the row data needs no extra metatype; each one is cast
        // back to FakeSaveDialog::Answer below.
        QTest::addColumn<QList<int>>("answers"); // FakeSaveDialog::Answer per offer
        QTest::addColumn<int>("offers");
        QTest::addColumn<ExportStatus>("last");
        QTest::addColumn<bool>("logged");
        const int save = int(FakeSaveDialog::Answer::save);
        const int cancel = int(FakeSaveDialog::Answer::cancel);
        const int fail = int(FakeSaveDialog::Answer::fail);
        QTest::newRow("both saved") << QList<int> {save, save} << 2 << ExportStatus::done << false;
        QTest::newRow("both cancelled") << QList<int> {cancel, cancel} << 2 << ExportStatus::done << false;
        // A failed first save stops the run, so only one file is offered. A cancel moves on, so
        // both offers happen and the run still ends done.
        QTest::newRow("first fails") << QList<int> {fail, save} << 1 << ExportStatus::error << true;
        QTest::newRow("second fails") << QList<int> {save, fail} << 2 << ExportStatus::error << true;
    }
    void saving()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, offers);
        QFETCH(ExportStatus, last);
        QFETCH(bool, logged);
        ExportFixture f;
        for (int a : answers) {
            f.saveDialog->answers.append(FakeSaveDialog::Answer(a));
        }
        MeasurementExportCubit cubit({sample(QStringLiteral("SN-1"))});
        StatusRecorder recorder(cubit);
        tick(cubit, {ExportOption::pdf, ExportOption::excel});
        recorder.statuses.clear();

        runDetached(cubit.exportMeasurements());
        QTRY_VERIFY(!cubit.isRunning());
        QCOMPARE(recorder.statuses,
                 (QList<ExportStatus> {ExportStatus::loading, ExportStatus::exported, last}));
        QCOMPARE(f.saveDialog->offers.size(), offers);
        // A save failure is logged at critical level once, and only in the failing rows.
        QCOMPARE(
            f.errors.filter(QStringLiteral("Error while saving the export, error: File cannot be written"))
                .size(),
            logged ? 1 : 0);
        // The user is told the system's reason, without the path they chose themselves.
        QCOMPARE(cubit.state().failureReason,
                 last == ExportStatus::error ? QStringLiteral("No space left on device") : QString());
        // Save failures are handled errors, so no crash report is made.
        QVERIFY(f.reports.isEmpty());
    }

    // The dialog is closed ("Cancel") while the exports run: the run ends when they are done,
    // offers no file, publishes nothing and logs no error; also when the holder is deleted.
    void closedWhileExporting_offersNothing_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("closed") << false;
        QTest::newRow("closed and deleted") << true;
    }
    void closedWhileExporting_offersNothing()
    {
        QFETCH(bool, deleted);
        ExportFixture f;
        // A QPointer lets the test delete the cubit in the middle of the run.
        QPointer<MeasurementExportCubit> cubit = new MeasurementExportCubit({sample(QStringLiteral("SN-1"))});
        tick(*cubit, {ExportOption::pdf, ExportOption::excel});
        QSignalSpy published(cubit, &StateHolder::stateChanged);
        runDetached(cubit->exportMeasurements());
        // Loading is the one publication before close.
        QCOMPARE(published.count(), 1); // loading
        cubit->close();
        if (deleted) {
            delete cubit.data();
        }

        // Waits until both exports have ended, then waits 50 ms more so a wrongly made offer or
        // publication would have time to show.
        QTRY_COMPARE(f.journal.size(), 4);
        QTest::qWait(50);
        QCOMPARE(f.journal, (QStringList {"start pdf", "start excel", "end pdf", "end excel"}));
        QVERIFY(f.saveDialog->offers.isEmpty());
        QVERIFY(f.errors.isEmpty());
        QVERIFY(f.reports.isEmpty());
        if (!deleted) {
            // Still one: the run finished after close without publishing.
            QCOMPARE(published.count(), 1);
            QVERIFY(!cubit->isRunning());
            delete cubit.data();
        }
    }

    // The loading status is out before any export starts its work.
    void loadingPublishedBeforeExportsStart()
    {
        ExportFixture f;
        MeasurementExportCubit cubit({sample(QStringLiteral("SN-1"))});
        tick(cubit, {ExportOption::excel, ExportOption::pdf});
        QList<ExportStatus> atStart;
        // onStart runs inside exportFile before its first suspension, so it records the status at
        // the moment each export is called.
        f.pdf->onStart = [&]() { atStart.append(cubit.state().status); };
        f.excel->onStart = f.pdf->onStart;
        runDetached(cubit.exportMeasurements());
        QCOMPARE(atStart, (QList<ExportStatus> {ExportStatus::loading, ExportStatus::loading}));
        QTRY_COMPARE(cubit.state().status, ExportStatus::done);
    }

    // A second press while a run is under way (here: a save dialog is open) starts nothing.
    void secondPressWhileRunning_startsNothing()
    {
        ExportFixture f;
        // holdOpen keeps the dialog polling, so the run stays under way while the second press
        // happens.
        f.saveDialog->holdOpen = true;
        MeasurementExportCubit cubit({sample(QStringLiteral("SN-1"))});
        StatusRecorder recorder(cubit);
        tick(cubit, {ExportOption::pdf});
        recorder.statuses.clear();
        runDetached(cubit.exportMeasurements());
        QTRY_COMPARE(f.saveDialog->offers.size(), 1);
        QVERIFY(cubit.isRunning());
        runDetached(cubit.exportMeasurements());
        // The second press returns without calling the pdf export again.
        QCOMPARE(f.pdf->calls.size(), 1);
        f.saveDialog->holdOpen = false;
        QTRY_VERIFY(!cubit.isRunning());
        QCOMPARE(recorder.statuses,
                 (QList<ExportStatus> {ExportStatus::loading, ExportStatus::exported, ExportStatus::done}));
        QCOMPARE(f.pdf->calls.size(), 1);
        QCOMPARE(f.saveDialog->offers.size(), 1);
    }
};

// A GUI-less main is enough because this test uses no widgets.
QTEST_GUILESS_MAIN(TestMeasurementExportCubit)
#include "tst_measurement_export_cubit.moc"
