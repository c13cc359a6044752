#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A picture the user picked. The bytes are shared between copies and never changed in place;
// equality compares path, name and MIME type only.
struct ImageInfo
{
    std::optional<QString> path;
    QString name;
    QString mimeType;
    QByteArray bytes;

    ImageInfo copyWith() const { return *this; }

    bool operator==(const ImageInfo &other) const
    {
        return path == other.path && name == other.name && mimeType == other.mimeType;
    }
};
