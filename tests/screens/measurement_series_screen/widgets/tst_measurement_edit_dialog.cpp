// The measurement edit dialog: presets for one and for several measurements, the change flags,
// the partner drop-down with a late or failing list, the initial picture from memory, cache,
// backend or file and its failures, answers that arrive after closing, and the selection
// panel's edit flow ending in MeasurementSelectionEdit.
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "fakes/fake_image_picker.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/edit_measurement_cubit.h"
#include "screens/measurement_series_screen/image_test_support.h"
#include "screens/measurement_series_screen/widgets/busy_indicator.h"
#include "screens/measurement_series_screen/widgets/edit_action_suite.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "support/model_values.h"
#include "util/logger.h"
#include "widgets/image_pick_field.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using testsupport::partner;

namespace Events = MeasurementSeriesEvents;

namespace {

// Sample measurements with additionalData set to Stack plus the serial number and partner p2/Beta,
// so a single measurement presets to Stack SN0 and Beta.
QList<Measurement> measurements(int count)
{
    QList<Measurement> list = sampleSeries(count).measurements;
    for (Measurement &m : list) {
        m.additionalData = QStringLiteral("Stack ") + m.serialNumber;
        m.partnerId = QStringLiteral("p2");
        m.partnerName = QStringLiteral("Beta");
    }
    return list;
}

} // namespace

class TestMeasurementEditDialog : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeMeasurementSeriesRepository> m_repository;
    // In-memory cache registered as ImageCacheService. Tests seed it before opening a dialog, or
    // read it after a load from the backend.
    std::shared_ptr<InMemoryImageCacheService> m_cache;
    // Fake picker whose answer() sets what the next pick returns.
    std::shared_ptr<FakeImagePicker> m_picker;
    // Lines caught from Logger through the sink set in initTestCase, cleared by init before each
    // test.
    QStringList m_log;
    // A fresh temporary directory per test, holding picture files and the storage file of the
    // no-bridge case.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Clears the locator and registers the repository, cache and picker. init calls it for each
    // test, and a test calls it again to swap in another repository.
    void registerServices(std::shared_ptr<MeasurementSeriesRepository> repository)
    {
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<MeasurementSeriesRepository>(std::move(repository));
        ServiceLocator::instance().registerSingleton<ImageCacheService>(m_cache);
        ServiceLocator::instance().registerSingleton<ImagePickerService>(m_picker);
    }

    // Shown so the visibility checks on error rows and labels hold.
    std::unique_ptr<MeasurementEditDialog> open(QList<Measurement> list)
    {
        auto *cubit = new EditMeasurementCubit(std::move(list));
        auto dialog = std::make_unique<MeasurementEditDialog>(cubit);
        // Parented once the dialog exists, so the cubit is deleted together with the dialog.
        cubit->setParent(dialog.get());
        dialog->show();
        return dialog;
    }

    // Clicks Apply and returns the result. A missing result fails the test, and a default result
    // is returned instead.
    static MeasurementEditDialogResult apply(MeasurementEditDialog &dialog)
    {
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        // QVERIFY returns from the enclosing function on failure, which only compiles in a void
        // function, hence the lambda inside this value-returning helper.
        [&] { QVERIFY(dialog.result().has_value()); }();
        return dialog.result().value_or(MeasurementEditDialogResult {});
    }

    static EditMeasurementCubit *cubitOf(MeasurementEditDialog &dialog) { return dialog.cubit(); }

    // Writes the bytes to a file of that name in the test's temp directory and returns its full
    // path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        initEnvironment();
        // Every logged line goes to m_log, so tests can check the messages logged on failures.
        Logger::setSink([this](QtMsgType, const QString &line) { m_log.append(line); });
    }
    void cleanupTestCase()
    {
        // The sink is removed before the fixture goes away, because the lambda captures this.
        Logger::setSink({});
        ServiceLocator::instance().reset();
    }
    void init()
    {
        // Partners in list order are p1 Alpha, p2 Beta and p3 without a name; with the no-partner
        // entry in front, the box holds four items.
        m_repository = std::make_shared<FakeMeasurementSeriesRepository>();
        m_repository->partners = {partner("p1", QStringLiteral("Alpha")),
                                  partner("p2", QStringLiteral("Beta")), partner("p3", std::nullopt)};
        m_cache = std::make_shared<InMemoryImageCacheService>();
        m_picker = std::make_shared<FakeImagePicker>();
        m_dir = std::make_unique<QTemporaryDir>();
        m_log.clear();
        registerServices(m_repository);
    }

    // One measurement presets text and partner; several start empty. Applying untouched answers
    // no change at all.
    void presets_oneVersusSeveral_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("partnerShown");
        QTest::newRow("one") << 1 << "Stack SN0"
                             << "Beta";
        QTest::newRow("several") << 3 << ""
                                 << "--No partner--";
    }
    // The box shows the no-partner entry first, then the three partners, with the nameless p3
    // shown as a dash at index 3.
    void presets_oneVersusSeveral()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, partnerShown);
        auto dialog = open(measurements(count));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Edit measurement"));
        // QTRY, because the partner list arrives asynchronously.
        QTRY_COMPARE(dialog->partnerBox()->count(), 4);
        QCOMPARE(dialog->partnerBox()->itemText(0), QStringLiteral("--No partner--"));
        QCOMPARE(dialog->partnerBox()->itemText(3), QStringLiteral("-")); // a partner without name
        QCOMPARE(dialog->additionalDataEdit()->text(), text);
        QCOMPARE(dialog->partnerBox()->currentText(), partnerShown);
        QVERIFY(!dialog->imageField()->controller()->value());
        QVERIFY(!dialog->imageField()->allowCamera());
        QVERIFY(!dialog->partnerErrorRow()->isVisible());
        QVERIFY(!dialog->imageErrorLabel()->isVisible());

        const MeasurementEditDialogResult result = apply(*dialog);
        QVERIFY(!result.additionalDataChanged);
        QVERIFY(!result.partnerChanged);
        QVERIFY(!result.imageChanged);
        // With several measurements only the unchanged flags are checked, not the values.
        if (count == 1) {
            QCOMPARE(result.additionalData, std::optional<QString>(text));
            QCOMPARE(result.partner.value().id, QStringLiteral("p2"));
        }
    }

    // A field counts as changed once the user edited it, even when back at its start value.
    void changeFlags_followTheUsersEdits_data()
    {
        // Rows with count 1 start from Stack SN0 and Beta, rows with count 3 start empty. Each
        // edit must set its flag even when the field ends at its start value.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("edit");
        QTest::newRow("text edited and set back") << 1 << "text back";
        QTest::newRow("text typed and deleted") << 3 << "text deleted";
        QTest::newRow("no partner chosen") << 1 << "no partner";
        QTest::newRow("partner chosen") << 3 << "partner";
        QTest::newRow("image picked") << 3 << "pick";
        QTest::newRow("image removed") << 1 << "remove";
    }
    void changeFlags_followTheUsersEdits()
    {
        QFETCH(int, count);
        QFETCH(QString, edit);
        QList<Measurement> list = measurements(count);
        const QByteArray picked = pngBytes(Qt::green);
        const QByteArray before = pngBytes(Qt::red);
        // Only the remove case starts with a picture, so there is one to remove.
        if (edit == QLatin1String("remove")) {
            list[0].imageInfo = ImageInfo {QStringLiteral("/p/old.png"), QStringLiteral("old.png"),
                                           QStringLiteral("image/png"), before};
        }
        auto dialog = open(list);
        QTRY_COMPARE(dialog->partnerBox()->count(), 4);
        QLineEdit *text = dialog->additionalDataEdit();
        QComboBox *partners = dialog->partnerBox();

        if (edit == QLatin1String("text back")) {
            text->setFocus();
            // Moves the cursor to the end so that x is appended and Backspace removes it again,
            // leaving Stack SN0.
            text->end(false);
            QTest::keyClicks(text, QStringLiteral("x"));
            QTest::keyClick(text, Qt::Key_Backspace);
        } else if (edit == QLatin1String("text deleted")) {
            // Several measurements start with empty text, so typing ab and deleting both
            // characters ends empty: nullopt, but changed.
            QTest::keyClicks(text, QStringLiteral("ab"));
            QTest::keyClick(text, Qt::Key_Backspace);
            QTest::keyClick(text, Qt::Key_Backspace);
        } else if (edit == QLatin1String("no partner")) {
            partners->setFocus();
            // Home moves from Beta to index 0, the no-partner entry.
            QTest::keyClick(partners, Qt::Key_Home);
        } else if (edit == QLatin1String("partner")) {
            partners->setFocus();
            // Down from the no-partner entry at index 0 reaches Alpha, p1.
            QTest::keyClick(partners, Qt::Key_Down);
        } else if (edit == QLatin1String("pick")) {
            m_picker->answer(QStringLiteral("/pictures/new.png"), picked);
            // waitFor runs the pick coroutine to completion with the picker's prepared answer.
            QCoro::waitFor(dialog->imageField()->pick(ImageSource::gallery));
        } else if (edit == QLatin1String("remove")) {
            // Waits for the preset picture to load, so the remove button has something to remove.
            QTRY_VERIFY(dialog->imageField()->controller()->value());
            QTest::mouseClick(dialog->imageField()->removeButton(), Qt::LeftButton);
        }

        const MeasurementEditDialogResult result = apply(*dialog);
        // Expected flags come from the row name: the text rows set only the text flag, both
        // partner rows only the partner flag, and pick and remove only the image flag.
        QCOMPARE(result.additionalDataChanged, edit.startsWith(QLatin1String("text")));
        QCOMPARE(result.partnerChanged, edit.contains(QLatin1String("partner")));
        QCOMPARE(result.imageChanged, edit == QLatin1String("pick") || edit == QLatin1String("remove"));
        if (edit == QLatin1String("text back")) {
            QCOMPARE(result.additionalData, std::optional<QString>(QStringLiteral("Stack SN0")));
        } else if (edit == QLatin1String("text deleted")) {
            QCOMPARE(result.additionalData, std::nullopt);
        } else if (edit == QLatin1String("no partner")) {
            QVERIFY(!result.partner);
        } else if (edit == QLatin1String("partner")) {
            QCOMPARE(result.partner.value().id, QStringLiteral("p1"));
            QCOMPARE(result.partner.value().name, std::optional<QString>(QStringLiteral("Alpha")));
        } else if (edit == QLatin1String("pick")) {
            QCOMPARE(result.image.value().bytes, picked);
            QCOMPARE(result.image.value().name, QStringLiteral("new.png"));
            QCOMPARE(result.image.value().mimeType, QStringLiteral("image/png"));
        } else if (edit == QLatin1String("remove")) {
            QVERIFY(!result.image);
        }
    }

    // The preset follows a list that arrives late and is no change; a partner that is not in
    // the list starts at "--No partner--" and stays unchanged.
    void partnerPreset_followsLateList_data()
    {
        // p2 is in the list and presets Beta; gone is not in it and leaves the no-partner entry
        // selected.
        QTest::addColumn<QString>("partnerId");
        QTest::addColumn<QString>("shown");
        QTest::newRow("in the list") << "p2"
                                     << "Beta";
        QTest::newRow("not in the list") << "gone"
                                         << "--No partner--";
    }
    void partnerPreset_followsLateList()
    {
        QFETCH(QString, partnerId);
        QFETCH(QString, shown);
        // Closes the gate so the partners request waits until release().
        m_repository->partnersGate.setOpen(false);
        QList<Measurement> list = measurements(1);
        list[0].partnerId = partnerId;
        auto dialog = open(list);
        // One request waiting at the gate shows that the load has started.
        QTRY_COMPARE(m_repository->partnersGate.waiting(), 1);
        QCOMPARE(cubitOf(*dialog)->state().partnerFetchStatus, PartnerFetchStatus::loading);
        QVERIFY(dialog->partnerProgress()->isVisible());
        // While loading, the box holds only the no-partner entry.
        QCOMPARE(dialog->partnerBox()->count(), 1);

        m_repository->partnersGate.release();
        QTRY_COMPARE(dialog->partnerBox()->count(), 4);
        QVERIFY(!dialog->partnerProgress()->isVisible());
        QCOMPARE(dialog->partnerBox()->currentText(), shown);
        const MeasurementEditDialogResult result = apply(*dialog);
        // The preset set by the late list is not counted as a user change.
        QVERIFY(!result.partnerChanged);
    }

    // The first request fails, so the error row, the log line and a box with only the no-partner
    // entry are expected. Retry with the failure turned off then loads four entries and presets
    // Beta, after two requests in all.
    void partnerFailure_showsErrorAndRetries()
    {
        m_repository->partnersFail = true;
        auto dialog = open(measurements(1));
        QTRY_VERIFY(dialog->partnerErrorRow()->isVisible());
        QCOMPARE(dialog->partnerErrorRow()->findChild<QLabel *>()->text(),
                 QStringLiteral("An error occurred while loading partners."));
        QCOMPARE(dialog->partnerBox()->count(), 1);
        QVERIFY(m_log.contains(
            QStringLiteral("Error while fetching partners, error HttpException: partners unavailable")));
        saveScreenshot(dialog.get(), QStringLiteral("dialog_measurement_edit_partner_error_en"));

        m_repository->partnersFail = false;
        QTest::mouseClick(dialog->partnerRetryButton(), Qt::LeftButton);
        QTRY_COMPARE(dialog->partnerBox()->count(), 4);
        QVERIFY(!dialog->partnerErrorRow()->isVisible());
        QCOMPARE(dialog->partnerBox()->currentText(), QStringLiteral("Beta"));
        QCOMPARE(m_repository->partnerRequests, 2);
    }

    // One measurement's current picture: from memory at once, from the cache without asking the
    // backend, from the backend into the cache, or from its file.
    void initialImage_fromEachSource_data()
    {
        // The memory case also sets an imageId, but the bytes held in memory are what the dialog
        // must show.
        QTest::addColumn<QString>("source");
        QTest::newRow("picked, in memory") << "memory";
        QTest::newRow("uploaded, cached") << "cache";
        QTest::newRow("uploaded, from the backend") << "backend";
        QTest::newRow("local file") << "file";
    }
    void initialImage_fromEachSource()
    {
        QFETCH(QString, source);
        const QByteArray bytes = pngBytes(Qt::blue, 40);
        QList<Measurement> list = measurements(1);
        if (source == QLatin1String("memory")) {
            list[0].imageInfo
                = ImageInfo {std::nullopt, QStringLiteral("a.png"), QStringLiteral("image/png"), bytes};
            list[0].imageId = QStringLiteral("img-ignored");
        } else if (source == QLatin1String("cache")) {
            list[0].imageId = QStringLiteral("img-1");
            m_cache->cacheImage(QStringLiteral("img-1"), bytes);
        } else if (source == QLatin1String("backend")) {
            list[0].imageId = QStringLiteral("img-1");
            m_repository->images.insert(QStringLiteral("img-1"), bytes);
        } else {
            list[0].imagePath = writeFile(QStringLiteral("stored.png"), bytes);
        }
        // Only the backend case closes the image gate, so its loading state can be observed before
        // release.
        m_repository->imageGate.setOpen(source != QLatin1String("backend"));
        auto dialog = open(list);
        if (source == QLatin1String("memory")) {
            // At once, before any event is handled.
            QCOMPARE(dialog->imageController()->value(), std::optional<QByteArray>(bytes));
        }
        if (source == QLatin1String("backend")) {
            // The dialog's request is held at the gate while its status is still loading.
            QTRY_COMPARE(m_repository->imageGate.waiting(), 1);
            QCOMPARE(cubitOf(*dialog)->state().initialImageStatus, InitialImageStatus::loading);
            m_repository->imageGate.release();
        }
        QTRY_COMPARE(cubitOf(*dialog)->state().initialImageStatus, InitialImageStatus::done);
        QCOMPARE(dialog->imageController()->value(), std::optional<QByteArray>(bytes));
        QVERIFY(dialog->imageController()->initialized());
        QVERIFY(!dialog->imageField()->box()->image().isNull());
        QVERIFY(!dialog->imageErrorLabel()->isVisible());
        // A load from the backend also stores the bytes in the cache under the image id.
        if (source == QLatin1String("backend")) {
            QCOMPARE(m_cache->getCachedImage(QStringLiteral("img-1")), std::optional<QByteArray>(bytes));
        }
        if (source == QLatin1String("cache")) {
            // In the cache case no image request is left waiting at the gate.
            QCOMPARE(m_repository->imageGate.waiting(), 0);
        }
        saveScreenshot(dialog.get(),
                       QStringLiteral("dialog_measurement_edit_") + source + QStringLiteral("_en"));
        // Showing the picture is no change of the field.
        QVERIFY(!apply(*dialog).imageChanged);
    }

    // A big photo (uploaded by another client, or a file) is checked and shown at a reduced size:
    // it is never refused for its size alone.
    void initialImage_bigPhoto_isShown_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("uploaded, cached") << "cache";
        QTest::newRow("local file") << "file";
    }
    void initialImage_bigPhoto_isShown()
    {
        QFETCH(QString, source);
        const QByteArray &bytes = bigPhotoBytes();
        QList<Measurement> list = measurements(1);
        if (source == QLatin1String("cache")) {
            list[0].imageId = QStringLiteral("img-big");
            m_cache->cacheImage(QStringLiteral("img-big"), bytes);
        } else {
            list[0].imagePath = writeFile(QStringLiteral("big.jpg"), bytes);
        }
        auto dialog = open(list);
        // Allows up to 20 seconds, since decoding a big photo can be slow.
        QTRY_VERIFY_WITH_TIMEOUT(cubitOf(*dialog)->state().initialImageStatus != InitialImageStatus::loading,
                                 20000);
        QCOMPARE(cubitOf(*dialog)->state().initialImageStatus, InitialImageStatus::done);
        QVERIFY(!dialog->imageErrorLabel()->isVisible());
        // The field keeps the original bytes as its value; only the displayed image is reduced.
        QCOMPARE(dialog->imageController()->value(), std::optional<QByteArray>(bytes));
        const QImage shown = dialog->imageField()->box()->image();
        QVERIFY(!shown.isNull());
        // The displayed image must fit within 800 by 600, and the failure message prints its
        // actual size.
        QVERIFY2(shown.width() <= 800 && shown.height() <= 600,
                 qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
        QVERIFY(!apply(*dialog).imageChanged);
    }

    // A picture that cannot be had shows "Failed to load image." until the user picks or
    // removes one; applying without that leaves the pictures as they are.
    void initialImage_failures_data()
    {
        // Three failures on the image id path and two on the file path, each expected to log a
        // line with its prefix.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("logPrefix");
        QTest::newRow("backend refuses") << "backend"
                                         << "Error while fetching initial image, error: ";
        QTest::newRow("no backend in this build") << "no bridge"
                                                  << "Error while fetching initial image, error: ";
        QTest::newRow("broken cached picture") << "broken cache"
                                               << "Error while fetching initial image, error: ";
        QTest::newRow("file vanished") << "missing file"
                                       << "Error while loading initial image by path, error: ";
        QTest::newRow("file is no picture") << "broken file"
                                            << "Error while loading initial image by path, error: ";
    }
    void initialImage_failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, logPrefix);
        QList<Measurement> list = measurements(1);
        if (failure == QLatin1String("backend")) {
            list[0].imageId = QStringLiteral("unknown");
        } else if (failure == QLatin1String("no bridge")) {
            // The real repository without a backend registered.
            ServiceLocator::instance().reset();
            // Storage is backed by a JSON file in the temp directory, and the repository gets
            // nullptr as its second argument.
            auto storage = std::make_shared<SharedPreferencesStorageDataProvider>(
                std::make_shared<FakeCredentialStore>(), m_dir->filePath(QStringLiteral("p.json")));
            auto repository = std::make_shared<MeasurementSeriesRepositoryImpl>(storage, nullptr);
            repository->setPartnerDataSource(false);
            registerServices(repository);
            list[0].imageId = QStringLiteral("img-cloud");
        } else if (failure == QLatin1String("broken cache")) {
            list[0].imageId = QStringLiteral("img-1");
            // A cached entry that holds only a fragment of a PNG header, not a full picture.
            m_cache->cacheImage(QStringLiteral("img-1"), QByteArray("\x89PNG broken"));
        } else if (failure == QLatin1String("missing file")) {
            list[0].imagePath = m_dir->filePath(QStringLiteral("gone.png"));
        } else {
            list[0].imagePath = writeFile(QStringLiteral("text.png"), QByteArray("no picture here"));
        }
        auto dialog = open(list);
        QTRY_COMPARE(cubitOf(*dialog)->state().initialImageStatus, InitialImageStatus::error);
        QVERIFY(dialog->imageErrorLabel()->isVisible());
        QCOMPARE(dialog->imageErrorLabel()->text(), QStringLiteral("Failed to load image."));
        // The controller stays uninitialized after a failed load.
        QVERIFY(!dialog->imageController()->initialized());
        // Matches by prefix because the error text after the prefix differs from case to case.
        QVERIFY(std::any_of(m_log.cbegin(), m_log.cend(),
                            [&](const QString &line) { return line.startsWith(logPrefix); }));
        // Apply without a pick or removal answers no image change.
        QVERIFY(!apply(*dialog).imageChanged);

        // A pick replaces the error.
        auto second = open(list);
        QTRY_VERIFY(second->imageErrorLabel()->isVisible());
        m_picker->answer(QStringLiteral("/p/new.png"), pngBytes(Qt::yellow));
        QCoro::waitFor(second->imageField()->pick(ImageSource::gallery));
        QVERIFY(!second->imageErrorLabel()->isVisible());
        QVERIFY(apply(*second).imageChanged);
    }

    // Closing before the answers arrive drops them; the picture loaded by id is cached anyway.
    void lateAnswers_afterClose_areDropped()
    {
        const QByteArray bytes = pngBytes(Qt::magenta);
        m_repository->images.insert(QStringLiteral("img-9"), bytes);
        // Both gates are closed, so the image and partner requests are still pending when Cancel
        // is clicked.
        m_repository->imageGate.setOpen(false);
        m_repository->partnersGate.setOpen(false);
        QList<Measurement> list = measurements(1);
        list[0].imageId = QStringLiteral("img-9");
        QWidget host;
        host.show();
        // answer starts with a value, so the check after Cancel proves that ask() wrote nullopt.
        std::optional<MeasurementEditDialogResult> answer {MeasurementEditDialogResult {}};
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await MeasurementEditDialog::ask(&host, list);
            done = true;
        };
        runDetached(run());
        MeasurementEditDialog *dialog = nullptr;
        // The assignment inside QTRY_VERIFY is retried until the dialog appears.
        QTRY_VERIFY((dialog = waitForDialog<MeasurementEditDialog>()));
        QTRY_COMPARE(m_repository->imageGate.waiting(), 1);
        QTRY_COMPARE(m_repository->partnersGate.waiting(), 1);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(done);
        QVERIFY(!answer);

        // Released after the close: the bytes still reach the cache, so the image load finished
        // even though the dialog was gone.
        m_repository->imageGate.release();
        m_repository->partnersGate.release();
        QTRY_COMPARE(m_cache->getCachedImage(QStringLiteral("img-9")), std::optional<QByteArray>(bytes));
        // A short final wait lets the remaining released work run before the test ends.
        QTest::qWait(20);
    }

    // The selection panel opens the dialog with the selected measurements in series order and
    // turns the answer into MeasurementSelectionEdit with the same six values.
    void editPanel_answerBecomesSelectionEdit()
    {
        QWidget window;
        window.resize(900, 700);
        window.show();
        // eventsOf later lists what this bloc received; it is parented to the window so it is
        // deleted with it.
        auto *bloc = new RecordingBloc;
        bloc->setParent(&window);
        MeasurementSeriesState state = stateWithSeries(4);
        const QList<Measurement> all = state.measurementSeries->measurements;
        // Selected ids are given as 2 then 0, but the dialog must get them in series order, 0 then
        // 2.
        state.selectedMeasurementIds = {all.at(2).id, all.at(0).id};
        bloc->setState(state);
        auto *panel = new EditActionSuite(bloc, nullptr, &window);
        panel->show();

        // The panel's edit button opens the dialog.
        QTest::mouseClick(panel->button(QStringLiteral("edit")), Qt::LeftButton);
        MeasurementEditDialog *dialog = waitForDialog<MeasurementEditDialog>();
        QVERIFY(dialog);
        const QList<Measurement> edited = cubitOf(*dialog)->state().measurements;
        QCOMPARE(edited.size(), 2);
        QCOMPARE(edited.at(0).id, all.at(0).id);
        QCOMPARE(edited.at(1).id, all.at(2).id);
        QTRY_COMPARE(dialog->partnerBox()->count(), 4);
        QTest::keyClicks(dialog->additionalDataEdit(), QStringLiteral("North wall"));
        dialog->partnerBox()->setFocus();
        // End selects the last entry, p3, which has no name.
        QTest::keyClick(dialog->partnerBox(), Qt::Key_End);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);

        // Apply must produce exactly one event.
        QTRY_COMPARE(bloc->eventsOf<Events::MeasurementSelectionEdit>().size(), 1);
        const Events::MeasurementSelectionEdit event
            = bloc->eventsOf<Events::MeasurementSelectionEdit>().first();
        QCOMPARE(event.additionalData, std::optional<QString>(QStringLiteral("North wall")));
        QVERIFY(event.additionalDataChanged);
        QCOMPARE(event.partner.value().id, QStringLiteral("p3"));
        QVERIFY(event.partnerChanged);
        // The picture field was untouched, so there is no image and no image change.
        QVERIFY(!event.image);
        QVERIFY(!event.imageChanged);
        // The dialog is closed after Apply.
        QVERIFY(noDialogOpen<MeasurementEditDialog>());

        // Cancelling sends nothing.
        QTest::mouseClick(panel->button(QStringLiteral("edit")), Qt::LeftButton);
        dialog = waitForDialog<MeasurementEditDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // Cancel closes the dialog, and the event count stays at one.
        QVERIFY(noDialogOpen<MeasurementEditDialog>());
        QCOMPARE(bloc->eventsOf<Events::MeasurementSelectionEdit>().size(), 1);
    }

    void screenshots_englishAndGerman()
    {
        // Runs only when the environment variable is set; otherwise the slot is skipped.
        if (qEnvironmentVariableIsEmpty("TROVIX_SCREENSHOT_DIR")) {
            QSKIP("screenshots only with TROVIX_SCREENSHOT_DIR");
        }
        // Renders each state in both locales, then resets English after the loop.
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            LocaleSettings::instance().setLocale(locale);
            QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
            const QString suffix = locale == AppLocale::de ? QStringLiteral("_de") : QStringLiteral("_en");
            auto several = open(measurements(3));
            QTRY_COMPARE(several->partnerBox()->count(), 4);
            saveScreenshot(several.get(), QStringLiteral("dialog_measurement_edit_empty") + suffix);
            // Picking GIF bytes puts the image field into the state saved as the type_error
            // screenshot.
            m_picker->answer(QStringLiteral("/p/anim.gif"), QByteArray("GIF89a"));
            QCoro::waitFor(several->imageField()->pick(ImageSource::gallery));
            saveScreenshot(several.get(), QStringLiteral("dialog_measurement_edit_type_error") + suffix);

            QList<Measurement> one = measurements(1);
            // A single measurement whose picture is held in memory, for the filled screenshot.
            one[0].imageInfo = ImageInfo {std::nullopt, QStringLiteral("a.png"), QStringLiteral("image/png"),
                                          pngBytes(QColor(0x36, 0x61, 0x8E), 300)};
            auto filled = open(one);
            QTRY_COMPARE(filled->partnerBox()->count(), 4);
            saveScreenshot(filled.get(), QStringLiteral("dialog_measurement_edit_filled") + suffix);
        }
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }
};

QTEST_MAIN(TestMeasurementEditDialog)
#include "tst_measurement_edit_dialog.moc"
