// ctest: tz-berlin
#include "screens/measurement_series_screen/cubits/measurement_export_cubit.h"
#include "screens/measurement_series_screen/export_fakes.h"
#include "screens/measurement_series_screen/widgets/busy_indicator.h"
#include "screens/measurement_series_screen/widgets/measurement_export_dialog.h"

#include "config/theme/theme_config.h"
#include "services/impl/excel_measurement_export_service_impl.h"
#include "services/impl/pdf_measurement_export_service_impl.h"
#include "support/read_only_folder.h"
#include "util/detached_task.h"
#include "widgets/qt_save_file_dialog_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace exportfakes;

namespace {

// Builds the one measurement most tests export. Both times are fixed and in UTC, so the data does
// not depend on the zone the test runs in.
Measurement sample()
{
    MeasurementBuilder b;
    b.serialNumber = QStringLiteral("SN-1");
    b.calibration = QStringLiteral("Spruce");
    b.sensor = QStringLiteral("Pin");
    b.startDateTime = QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC);
    b.endDateTime = QDateTime(QDate(2025, 3, 5), QTime(9, 30), Qt::UTC);
    // A single default log, so the measurement has logs to export. The long-serial test clears
    // this list to get the "has no logs" sentence.
    b.logs = QList<MeasurementLog> {MeasurementLog {}};
    return b.build();
}

// Opens a dialog over a cubit for one sample and deletes it when it goes out of scope. The
// QPointer turns null if a test deletes the dialog itself, and the destructor's delete of null
// then does nothing.
struct OpenDialog
{
    explicit OpenDialog(AppLocale locale = AppLocale::en)
        : dialog(new MeasurementExportDialog(new MeasurementExportCubit({sample()}), locale))
    {
        dialog->open();
    }
    ~OpenDialog() { delete dialog.data(); }
    // Copying is forbidden because two copies would delete the same dialog.
    OpenDialog(const OpenDialog &) = delete;
    OpenDialog &operator=(const OpenDialog &) = delete;

    QPointer<MeasurementExportDialog> dialog;
};

// Opens the dialog through the static opener and sets the flag only after the awaited call
// resumes. The flag must outlive the task, which runs detached.
QCoro::Task<> openAndFlag(QWidget *parent, bool *returned)
{
    QList<Measurement> measurements;
    measurements.append(sample());
    co_await MeasurementExportDialog::openFor(parent, measurements, AppLocale::en);
    *returned = true;
}

// Saves a picture of the widget only when the environment variable names a folder. Otherwise it
// does nothing, so normal runs write no files.
void keepScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("TROVIX_KEEP_EXPORTS");
    if (!folder.isEmpty()) {
        widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }
}

} // namespace

class TestMeasurementExportDialog : public QObject
{
    Q_OBJECT
private slots:
    // Loads the German texts first and waits until they are there, then switches back to English
    // as the default for the tests.
    void initTestCase()
    {
        // The widget-based save dialog, which the offscreen platform uses anyway.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_VERIFY(LocaleSettings::instance().isLoaded(AppLocale::de));
        LocaleSettings::instance().setLocale(AppLocale::en);
    }

    // PDF above Excel; Export is enabled exactly while at least one format is ticked.
    void optionsAndExportButton()
    {
        // The fixture holds the fakes whose records the test reads: the save dialog's offers, the
        // journal and the errors.
        ExportFixture f;
        OpenDialog open;
        MeasurementExportDialog *d = open.dialog;
        QCheckBox *pdf = d->checkBox(ExportOption::pdf);
        QCheckBox *excel = d->checkBox(ExportOption::excel);
        QCOMPARE(d->windowTitle(), QStringLiteral("Export measurements"));
        QCOMPARE(d->subtitleLabel()->text(), QStringLiteral("Export the measurements"));
        QCOMPARE(pdf->text(), QStringLiteral("PDF"));
        QCOMPARE(excel->text(), QStringLiteral("Excel"));
        // Compares the top edges in the dialog's own coordinates, so the PDF box must sit above
        // the Excel box.
        QVERIFY(pdf->mapTo(d, QPoint()).y() < excel->mapTo(d, QPoint()).y());
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Status: Ready to export"));
        QVERIFY(!pdf->isChecked() && !excel->isChecked());
        QVERIFY(!d->exportButton()->isEnabled());
        QVERIFY(!d->progressIndicator()->isVisible());

        // Clicks 4 pixels in from the left, at half height, so the click lands on the box rather
        // than in empty space to the right of the text.
        QTest::mouseClick(excel, Qt::LeftButton, {}, QPoint(4, excel->height() / 2));
        QVERIFY(d->exportButton()->isEnabled());
        QTest::mouseClick(pdf, Qt::LeftButton, {}, QPoint(4, pdf->height() / 2));
        // The selection keeps tick order rather than layout order. Excel was ticked first, so it
        // comes first even though PDF is shown above it.
        QCOMPARE(d->cubit()->state().selectedExportOptions,
                 (QList<ExportOption> {ExportOption::excel, ExportOption::pdf}));
        // Unticking both boxes empties the selection, which must disable Export again.
        QTest::mouseClick(excel, Qt::LeftButton, {}, QPoint(4, excel->height() / 2));
        QTest::mouseClick(pdf, Qt::LeftButton, {}, QPoint(4, pdf->height() / 2));
        QVERIFY(!d->exportButton()->isEnabled());
        QVERIFY(!pdf->isChecked() && !excel->isChecked());
        // The dialog keeps its size hint as its width, and the named content widget is exactly 300
        // pixels wide.
        QCOMPARE(d->width(), d->sizeHint().width());
        QVERIFY(d->findChild<QWidget *>(QStringLiteral("dialogContent"))->width() == 300);
    }

    // Export: busy while the exports run, the files offered in tick order, the dialog closes
    // itself when the last one has been offered.
    void exportRun_closesWhenDone()
    {
        ExportFixture f;
        // With holdOpen set, the fake save dialog does not return. The test can then look at the
        // dialog between the first offer and the second.
        f.saveDialog->holdOpen = true;
        OpenDialog open;
        MeasurementExportDialog *d = open.dialog;
        QSignalSpy finished(d, &QDialog::finished);
        d->checkBox(ExportOption::excel)->click();
        d->checkBox(ExportOption::pdf)->click();
        d->exportButton()->click();
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Status: Exporting measurements..."));
        QVERIFY(d->progressIndicator()->isVisible());
        keepScreenshot(d, QStringLiteral("export_dialog_loading"));

        // Once the first file is offered, the status already reads "Exported" and the busy
        // indicator is hidden. The dialog stays open while offers are still pending.
        QTRY_COMPARE(f.saveDialog->offers.size(), 1);
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Status: Exported measurements"));
        QVERIFY(!d->progressIndicator()->isVisible());
        QVERIFY(d->isVisible());
        // Releasing the fake lets the remaining offer finish. The dialog then closes itself and
        // emits finished exactly once.
        f.saveDialog->holdOpen = false;
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!d->isVisible());
        // The offers follow tick order, so the workbook is offered before the report. Each name
        // carries a time stamp from the fixture's clock.
        QCOMPARE(f.saveDialog->offers[0].name, QStringLiteral("export_050325_1407.xlsx"));
        QCOMPARE(f.saveDialog->offers[1].name, QStringLiteral("export_050325_1408.pdf"));
        // Closing after the last offer also closes the cubit.
        QVERIFY(d->cubit()->isClosed());
    }

    // A failed export leaves the dialog open in the error colour; the options stay changeable.
    void exportFailure_staysOpen()
    {
        ExportFixture f;
        // The fake PDF service fails with this message. The dialog must show it after its
        // localised prefix.
        f.pdf->failure = "boom";
        OpenDialog open(AppLocale::de);
        MeasurementExportDialog *d = open.dialog;
        d->checkBox(ExportOption::pdf)->click();
        d->exportButton()->click();
        QTRY_COMPARE(d->statusLabel()->text(), QStringLiteral("Status: Export fehlgeschlagen: boom"));
        // The status text is drawn in the light theme's error colour.
        QCOMPARE(d->statusLabel()->palette().color(QPalette::WindowText), ThemeConfig::lightTheme().error);
        QVERIFY(d->isVisible());
        QVERIFY(d->exportButton()->isEnabled());
        keepScreenshot(d, QStringLiteral("export_dialog_error_de"));
        // A failed export offers nothing to save.
        QVERIFY(f.saveDialog->offers.isEmpty());
    }

    // Cancel while the exports run closes the dialog at once; the run then offers no file.
    void cancelWhileExporting_offersNoFile()
    {
        ExportFixture f;
        OpenDialog open;
        MeasurementExportDialog *d = open.dialog;
        d->checkBox(ExportOption::pdf)->click();
        d->exportButton()->click();
        // Cancel is clicked right after Export, while the run is still going.
        d->cancelButton()->click();
        QVERIFY(!d->isVisible());
        QVERIFY(d->cubit()->isClosed());
        // Deletes the dialog while the export still runs. The run must not reach the deleted
        // dialog, and the QPointer now leaves nothing for the destructor.
        delete open.dialog.data();
        // Waits for the fake to record its end, then gives late events 50 ms to deliver any offer
        // before checking there was none.
        QTRY_VERIFY(f.journal.contains(QStringLiteral("end pdf")));
        QTest::qWait(50);
        QVERIFY(f.saveDialog->offers.isEmpty());
        QVERIFY(f.errors.isEmpty());
    }

    // With the real services, the Export click returns at once: the report and the workbook are
    // made on workers while the dialog shows its busy status and stays responsive, so that
    // Cancel closes it during the run; no file is offered then. An uncancelled run offers both.
    void realExports_runBesideTheEventLoop_data()
    {
        // Each row decides whether the run is cancelled or allowed to finish.
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("finished") << false;
    }
    void realExports_runBesideTheEventLoop()
    {
        QFETCH(bool, cancel);
        ExportFixture f;
        auto &locator = ServiceLocator::instance();
        // Each real service is wrapped so that its start and end go into the journal. That lets
        // the test see whether the click returned before any file was made.
        locator.registerSingleton<MeasurementExportService>(
            std::make_shared<JournalledService>(QStringLiteral("pdf"),
                                                std::make_shared<PdfMeasurementExportServiceImpl>(
                                                    nullptr, f.clock,
                                                    &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                                    QStringLiteral("assets/orvane_logo_text.jpg")),
                                                f.journal),
            QStringLiteral("pdfMeasurementExportService"));
        locator.registerSingleton<MeasurementExportService>(
            std::make_shared<JournalledService>(
                QStringLiteral("excel"), std::make_shared<ExcelMeasurementExportServiceImpl>(), f.journal),
            QStringLiteral("excelMeasurementExportService"));
        QList<Measurement> measurements;
        // 200 measurements with 10 logs each, 2000 logs in all, make the real exports long enough
        // to span many event-loop turns.
        for (int i = 0; i < 200; ++i) {
            Measurement m = sample();
            QList<MeasurementLog> logs;
            for (int l = 1; l <= 10; ++l) {
                MeasurementLog log;
                log.logNr = l;
                // Gives every log distinct values. For l = 3 that is a temperature of 20.3 and a
                // moisture of 10.75.
                log.temperature = 20 + l * 0.1;
                log.moisture = 10 + l * 0.25;
                logs.append(log);
            }
            m.logs = logs;
            measurements.append(m);
        }
        QPointer<MeasurementExportDialog> d
            = new MeasurementExportDialog(new MeasurementExportCubit(measurements), AppLocale::en);
        d->open();
        QSignalSpy finished(d.data(), &QDialog::finished);
        d->checkBox(ExportOption::pdf)->click();
        d->checkBox(ExportOption::excel)->click();
        d->exportButton()->click();
        // The click has returned before either file is made.
        QCOMPARE(f.journal, (QStringList {"start pdf", "start excel"}));
        QCOMPARE(d->statusLabel()->text(), QStringLiteral("Status: Exporting measurements..."));
        QVERIFY(d->progressIndicator()->isVisible());
        bool loopTurned = false;
        // A zero-delay timer fires only when the event loop turns. Seeing the flag set proves the
        // loop runs while the workers build the files.
        QTimer::singleShot(0, [&loopTurned]() { loopTurned = true; });
        QTRY_VERIFY(loopTurned);
        if (cancel) {
            d->cancelButton()->click();
            // Cancel emits finished at once, not after the run ends.
            QCOMPARE(finished.count(), 1);
            QVERIFY(!d->isVisible());
            delete d.data();
        }
        // The real exports of 2000 logs may take a while, so the wait allows two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(f.journal.contains(QStringLiteral("end pdf"))
                                     && f.journal.contains(QStringLiteral("end excel")),
                                 120000);
        if (cancel) {
            QTest::qWait(50);
            QVERIFY(f.saveDialog->offers.isEmpty());
        } else {
            QTRY_COMPARE(finished.count(), 1);
            QCOMPARE(f.saveDialog->offers.size(), 2);
            // PDF files begin with "%PDF". An xlsx workbook is a zip archive, so it begins with
            // "PK". The report comes first here because PDF was ticked first.
            QVERIFY(f.saveDialog->offers[0].bytes.startsWith("%PDF"));
            QVERIFY(f.saveDialog->offers[1].bytes.startsWith("PK"));
            delete d.data();
        }
        QVERIFY(f.errors.isEmpty());
        QVERIFY(f.reports.isEmpty());
    }

    // A report that cannot be saved where the user chose says why, in the system's words: the
    // real report, offered in the real save dialog, for a folder that is read-only and for a
    // name that is too long. Nothing is left behind.
    void failedSave_saysWhy_data()
    {
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("read-only folder") << true;
        QTest::newRow("name too long") << false;
    }
    void failedSave_saysWhy()
    {
        QFETCH(bool, readOnlyFolder);
        ExportFixture f;
        // Only the real PDF service is registered. The save dialog below is the real Qt one, not
        // the fake.
        ServiceLocator::instance().registerSingleton<MeasurementExportService>(
            std::make_shared<PdfMeasurementExportServiceImpl>(
                nullptr, f.clock, &PdfMeasurementExportServiceImpl::loadResourceAsset,
                QStringLiteral("assets/orvane_logo_text.jpg")),
            QStringLiteral("pdfMeasurementExportService"));
        QWidget window;
        window.show();
        // The provider returns the test's window as the parent, so the test can find the file
        // dialog among the window's children.
        ServiceLocator::instance().registerSingleton<SaveFileDialogService>(
            std::make_shared<QtSaveFileDialogService>([&window]() { return &window; }));

        QTemporaryDir dir;
        // Engaged only in the read-only row. The folder's rights are put back before the folder is
        // checked.
        std::optional<testsupport::ReadOnlyFolder> readOnly;
        QString target;
        if (readOnlyFolder) {
            target = dir.filePath(QStringLiteral("report.pdf"));
            readOnly.emplace(dir.path());
            // When the folder cannot be made read-only for this user, the row cannot test anything
            // and is skipped.
            if (!readOnly->isReadOnly()) {
                QSKIP("This file system cannot make a folder read-only for this user");
            }
        } else {
            // 130 characters, which the file dialog lets through, but 264 bytes on disk.
            target = dir.filePath(QString(130, u'\u00e4') + QStringLiteral(".pdf"));
        }
        // The system's text, as a plain file at that place gets it.
        QFile probe(target);
        // Opening the same path with a plain QFile must fail. Its error text becomes the exact
        // reason the dialog is expected to show.
        QVERIFY(!probe.open(QIODevice::WriteOnly));
        const QString reason = probe.errorString();
        QVERIFY(!reason.isEmpty());

        QPointer<MeasurementExportDialog> d
            = new MeasurementExportDialog(new MeasurementExportCubit({sample()}), AppLocale::en, &window);
        d->open();
        d->checkBox(ExportOption::pdf)->click();
        d->exportButton()->click();
        QFileDialog *save = nullptr;
        // Polls for up to 30 seconds for the file dialog, found by its object name, to be visible.
        QTRY_VERIFY_WITH_TIMEOUT(
            (save = window.findChild<QFileDialog *>(QtSaveFileDialogService::dialogObjectName))
                && save->isVisible(),
            30000);
        // The user types the whole path as the file name.
        auto *name = save->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(target);
        // Calls the dialog's accept slot, as pressing Save would.
        QMetaObject::invokeMethod(save, "accept");

        // The status must be the English failure prefix followed by the system's own text for this
        // path.
        QTRY_COMPARE(d->statusLabel()->text(), QStringLiteral("Status: Failed to export: ") + reason);
        QCOMPARE(d->statusLabel()->palette().color(QPalette::WindowText), ThemeConfig::lightTheme().error);
        QVERIFY(d->isVisible());
        // No partly written report may remain at the target.
        QVERIFY(!QFile::exists(target));
        keepScreenshot(d, QStringLiteral("export_dialog_save_failed"));
        if (readOnly) {
            readOnly->restore();
            // Once the rights are restored, the folder must hold no files, hidden ones included.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {});
        }
        delete d.data();
    }

    // What the real exports have to tell about their files (a picture left out of the report, a
    // text shortened in the workbook) is shown under the status, in the dialog's language; the
    // file is still offered, and the dialog stays open after the run so that it can be read.
    void exportNotices_shownAfterTheRun_data()
    {
        QTest::addColumn<ExportOption>("option");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("status");
        // The serial number is wrapped in the Unicode isolate marks U+2068 and U+2069. These keep
        // its text direction separate from the sentence around it.
        QTest::newRow("picture left out, English")
            << ExportOption::pdf << AppLocale::en
            << "Status: Exported measurements\nThe picture of measurement \u2068SN-1\u2069 could not be read "
               "and was left "
               "out of the report.";
        QTest::newRow("picture left out, German")
            << ExportOption::pdf << AppLocale::de
            << "Status: Messungen wurden exportiert\nDas Bild der Messung \u2068SN-1\u2069 konnte nicht "
               "gelesen werden und "
               "fehlt im Bericht.";
        QTest::newRow("text shortened, German")
            << ExportOption::excel << AppLocale::de
            << "Status: Messungen wurden exportiert\nEin Text war länger, als eine Zelle der Arbeitsmappe "
               "fasst, und wurde gekürzt.";
    }
    void exportNotices_shownAfterTheRun()
    {
        QFETCH(ExportOption, option);
        QFETCH(AppLocale, locale);
        QFETCH(QString, status);
        ExportFixture f;
        // The locale source is set to match the dialog's language, de-DE or en-US.
        f.localeSource.locales
            = {locale == AppLocale::de ? QStringLiteral("de-DE") : QStringLiteral("en-US")};
        auto &locator = ServiceLocator::instance();
        locator.registerSingleton<MeasurementExportService>(
            std::make_shared<PdfMeasurementExportServiceImpl>(
                nullptr, f.clock, &PdfMeasurementExportServiceImpl::loadResourceAsset,
                QStringLiteral("assets/orvane_logo_text.jpg")),
            QStringLiteral("pdfMeasurementExportService"));
        locator.registerSingleton<MeasurementExportService>(
            std::make_shared<ExcelMeasurementExportServiceImpl>(),
            QStringLiteral("excelMeasurementExportService"));
        Measurement m = sample();
        // The image bytes are not a JPEG, so the report cannot read the picture and leaves it out.
        m.imageInfo = ImageInfo {std::nullopt, QStringLiteral("x.jpg"), QStringLiteral("image/jpeg"),
                                 QByteArray("not a picture")};
        // 40000 characters is more than an Excel cell can hold, which is 32767 characters. The
        // workbook therefore shortens the text and reports it.
        m.additionalData = QString(40000, u'x');
        QPointer<MeasurementExportDialog> d
            = new MeasurementExportDialog(new MeasurementExportCubit({m}), locale);
        d->open();
        d->checkBox(option)->click();
        d->exportButton()->click();
        // Waits for the cubit to reach done, which happens only after the file has been offered.
        QTRY_COMPARE_WITH_TIMEOUT(d->cubit()->state().status, MeasurementExportStatus::done, 30000);
        QCOMPARE(d->statusLabel()->text(), status);
        QVERIFY(d->isVisible());
        QCOMPARE(f.saveDialog->offers.size(), 1);
        QVERIFY(f.saveDialog->offers[0].bytes.startsWith(option == ExportOption::pdf ? "%PDF" : "PK"));
        keepScreenshot(d,
                       QStringLiteral("export_dialog_notice_") + QString::fromUtf8(QTest::currentDataTag()));
        // The dialog stays open after a run with notices, so Cancel is what closes it here.
        d->cancelButton()->click();
        QVERIFY(!d->isVisible());
        delete d.data();
    }

    // A serial number from the cloud can be any length: the notices and the failure that name it
    // show a short cut of it, so the status line does not grow (or stall the window) with it.
    void exportNotices_longSerialNumberIsCut_data()
    {
        QTest::addColumn<ExportOption>("option");
        QTest::addColumn<bool>("withLogs");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("picture left out") << ExportOption::pdf << true << "could not be read";
        QTest::newRow("no logs, report") << ExportOption::pdf << false << "has no logs to export";
        QTest::newRow("no logs, workbook") << ExportOption::excel << false << "has no logs to export";
    }
    void exportNotices_longSerialNumberIsCut()
    {
        QFETCH(ExportOption, option);
        QFETCH(bool, withLogs);
        QFETCH(QString, sentence);
        ExportFixture f;
        auto &locator = ServiceLocator::instance();
        locator.registerSingleton<MeasurementExportService>(
            std::make_shared<PdfMeasurementExportServiceImpl>(
                nullptr, f.clock, &PdfMeasurementExportServiceImpl::loadResourceAsset,
                QStringLiteral("assets/orvane_logo_text.jpg")),
            QStringLiteral("pdfMeasurementExportService"));
        locator.registerSingleton<MeasurementExportService>(
            std::make_shared<ExcelMeasurementExportServiceImpl>(),
            QStringLiteral("excelMeasurementExportService"));
        Measurement m = sample();
        // The serial number is "SN", a newline and 1,048,576 sevens. The status must show "SN "
        // with the newline as a space, 20 sevens and an ellipsis, in under 300 characters.
        m.serialNumber = QStringLiteral("SN\n") + QString(1 << 20, u'7');
        if (!withLogs) {
            m.logs.clear();
        }
        m.imageInfo = ImageInfo {std::nullopt, QStringLiteral("x.jpg"), QStringLiteral("image/jpeg"),
                                 QByteArray("not a picture")};
        QPointer<MeasurementExportDialog> d
            = new MeasurementExportDialog(new MeasurementExportCubit({m}), AppLocale::en);
        d->open();
        d->checkBox(option)->click();
        d->exportButton()->click();
        // A measurement without logs may end in a failure rather than a notice, so either final
        // status is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(d->cubit()->state().status == MeasurementExportStatus::done
                                     || d->cubit()->state().status == MeasurementExportStatus::error,
                                 30000);
        const QString text = d->statusLabel()->text();
        // On failure, only the first 200 characters are printed, so the message stays readable.
        QVERIFY2(text.contains(sentence), qPrintable(text.left(200)));
        QVERIFY2(text.contains(QStringLiteral("SN ") + QString(20, u'7')), qPrintable(text.left(200)));
        QVERIFY2(text.contains(u'\u2026'), qPrintable(text.left(200)));
        QVERIFY2(text.size() < 300, qPrintable(QString::number(text.size())));
        d->cancelButton()->click();
        delete d.data();
    }

    // The opener's function shows the dialog over its parent and returns once it has closed.
    void openFor_returnsWhenClosed()
    {
        ExportFixture f;
        QWidget window;
        window.show();
        bool returned = false;
        // Starts the coroutine without awaiting it. The test keeps control while the dialog is
        // open.
        runDetached(openAndFlag(&window, &returned));
        MeasurementExportDialog *d = nullptr;
        QTRY_VERIFY((d = window.findChild<MeasurementExportDialog *>()) && d->isVisible());
        // Either form of modality is accepted.
        QVERIFY(d->isModal() || d->windowModality() != Qt::NonModal);
        // The opener must not return while the dialog is still showing.
        QVERIFY(!returned);
        d->cancelButton()->click();
        QTRY_VERIFY(returned);
        // After closing, the dialog is gone from the window's children, so the opener does not
        // leave it behind.
        QTRY_VERIFY(!window.findChild<MeasurementExportDialog *>());
    }
};

// Creates the QApplication and runs every private slot as a test.
QTEST_MAIN(TestMeasurementExportDialog)
#include "tst_measurement_export_dialog.moc"
