/*
 * Builds the stacked pages in the order of Page, so that showPage can use the enum value as the
 * stack index: three centred text columns (loading, error, empty) and then the caller's list.
 * setColumnLayout walks the indices below Page::list and so relies on every column page being
 * added before the list.
 */
#include "widgets/list_state_pages.h"

#include "widgets/small_progress_indicator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ListStatePages::ListStatePages(QWidget *list, QWidget *parent)
    : QStackedWidget(parent)
{
    m_loadingText = new QLabel;
    addColumnPage(m_loadingText, new SmallProgressIndicator);
    m_errorText = new QLabel;
    m_retry = new QPushButton;
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setAutoDefault(false);
    addColumnPage(m_errorText, m_retry);
    m_emptyText = new QLabel;
    addColumnPage(m_emptyText, nullptr);
    addWidget(list);
}

void ListStatePages::addColumnPage(QLabel *text, QWidget *below)
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    // Equal stretches above and below keep the text, and any widget under it, centred vertically.
    layout->addStretch(1);
    text->setParent(page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (below) {
        below->setParent(page);
        layout->addWidget(below, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    addWidget(page);
}

void ListStatePages::setColumnLayout(const QMargins &margins, int spacing)
{
    // Indices 0 to 2 are the column pages built by addColumnPage; the list page at index 3 keeps
    // its own layout untouched.
    for (int i = int(Page::loading); i < int(Page::list); ++i) {
        QLayout *layout = widget(i)->layout();
        layout->setContentsMargins(margins);
        layout->setSpacing(spacing);
    }
}

void ListStatePages::showPage(Page page)
{
    setCurrentIndex(int(page));
}
