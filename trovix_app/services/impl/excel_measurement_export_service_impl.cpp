#include "services/impl/excel_measurement_export_service_impl.h"

#include "extensions/double_extension.h"
#include "util/text_format.h"
#include "util/worker_task.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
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

// The most characters (UTF-16 code units, as spreadsheet programs count them) that a cell holds.
constexpr qsizetype maxCellText = 32767;

// A text as a cell can hold it. Characters that no sheet can hold are dropped: U+0000 (which would
// end the text written) and the non-characters U+FFFE and U+FFFF (which make the file unreadable);
// other control characters are kept, and the writer escapes them. A text longer than a cell holds
// is cut to the limit, ending in an ellipsis, and `shortened` is set.
QByteArray cellText(const QString &text, bool &shortened)
{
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
    return kept.toUtf8();
}

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) {
        throw std::runtime_error(std::string("Workbook cannot be written: ") + lxw_strerror(error));
    }
}

// Numbers -------------------------------------------------------------------------------------
// The writer puts numbers into the sheet with 16 significant digits, which do not always read
// back as the number written: 0.30000000000000004 would read back as 0.3, and the largest double
// as infinity. Such numbers are noted while the sheets are filled (cell name and the shortest
// digits that read back exactly), and their values are put right in the finished file.
using ExactNumbers = QHash<QByteArray, QByteArray>;

// The digits that the writer uses for `value`, when they read back as another number; else none.
std::optional<QByteArray> exactDigitsIfNeeded(double value)
{
    char written[64];
    std::snprintf(written, sizeof written, "%.16G", value);
    if (std::strtod(written, nullptr) == value) {
        return std::nullopt;
    }
    char exact[64];
    const std::to_chars_result result = std::to_chars(exact, exact + sizeof exact, value);
    return QByteArray(exact, result.ptr - exact);
}

// The sheet's XML with the values of the noted cells replaced by their exact digits.
QByteArray withExactNumbers(const QByteArray &xml, const ExactNumbers &numbers)
{
    QByteArray out;
    out.reserve(xml.size() + numbers.size() * 4);
    const QByteArray cellStart = "<c r=\"";
    qsizetype at = 0;
    for (qsizetype c = xml.indexOf(cellStart); c >= 0; c = xml.indexOf(cellStart, c + 1)) {
        const qsizetype nameStart = c + cellStart.size();
        const qsizetype nameEnd = xml.indexOf('"', nameStart);
        if (nameEnd < 0) {
            break;
        }
        const auto exact = numbers.constFind(xml.mid(nameStart, nameEnd - nameStart));
        if (exact == numbers.constEnd()) {
            continue;
        }
        const qsizetype cellEnd = xml.indexOf("</c>", nameEnd);
        const qsizetype valueStart = xml.indexOf("<v>", nameEnd);
        const qsizetype valueEnd = xml.indexOf("</v>", nameEnd);
        if (cellEnd < 0 || valueStart < 0 || valueEnd < 0 || valueEnd > cellEnd) {
            continue;
        }
        out.append(xml.constData() + at, valueStart + 3 - at);
        out.append(*exact);
        at = valueEnd;
    }
    out.append(xml.constData() + at, xml.size() - at);
    return out;
}

// A zip archive as the writer makes it (no ZIP64), read through its central directory.
struct ZipEntry
{
    QByteArray central; // the entry's central directory record without name, extra and comment
    QByteArray name;
    QByteArray data; // the stored (compressed) bytes
};

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}
quint16 le16(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint16(u[0] | u[1] << 8);
}
void put32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = char((v >> (8 * i)) & 0xFF);
    }
}
void put16(char *p, quint16 v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

[[noreturn]] void damagedArchive()
{
    throw std::runtime_error("Workbook cannot be written: the finished file cannot be read back");
}

std::vector<ZipEntry> readZip(const QByteArray &zip)
{
    const qsizetype n = zip.size();
    qsizetype eocd = n - 22;
    while (eocd >= 0 && le32(zip.constData() + eocd) != 0x06054b50) {
        --eocd;
    }
    if (eocd < 0) {
        damagedArchive();
    }
    const char *e = zip.constData() + eocd;
    const quint16 count = le16(e + 10);
    qsizetype at = le32(e + 16);
    std::vector<ZipEntry> entries;
    for (quint16 i = 0; i < count; ++i) {
        if (at + 46 > n || le32(zip.constData() + at) != 0x02014b50) {
            damagedArchive();
        }
        const char *c = zip.constData() + at;
        const quint16 nameLength = le16(c + 28);
        const qsizetype recordLength = 46 + nameLength + le16(c + 30) + le16(c + 32);
        const qsizetype local = le32(c + 42);
        const qsizetype stored = le32(c + 20);
        if (at + recordLength > n || local + 30 > n) {
            damagedArchive();
        }
        const char *l = zip.constData() + local;
        const qsizetype dataStart = local + 30 + le16(l + 26) + le16(l + 28);
        if (le32(l) != 0x04034b50 || dataStart + stored > n) {
            damagedArchive();
        }
        entries.push_back(
            ZipEntry {zip.mid(at, 46), zip.mid(at + 46, nameLength), zip.mid(dataStart, stored)});
        at += recordLength;
    }
    return entries;
}

QByteArray inflateRaw(const QByteArray &data, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        damagedArchive();
    }
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (status != Z_STREAM_END || z.total_out != uLong(size)) {
        damagedArchive();
    }
    return out;
}

QByteArray deflateRaw(const QByteArray &data)
{
    z_stream z {};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("Workbook cannot be written: no memory to compress it");
    }
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int status = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("Workbook cannot be written: it cannot be compressed");
    }
    out.truncate(qsizetype(z.total_out));
    return out;
}

// The workbook with the noted numbers of each sheet (by its 0-based number) put right.
QByteArray withExactNumbers(const QByteArray &zip, const std::vector<ExactNumbers> &sheets)
{
    std::vector<ZipEntry> entries = readZip(zip);
    for (ZipEntry &entry : entries) {
        if (!entry.name.startsWith("xl/worksheets/sheet") || !entry.name.endsWith(".xml")) {
            continue;
        }
        bool ok = false;
        const qsizetype sheet = entry.name.mid(19, entry.name.size() - 23).toLongLong(&ok) - 1;
        if (!ok || sheet < 0 || std::size_t(sheet) >= sheets.size() || sheets[std::size_t(sheet)].isEmpty()) {
            continue;
        }
        char *c = entry.central.data();
        if (le16(c + 10) != Z_DEFLATED) {
            damagedArchive();
        }
        const QByteArray xml
            = withExactNumbers(inflateRaw(entry.data, qsizetype(le32(c + 24))), sheets[std::size_t(sheet)]);
        entry.data = deflateRaw(xml);
        put32(c + 16, quint32(crc32(0, reinterpret_cast<const Bytef *>(xml.constData()), uInt(xml.size()))));
        put32(c + 20, quint32(entry.data.size()));
        put32(c + 24, quint32(xml.size()));
    }
    // Written anew: local headers with the sizes in them (no data descriptors), then the central
    // directory and its end record.
    QByteArray out;
    QByteArray central;
    for (ZipEntry &entry : entries) {
        char *c = entry.central.data();
        put16(c + 8, quint16(le16(c + 8) & ~0x0008));
        put16(c + 30, 0);
        put16(c + 32, 0);
        put32(c + 42, quint32(out.size()));
        char local[30];
        put32(local, 0x04034b50);
        std::memcpy(local + 4, c + 6, 22); // version needed, flags, method, time, date, crc, sizes
        put16(local + 26, quint16(entry.name.size()));
        put16(local + 28, 0);
        out.append(local, 30).append(entry.name).append(entry.data);
        central.append(entry.central).append(entry.name);
    }
    char end[22] = {};
    put32(end, 0x06054b50);
    put16(end + 8, quint16(entries.size()));
    put16(end + 10, quint16(entries.size()));
    put32(end + 12, quint32(central.size()));
    put32(end + 16, quint32(out.size()));
    out.append(central).append(end, 22);
    return out;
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
    SheetWriter(lxw_worksheet *sheet, const Formats &formats, AppLocale locale, const WorkbookTexts &texts,
                bool &shortened)
        : m_sheet(sheet)
        , m_formats(formats)
        , m_locale(locale)
        , m_texts(texts)
        , m_shortened(shortened)
    { }

    // Numbers whose written digits would read back as another number, by cell name.
    const ExactNumbers &exactNumbers() const { return m_exactNumbers; }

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
        check(worksheet_write_number(m_sheet, at.row, at.col, value, format));
        if (std::optional<QByteArray> exact = exactDigitsIfNeeded(value)) {
            char name[LXW_MAX_CELL_NAME_LENGTH];
            lxw_rowcol_to_cell(name, at.row, at.col);
            m_exactNumbers.insert(QByteArray(name), *exact);
        }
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
    ExactNumbers m_exactNumbers;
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
    std::vector<ExactNumbers> exactNumbers;
    for (qsizetype n = 0; n < measurements.size(); ++n) {
        const QByteArray name = (sheetName + u' ' + QString::number(n + 1)).toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(guard.workbook, name.constData());
        if (!sheet) {
            throw std::runtime_error("Workbook cannot be written: invalid sheet name " + name.toStdString());
        }
        SheetWriter writer(sheet, formats, locale, texts, written.shortened);
        writer.fill(measurements[n]);
        exactNumbers.push_back(writer.exactNumbers());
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
    if (std::any_of(exactNumbers.begin(), exactNumbers.end(),
                    [](const ExactNumbers &numbers) { return !numbers.isEmpty(); })) {
        written.bytes = withExactNumbers(written.bytes, exactNumbers);
    }
    return written;
}

} // namespace
