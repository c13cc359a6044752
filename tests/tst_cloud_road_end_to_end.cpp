// ctest: serial-shim
// ctest: lock=port4200
// ctest: tz-berlin
// ctest: timeout=300
//
// The real window on the cloud road, as a user walks it: sign in through the identity
// provider's login form, load the simulated device's measurements, give one a picture, upload
// them as a new series, clear the table, choose that series in the cloud source dialog and get
// the same measurements and the picture back, then change one and upload with "update existing",
// which leaves one series in the backend, updated in place.
#include "app.h"
#include "auth/openid_io_auth_manager.h"
#include "config/routing/router.h"
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "data/repository/impl/auth_request_interceptor.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "data/repository/impl/onboarding_repository_impl.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "data/repository/impl/user_management_repository_impl.h"
#include "env.h"
#include "extensions/api_extensions.h"
#include "fakes/fake_image_picker.h"
#include "i18n/strings.h"
#include "main.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/custom_network_image.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/widgets/serial_source_form.h"
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "screens/setting_screen/setting_screen.h"
#include "service_locator.h"
#include "support/backend_bridge_support.h"
#include "support/device_simulator_process.h"
#include "support/test_browser.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"
#include "widgets/image_pick_field.h"
#include "widgets/qt_image_picker_service.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using testsupport::BackendFixture;
namespace api = trovix::api;

namespace {

// A tenant that starts without series, so the backend's list is exactly what this test made.
constexpr const BackendFixture::SeededLogin &user = BackendFixture::globexAdmin;

// The exact snackbar texts that upload() counts; they are English, so the locale must be English
// whenever an upload runs.
const QString uploadSuccess = QStringLiteral("Measurement series was uploaded successfully.");
const QString uploadError = QStringLiteral("An error occurred while uploading the measurement series.");

// What a measurement holds apart from its id and where its picture is kept, as the local store
// writes it (times with their zone flag), for comparing values across the road.
QString valuesOf(Measurement measurement)
{
    // Clears the three picture fields, so a local row and a backend row compare on their values
    // alone. The copy is taken by value, so the caller's measurement is untouched.
    measurement.imageInfo.reset();
    measurement.imagePath.reset();
    measurement.imageId.reset();
    return measurement.toJson();
}

// Keeps the list's order, so comparing two of these lists also compares row order.
QStringList valuesOf(const QList<Measurement> &measurements)
{
    QStringList values;
    for (const Measurement &m : measurements) {
        values.append(valuesOf(m));
    }
    return values;
}

// The application's services as initialize() registers them, with the backend and the identity
// provider pointed at the fixture (the build fixes the real hosts) and the session's tokens kept
// in memory instead of the system keyring. The test steps below run in order, on one window.
void useFixture(BackendFixture &fixture)
{
    ServiceLocator &l = ServiceLocator::instance();
    // initialize() runs first, so each registration below comes after the application's own.
    QCoro::waitFor(ServiceLocator::initialize());
    // The session's tokens stay in memory in a fake store, and the preferences store is built on
    // that same store.
    l.registerSingleton<CredentialStore>(std::make_shared<FakeCredentialStore>());
    l.registerSingleton<StorageDataProvider>(
        std::make_shared<SharedPreferencesStorageDataProvider>(l.get<CredentialStore>()));
    // This client gets its token from AuthRequestInterceptor, that is, from the signed-in session,
    // not from a minted one.
    auto rest = std::make_shared<api::TrovixApi>(
        QList<std::shared_ptr<api::Interceptor>> {std::make_shared<AuthRequestInterceptor>()},
        fixture.apiUrl());
    rest->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
    l.registerSingleton<api::TrovixApi>(rest);
    l.registerSingleton<BackendDataProvider>(std::make_shared<BackendDataProviderImpl>(rest));
    // The third value, 4200, is the port named by the file's ctest lock.
    const OAuthConfig oAuth {QString::fromLatin1(BackendFixture::clientId), QUrl(fixture.issuer()), 4200};
    AuthRepositoryImpl::Options options;
    options.storage = l.get<StorageDataProvider>();
    options.authManager
        = std::make_shared<OpenIdIOAuthManager>(OpenIdIOAuthManager::Options {oAuth, env().logoAsset});
    options.oAuthConfig = oAuth;
    options.apiBaseUrl = fixture.apiUrl();
    l.registerSingleton<AuthRepository>(std::make_shared<AuthRepositoryImpl>(options));
    l.registerSingleton<MeasurementSeriesRepository>(std::make_shared<MeasurementSeriesRepositoryImpl>());
    l.registerSingleton<PartnerRepository>(std::make_shared<PartnerRepositoryImpl>());
    l.registerSingleton<UserManagementRepository>(std::make_shared<UserManagementRepositoryImpl>());
    l.registerSingleton<OnboardingRepository>(
        std::make_shared<OnboardingRepositoryImpl>(l.get<StorageDataProvider>()));
}

void clickTab(int index)
{
    AppWindow *window = appShell().window;
    // The main screen comes once the start has read the store (on a thread of its own).
    QToolButton *rail = nullptr;
    QToolButton *bar = nullptr;
    // The assignments sit inside the retried condition, so each retry searches the window again
    // until both buttons exist.
    QTRY_VERIFY((rail = window->findChild<QToolButton *>(QStringLiteral("railDestination%1").arg(index)))
                && (bar = window->findChild<QToolButton *>(QStringLiteral("barDestination%1").arg(index))));
    // The layout shows either the rail or the bar, and the click goes to whichever of the two is
    // visible.
    QTRY_VERIFY(rail->isVisible() || bar->isVisible());
    QTest::mouseClick(rail->isVisible() ? rail : bar, Qt::LeftButton);
    // The click counts only once the router reports the tab as active.
    QTRY_COMPARE(appShell().router->activeTab(), index);
}

void clickButton(MeasurementSeriesScreen *screen, const QString &name)
{
    FloatingActionButton *button = screen->actionSuite()->button(name);
    // A failure here returns only from the helper and names the missing button.
    QVERIFY2(button, qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

// A right click on a row's title toggles its selection.
void toggleRow(MeasurementList *list, const QString &id)
{
    // The title rect is in viewport coordinates, so the click is sent to the viewport.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->titleRect(id).center().toPoint());
}

// Returns the id of the first row whose additional data matches exactly, or an empty string, which
// callers check.
QString idOfRowWith(MeasurementList *list, const QString &additionalData)
{
    for (const Measurement &m : list->measurements()) {
        if (m.additionalData == additionalData) {
            return m.id;
        }
    }
    return {};
}

// The source question, then the cloud source dialog with its first page in.
BackendSourceDialog *openCloudSourceDialog(MeasurementSeriesScreen *screen)
{
    clickButton(screen, QStringLiteral("main"));
    SourceSelectionDialog *sources = waitForDialog<SourceSelectionDialog>();
    if (!sources) {
        return nullptr;
    }
    // The row is found by the position of Source::backend in sources(), so the click does not
    // depend on the order of the sources.
    QTest::mouseClick(sources->rows().at(sources->sources().indexOf(Source::backend)), Qt::LeftButton);
    return waitForDialog<BackendSourceDialog>();
}

} // namespace

// The slots are steps of one walk on one window, and they run in declaration order. Each step
// relies on the state left by the one before it and on the members carried between them.
class TestCloudRoadEndToEnd : public QObject
{
    Q_OBJECT

    BackendFixture m_fixture;
    DeviceSimulatorProcess m_simulator;
    std::shared_ptr<testsupport::TestBrowser> m_browser;
    std::shared_ptr<FakeImagePicker> m_picker;
    QTemporaryDir m_pictures;
    PickedImage m_photo;
    // Every snackbar text shown since initTestCase, in order; it fills through the messageShown
    // connection.
    QStringList m_messages;
    // Carried from one step to the next.
    QStringList m_deviceValues;
    QString m_pictureRow; // additional data of the measurement with the picture
    QString m_firstSeriesId;
    QString m_fileId;

    // Returns null before the window exists; the screen is found anywhere beneath it.
    MeasurementSeriesScreen *workspace() const
    {
        return appShell().window ? appShell().window->findChild<MeasurementSeriesScreen *>() : nullptr;
    }

    // Reads through a separate client signed for the same user, newest first, at most 100 series.
    // An absent page or content gives an empty list.
    QList<api::MeasurementSeries> seriesAtBackend()
    {
        auto rest = testsupport::fixtureApi(m_fixture, QString::fromLatin1(user.login));
        const auto page = waitOrThrow(rest->getMeasurementSeriesApi().getMeasurementSeries(
            0, 100, QStringList {QStringLiteral("createdOn,desc")}));
        return page.data && page.data->content() ? *page.data->content() : QList<api::MeasurementSeries> {};
    }

    QList<api::Measurement> measurementsAtBackend(const QString &seriesId)
    {
        auto rest = testsupport::fixtureApi(m_fixture, QString::fromLatin1(user.login));
        const auto page = waitOrThrow(
            rest->getMeasurementSeriesApi().getMeasurementSeriesMeasurements(seriesId, 2147483647));
        // The largest signed 32-bit page size fetches every measurement of the series on one page.
        return page.data && page.data->content() ? *page.data->content() : QList<api::Measurement> {};
    }

    // Name and strategy through the upload dialogs; waits for the outcome's message.
    void upload(const QString &name, std::optional<BackendUploadStrategy> strategy)
    {
        MeasurementSeriesScreen *screen = workspace();
        // Counts the earlier success messages, so a message left from a previous upload cannot
        // satisfy the wait below.
        const qsizetype successes = m_messages.count(uploadSuccess);
        clickButton(screen, QStringLiteral("upload"));
        BackendUploadDialog *dialog = waitForDialog<BackendUploadDialog>();
        QVERIFY(dialog);
        QLineEdit *field = dialog->nameInput()->lineEdit();
        // The name is retyped only when it differs; selectAll makes the typed text replace the old
        // name.
        if (field->text() != name) {
            field->selectAll();
            QTest::keyClicks(field, name);
        }
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        if (strategy) {
            BackendUploadStrategyDialog *ask = waitForDialog<BackendUploadStrategyDialog>();
            QVERIFY(ask);
            const auto row = std::find(BackendUploadStrategyDialog::strategies.begin(),
                                       BackendUploadStrategyDialog::strategies.end(), *strategy);
            // The row index is the strategy's position in strategies, so the row order follows
            // that array.
            QTest::mouseClick(ask->rows().at(int(row - BackendUploadStrategyDialog::strategies.begin())),
                              Qt::LeftButton);
        } else {
            // Without a strategy, the upload must go ahead without asking.
            QVERIFY(noDialogOpen<BackendUploadStrategyDialog>());
        }
        // Waits up to 30 s for a new success message or for any error message.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_messages.count(uploadSuccess) > successes || m_messages.contains(uploadError), 30000);
        // An error message fails the step even if a success message came too.
        QVERIFY(!m_messages.contains(uploadError));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString reason = BackendFixture::unavailableReason();
        if (!reason.isEmpty()) {
            // Without the fixture's prerequisites, the whole suite is skipped rather than failed.
            QSKIP(qPrintable(reason));
        }
        // Test mode points QStandardPaths at test locations, so removing and writing the
        // preferences file never touches a real user's settings.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        {
            // Someone who has seen the introduction, signed out and once signed in.
            SharedPreferencesStorageDataProvider preferences(std::make_shared<FakeCredentialStore>());
            QCoro::waitFor(preferences.setAnonymousUserOnboarded());
            QCoro::waitFor(preferences.saveOnboardedUserId(QString::fromLatin1(user.id)));
            preferences.flush();
        }
        QVERIFY(m_fixture.start());
        QVERIFY(m_simulator.start());
        // Hands the simulator's port name to the serial shim through the environment before the
        // app starts.
        qputenv("TROVIX_SHIM_PORTS", m_simulator.portName().toLocal8Bit());
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        useFixture(m_fixture);
        // Registered as the URL launcher, so the sign-in's browser opening goes to this test
        // browser with the user's login and password.
        m_browser = std::make_shared<testsupport::TestBrowser>(QString::fromLatin1(user.login),
                                                               QString::fromLatin1(user.password));
        ServiceLocator::instance().registerSingleton<UrlLauncher>(m_browser);

        QCoro::waitFor(runApp());
        QVERIFY(appShell().started);
        // The photo library answers one photo, read and scaled as the desktop picker does.
        const QString path = m_pictures.filePath(QStringLiteral("beam.jpg"));
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(QColor(0x8D, 0x6E, 0x63));
        QVERIFY(image.save(path, "JPEG"));
        // Reads and scales the photo with the same routine as the desktop picker, so m_photo.bytes
        // are the bytes the app later holds.
        m_photo = QtImagePickerService::readScaled(path, 800, 500);
        m_picker = std::make_shared<FakeImagePicker>();
        m_picker->answer(path, m_photo.bytes);
        ServiceLocator::instance().registerSingleton<ImagePickerService>(m_picker);

        QTRY_VERIFY(appShell().window && appShell().window->isVisible());
        // Shortens each snackbar's display, so the messages of several steps do not queue behind
        // each other.
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(20));
        SnackBarHost *host = SnackBarHost::of(appShell().window);
        connect(host, &SnackBarHost::messageShown, this, [this](const QString &m) { m_messages.append(m); });
    }

    void cleanupTestCase()
    {
        // The app is shut down first, while the simulator and the fixture it talks to are still
        // running.
        shutdownApp();
        m_simulator.stop();
        m_fixture.stop();
    }

    void signIn_throughTheProvidersLoginForm()
    {
        clickTab(2);
        SettingScreen *settings = nullptr;
        QTRY_VERIFY((settings = appShell().window->findChild<SettingScreen *>()));
        QTRY_VERIFY(settings->loginButton()->isVisible());
        QTest::mouseClick(settings->loginButton(), Qt::LeftButton);
        // The sign-in is done once the test browser has finished its one run through the login
        // form.
        QTRY_VERIFY_WITH_TIMEOUT(m_browser->finishedRuns == 1, 30000);
        QVERIFY2(m_browser->failure.isEmpty(), qPrintable(m_browser->failure));
        // The settings screen shows the signed-in login, and the login button is then hidden.
        QTRY_COMPARE_WITH_TIMEOUT(settings->accountEntry()->text(), QString::fromLatin1(user.login), 15000);
        QVERIFY(!settings->loginButton()->isVisible());
        clickTab(0);
        QTRY_VERIFY(workspace() && workspace()->isVisible());
    }

    void loadFromTheSimulatedDevice()
    {
        MeasurementSeriesScreen *screen = workspace();
        QVERIFY(screen);
        // With an empty table, the body button opens the source question.
        QTest::mouseClick(screen->bodyButton(), Qt::LeftButton);
        SourceSelectionDialog *sources = waitForDialog<SourceSelectionDialog>();
        QVERIFY(sources);
        QTest::mouseClick(sources->rows().at(sources->sources().indexOf(Source::serial)), Qt::LeftButton);
        SerialSourceDialog *serial = waitForDialog<SerialSourceDialog>();
        QVERIFY(serial);
        QComboBox *ports = serial->sourceForm()->serialLineInput()->comboBox();
        // The simulator's port must be listed; its name is printed when it is missing.
        const int port = ports->findText(m_simulator.portName());
        QVERIFY2(port >= 0, qPrintable(m_simulator.portName()));
        ports->setCurrentIndex(port);
        QTest::mouseClick(serial->applyButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen->panelKind(), MeasurementSeriesScreen::PanelKind::deviceSuite,
                                  15000);
        // Loads the simulated device's logs, which must come in as three rows.
        clickButton(screen, QStringLiteral("loadAllManualLogs"));
        QTRY_COMPARE_WITH_TIMEOUT(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table, 30000);
        QCOMPARE(screen->measurementList()->measurements().size(), 3);

        // The picture column on.
        QTest::mouseClick(screen->columnButton(), Qt::LeftButton);
        auto *columns = waitForDialog<MeasurementColumnConfigurationDialog>();
        QVERIFY(columns);
        QCheckBox *imageBox = columns->columnBox(MeasurementColumn::image);
        // The picture column is off at the start, and the space key checks the box.
        QVERIFY(imageBox && !imageBox->isChecked());
        QTest::keyClick(imageBox, Qt::Key_Space);
        QVERIFY(imageBox->isChecked());
        QTest::mouseClick(columns->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(noDialogOpen<MeasurementColumnConfigurationDialog>());

        // A picture for "Roof beam north" through the edit dialog.
        MeasurementList *list = screen->measurementList();
        m_pictureRow = QStringLiteral("Roof beam north");
        const QString id = idOfRowWith(list, m_pictureRow);
        QVERIFY(!id.isEmpty());
        // Selecting the row swaps the panel to the edit actions, where "edit" is found.
        toggleRow(list, id);
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::editSuite);
        clickButton(screen, QStringLiteral("edit"));
        MeasurementEditDialog *edit = waitForDialog<MeasurementEditDialog>();
        QVERIFY(edit);
        // The spy is attached before the click, so it cannot miss the pick.
        QSignalSpy picked(edit->imageField(), &ImagePickField::pickFinished);
        QTest::mouseClick(edit->imageField()->pickButton(), Qt::LeftButton);
        QTRY_COMPARE(picked.count(), 1);
        QTest::mouseClick(edit->applyButton(), Qt::LeftButton);
        // Reads the list anew on each call, so QTRY_VERIFY sees the picture once it is set.
        const auto pictureOf = [list](const QString &id) {
            for (const Measurement &m : list->measurements()) {
                if (m.id == id) {
                    return m.imageInfo;
                }
            }
            return std::optional<ImageInfo>();
        };
        QTRY_VERIFY(pictureOf(id));
        // The stored picture holds exactly the bytes the fake picker returned.
        QCOMPARE(pictureOf(id)->bytes, m_photo.bytes);
        clickButton(screen, QStringLiteral("main")); // clear the selection
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::deviceSuite);
        // Taken after the picture is set, but valuesOf ignores picture fields, so these values
        // hold for any copy with or without the image.
        m_deviceValues = valuesOf(list->measurements());
    }

    void uploadAsNewSeries_theBackendHoldsItWithThePicture()
    {
        // Clears the fixture's requests, so the counts below cover only this upload.
        QVERIFY(m_fixture.clearRequests());
        // A series not yet in the cloud is uploaded without the strategy question.
        upload(QStringLiteral("Attic beams"), std::nullopt);

        const QList<api::MeasurementSeries> stored = seriesAtBackend();
        // The tenant starts without series, so exactly one means the upload made it.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name(), QStringLiteral("Attic beams"));
        m_firstSeriesId = stored.first().id();
        // The working series is now that cloud series.
        QTRY_COMPARE(workspace()->bloc()->state().measurementSeries->id, std::optional(m_firstSeriesId));

        QList<Measurement> atBackend;
        for (const api::Measurement &m : measurementsAtBackend(m_firstSeriesId)) {
            atBackend.append(ApiExtensions::measurementFromApi(m));
            // Only the row given a picture carries a file id, and that id is kept for the later
            // steps.
            if (m.additionalData() == m_pictureRow) {
                QVERIFY(m.fileId());
                m_fileId = *m.fileId();
            } else {
                QVERIFY(!m.fileId());
            }
        }
        QCOMPARE(valuesOf(atBackend), m_deviceValues);
        QVERIFY(!m_fileId.isEmpty());
        // One file upload and one series creation, with nothing sent twice.
        QCOMPARE(testsupport::requestsTo(m_fixture, QStringLiteral("POST"), QStringLiteral("/api/v1/files"))
                     .size(),
                 1);
        QCOMPARE(testsupport::requestsTo(m_fixture, QStringLiteral("POST"),
                                         QStringLiteral("/api/v1/measurement-series"))
                     .size(),
                 1);
    }

    void clearTheTable()
    {
        MeasurementSeriesScreen *screen = workspace();
        // Selects every row, then deletes them all through the confirmation dialog.
        clickButton(screen, QStringLiteral("selectAll"));
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::editSuite);
        clickButton(screen, QStringLiteral("delete"));
        ConfirmationDialog *confirm = waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        // Once the last row is gone, the body leaves the table case.
        QTRY_VERIFY(screen->bodyCase() != MeasurementSeriesScreen::BodyCase::table);
        QVERIFY(screen->measurementList()->measurements().isEmpty());
    }

    void cloudSource_bringsBackTheSameMeasurementsAndThePicture()
    {
        MeasurementSeriesScreen *screen = workspace();
        BackendSourceDialog *dialog = openCloudSourceDialog(screen);
        QVERIFY(dialog);
        QListWidget *rows = dialog->seriesList();
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::list);
        // The dialog lists only the one series this test uploaded.
        QCOMPARE(rows->count(), 1);
        saveScreenshot(dialog, QStringLiteral("dialog_backend_source_uploaded_en"));
        // Clicks the centre of the first row in viewport coordinates to choose that series.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualItemRect(rows->item(0)).center());
        QTRY_COMPARE_WITH_TIMEOUT(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table, 15000);
        // The table was empty: no question how to integrate the series.
        QVERIFY(noDialogOpen<QDialog>());
        QCOMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::backendSuite);
        MeasurementList *list = screen->measurementList();
        QCOMPARE(valuesOf(list->measurements()), m_deviceValues);
        // The loaded series becomes the working series, with the uploaded id and name.
        QCOMPARE(screen->bloc()->state().measurementSeries->id, std::optional(m_firstSeriesId));
        QCOMPARE(screen->bloc()->state().measurementSeries->name,
                 std::optional(QStringLiteral("Attic beams")));

        // The picture is shown with the bytes that were picked. They came from the backend through
        // the bridge: at the latest here, or already after the upload, when the row started to show
        // the cloud picture and the process-wide cache kept it.
        CustomNetworkImage *picture = nullptr;
        QTRY_VERIFY((picture = list->viewport()->findChild<CustomNetworkImage *>()));
        QCOMPARE(picture->imageId(), m_fileId);
        QTRY_VERIFY(picture->cubit());
        // Waits up to 10 s for the image to finish loading, then checks its bytes against the
        // picked photo.
        QTRY_COMPARE_WITH_TIMEOUT(picture->cubit()->state().status, ImageStatus::success, 10000);
        QCOMPARE(picture->cubit()->state().imageBytes, std::optional(m_photo.bytes));
        // A GET of the picture's file must be on record since the upload step, whichever step made
        // it.
        QVERIFY(!testsupport::requestsTo(m_fixture, QStringLiteral("GET"),
                                         QStringLiteral("/api/v1/files/image/") + m_fileId)
                     .isEmpty());
        saveScreenshot(appShell().window, QStringLiteral("workspace_from_cloud_en"));
    }

    void german_cloudSourceDialog()
    {
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        BackendSourceDialog *dialog = openCloudSourceDialog(workspace());
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::list);
        // The cancel button shows the German text that i18n gives for that key.
        QCOMPARE(dialog->cancelButton()->text(), i18n::t(AppLocale::de, u"common.cancel"));
        saveScreenshot(dialog, QStringLiteral("dialog_backend_source_uploaded_de"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(noDialogOpen<BackendSourceDialog>());
        // English is restored before the next upload, whose success message is matched in English.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }

    void updateExisting_changesTheOneSeriesInPlace()
    {
        MeasurementSeriesScreen *screen = workspace();
        MeasurementList *list = screen->measurementList();
        const QString id = idOfRowWith(list, QStringLiteral("Kitchen screed"));
        QVERIFY(!id.isEmpty());
        toggleRow(list, id);
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::editSuite);
        clickButton(screen, QStringLiteral("edit"));
        MeasurementEditDialog *edit = waitForDialog<MeasurementEditDialog>();
        QVERIFY(edit);
        QCOMPARE(edit->additionalDataEdit()->text(), QStringLiteral("Kitchen screed"));
        edit->additionalDataEdit()->selectAll();
        // selectAll makes the typed text replace the old additional data.
        QTest::keyClicks(edit->additionalDataEdit(), QStringLiteral("Kitchen screed, dried"));
        QTest::mouseClick(edit->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(!idOfRowWith(list, QStringLiteral("Kitchen screed, dried")).isEmpty());
        clickButton(screen, QStringLiteral("main"));
        // With the selection cleared, the panel returns to the cloud actions.
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::backendSuite);

        QVERIFY(m_fixture.clearRequests());
        // A series that came from the cloud makes the upload ask for a strategy, and "update
        // existing" is chosen.
        upload(QStringLiteral("Attic beams"), BackendUploadStrategy::updateExisting);

        const QList<api::MeasurementSeries> stored = seriesAtBackend();
        // Still one series at the backend, and the working series follows its id.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name(), QStringLiteral("Attic beams"));
        QTRY_COMPARE(screen->bloc()->state().measurementSeries->id, std::optional(stored.first().id()));
        // The backend shows one DELETE of the first series' id.
        QCOMPARE(testsupport::requestsTo(m_fixture, QStringLiteral("DELETE"),
                                         QStringLiteral("/api/v1/measurement-series/") + m_firstSeriesId)
                     .size(),
                 1);
        // The picture is in the backend already: it is not sent again.
        QVERIFY(testsupport::requestsTo(m_fixture, QStringLiteral("POST"), QStringLiteral("/api/v1/files"))
                    .isEmpty());

        QStringList expected = m_deviceValues;
        // The quotes limit the replacement to the exact JSON string value, so no longer text that
        // merely contains it is changed.
        expected.replaceInStrings(QStringLiteral("\"Kitchen screed\""),
                                  QStringLiteral("\"Kitchen screed, dried\""));
        // Guards that the replacement actually hit a value.
        QVERIFY(expected != m_deviceValues);
        QList<Measurement> atBackend;
        for (const api::Measurement &m : measurementsAtBackend(stored.first().id())) {
            atBackend.append(ApiExtensions::measurementFromApi(m));
            // The picture row keeps its earlier file id, and the other rows still have none.
            QCOMPARE(m.fileId(), m.additionalData() == m_pictureRow ? std::optional(m_fileId) : std::nullopt);
        }
        QCOMPARE(valuesOf(atBackend), expected);
        // The table on screen matches the backend after the update.
        QCOMPARE(valuesOf(list->measurements()), expected);
    }
};

// The application object is built before the test object, so the test's members and slots all run
// under it.
TROVIX_SUITE_MAIN
{
    TrovixApplication app(argc, argv);
    TestCloudRoadEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cloud_road_end_to_end.moc"
