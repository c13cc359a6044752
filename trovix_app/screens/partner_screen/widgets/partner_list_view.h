#pragma once

#include "data/model/partner.h"
#include "widgets/paged_list_view.h"

#include <QList>

// The partner list: the paged list with one painted PartnerListTile per partner. Its footer
// names a failed next page of partners and follows the interface language.
class PartnerListView : public PagedListView
{
    Q_OBJECT
public:
    explicit PartnerListView(QWidget *parent = nullptr);

    // The list is shared with the state holder and only read here.
    void setPartners(QList<Partner> partners);
    const QList<Partner> &partners() const { return m_partners; }

private:
    void retranslate();

    QList<Partner> m_partners;
};
