// ctest: tz-berlin
// The workspace screen over the real state holder, repository and preference file: what it
// shows of a stored series that can only partly be read, and what it tells the user when the
// working series cannot be stored.
#include "app.h"
#include "config/routing/router.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "service_locator.h"
#include "support/model_values.h"
#include "support/read_only_folder.h"
#include "util/logger.h"
#include "util/process_signals.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/global_snackbar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>
#include <optional>

using testsupport::serialNumbers;

using namespace MeasurementSeriesEvents;

namespace {

using Json = nlohmann::ordered_json;

// The serial numbers of the measurements of the series in the preference file at `path`.
QStringList storedSerialNumbers(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<no file>")};
    }
    const QByteArray bytes = file.readAll();
    const Json stored = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    QStringList numbers;
    if (stored.is_object() && stored.contains("measurement_series")) {
        for (const Json &measurement : stored["measurement_series"]["measurements"]) {
            numbers.append(QString::fromStdString(measurement["serialNumber"].get<std::string>()));
        }
    }
    return numbers;
}

QStringList sampleSerialNumbersOf(int from, int to)
{
    QStringList numbers;
    for (int i = from; i < to; ++i) {
        numbers.append(QStringLiteral("SN%1").arg(i));
    }
    return numbers;
}

// What makes writes of the preference file fail while it is on: a folder that refuses new
// files, a file-size limit of the process, or a disk (a small memory file system of its own,
// mounted on the folder) that is filled to the last byte.
enum class Blocker { readOnlyFolder, fileSizeLimit, fullDisk };

class SaveBlocker
{
public:
    SaveBlocker(Blocker kind, QString folder)
        : m_kind(kind)
        , m_folder(std::move(folder))
    {
        getrlimit(RLIMIT_FSIZE, &m_limit);
        if (m_kind == Blocker::fullDisk) {
            QDir().mkpath(m_folder);
            m_mounted
                = ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=512k,mode=0700")
                == 0;
        }
    }
    ~SaveBlocker()
    {
        unblock();
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        }
    }
    SaveBlocker(const SaveBlocker &) = delete;
    SaveBlocker &operator=(const SaveBlocker &) = delete;

    // False when this machine cannot make the write fail this way.
    bool block()
    {
        if (m_kind == Blocker::readOnlyFolder) {
            m_readOnly.emplace(m_folder);
            return m_readOnly->isReadOnly();
        }
        if (m_kind == Blocker::fullDisk) {
            if (!m_mounted) {
                return false;
            }
            QFile fill(fillPath());
            if (!fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                return false;
            }
            const QByteArray block(4096, 'x');
            while (fill.write(block) > 0) { }
            while (fill.write("x", 1) > 0) { }
            m_blocked = true;
            return true;
        }
        // A disk that is full for this process: no file may grow past 1 KB. The application's
        // own signal setting makes the write fail with "File too large".
        ProcessSignals::ignoreFileSizeLimitSignal();
        rlimit limit = m_limit;
        limit.rlim_cur = 1024;
        m_blocked = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        return m_blocked;
    }
    void unblock()
    {
        m_readOnly.reset();
        if (m_kind == Blocker::fullDisk) {
            // Space is freed: the file that filled the disk goes.
            if (m_blocked) {
                QFile::remove(fillPath());
                m_blocked = false;
            }
            return;
        }
        if (m_blocked) {
            setrlimit(RLIMIT_FSIZE, &m_limit);
            m_blocked = false;
        }
    }

private:
    QString fillPath() const { return QDir(m_folder).filePath(QStringLiteral(".fill")); }

    Blocker m_kind;
    QString m_folder;
    bool m_mounted = false;
    std::optional<testsupport::ReadOnlyFolder> m_readOnly;
    rlimit m_limit {};
    bool m_blocked = false;
};

} // namespace

Q_DECLARE_METATYPE(Blocker)

class TestWorkspaceStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The folder of the preference file (the temporary folder, or a disk of its own in it).
    QString m_storeFolder;
    QStringList m_logLines;

    // One run of the application on the preference file: the services as the start routine
    // registers them and the workspace screen in a window.
    struct Run
    {
        std::shared_ptr<SharedPreferencesStorageDataProvider> storage;
        std::unique_ptr<AppWindow> window;
        MeasurementSeriesBloc *bloc = nullptr;
        MeasurementSeriesScreen *screen = nullptr;
        QStringList messages;

        ~Run()
        {
            window.reset();
            if (storage) {
                storage->flush();
            }
        }
    };

    QString storePath() const { return QDir(m_storeFolder).filePath(QStringLiteral("preferences.json")); }
    // The folder the blocker `kind` works on: a disk of its own for a full disk.
    QString blockedFolder(Blocker kind)
    {
        m_storeFolder = kind == Blocker::fullDisk ? m_dir->filePath(QStringLiteral("disk")) : m_dir->path();
        return m_storeFolder;
    }

    std::unique_ptr<Run> start()
    {
        auto run = std::make_unique<Run>();
        ServiceLocator &services = ServiceLocator::instance();
        services.reset();
        run->storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), storePath());
        services.registerSingleton<StorageDataProvider>(run->storage);
        auto repository = std::make_shared<MeasurementSeriesRepositoryImpl>();
        services.registerSingleton<MeasurementSeriesRepository>(repository);
        services.registerSingleton<AuthRepository>(std::make_shared<SignedOutAuthRepository>());

        // The application's window, which asks before it closes on measurements not saved.
        run->window = std::make_unique<AppWindow>();
        run->window->resize(1000, 700);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *router = new AppRouter(run->window.get());
        run->bloc = new MeasurementSeriesBloc();
        run->window->setRootView(content);
        connect(SnackBarHost::of(run->window.get()), &SnackBarHost::messageShown, run->window.get(),
                [messages = &run->messages](const QString &message) { messages->append(message); });
        run->screen = new MeasurementSeriesScreen(router, run->bloc, content);
        layout->addWidget(run->screen);
        run->window->show();
        return run;
    }

    // Selects the measurement at `index` of the table's series and deletes it locally.
    static void deleteMeasurement(MeasurementSeriesBloc &bloc, qsizetype index)
    {
        const qsizetype before = bloc.state().measurementSeries->measurements.size();
        bloc.add(MeasurementSelectionUpdate {bloc.state().measurementSeries->measurements.at(index)});
        bloc.add(MeasurementSelectionDelete {});
        QTRY_COMPARE(bloc.state().measurementSeries->measurements.size(), before - 1);
    }

    qsizetype failedSaves() const
    {
        return m_logLines.filter(QStringLiteral("Error while saving measurement series locally: ")).size();
    }
    // The system's text that the last failed save was logged with.
    QString lastSaveFailureReason() const
    {
        const QStringList lines
            = m_logLines.filter(QStringLiteral("Error while saving measurement series locally: "));
        if (lines.isEmpty()) {
            return {};
        }
        const QString line = lines.last().trimmed();
        return line.mid(line.lastIndexOf(QStringLiteral(": ")) + 2);
    }
    static QString notSavedNotice(const QString &reason)
    {
        return QStringLiteral("The measurements are not saved on this computer (%1). Use Export to keep "
                              "them as a file.")
            .arg(reason);
    }
    void seedStore(int measurements, int logs = 3)
    {
        SharedPreferencesStorageDataProvider store(std::make_shared<FakeCredentialStore>(), storePath());
        QCoro::waitFor(store.saveMeasurementSeries(sampleSeries(measurements, logs)));
    }
    // Fills 30 measurements into the store, starts on it and makes its writes fail.
    std::unique_ptr<Run> startWithFailingSaves(SaveBlocker &saves)
    {
        seedStore(30);
        auto run = start();
        if (!QTest::qWaitFor(
                [&run]() { return run->screen->bodyCase() == MeasurementSeriesScreen::BodyCase::table; })
            || !saves.block()) {
            return nullptr;
        }
        return run;
    }

    // The damage notice starts with `text`; a damaged file it names is there.
    static void checkDamageNotice(const Run &run, const QString &text)
    {
        const QString shown = run.screen->storeDamageNotice()->text();
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        const QString named = QStringLiteral(" The damaged file was kept as ");
        if (const qsizetype at = shown.indexOf(named); at >= 0) {
            QString path = shown.mid(at + named.size());
            path.chop(1);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        initEnvironment();
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(10));
        Logger::setSink([this](QtMsgType, const QString &line) { m_logLines.append(line); });
    }
    void cleanupTestCase()
    {
        Logger::setSink({});
        ServiceLocator::instance().reset();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_storeFolder = m_dir->path();
        m_logLines.clear();
    }

    // One log of one of 30 stored measurements has the unit "furlong": the table shows the 29
    // others, the user hears of it once, and the next start shows the 29 without a word.
    void storedSeriesWithAnUnreadableLog_showsTheReadableMeasurements()
    {
        QByteArray series = sampleSeries(30, 2).toJson().toUtf8();
        const QByteArray unit = "\"moistureUnit\":\"";
        const qsizetype at = series.indexOf(unit, series.indexOf("\"SN7\"")) + unit.size();
        series.replace(at, series.indexOf('"', at) - at, "furlong");
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"measurement_series\":" + series + "}");
        }
        QStringList readable = sampleSerialNumbersOf(0, 30);
        readable.removeAll(QStringLiteral("SN7"));

        {
            const auto run = start();
            QTRY_COMPARE(run->screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table);
            QCOMPARE(serialNumbers(run->screen->measurementList()->measurements()), readable);
            QTRY_VERIFY(run->screen->storeDamageNotice()->isVisible());
            checkDamageNotice(*run,
                              QStringLiteral("Some stored measurements could not be read and were left "
                                             "out. 29 measurements were kept."));
            QCOMPARE(run->messages, QStringList {});
            // The stored value as it was is kept next to the preference file.
            const QStringList aside
                = QDir(m_dir->path())
                      .entryList({QStringLiteral("preferences.json.measurement_series.unreadable-*")});
            QCOMPARE(aside.size(), 1);
            QFile kept(m_dir->filePath(aside.first()));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QVERIFY(Json::parse(kept.readAll().toStdString()) == Json::parse(series.toStdString()));
        }
        QCOMPARE(storedSerialNumbers(storePath()), readable);

        const auto again = start();
        QTRY_COMPARE(again->screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table);
        QCOMPARE(serialNumbers(again->screen->measurementList()->measurements()), readable);
        // The notice would have come with the table.
        QVERIFY(again->screen->storeDamageNotice()->isHidden());
        QCOMPARE(again->messages, QStringList {});
    }

    // A damaged preference file: the table shows the complete measurements before the damage
    // and says that some were left out; when none can be kept (a series nested far deeper than
    // any record, which used to crash every start) it says that instead.
    void damagedStoreFile_saysWhatWasLeftOut_data()
    {
        QTest::addColumn<bool>("deep");
        QTest::addColumn<QString>("message");
        QTest::newRow("cut in half") << false
                                     << QStringLiteral(
                                            "Some stored measurements could not be read and were left out.");
        QTest::newRow("series nested 100,000 deep")
            << true
            << QStringLiteral("Stored data could not be read, and no stored measurements could be kept.");
    }
    void damagedStoreFile_saysWhatWasLeftOut()
    {
        QFETCH(bool, deep);
        QFETCH(QString, message);
        const QByteArray series = sampleSeries(30, 2).toJson().toUtf8();
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (deep) {
                file.write("{\"measurement_series\":" + QByteArray(100000, '[') + QByteArray(100000, ']')
                           + ",\"anonymous_user_onboarded\":true}");
            } else {
                file.write(("{\"measurement_series\":" + series + ",\"anonymous_user_onboarded\":true}")
                               .left(series.size() / 2));
            }
        }
        const auto run = start();
        QTRY_VERIFY(run->screen->storeDamageNotice()->isVisible());
        if (!deep) {
            QTRY_COMPARE(run->screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table);
            const QStringList shown = serialNumbers(run->screen->measurementList()->measurements());
            QVERIFY(!shown.isEmpty() && shown.size() < 30);
            QCOMPARE(shown, sampleSerialNumbersOf(0, int(shown.size())));
            checkDamageNotice(*run,
                              message + QStringLiteral(" %1 measurements were kept.").arg(shown.size()));
        } else {
            checkDamageNotice(*run, message);
            // Nothing was kept and no device is there: the workspace asks for a source.
            QCOMPARE(run->screen->bodyCase(), MeasurementSeriesScreen::BodyCase::noSourceSelected);
        }
        // It stays until it is closed.
        QTest::qWait(200);
        QVERIFY(run->screen->storeDamageNotice()->isVisible());
        QCOMPARE(run->messages, QStringList {});
        QTest::mouseClick(run->screen->closeStoreDamageButton(), Qt::LeftButton);
        QVERIFY(run->screen->storeDamageNotice()->isHidden());
    }

    // A failed save of the working series says that the measurements are not saved on this
    // computer, and the system's reason, in a notice that stays until a save works (not the
    // general error, once); every change tries again, and the first save that works stores
    // everything shown.
    void failedSaves_sayTheMeasurementsAreNotSavedUntilASaveWorks_data()
    {
        QTest::addColumn<Blocker>("blocker");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("read-only folder")
            << Blocker::readOnlyFolder
            << QStringList {"Permission denied", "Operation not permitted", "Read-only file system"};
        QTest::newRow("file size limit") << Blocker::fileSizeLimit << QStringList {"File too large"};
        QTest::newRow("full disk") << Blocker::fullDisk << QStringList {"No space left on device"};
    }
    void failedSaves_sayTheMeasurementsAreNotSavedUntilASaveWorks()
    {
        QFETCH(Blocker, blocker);
        QFETCH(QStringList, reasons);
        SaveBlocker saves(blocker, blockedFolder(blocker));
        const auto run = startWithFailingSaves(saves);
        if (!run) {
            QSKIP("This machine cannot make the preference file's writes fail this way");
        }
        MeasurementSeriesBloc &bloc = *run->bloc;
        QLabel *notice = run->screen->saveFailureNotice();
        QVERIFY(notice->isHidden());

        deleteMeasurement(bloc, 0);
        QTRY_COMPARE(failedSaves(), 1);
        QTRY_VERIFY(notice->isVisible());
        const QString reason = lastSaveFailureReason();
        QVERIFY(!reason.isEmpty());
        QVERIFY2(reasons.contains(reason), qPrintable(reason));
        QCOMPARE(notice->text(), notSavedNotice(reason));
        // Every later change that fails keeps saying so.
        deleteMeasurement(bloc, 0);
        QTRY_COMPARE(failedSaves(), 2);
        QCoreApplication::processEvents();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), notSavedNotice(reason));
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(0, 30));

        // The next change stores what the table shows, the two deletions included.
        saves.unblock();
        deleteMeasurement(bloc, 0);
        QTRY_COMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(3, 30));
        QTRY_VERIFY(notice->isHidden());

        // A new run of failures is told again.
        QVERIFY(saves.block());
        deleteMeasurement(bloc, 0);
        QTRY_COMPARE(failedSaves(), 3);
        QTRY_VERIFY(notice->isVisible());
        saves.unblock();
        QCOMPARE(serialNumbers(run->screen->measurementList()->measurements()), sampleSerialNumbersOf(4, 30));
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(3, 30));
        QVERIFY(!run->messages.contains(QStringLiteral("An error occurred.")));
    }

    // Closing the window while the measurements are not saved asks first: Enter stays, "Quit
    // without saving" closes. With everything saved the window closes at once.
    void closingWhileNotSaved_asksFirst()
    {
        seedStore(30);
        {
            const auto saved = start();
            QTRY_COMPARE(saved->screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table);
            QVERIFY(saved->window->close());
            QVERIFY(!saved->window->quitQuestion());
        }
        SaveBlocker saves(Blocker::readOnlyFolder, m_dir->path());
        const auto run = startWithFailingSaves(saves);
        if (!run) {
            QSKIP("This machine cannot make the preference file's writes fail");
        }
        deleteMeasurement(*run->bloc, 0);
        QTRY_VERIFY(run->screen->saveFailureNotice()->isVisible());
        const QString reason = lastSaveFailureReason();
        const QString question
            = QStringLiteral("The measurements are not saved on this computer (%1). If you quit now, the "
                             "changes since the "
                             "last successful save are lost. Use Export to keep them as a file.")
                  .arg(reason);

        QVERIFY(!run->window->close());
        QPointer<ConfirmationDialog> asked = run->window->quitQuestion();
        QVERIFY(asked);
        QTRY_VERIFY(asked->isVisible());
        QCOMPARE(asked->windowTitle(), QStringLiteral("Measurements not saved"));
        bool textShown = false;
        for (QLabel *label : asked->findChildren<QLabel *>()) {
            textShown = textShown || label->text() == question;
        }
        QVERIFY(textShown);
        QCOMPARE(asked->cancelButton()->text(), QStringLiteral("Stay"));
        QCOMPARE(asked->confirmButton()->text(), QStringLiteral("Quit without saving"));
        QTest::keyClick(asked, Qt::Key_Return);
        QTRY_VERIFY(!asked);
        QCoreApplication::processEvents();
        QVERIFY(run->window->isVisible());

        QVERIFY(!run->window->close());
        asked = run->window->quitQuestion();
        QVERIFY(asked);
        QTRY_VERIFY(asked->isVisible());
        QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!run->window->isVisible());
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(0, 30));
    }

    // A failed save can be tried again from the notice: while the disk is still full (or the
    // file-size limit still holds) the notice stays with the reason; once there is room, "Save
    // again" stores what the table shows and the notice goes.
    void saveAgain_fromTheNotice_storesOnceThereIsRoom_data()
    {
        QTest::addColumn<Blocker>("blocker");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << Blocker::fullDisk << QStringLiteral("No space left on device");
        QTest::newRow("file size limit") << Blocker::fileSizeLimit << QStringLiteral("File too large");
    }
    void saveAgain_fromTheNotice_storesOnceThereIsRoom()
    {
        QFETCH(Blocker, blocker);
        QFETCH(QString, reason);
        SaveBlocker saves(blocker, blockedFolder(blocker));
        const auto run = startWithFailingSaves(saves);
        if (!run) {
            QSKIP("This machine cannot make the preference file's writes fail this way");
        }
        deleteMeasurement(*run->bloc, 0);
        QTRY_VERIFY(run->screen->saveFailureNotice()->isVisible());
        QCOMPARE(run->screen->saveFailureNotice()->text(), notSavedNotice(reason));
        QPushButton *again = run->screen->saveAgainButton();
        QVERIFY(again->isVisible() && again->isEnabled());

        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_COMPARE(failedSaves(), 2);
        QTRY_VERIFY(again->isEnabled());
        QVERIFY(run->screen->saveFailureNotice()->isVisible());
        QCOMPARE(run->screen->saveFailureNotice()->text(), notSavedNotice(reason));
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(0, 30));

        saves.unblock();
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY(run->screen->saveFailureNotice()->isHidden());
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(1, 30));
        QCOMPARE(failedSaves(), 2);
    }

    // The quit question offers to save again: while the disk is full it stays and names the
    // reason of the latest failure (which changes with it); once there is room the save works
    // and the window closes with everything stored.
    void quitQuestion_saveAgain_quitsOnceSaved()
    {
        SaveBlocker full(Blocker::fullDisk, blockedFolder(Blocker::fullDisk));
        const auto run = startWithFailingSaves(full);
        if (!run) {
            QSKIP("This machine cannot mount a small file system to fill");
        }
        deleteMeasurement(*run->bloc, 0);
        QTRY_VERIFY(run->screen->saveFailureNotice()->isVisible());
        QVERIFY(!run->window->close());
        QPointer<ConfirmationDialog> asked = run->window->quitQuestion();
        QVERIFY(asked);
        QTRY_VERIFY(asked->isVisible());
        auto *again = asked->findChild<QPushButton *>(QStringLiteral("saveAgainButton"));
        QVERIFY(again);
        QCOMPARE(again->text(), QStringLiteral("Save again"));
        QCOMPARE(asked->cancelButton()->text(), QStringLiteral("Stay"));
        QCOMPARE(asked->confirmButton()->text(), QStringLiteral("Quit without saving"));
        const auto questionText = [&asked]() {
            QStringList texts;
            for (QLabel *label : asked->findChildren<QLabel *>()) {
                texts.append(label->text());
            }
            return texts.join(QLatin1Char('\n'));
        };
        QVERIFY(questionText().contains(QStringLiteral("(No space left on device)")));
        saveScreenshot(asked, QStringLiteral("quit_question_en"));

        // Still full: the question stays, the window too.
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_COMPARE(failedSaves(), 2);
        QTRY_VERIFY(again->isEnabled());
        QVERIFY(asked && asked->isVisible());
        QVERIFY(run->window->isVisible());

        // Room on the disk, but a file-size limit now: the question names the new reason.
        full.unblock();
        SaveBlocker limit(Blocker::fileSizeLimit, m_storeFolder);
        QVERIFY(limit.block());
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_COMPARE(failedSaves(), 3);
        QTRY_VERIFY(questionText().contains(QStringLiteral("(File too large)")));
        QVERIFY(run->screen->saveFailureNotice()->text().contains(QStringLiteral("(File too large)")));
        QVERIFY(asked && asked->isVisible());

        limit.unblock();
        QTRY_VERIFY(again->isEnabled());
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY(!run->window->isVisible());
        QVERIFY(!asked);
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(1, 30));
    }

    // A question already open follows the workspace: a save that works meanwhile (here the
    // next change, after space was freed) closes it, and the window with it.
    void quitQuestion_followsASaveThatWorksMeanwhile()
    {
        SaveBlocker full(Blocker::fullDisk, blockedFolder(Blocker::fullDisk));
        const auto run = startWithFailingSaves(full);
        if (!run) {
            QSKIP("This machine cannot mount a small file system to fill");
        }
        deleteMeasurement(*run->bloc, 0);
        QTRY_VERIFY(run->screen->saveFailureNotice()->isVisible());
        QVERIFY(!run->window->close());
        QPointer<ConfirmationDialog> asked = run->window->quitQuestion();
        QTRY_VERIFY(asked && asked->isVisible());

        full.unblock();
        deleteMeasurement(*run->bloc, 0);
        QTRY_VERIFY(!asked);
        QTRY_VERIFY(!run->window->isVisible());
        QCOMPARE(storedSerialNumbers(storePath()), sampleSerialNumbersOf(2, 30));
    }

    // A merge brings its new row into view, also when it is appended far below the rows shown.
    void merge_bringsTheNewRowIntoView()
    {
        seedStore(60, 2);
        const auto run = start();
        QTRY_COMPARE(run->screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table);
        MeasurementSeriesBloc &bloc = *run->bloc;
        MeasurementList *list = run->screen->measurementList();
        bloc.add(MeasurementSelectionUpdate {bloc.state().measurementSeries->measurements.at(0)});
        bloc.add(MeasurementSelectionUpdate {bloc.state().measurementSeries->measurements.at(1)});
        QTRY_COMPARE(bloc.state().selectedMeasurementIds.size(), 2);
        QVERIFY(!list->titleRect(bloc.state().measurementSeries->measurements.at(0).id).isEmpty());

        bloc.add(MeasurementSelectionMerge {});
        QTRY_COMPARE(list->measurements().size(), 61);
        const QString merged = bloc.state().measurementSeries->measurements.last().id;
        QTRY_VERIFY(!list->titleRect(merged).isEmpty());
        const QRectF row = list->titleRect(merged);
        const QRectF shown = list->viewport()->rect();
        QVERIFY2(row.top() >= shown.top() && row.bottom() <= shown.bottom(),
                 qPrintable(QStringLiteral("row %1..%2 in %3..%4")
                                .arg(row.top())
                                .arg(row.bottom())
                                .arg(shown.top())
                                .arg(shown.bottom())));
        // The merge's save is on disk, and its caller has heard so before the run ends.
        QTRY_COMPARE(storedSerialNumbers(storePath()).size(), 61);
        QTest::qWait(100);
    }
};

QTEST_MAIN(TestWorkspaceStore)
#include "tst_workspace_store.moc"
