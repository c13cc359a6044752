/*
 * Turns the add form's values into a create request and attaches the signed-in user's id as the
 * owner. Progress shows in the cubit's state: loading while the repository call runs, then created
 * with the new partner, or error. Repositories come from the constructor or, when null, from the
 * service locator.
 */
#include "screens/partner_screen/cubits/add_partner_cubit.h"

#include "data/repository/auth_repository.h"
#include "data/repository/partner_repository.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

AddPartnerCubit::AddPartnerCubit(std::shared_ptr<PartnerRepository> partnerRepository,
                                 std::shared_ptr<AuthRepository> authRepository, QObject *parent)
    : Cubit(AddPartnerState {}, parent)
    , m_partnerRepository(partnerRepository ? std::move(partnerRepository) : locator<PartnerRepository>())
    , m_authRepository(authRepository ? std::move(authRepository) : locator<AuthRepository>())
{ }

QCoro::Task<> AddPartnerCubit::createPartner(PartnerValues values)
{
    // A second press while a request runs is ignored, so at most one creation is in flight for
    // each cubit.
    if (state().status == AddPartnerStatus::loading) {
        co_return;
    }
    emitState(state().copyWith(AddPartnerStatus::loading));
    const std::optional<UserProfile> user = m_authRepository->userProfile();
    PartnerCreateValues create {.city = values.city,
                                .country = values.country,
                                .name = values.name,
                                .number = values.number,
                                .street = values.street,
                                .type = values.type,
                                .uId = values.uId,
                                .userId = user ? std::optional<QString>(user->id) : std::nullopt,
                                .zip = values.zip};
    // Both are taken before the await because the cubit can be destroyed while the request runs.
    // The local shared_ptr keeps the repository alive, and the QPointer tells whether emitting a
    // state is still possible.
    const std::shared_ptr<PartnerRepository> repository = m_partnerRepository;
    QPointer<AddPartnerCubit> self(this);
    try {
        Partner created = co_await repository->createPartner(std::move(create));
        if (self) {
            self->emitState(self->state().copyWith(AddPartnerStatus::created, std::move(created)));
        }
    } catch (...) {
        // Any exception type ends here. It is logged, and status error lets the dialog show its
        // message while keeping the entered values.
        logError() << QStringLiteral("Error while creating partner, error: ")
                + UncaughtError::describe(std::current_exception());
        if (self) {
            self->emitState(self->state().copyWith(AddPartnerStatus::error));
        }
    }
}
