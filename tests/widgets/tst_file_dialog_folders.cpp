// The picture picker and the save dialog start in the pictures and documents folders, or in the
// home folder when that folder does not exist; never in the program's working folder.
#include "widgets/qt_image_picker_service.h"
#include "widgets/qt_save_file_dialog_service.h"

#include "util/detached_task.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each helper sets done once its dialog call has finished, whether it was accepted or cancelled.
QCoro::Task<> pick(QtImagePickerService *service, bool *done)
{
    co_await service->pickImage(ImageSource::gallery, 800, 500, CameraDevice::rear);
    *done = true;
}

QCoro::Task<> save(QtSaveFileDialogService *service, bool *done)
{
    co_await service->saveFile(QStringLiteral("export.pdf"), QByteArray("%PDF"));
    *done = true;
}

// Returns the visible top-level QFileDialog with the given object name, or nullptr while there is
// none.
QFileDialog *openFileDialog(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible() && d->objectName() == name) {
            return d;
        }
    }
    return nullptr;
}

} // namespace

class TestFileDialogFolders : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Without native dialogs the services show QFileDialog widgets, which can be found among
        // the top-level widgets and read back.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    }

    void startFolder_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("picture picker, with Pictures") << "picker" << true;
        QTest::newRow("picture picker, without Pictures") << "picker" << false;
        QTest::newRow("save dialog, with Documents") << "save" << true;
        QTest::newRow("save dialog, without Documents") << "save" << false;
    }
    void startFolder()
    {
        QFETCH(QString, dialog);
        QFETCH(bool, folderExists);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        QVERIFY(home.isValid() && elsewhere.isValid());
        // The old environment and working folder are saved here and restored by the guard below,
        // even when a QVERIFY returns early.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const QString oldWorking = QDir::currentPath();
        qputenv("HOME", QFile::encodeName(home.path()));
        // The config folder is moved under the new home as well, next to the folders being tested.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        // The working folder is neither of the two, so a dialog starting there shows up.
        QDir::setCurrent(elsewhere.path());
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
            QDir::setCurrent(oldWorking);
        });

        const bool picker = dialog == QLatin1String("picker");
        const QString standard = home.filePath(picker ? QStringLiteral("Pictures") : QStringLiteral("Documents"));
        if (folderExists) {
            // The standard folder is created only when the row asks for it; otherwise the home
            // folder is expected.
            QVERIFY(QDir().mkpath(standard));
        }
        // Canonical paths are compared, so symlinks in the temporary path do not make equal
        // folders look different.
        const QString expected = QFileInfo(folderExists ? standard : home.path()).canonicalFilePath();
        // The start folder is checked directly first, and then again in the dialog the service
        // actually opens.
        QCOMPARE(QFileInfo(fileDialogStartFolder(picker ? QStandardPaths::PicturesLocation
                                                        : QStandardPaths::DocumentsLocation))
                     .canonicalFilePath(),
                 expected);

        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bool done = false;
        // Both services take a function that returns the parent window; the picker is limited to
        // PNG images.
        QtImagePickerService pickerService([&window] { return &window; }, {QStringLiteral("image/png")});
        QtSaveFileDialogService saveService([&window] { return &window; });
        if (picker) {
            runDetached(pick(&pickerService, &done));
        } else {
            runDetached(save(&saveService, &done));
        }
        QFileDialog *open = nullptr;
        // The dialog appears only after the detached coroutine has run, so this retries until it
        // is found.
        QTRY_VERIFY((open = openFileDialog(picker ? QtImagePickerService::dialogObjectName
                                                 : QtSaveFileDialogService::dialogObjectName)));
        QCOMPARE(QFileInfo(open->directory().absolutePath()).canonicalFilePath(), expected);
        // Rejecting the dialog lets the coroutine finish, and waiting for done keeps the window
        // and services alive until it has.
        open->reject();
        QTRY_VERIFY(done);
    }
};

QTEST_MAIN(TestFileDialogFolders)
#include "tst_file_dialog_folders.moc"
