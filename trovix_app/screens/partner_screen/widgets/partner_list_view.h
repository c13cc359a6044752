#pragma once

#include "data/model/partner.h"
#include "widgets/paged_list_view.h"
#include "widgets/two_line_list_row.h"

#include <QHash>
#include <QList>

// The partner list: the paged list with one painted PartnerListTile per partner. Its footer
// names a failed next page of partners and follows the interface language.
//
// Only rows on screen are laid out: a row's texts are cut and shaped when it is first painted
// and kept until its partner, the list's width, its font or the interface language changes, so
// that scrolling and repainting paint kept layouts.
class PartnerListView : public PagedListView
{
    Q_OBJECT
public:
    explicit PartnerListView(QWidget *parent = nullptr);

    // The list is shared with the state holder and only read here.
    void setPartners(QList<Partner> partners);
    const QList<Partner> &partners() const { return m_partners; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    const TwoLineListRow::Layout &rowLayout(qsizetype row, int width);
    void forgetLayouts();

    QList<Partner> m_partners;
    // Layouts of rows painted since the last change, all for `m_layoutWidth`.
    QHash<qsizetype, TwoLineListRow::Layout> m_layouts;
    int m_layoutWidth = -1;
};
