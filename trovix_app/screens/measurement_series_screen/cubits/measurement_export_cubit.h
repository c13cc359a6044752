#pragma once

#include "data/model/export_option.h"
#include "data/model/measurement.h"
#include "util/state_holder.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

class AuthRepository;

enum class MeasurementExportStatus { initial, loading, error, exported, done };

struct MeasurementExportState
{
    MeasurementExportStatus status = MeasurementExportStatus::initial;
    // The ticked formats, in the order in which they were ticked.
    QList<ExportOption> selectedExportOptions;
    // With status error: why the run failed, in the words of whatever failed (for a file that
    // cannot be written the system's text, such as "Permission denied"). Cleared by a new run.
    QString failureReason;
    // From status exported on: what the user is to be told about the files of the run (a picture
    // left out of the report, a text shortened in the workbook). Cleared by a new run.
    QStringList notices;

    MeasurementExportState copyWith(std::optional<MeasurementExportStatus> newStatus = std::nullopt,
                                    std::optional<QList<ExportOption>> newOptions = std::nullopt,
                                    std::optional<QString> newFailureReason = std::nullopt,
                                    std::optional<QStringList> newNotices = std::nullopt) const
    {
        return {newStatus ? *newStatus : status, newOptions ? *newOptions : selectedExportOptions,
                newFailureReason ? *newFailureReason : failureReason, newNotices ? *newNotices : notices};
    }

    bool operator==(const MeasurementExportState &) const = default;
};

// The export dialog's choice and progress. Runs the ticked exports side by side through the
// export services and then offers each file for saving, one after the other. Belongs to one
// opening of the dialog and is closed with it; a run that is under way when the dialog closes
// ("Cancel") publishes nothing more and offers no file. The exports themselves run on workers,
// so that the dialog stays responsive meanwhile.
class MeasurementExportCubit : public Cubit<MeasurementExportState>
{
    Q_OBJECT
public:
    // Looks up the AuthRepository.
    explicit MeasurementExportCubit(QList<Measurement> measurements, QObject *parent = nullptr);

    // On: the option goes to the end of the list (once); off: it leaves the list.
    void toggleExportOption(ExportOption option, bool selected);

    // One run: export, then offer the files. A call while a run is under way does nothing.
    // Failures end the run with status error and a log line; nothing escapes.
    QCoro::Task<> exportMeasurements();
    bool isRunning() const { return m_running; }

    // The suggested name of a file offered at `time`: "export_ddMMyy_HHmm.<extension>".
    static QString suggestedFileName(const QDateTime &time, ExportOption option);

private:
    QList<Measurement> m_measurements;
    std::shared_ptr<AuthRepository> m_auth;
    bool m_running = false;
};
