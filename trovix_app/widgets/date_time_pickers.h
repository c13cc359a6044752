#pragma once

#include "i18n/strings.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QTime>

#include <optional>

class QCalendarWidget;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;

// A calendar in day view with "Cancel" and "Ok"; answers the chosen day (Enter or a double
// click on a day chooses it as "Ok" does).
class DatePickerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DatePickerDialog(QDate initial, QWidget *parent = nullptr);

    std::optional<QDate> result() const { return m_result; }
    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QCalendarWidget *m_calendar = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<QDate> m_result;
};

// A 24-hour time with "Cancel" and "Ok"; answers the chosen time (minutes, no seconds).
class TimePickerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TimePickerDialog(QTime initial, QWidget *parent = nullptr);

    std::optional<QTime> result() const { return m_result; }
    QTimeEdit *timeEdit() const { return m_time; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QTimeEdit *m_time = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    std::optional<QTime> m_result;
};

// A date-time box with a calendar icon at its end: a click opens the calendar and then the time
// picker (starting at 12:00); the chosen moment becomes the value. The moment can also be typed
// in the interface language's form (as it is shown, the seconds optional); the keyboard opens the
// pickers with Alt+Down, with Enter while nothing has been typed, and with Space while the box is
// empty or its text is wholly selected (as after Tab). Values are wall-clock readings kept
// UTC-flagged, like the device's times, so they compare with them field by field whatever the
// machine's time zone.
class DateTimeField : public QWidget
{
    Q_OBJECT
public:
    DateTimeField(std::optional<QDateTime> initial, QWidget *parent = nullptr);

    const std::optional<QDateTime> &value() const { return m_value; }
    void setValue(std::optional<QDateTime> value);
    QLineEdit *lineEdit() const { return m_edit; }
    // False while the box holds typed text that is no date and time (the value is then none).
    bool hasValidText() const { return m_validText; }

    // The moment a text denotes in `locale`'s form ("12/31/2026 14:30[:05]" in English,
    // "31.12.2026 14:30[:05]" in German; leading zeros optional, blanks around allowed), flagged
    // UTC; none for any other text.
    static std::optional<QDateTime> parse(const QString &text, AppLocale locale);

    // Opens the calendar, then the time picker; cancelling either leaves the value.
    QCoro::Task<> pick();

Q_SIGNALS:
    void valueChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValue();
    void takeTypedText(const QString &text);

    std::optional<QDateTime> m_value;
    QLineEdit *m_edit = nullptr;
    bool m_picking = false;
    bool m_validText = true;
    // Text has been typed since the value was last shown.
    bool m_typed = false;
};
