// The cloud source dialog and its state holder over a repository whose page and deletion
// answers the test releases one by one, and over the real repository and bridge against the
// local backend fixture.
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/gate.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "support/backend_bridge_support.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"

#include "trovix_api/model/serializers.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <deque>

namespace api = trovix::api;

namespace {

// Pages of `total` series, 20 a page; page n holds series "s<n*20>" onwards.
class PagedRepository : public FakeMeasurementSeriesRepository
{
public:
    // Read once per page request and copied before the gate wait, so changing it while a request
    // is held affects only requests made afterwards; the refresh test depends on this, with the
    // held next page still built from 45 series and the refresh built from 3.
    int total = 45;
    // Filled before the gate wait, so requests still held at a closed gate are already listed, in
    // the order they were asked.
    QList<int> askedPages;
    // Both gates start open; a test closes one to hold every later call at its wait and opens it
    // again, or releases it, to let the held calls finish.
    Gate pageGate {true};
    Gate deleteGate {true};
    // Sampled at call time, before the wait, just like total: a flag set while a request is held
    // changes only later requests, which is how the superseded-page test gets one good answer and
    // one failure.
    bool failPages = false;
    bool failDelete = false;
    QStringList deleted;

    // Records the page, takes copies of the failure flag and the series count, waits at the page
    // gate, then either throws or answers with a page built by pageOf.
    QCoro::Task<api::PageMeasurementSeries> getMeasurementSeriesPage(int page, int size) override
    {
        askedPages.append(page);
        const bool fail = failPages;
        const int count = total;
        co_await pageGate.wait();
        if (fail) {
            // The cubit only ever sees a std::runtime_error carrying this text; no HTTP status
            // object is involved.
            throw std::runtime_error("HttpException: The answer has the status 500");
        }
        co_return pageOf(page, size, count);
    }
    // An id reaches deleted only after the gate opens and only when the call succeeds, so deleted
    // stays empty both while a deletion is held and when it fails.
    QCoro::Task<> deleteMeasurementSeries(QString id) override
    {
        const bool fail = failDelete;
        co_await deleteGate.wait();
        if (fail) {
            throw std::runtime_error("HttpException: The answer has the status 500");
        }
        deleted.append(id);
    }

    // Builds the page as JSON text and reads it with the API serializers, so the cubit gets a
    // model made the same way a backend answer is; for example page 2, size 20, count 45 holds s40
    // to s44 and is last, because 60 >= 45.
    static api::PageMeasurementSeries pageOf(int page, int size, int count)
    {
        QString content;
        // The upper bound is clipped to count, so a page past the end, or any page with count 0,
        // gets an empty content array.
        for (int i = page * size; i < std::min(count, (page + 1) * size); ++i) {
            // The comma is written only between entries, which keeps the array valid JSON for one
            // entry and for none.
            if (!content.isEmpty()) {
                content += QLatin1Char(',');
            }
            content
                += QStringLiteral(
                       R"({"id":"s%1","name":"Series %1","userId":"u","createdOn":"2024-03-05T07:08:09.010Z"})")
                       .arg(i);
        }
        // Last as soon as this page reaches or passes count: with count 40, page 1 ends at 40 and
        // is last, so no empty third page is ever offered.
        const bool last = (page + 1) * size >= count;
        const QString json = QStringLiteral(R"({"totalElements":%1,"content":[%2],"number":%3,"last":%4})")
                                 .arg(count)
                                 .arg(content)
                                 .arg(page)
                                 .arg(last ? "true" : "false");
        return api::Serializers::fromJsonText<api::PageMeasurementSeries>(json.toStdString());
    }
};

// Ids in list order, which lets tests compare both the content and the order of the cubit's list.
QStringList idsOf(const BackendSourceState &state)
{
    QStringList ids;
    for (const api::MeasurementSeries &series : state.measurementSeriesList) {
        ids.append(series.id());
    }
    return ids;
}

// The names the dialog's rows show, top to bottom.
QStringList rowNames(const BackendSourceDialog &dialog)
{
    QStringList names;
    const QListWidget *list = dialog.seriesList();
    for (int i = 0; i < list->count(); ++i) {
        // Each row is an item widget; a missing widget or a missing "seriesName" label turns into
        // "<no row>", so a broken row fails the name comparison instead of crashing the test.
        const QWidget *row = list->itemWidget(list->item(i));
        const auto *name = row ? row->findChild<QLabel *>(QStringLiteral("seriesName")) : nullptr;
        names.append(name ? name->text() : QStringLiteral("<no row>"));
    }
    return names;
}

// Confirms the deletion of the series in `row` and waits until its row is gone.
bool deleteRow(BackendSourceDialog &dialog, int row)
{
    // Counted before the click so that the final wait can check that exactly one row went away.
    const int before = dialog.seriesList()->count();
    QToolButton *button = dialog.deleteButtonOf(row);
    if (!button) {
        return false;
    }
    button->click();
    ConfirmationDialog *confirmation = nullptr;
    // Waits for a visible ConfirmationDialog child, taking the last visible one found; returns
    // false if none shows up within qWaitFor's default timeout.
    if (!QTest::qWaitFor([&] {
            for (ConfirmationDialog *shown : dialog.findChildren<ConfirmationDialog *>()) {
                if (shown->isVisible()) {
                    confirmation = shown;
                }
            }
            return confirmation != nullptr;
        })) {
        return false;
    }
    confirmation->confirmButton()->click();
    // The success status alone is not enough, because the rows may not be rebuilt yet; the count
    // check makes sure the row has really been removed.
    return QTest::qWaitFor([&] {
        return dialog.cubit()->state().measurementSeriesDeleteStatus == MeasurementSeriesDeleteStatus::success
            && dialog.seriesList()->count() == before - 1;
    });
}

// Scrolls to the end of the list until the last page has arrived and the rows stay as they are.
bool scrollToTheEnd(BackendSourceDialog &dialog)
{
    // Each poll moves the bar to its current maximum; each page that arrives raises that maximum,
    // so the repeated moves keep asking for further pages until the state is last, loaded, and the
    // row count matches the list.
    QScrollBar *bar = dialog.seriesList()->verticalScrollBar();
    return QTest::qWaitFor(
        [&] {
            bar->setValue(bar->maximum());
            const BackendSourceState &state = dialog.cubit()->state();
            return state.pageInfo.last && state.backendSourceFetchStatus == BackendSourceFetchStatus::loaded
                && dialog.seriesList()->count() == state.measurementSeriesList.size();
        },
        10000);
}

} // namespace

class BackendSourceDialogTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<PagedRepository> repository;
    // Started lazily by the first over-backend test that runs, then reset and seeded at the start
    // of each such test.
    testsupport::BackendFixture fixture;
    // Holds the preferences file for the real storage provider built in backendRepository.
    QTemporaryDir storeDir;
    // Collects every Logger line from initTestCase onwards; init clears it before each test.
    QStringList logLines;

    // The real repository and bridge, signed in as the administrator of the tenant that starts
    // without series.
    std::shared_ptr<MeasurementSeriesRepositoryImpl> backendRepository()
    {
        // Preferences storage with a fake credential store, plus a backend data provider whose
        // fixture API is signed in as globexAdmin.
        auto storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), storeDir.filePath(QStringLiteral("preferences.json")));
        return std::make_shared<MeasurementSeriesRepositoryImpl>(
            storage,
            std::make_shared<BackendDataProviderImpl>(testsupport::fixtureApi(
                fixture, QString::fromLatin1(testsupport::BackendFixture::globexAdmin.login))));
    }

    // The names of the backend's series, newest first.
    QStringList namesAtBackend()
    {
        // Reads page 0 with size 100, sorted by createdOn descending, in a single request; the
        // list comes back in the order the dialog is expected to show.
        const auto api = testsupport::fixtureApi(
            fixture, QString::fromLatin1(testsupport::BackendFixture::globexAdmin.login));
        const auto page = waitOrThrow(api->getMeasurementSeriesApi().getMeasurementSeries(
            0, 100, QStringList {QStringLiteral("createdOn,desc")}));
        QStringList names;
        for (const api::MeasurementSeries &series : *page.data->content()) {
            names.append(series.name());
        }
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Routes log lines into logLines so tests can search them; cleanupTestCase sets an empty
        // sink again.
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    void cleanupTestCase() { Logger::setSink({}); }
    void init()
    {
        // A new repository for every test, so gate states, failure flags and recorded calls never
        // carry over from one test to the next.
        repository = std::make_shared<PagedRepository>();
        logLines.clear();
    }

    // 45 series at 20 a page take pages 0, 1 and 2 (20 + 20 + 5). The state holds {1, false} after
    // the first page and {-1, true} after the third; a further next-page call asks nothing, so
    // askedPages stays {0, 1, 2}.
    void cubit_pagesAppendUntilTheLast()
    {
        BackendSourceCubit cubit(repository);
        QCoro::waitFor(cubit.fetchAndSet());
        QCOMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::loaded);
        QCOMPARE(cubit.state().pageInfo, (PageInfo {1, false}));
        QCoro::waitFor(cubit.fetchAndSetNextPage());
        QCoro::waitFor(cubit.fetchAndSetNextPage());
        QCOMPARE(cubit.state().measurementSeriesList.size(), 45);
        QCOMPARE(cubit.state().pageInfo, (PageInfo {-1, true}));
        QCoro::waitFor(cubit.fetchAndSetNextPage());
        QCOMPARE(repository->askedPages, (QList<int> {0, 1, 2}));
        QCOMPARE(idsOf(cubit.state()).at(44), QStringLiteral("s44"));
    }

    // With the gate closed, the next page stays loadingNext; a second next-page call during that
    // time adds no request, and once the gate opens exactly one page has been added, giving 40
    // series.
    void cubit_nextPageWhileLoading_asksNothing()
    {
        BackendSourceCubit cubit(repository);
        QCoro::waitFor(cubit.fetchAndSet());
        repository->pageGate.setOpen(false);
        runDetached(cubit.fetchAndSetNextPage());
        QCOMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::loadingNext);
        runDetached(cubit.fetchAndSetNextPage());
        QCOMPARE(repository->askedPages, (QList<int> {0, 1}));
        repository->pageGate.setOpen(true);
        QTRY_COMPARE(cubit.state().measurementSeriesList.size(), 40);
    }

    // A refresh while a next page loads: the late page belongs to the old list and is dropped.
    void cubit_refreshDuringNextPage_dropsTheLatePage()
    {
        BackendSourceCubit cubit(repository);
        QCoro::waitFor(cubit.fetchAndSet());
        repository->pageGate.setOpen(false);
        runDetached(cubit.fetchAndSetNextPage());
        repository->total = 3;
        runDetached(cubit.fetchAndSet());
        // Two waiting calls show that the old next page and the refresh are held at the same time,
        // before either can answer.
        QCOMPARE(repository->pageGate.waiting(), 2);
        repository->pageGate.setOpen(true);
        QTRY_COMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::loaded);
        // The extra wait gives a late page time to arrive; if it were appended, s20 to s39 would
        // follow s0 to s2.
        QTest::qWait(20);
        QCOMPARE(idsOf(cubit.state()), (QStringList {"s0", "s1", "s2"}));
        QCOMPARE(cubit.state().pageInfo, (PageInfo {-1, true}));
    }

    // A slow first page answered after a newer one never overwrites it.
    void cubit_supersededFirstPage_isDropped()
    {
        // The first fetch took its snapshot while failPages was false, the second while it was
        // true; after both are let through, the state must stay error with an empty list, so the
        // older successful answer is never applied.
        BackendSourceCubit cubit(repository);
        repository->pageGate.setOpen(false);
        runDetached(cubit.fetchAndSet());
        repository->failPages = true;
        runDetached(cubit.fetchAndSet());
        repository->pageGate.release();
        QTRY_COMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::error);
        QTest::qWait(20);
        QCOMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::error);
        QVERIFY(cubit.state().measurementSeriesList.isEmpty());
    }

    // A failed next page keeps the first 20 rows and sets errorNext, and the next call asks that
    // page again and reaches 40. A failed deletion sets the error status, clears the id being
    // deleted and leaves all 40 rows in place.
    void cubit_failures()
    {
        BackendSourceCubit cubit(repository);
        QCoro::waitFor(cubit.fetchAndSet());
        repository->failPages = true;
        QCoro::waitFor(cubit.fetchAndSetNextPage());
        QCOMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::errorNext);
        QCOMPARE(cubit.state().measurementSeriesList.size(), 20);
        repository->failPages = false;
        QCoro::waitFor(cubit.fetchAndSetNextPage());
        QCOMPARE(cubit.state().measurementSeriesList.size(), 40);

        repository->failDelete = true;
        QCoro::waitFor(cubit.deleteMeasurementSeries(QStringLiteral("s3")));
        QCOMPARE(cubit.state().measurementSeriesDeleteStatus, MeasurementSeriesDeleteStatus::error);
        QCOMPARE(cubit.state().measurementSeriesIdToDelete, std::nullopt);
        QCOMPARE(cubit.state().measurementSeriesList.size(), 40);
    }

    // Only page 0 is loaded on open; 150 px above the end asks nothing, while 100 px above the end
    // asks page 1. The maximum above 200 makes sure both offsets lie inside the list.
    void dialog_firstPageScrollingAndTap()
    {
        auto *dialog = new BackendSourceDialog(new BackendSourceCubit(repository));
        dialog->show();
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::list);
        QCOMPARE(dialog->seriesList()->count(), 20);
        QCOMPARE(repository->askedPages, (QList<int> {0}));
        QScrollBar *bar = dialog->seriesList()->verticalScrollBar();
        QVERIFY(bar->maximum() > 200);
        bar->setValue(bar->maximum() - 150);
        QTest::qWait(20);
        QCOMPARE(repository->askedPages, (QList<int> {0}));
        bar->setValue(bar->maximum() - 100);
        QTRY_COMPARE(dialog->seriesList()->count(), 40);
        QCOMPARE(repository->askedPages, (QList<int> {0, 1}));
        // After page 1 is appended, the scroll position has not jumped back to the top.
        QVERIFY(bar->value() > 0);

        // Row 21 sits on the second page, so clicking it picks s21 as the dialog's result.
        QListWidgetItem *item = dialog->seriesList()->item(21);
        QTest::mouseClick(dialog->seriesList()->viewport(), Qt::LeftButton, {},
                          dialog->seriesList()->visualItemRect(item).center());
        QVERIFY(dialog->result());
        QCOMPARE(dialog->result()->id(), QStringLiteral("s21"));
        delete dialog;
    }

    // The keyboard reaches a row with Tab and the arrows; Enter, the keypad's Enter and Space
    // load it as a click does, and Enter never falls through to the dialog's Cancel.
    void dialog_keysOnARow_loadIt_data()
    {
        // Stored as ints and cast back inside the test; keypad Enter is sent with KeypadModifier,
        // which is how keypad keys arrive.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
    void dialog_keysOnARow_loadIt()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Five series fit in a single page; Home followed by two Downs makes row 2 current, so
        // every key must choose s2 and hide the dialog.
        repository->total = 5;
        auto *dialog = new BackendSourceDialog(new BackendSourceCubit(repository));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_COMPARE(dialog->seriesList()->count(), 5);
        QListWidget *list = dialog->seriesList();
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 2);
        QTest::keyClick(list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(dialog->result().has_value(), true);
        QCOMPARE(dialog->result()->id(), QStringLiteral("s2"));
        QVERIFY(!dialog->isVisible());
        delete dialog;
    }

    // Goes from the error content through Retry with no series to the empty content, then through
    // Refresh to two rows; Cancel then leaves no result.
    void dialog_errorRetryAndEmpty()
    {
        repository->failPages = true;
        auto *dialog = new BackendSourceDialog(new BackendSourceCubit(repository));
        dialog->show();
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::error);
        repository->failPages = false;
        repository->total = 0;
        dialog->retryButton()->click();
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::empty);
        repository->total = 2;
        dialog->refreshButton()->click();
        QTRY_COMPARE(dialog->seriesList()->count(), 2);
        dialog->cancelButton()->click();
        QVERIFY(!dialog->result());
        delete dialog;
    }

    void dialog_deletionConfirmedShowsBusyRowThenRemovesIt()
    {
        repository->total = 1;
        auto *dialog = new BackendSourceDialog(new BackendSourceCubit(repository));
        dialog->show();
        QTRY_COMPARE(dialog->seriesList()->count(), 1);
        // Holds the deletion so the busy state of the row can be seen before it finishes.
        repository->deleteGate.setOpen(false);
        // Enter in the question deletes nothing: its default button is Cancel.
        dialog->deleteButtonOf(0)->click();
        // A QPointer becomes null once the confirmation is destroyed, which is what the
        // QTRY_VERIFY(!confirmation) below waits for.
        QPointer<ConfirmationDialog> confirmation;
        QTRY_VERIFY((confirmation = dialog->findChild<ConfirmationDialog *>()) && confirmation->isVisible());
        // The key goes to the focused widget inside the question if there is one, otherwise to the
        // question itself.
        QTest::keyClick(confirmation->focusWidget() ? confirmation->focusWidget() : confirmation.data(),
                        Qt::Key_Return);
        QTRY_VERIFY(!confirmation);
        QVERIFY(repository->deleted.isEmpty());
        QVERIFY(!dialog->rowIsBusy(0));
        dialog->deleteButtonOf(0)->click();
        QTRY_VERIFY((confirmation = dialog->findChild<ConfirmationDialog *>()) && confirmation->isVisible());
        confirmation->confirmButton()->click();
        // After confirming, the row shows as busy while the deletion is held at the gate.
        QTRY_VERIFY(dialog->rowIsBusy(0));
        repository->deleteGate.setOpen(true);
        // With its only series deleted, the dialog switches to the empty content, and the error
        // line stays hidden.
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::empty);
        QCOMPARE(repository->deleted, QStringList {"s0"});
        QVERIFY(dialog->deleteErrorLabel()->isHidden());
        delete dialog;
    }

    // 45 series in the backend: a deletion on the first page (while later pages are still to
    // come) and one on the last; scrolled to the end, every remaining series is listed once, in
    // the backend's order.
    void overBackend_deletionsOnFirstAndLastPage_listEverySeriesOnce()
    {
        // The fixture is started once, by whichever over-backend test runs first; the later tests
        // only reset it.
        if (!fixture.isRunning()) {
            TROVIX_START_BACKEND_FIXTURE(fixture);
        }
        QVERIFY(fixture.reset());
        QCOMPARE(fixture.seed({{"tenant", "globex"}, {"series", 45}}).value(QLatin1String("series")).toInt(),
                 45);
        auto *dialog = new BackendSourceDialog(new BackendSourceCubit(backendRepository()));
        dialog->show();
        QTRY_COMPARE(dialog->seriesList()->count(), 20);
        // Newest first, so rows 0, 1 and 2 are "Generated series 45", 44 and 43; deleting row 2
        // removes series 43.
        QCOMPARE(rowNames(*dialog).first(), QStringLiteral("Generated series 45"));

        QVERIFY(deleteRow(*dialog, 2));
        QVERIFY(scrollToTheEnd(*dialog));
        QCOMPARE(dialog->seriesList()->count(), 44);
        // 44 rows remain, so row 43 is the oldest one, "Generated series 1"; after that, row 30 is
        // removed as well, leaving 42.
        QVERIFY(deleteRow(*dialog, 43));
        QVERIFY(deleteRow(*dialog, 30));
        QVERIFY(scrollToTheEnd(*dialog));

        const QStringList listed = rowNames(*dialog);
        QCOMPARE(listed, namesAtBackend());
        QCOMPARE(listed.size(), 42);
        // A set of the same size as the list proves that no series is listed twice.
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()).size(), 42);
        QVERIFY(!listed.contains(QStringLiteral("Generated series 43")));
        QVERIFY(!listed.contains(QStringLiteral("Generated series 1")));
        delete dialog;
    }

    // A deletion that ends while the next page is on its way: that page is asked again by the
    // numbering after the deletion, so the series that moved up onto the first page is listed.
    void overBackend_deletionDuringNextPage_skipsNoSeries()
    {
        if (!fixture.isRunning()) {
            TROVIX_START_BACKEND_FIXTURE(fixture);
        }
        QVERIFY(fixture.reset());
        fixture.seed({{"tenant", "globex"}, {"series", 45}});
        BackendSourceCubit cubit(backendRepository());
        QCoro::waitFor(cubit.fetchAndSet());
        QCOMPARE(cubit.state().measurementSeriesList.size(), 20);
        // Asks the fixture to hold one GET of the series path for 1500 ms, so the next-page
        // request is still on its way when the deletion of the first listed series finishes.
        QVERIFY(fixture.setSwitch(
            {{"method", "GET"}, {"path", "/api/v1/measurement-series"}, {"delayMs", 1500}, {"times", 1}}));
        runDetached(cubit.fetchAndSetNextPage());
        QCoro::waitFor(cubit.deleteMeasurementSeries(cubit.state().measurementSeriesList[0].id()));
        QTRY_COMPARE_WITH_TIMEOUT(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::loaded,
                                  10000);
        // Bounded at five further pages, so a cubit that never reaches the last page fails the
        // check below instead of looping forever.
        for (int pages = 0; pages < 5 && !cubit.state().pageInfo.last; ++pages) {
            QCoro::waitFor(cubit.fetchAndSetNextPage());
        }
        QCOMPARE(cubit.state().pageInfo.last, true);
        QStringList names;
        for (const api::MeasurementSeries &series : cubit.state().measurementSeriesList) {
            names.append(series.name());
        }
        QCOMPARE(names, namesAtBackend());
    }

    // An answer that cannot be read: the log line names the field that failed.
    void overBackend_unreadablePage_logLineNamesTheField()
    {
        if (!fixture.isRunning()) {
            TROVIX_START_BACKEND_FIXTURE(fixture);
        }
        QVERIFY(fixture.reset());
        fixture.seed({{"tenant", "globex"}, {"series", 3}});
        // The fixture answers the series request with a body that has no "name" field.
        QVERIFY(fixture.setSwitch({{"method", "GET"},
                                   {"path", "/api/v1/measurement-series"},
                                   {"body", "missingField"},
                                   {"field", "name"}}));
        BackendSourceCubit cubit(backendRepository());
        QCoro::waitFor(cubit.fetchAndSet());
        QCOMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::error);
        const QStringList lines
            = logLines.filter(QStringLiteral("Error while loading measurement series page, error: "));
        QCOMPARE(lines.size(), 1);
        // On failure, VERIFY2 prints the log line, and the check asks for both the quoted type
        // name and the quoted field name.
        QVERIFY2(lines[0].contains(QStringLiteral("\"MeasurementSeries\""))
                     && lines[0].contains(QStringLiteral("\"name\"")),
                 qPrintable(lines[0]));
    }

    // The deletion fails, so the error line must become visible while both rows stay in the list.
    void dialog_failedDeletionShowsTheErrorLine()
    {
        repository->total = 2;
        repository->failDelete = true;
        auto *dialog = new BackendSourceDialog(new BackendSourceCubit(repository));
        dialog->show();
        QTRY_COMPARE(dialog->seriesList()->count(), 2);
        dialog->deleteButtonOf(1)->click();
        ConfirmationDialog *confirmation = nullptr;
        QTRY_VERIFY((confirmation = dialog->findChild<ConfirmationDialog *>()) && confirmation->isVisible());
        confirmation->confirmButton()->click();
        QTRY_VERIFY(!dialog->deleteErrorLabel()->isHidden());
        QCOMPARE(dialog->seriesList()->count(), 2);
        delete dialog;
    }
};

// The moc include is needed because the Q_OBJECT test class is declared inside this .cpp file.
QTEST_MAIN(BackendSourceDialogTest)
#include "tst_backend_source_dialog.moc"
