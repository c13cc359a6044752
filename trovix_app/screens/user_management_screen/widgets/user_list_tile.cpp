/*
 * Formats and paints one row of the user list: subtitle builds the role-and-state text, and paint
 * passes it to TwoLineListRow with the address and a chevron.
 */
#include "screens/user_management_screen/widgets/user_list_tile.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/two_line_list_row.h"

#include <QIcon>

using trovix::api::User;
using trovix::api::UserRoleEnum;

namespace UserListTile {

namespace {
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
    // The translated role, " | ", then the translated state, e.g. the admin and active texts
    // joined as "Admin | Active".
    return role + QStringLiteral(" | ")
        + (user.active() ? i18n::t(u"common.active") : i18n::t(u"common.inactive"));
}

void paint(QPainter &painter, const QRect &rect, const User &user, const QFont &font, bool focused)
{
    // Built once, on the first paint, and reused for every row after that.
    static const QIcon chevron = WorkspaceIcons::icon(chevronIcon, chevronColor);
    TwoLineListRow::paint(painter, rect, user.email(), Qt::black, subtitle(user), chevron, chevronSize, font,
                          focused);
}

} // namespace UserListTile
