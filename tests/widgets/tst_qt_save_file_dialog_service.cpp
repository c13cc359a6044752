/*
 * Tests that QtSaveFileDialogService shows a window-modal save dialog filled with the suggested
 * name and its extension filter, writes the bytes to the picked file and returns its path. A
 * cancelled dialog returns no path and writes nothing, empty bytes finish without a dialog, and
 * writeFileAtomically throws an error naming a target that cannot be written. Each test runs
 * saveFile in a detached coroutine that records into an Outcome. It then finds the visible dialog
 * by the service's object name among the top-level widgets and drives it directly.
 */
#include "widgets/qt_save_file_dialog_service.h"

#include "util/detached_task.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <exception>

namespace {

// Filled by save: done is set last, after path or error, so tests wait on done and then read the
// other fields.
struct Outcome
{
    bool done = false;
    std::optional<QString> path;
    QString error;
};

// Catches any std::exception into error, so even a throwing saveFile ends with done set; path then
// stays unset.
QCoro::Task<> save(QtSaveFileDialogService *service, QString name, QByteArray bytes, Outcome *outcome)
{
    try {
        outcome->path = co_await service->saveFile(name, bytes);
    } catch (const std::exception &e) {
        outcome->error = QString::fromUtf8(e.what());
    }
    outcome->done = true;
}

// Returns the first visible QFileDialog carrying the service's object name, or nullptr while none
// is shown; tests poll it with QTRY_VERIFY until the dialog appears.
QFileDialog *openSaveDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w);
            d && d->isVisible() && d->objectName() == QtSaveFileDialogService::dialogObjectName) {
            return d;
        }
    }
    return nullptr;
}

// An unreadable or missing file gives an empty array, which never equals the non-empty bytes the
// tests expect.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestQtSaveFileDialogService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The widget-based dialog, which the offscreen platform uses anyway.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    // The dialog suggests the name and its file type; the picked file gets the bytes, an
    // existing file is replaced.
    void pickedFile_isWritten_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("new file") << false;
        QTest::newRow("existing file replaced") << true;
    }
    void pickedFile_isWritten()
    {
        QFETCH(bool, fileExists);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("report.pdf"));
        if (fileExists) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Longer than the new bytes, so any leftover tail of the old file would show in the
            // final comparison.
            old.write("an older and much longer report");
        }
        QWidget window;
        window.show();
        // The service asks this callable for the parent window; the dialog's parent is checked
        // against it below.
        QtSaveFileDialogService service([&window]() { return &window; });
        Outcome outcome;
        runDetached(
            save(&service, QStringLiteral("export_050325_1407.pdf"), QByteArray("%PDF-1.5 new"), &outcome));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openSaveDialog()));
        QCOMPARE(dialog->parentWidget(), &window);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(),
                 QStringLiteral("export_050325_1407.pdf"));
        QCOMPARE(dialog->nameFilters(), QStringList {QStringLiteral("*.pdf")});
        // The dialog is still open, so the coroutine must not have finished yet.
        QVERIFY(!outcome.done);

        dialog->selectFile(target);
        bool askedToReplace = false;
        if (fileExists) {
            // The dialog asks before it replaces a file; the user agrees.
            QTimer::singleShot(50, [&askedToReplace]() {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    askedToReplace = true;
                    box->button(QMessageBox::Yes)->click();
                }
            });
        }
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(askedToReplace, fileExists);
        QTRY_VERIFY(outcome.done);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.path, std::optional(target));
        QCOMPARE(contents(target), QByteArray("%PDF-1.5 new"));
    }

    void cancelled_writesNothing()
    {
        QTemporaryDir dir;
        // No parent provider here: the dialog is found among the top-level widgets all the same.
        QtSaveFileDialogService service;
        Outcome outcome;
        runDetached(save(&service, QStringLiteral("export_050325_1407.xlsx"), QByteArray("PK"), &outcome));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openSaveDialog()));
        // Points the dialog at the empty temporary folder whose file list is checked after the
        // cancel.
        dialog->setDirectory(dir.path());
        dialog->reject();
        QTRY_VERIFY(outcome.done);
        QCOMPARE(outcome.path, std::nullopt);
        QCOMPARE(outcome.error, QString());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void emptyBytes_offerNothing()
    {
        QtSaveFileDialogService service;
        Outcome outcome;
        runDetached(save(&service, QStringLiteral("export_050325_1407.pdf"), QByteArray(), &outcome));
        QTRY_VERIFY(outcome.done);
        // Done without any user action and no dialog ever appeared.
        QVERIFY(!openSaveDialog());
        QCOMPARE(outcome.path, std::nullopt);
    }

    // A file that cannot be written is an error naming it; nothing is left behind.
    void unwritableTarget_fails()
    {
        QTemporaryDir dir;
        // A plain file named "plain" makes "plain/report.pdf" unwritable, because its parent is
        // not a folder.
        const QString notAFolder = dir.filePath(QStringLiteral("plain"));
        {
            QFile file(notAFolder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString target = notAFolder + QStringLiteral("/report.pdf");
        // The first call checks the exception type, the second its message, which must begin with
        // the fixed text and the target path.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeFileAtomically(target, QByteArray("x")));
        try {
            writeFileAtomically(target, QByteArray("x"));
        } catch (const std::runtime_error &e) {
            QVERIFY(
                QString::fromUtf8(e.what()).startsWith(QStringLiteral("File cannot be written: ") + target));
        }
        // Only the blocking file remains, so the failed write left no temporary file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("plain")});
    }
};

QTEST_MAIN(TestQtSaveFileDialogService)
#include "tst_qt_save_file_dialog_service.moc"
