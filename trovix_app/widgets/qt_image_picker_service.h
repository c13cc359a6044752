#pragma once

#include "config/image_picker_config.h"
#include "services/image_picker_service.h"

#include <QStringList>

#include <functional>

class QWidget;

// The image picker of the desktop: the picture library is a window-modal file dialog (opened,
// never exec'd) with an image filter, starting in the pictures folder (the home folder without
// one). The filter offers the
// file names of the accepted picture types only, so that the dialog never offers a picture the
// field then refuses. The chosen file is read and, when larger than asked, scaled down on a
// worker thread. This build has no camera capture: the camera always reports that none is
// available.
class QtImagePickerService final : public ImagePickerService
{
public:
    // `parentOf` gives the window to open over (the active window when not given);
    // `acceptedMimeTypes` the picture types the filter offers.
    explicit QtImagePickerService(std::function<QWidget *()> parentOf = {},
                                  QStringList acceptedMimeTypes = ImagePickerConfig {}.supportedMimeTypes);

    // The file dialog's filter for pictures of these types ("Images (*.png *.jpeg *.jpg …)").
    static QString nameFilterFor(const QStringList &mimeTypes);

    QCoro::Task<std::optional<PickedImage>> pickImage(ImageSource source, double maxWidth, double maxHeight,
                                                      CameraDevice preferredCameraDevice) override;

    // Object name of the file dialog while it is open (tests find it by this name).
    static inline const QString dialogObjectName = QStringLiteral("imagePickerDialog");

    // Reads the file and scales it down to fit (the worker's part, exposed for tests). Throws
    // std::runtime_error when the file cannot be read.
    static PickedImage readScaled(const QString &path, double maxWidth, double maxHeight);

private:
    std::function<QWidget *()> m_parentOf;
    QStringList m_acceptedMimeTypes;
};
