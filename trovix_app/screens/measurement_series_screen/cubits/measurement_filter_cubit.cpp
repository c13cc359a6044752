/*
 * Supplies the filter dialog's partner list: fetchPartners asks the repository for the partners
 * and replaces the state with the answer.
 */
#include "screens/measurement_series_screen/cubits/measurement_filter_cubit.h"

#include "data/repository/measurement_series_repository.h"
#include "service_locator.h"
#include "util/logger.h"

#include <QPointer>

#include <climits>

MeasurementFilterCubit::MeasurementFilterCubit(QObject *parent)
    : Cubit(MeasurementFilterState {}, parent)
    , m_repository(locator<MeasurementSeriesRepository>())
{ }

QCoro::Task<> MeasurementFilterCubit::fetchPartners()
{
    // The QPointer and the local repository copy let the coroutine finish safely after the cubit
    // is destroyed.
    QPointer<MeasurementFilterCubit> self(this);
    const std::shared_ptr<MeasurementSeriesRepository> repository = m_repository;
    QList<Partner> partners;
    QString error;
    try {
        partners = co_await repository->getPartners(0, INT_MAX);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    if (!self) {
        co_return;
    }
    // A failure is only logged. The state does not change, so an earlier list stays.
    if (!error.isEmpty()) {
        logError() << QStringLiteral("Error while fetching partners, error ") + error;
        co_return;
    }
    // The new state is built from the partners alone and replaces the old one whole.
    emitState(MeasurementFilterState {std::move(partners)});
}
