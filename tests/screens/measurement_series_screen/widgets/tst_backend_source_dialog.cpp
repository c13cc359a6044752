// The cloud source dialog and its state holder over a repository whose page and deletion
// answers the test releases one by one.
#include "data/fakes/gate.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "widgets/confirmation_dialog.h"

#include "trovix_api/model/serializers.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <deque>

namespace api = trovix::api;

namespace {

// Pages of `total` series, 20 a page; page n holds series "s<n*20>" onwards.
class PagedRepository : public FakeMeasurementSeriesRepository
{
public:
    int total = 45;
    QList<int> askedPages;
    Gate pageGate {true};
    Gate deleteGate {true};
    bool failPages = false;
    bool failDelete = false;
    QStringList deleted;

    QCoro::Task<api::PageMeasurementSeries> getMeasurementSeriesPage(int page, int size) override
    {
        askedPages.append(page);
        const bool fail = failPages;
        const int count = total;
        co_await pageGate.wait();
        if (fail) {
            throw std::runtime_error("HttpException: The answer has the status 500");
        }
        co_return pageOf(page, size, count);
    }
    QCoro::Task<> deleteMeasurementSeries(QString id) override
    {
        const bool fail = failDelete;
        co_await deleteGate.wait();
        if (fail) {
            throw std::runtime_error("HttpException: The answer has the status 500");
        }
        deleted.append(id);
    }

    static api::PageMeasurementSeries pageOf(int page, int size, int count)
    {
        QString content;
        for (int i = page * size; i < std::min(count, (page + 1) * size); ++i) {
            if (!content.isEmpty()) {
                content += QLatin1Char(',');
            }
            content
                += QStringLiteral(
                       R"({"id":"s%1","name":"Series %1","userId":"u","createdOn":"2024-03-05T07:08:09.010Z"})")
                       .arg(i);
        }
        const bool last = (page + 1) * size >= count;
        const QString json = QStringLiteral(R"({"totalElements":%1,"content":[%2],"number":%3,"last":%4})")
                                 .arg(count)
                                 .arg(content)
                                 .arg(page)
                                 .arg(last ? "true" : "false");
        return api::Serializers::fromJsonText<api::PageMeasurementSeries>(json.toStdString());
    }
};

QStringList idsOf(const BackendSourceState &state)
{
    QStringList ids;
    for (const api::MeasurementSeries &series : state.measurementSeriesList) {
        ids.append(series.id());
    }
    return ids;
}

} // namespace

class BackendSourceDialogTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<PagedRepository> repository;

private Q_SLOTS:
    void init() { repository = std::make_shared<PagedRepository>(); }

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
        QCOMPARE(repository->pageGate.waiting(), 2);
        repository->pageGate.setOpen(true);
        QTRY_COMPARE(cubit.state().backendSourceFetchStatus, BackendSourceFetchStatus::loaded);
        QTest::qWait(20);
        QCOMPARE(idsOf(cubit.state()), (QStringList {"s0", "s1", "s2"}));
        QCOMPARE(cubit.state().pageInfo, (PageInfo {-1, true}));
    }

    // A slow first page answered after a newer one never overwrites it.
    void cubit_supersededFirstPage_isDropped()
    {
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
        QVERIFY(bar->value() > 0);

        QListWidgetItem *item = dialog->seriesList()->item(21);
        QTest::mouseClick(dialog->seriesList()->viewport(), Qt::LeftButton, {},
                          dialog->seriesList()->visualItemRect(item).center());
        QVERIFY(dialog->result());
        QCOMPARE(dialog->result()->id(), QStringLiteral("s21"));
        delete dialog;
    }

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
        repository->deleteGate.setOpen(false);
        // Enter in the question deletes nothing: its default button is Cancel.
        dialog->deleteButtonOf(0)->click();
        QPointer<ConfirmationDialog> confirmation;
        QTRY_VERIFY((confirmation = dialog->findChild<ConfirmationDialog *>()) && confirmation->isVisible());
        QTest::keyClick(confirmation->focusWidget() ? confirmation->focusWidget() : confirmation.data(),
                        Qt::Key_Return);
        QTRY_VERIFY(!confirmation);
        QVERIFY(repository->deleted.isEmpty());
        QVERIFY(!dialog->rowIsBusy(0));
        dialog->deleteButtonOf(0)->click();
        QTRY_VERIFY((confirmation = dialog->findChild<ConfirmationDialog *>()) && confirmation->isVisible());
        confirmation->confirmButton()->click();
        QTRY_VERIFY(dialog->rowIsBusy(0));
        repository->deleteGate.setOpen(true);
        QTRY_COMPARE(dialog->content(), BackendSourceDialog::Content::empty);
        QCOMPARE(repository->deleted, QStringList {"s0"});
        QVERIFY(dialog->deleteErrorLabel()->isHidden());
        delete dialog;
    }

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

QTEST_MAIN(BackendSourceDialogTest)
#include "tst_backend_source_dialog.moc"
