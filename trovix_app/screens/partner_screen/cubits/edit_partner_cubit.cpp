/*
 * Sends a change or a deletion of one partner to the repository and mirrors the progress in the
 * cubit's state: loading while the call runs, then edited with the returned partner, deleted, or
 * error. Both operations share the loading guard, so a deletion pressed during a change is
 * ignored, and the reverse too. Each one keeps its own copy of the repository and a QPointer to
 * the cubit across the await, because the cubit may be gone when the answer arrives.
 */
#include "screens/partner_screen/cubits/edit_partner_cubit.h"

#include "data/repository/partner_repository.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

EditPartnerCubit::EditPartnerCubit(std::shared_ptr<PartnerRepository> partnerRepository, QObject *parent)
    : Cubit(EditPartnerState {}, parent)
    , m_partnerRepository(partnerRepository ? std::move(partnerRepository) : locator<PartnerRepository>())
{ }

QCoro::Task<> EditPartnerCubit::editPartner(QString id, PartnerValues values)
{
    if (state().status == EditPartnerStatus::loading) {
        co_return;
    }
    emitState(state().copyWith(EditPartnerStatus::loading));
    // The id travels next to the form values. Every field is sent as it was read, so absent
    // optional texts stay absent and emptied ones are sent empty.
    PartnerUpdateValues update {.city = values.city,
                                .country = values.country,
                                .id = std::move(id),
                                .name = values.name,
                                .number = values.number,
                                .street = values.street,
                                .type = values.type,
                                .uId = values.uId,
                                .zip = values.zip};
    const std::shared_ptr<PartnerRepository> repository = m_partnerRepository;
    QPointer<EditPartnerCubit> self(this);
    try {
        Partner edited = co_await repository->updatePartner(std::move(update));
        if (self) {
            self->emitState(self->state().copyWith(EditPartnerStatus::edited, std::move(edited)));
        }
    } catch (...) {
        // The failure is logged whatever its type; the state then falls back to error and keeps
        // any partner an earlier change stored.
        logError() << QStringLiteral("Error while editing partner, error: ")
                + UncaughtError::describe(std::current_exception());
        if (self) {
            self->emitState(self->state().copyWith(EditPartnerStatus::error));
        }
    }
}

QCoro::Task<> EditPartnerCubit::deletePartner(QString id)
{
    if (state().status == EditPartnerStatus::loading) {
        co_return;
    }
    emitState(state().copyWith(EditPartnerStatus::loading));
    const std::shared_ptr<PartnerRepository> repository = m_partnerRepository;
    QPointer<EditPartnerCubit> self(this);
    try {
        co_await repository->deletePartner(std::move(id));
        if (self) {
            // No partner is passed, so copyWith keeps the previous editedPartner; a deleted state
            // may therefore still carry the partner of an earlier successful change.
            self->emitState(self->state().copyWith(EditPartnerStatus::deleted));
        }
    } catch (...) {
        logError() << QStringLiteral("Error while deleting partner, error: ")
                + UncaughtError::describe(std::current_exception());
        if (self) {
            self->emitState(self->state().copyWith(EditPartnerStatus::error));
        }
    }
}
