#pragma once

#include "data/model/partner.h"
#include "widgets/two_line_list_row.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QPalette;

// One row of the partner list: the title "<number> - <name>", below it in grey the type and
// the address, and an arrow at the right end. Rows are painted by the list (PartnerListView),
// so that thousands of partners cost no widgets; a tap on a row runs the list's action for
// that partner.
namespace PartnerListTile {

inline constexpr int height = TwoLineListRow::height;
inline constexpr int arrowSize = 20;

// "<number> - <name>". A partner from the backend may lack one of them: the other is shown
// alone, and "-" when both are missing.
QString title(const Partner &partner);
// The type's text ("Customer", "Supplier", "-" without type), a blank, "|" when street, zip or
// city is given, a blank, then "<street>, " "<zip> " "<city>" for each part that is given
// (empty and absent count alike).
// In both, each of the partner's own fields is isolated (invisible marks around it), so that a
// direction override in one field cannot reverse the ones after it, and a field too long for any
// line is cut with "…".
QString subtitle(const Partner &partner);

// Paints the row into `rect`. `focused` marks the row chosen with the keyboard.
void paint(QPainter &painter, const QRect &rect, const Partner &partner, const QFont &font,
           const QPalette &palette, bool focused);

// The row's texts cut and laid out for a row `rowWidth` wide, and the row painted from them: a
// list keeps the layout of a row on screen until its partner, its width, its font or the
// interface language changes.
TwoLineListRow::Layout layout(const Partner &partner, int rowWidth, const QFont &font);
void paint(QPainter &painter, const QRect &rect, const TwoLineListRow::Layout &layout,
           const QPalette &palette, bool focused);

} // namespace PartnerListTile
