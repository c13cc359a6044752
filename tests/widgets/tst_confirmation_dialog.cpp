/*
 * Checks ConfirmationDialog's labels, button order and modality, and what its ask coroutine yields
 * for each way of closing. ask resolves to true for the confirm button and false for cancel;
 * Escape, a plain reject and destroying the parent while the dialog is open all give an empty
 * optional. Tests that await ask schedule the closing step with a zero-delay timer, which the
 * event loop run by QCoro::waitFor fires once the dialog is up.
 */
#include "i18n/strings.h"
#include "widgets/confirmation_dialog.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Registers the optional types as metatypes so they can be QTest data columns.
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {
// How a test closes the dialog.
enum class Close { confirm, cancel, escape, reject };
} // namespace
Q_DECLARE_METATYPE(Close)

class TestConfirmationDialog : public QObject
{
    Q_OBJECT

    static void closeDialog(ConfirmationDialog *dialog, Close how)
    {
        switch (how) {
        case Close::confirm:
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            break;
        case Close::cancel:
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            break;
        case Close::escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Close::reject:
            // Closes the dialog with neither button nor key, as closing its window would.
            dialog->reject();
            break;
        }
    }

private Q_SLOTS:
    void buttons_cancelFirstThenConfirmLabel_data()
    {
        QTest::addColumn<std::optional<QString>>("confirmText");
        QTest::addColumn<QString>("expectedLabel");
        // Without its own text the confirm button falls back to the common.ok string.
        QTest::newRow("default label") << std::optional<QString>() << i18n::t(u"common.ok");
        QTest::newRow("own label") << std::optional<QString>(QStringLiteral("Delete"))
                                   << QStringLiteral("Delete");
    }
    void buttons_cancelFirstThenConfirmLabel()
    {
        QFETCH(std::optional<QString>, confirmText);
        QFETCH(QString, expectedLabel);
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        ConfirmationDialog dialog(QStringLiteral("Delete logs?"), QStringLiteral("This cannot be undone."),
                                  confirmText, &parent);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Delete logs?"));
        QCOMPARE(dialog.cancelButton()->text(), i18n::t(u"common.cancel"));
        QCOMPARE(dialog.confirmButton()->text(), expectedLabel);
        // Cancel sits to the left of confirm.
        QVERIFY(dialog.cancelButton()->x() < dialog.confirmButton()->x());
        QVERIFY(dialog.isModal());
    }

    void ask_yieldsAnswerOfHowItCloses_data()
    {
        QTest::addColumn<Close>("how");
        QTest::addColumn<std::optional<bool>>("expected");
        QTest::newRow("confirm") << Close::confirm << std::optional<bool>(true);
        QTest::newRow("cancel") << Close::cancel << std::optional<bool>(false);
        QTest::newRow("escape") << Close::escape << std::optional<bool>();
        QTest::newRow("closed otherwise") << Close::reject << std::optional<bool>();
    }
    void ask_yieldsAnswerOfHowItCloses()
    {
        QFETCH(Close, how);
        QFETCH(std::optional<bool>, expected);
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        // The timer fires only once waitFor runs the event loop, by which point ask has created
        // the dialog as a child of parent, so findChild can find it.
        QTimer::singleShot(0, this, [&parent, how]() {
            auto *dialog = parent.findChild<ConfirmationDialog *>();
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            closeDialog(dialog, how);
        });
        const std::optional<bool> answer = QCoro::waitFor(
            ConfirmationDialog::ask(&parent, QStringLiteral("Title"), QStringLiteral("Content")));
        QCOMPARE(answer, expected);
        // The dialog is gone once its answer has been handed over.
        QCOMPARE(parent.findChildren<ConfirmationDialog *>().size(), 0);
    }

    // Deleting the parent from the event loop while the dialog is open ends ask with no answer.
    void ask_parentDestroyedWhileOpen_givesNoAnswer()
    {
        auto *parent = new QWidget;
        parent->show();
        QTimer::singleShot(0, this, [parent]() { delete parent; });
        const std::optional<bool> answer = QCoro::waitFor(
            ConfirmationDialog::ask(parent, QStringLiteral("Title"), QStringLiteral("Content")));
        QCOMPARE(answer, std::optional<bool>());
    }
};

QTEST_MAIN(TestConfirmationDialog)
#include "tst_confirmation_dialog.moc"
