/*
 * Builds a modal list of tappable rows under a title and subtitle, with "Cancel" and optionally
 * one more button at the bottom. Subclasses call addChoice() once per value. Each row's click
 * stores that row's index in m_chosen and accepts the dialog, and chosenOf() later maps the index
 * back to the values in the same order. ChoiceRow paints its own icon, text and optional arrow,
 * and handles hover, press and focus itself. "Cancel" rejects the dialog without setting an index.
 */
#include "screens/measurement_series_screen/widgets/choice_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/dialog_await.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int rowHeight = 48;
constexpr int rowIconSize = 24;
} // namespace

ChoiceRow::ChoiceRow(const QIcon &icon, const QString &text, bool arrow, QWidget *parent)
    : QAbstractButton(parent)
    , m_arrow(arrow)
{
    setIcon(icon);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ChoiceRow::sizeHint() const
{
    // Rows are as wide as the content column and 48 px high. The Expanding policy lets them fill
    // the column.
    return {ChoiceDialog::contentWidth, rowHeight};
}

void ChoiceRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Hover and press tint the row; the keyboard's row carries the theme's focus frame instead,
    // so a row under the pointer never looks like the focused one.
    if (m_hovered || isDown()) {
        // The tint has alpha 28 when pressed and 14 when only hovered, so a press darkens the
        // hover tint.
        painter.fillRect(rect(), QColor(0, 0, 0, isDown() ? 28 : 14));
    }
    if (hasFocus()) {
        const Theme &theme = ThemeConfig::lightTheme();
        constexpr int frame = 2;
        painter.setPen(QPen(theme.focusOn(theme.background), frame));
        painter.setBrush(Qt::NoBrush);
        // The frame is inset by half its 2 px pen so the whole stroke stays inside the row.
        painter.drawRoundedRect(QRectF(rect()).adjusted(frame / 2.0, frame / 2.0, -frame / 2.0, -frame / 2.0),
                                4, 4);
    }
    const int y = (height() - rowIconSize) / 2;
    icon().paint(&painter, QRect(16, y, rowIconSize, rowIconSize));
    int right = width() - 16;
    if (m_arrow) {
        WorkspaceIcons::icon(WorkspaceIcons::arrowRight, QColor(0x44, 0x47, 0x4E))
            .paint(&painter, QRect(right - 20, (height() - 20) / 2, 20, 20));
        // The arrow takes 20 px plus an 8 px gap. The text starts at 56 px (16 margin, 24 icon, 16
        // gap), so on a 300 px row it is 228 px wide without the arrow and 200 px with it.
        right -= 28;
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect textRect(16 + rowIconSize + 16, 0, right - (16 + rowIconSize + 16), height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void ChoiceRow::keyPressEvent(QKeyEvent *event)
{
    // Enter chooses the focused row, as Space does; the dialog's own button is not pressed.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) == Qt::KeyboardModifiers()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ChoiceRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChoiceRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ChoiceDialog::ChoiceDialog(const QString &title, const QString &subtitle, QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(title);

    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);
    // SetFixedSize makes the dialog take exactly its layout's size, so rows added after
    // construction grow it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_title = new QLabel(title, this);
    DialogLook::title(m_title);
    m_title->setFixedWidth(contentWidth);
    layout->addWidget(m_title);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("dialogContent"));
    content->setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_subtitle = new QLabel(subtitle, content);
    m_subtitle->setObjectName(QStringLiteral("dialogSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    column->addSpacing(12);
    m_choices = new QVBoxLayout;
    m_choices->setContentsMargins(0, 0, 0, 0);
    m_choices->setSpacing(0);
    column->addLayout(m_choices);
    layout->addWidget(content);

    m_buttons = new QHBoxLayout;
    m_buttons->addStretch(1);
    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancelButton"), this);
    m_buttons->addWidget(m_cancel);
    layout->addLayout(m_buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

ChoiceRow *ChoiceDialog::addChoice(const QIcon &icon, const QString &text, bool arrow)
{
    // A divider goes before every row except the first, so n rows get n - 1 dividers.
    if (!m_rows.isEmpty()) {
        auto *divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("choiceDivider"));
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, QColor(0xD0, 0xD0, 0xD0));
        divider->setPalette(line);
        m_choices->addWidget(divider);
    }
    auto *row = new ChoiceRow(icon, text, arrow, this);
    row->setObjectName(QStringLiteral("choiceRow%1").arg(m_rows.size()));
    // The index is taken before appending, so it equals the row's position in m_rows, which
    // chosenOf() relies on to pick the matching value.
    const int index = int(m_rows.size());
    m_rows.append(row);
    m_choices->addWidget(row);
    connect(row, &QAbstractButton::clicked, this, [this, index]() {
        m_chosen = index;
        accept();
    });
    return row;
}

QPushButton *ChoiceDialog::addButton(const QString &text)
{
    QPushButton *button = DialogLook::textButton(text, QString(), this);
    // The one button a dialog adds beside "Cancel" is its main button.
    setMainButton(button);
    m_buttons->addWidget(button);
    return button;
}
