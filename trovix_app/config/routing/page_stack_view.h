#pragma once

#include "config/routing/router.h"

#include <QPointer>
#include <QWidget>

#include <map>

#include <QPropertyAnimation>

// Shows the top page of a PageStack. Pages are built when their entry first appears and kept
// while the entry is on the stack (pages below the top stay alive, hidden). A route with the
// slide transition slides in from the right when pushed and back out when popped.
class PageStackView : public QWidget
{
    Q_OBJECT
public:
    PageStackView(AppRouter *router, PageStack *stack, QWidget *parent = nullptr);

    // The page of the stack's top entry (null while the stack is empty).
    QWidget *currentPage() const;
    // The page of an entry, if it has been built.
    QWidget *pageOf(quint64 entryId) const;
    // The running or last slide, for inspection (null when none ran yet).
    QPropertyAnimation *lastAnimation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync(bool pushed);
    void showOnly(QWidget *page);

    QPointer<AppRouter> m_router;
    QPointer<PageStack> m_stack;
    std::map<quint64, QPointer<QWidget>> m_pages;
    quint64 m_currentId = 0;
    QPointer<QPropertyAnimation> m_animation;
};
