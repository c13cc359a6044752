/*
 * A test double for PartnerDataProvider that keeps its partners in the public `partners` list and
 * serves, creates, updates and deletes them there. Each operation first records a line in `calls`
 * (and, for changes, the values in `lastCreate` or `lastUpdate`), then waits at its gate, and only
 * then consumes a pending `failNext`. A test can therefore hold a call, see what was asked, and
 * still make it fail on release. Tests set the list, gates and flags directly between calls.
 */
#pragma once

#include "data/data_provider/partner_data_provider.h"
#include "data/fakes/gate.h"

#include <QStringList>

#include <stdexcept>

// A partner source driven by the test. It pages like the backend (page `page` of `size`,
// last when nothing follows) or, with `singlePage`, like the local store (everything, page 0,
// last). Every call is recorded in `calls`; getPartners waits at `pageGate`, the changes at
// `changeGate`; `failNext` makes the next call fail.
class FakePartnerDataProvider : public PartnerDataProvider
{
public:
    // Fills the list with partners numbered 1 to `count`; with prefix "p" and count 2 the ids are
    // "p1" and "p2".
    explicit FakePartnerDataProvider(QString prefix = QStringLiteral("p"), int count = 0,
                                     bool singlePage = false)
        : singlePage(singlePage)
        , m_prefix(std::move(prefix))
    {
        for (int i = 0; i < count; ++i) {
            partners.append(make(i + 1));
        }
    }

    // Builds a partner without adding it, so a test can derive the expected value for a number;
    // make(3) with prefix "p" gives id "p3", number "3", name "p partner 3".
    Partner make(int number) const
    {
        Partner partner;
        partner.id = m_prefix + QString::number(number);
        partner.number = QString::number(number);
        partner.name = m_prefix + QStringLiteral(" partner ") + QString::number(number);
        partner.type = PartnerType::customer;
        return partner;
    }

    QCoro::Task<std::pair<QList<Partner>, PageInfo>> getPartners(int page, int size) override
    {
        // Recorded before the gate, so a call held at `pageGate` already shows in `calls`.
        calls.append(QStringLiteral("page %1/%2").arg(page).arg(size));
        co_await pageGate.wait();
        // Checked after the gate, so a held call fails only once the test releases it.
        throwIfFailing();
        if (singlePage) {
            co_return std::pair {partners, PageInfo {0, true}};
        }
        // Widened before multiplying so that page times size cannot overflow int. With 5 partners
        // and size 2: page 1 gives p3 and p4, not last (4 < 5), next page 2; page 2 gives p5,
        // last; page 3 starts past the end and gives an empty, last page.
        const qsizetype from = qsizetype(page) * size;
        const QList<Partner> slice = from < partners.size() ? partners.mid(from, size) : QList<Partner>();
        const bool last = from + size >= partners.size();
        co_return std::pair {slice, PageInfo {page + 1, last}};
    }

    QCoro::Task<Partner> createPartner(PartnerCreateValues values) override
    {
        // A missing number is recorded as empty text and a missing owner as "none".
        calls.append(QStringLiteral("create ") + values.number.value_or(QString()) + QStringLiteral(" owner=")
                     + values.userId.value_or(QStringLiteral("none")));
        // Kept before waiting, so the values are visible while the call is held and even if it
        // then fails.
        lastCreate = values;
        co_await changeGate.wait();
        throwIfFailing();
        Partner partner;
        // The counter grows only for creations that passed the failure check, so the first
        // successful one gets "p-new-1" whatever failed before it.
        partner.id = m_prefix + QStringLiteral("-new-") + QString::number(++m_created);
        partner.number = values.number;
        partner.name = values.name;
        partner.type = values.type;
        partner.uId = values.uId;
        partner.street = values.street;
        partner.zip = values.zip;
        partner.city = values.city;
        partner.country = values.country;
        // Appended, so later pages include the new partner.
        partners.append(partner);
        co_return partner;
    }

    // Returns the partner built from the values even when no stored partner has that id; the list
    // is then left unchanged.
    QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) override
    {
        calls.append(QStringLiteral("update ") + values.id);
        lastUpdate = values;
        co_await changeGate.wait();
        throwIfFailing();
        Partner partner;
        partner.id = values.id;
        partner.number = values.number;
        partner.name = values.name;
        partner.type = values.type;
        partner.uId = values.uId;
        partner.street = values.street;
        partner.zip = values.zip;
        partner.city = values.city;
        partner.country = values.country;
        // Every stored partner with the id is replaced, not just the first.
        for (Partner &each : partners) {
            if (each.id == values.id) {
                each = partner;
            }
        }
        co_return partner;
    }

    QCoro::Task<> deletePartner(QString id) override
    {
        calls.append(QStringLiteral("delete ") + id);
        co_await changeGate.wait();
        throwIfFailing();
        // Removes all partners with the id; an unknown id changes nothing and does not fail.
        partners.removeIf([&](const Partner &each) { return each.id == id; });
    }

    QList<Partner> partners;
    bool singlePage;
    QStringList calls;
    Gate pageGate {true};
    Gate changeGate {true};
    // Affects a single call: throwIfFailing clears it as it throws.
    bool failNext = false;
    std::optional<PartnerCreateValues> lastCreate;
    std::optional<PartnerUpdateValues> lastUpdate;

private:
    void throwIfFailing()
    {
        if (failNext) {
            failNext = false;
            throw std::runtime_error("HttpException: source failed");
        }
    }

    QString m_prefix;
    int m_created = 0;
};
