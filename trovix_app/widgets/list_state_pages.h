#pragma once

#include <QStackedWidget>

class QLabel;
class QMargins;
class QPushButton;

// The body of a screen that lists what it loads: a page while the list loads (a text over a
// small progress indicator), one where loading failed (a text over a retry button), one for
// an empty list (a text), and the list itself. The owner sets the texts and picks the page
// from its state.
class ListStatePages : public QStackedWidget
{
    Q_OBJECT
public:
    enum class Page { loading, error, empty, list };

    // Takes over `list` as the list page.
    explicit ListStatePages(QWidget *list, QWidget *parent = nullptr);

    QLabel *loadingText() const { return m_loadingText; }
    QLabel *errorText() const { return m_errorText; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *emptyText() const { return m_emptyText; }

    // The margins and spacing of the centred column on the loading, error and empty pages (the
    // style's until set).
    void setColumnLayout(const QMargins &margins, int spacing);

    void showPage(Page page);

private:
    void addColumnPage(QLabel *text, QWidget *below);

    QLabel *m_loadingText;
    QLabel *m_errorText;
    QPushButton *m_retry;
    QLabel *m_emptyText;
};
