#pragma once

#include "services/image_picker_service.h"

#include <functional>

class QWidget;

// The image picker of the desktop: the picture library is a window-modal file dialog (opened,
// never exec'd) with an image filter, starting in the pictures folder. The chosen file is read
// and, when larger than asked, scaled down on a worker thread. This build has no camera capture:
// the camera always reports that none is available.
class QtImagePickerService final : public ImagePickerService
{
public:
    // `parentOf` gives the window to open over (the active window when not given).
    explicit QtImagePickerService(std::function<QWidget *()> parentOf = {});

    QCoro::Task<std::optional<PickedImage>> pickImage(ImageSource source, double maxWidth, double maxHeight,
                                                      CameraDevice preferredCameraDevice) override;

    // Object name of the file dialog while it is open (tests find it by this name).
    static inline const QString dialogObjectName = QStringLiteral("imagePickerDialog");

    // Reads the file and scales it down to fit (the worker's part, exposed for tests). Throws
    // std::runtime_error when the file cannot be read.
    static PickedImage readScaled(const QString &path, double maxWidth, double maxHeight);

private:
    std::function<QWidget *()> m_parentOf;
};
