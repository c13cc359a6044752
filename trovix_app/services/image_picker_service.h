#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// Where a picture comes from.
enum class ImageSource { camera, gallery };
// Which camera to prefer when the device has several.
enum class CameraDevice { rear, front };

// A picture the user chose: where it came from and its bytes (already scaled down to the
// requested size when it was larger).
struct PickedImage
{
    QString path;
    QByteArray bytes;
};

// Thrown by pickImage() for the camera when the machine has none.
class NoCameraAvailableError : public std::runtime_error
{
public:
    NoCameraAvailableError()
        : std::runtime_error("No camera is available")
    { }
};

// The platform's image picker: the picture library (on the desktop the file dialog) or the
// camera.
class ImagePickerService
{
public:
    virtual ~ImagePickerService() = default;

    // The chosen picture, or none when the user cancelled. A picture larger than
    // maxWidth x maxHeight is scaled down to fit, keeping its format. Throws
    // NoCameraAvailableError for the camera on a machine without one, and std::runtime_error
    // when the chosen file cannot be read.
    virtual QCoro::Task<std::optional<PickedImage>>
    pickImage(ImageSource source, double maxWidth, double maxHeight, CameraDevice preferredCameraDevice) = 0;
};
