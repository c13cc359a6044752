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
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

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
    m_calendar->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
    layout->addWidget(m_calendar);
    addButtons(this, layout, m_cancel, m_ok, [this] { m_result = m_calendar->selectedDate(); });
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
    m_edit->setReadOnly(true);
    m_edit->setMinimumHeight(32);
    m_edit->setCursor(Qt::PointingHandCursor);
    QAction *calendar
        = m_edit->addAction(WorkspaceIcons::icon(WorkspaceIcons::calendar, QColor(0x44, 0x47, 0x4E)),
                            QLineEdit::TrailingPosition);
    connect(calendar, &QAction::triggered, this,
            [this] { runDetached(pick(), QStringLiteral("date-time pick")); });
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit);
    showValue();
}

void DateTimeField::setValue(std::optional<QDateTime> value)
{
    m_value = std::move(value);
    showValue();
    Q_EMIT valueChanged();
}

void DateTimeField::showValue()
{
    m_edit->setText(m_value ? TextFormat::formatDateTime(*m_value, LocaleSettings::instance().currentLocale())
                            : QString());
}

bool DateTimeField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        runDetached(pick(), QStringLiteral("date-time pick"));
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> DateTimeField::pick()
{
    if (m_picking) {
        co_return;
    }
    m_picking = true;
    QPointer<DateTimeField> self(this);
    QWidget *host = window();
    const QDate start = m_value ? m_value->date() : QDate::currentDate();
    const std::optional<QDate> date
        = co_await openAndTake(new DatePickerDialog(start, host), &DatePickerDialog::result);
    if (!self) {
        co_return;
    }
    if (!date) {
        m_picking = false;
        co_return;
    }
    const std::optional<QTime> time
        = co_await openAndTake(new TimePickerDialog(QTime(12, 0), host), &TimePickerDialog::result);
    if (!self) {
        co_return;
    }
    self->m_picking = false;
    if (!time) {
        co_return;
    }
    // The picked fields as they are, flagged UTC like the device's wall-clock times.
    self->setValue(QDateTime(*date, *time, Qt::UTC));
}
