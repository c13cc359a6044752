#include "screens/user_management_screen/widgets/user_list_tile.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

#include <QFontMetrics>
#include <QPainter>

using trovix::api::User;
using trovix::api::UserRoleEnum;

namespace UserListTile {

namespace {
const QColor subtitleColor(0x75, 0x77, 0x7F);
const QColor chevronColor(0x44, 0x47, 0x4E);
const QString chevronIcon = QStringLiteral("assets/icons/chevron_right.svg");
} // namespace

QString subtitle(const User &user)
{
    QString role;
    switch (user.role()) {
    case UserRoleEnum::ADMIN:
        role = i18n::t(u"screens.userManagementScreen.roles.admin");
        break;
    case UserRoleEnum::USER:
        role = i18n::t(u"screens.userManagementScreen.roles.user");
        break;
    }
    return role + QStringLiteral(" | ")
        + (user.active() ? i18n::t(u"common.active") : i18n::t(u"common.inactive"));
}

void paint(QPainter &painter, const QRect &rect, const User &user, const QFont &font, bool focused)
{
    if (focused) {
        painter.fillRect(rect, QColor(0, 0, 0, 14));
    }
    const int chevronLeft = rect.right() - horizontalPadding - chevronSize;
    static const QIcon chevron = WorkspaceIcons::icon(chevronIcon, chevronColor);
    chevron.paint(
        &painter,
        QRect(chevronLeft, rect.top() + (rect.height() - chevronSize) / 2, chevronSize, chevronSize));
    const int textLeft = rect.left() + horizontalPadding;
    const int textWidth = std::max(0, chevronLeft - 16 - textLeft);
    QFont titleFont = font;
    titleFont.setPixelSize(16);
    QFont subtitleFont = font;
    subtitleFont.setPixelSize(14);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = rect.top() + (rect.height() - textHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(user.email(), Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(subtitleColor);
    painter.drawText(QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     subtitleMetrics.elidedText(subtitle(user), Qt::ElideRight, textWidth));
}

} // namespace UserListTile
