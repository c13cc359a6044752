/*
 * Tests TapableImage for the four ways it can be built: from PNG bytes, from a file, from a
 * missing file and from bytes that are not a picture. Loading either yields the decoded picture or
 * a styled error label. A further test checks that a click opens a modal ImageViewerDialog that a
 * click inside closes and destroys.
 */
#include "i18n/strings.h"
#include "widgets/tapable_image.h"

#include <QBuffer>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A 40×30 red PNG encoded in memory; its size is checked after a successful load.
QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

class TestSharedViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tapableImage_showsPictureOrErrorText_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("loads");
        QTest::newRow("bytes") << "bytes" << true;
        QTest::newRow("file") << "file" << true;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("broken bytes") << "broken" << false;
    }
    void tapableImage_showsPictureOrErrorText()
    {
        QFETCH(QString, source);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        // The file is written for every row, even rows that read bytes or a missing name.
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(pngBytes());
        out.close();
        // The image has no parent here, so the unique_ptr deletes it at the end of the test.
        std::unique_ptr<TapableImage> image;
        if (source == QLatin1String("bytes")) {
            image.reset(TapableImage::memory(pngBytes()));
        } else if (source == QLatin1String("file")) {
            image.reset(TapableImage::file(path));
        } else if (source == QLatin1String("missing")) {
            image.reset(TapableImage::file(dir.filePath(QStringLiteral("gone.png"))));
        } else {
            image.reset(TapableImage::memory(QByteArray("not a picture")));
        }
        QCOMPARE(image->hasImage(), loads);
        auto *error = image->findChild<QLabel *>(QStringLiteral("imageError"));
        // The error label exists exactly when loading failed.
        QCOMPARE(error != nullptr, !loads);
        if (error) {
            QCOMPARE(error->text(), i18n::t(u"widgets.tapableImage.errorLoadingImage"));
            QCOMPARE(error->font().pixelSize(), 11);
            QCOMPARE(error->palette().color(QPalette::WindowText), QColor(0xB0, 0x00, 0x20));
        } else {
            QCOMPARE(image->image().size(), QSize(40, 30));
        }
    }

    void tapableImage_clickOpensViewerAndClickClosesIt()
    {
        QWidget window;
        window.resize(600, 400);
        TapableImage *image = TapableImage::memory(pngBytes(), &window);
        image->setGeometry(10, 10, 100, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(image, Qt::LeftButton);
        // The QPointer turns null when the viewer is destroyed, so the wait at the end requires
        // deletion, not only hiding.
        QPointer<ImageViewerDialog> viewer = window.findChild<ImageViewerDialog *>();
        QVERIFY(viewer);
        QVERIFY(viewer->isModal());
        QTRY_VERIFY(viewer->isVisible());
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!viewer);
    }
};

QTEST_MAIN(TestSharedViews)
#include "tst_shared_views.moc"
