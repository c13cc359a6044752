#pragma once

#include <QPointer>
#include <QWidget>

#include "screens/measurement_series_screen/cubits/image_cubit.h"

class QLabel;
class QStackedLayout;

// A picture stored in the cloud, by its backend file id. Loads when first shown (from the
// image cache, else from the backend) and offers "Reload" after a failure. Its state holder
// lives as long as the view.
class CustomNetworkImage : public QWidget
{
    Q_OBJECT
public:
    explicit CustomNetworkImage(QString imageId, QWidget *parent = nullptr);
    ~CustomNetworkImage() override;

    const QString &imageId() const { return m_imageId; }
    // Created on first show.
    ImageCubit *cubit() const { return m_cubit.data(); }

    // Starts loading again (the "Reload" link).
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void start();
    void render();
    void retranslate();

    QString m_imageId;
    QPointer<ImageCubit> m_cubit;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorText = nullptr;
    QLabel *m_reload = nullptr;
    QPointer<QWidget> m_picture;
};
