/*
 * Shows a save dialog for the given bytes and writes them to the chosen path with
 * writeFileAtomically. It also defines fileDialogStartFolder, which the image picker uses too. As
 * in the picker, the dialog is awaited through a QPointer and disposed of with deleteLater.
 */
#include "widgets/qt_save_file_dialog_service.h"

#include "i18n/strings.h"
#include "widgets/dialog_await.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

QtSaveFileDialogService::QtSaveFileDialogService(std::function<QWidget *()> parentOf)
    : m_parentOf(std::move(parentOf))
{ }

QString fileDialogStartFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    // writableLocation may be empty, or may name a folder that does not exist yet. Either case
    // falls back to the home folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        return folder;
    }
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> QtSaveFileDialogService::saveFile(QString suggestedName, QByteArray bytes)
{
    // With nothing to write, no dialog is shown.
    if (bytes.isEmpty()) {
        co_return std::nullopt;
    }
    QWidget *parent = m_parentOf ? m_parentOf() : QApplication::activeWindow();
    const QString folder = fileDialogStartFolder(QStandardPaths::DocumentsLocation);
    // For "report.csv" the suffix is "csv": the filter becomes "*.csv", and a typed "report2" is
    // saved as report2.csv. A name without a suffix sets neither.
    const QString suffix = QFileInfo(suggestedName).suffix();

    QPointer<QFileDialog> dialog = new QFileDialog(parent, i18n::t(u"dialogs.measurementExportDialog.title"));
    dialog->setObjectName(dialogObjectName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(folder);
    if (!suffix.isEmpty()) {
        dialog->setNameFilter(QStringLiteral("*.") + suffix);
        dialog->setDefaultSuffix(suffix);
    }
    dialog->selectFile(suggestedName);

    const std::optional<int> result = co_await openAndWait(dialog);
    QString path;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            path = dialog->selectedFiles().constFirst();
        }
        dialog->deleteLater();
    }
    // Cancel, an empty selection or a destroyed dialog returns nullopt and writes nothing.
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    writeFileAtomically(path, bytes);
    co_return path;
}
