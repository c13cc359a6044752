/*
 * Turns a partner into the two text lines of a list row and paints that row through
 * TwoLineListRow. There are two paths. The first paints straight from the partner. The second
 * paints from a layout that the list computed once and kept. title() and subtitle() build their
 * text from the partner's optional fields, passing each field through field(). The arrow icon is
 * built once; for the layout path it is also drawn into a pixmap that is cached per device pixel
 * ratio.
 */
#include "screens/partner_screen/widgets/partner_list_tile.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/shown_text.h"
#include "widgets/two_line_list_row.h"

#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace PartnerListTile {

namespace {

// Absent and empty text count alike as not given.
bool given(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// One field of the partner's line: cut to what a line can show, and isolated so that direction
// marks inside it never reorder the fields after it.
QString field(const QString &text)
{
    return ShownText::isolated(ShownText::line(text));
}

const QColor arrowColor(0x44, 0x47, 0x4E);

const QIcon &arrow()
{
    // Built on first use and kept for the rest of the run.
    static const QIcon icon = WorkspaceIcons::icon(WorkspaceIcons::arrowRight, arrowColor);
    return icon;
}

// The arrow drawn once for the device's pixel ratio, not from its drawing on every paint.
const QPixmap &arrowPixmap(qreal devicePixelRatio)
{
    static QPixmap pixmap;
    // One pixmap is cached, and it is redrawn whenever the ratio differs from the last one. For
    // example, a ratio of 2 gives a 40×40 pixel image for the 20-unit arrow.
    if (pixmap.isNull() || pixmap.devicePixelRatio() != devicePixelRatio) {
        pixmap = QPixmap(QSize(arrowSize, arrowSize) * devicePixelRatio);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(devicePixelRatio);
        QPainter painter(&pixmap);
        arrow().paint(&painter, QRect(0, 0, arrowSize, arrowSize));
    }
    return pixmap;
}

} // namespace

QString title(const Partner &partner)
{
    // For example, number "12" with an empty name gives "12", and number "12" with name "Acme"
    // gives "12 - Acme".
    const bool number = given(partner.number);
    const bool name = given(partner.name);
    if (number && name) {
        return field(*partner.number) + QStringLiteral(" - ") + field(*partner.name);
    }
    if (number) {
        return field(*partner.number);
    }
    if (name) {
        return field(*partner.name);
    }
    return QStringLiteral("-");
}

QString subtitle(const Partner &partner)
{
    // Traced example: a supplier with street "Road 5", no zip and city "Town" gives the type text,
    // " | ", "Road 5, " and "Town".
    QString text = partner.type ? i18n::t(translationKey(*partner.type)) : QStringLiteral("-");
    text += u' ';
    if (given(partner.street) || given(partner.zip) || given(partner.city)) {
        text += u'|';
    }
    text += u' ';
    if (given(partner.street)) {
        text += field(*partner.street) + QStringLiteral(", ");
    }
    if (given(partner.zip)) {
        text += field(*partner.zip) + u' ';
    }
    if (given(partner.city)) {
        text += field(*partner.city);
    }
    return text;
}

void paint(QPainter &painter, const QRect &rect, const Partner &partner, const QFont &font,
           const QPalette &palette, bool focused)
{
    // This path builds the title and subtitle again on every paint.
    TwoLineListRow::paint(painter, rect, title(partner), palette.color(QPalette::WindowText),
                          subtitle(partner), arrow(), arrowSize, font, focused);
}

TwoLineListRow::Layout layout(const Partner &partner, int rowWidth, const QFont &font)
{
    return TwoLineListRow::layout(title(partner), subtitle(partner), rowWidth, arrowSize, font);
}

void paint(QPainter &painter, const QRect &rect, const TwoLineListRow::Layout &layout,
           const QPalette &palette, bool focused)
{
    // The painter's device supplies the ratio, which selects or rebuilds the cached arrow pixmap.
    TwoLineListRow::paint(painter, rect, layout, palette.color(QPalette::WindowText),
                          arrowPixmap(painter.device()->devicePixelRatioF()), focused);
}

} // namespace PartnerListTile
