#include "data/fakes/fake_partner_data_provider.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/partner_screen/blocs/partner_list_bloc/partner_list_bloc.h"
#include "support/user_profiles.h"
#include "util/logger.h"

#include <QTest>

using namespace PartnerListEvents;

namespace {

UserProfile user(const QString &id)
{
    return testsupport::userProfile(id, id + QStringLiteral("@acme.test"), QStringLiteral("A"),
                                    QStringLiteral("B"));
}

// The list's state holder over the real repository with a local source of 3 partners (one
// page) and a backend of 45.
struct ListFixture
{
    std::shared_ptr<FakePartnerDataProvider> local
        = std::make_shared<FakePartnerDataProvider>(QStringLiteral("l"), 3, true);
    std::shared_ptr<FakePartnerDataProvider> backend
        = std::make_shared<FakePartnerDataProvider>(QStringLiteral("b"), 45);
    std::shared_ptr<PartnerRepositoryImpl> repository
        = std::make_shared<PartnerRepositoryImpl>(local, backend);
    std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
    std::unique_ptr<PartnerListBloc> bloc;
    QList<PartnerListStatus> statuses;

    explicit ListFixture(std::optional<UserProfile> signedIn = std::nullopt)
    {
        auth->profile = signedIn;
        bloc = std::make_unique<PartnerListBloc>(repository, auth);
        QObject::connect(bloc.get(), &StateHolder::stateChanged, bloc.get(),
                         [this]() { statuses.append(bloc->state().status); });
    }

    const PartnerListState &state() const { return bloc->state(); }
    QString firstId() const { return state().partners.isEmpty() ? QString() : state().partners.first().id; }
    // Waits until the list holds `count` partners and is loaded.
    bool settles(qsizetype count)
    {
        return QTest::qWaitFor([&]() {
            return state().status == PartnerListStatus::loaded && state().partners.size() == count;
        });
    }
};

} // namespace

class TestPartnerListBloc : public QObject
{
    Q_OBJECT

    QStringList logLines;

private slots:
    void initTestCase()
    {
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    void cleanupTestCase() { Logger::setSink({}); }
    void init() { logLines.clear(); }

    // Signed out: the local partners arrive at once as one page, and asking for more does not
    // reach the source.
    void signedOut_localPartnersInOnePage()
    {
        ListFixture f;
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(3));
        QCOMPARE(f.state().pageInfo, (PageInfo {0, true}));
        f.bloc->add(PartnerListNext {});
        QTest::qWait(20);
        QCOMPARE(f.local->calls, QStringList {"page 0/20"});
        QCOMPARE(f.statuses.first(), PartnerListStatus::loading);
    }

    // Signed in with 45 partners: pages of 20, 20 and 5; after the third no request is made.
    void signedIn_pagesOf20Then5ThenNothing()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(20));
        QTRY_COMPARE(f.state().pageInfo, (PageInfo {1, false}));
        f.bloc->add(PartnerListNext {});
        QVERIFY(f.settles(40));
        QTRY_COMPARE(f.state().pageInfo, (PageInfo {2, false}));
        f.bloc->add(PartnerListNext {});
        QVERIFY(f.settles(45));
        QTRY_COMPARE(f.state().pageInfo.last, true);
        f.bloc->add(PartnerListNext {});
        f.bloc->add(PartnerListNext {});
        QTest::qWait(20);
        QCOMPARE(f.backend->calls, (QStringList {"page 0/20", "page 1/20", "page 2/20"}));
        QVERIFY(f.local->calls.isEmpty());
    }

    // A Next while the next page is loading is held back by the status.
    void nextWhileLoadingNext_isHeldBack()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(20));
        f.backend->pageGate = Gate(false);
        f.bloc->add(PartnerListNext {});
        QTRY_COMPARE(f.state().status, PartnerListStatus::loadingNext);
        f.bloc->add(PartnerListNext {});
        QTest::qWait(20);
        QCOMPARE(f.backend->calls.size(), 2);
        f.backend->pageGate.release();
        QVERIFY(f.settles(40));
    }

    // Signing out while the list is shown switches to the local partners.
    void signOut_switchesToLocalPartners()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(20));
        f.auth->publish(std::nullopt);
        QVERIFY(f.settles(3));
        QCOMPARE(f.firstId(), QStringLiteral("l1"));
        QCOMPARE(f.state().pageInfo, (PageInfo {0, true}));
        f.auth->publish(user(QStringLiteral("u2")));
        QVERIFY(f.settles(20));
        QCOMPARE(f.firstId(), QStringLiteral("b1"));
    }

    // A user change while the old source's first page is still loading loads the new source at
    // once; the old answer that arrives later changes nothing.
    void slowOldSourceAfterUserChange_isDropped()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.backend->pageGate = Gate(false);
        f.bloc->add(PartnerListEvents::Init {});
        QTRY_COMPARE(f.backend->pageGate.waiting(), 1);
        QCOMPARE(f.state().status, PartnerListStatus::loading);

        f.auth->publish(std::nullopt);
        QVERIFY(f.settles(3));
        f.backend->pageGate.release();
        QTest::qWait(30);
        QCOMPARE(f.state().status, PartnerListStatus::loaded);
        QCOMPARE(f.state().partners.size(), 3);
        QCOMPARE(f.firstId(), QStringLiteral("l1"));
        QCOMPARE(f.state().pageInfo, (PageInfo {0, true}));
        // The dropped answer is no failure.
        QVERIFY(!f.statuses.contains(PartnerListStatus::error));
        QVERIFY(logLines.filter(QStringLiteral("Error while fetching partners")).isEmpty());
    }

    // The same with a next page of the old source in flight.
    void slowOldNextPageAfterUserChange_isDropped()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(20));
        f.backend->pageGate = Gate(false);
        f.bloc->add(PartnerListNext {});
        QTRY_COMPARE(f.backend->pageGate.waiting(), 1);
        f.auth->publish(std::nullopt);
        QVERIFY(f.settles(3));
        f.backend->pageGate.release();
        QTest::qWait(30);
        QCOMPARE(f.state().partners.size(), 3);
        QCOMPARE(f.state().pageInfo, (PageInfo {0, true}));
        QCOMPARE(f.state().status, PartnerListStatus::loaded);
    }

    // A failed first page shows the error; Retry loads again. A failed next page keeps the
    // list and shows nextError; Next retries it.
    void failures_errorAndRetry()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.backend->failNext = true;
        f.bloc->add(PartnerListEvents::Init {});
        QTRY_COMPARE(f.state().status, PartnerListStatus::error);
        QCOMPARE(
            logLines
                .filter(QStringLiteral("Error while fetching partners, error: HttpException: source failed"))
                .size(),
            1);
        f.bloc->add(PartnerListReload {});
        QVERIFY(f.settles(20));

        f.backend->failNext = true;
        f.bloc->add(PartnerListNext {});
        QTRY_COMPARE(f.state().status, PartnerListStatus::nextError);
        QCOMPARE(f.state().partners.size(), 20);
        QCOMPARE(
            logLines.filter(QStringLiteral("Error while fetching next page of partners, error: ")).size(), 1);
        f.bloc->add(PartnerListNext {});
        QVERIFY(f.settles(40));
    }

    // Refresh publishes refreshing and keeps the list until the new one arrives; a second
    // refresh during the first starts a second load beside it.
    void refresh_keepsListAndAllowsSecondLoad()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(20));
        f.bloc->add(PartnerListNext {});
        QVERIFY(f.settles(40));
        f.backend->pageGate = Gate(false);
        f.bloc->add(PartnerListRefresh {});
        QTRY_COMPARE(f.state().status, PartnerListStatus::refreshing);
        QCOMPARE(f.state().partners.size(), 40);
        QCOMPARE(f.state().pageInfo, (PageInfo {0, false}));
        f.bloc->add(PartnerListRefresh {});
        QTRY_COMPARE(f.backend->pageGate.waiting(), 2);
        f.backend->pageGate.setOpen(true);
        QVERIFY(f.settles(20));
    }

    // A closed holder publishes nothing more and no longer follows the streams.
    void closed_publishesNothing()
    {
        ListFixture f(user(QStringLiteral("u1")));
        f.bloc->add(PartnerListEvents::Init {});
        QVERIFY(f.settles(20));
        f.bloc->close();
        const qsizetype seen = f.statuses.size();
        f.auth->publish(std::nullopt);
        QTest::qWait(30);
        QCOMPARE(f.statuses.size(), seen);
        QVERIFY(f.local->calls.isEmpty());
    }
};

QTEST_MAIN(TestPartnerListBloc)
#include "tst_partner_list_bloc.moc"
