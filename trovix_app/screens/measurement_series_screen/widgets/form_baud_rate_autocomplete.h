#pragma once

#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

class FormField;
class FormState;
class QLabel;

// The text box of the baud rate with a menu of the usual rates. The box takes digits only; the
// menu opens on a tap, spans the box's width and lists every rate (it does not filter by the
// typed text), highlighting the one equal to the text. Choosing a rate puts it into the box.
// The box and the form field follow each other: typing changes the field, a new field value
// (also a patched one) replaces the text, keeping the caret where it was.
class BaudRateAutocomplete : public QWidget
{
    Q_OBJECT
public:
    BaudRateAutocomplete(QLineEdit *controller, FormField *field, int initialSelection, QList<int> rates,
                         const QString &label, QWidget *parent = nullptr);
    ~BaudRateAutocomplete() override;

    QLineEdit *lineEdit() const { return m_controller; }
    QLabel *errorLabel() const { return m_error; }
    // The suggestion menu (a popup window), created on first opening.
    QListWidget *menu() const { return m_menu; }
    bool isMenuOpen() const;
    void openMenu();
    // The rate whose text equals the box's text, or -1.
    int highlightedRate() const;
    const QList<int> &rates() const { return m_rates; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onChange(const QString &text);
    void onFieldValue();
    void showError();
    void updateHighlight();

    QPointer<QLineEdit> m_controller;
    QPointer<FormField> m_field;
    int m_initialSelection;
    QList<int> m_rates;
    QLabel *m_error = nullptr;
    QPointer<QListWidget> m_menu;
};

// The form field "baudRate" (a text, 9600 at the start) with its box. It owns the box's text.
class FormBaudRateAutocomplete : public QWidget
{
    Q_OBJECT
public:
    static inline const QString fieldName = QStringLiteral("baudRate");
    static constexpr int initialValue = 9600;
    static inline const QList<int> offeredRates {9600, 115200};

    FormBaudRateAutocomplete(FormState *form, const QString &label, QWidget *parent = nullptr);

    FormField *field() const { return m_field; }
    BaudRateAutocomplete *autocomplete() const { return m_autocomplete; }
    QLineEdit *lineEdit() const;

private:
    FormField *m_field = nullptr;
    QLineEdit *m_controller = nullptr;
    BaudRateAutocomplete *m_autocomplete = nullptr;
};
