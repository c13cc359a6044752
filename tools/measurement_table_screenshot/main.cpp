// measurement_table_screenshot <output folder>
// Writes measurement_table_en.png and measurement_table_de.png: a series with two expanded
// rows, two selected rows, the table sorted by partner and the logs by position, descending.
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>

namespace {

// Runs a local event loop for `ms` milliseconds, so that painting, layout and queued events are
// processed while `main` waits.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls up to 100 times at 20 ms (about 2 s) until the locale is reported as current; if it never
// is, the picture is still taken.
void useLocale(AppLocale locale)
{
    LocaleSettings &settings = LocaleSettings::instance();
    settings.setLocale(locale);
    for (int i = 0; i < 100 && settings.currentLocale() != locale; ++i) {
        wait(20);
    }
}

// Sends a press and then a release at `pos` in `target`'s coordinates; the release carries no held
// buttons, as after a real tap.
void click(QWidget *target, QPoint pos)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: measurement_table_screenshot <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    app.setPalette(ThemeConfig::lightTheme().palette());

    QList<Measurement> series = TableFixture::series(14, 4);
    series[1].additionalData = QStringLiteral("Beech, north stack, very long remark that does not fit");
    // Clears the bulk value of one log of the fifth measurement.
    series[4].logs[2].bulk.reset();

    for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
        useLocale(locale);
        // A new list for each locale, built after the switch, so its texts come out in that
        // language.
        MeasurementList list;
        // Zero duration, so the header arrows are already at their end state when the window is
        // grabbed.
        list.setArrowAnimationDuration(0);
        list.resize(1280, 720);
        const QList<MeasurementColumn> columns {
            MeasurementColumn::serialNumber, MeasurementColumn::additionalData, MeasurementColumn::start,
            MeasurementColumn::partner,      MeasurementColumn::avgMoisture,    MeasurementColumn::avgBulk,
            MeasurementColumn::logCount};
        QList<MeasurementLogColumn> logColumns;
        for (MeasurementLogColumn c : enumValues<MeasurementLogColumn>()) {
            logColumns << c;
        }
        list.setInputs(series, {series[0].id, series[4].id}, columns, logColumns);
        list.show();
        wait(50);
        // Sorting comes before expanding, so shown rows 1 and 3 are counted in partner order.
        list.setSort(MeasurementColumn::partner, SortDirection::ascending);
        list.setExpanded(list.shownMeasurement(1).id, true);
        list.setExpanded(list.shownMeasurement(3).id, true);
        // Two taps on the log header's first cell: positions descending.
        const QRectF logHeader = list.logHeaderRect(list.shownMeasurement(1).id);
        // 30 px into the header, at its vertical middle, falls on its first cell.
        const QPoint pos(int(logHeader.left() + 30), int(logHeader.center().y()));
        click(list.viewport(), pos);
        click(list.viewport(), pos);
        wait(100);
        const QString name = QStringLiteral("measurement_table_%1.png").arg(languageCode(locale));
        // A failed save ends the program with 1, so the German picture is not written if the
        // English one fails.
        if (!list.grab().save(out.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(name)));
            return 1;
        }
    }
    return 0;
}
