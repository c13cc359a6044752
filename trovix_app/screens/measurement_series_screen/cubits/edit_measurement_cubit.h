#pragma once

#include "data/model/measurement.h"
#include "data/model/partner.h"
#include "util/state_holder.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

class ImageCacheService;
class MeasurementSeriesRepository;

enum class PartnerFetchStatus { initial, loading, done, error };
enum class InitialImageStatus { initial, loading, done, error };

struct EditMeasurementState
{
    // The measurements being edited (fixed for the dialog's life).
    QList<Measurement> measurements;
    PartnerFetchStatus partnerFetchStatus = PartnerFetchStatus::initial;
    QList<Partner> partners;
    InitialImageStatus initialImageStatus = InitialImageStatus::initial;
    std::optional<QByteArray> initialImage;

    // `initialImage` is passed as a function so that it can be cleared; left out it stays.
    EditMeasurementState copyWith(std::optional<PartnerFetchStatus> newPartnerFetchStatus = std::nullopt,
                                  std::optional<QList<Partner>> newPartners = std::nullopt,
                                  std::optional<InitialImageStatus> newInitialImageStatus = std::nullopt,
                                  std::function<std::optional<QByteArray>()> newInitialImage = {}) const
    {
        EditMeasurementState next = *this;
        if (newPartnerFetchStatus) {
            next.partnerFetchStatus = *newPartnerFetchStatus;
        }
        if (newPartners) {
            next.partners = std::move(*newPartners);
        }
        if (newInitialImageStatus) {
            next.initialImageStatus = *newInitialImageStatus;
        }
        if (newInitialImage) {
            next.initialImage = newInitialImage();
        }
        return next;
    }
};

// The state of the measurement edit dialog: the partners to offer and, when exactly one
// measurement is edited, its current picture (from memory, the image cache, the backend or its
// file). Belongs to the dialog and is closed with it; what arrives after that is dropped, except
// that a picture loaded by id still goes into the cache.
class EditMeasurementCubit : public Cubit<EditMeasurementState>
{
    Q_OBJECT
public:
    // Looks up MeasurementSeriesRepository and ImageCacheService in the service locator and,
    // for exactly one measurement, starts looking for its picture.
    explicit EditMeasurementCubit(QList<Measurement> measurements, QObject *parent = nullptr);

    // loading, then done with the answered list or error (the old list stays).
    QCoro::Task<> fetchPartners();

private:
    QCoro::Task<> loadInitialImageById(QString id);
    QCoro::Task<> loadInitialImageByPath(QString path);

    std::shared_ptr<MeasurementSeriesRepository> m_repository;
    std::shared_ptr<ImageCacheService> m_cache;
};
