#pragma once

#include "data/model/partner.h"

#include <QCoroTask>
#include <QWidget>

class AppRouter;
class FloatingActionButton;
class ListStatePages;
class PartnerListBloc;
class PartnerListView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The partner tab: the partners of the current source, loaded page by page, refreshed by
// pulling the list down, with the refresh button or F5; the "+" button adds a partner, a tap on
// a row edits or deletes it. The list follows what PartnerListBloc publishes.
class PartnerScreen : public QWidget
{
    Q_OBJECT
public:
    // Takes over `bloc` (a new one when null) and adds its Init.
    explicit PartnerScreen(PartnerListBloc *bloc = nullptr, QWidget *parent = nullptr);
    ~PartnerScreen() override;

    static void registerRoute(AppRouter &router);

    PartnerListBloc *bloc() const { return m_bloc; }
    PartnerListView *listView() const { return m_list; }
    QStackedWidget *body() const;
    QLabel *titleLabel() const { return m_title; }
    QPushButton *retryButton() const;
    QToolButton *refreshButton() const { return m_refresh; }
    FloatingActionButton *addButton() const { return m_add; }

    // The two flows behind the add button and a row tap (public for tests).
    QCoro::Task<> addPartner();
    QCoro::Task<> editPartner(Partner partner);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void retranslate();
    void placeAddButton();
    void refresh();

    PartnerListBloc *m_bloc;
    QLabel *m_title = nullptr;
    QToolButton *m_refresh = nullptr;
    ListStatePages *m_pages = nullptr;
    PartnerListView *m_list = nullptr;
    FloatingActionButton *m_add = nullptr;
};
