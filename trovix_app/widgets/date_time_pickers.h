#pragma once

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

// A calendar in day view with "Cancel" and "Ok"; answers the chosen day.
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

// A read-only date-time box with a calendar icon at its end: a click opens the calendar and
// then the time picker (starting at 12:00); the chosen moment becomes the value. Values are
// wall-clock readings kept UTC-flagged, like the device's times, so they compare with them field
// by field whatever the machine's time zone.
class DateTimeField : public QWidget
{
    Q_OBJECT
public:
    DateTimeField(std::optional<QDateTime> initial, QWidget *parent = nullptr);

    const std::optional<QDateTime> &value() const { return m_value; }
    void setValue(std::optional<QDateTime> value);
    QLineEdit *lineEdit() const { return m_edit; }

    // Opens the calendar, then the time picker; cancelling either leaves the value.
    QCoro::Task<> pick();

Q_SIGNALS:
    void valueChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValue();

    std::optional<QDateTime> m_value;
    QLineEdit *m_edit = nullptr;
    bool m_picking = false;
};
