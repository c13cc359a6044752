#pragma once

#include "data/model/page_info.h"
#include "data/model/partner.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The named values of a new partner (designated initializers: {.name = ..., .type = ...}).
struct PartnerCreateValues
{
    std::optional<QString> city {};
    std::optional<QString> country {};
    std::optional<QString> name {};
    std::optional<QString> number {};
    std::optional<QString> street {};
    std::optional<PartnerType> type {};
    std::optional<QString> uId {};
    std::optional<QString> userId {}; // the owner on the backend; the local source does not use it
    std::optional<QString> zip {};
};

// The named values of a changed partner.
struct PartnerUpdateValues
{
    std::optional<QString> city {};
    std::optional<QString> country {};
    QString id {};
    std::optional<QString> name {};
    std::optional<QString> number {};
    std::optional<QString> street {};
    std::optional<PartnerType> type {};
    std::optional<QString> uId {};
    std::optional<QString> zip {};
};

// A source of business partners: the backend for a signed-in user, the local store otherwise.
class PartnerDataProvider
{
public:
    virtual ~PartnerDataProvider() = default;

    // The partners of one page and the paging answer.
    virtual QCoro::Task<std::pair<QList<Partner>, PageInfo>> getPartners(int page, int size) = 0;
    virtual QCoro::Task<Partner> createPartner(PartnerCreateValues values) = 0;
    // Throws NotFoundException when the stored partners hold none with the id (nothing is
    // stored then). The local store, holding no list or an unreadable one, stores a list of
    // this one partner instead.
    virtual QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) = 0;
    virtual QCoro::Task<> deletePartner(QString id) = 0;
};
