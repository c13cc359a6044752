#include "services/impl/excel_measurement_export_service_impl.h"

#include "extensions/double_extension.h"
#include "util/shown_line.h"
#include "util/text_format.h"
#include "util/worker_task.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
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

// The most characters (UTF-16 code units, as spreadsheet programs count them) that a cell holds.
constexpr qsizetype maxCellText = 32767;

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The file keeps a character it cannot hold as "_xHHHH_" (the writer writes control characters
// so), and a reader turns every such group back into its character. A text that holds such a
// group itself has its underscore written as "_x005F_", so that it reads back as it stands.
QString escapedEscapes(const QString &text)
{
    QString out;
    bool escaped = false;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(QLatin1String("_x")); at >= 0 && at + 7 <= text.size();
         at = text.indexOf(QLatin1String("_x"), at + 1)) {
        if (text.at(at + 6) != u'_' || !isHexDigit(text.at(at + 2)) || !isHexDigit(text.at(at + 3))
            || !isHexDigit(text.at(at + 4)) || !isHexDigit(text.at(at + 5))) {
            continue;
        }
        if (!escaped) {
            out.reserve(text.size() + 16);
            escaped = true;
        }
        out += QStringView(text).mid(copied, at - copied);
        out += QLatin1String("_x005F");
        copied = at;
    }
    if (!escaped) {
        return text;
    }
    out += QStringView(text).mid(copied);
    return out;
}

// A text as a cell can hold it. Characters that no sheet can hold are dropped: U+0000 (which would
// end the text written) and the non-characters U+FFFE and U+FFFF (which make the file unreadable);
// other control characters are kept, and the writer escapes them. A text longer than a cell holds
// is cut to the limit, ending in an ellipsis, and `shortened` is set.
QByteArray cellText(const QString &text, bool &shortened)
{
    if (text.size() <= maxCellText && !text.contains(QLatin1String("_x"))
        && std::none_of(text.begin(), text.end(), [](QChar ch) {
               return ch == QChar(0) || ch == QChar(0xFFFE) || ch == QChar(0xFFFF);
           })) {
        return text.toUtf8();
    }
    QString kept = text;
    kept.removeIf([](QChar ch) { return ch == QChar(0) || ch == QChar(0xFFFE) || ch == QChar(0xFFFF); });
    if (kept.size() > maxCellText) {
        qsizetype length = maxCellText - 1;
        if (kept.at(length - 1).isHighSurrogate()) {
            --length;
        }
        kept.truncate(length);
        kept += u'\u2026';
        shortened = true;
    }
    return escapedEscapes(kept).toUtf8();
}

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) {
        throw std::runtime_error(std::string("Workbook cannot be written: ") + lxw_strerror(error));
    }
}

// Numbers -------------------------------------------------------------------------------------
// The writer puts a number into the sheet with 16 significant digits ("%.16G"). Near the largest
// finite value those digits round up past it (1.797693134862316E+308), and a reader takes them as
// infinity or refuses the file. Such a value is written rounded toward zero in its 16th digit: it
// stays a number (sums and charts over the column keep working, which a text would not), and it
// is off by less than one unit in the 16th digit, as every other number of the sheet may be.
double writableNumber(double value)
{
    // Sixteen digits of a value below 1e308 never round past the largest finite one.
    if (std::fabs(value) < 1e308) {
        return value;
    }
    char written[64];
    std::snprintf(written, sizeof written, "%.16G", value);
    if (std::isfinite(std::strtod(written, nullptr))) {
        return value;
    }
    std::snprintf(written, sizeof written, "%.15E", value);
    // "d.ddddddddddddddde+ddd": the 16 digits without the point, stepped one unit toward zero.
    char *mantissaEnd = std::strchr(written, 'E');
    for (char *digit = mantissaEnd - 1; digit >= written; --digit) {
        if (*digit == '.' || *digit == '-') {
            continue;
        }
        if (*digit != '0') {
            --*digit;
            break;
        }
        *digit = '9';
    }
    return std::strtod(written, nullptr);
}

class Formats
{
public:
    static lxw_format *newFormat(lxw_workbook *workbook)
    {
        lxw_format *format = workbook_add_format(workbook);
        if (!format) {
            throw std::runtime_error("Workbook cannot be written: no memory for a cell format");
        }
        return format;
    }

    explicit Formats(lxw_workbook *workbook)
    {
        title = newFormat(workbook);
        format_set_align(title, LXW_ALIGN_RIGHT);

        value = newFormat(workbook);
        format_set_bottom(value, LXW_BORDER_THIN);
        format_set_bottom_color(value, LXW_COLOR_BLACK);

        unitHead = newFormat(workbook);
        format_set_bold(unitHead);
        format_set_align(unitHead, LXW_ALIGN_CENTER);

        centred = newFormat(workbook);
        format_set_align(centred, LXW_ALIGN_CENTER);

        statLabel = newFormat(workbook);
        format_set_bold(statLabel);
        format_set_align(statLabel, LXW_ALIGN_LEFT);

        logHead = newFormat(workbook);
        format_set_bold(logHead);
        format_set_align(logHead, LXW_ALIGN_CENTER);
        boxed(logHead);

        unitRow = newFormat(workbook);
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
            m_texts.emplace_back(key, i18n::t(locale, QString::fromLatin1(key)));
        }
    }
    // Looked up for every sheet: a short list, searched without making a key.
    const QString &operator()(const char *key) const
    {
        for (const auto &[name, text] : m_texts) {
            if (std::strcmp(name, key) == 0) {
                return text;
            }
        }
        static const QString none;
        return none;
    }

private:
    std::vector<std::pair<const char *, QString>> m_texts;
};

class SheetWriter
{
public:
    SheetWriter(lxw_worksheet *sheet, const Formats &formats, AppLocale locale, const WorkbookTexts &texts,
                bool &shortened)
        : m_sheet(sheet)
        , m_formats(formats)
        , m_locale(locale)
        , m_texts(texts)
        , m_shortened(shortened)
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
    const QString &t(const char *key) const { return m_texts(key); }

    std::vector<Quantity> quantitiesOf(const Measurement &m) const
    {
        // Units and statistics come from the logs: a measurement without any cannot be exported.
        if (m.logs.isEmpty()) {
            throw std::logic_error("Measurement " + ShownText::field(m.serialNumber).toStdString()
                                   + " has no logs to export");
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
        check(
            worksheet_write_string(m_sheet, at.row, at.col, cellText(text, m_shortened).constData(), format));
    }

    // Spreadsheet readers refuse a file with an infinite or NaN number in it ("INF"): such a
    // value is left out, as a missing one is.
    void writeNumber(CellIndex at, double value, lxw_format *format)
    {
        if (!std::isfinite(value)) {
            return;
        }
        check(worksheet_write_number(m_sheet, at.row, at.col, writableNumber(value), format));
    }

    // The range is merged empty and the text written into its first cell on its own: the merge
    // does not pass on a failure to write its text.
    void merge(CellIndex first, CellIndex last, const QString &text, lxw_format *format)
    {
        check(worksheet_merge_range(m_sheet, first.row, first.col, last.row, last.col, "", format));
        writeText(first, text, format);
    }

    lxw_worksheet *m_sheet;
    const Formats &m_formats;
    AppLocale m_locale;
    const WorkbookTexts &m_texts;
    bool &m_shortened;
};

// The workbook's bytes, and whether a text had to be shortened.
struct Written
{
    QByteArray bytes;
    bool shortened = false;
};

Written writeWorkbook(const QList<Measurement> &measurements, AppLocale locale, const WorkbookTexts &texts);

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

QCoro::Task<ExportFile> ExcelMeasurementExportServiceImpl::exportFile(QList<Measurement> measurements,
                                                                      std::optional<UserProfile>,
                                                                      AppLocale locale)
{
    // Writing a large workbook takes long: it runs on a worker, on the copies made here, while
    // the event loop goes on; its memory goes back to the system once the workbook is made.
    auto work = [measurements = std::move(measurements), locale, texts = WorkbookTexts(locale)]() {
        return writeWorkbook(measurements, locale, texts);
    };
    // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
    Written written = co_await worker::runReleasingMemory(std::move(work));
    ExportFile file;
    file.bytes = std::move(written.bytes);
    if (written.shortened) {
        file.notices.append(i18n::t(locale, u"dialogs.measurementExportDialog.textShortened"));
    }
    co_return file;
}

QByteArray ExcelMeasurementExportServiceImpl::buildWorkbook(const QList<Measurement> &measurements,
                                                            AppLocale locale)
{
    return writeWorkbook(measurements, locale, WorkbookTexts(locale)).bytes;
}

namespace {

Written writeWorkbook(const QList<Measurement> &measurements, AppLocale locale, const WorkbookTexts &texts)
{
    Written written;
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
        SheetWriter writer(sheet, formats, locale, texts, written.shortened);
        writer.fill(measurements[n]);
    }
    // Without any sheet the writer adds an empty "Sheet1" when it closes the workbook.
    lxw_workbook *workbook = guard.workbook;
    guard.workbook = nullptr;
    check(workbook_close(workbook));

    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Workbook cannot be read back: " + file.errorString().toStdString());
    }
    written.bytes = file.readAll();
    return written;
}

} // namespace
