#pragma once

#include "data/model/partner.h"
#include "util/state_holder.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <memory>

class MeasurementSeriesRepository;

struct MeasurementFilterState
{
    QList<Partner> partners;

    // The names of the partners that have one, in list order (duplicates stay).
    QStringList partnerNames() const
    {
        QStringList names;
        for (const Partner &partner : partners) {
            if (partner.name) {
                names << *partner.name;
            }
        }
        return names;
    }
};

// The partner names that the filter dialog's partner field suggests. Belongs to the dialog and
// is closed with it; a list that arrives afterwards is dropped. A failed fetch only logs: the
// dialog shows neither progress nor failure.
class MeasurementFilterCubit : public Cubit<MeasurementFilterState>
{
    Q_OBJECT
public:
    // Looks up MeasurementSeriesRepository in the service locator.
    explicit MeasurementFilterCubit(QObject *parent = nullptr);

    QCoro::Task<> fetchPartners();

private:
    std::shared_ptr<MeasurementSeriesRepository> m_repository;
};
