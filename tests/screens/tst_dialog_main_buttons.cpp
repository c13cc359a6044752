// Every dialog has its main action as the default button, the one that Enter presses and that
// stands out from the others; a question before a deletion has Cancel there instead.
#include "screens/measurement_log_chart_screen/cubits/chart_axes_configuration_cubit.h"
#include "screens/measurement_log_chart_screen/widgets/chart_axes_configuration_dialog.h"
#include "fakes/fake_image_picker.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/cubits/column_configuration_cubit.h"
#include "screens/measurement_series_screen/cubits/edit_measurement_cubit.h"
#include "screens/measurement_series_screen/cubits/serial_source_cubit.h"
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "screens/partner_screen/cubits/add_partner_cubit.h"
#include "screens/partner_screen/cubits/edit_partner_cubit.h"
#include "screens/partner_screen/partner_test_support.h"
#include "screens/partner_screen/widgets/add_partner_dialog.h"
#include "screens/partner_screen/widgets/edit_partner_dialog.h"
#include "screens/user_management_screen/cubits/user_form_cubit.h"
#include "screens/user_management_screen/widgets/user_dialogs.h"
#include "services/impl/in_memory_image_cache_service.h"
#include "widgets/confirmation_dialog.h"
#include "trovix_api/model/serializers.h"
#include "widgets/form/form.h"

#include <QPushButton>
#include <QTest>

using trovix::api::User;

namespace {

// Builds the user by parsing JSON text through the API serializers: role ROLE_TENANT_USER, active
// true.
User someUser()
{
    const nlohmann::ordered_json json {{"id", "u1"},           {"active", true},      {"email", "anna@acme.test"},
                                       {"role", "ROLE_TENANT_USER"}, {"tenantId", "t1"}, {"tenantName", "Acme"}};
    return trovix::api::Serializers::fromJsonText<User>(json.dump());
}

// State holders that a dialog does not take over belong to `owner`.
QDialog *makeDialog(const QString &kind, QObject *owner)
{
    // Each kind matches a row tag of mainButtonIsTheDefault_data. Any other text, including
    // "deletion question", falls through to the deletion ConfirmationDialog at the end.
    if (kind == QLatin1String("add partner")) {
        return new AddPartnerDialog(new AddPartnerCubit, new FormState);
    }
    if (kind == QLatin1String("edit partner")) {
        Partner partner;
        partner.id = QStringLiteral("p1");
        partner.name = QStringLiteral("Oak Ltd");
        return new EditPartnerDialog(new EditPartnerCubit, new FormState, partner);
    }
    // The user form cubits get no repository and no session. The test only inspects the buttons
    // and never submits.
    if (kind == QLatin1String("add user")) {
        return new AddUserDialog(new UserFormCubit(nullptr, nullptr, owner));
    }
    if (kind == QLatin1String("edit user")) {
        return new EditUserDialog(someUser(), new UserFormCubit(nullptr, nullptr, owner));
    }
    if (kind == QLatin1String("edit measurement")) {
        return new MeasurementEditDialog(new EditMeasurementCubit(sampleSeries(2).measurements, owner));
    }
    if (kind == QLatin1String("columns")) {
        return new MeasurementColumnConfigurationDialog(
            new ColumnConfigurationCubit({MeasurementColumn::serialNumber}, {MeasurementLogColumn::pos}, owner));
    }
    if (kind == QLatin1String("chart axes")) {
        return new ChartAxesConfigurationDialog(new ChartAxesConfigurationCubit(ChartAxis::moisture, std::nullopt, owner));
    }
    if (kind == QLatin1String("serial source")) {
        return new SerialSourceDialog(new SerialSourceCubit(std::make_shared<FakeMeasurementSeriesRepository>(), owner));
    }
    if (kind == QLatin1String("upload")) {
        return new BackendUploadDialog(new FormState, sampleSeries(1));
    }
    if (kind == QLatin1String("question")) {
        return new ConfirmationDialog(QStringLiteral("Title"), QStringLiteral("Sure?"), std::nullopt);
    }
    // Only this dialog passes ConfirmationKind::deletion, and the last data row expects Cancel as
    // its default.
    return new ConfirmationDialog(QStringLiteral("Delete logs"), QStringLiteral("Sure?"), std::nullopt, nullptr,
                                  ConfirmationKind::deletion);
}

} // namespace

class TestDialogMainButtons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initEnvironment(); }

    void mainButtonIsTheDefault_data()
    {
        // mainButton is the text of the one button that must be the default in that dialog.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mainButton");
        QTest::newRow("add partner") << "add partner" << "Add";
        QTest::newRow("edit partner") << "edit partner" << "Edit";
        QTest::newRow("add user") << "add user" << "Create";
        QTest::newRow("edit user") << "edit user" << "Save";
        QTest::newRow("edit measurement") << "edit measurement" << "Apply";
        QTest::newRow("columns") << "columns" << "Apply";
        QTest::newRow("chart axes") << "chart axes" << "Apply";
        QTest::newRow("serial source") << "serial source" << "Apply";
        QTest::newRow("upload") << "upload" << "Apply";
        QTest::newRow("question") << "question" << "Ok";
        QTest::newRow("deletion question") << "deletion question" << "Cancel";
    }
    void mainButtonIsTheDefault()
    {
        QFETCH(QString, kind);
        QFETCH(QString, mainButton);
        PartnerServices services;
        ServiceLocator &locator = ServiceLocator::instance();
        // The three services are registered on every row before makeDialog, so they are in place
        // while a dialog is being constructed.
        locator.registerSingleton<MeasurementSeriesRepository>(std::make_shared<FakeMeasurementSeriesRepository>());
        locator.registerSingleton<ImageCacheService>(std::make_shared<InMemoryImageCacheService>());
        locator.registerSingleton<ImagePickerService>(std::make_shared<FakeImagePicker>());
        // owner is declared before dialog, so at the end of each row the dialog is destroyed
        // first. The cubits parented to owner are destroyed after it.
        QObject owner;
        std::unique_ptr<QDialog> dialog(makeDialog(kind, &owner));
        dialog->show();
        // Waits until the dialog is exposed before its buttons are examined.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QStringList defaults;
        QStringList bordered;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            // Hidden buttons are skipped, so buttons a dialog holds but does not show are never
            // counted.
            if (!button->isVisible()) {
                continue;
            }
            if (button->isDefault()) {
                defaults << button->text();
            }
            // The dialogs' buttons are the flat text buttons, none with a frame of its own.
            if (!button->isFlat()) {
                bordered << button->text();
            }
        }
        // Exactly one visible default button is allowed. None, two, or one with a different text
        // all fail the row.
        QCOMPARE(defaults, QStringList {mainButton});
        // Any visible button drawn with its own frame is listed by its text, which makes this
        // comparison fail and name it.
        QCOMPARE(bordered, QStringList());
    }
};

QTEST_MAIN(TestDialogMainButtons)
#include "tst_dialog_main_buttons.moc"
