// startup_probe <application> [runs]
// Starts the application `runs` times on the current X display and reports, per run and as the
// median, the milliseconds from process start until its window "Trovix" is mapped and shows
// drawn content (more than one colour). Needs xwininfo (x11-utils) to find the window.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Runs xwininfo over the whole window tree, waiting up to 2000 ms. Returns the id from the first
// line that names a window "Trovix" and whose first field parses as hexadecimal. Returns 0 when no
// line does, which the caller treats as no window yet.
WId findWindow()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    info.waitForFinished(2000);
    const QList<QByteArray> lines = info.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // "     0x200006 "Trovix": ("trovix" "Trovix")  1280x720+320+180  +320+180"
        if (!line.contains("\"Trovix\": (\"")) {
            continue;
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        // The first field carries a "0x" prefix; mid(2) drops it, so "0x200006" parses as 2097158.
        const WId id = fields.first().mid(2).toULongLong(&ok, 16);
        if (ok) {
            return id;
        }
    }
    return 0;
}

// Grabs the window from the primary screen and collects distinct colours on a grid of every
// seventh pixel; a 1280x720 grab gives 183 by 103 samples. A null grab or one narrower than 100
// pixels is not drawn; otherwise more than four distinct sampled colours are required.
bool isDrawn(WId id)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(id).toImage();
    if (image.isNull() || image.width() < 100) {
        return false;
    }
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size() > 4;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_probe <application> [runs]\n");
        return 2;
    }
    const QString binary = QString::fromLocal8Bit(argv[1]);
    // A zero or unparsable count becomes 1 through std::max.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        // The clock starts before start(), so launch time is counted.
        timer.start();
        process.start(binary, {});
        if (!process.waitForStarted(5000)) {
            std::fprintf(stderr, "startup_probe: cannot start %s\n", argv[1]);
            return 1;
        }
        double elapsed = -1;
        // Polls until 20000 ms pass or the child exits. The time is read only after findWindow and
        // isDrawn succeed, so it includes one xwininfo run and one grab.
        while (timer.elapsed() < 20000 && process.state() == QProcess::Running) {
            const WId id = findWindow();
            if (id && isDrawn(id)) {
                elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                break;
            }
            QThread::msleep(2);
        }
        process.terminate();
        process.waitForFinished(5000);
        // A single failed run ends the tool with status 1 and prints no median.
        if (elapsed < 0) {
            std::fprintf(stderr, "startup_probe: no drawn window in run %d\n", run + 1);
            return 1;
        }
        times.push_back(elapsed);
        std::printf("run %d: %.0f ms\n", run + 1, elapsed);
    }
    std::sort(times.begin(), times.end());
    // For 10, 20, 30 and 40 ms the even count gives (20 + 30) / 2 = 25 ms.
    const double median = times.size() % 2 ? times[times.size() / 2]
                                           : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf("median time to first drawn window: %.0f ms over %d runs\n", median, runs);
    return 0;
}
