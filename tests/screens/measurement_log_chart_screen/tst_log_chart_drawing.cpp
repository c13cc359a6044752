/*
 * Checks the chart's line reduction and line drawing with pixel-level helpers that do not depend
 * on the chart code. LogChartView::columnExtremes gets synthetic lines and is compared column by
 * column with its input through columnRanges and inOrderWithin. paintChart is rendered into a
 * QImage to show that one outlying log still leaves ink at its height. drawLine is compared with a
 * plain QPainter polyline stroke by counting ink with inkOf and clearlyDifferent, and both images
 * come from whiteImage so they share size, device pixel ratio and background.
 */
#include "screens/measurement_log_chart_screen/chart_fixture.h"
#include "screens/measurement_log_chart_screen/model/log_chart_model.h"
#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <map>
#include <utility>

using namespace ChartFixture;

namespace {

// Lowest and highest pixel height of every device-pixel column a line passes through.
std::map<double, std::pair<double, double>> columnRanges(const QPolygonF &line, qreal ratio)
{
    // Keyed by column index; because std::map is ordered, two results compare equal with == only
    // when they have the same columns and the same extremes in each.
    std::map<double, std::pair<double, double>> ranges;
    for (const QPointF &point : line) {
        // Columns are device pixels. At ratio 2, x = 20.3 and x = 20.6 fall in columns 40 and 41,
        // while at ratio 1 both fall in column 20.
        const double column = std::floor(point.x() * ratio);
        // The first point of a column seeds both ends with its own y, and later points of that
        // column only widen the pair.
        auto [it, fresh] = ranges.try_emplace(column, point.y(), point.y());
        if (!fresh) {
            it->second.first = std::min(it->second.first, point.y());
            it->second.second = std::max(it->second.second, point.y());
        }
    }
    return ranges;
}

// Whether every point of `part` stands in `whole`, in the same order.
bool inOrderWithin(const QPolygonF &part, const QPolygonF &whole)
{
    // `next` only moves forward, so each match must come after the previous one, and a point
    // repeated in `part` needs a second copy in `whole`.
    qsizetype next = 0;
    for (const QPointF &point : part) {
        while (next < whole.size() && whole[next] != point) {
            ++next;
        }
        // Running off the end of `whole` means a point of `part` is either absent or out of order.
        if (next == whole.size()) {
            return false;
        }
        ++next;
    }
    return true;
}

// Pixels of the chart in roughly `colour` at height `y` (± 3 rows).
int inkNearRow(const QImage &image, QColor colour, int y)
{
    int count = 0;
    // The band is clipped to the image, so a y near the top or bottom edge scans a shorter range
    // of valid rows.
    for (int row = std::max(0, y - 3); row <= std::min(image.height() - 1, y + 3); ++row) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, row);
            // A tolerance under 40 per channel also counts blended edge pixels whose colour stays
            // close to the line's.
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40
                && std::abs(pixel.blue() - colour.blue()) < 40) {
                ++count;
            }
        }
    }
    return count;
}

// Pixels that are not the white background.
int inkOf(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // This is an exact comparison with white, so even a faint antialiased fringe counts as
            // ink.
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                ++count;
            }
        }
    }
    return count;
}

// Pixels whose colour differs by more than half the scale in one channel.
int clearlyDifferent(const QImage &a, const QImage &b)
{
    int count = 0;
    // Only a's size is iterated, so both images must have the same size; the callers build both
    // with whiteImage and the same size and ratio.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // A channel gap above 128 separates line ink from background, so slight shade
            // differences along an edge do not count.
            if (std::abs(qRed(p) - qRed(q)) > 128 || std::abs(qGreen(p) - qGreen(q)) > 128
                || std::abs(qBlue(p) - qBlue(q)) > 128) {
                ++count;
            }
        }
    }
    return count;
}

QImage whiteImage(QSize size, qreal ratio)
{
    // The backing store is in device pixels, so 600 × 300 at ratio 2 gives a 1200 × 600 image,
    // while setDevicePixelRatio keeps painting coordinates in logical units.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

} // namespace

class TestLogChartDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnExtremes_keepsEveryColumnsLowestAndHighest_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("width");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<bool>("timesInOrder");

        // With 10,000 logs on 700 columns there are about 14 logs per column. Ratio 2 doubles the
        // columns to 1400, 300 logs leave most columns with a single point, and the last row
        // scatters x so that points of one column are not adjacent.
        QTest::newRow("10,000 logs on 700 pixels") << 10000 << 700.0 << qreal(1) << true;
        QTest::newRow("10,000 logs at scale 2") << 10000 << 700.0 << qreal(2) << true;
        QTest::newRow("fewer logs than columns") << 300 << 700.0 << qreal(1) << true;
        QTest::newRow("times out of order") << 5000 << 400.0 << qreal(1) << false;
    }

    void columnExtremes_keepsEveryColumnsLowestAndHighest()
    {
        QFETCH(int, count);
        QFETCH(double, width);
        QFETCH(qreal, ratio);
        QFETCH(bool, timesInOrder);

        // A fixed seed makes every run draw the same random walk.
        QRandomGenerator random(4711);
        QPolygonF line;
        double y = 300;
        for (int i = 0; i < count; ++i) {
            // A random walk with steps in [-8, 8), clamped to 0..600, so the points of one column
            // have distinct heights.
            y = std::clamp(y + random.bounded(16.0) - 8.0, 0.0, 600.0);
            // In order, x rises evenly from 20 by width / count per log, e.g. 0.07 for 10,000 logs
            // on 700. Otherwise x is uniform at random in the same span.
            const double x = timesInOrder ? 20 + width * i / count : 20 + random.bounded(width);
            line.append(QPointF(x, y));
        }
        // One spike far above and one far below the rest, each a single log.
        line[count / 3].setY(-500);
        // Sets the spikes at logs count / 3 and 2 * count / 3, e.g. 3333 and 6666 for 10,000 logs.
        line[2 * count / 3].setY(1500);

        const QPolygonF drawn = LogChartView::columnExtremes(line, ratio);

        // Each column must keep exactly its lowest and highest y, so both spikes survive the
        // reduction.
        QCOMPARE(columnRanges(drawn, ratio), columnRanges(line, ratio));
        // The reduced line must be a subsequence of the input, with no reordered or new points.
        QVERIFY(inOrderWithin(drawn, line));
        if (timesInOrder) {
            const auto columns = static_cast<qsizetype>(columnRanges(line, ratio).size());
            // With ordered times, each column needs only its lowest and highest point, so 700
            // columns allow at most 1400 points.
            QVERIFY2(drawn.size() <= 2 * columns, qPrintable(QString::number(drawn.size())));
            // With fewer logs than pixels of width, e.g. 300 on 700, the test expects the line
            // back unchanged.
            if (count < width) {
                QCOMPARE(drawn, line);
            }
        }
    }

    // A single log far above its neighbours among 10,000 still reaches its height on the chart.
    void paint_10000Logs_keepsASingleLogsPeak()
    {
        Measurement measurement = measurementWithLogs(10000);
        // Log 6001 gets the value 60 on the temperature axis, and the second check below also
        // needs ink near 40 at the same time, so the climb to the peak is drawn and not only its
        // top.
        measurement.logs[6001].temperature = 60.0;

        const LogChart::Model model
            = LogChart::Model::build(measurement, ChartAxis::temperature, std::nullopt, AppLocale::en);
        const QSize size(900, 500);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            LogChartView::paintChart(painter, model, QSizeF(size));
        }
        // plotRect and toPixel place the log at the pixel where paintChart drew it.
        const QRectF plot = LogChartView::plotRect(model, QSizeF(size));
        const QPointF peak = model.toPixel(model.left().points[6001], plot);
        const QPointF below = model.toPixel(QPointF(model.left().points[6001].x(), 40.0), plot);
        const QColor colour = LogChart::axisColor(ChartAxis::temperature);

        // Ink in the temperature colour within three rows of the peak shows the single log was
        // kept.
        QVERIFY(inkNearRow(image, colour, qRound(peak.y())) > 0);
        QVERIFY(inkNearRow(image, colour, qRound(below.y())) > 0);
    }
    void drawLine_looksLikeTheStrokedLine_data()
    {
        QTest::addColumn<QPolygonF>("line");
        QTest::addColumn<qreal>("ratio");
        // 10,000 logs of the chart's fixture as drawn: a column's lowest and highest in turn.
        QPolygonF dense;
        for (int i = 0; i < 10000; ++i) {
            // About 17.9 logs per logical pixel over 560 pixels. The i % 7 term adds a sawtooth of
            // up to 24 px, so each column has a real range.
            dense.append(QPointF(20 + 560.0 * i / 9999, 150 - 40 * std::sin(i / 400.0) - (i % 7) * 4.0));
        }
        QPolygonF sparse;
        for (int i = 0; i < 40; ++i) {
            sparse.append(QPointF(20 + 14.0 * i, 150 + 60 * std::sin(i / 3.0)));
        }
        // A jump across only 0.1 px and then a vertical segment exercise upright pieces and their
        // joins.
        const QPolygonF steps {QPointF(20, 250), QPointF(20.1, 60), QPointF(300, 60), QPointF(300, 250),
                               QPointF(580, 240)};
        for (qreal ratio : {1.0, 2.0}) {
            // QTest row names must be unique, so each ratio gets its own suffix.
            const QByteArray suffix = ratio == 1.0 ? " at ratio 1" : " at ratio 2";
            // The dense line is reduced by columnExtremes first, so drawLine receives the shape
            // the chart passes it.
            QTest::newRow("dense" + suffix) << LogChartView::columnExtremes(dense, ratio) << ratio;
            QTest::newRow("sparse" + suffix) << sparse << ratio;
            QTest::newRow("upright steps" + suffix) << steps << ratio;
        }
    }

    // The line's pieces are filled one by one; the picture must stay the one a pen of the line's
    // width draws with flat ends and bevelled joins (the same ink, no segment missing or of
    // another width).
    void drawLine_looksLikeTheStrokedLine()
    {
        QFETCH(QPolygonF, line);
        QFETCH(qreal, ratio);
        const QSize size(600, 300);
        const QColor colour(0x1565C0);

        QImage stroked = whiteImage(size, ratio);
        {
            QPainter painter(&stroked);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The reference is a 2 px pen with flat caps and bevel joins.
            painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
            painter.drawPolyline(line);
        }
        QImage drawn = whiteImage(size, ratio);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // The painter settings and the ratio match the reference, so only drawLine's own
            // geometry can differ.
            LogChartView::drawLine(painter, line, colour, ratio);
        }

        const int ink = inkOf(stroked);
        QVERIFY(ink > 0);
        // Total ink may differ by at most 5%, e.g. 250 pixels when the reference has 5000.
        QVERIFY2(std::abs(inkOf(drawn) - ink) <= ink / 20,
                 qPrintable(QStringLiteral("%1 against %2").arg(inkOf(drawn)).arg(ink)));
        // At most 2% of the reference's ink, e.g. 100 of 5000, may be ink in one image and
        // background in the other.
        QVERIFY2(clearlyDifferent(drawn, stroked) <= ink / 50,
                 qPrintable(QStringLiteral("%1 of %2").arg(clearlyDifferent(drawn, stroked)).arg(ink)));
    }
};

QTEST_MAIN(TestLogChartDrawing)
#include "tst_log_chart_drawing.moc"
