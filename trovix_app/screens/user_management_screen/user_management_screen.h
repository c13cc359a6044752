#pragma once

#include "trovix_api/model/organisation_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AppRouter;
class FloatingActionButton;
class ListStatePages;
class PagedListView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class UsersListCubit;

// The tenant administrator's list of the other users of the tenant, loaded page by page as
// the list is scrolled near its end and refreshed by pulling it down; "+" adds a user, a tap
// on a row edits or deletes that user. The list follows what UsersListCubit publishes.
class UserManagementScreen : public QWidget
{
    Q_OBJECT
public:
    // Takes over `cubit` (a new one from the ServiceLocator when null) and loads page 0.
    explicit UserManagementScreen(AppRouter *router, UsersListCubit *cubit = nullptr,
                                  QWidget *parent = nullptr);
    ~UserManagementScreen() override;

    static void registerRoute(AppRouter &router);

    UsersListCubit *cubit() const { return m_cubit; }
    PagedListView *listView() const { return m_list; }
    QStackedWidget *body() const;
    QPushButton *retryButton() const;
    FloatingActionButton *addButton() const { return m_add; }
    QToolButton *backButton() const { return m_backButton; }

    // The two flows behind the add button and a row tap (public for tests).
    QCoro::Task<> addUser();
    QCoro::Task<> editUser(trovix::api::User user);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void retranslate();
    void placeAddButton();

    QPointer<AppRouter> m_router;
    UsersListCubit *m_cubit;
    QToolButton *m_backButton = nullptr;
    QLabel *m_title = nullptr;
    ListStatePages *m_pages = nullptr;
    PagedListView *m_list = nullptr;
    FloatingActionButton *m_add = nullptr;
};
