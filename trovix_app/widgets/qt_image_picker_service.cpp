/*
 * Lets the user pick a picture file through a window-modal file dialog, then reads it and scales
 * it on a worker thread. pickImage refuses the camera source at once. Otherwise it builds the
 * dialog with the filter from nameFilterFor and the start folder from fileDialogStartFolder, and
 * awaits it without a nested event loop. It then runs readScaled through QtConcurrent::run. A
 * failure inside the worker comes back as a message string and is rethrown on the awaiting side. A
 * cancelled dialog, or one with no selection, answers nullopt.
 */
#include "widgets/qt_image_picker_service.h"

#include "i18n/strings.h"
#include "util/image_content.h"
#include "util/worker_result.h"
#include "widgets/dialog_await.h"
#include "widgets/qt_save_file_dialog_service.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

QtImagePickerService::QtImagePickerService(std::function<QWidget *()> parentOf, QStringList acceptedMimeTypes)
    : m_parentOf(std::move(parentOf))
    , m_acceptedMimeTypes(std::move(acceptedMimeTypes))
{ }

// Names the database does not know are skipped. A glob pattern shared by two types is listed only
// once, in first-seen order. When no name is valid, the result is "Images ()".
QString QtImagePickerService::nameFilterFor(const QStringList &mimeTypes)
{
    const QMimeDatabase database;
    QStringList patterns;
    for (const QString &name : mimeTypes) {
        const QMimeType type = database.mimeTypeForName(name);
        if (!type.isValid()) {
            continue;
        }
        for (const QString &pattern : type.globPatterns()) {
            if (!patterns.contains(pattern)) {
                patterns.append(pattern);
            }
        }
    }
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

PickedImage QtImagePickerService::readScaled(const QString &path, double maxWidth, double maxHeight)
{
    QFile file(path);
    // Both errors carry the path in parentheses after Qt's message.
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            (file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')')).toStdString());
    }
    const QByteArray bytes = file.readAll();
    // readAll can stop part way on an error, so this check keeps truncated bytes from reaching the
    // scaler.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(
            (file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')')).toStdString());
    }
    return PickedImage {path, ImageContent::scaledToFit(bytes, maxWidth, maxHeight)};
}

QCoro::Task<std::optional<PickedImage>> QtImagePickerService::pickImage(ImageSource source, double maxWidth,
                                                                        double maxHeight, CameraDevice)
{
    // The camera case throws before any window is created.
    if (source == ImageSource::camera) {
        throw NoCameraAvailableError();
    }
    QWidget *parent = m_parentOf ? m_parentOf() : QApplication::activeWindow();
    // QPointer becomes null if the dialog is destroyed while this coroutine is suspended, for
    // example with its parent. The checks after the await depend on that.
    QPointer<QFileDialog> dialog = new QFileDialog(parent, i18n::t(u"widgets.imagePickField.pickImage"));
    dialog->setObjectName(dialogObjectName);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setNameFilter(nameFilterFor(m_acceptedMimeTypes));
    dialog->setDirectory(fileDialogStartFolder(QStandardPaths::PicturesLocation));

    // Awaiting instead of exec() keeps the caller's event loop running while the dialog is open.
    const std::optional<int> result = co_await openAndWait(dialog);
    QString path;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            path = dialog->selectedFiles().constFirst();
        }
        // Destruction is deferred to the event loop, not done inline.
        dialog->deleteLater();
    }
    // Covers both a rejected dialog and a dialog that vanished during the await.
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    // The worker answers the picture or the reason it could not read it.
    QFuture<std::pair<PickedImage, QString>> work
        = QtConcurrent::run([path, maxWidth, maxHeight]() -> std::pair<PickedImage, QString> {
              // The exception is caught inside the worker and passed back as text, because only
              // the pair crosses the future.
              try {
                  return {readScaled(path, maxWidth, maxHeight), QString()};
              } catch (const std::exception &e) {
                  return {PickedImage {}, QString::fromUtf8(e.what())};
              }
          });
    std::pair<PickedImage, QString> answer = co_await workerResult(work);
    // An empty message means success. Any non-empty message is raised here, in the awaiting
    // coroutine.
    if (!answer.second.isEmpty()) {
        throw std::runtime_error(answer.second.toStdString());
    }
    co_return answer.first;
}
