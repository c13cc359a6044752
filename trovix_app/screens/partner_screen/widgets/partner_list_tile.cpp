#include "screens/partner_screen/widgets/partner_list_tile.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace PartnerListTile {

namespace {

bool given(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

const QColor subtitleColor(0x75, 0x77, 0x7F);
const QColor arrowColor(0x44, 0x47, 0x4E);

} // namespace

QString title(const Partner &partner)
{
    const bool number = given(partner.number);
    const bool name = given(partner.name);
    if (number && name) {
        return *partner.number + QStringLiteral(" - ") + *partner.name;
    }
    if (number) {
        return *partner.number;
    }
    if (name) {
        return *partner.name;
    }
    return QStringLiteral("-");
}

QString subtitle(const Partner &partner)
{
    QString text = partner.type ? i18n::t(translationKey(*partner.type)) : QStringLiteral("-");
    text += u' ';
    if (given(partner.street) || given(partner.zip) || given(partner.city)) {
        text += u'|';
    }
    text += u' ';
    if (given(partner.street)) {
        text += *partner.street + QStringLiteral(", ");
    }
    if (given(partner.zip)) {
        text += *partner.zip + u' ';
    }
    if (given(partner.city)) {
        text += *partner.city;
    }
    return text;
}

void paint(QPainter &painter, const QRect &rect, const Partner &partner, const QFont &font,
           const QPalette &palette, bool focused)
{
    if (focused) {
        painter.fillRect(rect, QColor(0, 0, 0, 14));
    }
    const int arrowLeft = rect.right() - horizontalPadding - arrowSize;
    static const QIcon arrow = WorkspaceIcons::icon(WorkspaceIcons::arrowRight, arrowColor);
    arrow.paint(&painter,
                QRect(arrowLeft, rect.top() + (rect.height() - arrowSize) / 2, arrowSize, arrowSize));

    const int textLeft = rect.left() + horizontalPadding;
    const int textWidth = std::max(0, arrowLeft - 16 - textLeft);
    QFont titleFont = font;
    titleFont.setPixelSize(16);
    QFont subtitleFont = font;
    subtitleFont.setPixelSize(14);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = rect.top() + (rect.height() - textHeight) / 2;

    painter.setFont(titleFont);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title(partner), Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(subtitleColor);
    painter.drawText(QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitle(partner), Qt::ElideRight, textWidth));
}

} // namespace PartnerListTile
