#include "services/impl/excel_measurement_export_service_impl.h"

#include "extensions/double_extension.h"
#include "util/text_format.h"
#include "util/worker_task.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Cell addresses: zero-based row and column as the writer takes them.
struct CellIndex
{
    lxw_row_t row = 0;
    lxw_col_t col = 0;

    CellIndex right(lxw_col_t n = 1) const { return {row, lxw_col_t(col + n)}; }
    CellIndex down(lxw_row_t n = 1) const { return {lxw_row_t(row + n), col}; }
};

constexpr CellIndex cellA1 {0, 0};
constexpr CellIndex cellB1 {0, 1};
constexpr CellIndex cellD1 {0, 3};
constexpr CellIndex cellB7 {6, 1};
constexpr double columnWidth = 18.0;

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) {
        throw std::runtime_error(std::string("Workbook cannot be written: ") + lxw_strerror(error));
    }
}

class Formats
{
public:
    explicit Formats(lxw_workbook *workbook)
    {
        title = workbook_add_format(workbook);
        format_set_align(title, LXW_ALIGN_RIGHT);

        value = workbook_add_format(workbook);
        format_set_bottom(value, LXW_BORDER_THIN);
        format_set_bottom_color(value, LXW_COLOR_BLACK);

        unitHead = workbook_add_format(workbook);
        format_set_bold(unitHead);
        format_set_align(unitHead, LXW_ALIGN_CENTER);

        centred = workbook_add_format(workbook);
        format_set_align(centred, LXW_ALIGN_CENTER);

        statLabel = workbook_add_format(workbook);
        format_set_bold(statLabel);
        format_set_align(statLabel, LXW_ALIGN_LEFT);

        logHead = workbook_add_format(workbook);
        format_set_bold(logHead);
        format_set_align(logHead, LXW_ALIGN_CENTER);
        boxed(logHead);

        unitRow = workbook_add_format(workbook);
        format_set_align(unitRow, LXW_ALIGN_CENTER);
        boxed(unitRow);
    }

    lxw_format *title;
    lxw_format *value;
    lxw_format *unitHead;
    lxw_format *centred;
    lxw_format *statLabel;
    lxw_format *logHead;
    lxw_format *unitRow;

private:
    static void boxed(lxw_format *format)
    {
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, LXW_COLOR_BLACK);
    }
};

// One quantity of the statistics area and the log table.
struct Quantity
{
    QString head;
    QString unit;
    double average = 0;
    double minimum = 0;
    double maximum = 0;
    qsizetype count = 0;
    std::function<std::optional<double>(const MeasurementLog &)> value;
};

template<typename GetUnit> QString firstUnitLabel(const QList<MeasurementLog> &logs, GetUnit get)
{
    for (const MeasurementLog &log : logs) {
        if (const std::optional<Unit> unit = get(log)) {
            return label(*unit);
        }
    }
    return QStringLiteral("?");
}

// The workbook's texts in the export's language, looked up before the workbook is written on a
// worker.
class WorkbookTexts
{
public:
    explicit WorkbookTexts(AppLocale locale)
    {
        for (const char *key :
             {"common.export.measurement", "common.export.additionalData", "common.export.calibration",
              "common.export.sensor", "common.export.start", "common.export.end", "common.export.unit",
              "common.export.average", "common.export.min", "common.export.max", "common.export.nrLogs",
              "common.export.logs", "common.export.moisture", "common.export.temperature",
              "common.export.bulk", "common.export.atro", "common.export.pos", "common.export.timestamp"}) {
            m_texts.insert(QString::fromLatin1(key), i18n::t(locale, QString::fromLatin1(key)));
        }
    }
    QString operator()(const char *key) const { return m_texts.value(QString::fromLatin1(key)); }

private:
    QHash<QString, QString> m_texts;
};

class SheetWriter
{
public:
    SheetWriter(lxw_worksheet *sheet, const Formats &formats, AppLocale locale, const WorkbookTexts &texts)
        : m_sheet(sheet)
        , m_formats(formats)
        , m_locale(locale)
        , m_texts(texts)
    { }

    void fill(const Measurement &m)
    {
        const std::vector<Quantity> quantities = quantitiesOf(m);

        check(worksheet_set_column(m_sheet, 0, 0, columnWidth, nullptr));
        check(worksheet_set_column(m_sheet, 2, 6, columnWidth, nullptr));

        // Data area.
        const char *const titles[] = {"common.export.additionalData", "common.export.calibration",
                                      "common.export.sensor", "common.export.start", "common.export.end"};
        const QString values[] = {m.additionalData.value_or(QString()), m.calibration, m.sensor,
                                  TextFormat::formatDateTime(m.startDateTime, m_locale),
                                  TextFormat::formatDateTime(m.endDateTime, m_locale)};
        for (lxw_row_t i = 0; i < 5; ++i) {
            writeText(cellA1.down(i), t(titles[i]), m_formats.title);
            merge(cellB1.down(i), cellB1.down(i).right(), values[i], m_formats.value);
        }

        // Statistics area: one column per quantity, then the labels.
        CellIndex column = cellD1;
        for (const Quantity &q : quantities) {
            writeText(column, q.unit, m_formats.unitHead);
            writeNumber(column.down(1), DoubleExtension::toPrecision(q.average), m_formats.centred);
            writeNumber(column.down(2), q.minimum, m_formats.centred);
            writeNumber(column.down(3), q.maximum, m_formats.centred);
            writeNumber(column.down(4), double(q.count), m_formats.centred);
            column = column.right();
        }
        const char *const labels[] = {"common.export.unit", "common.export.average", "common.export.min",
                                      "common.export.max", "common.export.nrLogs"};
        for (lxw_row_t i = 0; i < 5; ++i) {
            writeText(column.down(i), t(labels[i]), m_formats.statLabel);
        }

        // Log head and unit row.
        merge(cellB7, cellB7.right(), t("common.export.logs"), m_formats.logHead);
        const CellIndex unitRow = cellB7.down();
        writeText(unitRow, t("common.export.pos"), m_formats.unitRow);
        writeText(unitRow.right(), t("common.export.timestamp"), m_formats.unitRow);
        CellIndex head = cellB7.right(2);
        for (const Quantity &q : quantities) {
            writeText(head, q.head, m_formats.logHead);
            writeText(head.down(), q.unit, m_formats.unitRow);
            head = head.right();
        }

        // Log rows.
        CellIndex row = unitRow.down();
        for (const MeasurementLog &log : m.logs) {
            writeNumber(row, double(log.logNr), m_formats.centred);
            writeText(row.right(),
                      log.timestamp ? TextFormat::formatDateTime(*log.timestamp, m_locale)
                                    : QStringLiteral("-"),
                      m_formats.centred);
            CellIndex cell = row.right(2);
            for (const Quantity &q : quantities) {
                if (const std::optional<double> v = q.value(log)) {
                    writeNumber(cell, *v, m_formats.centred);
                }
                cell = cell.right();
            }
            row = row.down();
        }
    }

private:
    QString t(const char *key) const { return m_texts(key); }

    std::vector<Quantity> quantitiesOf(const Measurement &m) const
    {
        // Units and statistics come from the logs: a measurement without any cannot be exported.
        if (m.logs.isEmpty()) {
            throw std::logic_error("Measurement " + m.serialNumber.toStdString() + " has no logs to export");
        }
        std::vector<Quantity> quantities;
        quantities.push_back(Quantity {
            t("common.export.moisture"), QString(), m.avgMoisture(), m.minMoisture(), m.maxMoisture(),
            m.logs.size(), [](const MeasurementLog &l) { return std::optional<double>(l.moisture); }});
        quantities.push_back(
            Quantity {t("common.export.temperature"), QString(), m.avgTemperature(), m.minTemperature(),
                      m.maxTemperature(), m.logs.size(),
                      [](const MeasurementLog &l) { return std::optional<double>(l.temperature); }});
        quantities[0].unit = label(m.logs.first().moistureUnit);
        quantities[1].unit = label(m.logs.first().temperatureUnit);

        auto countOf = [&](auto get) {
            return qsizetype(std::count_if(m.logs.begin(), m.logs.end(),
                                           [&](const MeasurementLog &l) { return get(l).has_value(); }));
        };
        auto bulkOf = [](const MeasurementLog &l) { return l.bulk; };
        auto atroOf = [](const MeasurementLog &l) { return l.atro; };
        if (const std::optional<double> avg = m.avgBulk()) {
            quantities.push_back(
                Quantity {t("common.export.bulk"),
                          firstUnitLabel(m.logs, [](const MeasurementLog &l) { return l.bulkUnit; }), *avg,
                          *m.minBulk(), *m.maxBulk(), countOf(bulkOf), bulkOf});
        }
        if (const std::optional<double> avg = m.avgAtro()) {
            quantities.push_back(
                Quantity {t("common.export.atro"),
                          firstUnitLabel(m.logs, [](const MeasurementLog &l) { return l.atroUnit; }), *avg,
                          *m.minAtro(), *m.maxAtro(), countOf(atroOf), atroOf});
        }
        return quantities;
    }

    void writeText(CellIndex at, const QString &text, lxw_format *format)
    {
        check(worksheet_write_string(m_sheet, at.row, at.col, text.toUtf8().constData(), format));
    }

    // Spreadsheet readers refuse a file with an infinite or NaN number in it ("INF"): such a
    // value is left out, as a missing one is.
    void writeNumber(CellIndex at, double value, lxw_format *format)
    {
        if (!std::isfinite(value)) {
            return;
        }
        check(worksheet_write_number(m_sheet, at.row, at.col, value, format));
    }

    void merge(CellIndex first, CellIndex last, const QString &text, lxw_format *format)
    {
        check(worksheet_merge_range(m_sheet, first.row, first.col, last.row, last.col,
                                    text.toUtf8().constData(), format));
    }

    lxw_worksheet *m_sheet;
    const Formats &m_formats;
    AppLocale m_locale;
    const WorkbookTexts &m_texts;
};

QByteArray writeWorkbook(const QList<Measurement> &measurements, AppLocale locale,
                         const WorkbookTexts &texts);

// Frees a workbook that was never closed (closing frees it too).
struct WorkbookGuard
{
    lxw_workbook *workbook;
    ~WorkbookGuard()
    {
        if (workbook) {
            lxw_workbook_free(workbook);
        }
    }
};

} // namespace

QCoro::Task<QByteArray> ExcelMeasurementExportServiceImpl::exportMeasurements(QList<Measurement> measurements,
                                                                              std::optional<UserProfile>,
                                                                              AppLocale locale)
{
    // Writing a large workbook takes long: it runs on a worker, on the copies made here, while
    // the event loop goes on; its memory goes back to the system once the workbook is made.
    auto work = [measurements = std::move(measurements), locale, texts = WorkbookTexts(locale)]() {
        return writeWorkbook(measurements, locale, texts);
    };
    // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
    QByteArray bytes = co_await worker::runReleasingMemory(std::move(work));
    co_return bytes;
}

QByteArray ExcelMeasurementExportServiceImpl::buildWorkbook(const QList<Measurement> &measurements,
                                                            AppLocale locale)
{
    return writeWorkbook(measurements, locale, WorkbookTexts(locale));
}

namespace {

QByteArray writeWorkbook(const QList<Measurement> &measurements, AppLocale locale, const WorkbookTexts &texts)
{
    // The writer writes only to files: the workbook goes to a private temporary folder and its
    // bytes are read back.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        throw std::runtime_error("Workbook cannot be written: " + dir.errorString().toStdString());
    }
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("export.xlsx")));
    const QByteArray tempPath = QFile::encodeName(dir.path());
    lxw_workbook_options options {};
    options.tmpdir = const_cast<char *>(tempPath.constData());
    WorkbookGuard guard {workbook_new_opt(path.constData(), &options)};
    if (!guard.workbook) {
        throw std::runtime_error("Workbook cannot be created");
    }
    const Formats formats(guard.workbook);
    const QString sheetName = texts("common.export.measurement");
    for (qsizetype n = 0; n < measurements.size(); ++n) {
        const QByteArray name = (sheetName + u' ' + QString::number(n + 1)).toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(guard.workbook, name.constData());
        if (!sheet) {
            throw std::runtime_error("Workbook cannot be written: invalid sheet name " + name.toStdString());
        }
        SheetWriter(sheet, formats, locale, texts).fill(measurements[n]);
    }
    // Without any sheet the writer adds an empty "Sheet1" when it closes the workbook.
    lxw_workbook *workbook = guard.workbook;
    guard.workbook = nullptr;
    check(workbook_close(workbook));

    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

} // namespace
