#pragma once

#include "services/image_picker_service.h"

#include <QList>

#include <functional>
#include <stdexcept>

// The platform image picker answered by the test: each pick takes the next answer (a picture,
// none for a cancelled pick, or a failure). With no camera the camera source fails like a
// machine without one. Every request is recorded.
class FakeImagePicker : public ImagePickerService
{
public:
    struct Request
    {
        ImageSource source;
        double maxWidth;
        double maxHeight;
        CameraDevice camera;
    };
    struct Answer
    {
        std::optional<PickedImage> picture;
        QString failure; // non-empty: the pick fails with this text
    };

    QList<Answer> answers;
    QList<Request> requests;
    bool hasCamera = false;

    void answer(QString path, QByteArray bytes)
    {
        answers.append({PickedImage {std::move(path), std::move(bytes)}, {}});
    }
    void cancel() { answers.append({std::nullopt, {}}); }
    void fail(QString text) { answers.append({std::nullopt, std::move(text)}); }

    QCoro::Task<std::optional<PickedImage>> pickImage(ImageSource source, double maxWidth, double maxHeight,
                                                      CameraDevice camera) override
    {
        requests.append({source, maxWidth, maxHeight, camera});
        if (source == ImageSource::camera && !hasCamera) {
            throw NoCameraAvailableError();
        }
        if (answers.isEmpty()) {
            co_return std::nullopt;
        }
        const Answer next = answers.takeFirst();
        if (!next.failure.isEmpty()) {
            throw std::runtime_error(next.failure.toStdString());
        }
        co_return next.picture;
    }
};
