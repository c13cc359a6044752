#pragma once

// Shared pieces of the export suites: measurements to export, a scripted backend for picture
// downloads, a fixed clock, a way to finish a coroutine inside a test, and readers that look at
// the produced files with the real tools (poppler, qpdf, openpyxl).

#include "data/data_provider/backend_data_provider.h"
#include "data/model/measurement.h"
#include "fakes/fake_image_backend.h"
#include "services/clock.h"

#include <QBuffer>
#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace exporttest {

inline QDateTime wallClock(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), Qt::UTC);
}

inline MeasurementLog log(int nr, double temperature, double moisture)
{
    MeasurementLog l;
    l.logNr = nr;
    l.timestamp = wallClock(5, 9, nr, 30);
    l.temperature = temperature;
    l.temperatureUnit = Unit::degreeCelsius;
    l.moisture = moisture;
    l.moistureUnit = Unit::percent;
    return l;
}

inline Measurement measurement(const QString &serial, QList<MeasurementLog> logs)
{
    MeasurementBuilder b;
    b.serialNumber = serial;
    b.calibration = QStringLiteral("Spruce");
    b.sensor = QStringLiteral("Pin 2");
    b.startDateTime = wallClock(5, 9, 0);
    b.endDateTime = wallClock(5, 9, 30);
    b.logs = std::move(logs);
    return b.build();
}

// A picture of one colour with a dark frame, encoded in `format`.
inline QByteArray picture(QColor color, const char *format = "JPEG", QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime time)
        : time(std::move(time))
    { }
    QDateTime now() const override { return time; }
    QDateTime time;
};

// Picture downloads answered from a table after a millisecond.
class ScriptedBackend : public FakeImageBackend
{
public:
    ScriptedBackend() { delayMs = 1; }
};

// Runs a task to its end on the event loop; the error it ended with is rethrown.
template<typename T> T finish(QCoro::Task<T> task, int timeoutMs = 60000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto runner
        = [](QCoro::Task<T> t, std::optional<T> &out, std::exception_ptr &err, bool &flag) -> QCoro::Task<> {
        try {
            out = co_await std::move(t);
        } catch (...) {
            err = std::current_exception();
        }
        flag = true;
    };
    auto running = runner(std::move(task), result, error, done);
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!done) {
        throw std::runtime_error("task did not finish");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

// The what() text of the error a task ends with (empty when it succeeds).
template<typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        finish(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// With TROVIX_KEEP_EXPORTS=<folder> every file a suite reads back is also copied there, named
// after the running test function, so that it can be looked at.
inline void keepCopy(const QString &path, const QString &extension)
{
    const QString folder = qEnvironmentVariable("TROVIX_KEEP_EXPORTS");
    if (folder.isEmpty()) {
        return;
    }
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (const char *tag = QTest::currentDataTag()) {
        name += u'-' + QString::fromUtf8(tag).replace(u' ', u'_');
    }
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(name + u'.' + extension);
    QFile::remove(target);
    QFile::copy(path, target);
}

struct ToolResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return ToolResult {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       process.readAllStandardOutput(), process.readAllStandardError()};
}

struct Word
{
    QString text;
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    double yMid() const { return (yMin + yMax) / 2; }
};

// A produced PDF, saved to a temporary file and read back with poppler and qpdf.
class PdfFile
{
public:
    explicit PdfFile(const QByteArray &bytes)
        : m_path(m_dir.filePath(QStringLiteral("report.pdf")))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the PDF under test");
        }
        keepCopy(m_path, QStringLiteral("pdf"));
    }

    QString path() const { return m_path; }

    // Text of every page, laid out as on the page ("pdftotext -layout"), one entry per page.
    QStringList pageTexts() const
    {
        QString text = QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), m_path, QStringLiteral("-")})
                .out);
        QStringList pages = text.split(u'\f');
        if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) {
            pages.removeLast();
        }
        return pages;
    }

    // The words of every page with their boxes (points, origin top left).
    QList<QList<Word>> pageWords() const
    {
        const QByteArray html
            = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), m_path, QStringLiteral("-")})
                  .out;
        QList<QList<Word>> pages;
        QXmlStreamReader xml(html);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) {
                continue;
            }
            if (xml.name() == u"page") {
                pages.append(QList<Word>());
            } else if (xml.name() == u"word" && !pages.isEmpty()) {
                const auto a = xml.attributes();
                Word w;
                w.xMin = a.value(QStringLiteral("xMin")).toDouble();
                w.yMin = a.value(QStringLiteral("yMin")).toDouble();
                w.xMax = a.value(QStringLiteral("xMax")).toDouble();
                w.yMax = a.value(QStringLiteral("yMax")).toDouble();
                w.text = xml.readElementText();
                pages.last().append(w);
            }
        }
        return pages;
    }

    // qpdf's structural check passes without warnings.
    bool structureIsSound(QString *report = nullptr) const
    {
        const ToolResult r = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), m_path});
        if (report) {
            *report = QString::fromUtf8(r.out + r.err);
        }
        return r.exitCode == 0 && !r.out.contains("WARNING") && r.err.isEmpty();
    }

    // Every font of the file is embedded ("pdffonts" lists "yes" in the emb column).
    bool fontsEmbedded(QString *report = nullptr) const
    {
        const ToolResult r = runTool(QStringLiteral("pdffonts"), {m_path});
        const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts).mid(2);
        if (report) {
            *report = QString::fromUtf8(r.out);
        }
        if (r.exitCode != 0 || lines.isEmpty()) {
            return false;
        }
        for (const QString &line : lines) {
            // name type [type] encoding emb sub uni object ID: emb is the fifth field from the end.
            const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
            if (f.size() < 5 || f.at(f.size() - 5) != u"yes") {
                return false;
            }
        }
        return true;
    }

    // Links and named destinations, as listed by pdf_links.py.
    QJsonObject links() const
    {
        const ToolResult r
            = runTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(TROVIX_SOURCE_DIR "/tests/services/impl/pdf_links.py"), m_path});
        if (r.exitCode != 0) {
            throw std::runtime_error("pdf_links.py failed: " + r.err.toStdString());
        }
        return QJsonDocument::fromJson(r.out).object();
    }

    // Page `page` (1-based) rendered at `dpi`.
    QImage render(int page, int dpi = 72) const
    {
        const QString prefix = m_dir.filePath(QStringLiteral("page"));
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                 QString::number(page), QStringLiteral("-l"), QString::number(page),
                 QStringLiteral("-singlefile"), m_path, prefix});
        return QImage(prefix + QStringLiteral(".png"));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// A produced workbook, read back with openpyxl (through xlsx_dump.py).
class XlsxFile
{
public:
    explicit XlsxFile(const QByteArray &bytes)
        : m_path(m_dir.filePath(QStringLiteral("export.xlsx")))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the workbook under test");
        }
        file.close();
        keepCopy(m_path, QStringLiteral("xlsx"));
        const ToolResult r
            = runTool(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(TROVIX_SOURCE_DIR "/tests/services/impl/xlsx_dump.py"), m_path});
        if (r.exitCode != 0) {
            throw std::runtime_error("openpyxl cannot read the workbook: " + r.err.toStdString());
        }
        m_sheets = QJsonDocument::fromJson(r.out).array();
    }

    QStringList sheetNames() const
    {
        QStringList names;
        for (const QJsonValue &sheet : m_sheets) {
            names.append(sheet[QStringLiteral("name")].toString());
        }
        return names;
    }
    QJsonObject sheet(int index) const { return m_sheets.at(index).toObject(); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QJsonArray m_sheets;
};

} // namespace exporttest
