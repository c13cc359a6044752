#pragma once

#include "data/data_provider/partner_data_provider.h"
#include "data/model/page_info.h"
#include "data/model/partner.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// The partner list of the partner screen and its dialogs: taken from the backend while a user
// is signed in and from the local store otherwise. It keeps the partners loaded so far and
// publishes the whole list after every load, creation, change and deletion, so the list and
// its dialogs stay in step without reloading.
//
// Failures of the source reach the caller unchanged; the kept list and the stream are then
// left untouched.
class PartnerRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PartnerRepository() override = default;

    // Chooses the source: the backend when `signedIn`, the local store otherwise. The kept list
    // stays as it is until the caller reloads with `reset`. Answers of the previous source that
    // arrive afterwards change nothing.
    virtual void setPartnerDataSource(bool signedIn) = 0;

    // Loads one page: with `reset` it replaces the kept list, without it extends it. Answers the
    // page's paging information (the local store always answers page 0, last).
    virtual QCoro::Task<PageInfo> getPartners(int page, int size, bool reset = false) = 0;
    virtual QCoro::Task<Partner> createPartner(PartnerCreateValues values) = 0;
    virtual QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) = 0;
    virtual QCoro::Task<> deletePartner(QString id) = 0;

    // The list as last published.
    virtual QList<Partner> partners() const = 0;

Q_SIGNALS:
    // The whole kept list after each change (shared with the listeners, who only read it).
    void partnerListStream(const QList<Partner> &partners);
};
