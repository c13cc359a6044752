#include "screens/measurement_series_screen/cubits/backend_source_cubit.h"

#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>
#include <QSet>

#include <stdexcept>

namespace api = trovix::api;

namespace {

// The list and paging of an answered page; an absent content, or an absent number on a page
// that is not the last, fails the load.
std::pair<QList<api::MeasurementSeries>, PageInfo> readPage(const api::PageMeasurementSeries &page)
{
    if (!page.content()) {
        throw std::runtime_error("The page of measurement series has no content");
    }
    if (page.last().value_or(false)) {
        return {*page.content(), PageInfo {-1, true}};
    }
    if (!page.number()) {
        throw std::runtime_error("The page of measurement series has no number");
    }
    return {*page.content(), PageInfo {static_cast<int>(*page.number() + 1), false}};
}

} // namespace

BackendSourceState BackendSourceState::copyWith(const Changes &changes) const
{
    BackendSourceState next = *this;
    if (changes.backendSourceFetchStatus) {
        next.backendSourceFetchStatus = *changes.backendSourceFetchStatus;
    }
    if (changes.measurementSeriesDeleteStatus) {
        next.measurementSeriesDeleteStatus = *changes.measurementSeriesDeleteStatus;
    }
    if (changes.measurementSeriesIdToDelete) {
        next.measurementSeriesIdToDelete = changes.measurementSeriesIdToDelete();
    }
    if (changes.measurementSeriesList) {
        next.measurementSeriesList = *changes.measurementSeriesList;
    }
    if (changes.pageInfo) {
        next.pageInfo = *changes.pageInfo;
    }
    return next;
}

BackendSourceCubit::BackendSourceCubit(std::shared_ptr<MeasurementSeriesRepository> repository,
                                       QObject *parent)
    : Cubit(BackendSourceState {}, parent)
    , m_repository(repository ? std::move(repository) : locator<MeasurementSeriesRepository>())
{ }

QCoro::Task<> BackendSourceCubit::fetchAndSet()
{
    QPointer<BackendSourceCubit> self(this);
    const auto repository = m_repository;
    const int load = ++m_load;
    emitState(state().copyWith(
        {.backendSourceFetchStatus = BackendSourceFetchStatus::loading, .pageInfo = PageInfo {0, false}}));
    std::optional<std::pair<QList<api::MeasurementSeries>, PageInfo>> answer;
    try {
        const api::PageMeasurementSeries page = co_await repository->getMeasurementSeriesPage(0, pageSize);
        answer = readPage(page);
    } catch (...) {
        logError() << "Error while loading measurement series page, error: "
                + UncaughtError::describe(std::current_exception());
        if (self && load == m_load) {
            emitState(state().copyWith({.backendSourceFetchStatus = BackendSourceFetchStatus::error,
                                        .pageInfo = PageInfo {0, false}}));
        }
        co_return;
    }
    if (!self || load != m_load) {
        co_return;
    }
    emitState(state().copyWith({.backendSourceFetchStatus = BackendSourceFetchStatus::loaded,
                                .measurementSeriesList = std::move(answer->first),
                                .pageInfo = answer->second}));
}

QCoro::Task<> BackendSourceCubit::fetchAndSetNextPage()
{
    const BackendSourceFetchStatus status = state().backendSourceFetchStatus;
    if (status == BackendSourceFetchStatus::loading || status == BackendSourceFetchStatus::loadingNext
        || state().pageInfo.last) {
        co_return;
    }
    QPointer<BackendSourceCubit> self(this);
    const auto repository = m_repository;
    const int load = m_load;
    emitState(state().copyWith({.backendSourceFetchStatus = BackendSourceFetchStatus::loadingNext}));
    std::optional<std::pair<QList<api::MeasurementSeries>, PageInfo>> answer;
    // A deletion that ends while the page is on its way may have moved a series onto the pages
    // loaded already before the backend answered: the page is asked again by the numbering
    // after the deletion.
    for (;;) {
        const int page = state().pageInfo.nextPage;
        const int deletions = m_deletions;
        try {
            const api::PageMeasurementSeries next
                = co_await repository->getMeasurementSeriesPage(page, pageSize);
            answer = readPage(next);
        } catch (...) {
            logError() << "Error while loading next page, error: "
                    + UncaughtError::describe(std::current_exception());
            if (self && load == m_load) {
                emitState(
                    state().copyWith({.backendSourceFetchStatus = BackendSourceFetchStatus::errorNext}));
            }
            co_return;
        }
        // A refresh meanwhile started a new list: this page belongs to the old one.
        if (!self || load != m_load) {
            co_return;
        }
        if (deletions == m_deletions) {
            break;
        }
    }
    // A page asked again after a deletion (see deleteMeasurementSeries) starts with series
    // that are listed already.
    QList<api::MeasurementSeries> list = state().measurementSeriesList;
    QSet<QString> listed;
    listed.reserve(list.size());
    for (const api::MeasurementSeries &series : std::as_const(list)) {
        listed.insert(series.id());
    }
    for (const api::MeasurementSeries &series : std::as_const(answer->first)) {
        if (!listed.contains(series.id())) {
            listed.insert(series.id());
            list.append(series);
        }
    }
    emitState(state().copyWith({.backendSourceFetchStatus = BackendSourceFetchStatus::loaded,
                                .measurementSeriesList = std::move(list),
                                .pageInfo = answer->second}));
}

QCoro::Task<> BackendSourceCubit::deleteMeasurementSeries(QString id)
{
    if (state().measurementSeriesDeleteStatus == MeasurementSeriesDeleteStatus::loading) {
        co_return;
    }
    QPointer<BackendSourceCubit> self(this);
    const auto repository = m_repository;
    emitState(state().copyWith({.measurementSeriesDeleteStatus = MeasurementSeriesDeleteStatus::loading,
                                .measurementSeriesIdToDelete = [id] { return std::optional<QString>(id); }}));
    try {
        co_await repository->deleteMeasurementSeries(id);
    } catch (...) {
        logError() << "Error while delete measurement series, error: "
                + UncaughtError::describe(std::current_exception());
        if (self) {
            emitState(
                state().copyWith({.measurementSeriesDeleteStatus = MeasurementSeriesDeleteStatus::error,
                                  .measurementSeriesIdToDelete = [] { return std::optional<QString>(); }}));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    QList<api::MeasurementSeries> list = state().measurementSeriesList;
    ++m_deletions;
    const qsizetype removed
        = list.removeIf([&id](const api::MeasurementSeries &series) { return series.id() == id; });
    // Every later series moved one place up in the backend's pages: asked by its old number,
    // the next page would skip the series that moved onto the page already loaded. The page
    // that holds the first series not listed yet is the one to ask for next.
    PageInfo pageInfo = state().pageInfo;
    if (removed > 0 && !pageInfo.last) {
        pageInfo.nextPage = static_cast<int>(list.size() / pageSize);
    }
    emitState(state().copyWith({.measurementSeriesDeleteStatus = MeasurementSeriesDeleteStatus::success,
                                .measurementSeriesIdToDelete = [] { return std::optional<QString>(); },
                                .measurementSeriesList = std::move(list),
                                .pageInfo = pageInfo}));
}
