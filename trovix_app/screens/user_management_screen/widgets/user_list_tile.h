#pragma once

#include "trovix_api/model/organisation_records.h"
#include "widgets/two_line_list_row.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

// One row of the user list: the e-mail address, below it in grey the role and the state
// ("Admin | Active"), and a chevron at the right end. Rows are painted by the list, so that
// thousands of users cost no widgets.
namespace UserListTile {

inline constexpr int height = TwoLineListRow::height;
inline constexpr int chevronSize = 24;

// "Admin", "User", or the role's name for another role; " | "; "Active" or "Inactive".
QString subtitle(const trovix::api::User &user);

void paint(QPainter &painter, const QRect &rect, const trovix::api::User &user, const QFont &font,
           bool focused);

} // namespace UserListTile
