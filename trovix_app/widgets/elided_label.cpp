/*
 * Keeps the full text as one bounded line in m_line and puts into QLabel's own text only the part
 * that fits. Every change of text, size or font runs updateShown, which cuts m_line to the content
 * width through ShownText. The size hints come from the font, not from the shown text, so cutting
 * never changes the room the label asks for.
 */
#include "widgets/elided_label.h"

#include "widgets/shown_text.h"

#include <QEvent>
#include <QFontMetrics>

namespace {
// The widest line a label asks for, in characters.
constexpr qsizetype preferredLength = 256;
} // namespace

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_line = ShownText::line(text);
    updateGeometry();
    updateShown();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The width of the line as ShownText bounds it to preferredLength characters, so even a very
    // long text gives a bounded hint.
    const int width = metrics.horizontalAdvance(ShownText::line(m_line, preferredLength));
    return {width + margins.left() + margins.right() + 2 * margin(),
            metrics.height() + margins.top() + margins.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The least width is one ellipsis character plus the margins.
    return {metrics.horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right()
                + 2 * margin(),
            metrics.height() + margins.top() + margins.bottom() + 2 * margin()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateShown();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes both the hints and the cut, so the layout is asked again before the
        // text is cut anew.
        updateGeometry();
        updateShown();
    }
}

void ElidedLabel::updateShown()
{
    if (!testAttribute(Qt::WA_Resized)) {
        // Not laid out yet: nothing to cut to.
        if (text() != m_line) {
            QLabel::setText(m_line);
        }
        return;
    }
    // Clamped at 0 so that a label narrower than its margins cuts to an empty width, not a
    // negative one.
    const int width = std::max(0, contentsRect().width() - 2 * margin());
    const QString shown = ShownText::elided(fontMetrics(), m_line, width);
    if (shown != text()) {
        QLabel::setText(shown);
    }
}
