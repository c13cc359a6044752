#pragma once

#include <QPointer>
#include <QToolButton>

class AppRouter;
class QBoxLayout;

// The back arrow at the start of the app bar of a page that was pushed over another one:
// pops the innermost page of the router, as Escape, Alt+Left and the mouse back button do.
class BackButton : public QToolButton
{
    Q_OBJECT
public:
    explicit BackButton(AppRouter *router, QWidget *parent = nullptr);

    // Puts a back arrow first in `appBarLayout` when the page of `entryId` can be popped.
    static BackButton *addTo(QBoxLayout *appBarLayout, AppRouter *router, quint64 entryId);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    QPointer<AppRouter> m_router;
};
