#include "screens/partner_screen/widgets/partner_list_view.h"

#include "i18n/strings.h"
#include "screens/partner_screen/widgets/partner_list_tile.h"

#include <QLabel>
#include <QPushButton>

PartnerListView::PartnerListView(QWidget *parent)
    : PagedListView(
        PartnerListTile::height,
        [this](QPainter &painter, const QRect &rect, qsizetype row, bool focused) {
            // at(): the list is shared with the state holder, and a write access would copy it.
            PartnerListTile::paint(painter, rect, m_partners.at(row), font(), palette(), focused);
        },
        parent)
{
    setObjectName(QStringLiteral("partnerList"));
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &PartnerListView::retranslate);
}

void PartnerListView::setPartners(QList<Partner> partners)
{
    m_partners = std::move(partners);
    setRowCount(m_partners.size());
}

void PartnerListView::retranslate()
{
    setNextPageErrorText(i18n::t(u"screens.partnerScreen.failedToLoadNextPartners"));
    loadAgainButton()->setText(i18n::t(u"common.loadAgain"));
}
