/*
 * Produces the PDF report for a list of measurements. exportFile gathers each measurement's
 * picture into a PictureTable, taking embedded bytes, a backend download or a local file, and
 * fills the report head with the logo, the exporter, the date lines, the figure captions and the
 * footer. It then moves all inputs into a lambda that worker::runReleasingMemory runs off the
 * event loop. There, pdfreport::render pulls the table one row at a time through
 * ReportBuilder::makeRow, which maps a row index to a measurement through m_firstRows. Figures the
 * renderer could not decode come back as indices and become one notice naming their serial
 * numbers.
 */
#include "services/impl/pdf_measurement_export_service_impl.h"

#include "data/data_provider/backend_data_provider.h"
#include "env.h"
#include "extensions/double_extension.h"
#include "service_locator.h"
#include "services/clock.h"
#include "services/impl/pdf_report_writer.h"
#include "services/impl/system_clock.h"
#include "util/shown_line.h"
#include "util/text_format.h"
#include "util/worker_task.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using pdfreport::Cell;
using pdfreport::HAlign;
using pdfreport::Insets;
using pdfreport::Rgb;
using pdfreport::Row;
using pdfreport::RuleLine;
using pdfreport::Wrap;

// Even-indexed measurements use stripeColor with stripedRowLine rules and odd ones use white with
// whiteRowLine. strongLine marks the block edges, and linkColor marks a serial's picture number.
constexpr Rgb stripeColor = Rgb::fromHex(0xECEEF4);
constexpr Rgb white = Rgb::fromHex(0xFFFFFF);
constexpr Rgb linkColor = Rgb::fromHex(0x0000EE);
constexpr Rgb strongLine = Rgb::fromHex(0x616161);
constexpr Rgb stripedRowLine = Rgb::fromHex(0xBDBDBD);
constexpr Rgb whiteRowLine = Rgb::fromHex(0xE0E0E0);

constexpr Insets firstCellPadding {2, 2, 0, 2};

// The pictures of one export, keyed by measurement id in the order they were added.
class PictureTable
{
public:
    // A repeated id replaces the bytes but keeps its number: adding A, B, then A again leaves A as
    // number 1 with the newer bytes and B as number 2.
    void add(const QString &id, QByteArray bytes)
    {
        const auto it = m_index.constFind(id);
        if (it != m_index.constEnd()) {
            m_entries[std::size_t(*it)].second = std::move(bytes);
            return;
        }
        m_index.insert(id, qsizetype(m_entries.size()));
        m_entries.emplace_back(id, std::move(bytes));
    }
    // 1-based number of the measurement's picture, or 0 when it has none.
    qsizetype numberOf(const QString &id) const { return m_index.value(id, -1) + 1; }
    const std::vector<std::pair<QString, QByteArray>> &entries() const { return m_entries; }

private:
    // Maps each id to its position in m_entries.
    QHash<QString, qsizetype> m_index;
    std::vector<std::pair<QString, QByteArray>> m_entries;
};

QString numberText(double value)
{
    return DoubleExtension::toShortestString(value);
}

QString valueWithUnit(double value, const QString &unitLabel)
{
    return numberText(value) + u' ' + unitLabel;
}

// A missing value gives "-" and a missing unit gives "?", e.g. 12.5 with no unit gives "12.5 ?".
QString optionalValue(const std::optional<double> &value, const std::optional<Unit> &unit)
{
    if (!value) {
        return QStringLiteral("-");
    }
    return valueWithUnit(*value, unit ? label(*unit) : QStringLiteral("?"));
}

QString statistic(const std::optional<double> &value, const QString &unitLabel)
{
    if (!value) {
        return QStringLiteral("-");
    }
    // The value is first reduced by toPrecision, then written in its shortest form.
    return valueWithUnit(DoubleExtension::toPrecision(*value), unitLabel);
}

// Uses the unit of the first log that has one, or "?" when no log does.
template<typename Get> QString firstUnitLabel(const QList<MeasurementLog> &logs, Get get)
{
    for (const MeasurementLog &log : logs) {
        if (const std::optional<Unit> unit = get(log)) {
            return label(*unit);
        }
    }
    return QStringLiteral("?");
}

void requireLogs(const Measurement &m)
{
    if (m.logs.isEmpty()) {
        throw std::logic_error("Measurement " + ShownText::field(m.serialNumber).toStdString()
                               + " has no logs to export");
    }
}

Cell text(QString value)
{
    Cell cell;
    cell.text = std::move(value);
    return cell;
}

// A number, or a value with its unit: never broken.
Cell value(QString value)
{
    Cell cell = text(std::move(value));
    cell.wrap = Wrap::never;
    return cell;
}

// Free text from the user: wraps at blanks, and inside a word only where it must.
Cell freeText(QString value)
{
    Cell cell = text(std::move(value));
    cell.wrap = Wrap::text;
    return cell;
}

Cell firstCell(QString value)
{
    Cell cell = text(std::move(value));
    cell.padding = firstCellPadding;
    return cell;
}

// The report's texts in the export's language, looked up on the event loop's thread before the
// report is laid out on a worker.
class ReportTexts
{
public:
    // Every key is translated once here, on the constructing thread. Any key outside this list
    // later yields an empty string from QHash::value.
    explicit ReportTexts(AppLocale locale)
    {
        for (const char *key :
             {"common.export.measuringDevice", "common.export.pos", "common.export.additionalData",
              "common.export.time", "common.export.from", "common.export.temperature", "common.export.to",
              "common.export.moisture", "common.export.bulk", "common.export.atro", "common.export.partner",
              "common.export.nrLogs", "common.export.average", "common.export.min", "common.export.max"}) {
            m_texts.insert(QString::fromLatin1(key), i18n::t(locale, QString::fromLatin1(key)));
        }
    }
    QString operator()(const char *key) const { return m_texts.value(QString::fromLatin1(key)); }

private:
    QHash<QString, QString> m_texts;
};

class ReportBuilder
{
public:
    // A single pass over all logs decides whether the bulk and atro columns exist and where each
    // measurement's block of rows starts.
    ReportBuilder(const QList<Measurement> &measurements, const PictureTable &pictures, AppLocale locale,
                  const ReportTexts &texts)
        : m_measurements(measurements)
        , m_pictures(pictures)
        , m_locale(locale)
        , m_texts(texts)
    {
        // A head row, and per measurement its row, one per log and three for the statistics.
        m_firstRows.reserve(std::size_t(measurements.size()) + 1);
        m_firstRows.push_back(1);
        for (const Measurement &m : measurements) {
            for (const MeasurementLog &log : m.logs) {
                m_hasBulk = m_hasBulk || log.bulk.has_value();
                m_hasAtro = m_hasAtro || log.atro.has_value();
            }
            // Example: two measurements with 3 and 1 logs give m_firstRows {1, 8, 13}. The first
            // block covers rows 1–7 (its own row, 3 logs, 3 statistics), and rowCount() is 13.
            m_firstRows.push_back(m_firstRows.back() + 4 + std::size_t(m.logs.size()));
        }
    }

    // Six fixed columns, matching headRow: the four paired columns, partner and count. Bulk and
    // atro are added only when some log in the whole export has a value for them.
    int columnCount() const { return 6 + int(m_hasBulk) + int(m_hasAtro); }

    std::size_t rowCount() const { return m_firstRows.back(); }

    // Fills `row` with the table's row `index` (reusing the storage of its cells).
    void makeRow(std::size_t index, Row &row) const
    {
        // The same Row is reused for every index, so everything set for the previous row is reset.
        row.cells.clear();
        row.background.reset();
        row.top = RuleLine {};
        row.bottom = RuleLine {};
        row.valign = pdfreport::VAlign::center;
        row.wrapsFirst = false;
        // Row 0 is handled apart: upper_bound over {1, …} would return the first element and the
        // measurement index would underflow.
        if (index == 0) {
            headRow(row);
            return;
        }
        // Example with {1, 8, 13}: index 9 finds 13 at position 2, so measurement 1 and sub-row 9
        // - 8 = 1, its first log.
        const auto next = std::upper_bound(m_firstRows.begin(), m_firstRows.end(), index);
        const auto measurement = std::size_t(next - m_firstRows.begin()) - 1;
        measurementRow(qsizetype(measurement), index - m_firstRows[measurement], row);
    }

private:
    QString t(const char *key) const { return m_texts(key); }

    void headRow(Row &row) const
    {
        auto head = [](QString value) {
            Cell cell = text(std::move(value));
            cell.bold = true;
            return cell;
        };
        row.valign = pdfreport::VAlign::top;
        row.wrapsFirst = true;
        // Each paired label names the measurement row's value above and the log rows' value below,
        // e.g. serial number over log number.
        Cell device
            = head(t("common.export.measuringDevice") + QStringLiteral(" /\n") + t("common.export.pos"));
        device.padding.bottom = 8;
        row.cells.push_back(std::move(device));
        row.cells.push_back(
            head(t("common.export.additionalData") + QStringLiteral(" /\n") + t("common.export.time")));
        row.cells.push_back(
            head(t("common.export.from") + QStringLiteral(" /\n") + t("common.export.temperature")));
        row.cells.push_back(
            head(t("common.export.to") + QStringLiteral(" /\n") + t("common.export.moisture")));
        if (m_hasBulk) {
            row.cells.push_back(head(t("common.export.bulk")));
        }
        if (m_hasAtro) {
            row.cells.push_back(head(t("common.export.atro")));
        }
        row.cells.push_back(head(t("common.export.partner")));
        Cell count = head(t("common.export.nrLogs"));
        count.align = HAlign::right;
        row.cells.push_back(std::move(count));
    }

    // Row `sub` of a measurement's block: the measurement, one per log, then its average,
    // minimum and maximum.
    void measurementRow(qsizetype index, std::size_t sub, Row &row) const
    {
        const Measurement &m = m_measurements[index];
        // Units and statistics come from the logs: a measurement without any cannot be exported.
        requireLogs(m);
        // Striping follows the measurement index, so every row of one block shares a background.
        const bool striped = index % 2 == 0;
        const Rgb background = striped ? stripeColor : white;
        const RuleLine thinLine {0.2, striped ? stripedRowLine : whiteRowLine};
        const bool lastMeasurement = index + 1 == m_measurements.size();
        row.background = background;
        // Example with 3 logs: sub 0 is the measurement row, 1–3 are logs, and 4–6 are statistics;
        // sub 5 gives s = 5 - 3 - 1 = 1, the minimum.
        if (sub > 0 && sub <= std::size_t(m.logs.size())) {
            logRow(m, qsizetype(sub) - 1, thinLine, row);
        } else if (sub > 0) {
            statisticRow(m, int(sub - std::size_t(m.logs.size())) - 1, thinLine, lastMeasurement, row);
        } else {
            headOfMeasurement(m, row);
        }
    }

    void headOfMeasurement(const Measurement &m, Row &row) const
    {
        row.top = RuleLine {1.0, strongLine};
        Cell serial = firstCell(m.serialNumber);
        // Example: serial "AB12" with picture 3 becomes "AB12 (3)", with the accent starting at 6
        // (4 + 2) for 1 character. It links to the id the figure carries as its destination.
        if (const qsizetype nr = m_pictures.numberOf(m.id); nr > 0) {
            const QString number = QString::number(nr);
            serial.text += QStringLiteral(" (") + number + u')';
            serial.accentStart = m.serialNumber.size() + 2;
            serial.accentLength = number.size();
            serial.accentColor = linkColor;
            serial.linkDestination = m.id;
        }
        row.cells.push_back(std::move(serial));
        row.cells.push_back(freeText(m.additionalData.value_or(QStringLiteral("-"))));
        row.cells.push_back(text(TextFormat::formatDateTime(m.startDateTime, m_locale)));
        row.cells.push_back(text(TextFormat::formatDateTime(m.endDateTime, m_locale)));
        // Empty cells keep the bulk and atro columns aligned with the head row.
        if (m_hasBulk) {
            row.cells.push_back(text({}));
        }
        if (m_hasAtro) {
            row.cells.push_back(text({}));
        }
        row.cells.push_back(freeText(m.partnerName.value_or(QStringLiteral("-"))));
        Cell count = value(QString::number(m.logs.size()));
        count.align = HAlign::right;
        count.padding.right = 2;
        row.cells.push_back(std::move(count));
    }

    // Log rows fill only the columns up to atro; partner and count stay without cells.
    void logRow(const Measurement &m, qsizetype l, const RuleLine &thinLine, Row &row) const
    {
        const MeasurementLog &log = m.logs[l];
        row.top = thinLine;
        // The last log gets a heavier bottom line, which sets it off from the statistics below.
        if (l + 1 == m.logs.size()) {
            row.bottom = RuleLine {0.5, strongLine};
        }
        Cell number = firstCell(QString::number(log.logNr));
        number.wrap = Wrap::never;
        row.cells.push_back(std::move(number));
        row.cells.push_back(
            text(log.timestamp ? TextFormat::formatDateTime(*log.timestamp, m_locale) : QStringLiteral("-")));
        row.cells.push_back(value(valueWithUnit(log.temperature, label(log.temperatureUnit))));
        row.cells.push_back(value(valueWithUnit(log.moisture, label(log.moistureUnit))));
        if (m_hasBulk) {
            row.cells.push_back(value(optionalValue(log.bulk, log.bulkUnit)));
        }
        if (m_hasAtro) {
            row.cells.push_back(value(optionalValue(log.atro, log.atroUnit)));
        }
    }

    // Average (0), minimum (1) or maximum (2).
    void statisticRow(const Measurement &m, int s, const RuleLine &thinLine, bool lastMeasurement,
                      Row &row) const
    {
        const char *const labels[] = {"common.export.average", "common.export.min", "common.export.max"};
        const double temperature = s == 0 ? m.avgTemperature()
            : s == 1                      ? m.minTemperature()
                                          : m.maxTemperature();
        const double moisture = s == 0 ? m.avgMoisture() : s == 1 ? m.minMoisture() : m.maxMoisture();
        row.top = thinLine;
        // The heavy line after the last maximum row closes the whole table.
        if (s == 2 && lastMeasurement) {
            row.bottom = RuleLine {1.0, strongLine};
        }
        row.cells.push_back(firstCell(t(labels[s])));
        row.cells.push_back(text({}));
        // Temperature and moisture units come from the first log, which requireLogs guarantees
        // exists.
        row.cells.push_back(value(statistic(temperature, label(m.logs.first().temperatureUnit))));
        row.cells.push_back(value(statistic(moisture, label(m.logs.first().moistureUnit))));
        if (m_hasBulk) {
            // The bulk and atro statistics may be absent; statistic() then shows "-".
            const std::optional<double> bulk = s == 0 ? m.avgBulk() : s == 1 ? m.minBulk() : m.maxBulk();
            row.cells.push_back(value(
                statistic(bulk, firstUnitLabel(m.logs, [](const MeasurementLog &l) { return l.bulkUnit; }))));
        }
        if (m_hasAtro) {
            const std::optional<double> atro = s == 0 ? m.avgAtro() : s == 1 ? m.minAtro() : m.maxAtro();
            row.cells.push_back(value(
                statistic(atro, firstUnitLabel(m.logs, [](const MeasurementLog &l) { return l.atroUnit; }))));
        }
    }

    // References only: the builder must not outlive the data it reads, which in exportFile all
    // live inside the worker lambda.
    const QList<Measurement> &m_measurements;
    const PictureTable &m_pictures;
    AppLocale m_locale;
    const ReportTexts &m_texts;
    bool m_hasBulk = false;
    bool m_hasAtro = false;
    // The index of each measurement's first row, and one past the last row.
    std::vector<std::size_t> m_firstRows;
};

// The report's bytes and the figures whose pictures could not be decoded.
struct Rendered
{
    QByteArray bytes;
    // Indices into the figures, in the order they were added.
    std::vector<std::size_t> unreadableFigures;
};

QByteArray readPictureFile(const QString &path)
{
    QFile file(path);
    // A picture file that cannot be read ends the whole export with this error.
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Picture file cannot be read: " + path.toStdString() + ": "
                                 + file.errorString().toStdString());
    }
    return file.readAll();
}

} // namespace

// Without a registered backend this stays null, and a picture that needs downloading then makes
// exportFile throw. Without a registered clock, the system clock is used.
PdfMeasurementExportServiceImpl::PdfMeasurementExportServiceImpl()
    : PdfMeasurementExportServiceImpl(
        ServiceLocator::instance().isRegistered<BackendDataProvider>() ? locator<BackendDataProvider>()
                                                                       : nullptr,
        ServiceLocator::instance().isRegistered<Clock>() ? locator<Clock>() : std::make_shared<SystemClock>(),
        &PdfMeasurementExportServiceImpl::loadResourceAsset, env().logoAsset)
{ }

PdfMeasurementExportServiceImpl::PdfMeasurementExportServiceImpl(std::shared_ptr<BackendDataProvider> backend,
                                                                 std::shared_ptr<Clock> clock,
                                                                 AssetLoader assets, QString logoAsset)
    : m_backend(std::move(backend))
    , m_clock(clock ? std::move(clock) : std::make_shared<SystemClock>())
    , m_assets(std::move(assets))
    , m_logoAsset(std::move(logoAsset))
{ }

QByteArray PdfMeasurementExportServiceImpl::loadResourceAsset(const QString &path)
{
    // ":/" resolves the path inside the Qt resource system.
    QFile file(QStringLiteral(":/") + path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Asset cannot be loaded: " + path.toStdString());
    }
    return file.readAll();
}

QCoro::Task<ExportFile> PdfMeasurementExportServiceImpl::exportFile(QList<Measurement> measurements,
                                                                    std::optional<UserProfile> user,
                                                                    AppLocale locale)
{
    // Everything used after the first wait is held here, not read through the service.
    const std::shared_ptr<BackendDataProvider> backend = m_backend;
    // Taken once at the start, so the date lines show when the export began, before any downloads.
    const QDateTime exportTime = m_clock->now();

    pdfreport::Document document;
    document.head.logoBytes = m_assets(m_logoAsset);

    PictureTable pictures;
    // The serial number of each picture's measurement, for the notice of a picture left out.
    QHash<QString, QString> serialOfPicture;
    // The source is chosen in order: embedded bytes, then a backend id, then a local path. A
    // measurement with none of them gets no picture number.
    for (const Measurement &m : std::as_const(measurements)) {
        if (m.imageInfo) {
            pictures.add(m.id, m.imageInfo->bytes);
        } else if (m.imageId) {
            if (!backend) {
                throw std::logic_error("No backend to download pictures from");
            }
            // Pictures are downloaded one after another, each with its own wait.
            pictures.add(m.id, co_await backend->getImage(*m.imageId));
        } else if (m.imagePath) {
            pictures.add(m.id, readPictureFile(*m.imagePath));
        } else {
            continue;
        }
        serialOfPicture.insert(m.id, m.serialNumber);
    }

    if (user) {
        document.head.exporterLines = {i18n::t(locale, u"common.export.exporter") + u':',
                                       user->firstName() + u' ' + user->lastName()};
    }
    document.head.dateLines = {i18n::t(locale, u"common.export.date") + QStringLiteral(": ")
                                   + TextFormat::formatDate(exportTime, locale),
                               i18n::t(locale, u"common.export.time") + QStringLiteral(": ")
                                   + TextFormat::formatTime(exportTime, locale)};
    QStringList captions;
    // Captions are numbered 1, 2, … in entry order, the same numbers numberOf gives the serial
    // cells.
    for (qsizetype nr = 1; nr <= qsizetype(pictures.entries().size()); ++nr) {
        captions.append(
            i18n::t(locale, u"common.export.figure", TextParams {{QStringLiteral("nr"), int(nr)}}));
    }
    document.unreadablePictureText = i18n::t(locale, u"common.export.pictureUnreadable");
    QStringList figureSerials;
    // Kept in entry order, so an index reported by the renderer maps straight to a serial number.
    for (const auto &entry : pictures.entries()) {
        figureSerials.append(serialOfPicture.value(entry.first));
    }
    const QString pageText = i18n::t(locale, u"common.export.page");
    // Example: page 2 of 5 gives "<page label>: 2/5"; pageText is captured by value because the
    // footer is drawn on the worker.
    document.footerText = [pageText](int page, int count) {
        return pageText + QStringLiteral(": ") + QString::number(page) + u'/' + QString::number(count);
    };

    // Laying out and drawing take long for a large series: they run on a worker, on the copies
    // made here (the measurements, the pictures' bytes and the texts), while the event loop goes
    // on. Nothing on the worker touches a shared object. The table's rows are made one at a time
    // while the report is laid out and drawn; what the layout and the file take goes back to the
    // system once the report is made.
    auto work = [measurements = std::move(measurements), pictures = std::move(pictures),
                 document = std::move(document), captions = std::move(captions), texts = ReportTexts(locale),
                 locale]() mutable {
        const ReportBuilder builder(measurements, pictures, locale, texts);
        document.columnCount = builder.columnCount();
        document.rowCount = builder.rowCount();
        // Captures the builder by reference, which is only valid during render inside this lambda.
        document.makeRow = [&builder](std::size_t index, Row &row) { builder.makeRow(index, row); };
        qsizetype i = 0;
        for (const auto &[id, bytes] : pictures.entries()) {
            // Each figure carries its measurement id, the link destination of the serial cells,
            // and the caption with the same number.
            document.figures.push_back(pdfreport::Figure {bytes, id, captions.value(i++)});
        }
        Rendered rendered;
        // Indices of figures whose bytes could not be decoded are collected here, and the rest of
        // the report is still produced.
        rendered.bytes = pdfreport::render(document, &rendered.unreadableFigures);
        return rendered;
    };
    // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
    Rendered rendered = co_await worker::runReleasingMemory(std::move(work));
    ExportFile file;
    file.bytes = std::move(rendered.bytes);
    QStringList leftOut;
    for (const std::size_t figure : rendered.unreadableFigures) {
        leftOut.append(ShownText::field(figureSerials.value(qsizetype(figure))));
    }
    // One picture left out gets the singular notice; several get one combined notice.
    if (leftOut.size() == 1) {
        file.notices.append(i18n::t(locale, u"dialogs.measurementExportDialog.pictureLeftOut",
                                    TextParams {{QStringLiteral("serialNumber"), leftOut.first()}}));
    } else if (leftOut.size() > 1) {
        // One notice for all of them, which names the first few: the dialog stays its size.
        constexpr qsizetype named = 10;
        // Example: 12 pictures left out name the first 10 serials, add ", …" and report the count
        // 12.
        QString serialNumbers = QStringList(leftOut.mid(0, named)).join(QStringLiteral(", "));
        if (leftOut.size() > named) {
            serialNumbers += QStringLiteral(", …");
        }
        file.notices.append(i18n::t(locale, u"dialogs.measurementExportDialog.picturesLeftOut",
                                    TextParams {{QStringLiteral("count"), int(leftOut.size())},
                                                {QStringLiteral("serialNumbers"), serialNumbers}}));
    }
    co_return file;
}
