/*
 * Tests PartnerRepositoryImpl and OnboardingRepositoryImpl. PartnerRepositoryImpl keeps a partner
 * list from the source chosen by setPartnerDataSource and publishes it through partnerListStream.
 * A data-driven test runs short scripts of paging, creates, updates, deletes and source switches
 * against FakePartnerDataProvider sources. It then compares the kept list, the number of lists
 * published, the last paging answer and the last failure text. Other tests close a fake's gate so
 * a source change happens while a page load or a change is in flight, and check that the late
 * answer stays out of the new list. The last tests run over SharedPreferencesStorageDataProvider
 * in a temporary directory.
 */
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/fake_partner_data_provider.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/onboarding_repository_impl.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "support/task_failure.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Ids in list order, so they can be compared with expected lists built by range.
QStringList idsOf(const QList<Partner> &partners)
{
    QStringList ids;
    for (const Partner &partner : partners) {
        ids.append(partner.id);
    }
    return ids;
}

// Both ends are included: range("b", 1, 3) gives "b1", "b2" and "b3".
QStringList range(const QString &prefix, int from, int to)
{
    QStringList ids;
    for (int i = from; i <= to; ++i) {
        ids.append(prefix + QString::number(i));
    }
    return ids;
}

// Arguments of coroutine calls are built in named variables first: GCC 12 destroys a braced
// temporary passed straight into a coroutine twice.

// Runs `task` (it starts at once) and stores the text of its failure, or "done".
template<typename T> QCoro::Task<> recordEnd(QCoro::Task<T> task, QString *end)
{
    // The task writes `end` when it finishes, so `end` must outlive it. Each test keeps the
    // returned task and the string in the same scope.
    try {
        co_await std::move(task);
        *end = QStringLiteral("done");
    } catch (const std::exception &error) {
        *end = QString::fromUtf8(error.what());
    }
}

} // namespace

class TestPartnerRepositoryImpl : public QObject
{
    Q_OBJECT

private slots:
    // Qt's test mode for QStandardPaths keeps these tests away from the user's real standard
    // locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row runs a script of operations on a repository over a local source of 3 partners
    // ("l1".."l3", one page) and a backend of 45 ("b1".."b45", pages of the size asked for):
    //   local | backend      setPartnerDataSource(false | true)
    //   page N [reset]       getPartners(N, 20, reset)
    //   create | update ID | delete ID
    //   fail                 the next call of the current source fails
    // and checks the kept list, the number of lists published, the last paging answer and the
    // failure of the last operation.
    void operations_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("published");
        QTest::addColumn<QString>("lastPage");
        QTest::addColumn<QString>("failure");

        // One list is published per page. Page 0 with reset answers next page 1 and not last,
        // because 45 partners need three pages of 20.
        QTest::newRow("page 0 with reset after earlier pages replaces the list")
            << "backend; page 0; page 1; page 0 reset" << range("b", 1, 20) << 3 << "1 false"
            << "";
        // The second page 1 appends b21..b40 again, so the kept list holds them twice.
        QTest::newRow("pages without reset append, also users already kept")
            << "backend; page 0 reset; page 1; page 1" << (range("b", 1, 40) + range("b", 21, 40)) << 3
            << "2 false"
            << "";
        // 45 = 20 + 20 + 5, so after page 2 the next page is 3 and last is true.
        QTest::newRow("third page of 45 is the last")
            << "backend; page 0 reset; page 1; page 2" << range("b", 1, 45) << 3 << "3 true"
            << "";
        QTest::newRow("update of a kept partner replaces it in place")
            << "backend; page 0 reset; update b5" << range("b", 1, 20) << 2 << "1 false"
            << "";
        // b30 is not among the kept b1..b20, so the update is answered but no second list is
        // published.
        QTest::newRow("update of a partner not kept answers and publishes nothing")
            << "backend; page 0 reset; update b30" << range("b", 1, 20) << 1 << "1 false"
            << "";
        QTest::newRow("delete of an id not kept still publishes the unchanged list")
            << "backend; page 0 reset; delete nope" << range("b", 1, 20) << 2 << "1 false"
            << "";
        QTest::newRow("delete removes the partner")
            << "backend; page 0 reset; delete b2" << (QStringList {"b1"} + range("b", 3, 20)) << 2
            << "1 false"
            << "";
        // The created partner is appended with the id the backend fake gave it.
        QTest::newRow("create appends the created partner")
            << "backend; page 0 reset; create" << (range("b", 1, 20) + QStringList {"b-new-1"}) << 2
            << "1 false"
            << "";
        // The local fake, built with true, answers any page as page 0 with all 3 partners and last
        // true.
        QTest::newRow("local source answers everything as page 0, last")
            << "local; page 3 reset" << range("l", 1, 3) << 1 << "0 true"
            << "";
        // Switching the source publishes nothing and keeps the local list until a reload.
        QTest::newRow("changing the source keeps the list until the reload")
            << "local; page 0 reset; backend" << range("l", 1, 3) << 1 << "0 true"
            << "";
        QTest::newRow("reload with reset after a change of source replaces the list")
            << "local; page 0 reset; backend; page 0 reset" << range("b", 1, 20) << 2 << "1 false"
            << "";
        // After "fail" the next call to the current source fails with this text. The kept list and
        // the published count stay as they were after page 0.
        QTest::newRow("failed page leaves the list and the stream untouched")
            << "backend; page 0 reset; fail; page 1" << range("b", 1, 20) << 1 << "1 false"
            << "HttpException: source failed";
        QTest::newRow("failed create leaves the list untouched")
            << "backend; page 0 reset; fail; create" << range("b", 1, 20) << 1 << "1 false"
            << "HttpException: source failed";
        QTest::newRow("failed delete leaves the list untouched")
            << "backend; page 0 reset; fail; delete b1" << range("b", 1, 20) << 1 << "1 false"
            << "HttpException: source failed";
        // With no source chosen nothing is published and no page answer is recorded, so lastPage
        // is empty.
        QTest::newRow("a page before any source was chosen fails clearly")
            << "page 0 reset" << QStringList {} << 0 << ""
            << "No partner source chosen: setPartnerDataSource() must be called first";
        QTest::newRow("a change before any source was chosen fails clearly")
            << "create" << QStringList {} << 0 << ""
            << "No partner source chosen: setPartnerDataSource() must be called first";
    }

    void operations()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, kept);
        QFETCH(int, published);
        QFETCH(QString, lastPage);
        QFETCH(QString, failure);

        auto local = std::make_shared<FakePartnerDataProvider>(QStringLiteral("l"), 3, true);
        auto backend = std::make_shared<FakePartnerDataProvider>(QStringLiteral("b"), 45);
        PartnerRepositoryImpl repository(local, backend);
        QSignalSpy lists(&repository, &PartnerRepository::partnerListStream);
        // The fake of the most recently chosen source; a "fail" step arms it.
        FakePartnerDataProvider *current = nullptr;
        QString page;
        QString failed;

        for (const QString &step : script.split(u';', Qt::SkipEmptyParts)) {
            const QStringList words = step.trimmed().split(u' ');
            const QString op = words.first();
            // Cleared at every step, so `failed` ends up holding only the last operation's
            // failure.
            failed.clear();
            if (op == u"local" || op == u"backend") {
                repository.setPartnerDataSource(op == u"backend");
                current = op == u"backend" ? backend.get() : local.get();
            } else if (op == u"fail") {
                current->failNext = true;
            } else if (op == u"page") {
                std::optional<PageInfo> info;
                // The wrapping coroutine stores the page answer in `info` while failureTextOf
                // captures any failure. A third word ("reset") turns the reset flag on.
                failed = testsupport::failureTextOf([&]() -> QCoro::Task<> {
                    info = co_await repository.getPartners(words[1].toInt(), 20, words.size() > 2);
                }());
                if (info) {
                    page = QStringLiteral("%1 %2").arg(info->nextPage).arg(info->last ? "true" : "false");
                }
            } else if (op == u"create") {
                // Built in a named variable and then moved, as the note above recordEnd requires.
                PartnerCreateValues values {.name = QStringLiteral("New"), .number = QStringLiteral("99")};
                failed = testsupport::failureTextOf(repository.createPartner(std::move(values)));
            } else if (op == u"update") {
                std::optional<Partner> answer;
                PartnerUpdateValues values {
                    .id = words[1], .name = QStringLiteral("Changed"), .number = QStringLiteral("1")};
                failed = testsupport::failureTextOf([&]() -> QCoro::Task<> {
                    answer = co_await repository.updatePartner(std::move(values));
                }());
                if (answer) {
                    QCOMPARE(answer->id, words[1]);
                    QCOMPARE(answer->name, QStringLiteral("Changed"));
                }
                // If the updated id is kept, its entry must carry the new name; ids that are not
                // kept are not checked here.
                const auto keptOne
                    = std::find_if(repository.partners().cbegin(), repository.partners().cend(),
                                   [&](const Partner &p) { return p.id == words[1]; });
                if (keptOne != repository.partners().cend()) {
                    QCOMPARE(keptOne->name, QStringLiteral("Changed"));
                }
            } else if (op == u"delete") {
                failed = testsupport::failureTextOf(repository.deletePartner(words[1]));
            }
        }

        QCOMPARE(idsOf(repository.partners()), kept);
        QCOMPARE(lists.size(), published);
        if (!lists.isEmpty()) {
            // What is published is the kept list itself.
            QCOMPARE(idsOf(lists.last().at(0).value<QList<Partner>>()), kept);
        }
        QCOMPARE(page, lastPage);
        QCOMPARE(failed, failure);
    }

    // A page of the old source that arrives after the source was changed is dropped: the kept
    // list keeps the new source's partners, and the old page's caller learns why.
    void slowOldPageAfterSourceChange_isDropped()
    {
        auto local = std::make_shared<FakePartnerDataProvider>(QStringLiteral("l"), 3, true);
        auto backend = std::make_shared<FakePartnerDataProvider>(QStringLiteral("b"), 45);
        PartnerRepositoryImpl repository(local, backend);
        QSignalSpy lists(&repository, &PartnerRepository::partnerListStream);

        repository.setPartnerDataSource(true);
        // With the gate closed, the backend's page call waits there, so the getPartners below
        // stays pending.
        backend->pageGate = Gate(false);
        QString oldFailure = QStringLiteral("running");
        QCoro::Task<> oldLoad = recordEnd(repository.getPartners(0, 20, true), &oldFailure);
        // recordEnd started the load at once; one waiter shows it is parked at the gate.
        QCOMPARE(backend->pageGate.waiting(), 1);

        repository.setPartnerDataSource(false);
        // The local reload completes while the backend page is held, and it publishes the one list
        // counted at the end.
        waitOrThrow(repository.getPartners(0, 20, true));
        QCOMPARE(idsOf(repository.partners()), range("l", 1, 3));

        backend->pageGate.release();
        // The released backend page arrives after the switch and is dropped with this error. The
        // list stays local and nothing more is published.
        QTRY_COMPARE(oldFailure,
                     QStringLiteral("The partner source changed while the partners were loading"));
        QCOMPARE(idsOf(repository.partners()), range("l", 1, 3));
        QCOMPARE(lists.size(), 1);
    }

    // A change that the old source answers after the source was changed is made there, but the
    // list of the new source is not touched.
    void changeAnsweredAfterSourceChange_leavesNewList()
    {
        auto local = std::make_shared<FakePartnerDataProvider>(QStringLiteral("l"), 3, true);
        auto backend = std::make_shared<FakePartnerDataProvider>(QStringLiteral("b"), 45);
        PartnerRepositoryImpl repository(local, backend);
        repository.setPartnerDataSource(true);
        waitOrThrow(repository.getPartners(0, 20, true));

        // The backend's changes wait at this gate, so the create is still pending when the source
        // switches.
        backend->changeGate = Gate(false);
        QString end;
        PartnerCreateValues late {.name = QStringLiteral("Late")};
        QCoro::Task<> lateCreate = recordEnd(repository.createPartner(std::move(late)), &end);
        QCOMPARE(backend->changeGate.waiting(), 1);
        repository.setPartnerDataSource(false);
        waitOrThrow(repository.getPartners(0, 20, true));
        // The spy is made after the local reload, so it counts only what the late create might
        // publish.
        QSignalSpy lists(&repository, &PartnerRepository::partnerListStream);
        backend->changeGate.release();
        QTRY_COMPARE(end, QStringLiteral("done"));
        // The create still reached the backend's own partners, even though its answer arrived
        // after the switch.
        QCOMPARE(backend->partners.last().name, QStringLiteral("Late"));
        QCOMPARE(idsOf(repository.partners()), range("l", 1, 3));
        QCOMPARE(lists.size(), 0);
    }

    // Signed in without a backend in this build: a clear error, not a crash.
    void signedInWithoutBackend_failsClearly()
    {
        auto local = std::make_shared<FakePartnerDataProvider>(QStringLiteral("l"), 3, true);
        // No backend source is given, so choosing it must make the first page load fail with a
        // message.
        PartnerRepositoryImpl repository(local, nullptr);
        repository.setPartnerDataSource(true);
        QCOMPARE(testsupport::failureTextOf(repository.getPartners(0, 20, true)),
                 QStringLiteral("The backend's partners are not available in this build"));
    }

    // Over the real local store: the stored partners are the list; updating an id that is not
    // stored answers "not found", stores nothing and changes nothing kept.
    void localStore_listAndUnknownUpdate()
    {
        QTemporaryDir dir;
        auto storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir.filePath(QStringLiteral("preferences.json")));
        PartnerRepositoryImpl repository(storage, nullptr);
        repository.setPartnerDataSource(false);
        PartnerCreateValues oak {.name = QStringLiteral("Oak Ltd"), .number = QStringLiteral("7")};
        const Partner first = waitOrThrow(repository.createPartner(std::move(oak)));
        // Page 3 is asked for, but the real store answers PageInfo {0, true}: its whole list comes
        // back as page 0.
        const PageInfo info = waitOrThrow(repository.getPartners(3, 20, true));
        QCOMPARE(info, (PageInfo {0, true}));
        QCOMPARE(idsOf(repository.partners()), QStringList {first.id});

        QSignalSpy lists(&repository, &PartnerRepository::partnerListStream);
        PartnerUpdateValues unknown {.id = QStringLiteral("unknown"), .name = QStringLiteral("X")};
        QCOMPARE(testsupport::failureTextOf(repository.updatePartner(std::move(unknown))),
                 QStringLiteral("Partner not found: unknown"));
        QCOMPARE(lists.size(), 0);
        // Reading the storage directly shows that the failed update stored nothing and left the
        // created partner's name as it was.
        const auto stored = waitOrThrow(storage->getPartners(0, 20));
        QCOMPARE(idsOf(stored.first), QStringList {first.id});
        QCOMPARE(stored.first.first().name, QStringLiteral("Oak Ltd"));
    }

    // The introduction marks: the anonymous flag, and a user id stored once.
    void onboarding_marks()
    {
        QTemporaryDir dir;
        auto storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir.filePath(QStringLiteral("preferences.json")));
        OnboardingRepositoryImpl repository(storage);
        QVERIFY(!waitOrThrow(storage->isAnonymousUserOnboarded()));
        waitOrThrow(repository.setAnonymousUserOnboarded());
        QVERIFY(waitOrThrow(storage->isAnonymousUserOnboarded()));
        waitOrThrow(repository.saveOnboardedUserId(QStringLiteral("u1")));
        waitOrThrow(repository.saveOnboardedUserId(QStringLiteral("u2")));
        // Saving u1 again adds no entry; the ids stay in the order they were first saved.
        waitOrThrow(repository.saveOnboardedUserId(QStringLiteral("u1")));
        QCOMPARE(waitOrThrow(storage->getOnboardedUserIds()), (QList<QString> {"u1", "u2"}));
    }
};

QTEST_MAIN(TestPartnerRepositoryImpl)
#include "tst_partner_repository_impl.moc"
