// ctest: tz-berlin
// ctest: serial-shim
// ctest: timeout=90
//
// The chart of a series read from the device simulator over the real serial link. With
// TROVIX_SCREENSHOT_DIR set, the chart is also saved there as PNG in English and German (run the
// binary under xvfb-run with QT_QPA_PLATFORM=xcb to see it in a real window).
#include "support/device_simulator_process.h"

#include "config/theme/theme_config.h"
#include "data/data_provider/impl/serial_measurement_series_data_provider_impl.h"
#include "data/model/measurement_series.h"
#include "extensions/double_extension.h"
#include "i18n/strings.h"
#include "screens/measurement_log_chart_screen/measurement_log_chart_screen.h"
#include "screens/measurement_log_chart_screen/widgets/chart_axes_configuration_dialog.h"
#include "screens/measurement_log_chart_screen/widgets/chart_legend.h"
#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"
#include "services/impl/lib_serial_port_library.h"

#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestLogChartFromDevice : public QObject
{
    Q_OBJECT

    DeviceSimulatorProcess m_simulator;
    // Filled once in initTestCase from the simulator and read by the test function.
    MeasurementSeries m_series;

    // The measurement with the most logs.
    const Measurement &longest() const
    {
        // front() needs at least one measurement, which initTestCase verifies. On a tie the
        // earlier measurement stays, since only a strictly larger count replaces it.
        const Measurement *best = &m_series.measurements.front();
        for (const Measurement &measurement : m_series.measurements) {
            if (measurement.logs.size() > best->logs.size()) {
                best = &measurement;
            }
        }
        return *best;
    }

    void saveScreenshot(QWidget &widget, const QString &name)
    {
        // When the variable is unset, no file is written and only the chart checks run.
        const QString directory = qEnvironmentVariable("TROVIX_SCREENSHOT_DIR");
        if (directory.isEmpty()) {
            return;
        }
        // mkpath also creates any missing parent directories.
        QDir().mkpath(directory);
        // Let pending layouts (a retranslated title) settle first.
        QTest::qWait(50);
        // grab renders the widget into a pixmap, and the test fails if the PNG cannot be written.
        QVERIFY(widget.grab().save(QDir(directory).filePath(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The simulator is started with the memory file from the source tree, so it serves the
        // same stored series on every run.
        QVERIFY(m_simulator.start(
            {QStringLiteral("--memory"),
             QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt")}));
        SerialConnectionConfiguration configuration;
        configuration.serialLine = m_simulator.portName();
        SerialMeasurementSeriesDataProviderImpl provider(configuration,
                                                         std::make_shared<LibSerialPortLibrary>());
        // The spy is attached before any command, so the series emitted after the load command
        // cannot be missed.
        QSignalSpy data(&provider, &MeasurementSeriesDataProvider::dataStream);
        // QCoro::waitFor runs the event loop until each coroutine finishes.
        QCoro::waitFor(provider.connect());
        QCoro::waitFor(provider.sendCommand(DeviceCommand::loadAllAutomaticLogs));
        // Allows up to 30 seconds for the serial transfer to emit exactly one series.
        QTRY_COMPARE_WITH_TIMEOUT(data.size(), 1, 30000);
        // The series is the first argument of the first emission.
        m_series = data.at(0).at(0).value<MeasurementSeries>();
        QCoro::waitFor(provider.disconnect());
        QVERIFY(!m_series.measurements.isEmpty());

        // Loads German once and then restores English, so the test starts in English with the
        // German strings already available.
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_VERIFY(LocaleSettings::instance().isLoaded(AppLocale::de));
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }

    void cleanupTestCase()
    {
        // Restores English even when the test failed before its own reset.
        LocaleSettings::instance().setLocale(AppLocale::en);
        m_simulator.stop();
    }

    void chartOfDeviceSeries_showsWallClockTimes()
    {
        const Measurement &measurement = longest();
        // More than 10 logs places the middle log well away from both ends.
        QVERIFY(measurement.logs.size() > 10);

        std::unique_ptr<MeasurementLogChartScreen> screen(MeasurementLogChartScreen::create(measurement));
        // As the application shows it: the theme's page background.
        screen->setPalette(ThemeConfig::lightTheme().palette());
        screen->setAutoFillBackground(true);
        screen->resize(1500, 800);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));

        const LogChart::Model &model = screen->chartView()->model();
        // There must be one chart point per log on each axis.
        QCOMPARE(model.left().points.size(), std::size_t(measurement.logs.size()));
        QCOMPARE(model.right()->points.size(), std::size_t(measurement.logs.size()));
        // The device's clock reading, whatever the zone of this machine.
        const QDateTime start = measurement.startDateTime;
        QCOMPARE(start.timeSpec(), Qt::UTC);
        // The label is built from the UTC date and time fields with no local conversion, e.g.
        // month 5, day 13, year 2024 at 10:00:00 gives "5/13/2024 10:00:00".
        const QString startText = QStringLiteral("%1/%2/%3 %4")
                                      .arg(start.date().month())
                                      .arg(start.date().day())
                                      .arg(start.date().year())
                                      .arg(start.time().toString(QStringLiteral("HH:mm:ss")));
        QCOMPARE(model.timeTicks().front().label, startText);
        QCOMPARE(model.left().title(), QStringLiteral("Temperature (°C)"));
        QCOMPARE(model.right()->title(), QStringLiteral("Moisture (%)"));

        // Hover the middle log: its moment and both values.
        const std::size_t middle = model.left().points.size() / 2;
        // toPixel with the view's current plot rect places the pointer exactly on the middle log.
        screen->chartView()->pointAt(
            model.toPixel(model.left().points[middle], screen->chartView()->plotRect()));
        const MeasurementLog &log = measurement.logs.at(qsizetype(middle));
        // toShortestString gives the value in the form the tooltip must show.
        QVERIFY(screen->chartView()->tooltipText().contains(
            QStringLiteral("Temperature ") + DoubleExtension::toShortestString(log.temperature)
            + QStringLiteral(" °C")));
        saveScreenshot(*screen, QStringLiteral("log_chart_en.png"));

        LocaleSettings::instance().setLocale(AppLocale::de);
        // Waiting on the retranslated title confirms the locale change has reached the screen.
        QTRY_COMPARE(screen->titleLabel()->text(), QStringLiteral("Diagramm"));
        QCOMPARE(screen->chartView()->model().left().title(), QStringLiteral("Temperatur (°C)"));
        // German labels put day, month and year in that order, separated by dots.
        QCOMPARE(screen->chartView()->model().timeTicks().front().label,
                 QStringLiteral("%1.%2.%3 %4")
                     .arg(start.date().day())
                     .arg(start.date().month())
                     .arg(start.date().year())
                     .arg(start.time().toString(QStringLiteral("HH:mm:ss"))));
        // Hovered again so the German screenshot shows the tooltip in German.
        screen->chartView()->pointAt(
            model.toPixel(model.left().points[middle], screen->chartView()->plotRect()));
        saveScreenshot(*screen, QStringLiteral("log_chart_de.png"));

        // The axes dialog over the chart, then cancelled.
        screen->onMenuSelected(ChartPopupMenuAction::configureAxes);
        ChartAxesConfigurationDialog *dialog = nullptr;
        // The assignment inside QTRY_VERIFY is retried until the dialog exists as a child of the
        // screen and is shown.
        QTRY_VERIFY((dialog = screen->findChild<ChartAxesConfigurationDialog *>()) && dialog->isVisible());
        saveScreenshot(*dialog, QStringLiteral("chart_axes_dialog_de.png"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // After cancel the dialog must be gone from the screen's children, not merely hidden.
        QTRY_VERIFY(!screen->findChild<ChartAxesConfigurationDialog *>());

        // Moisture moves to the left with no right axis and the legend is turned off. The
        // screenshot waits for the axis change animation to end.
        screen->cubit()->setChartAxes(ChartAxis::moisture, std::nullopt);
        screen->cubit()->toggleLegend();
        QTRY_VERIFY(!screen->chartView()->isAnimating());
        // std::nullopt clears the hover, so the last screenshot has no tooltip.
        screen->chartView()->pointAt(std::nullopt);
        saveScreenshot(*screen, QStringLiteral("log_chart_de_moisture_only.png"));
        LocaleSettings::instance().setLocale(AppLocale::en);
    }
};

QTEST_MAIN(TestLogChartFromDevice)
#include "tst_log_chart_from_device.moc"
