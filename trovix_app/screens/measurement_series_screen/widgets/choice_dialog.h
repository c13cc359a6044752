#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

#include <optional>
#include <ranges>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One row of a choice list: the value's icon and name, optionally an arrow at the end.
class ChoiceRow : public QAbstractButton
{
    Q_OBJECT
public:
    ChoiceRow(const QIcon &icon, const QString &text, bool arrow, QWidget *parent = nullptr);

    bool hasArrow() const { return m_arrow; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_arrow;
    bool m_hovered = false;
};

// The shape shared by the workspace's small dialogs: a title, a content column 300 px wide
// with a subtitle, 12 px of space and the choice, and the buttons at the bottom. A tap on a
// choice row closes the dialog with that row; "Cancel" closes it without one.
class ChoiceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 300;

    ChoiceDialog(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QList<ChoiceRow *> rows() const { return m_rows; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The row tapped, or none (cancelled, dismissed or still open).
    std::optional<int> chosenIndex() const { return m_chosen; }

protected:
    // Appends a row to the choice list (dividers between rows).
    ChoiceRow *addChoice(const QIcon &icon, const QString &text, bool arrow = false);
    // The column under the subtitle, for dialogs that ask something else than a choice.
    QVBoxLayout *choiceLayout() const { return m_choices; }
    // Adds a button after "Cancel".
    QPushButton *addButton(const QString &text);
    // The entry of `values` at the row tapped, for dialogs that added one row per entry in
    // that order; none when no row was tapped.
    template<typename Values>
    auto chosenOf(const Values &values) const -> std::optional<std::ranges::range_value_t<Values>>
    {
        if (!m_chosen) {
            return std::nullopt;
        }
        return values.at(std::size_t(*m_chosen));
    }

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_choices = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<ChoiceRow *> m_rows;
    std::optional<int> m_chosen;
};
