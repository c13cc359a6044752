/*
 * Tests the column configuration dialog and the cubit behind it. The cubit keeps two ordered
 * lists, measurement columns and log columns. Ticking appends a column at the end, unticking
 * removes it, and ticking a column that is already ticked leaves the list as it is. Each toggle
 * call emits stateChanged until close() is called. The dialog shows one check box per column on
 * two tabs and an error on a tab whose list is empty, and it refuses Apply while a list is empty;
 * runDialog opens it through ask(), lets a scenario act on it and returns what ask() yielded.
 */
#include "screens/measurement_series_screen/cubits/column_configuration_cubit.h"
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"
#include "support/model_values.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

using testsupport::defaultColumns;

using Result = MeasurementColumnConfigurationDialogResult;

namespace {

// The log columns handed to the dialog in every answers() scenario; scenario 0 expects them back
// in this order.
const QList<MeasurementLogColumn> defaultLogColumns {
    MeasurementLogColumn::pos,         MeasurementLogColumn::time, MeasurementLogColumn::moisture,
    MeasurementLogColumn::temperature, MeasurementLogColumn::bulk, MeasurementLogColumn::atro};

// A click on the box itself (a check box answers only on its indicator and text).
void click(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Opens the dialog through ask(), lets `act` work on it while it is open, and answers what
// ask() yielded.
template<typename Act>
std::optional<Result> runDialog(QList<MeasurementColumn> columns, QList<MeasurementLogColumn> logColumns,
                                Act act)
{
    // parent, done and answer live on this frame, and the coroutine below writes to them by
    // reference, so it must have finished before runDialog returns.
    QWidget parent;
    parent.show();
    bool done = false;
    std::optional<Result> answer;
    auto task = [&]() -> QCoro::Task<> {
        answer = co_await MeasurementColumnConfigurationDialog::ask(&parent, columns, logColumns);
        done = true;
    };
    // Calling task() runs the coroutine until ask() suspends to wait for the user. The returned
    // task object keeps the coroutine frame alive.
    auto running = task();
    // The dialog already exists here because ask() ran up to its suspension point. If it is not
    // found, the scenario cannot run and no answer is returned.
    auto *dialog = parent.findChild<MeasurementColumnConfigurationDialog *>();
    if (!dialog) {
        return std::nullopt;
    }
    act(dialog);
    // Waits up to five seconds for the answer once act has applied or cancelled.
    if (!QTest::qWaitFor([&] { return done; }, 5000)) {
        // Still open: close it so that the waiting task ends before its frame goes.
        qWarning("dialog still open");
        dialog->reject();
        (void)QTest::qWaitFor([&] { return done; }, 5000);
    }
    // Holds the Result after Apply, and nullopt after Cancel or the fallback reject.
    return answer;
}

} // namespace

// Lets std::optional<Result> be used as a QTest data column.
Q_DECLARE_METATYPE(std::optional<Result>)

class TestMeasurementColumnConfigurationDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starting from serialNumber and start: partner and avgBulk are appended, serialNumber is
    // removed, and the second partner tick changes nothing, giving start, partner, avgBulk. After
    // close(), a further toggle emits no state change.
    void cubit_keepsTheOrderOfTicking()
    {
        ColumnConfigurationCubit cubit({MeasurementColumn::serialNumber, MeasurementColumn::start},
                                       {MeasurementLogColumn::pos});
        QSignalSpy states(&cubit, &StateHolder::stateChanged);
        cubit.toggleColumn(MeasurementColumn::partner, true);
        cubit.toggleColumn(MeasurementColumn::avgBulk, true);
        cubit.toggleColumn(MeasurementColumn::serialNumber, false);
        cubit.toggleColumn(MeasurementColumn::partner, true); // ticked twice: still once
        cubit.toggleLogColumn(MeasurementLogColumn::atro, true);
        cubit.toggleLogColumn(MeasurementLogColumn::pos, false);
        QCOMPARE(cubit.state().selectedColumns,
                 (QList<MeasurementColumn> {MeasurementColumn::start, MeasurementColumn::partner,
                                            MeasurementColumn::avgBulk}));
        QCOMPARE(cubit.state().selectedLogColumns, QList<MeasurementLogColumn> {MeasurementLogColumn::atro});
        // Six toggle calls give six emissions, so even the repeated partner tick, which left the
        // list unchanged, emitted.
        QCOMPARE(states.count(), 6);
        cubit.close();
        cubit.toggleColumn(MeasurementColumn::end, true);
        QCOMPARE(states.count(), 6);
    }

    // Every enum value gets a box, checked exactly when it is in defaultColumns. The first tab is
    // current and neither error is shown.
    void dialog_showsEveryColumnTickedAsGiven()
    {
        ColumnConfigurationCubit cubit(defaultColumns, {MeasurementLogColumn::time});
        MeasurementColumnConfigurationDialog dialog(&cubit);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Show columns"));
        QCOMPARE(dialog.tabs()->count(), 2);
        QCOMPARE(dialog.tabs()->currentIndex(), 0);
        QCOMPARE(dialog.tabs()->tabText(0), QStringLiteral("Columns of measurements"));
        QCOMPARE(dialog.tabs()->tabText(1), QStringLiteral("Columns of logs"));
        for (MeasurementColumn c : enumValues<MeasurementColumn>()) {
            QVERIFY(dialog.columnBox(c));
            QCOMPARE(dialog.columnBox(c)->isChecked(), defaultColumns.contains(c));
        }
        QCOMPARE(dialog.columnBox(MeasurementColumn::avgAtro)->text(),
                 QStringLiteral("Average atro/heating value"));
        QCOMPARE(dialog.logColumnBox(MeasurementLogColumn::time)->isChecked(), true);
        QCOMPARE(dialog.logColumnBox(MeasurementLogColumn::pos)->isChecked(), false);
        QCOMPARE(dialog.logColumnBox(MeasurementLogColumn::atro)->text(),
                 QStringLiteral("Atro/Heating value"));
        QVERIFY(dialog.columnsError()->isHidden());
        QVERIFY(dialog.logColumnsError()->isHidden());
    }

    // The scenario number picks a branch in answers(); the expected value is the Result, or none
    // for a cancel.
    void answers_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<std::optional<Result>>("expected");

        QTest::newRow("apply unchanged")
            << 0 << std::optional<Result>(Result {defaultColumns, defaultLogColumns});
        // serialNumber is unticked, then partner and end are ticked and land at the end in click
        // order. bulk is clicked twice: the first click removes it, the second appends it after
        // atro.
        QTest::newRow("ticked columns at the end, in the order ticked")
            << 1
            << std::optional<Result>(
                   Result {{MeasurementColumn::additionalData, MeasurementColumn::start,
                            MeasurementColumn::logCount, MeasurementColumn::partner, MeasurementColumn::end},
                           {MeasurementLogColumn::pos, MeasurementLogColumn::time,
                            MeasurementLogColumn::moisture, MeasurementLogColumn::temperature,
                            MeasurementLogColumn::atro, MeasurementLogColumn::bulk}});
        // Cancel after a toggle discards that toggle.
        QTest::newRow("cancel after toggles") << 2 << std::optional<Result>();
        // Scenario 3 unticks all six log columns, tries Apply, then ticks time, so the answer has
        // the untouched measurement columns and only time.
        QTest::newRow("no log columns: apply waits until one is ticked")
            << 3 << std::optional<Result>(Result {defaultColumns, {MeasurementLogColumn::time}});
    }

    void answers()
    {
        QFETCH(int, scenario);
        QFETCH(std::optional<Result>, expected);

        const auto answer
            = runDialog(defaultColumns, defaultLogColumns, [&](MeasurementColumnConfigurationDialog *d) {
                  switch (scenario) {
                  case 0:
                      break;
                  case 1:
                      click(d->columnBox(MeasurementColumn::partner));
                      click(d->columnBox(MeasurementColumn::serialNumber));
                      click(d->columnBox(MeasurementColumn::end));
                      d->tabs()->setCurrentIndex(1);
                      click(d->logColumnBox(MeasurementLogColumn::bulk));
                      click(d->logColumnBox(MeasurementLogColumn::bulk));
                      break;
                  case 2:
                      click(d->columnBox(MeasurementColumn::partner));
                      QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
                      // Returns before the shared Apply click below, since Cancel has already
                      // closed the dialog.
                      return;
                  case 3: {
                      d->tabs()->setCurrentIndex(1);
                      for (MeasurementLogColumn c : defaultLogColumns) {
                          click(d->logColumnBox(c));
                      }
                      // The error stands on the log page only; Apply leaves the dialog open.
                      QVERIFY(!d->logColumnsError()->isHidden());
                      QCOMPARE(d->logColumnsError()->text(),
                               QStringLiteral("At least one column has to be selected."));
                      QVERIFY(d->columnsError()->isHidden());
                      QTest::mouseClick(d->applyButton(), Qt::LeftButton);
                      // Lets the click's events run before checking that the dialog stayed open.
                      QCoreApplication::processEvents();
                      QVERIFY(d->isVisible());
                      // result() stays empty while Apply is refused.
                      QVERIFY(!d->result());
                      click(d->logColumnBox(MeasurementLogColumn::time));
                      QVERIFY(d->logColumnsError()->isHidden());
                      break;
                  }
                  }
                  // Scenarios 0, 1 and 3 all end with this Apply.
                  QTest::mouseClick(d->applyButton(), Qt::LeftButton);
              });
        QCOMPARE(answer, expected);
    }

    // With only sensor ticked, unticking it empties the measurement list. The error then shows on
    // the first tab only, and Apply keeps the dialog open with no result.
    void noMeasurementColumns_errorOnFirstPageOnly()
    {
        ColumnConfigurationCubit cubit({MeasurementColumn::sensor}, defaultLogColumns);
        // Built directly on a cubit rather than through ask(), so the cubit's state can be read
        // after the click.
        MeasurementColumnConfigurationDialog dialog(&cubit);
        dialog.show();
        click(dialog.columnBox(MeasurementColumn::sensor));
        QCOMPARE(cubit.state().selectedColumns, QList<MeasurementColumn>());
        QVERIFY(!dialog.columnsError()->isHidden());
        QVERIFY(dialog.logColumnsError()->isHidden());
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), std::optional<Result>());
    }
};

QTEST_MAIN(TestMeasurementColumnConfigurationDialog)
#include "tst_measurement_column_configuration_dialog.moc"
