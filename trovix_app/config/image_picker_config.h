#pragma once

#include <QStringList>

// Limits for pictures attached to a measurement; handed to the image pick field.
struct ImagePickerConfig
{
    // Larger pictures are scaled down to fit (pixels).
    double maxWidth = 800.0;
    double maxHeight = 500.0;
    qint64 maxImageSizeInBytes = 5000000;
    QStringList supportedMimeTypes {QStringLiteral("image/png"), QStringLiteral("image/jpeg")};

    friend bool operator==(const ImagePickerConfig &, const ImagePickerConfig &) = default;
};
