#include "screens/measurement_series_screen/cubits/measurement_export_cubit.h"

#include "data/repository/auth_repository.h"
#include "i18n/strings.h"
#include "service_locator.h"
#include "services/clock.h"
#include "services/impl/system_clock.h"
#include "services/measurement_export_service.h"
#include "services/save_file_dialog_service.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

#include <exception>
#include <vector>

namespace {

QString serviceName(ExportOption option)
{
    return option == ExportOption::pdf ? QStringLiteral("pdfMeasurementExportService")
                                       : QStringLiteral("excelMeasurementExportService");
}

// What the user is told of a failure: the system's text for a file that cannot be written,
// the error's own text otherwise.
QString reasonOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileWriteException &e) {
        return e.reason();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    return {};
}

} // namespace

MeasurementExportCubit::MeasurementExportCubit(QList<Measurement> measurements, QObject *parent)
    : Cubit(MeasurementExportState {}, parent)
    , m_measurements(std::move(measurements))
    , m_auth(locator<AuthRepository>())
{ }

void MeasurementExportCubit::toggleExportOption(ExportOption option, bool selected)
{
    QList<ExportOption> options = state().selectedExportOptions;
    options.removeAll(option);
    if (selected) {
        options.append(option);
    }
    emitState(state().copyWith(std::nullopt, options));
}

QString MeasurementExportCubit::suggestedFileName(const QDateTime &time, ExportOption option)
{
    return QStringLiteral("export_") + time.toString(QStringLiteral("ddMMyy_HHmm")) + u'.'
        + fileExtension(option);
}

QCoro::Task<> MeasurementExportCubit::exportMeasurements()
{
    if (m_running) {
        co_return;
    }
    m_running = true;
    // From the first wait on, this holder may be closed or gone: the run works on its own copies
    // and publishes only through `self`.
    QPointer<MeasurementExportCubit> self(this);
    auto publish = [self](MeasurementExportStatus status, QString failureReason = QString(),
                          std::optional<QStringList> notices = std::nullopt) {
        if (self && !self->isClosed()) {
            self->emitState(self->state().copyWith(status, std::nullopt, failureReason, notices));
        }
    };
    auto endRun = [self]() {
        if (self) {
            self->m_running = false;
        }
    };

    publish(MeasurementExportStatus::loading, QString(), QStringList());
    const AppLocale locale = AppLocaleUtils::findDeviceLocale();
    const QList<ExportOption> options = state().selectedExportOptions;
    const QList<Measurement> measurements = m_measurements;
    const std::optional<UserProfile> user = m_auth ? m_auth->userProfile() : std::nullopt;

    // Every export is started before any is awaited, so that they run side by side; all are
    // awaited, and the first failure ends the run.
    QList<QByteArray> files;
    QStringList notices;
    std::exception_ptr failure;
    std::shared_ptr<SaveFileDialogService> saveDialog;
    std::shared_ptr<Clock> clock;
    try {
        saveDialog = locator<SaveFileDialogService>();
        clock = ServiceLocator::instance().isRegistered<Clock>() ? locator<Clock>()
                                                                 : std::make_shared<SystemClock>();
        std::vector<std::shared_ptr<MeasurementExportService>> services;
        std::vector<QCoro::Task<ExportFile>> running;
        for (ExportOption option : options) {
            services.push_back(locator<MeasurementExportService>(serviceName(option)));
        }
        for (const auto &service : services) {
            running.push_back(service->exportFile(measurements, user, locale));
        }
        for (auto &task : running) {
            try {
                ExportFile file = co_await std::move(task);
                files.append(std::move(file.bytes));
                notices.append(file.notices);
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
                files.append(QByteArray());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Error while exporting, error: ") + UncaughtError::describe(failure);
        UncaughtError::report(QStringLiteral("measurement export"), failure);
        publish(MeasurementExportStatus::error, reasonOf(failure));
        endRun();
        co_return;
    }
    // A dialog closed while the exports ran ("Cancel") asked for no file: nothing is offered.
    auto cancelled = [self]() { return !self || self->isClosed(); };
    if (cancelled()) {
        endRun();
        co_return;
    }
    publish(MeasurementExportStatus::exported, QString(), notices);

    // The files are offered one after the other; a failed save ends the run as an error.
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (cancelled()) {
            endRun();
            co_return;
        }
        try {
            co_await saveDialog->saveFile(suggestedFileName(clock->now(), options[i]), files[i]);
        } catch (...) {
            logError() << QStringLiteral("Error while saving the export, error: ")
                    + UncaughtError::describe(std::current_exception());
            publish(MeasurementExportStatus::error, reasonOf(std::current_exception()));
            endRun();
            co_return;
        }
    }
    publish(MeasurementExportStatus::done);
    endRun();
}
