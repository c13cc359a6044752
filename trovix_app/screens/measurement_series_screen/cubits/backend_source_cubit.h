#pragma once

#include "data/model/enum_names.h"
#include "data/model/page_info.h"
#include "data/repository/measurement_series_repository.h"
#include "util/state_holder.h"

#include "trovix_api/model/measurement_records.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

enum class BackendSourceFetchStatus { initial, loading, loadingNext, loaded, error, errorNext };
enum class MeasurementSeriesDeleteStatus { initial, loading, error, success };

struct BackendSourceState
{
    BackendSourceFetchStatus backendSourceFetchStatus = BackendSourceFetchStatus::initial;
    MeasurementSeriesDeleteStatus measurementSeriesDeleteStatus = MeasurementSeriesDeleteStatus::initial;
    // The id of the series being deleted.
    std::optional<QString> measurementSeriesIdToDelete;
    // The loaded series, page after page, each page newest first.
    QList<trovix::api::MeasurementSeries> measurementSeriesList;
    // The page to ask for next (-1 after the last one) and whether the last one has arrived.
    PageInfo pageInfo {0, false};

    struct Changes
    {
        std::optional<BackendSourceFetchStatus> backendSourceFetchStatus {};
        std::optional<MeasurementSeriesDeleteStatus> measurementSeriesDeleteStatus {};
        std::function<std::optional<QString>()> measurementSeriesIdToDelete {};
        std::optional<QList<trovix::api::MeasurementSeries>> measurementSeriesList {};
        std::optional<PageInfo> pageInfo {};
    };
    BackendSourceState copyWith(const Changes &changes) const;
};

// Loads the user's cloud series for the cloud source dialog, 20 a page, and deletes one. A load
// started by fetchAndSet supersedes every earlier one: answers of superseded loads (a slow
// first page, a next page of the list before a refresh) are dropped. After a deletion the next
// page is counted in the backend's pages as they are then, so no series is skipped, and a
// series listed already is not listed twice.
class BackendSourceCubit : public Cubit<BackendSourceState>
{
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

    // Without a repository the registered one is used.
    explicit BackendSourceCubit(std::shared_ptr<MeasurementSeriesRepository> repository = nullptr,
                                QObject *parent = nullptr);

    // The first page (also Retry and refresh); runs beside an earlier call.
    QCoro::Task<> fetchAndSet();
    // The next page, unless a page is loading or the last one has arrived.
    QCoro::Task<> fetchAndSetNextPage();
    // Unless a deletion runs.
    QCoro::Task<> deleteMeasurementSeries(QString id);

private:
    std::shared_ptr<MeasurementSeriesRepository> m_repository;
    int m_load = 0;
    // Deletions carried out so far (each moves the later series one place up in the pages).
    int m_deletions = 0;
};
