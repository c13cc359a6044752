/*
 * Keeps one widget per stack entry and shows the stack's top, animating pushes and pops of slide
 * routes. Each changed signal from the PageStack runs sync(). sync() drops the pages of entries
 * that left, builds the top's page through the router when it has none, then either shows it at
 * once or starts a slide. At most one slide runs, because sync() first stops the previous one.
 */
#include "config/routing/page_stack_view.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QResizeEvent>

#include <set>

PageStackView::PageStackView(AppRouter *router, PageStack *stack, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_stack(stack)
{
    setObjectName(QStringLiteral("pageStack_") + stack->name());
    connect(stack, &PageStack::changed, this, &PageStackView::sync);
    // The first sync counts as a push, but a view not yet visible swaps pages without sliding, so
    // the initial page simply appears.
    sync(true);
}

QWidget *PageStackView::currentPage() const
{
    return pageOf(m_currentId);
}

QWidget *PageStackView::pageOf(quint64 entryId) const
{
    auto it = m_pages.find(entryId);
    return it == m_pages.end() ? nullptr : it->second.data();
}

void PageStackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto &[id, page] : m_pages) {
        // Outside a slide each page fills the view. During a slide only the size follows, so the
        // animation keeps control of the position.
        if (page && !(m_animation && m_animation->state() == QAbstractAnimation::Running)) {
            page->setGeometry(rect());
        } else if (page) {
            page->resize(size());
        }
    }
}

void PageStackView::showOnly(QWidget *page)
{
    for (auto &[id, other] : m_pages) {
        if (other && other != page) {
            other->hide();
        }
    }
    if (page) {
        page->setGeometry(rect());
        page->show();
        page->raise();
    }
}

void PageStackView::sync(bool pushed)
{
    if (!m_stack || !m_router) {
        return;
    }
    // stop() does not emit finished, so the handlers tied to it do not run. A stopped pop slide's
    // page is deleted through its destroyed connection instead.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    // Drop the pages whose entries have left the stack (the popped one is kept for its slide).
    std::set<quint64> alive;
    for (const RouteEntry &entry : m_stack->entries()) {
        alive.insert(entry.id);
    }
    QPointer<QWidget> leaving;
    QString leavingRoute;
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (!alive.contains(it->first)) {
            // Only the page that was on screen can slide out. Pages of entries removed deeper in
            // the stack, for example by a reset, are deleted without being shown.
            if (it->first == m_currentId && it->second) {
                leaving = it->second;
                leavingRoute = it->second->property("routeName").toString();
            } else if (it->second) {
                it->second->deleteLater();
            }
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }

    const std::optional<RouteEntry> top = m_stack->top();
    if (!top) {
        if (leaving) {
            leaving->deleteLater();
        }
        m_currentId = 0;
        return;
    }
    QWidget *page = pageOf(top->id);
    const bool isNew = page == nullptr;
    if (isNew) {
        page = m_router->buildPage(*top);
        page->setParent(this);
        // A later sync reads this property, when the page leaves, to choose the pop's transition.
        page->setProperty("routeName", top->route.name);
        m_pages[top->id] = page;
    }
    const quint64 previousId = m_currentId;
    m_currentId = top->id;
    if (previousId == top->id) {
        showOnly(page);
        return;
    }

    // Forwards: the new page's transition; backwards: the leaving page's.
    const QString slidingRoute = (pushed && isNew) ? top->route.name : leavingRoute;
    const bool slide = isVisible() && AppRouter::transitionOf(slidingRoute) == RouteTransition::slideLeft;
    if (!slide) {
        showOnly(page);
        if (leaving) {
            leaving->deleteLater();
        }
        return;
    }
    const int duration = static_cast<int>(AppRouter::transitionDurationOf(slidingRoute).count());
    if (pushed && isNew) {
        // The new page comes in from the right over the current one.
        QWidget *below = pageOf(previousId);
        // The page starts one full width to the right, for example x=400 in a 400-pixel-wide view,
        // and moves to x=0.
        page->setGeometry(rect().translated(width(), 0));
        page->show();
        page->raise();
        auto *animation = new QPropertyAnimation(page, "pos", this);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(QPoint(width(), 0));
        animation->setEndValue(QPoint(0, 0));
        QPointer<QWidget> hideAfter(below);
        QPointer<QWidget> shown(page);
        // When the slide ends, the page below is hidden so pages under the top stay invisible. The
        // new page is then fitted to the view's current rect in case the view was resized
        // meanwhile.
        connect(animation, &QPropertyAnimation::finished, this, [this, hideAfter, shown]() {
            if (hideAfter && hideAfter != shown) {
                hideAfter->hide();
            }
            if (shown) {
                shown->setGeometry(rect());
            }
        });
        if (leaving) {
            leaving->deleteLater();
        }
        m_animation = animation;
        animation->start();
        return;
    }
    // Backwards: the page below is shown at once, the leaving page slides out to the right.
    page->setGeometry(rect());
    page->show();
    if (!leaving) {
        showOnly(page);
        return;
    }
    leaving->raise();
    auto *animation = new QPropertyAnimation(leaving.data(), "pos", this);
    animation->setDuration(duration);
    animation->setEasingCurve(QEasingCurve::InCubic);
    animation->setStartValue(QPoint(0, 0));
    animation->setEndValue(QPoint(width(), 0));
    // The leaving page deletes itself when the slide ends. The destroyed connection covers a slide
    // stopped early by the next sync.
    connect(animation, &QPropertyAnimation::finished, leaving.data(), &QObject::deleteLater);
    connect(animation, &QObject::destroyed, leaving.data(), [leaving]() {
        if (leaving) {
            leaving->deleteLater();
        }
    });
    m_animation = animation;
    animation->start();
}
