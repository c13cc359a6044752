// The kept list of tenant users: pages replace or extend it, changes edit it in place, and
// every change is published; failures leave list and stream alone.
#include "data/fakes/wait_for.h"
#include "data/repository/impl/user_management_repository_impl.h"
#include "fakes/unused_backend_data_provider.h"

#include <QSignalSpy>
#include <QTest>

namespace api = trovix::api;

namespace {

// Builds a USER in tenant acme whose email is the id plus "@acme.test", so tests can tell users
// apart by id alone; active defaults to true.
api::User user(const QString &id, bool active = true)
{
    return api::User([&](auto &b) {
        b.id(id).active(active).email(id + QStringLiteral("@acme.test")).role(api::UserRoleEnum::USER);
        b.tenantId(QStringLiteral("acme")).tenantName(QStringLiteral("Acme"));
    });
}

// Reduces a user list to its ids in the same order, so comparisons catch both reordering and
// duplicates.
QStringList ids(const QList<api::User> &users)
{
    QStringList result;
    for (const api::User &u : users) {
        result.append(u.id());
    }
    return result;
}

// Stands in for the backend: getUsers serves the fixed pages, create and update echo users built
// from their input, and the failing flag turns every call into an exception.
class UserBackend : public UnusedBackendDataProvider
{
public:
    QList<QList<api::User>> pages;
    bool failing = false;
    std::optional<UserUpdateValues> lastUpdate;

    // Returns the stored page, or an empty list when page is past the end (QList::value). The page
    // info names page + 1 as next until the last page, which reports 0 and the last flag. With two
    // pages, page 0 gives {1, false} and page 1 gives {0, true}.
    QCoro::Task<std::pair<QList<api::User>, PageInfo>> getUsers(int page, int) override
    {
        // Throws before anything else, so a failing call returns nothing and records nothing.
        check();
        const bool last = page + 1 >= pages.size();
        co_return std::pair {pages.value(page), PageInfo {last ? 0 : page + 1, last}};
    }
    QCoro::Task<api::User> createUser(UserCreateValues values) override
    {
        check();
        co_return user(values.email.section(QLatin1Char('@'), 0, 0));
    }
    QCoro::Task<api::User> updateUser(UserUpdateValues values) override
    {
        check();
        // Kept so tests can check what the repository forwarded, such as role and tenant, which
        // the returned user does not echo back.
        lastUpdate = values;
        co_return user(values.id, values.active);
    }
    QCoro::Task<> deleteUser(QString) override
    {
        check();
        co_return;
    }

private:
    void check() const
    {
        if (failing) {
            throw std::runtime_error("HttpException: 500");
        }
    }
};

} // namespace

class TestUserManagementRepositoryImpl : public QObject
{
    Q_OBJECT

    std::shared_ptr<UserBackend> m_backend;
    std::unique_ptr<UserManagementRepositoryImpl> m_repository;
    std::unique_ptr<QSignalSpy> m_published;

    // Ids of the list carried by the most recent userListStream emission, or an empty list before
    // any emission.
    QStringList lastPublished() const
    {
        return m_published->isEmpty() ? QStringList {}
                                      : ids(m_published->last().at(0).value<QList<api::User>>());
    }

private Q_SLOTS:
    // Qt Test runs this before every test, so each test starts with a fresh backend, a fresh
    // repository and a spy with no emissions; the two pages share user "b".
    void init()
    {
        m_backend = std::make_shared<UserBackend>();
        m_backend->pages = {{user("a"), user("b")}, {user("b"), user("c")}};
        m_repository = std::make_unique<UserManagementRepositoryImpl>(m_backend);
        m_published
            = std::make_unique<QSignalSpy>(m_repository.get(), &UserManagementRepository::userListStream);
    }

    void pages_resetReplacesAndNextAppends()
    {
        QCOMPARE(waitOrThrow(m_repository->getUsers(0, 20, true)), (PageInfo {1, false}));
        QCOMPARE(waitOrThrow(m_repository->getUsers(1, 20)), (PageInfo {0, true}));
        // Page 1 is appended as it came, also the user who is already kept.
        QTRY_COMPARE(lastPublished(), (QStringList {"a", "b", "b", "c"}));
        QCOMPARE(waitOrThrow(m_repository->getUsers(0, 20, true)), (PageInfo {1, false}));
        // QTRY_COMPARE polls, so the emission need not have arrived when the call returns. The
        // reset drops both pages' users and keeps only page 0.
        QTRY_COMPARE(lastPublished(), (QStringList {"a", "b"}));
        QCOMPARE(ids(m_repository->users()), (QStringList {"a", "b"}));
        // One emission per load: reset, append, reset.
        QCOMPARE(m_published->count(), 3);
    }

    void changes_editTheKeptList()
    {
        waitOrThrow(m_repository->getUsers(0, 20, true));
        // Create appends the new user at the end of the kept list.
        waitOrThrow(m_repository->createUser(QStringLiteral("n@acme.test"),
                                             QStringLiteral("ROLE_TENANT_USER"), QStringLiteral("acme")));
        QCOMPARE(ids(m_repository->users()), (QStringList {"a", "b", "n"}));
        // Update replaces the user in place at its index, here "b" at index 1, so the order is
        // kept.
        const api::User updated = waitOrThrow(m_repository->updateUser(
            false, QStringLiteral("b"), QStringLiteral("ROLE_TENANT_ADMIN"), QStringLiteral("acme")));
        QCOMPARE(updated.active(), false);
        QCOMPARE(m_backend->lastUpdate->role, QStringLiteral("ROLE_TENANT_ADMIN"));
        QCOMPARE(m_backend->lastUpdate->tenantId, QStringLiteral("acme"));
        QCOMPARE(m_repository->users().at(1).active(), false);
        waitOrThrow(m_repository->deleteUser(QStringLiteral("a")));
        // Four emissions: the load, the create, the update and the delete.
        QTRY_COMPARE(m_published->count(), 4);
        QCOMPARE(lastPublished(), (QStringList {"b", "n"}));
    }

    void updateOfAnUnknownUser_publishesNothing()
    {
        waitOrThrow(m_repository->getUsers(0, 20, true));
        QTRY_COMPARE(m_published->count(), 1);
        // The backend still answers for the unknown id "zz", but the kept list has no such user,
        // so nothing is replaced or published.
        const api::User updated = waitOrThrow(m_repository->updateUser(
            true, QStringLiteral("zz"), QStringLiteral("ROLE_TENANT_USER"), QStringLiteral("acme")));
        QCOMPARE(updated.id(), QStringLiteral("zz"));
        // The short wait lets a late emission reach the spy before the count is checked.
        QTest::qWait(20);
        QCOMPARE(m_published->count(), 1);
        QCOMPARE(ids(m_repository->users()), (QStringList {"a", "b"}));
    }

    void deleteOfAnUnknownUser_publishesTheUnchangedList()
    {
        waitOrThrow(m_repository->getUsers(0, 20, true));
        // Unlike update, a delete of an unknown id still publishes, with the list unchanged.
        waitOrThrow(m_repository->deleteUser(QStringLiteral("zz")));
        QTRY_COMPARE(m_published->count(), 2);
        QCOMPARE(lastPublished(), (QStringList {"a", "b"}));
    }

    void failures_leaveListAndStreamAlone()
    {
        waitOrThrow(m_repository->getUsers(0, 20, true));
        QTRY_COMPARE(m_published->count(), 1);
        // From here every backend call throws std::runtime_error.
        m_backend->failing = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitOrThrow(m_repository->getUsers(1, 20)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 waitOrThrow(m_repository->deleteUser(QStringLiteral("a"))));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 waitOrThrow(m_repository->createUser(QStringLiteral("n@acme.test"),
                                                                      QStringLiteral("ROLE_TENANT_USER"),
                                                                      QStringLiteral("acme"))));
        // Gives any late emission time to arrive before asserting that none did.
        QTest::qWait(20);
        QCOMPARE(m_published->count(), 1);
        QCOMPARE(ids(m_repository->users()), (QStringList {"a", "b"}));
    }
};

QTEST_GUILESS_MAIN(TestUserManagementRepositoryImpl)
#include "tst_user_management_repository_impl.moc"
