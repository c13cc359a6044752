#include "screens/partner_screen/widgets/partner_list_view.h"

#include "i18n/strings.h"
#include "screens/partner_screen/widgets/partner_list_tile.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

namespace {
// Layouts kept at most: many screens of rows, a bounded memory however far the list is scrolled.
constexpr qsizetype keptLayouts = 512;
} // namespace

PartnerListView::PartnerListView(QWidget *parent)
    : PagedListView(
        PartnerListTile::height,
        [this](QPainter &painter, const QRect &rect, qsizetype row, bool focused) {
            PartnerListTile::paint(painter, rect, rowLayout(row, rect.width()), palette(), focused);
        },
        parent)
{
    setObjectName(QStringLiteral("partnerList"));
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &PartnerListView::retranslate);
}

void PartnerListView::setPartners(QList<Partner> partners)
{
    // The state holder hands the same list again with each change of its status: its rows are
    // laid out already.
    if (!partners.isSharedWith(m_partners) || partners.size() != m_partners.size()) {
        forgetLayouts();
    }
    m_partners = std::move(partners);
    setRowCount(m_partners.size());
}

void PartnerListView::changeEvent(QEvent *event)
{
    PagedListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
    }
}

const TwoLineListRow::Layout &PartnerListView::rowLayout(qsizetype row, int width)
{
    if (width != m_layoutWidth) {
        m_layouts.clear();
        m_layoutWidth = width;
    }
    auto it = m_layouts.find(row);
    if (it == m_layouts.end()) {
        if (m_layouts.size() >= keptLayouts) {
            m_layouts.clear();
        }
        // at(): the list is shared with the state holder, and a write access would copy it.
        it = m_layouts.insert(row, PartnerListTile::layout(m_partners.at(row), width, font()));
    }
    return *it;
}

void PartnerListView::forgetLayouts()
{
    m_layouts.clear();
    viewport()->update();
}

void PartnerListView::retranslate()
{
    setNextPageErrorText(i18n::t(u"screens.partnerScreen.failedToLoadNextPartners"));
    loadAgainButton()->setText(i18n::t(u"common.loadAgain"));
    // The subtitle names the partner's type in the interface language.
    forgetLayouts();
}
