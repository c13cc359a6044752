/*
 * Implements a date picker, a time picker and a date-time box that chains them. Both pickers share
 * the Cancel/Ok row from addButtons, which stores the chosen value only on Ok. DateTimeField keeps
 * an optional value and two flags: m_typed marks text typed since the value was last shown,
 * m_validText whether that text parsed. Typing goes through takeTypedText and parse. Clicks and
 * certain keys start the coroutine pick, which awaits the two dialogs in turn and then sets the
 * value; m_picking stops a second pick from starting while one runs.
 */
#include "widgets/date_time_pickers.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/detached_task.h"
#include "util/text_format.h"
#include "widgets/dialog_await.h"

#include <QAction>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// `accept` runs before done(Accepted), so the result is already stored when the dialog's finished
// signal fires; Cancel leaves the result none.
void addButtons(QDialog *dialog, QVBoxLayout *layout, QPushButton *&cancel, QPushButton *&ok,
                std::function<void()> accept)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancel"), dialog);
    ok = DialogLook::mainButton(i18n::t(u"common.ok"), QStringLiteral("ok"), dialog);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(QDialog::Rejected); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, accept] {
        accept();
        dialog->done(QDialog::Accepted);
    });
}

} // namespace

DatePickerDialog::DatePickerDialog(QDate initial, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("datePickerDialog"));
    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setGridVisible(false);
    // Month and day names in the interface language.
    m_calendar->setLocale(QLocale(languageCode(LocaleSettings::instance().currentLocale())));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // An invalid initial date starts the calendar on today.
    m_calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    layout->addWidget(m_calendar);
    addButtons(this, layout, m_cancel, m_ok, [this] { m_result = m_calendar->selectedDate(); });
    // The calendar keeps Enter for itself (and reports it, like a double click, as the day
    // chosen): it takes the day as "Ok" does.
    connect(m_calendar, &QCalendarWidget::activated, m_ok, &QPushButton::click);
}

TimePickerDialog::TimePickerDialog(QTime initial, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("timePickerDialog"));
    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);
    m_time = new QTimeEdit(initial, this);
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    QFont big = m_time->font();
    big.setPixelSize(32);
    m_time->setFont(big);
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setMinimumWidth(180);
    layout->addWidget(m_time);
    addButtons(this, layout, m_cancel, m_ok, [this] { m_result = m_time->time(); });
}

DateTimeField::DateTimeField(std::optional<QDateTime> initial, QWidget *parent)
    : QWidget(parent)
    , m_value(std::move(initial))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setMinimumHeight(32);
    QAction *calendar
        = m_edit->addAction(WorkspaceIcons::icon(WorkspaceIcons::calendar, QColor(0x44, 0x47, 0x4E)),
                            QLineEdit::TrailingPosition);
    // runDetached starts pick without the slot awaiting it.
    connect(calendar, &QAction::triggered, this,
            [this] { runDetached(pick(), QStringLiteral("date-time pick")); });
    connect(m_edit, &QLineEdit::textEdited, this, &DateTimeField::takeTypedText);
    // Typed text that was read is shown again in the usual form once the box is left.
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // Only typed text that parsed is redrawn in the usual form. Unparsable text stays for
        // correction, and cleared text shows as empty.
        if (m_typed && m_validText) {
            showValue();
        }
    });
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit);
    showValue();
}

std::optional<QDateTime> DateTimeField::parse(const QString &text, AppLocale locale)
{
    // Compiled once. Groups 1 and 2 are day and month in locale order, 3 the four-digit year, 4
    // the hour (one or two digits), 5 the minutes (exactly two), and 6 the optional seconds.
    static const QRegularExpression english(
        QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{4}) +(\d{1,2}):(\d{2})(?::(\d{2}))?$)"));
    static const QRegularExpression german(
        QStringLiteral(R"(^(\d{1,2})\.(\d{1,2})\.(\d{4}) +(\d{1,2}):(\d{2})(?::(\d{2}))?$)"));
    const QRegularExpressionMatch match = (locale == AppLocale::de ? german : english).match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int first = match.captured(1).toInt();
    const int second = match.captured(2).toInt();
    // English puts the month first: "12/31/2026" gives month 12 and day 31, while German
    // "31.12.2026" gives day 31 and month 12.
    const int day = locale == AppLocale::de ? first : second;
    const int month = locale == AppLocale::de ? second : first;
    const QDate date(match.captured(3).toInt(), month, day);
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.hasCaptured(6) ? match.captured(6).toInt() : 0);
    // The pattern alone admits "2/30/2026 25:99". QDate and QTime validity reject such impossible
    // days, hours and minutes.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // The fields are kept as typed and only flagged UTC, with no zone conversion.
    return QDateTime(date, time, Qt::UTC);
}

void DateTimeField::takeTypedText(const QString &text)
{
    m_typed = true;
    // Blank text is a valid "no value", while unparsable text leaves the value none and marks the
    // text invalid. valueChanged fires on every edit either way.
    if (text.trimmed().isEmpty()) {
        m_value = std::nullopt;
        m_validText = true;
    } else {
        m_value = parse(text, LocaleSettings::instance().currentLocale());
        m_validText = m_value.has_value();
    }
    Q_EMIT valueChanged();
}

void DateTimeField::setValue(std::optional<QDateTime> value)
{
    m_value = std::move(value);
    showValue();
    Q_EMIT valueChanged();
}

void DateTimeField::showValue()
{
    // Showing the value resets both flags, so programmatic values and picks count as untyped and
    // valid.
    m_typed = false;
    m_validText = true;
    m_edit->setText(m_value ? TextFormat::formatDateTime(*m_value, LocaleSettings::instance().currentLocale())
                            : QString());
}

bool DateTimeField::eventFilter(QObject *watched, QEvent *event)
{
    // A left-button release opens the pickers but is not consumed, so the line edit still handles
    // it.
    if (watched == m_edit && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        runDetached(pick(), QStringLiteral("date-time pick"));
    }
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked so that keypad Enter counts as plain Enter.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool empty = m_edit->text().trimmed().isEmpty();
        bool opens = false;
        if (key->key() == Qt::Key_Down && modifiers == Qt::AltModifier) {
            opens = true;
        } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                   && modifiers == Qt::NoModifier) {
            // Enter on a box the user has not typed into opens the pickers and never reaches the
            // dialog's main button; after typing it goes on to that button, which checks the text.
            opens = empty || !m_typed;
        } else if (key->key() == Qt::Key_Space && modifiers == Qt::NoModifier) {
            // A blank inside typed text stays a blank (it parts the date from the time).
            opens = empty || m_edit->selectedText() == m_edit->text();
        }
        if (opens) {
            runDetached(pick(), QStringLiteral("date-time pick"));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> DateTimeField::pick()
{
    if (m_picking) {
        co_return;
    }
    m_picking = true;
    // The field may be deleted while a dialog is open; self is checked after each await before
    // members are touched.
    QPointer<DateTimeField> self(this);
    QWidget *host = window();
    // The calendar starts at the current value's day, but the time picker always starts at 12:00.
    const QDate start = m_value ? m_value->date() : QDate::currentDate();
    const std::optional<QDate> date
        = co_await openAndTake(new DatePickerDialog(start, host), &DatePickerDialog::result);
    if (!self) {
        co_return;
    }
    // A cancelled calendar ends the pick with the value untouched.
    if (!date) {
        m_picking = false;
        co_return;
    }
    const std::optional<QTime> time
        = co_await openAndTake(new TimePickerDialog(QTime(12, 0), host), &TimePickerDialog::result);
    if (!self) {
        co_return;
    }
    // The flag is cleared before the time answer is checked, so cancelling the time picker also
    // allows the next pick.
    self->m_picking = false;
    if (!time) {
        co_return;
    }
    // The picked fields as they are, flagged UTC like the device's wall-clock times.
    self->setValue(QDateTime(*date, *time, Qt::UTC));
}
