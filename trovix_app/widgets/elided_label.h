#pragma once

#include <QLabel>

// A label of one line for a text from outside: shown as plain text (never read as markup), cut
// with "…" to the label's width. However long the text, only a bounded prefix of it is kept and
// measured, and the label asks for no more room than that prefix needs.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);

    // The text to show (QLabel::text() answers the part shown).
    void setFullText(const QString &text);
    // The text as one line, bounded (what the label cuts to its width).
    const QString &lineText() const { return m_line; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShown();

    QString m_line;
};
