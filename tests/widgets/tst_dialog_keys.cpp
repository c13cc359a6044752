// Every dialog answers the keyboard the same way: Enter presses its main button (Cancel in the
// question before a deletion), Escape cancels, and its first input has the focus as soon as it
// opens.
#include "screens/measurement_log_chart_screen/widgets/chart_axes_configuration_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "util/detached_task.h"
#include "widgets/confirmation_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// deletion uses the same confirmation dialog as confirmation, opened as
// ConfirmationKind::deletion.
enum class Kind { confirmation, deletion, upload, columns, axes };
enum class Key { enter, escape };

// The describe overloads turn each dialog's result into the text the data rows expect, "none" for
// an empty optional.
QString describe(std::optional<bool> a)
{
    return a ? (*a ? QStringLiteral("confirmed") : QStringLiteral("declined")) : QStringLiteral("none");
}
QString describe(std::optional<QString> a)
{
    return a.value_or(QStringLiteral("none"));
}
QString describe(std::optional<MeasurementColumnConfigurationDialogResult> a)
{
    // The counts of selected columns and of selected log columns.
    return a
        ? QStringLiteral("columns %1/%2").arg(a->selectedColumns.size()).arg(a->selectedLogColumns.size())
        : QStringLiteral("none");
}
QString describe(std::optional<AxesConfiguration> a)
{
    // The left axis as a number, then the right axis as a number or -1 when there is none.
    return a ? QStringLiteral("axes %1/%2").arg(int(a->leftAxis)).arg(a->rightAxis ? int(*a->rightAxis) : -1)
             : QStringLiteral("none");
}

// Each helper awaits its dialog and writes the description into out; shared ownership keeps the
// string alive for both the test and the coroutine, whichever of them ends last.
QCoro::Task<> askConfirmation(QWidget *parent, QString title, QString text, ConfirmationKind kind,
                              std::shared_ptr<QString> out)
{
    *out = describe(co_await ConfirmationDialog::ask(parent, title, text, std::nullopt, kind));
}
QCoro::Task<> askUploadName(QWidget *parent, MeasurementSeries series, std::shared_ptr<QString> out)
{
    *out = describe(co_await BackendUploadDialog::ask(parent, series));
}
QCoro::Task<> askColumns(QWidget *parent, QList<MeasurementColumn> columns,
                         QList<MeasurementLogColumn> logColumns, std::shared_ptr<QString> out)
{
    *out = describe(co_await MeasurementColumnConfigurationDialog::ask(parent, columns, logColumns));
}
QCoro::Task<> askAxes(QWidget *parent, std::shared_ptr<QString> out)
{
    *out = describe(co_await ChartAxesConfigurationDialog::ask(parent, ChartAxis::moisture, std::nullopt));
}

// Opens the dialog of `kind` over `parent`; the answer lands in `answer` as text ("none" when
// cancelled) once the dialog has closed.
void open(Kind kind, QWidget *parent, std::shared_ptr<QString> answer)
{
    switch (kind) {
    case Kind::confirmation:
        runDetached(askConfirmation(parent, QStringLiteral("Title"), QStringLiteral("Sure?"),
                                    ConfirmationKind::plain, answer));
        break;
    case Kind::deletion:
        runDetached(askConfirmation(parent, QStringLiteral("Delete logs"), QStringLiteral("Sure?"),
                                    ConfirmationKind::deletion, answer));
        break;
    case Kind::upload: {
        // The series is named "Stack 4", and Enter in the upload dialog yields that name as its
        // answer.
        MeasurementSeries series = sampleSeries(2);
        series.name = QStringLiteral("Stack 4");
        runDetached(askUploadName(parent, series, answer));
        break;
    }
    case Kind::columns:
        // One column and one log column are offered, so pressing Enter with both still selected
        // gives "columns 1/1".
        runDetached(
            askColumns(parent, {MeasurementColumn::serialNumber}, {MeasurementLogColumn::pos}, answer));
        break;
    case Kind::axes:
        // runDetached starts each helper without awaiting it, so open returns while the dialog is
        // still up.
        runDetached(askAxes(parent, answer));
        break;
    }
}

QDialog *openDialog()
{
    return waitForDialog<QDialog>();
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Key)

class TestDialogKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initEnvironment(); }

    void keys_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Key>("key");
        QTest::addColumn<QString>("firstInput"); // class of the focused widget ("" for none)
        QTest::addColumn<QString>("answer");
        QTest::newRow("confirmation, Enter") << Kind::confirmation << Key::enter << QString() << "confirmed";
        QTest::newRow("confirmation, Escape") << Kind::confirmation << Key::escape << QString() << "none";
        // Enter never deletes: in a deletion's question it presses Cancel.
        QTest::newRow("deletion, Enter") << Kind::deletion << Key::enter << QString() << "declined";
        QTest::newRow("deletion, Escape") << Kind::deletion << Key::escape << QString() << "none";
        QTest::newRow("upload name, Enter") << Kind::upload << Key::enter << "QLineEdit"
                                            << "Stack 4";
        QTest::newRow("upload name, Escape") << Kind::upload << Key::escape << "QLineEdit"
                                             << "none";
        QTest::newRow("columns, Enter") << Kind::columns << Key::enter << "QCheckBox"
                                        << "columns 1/1";
        QTest::newRow("columns, Escape") << Kind::columns << Key::escape << "QCheckBox"
                                         << "none";
        QTest::newRow("axes, Enter") << Kind::axes << Key::enter << "QRadioButton"
                                     << QStringLiteral("axes %1/-1").arg(int(ChartAxis::moisture));
        QTest::newRow("axes, Escape") << Kind::axes << Key::escape << "QRadioButton"
                                      << "none";
    }
    void keys()
    {
        QFETCH(Kind, kind);
        QFETCH(Key, key);
        QFETCH(QString, firstInput);
        QFETCH(QString, answer);

        QWidget window;
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto result = std::make_shared<QString>();
        open(kind, &window, result);
        QDialog *dialog = openDialog();
        QVERIFY(dialog);
        // The dialog is made active so the key press below goes to it and not to the window behind
        // it.
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));

        // The confirmation rows leave firstInput empty, which skips the focus check.
        if (!firstInput.isEmpty()) {
            QWidget *focused = dialog->focusWidget();
            QVERIFY(focused);
            QCOMPARE(QString::fromLatin1(focused->metaObject()->className()), firstInput);
            // The first of its kind in focus order.
            QWidget *first = nullptr;
            // Walks the focus chain from the widget after the dialog until it comes back to the
            // dialog, taking the first visible widget of the expected class.
            for (QWidget *w = dialog->nextInFocusChain(); w != dialog; w = w->nextInFocusChain()) {
                if (w->metaObject()->className() == firstInput && w->isVisibleTo(dialog)) {
                    first = w;
                    break;
                }
            }
            QCOMPARE(focused, first);
        }

        // The key goes to the focused widget when there is one, otherwise to the dialog itself.
        QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, key == Key::enter ? Qt::Key_Return : Qt::Key_Escape);
        // The answer is written only after the dialog closes and the coroutine resumes, so this
        // waits for it.
        QTRY_VERIFY(!result->isEmpty());
        QCOMPARE(*result, answer);
    }
};

QTEST_MAIN(TestDialogKeys)
#include "tst_dialog_keys.moc"
