// The image pick field: its two layouts, picking, the size and type checks (by name and by
// content), cancelling, removing, the camera on a machine without one, the dashed frame, and
// the desktop picker's reading and scaling.
#include "fakes/fake_image_picker.h"
#include "i18n/strings.h"
#include "service_locator.h"
#include "support/big_photo.h"
#include "support/task_failure.h"
#include "util/detached_task.h"
#include "util/dotted_border_painter.h"
#include "util/image_content.h"
#include "widgets/global_snackbar.h"
#include "widgets/image_pick_field.h"
#include "widgets/qt_image_picker_service.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Encodes `image` in memory in the named Qt format, such as "PNG" or "JPEG". The bytes stand for
// what a picker returns for a file.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A solid 16 x 12 picture by default. Callers vary format, size and colour to get distinct bytes.
QByteArray picture(const char *format, QSize size = {16, 12}, QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return encoded(image, format);
}

// A PNG padded after its end to exactly `total` bytes (decoders stop at the end chunk).
QByteArray pngOfSize(qint64 total)
{
    // With total 5000000 the zero padding makes the file exactly the field's byte limit, and with
    // 5000001 one byte over, while it still decodes as a PNG.
    QByteArray bytes = picture("PNG");
    bytes.append(QByteArray(total - bytes.size(), '\0'));
    return bytes;
}


// A small JPEG whose header claims `size`: a picture that cannot be read even at a reduced size.
QByteArray jpegClaiming(QSize size)
{
    // 0xFF 0xC0 is the JPEG baseline start-of-frame marker. After it come two length bytes and one
    // precision byte, then the height at +5 and +6 and the width at +7 and +8, big-endian. For
    // 65000 (0xFDE8) the bytes FD and E8 are written; the pixel data stays that of the small
    // picture.
    QByteArray bytes = picture("JPEG");
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    Q_ASSERT(frame > 0);
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height() & 0xFF);
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width() & 0xFF);
    return bytes;
}

// GIF bytes, a type outside the field's PNG and JPEG.
const QByteArray gif1x1 = QByteArray::fromHex(
    "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");

// The texts given to the field for its size and type errors. The error labels must show them word
// for word.
const QString sizeText = QStringLiteral("The maximum image size is 5 MB.");
const QString typeText = QStringLiteral("Valid image formats are: .png .jpg");

// Builds a shown ImagePickField against a fake picker and records every value the field reports
// through its change callback.
struct Field
{
    std::shared_ptr<FakeImagePicker> picker = std::make_shared<FakeImagePicker>();
    ImagePickController controller;
    QList<std::optional<ImageInfo>> changes;
    std::unique_ptr<ImagePickField> field;

    explicit Field(bool allowCamera = false)
    {
        // The locator is emptied and the fake registered before the field is made, so the field
        // resolves the fake as its ImagePickerService.
        ServiceLocator::instance().reset();
        ServiceLocator::instance().registerSingleton<ImagePickerService>(picker);
        // The field is given the picker limits 800 x 500, a limit of 5000000 bytes and the types
        // PNG and JPEG. Its callback appends each reported value to `changes`.
        field = std::make_unique<ImagePickField>(
            &controller, [this](const std::optional<ImageInfo> &image) { changes.append(image); }, 150.0,
            allowCamera, 800.0, 500.0, 5000000, sizeText,
            QStringList {QStringLiteral("image/png"), QStringLiteral("image/jpeg")}, typeText);
        field->resize(300, 200);
        field->show();
    }
    ~Field()
    {
        // The field goes first, while its service is still registered. The destructor body runs
        // before any member is destroyed, so this explicit reset is what fixes the order.
        field.reset();
        ServiceLocator::instance().reset();
    }
    // Runs the field's pick coroutine to its end on a nested event loop, so the checks that follow
    // see the final state.
    void pick(ImageSource source = ImageSource::gallery) { QCoro::waitFor(field->pick(source)); }
};

} // namespace

class TestImagePickField : public QObject
{
    Q_OBJECT
private slots:
    // With non-native dialogs the QFileDialog is a Qt widget that findChild can reach and the test
    // can accept.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void layouts_followAllowCamera_data()
    {
        QTest::addColumn<bool>("allowCamera");
        QTest::newRow("camera allowed") << true;
        QTest::newRow("no camera") << false;
    }
    void layouts_followAllowCamera()
    {
        QFETCH(bool, allowCamera);
        Field f(allowCamera);
        ImagePickField *field = f.field.get();

        // Empty: "Pick image", and only with the camera "OR" and "Take image".
        QVERIFY(field->emptyLayout()->isVisible());
        QVERIFY(!field->filledLayout()->isVisible());
        QCOMPARE(field->pickButton()->text(), QStringLiteral("Pick image"));
        // Without the camera, orLabel and takeButton are null, not merely hidden.
        QCOMPARE(field->orLabel() != nullptr, allowCamera);
        QCOMPARE(field->takeButton() != nullptr, allowCamera);
        if (allowCamera) {
            QCOMPARE(field->orLabel()->text(), QStringLiteral("OR"));
            QCOMPARE(field->takeButton()->text(), QStringLiteral("Take image"));
        }
        QVERIFY(!field->mimeTypeErrorLabel()->isVisible());
        QVERIFY(!field->sizeErrorLabel()->isVisible());

        // Filled: the picture with remove, (camera,) pick.
        const QByteArray bytes = picture("PNG");
        // init presets a picture: the layout switches to filled, but the change callback stays
        // silent.
        f.controller.init(bytes);
        QVERIFY(f.controller.initialized());
        QVERIFY(!field->emptyLayout()->isVisible());
        QVERIFY(field->filledLayout()->isVisible());
        QVERIFY(!field->box()->image().isNull());
        QCOMPARE(field->removeButton()->toolTip(), QStringLiteral("Remove image"));
        QCOMPARE(field->replaceButton()->toolTip(), QStringLiteral("Pick image"));
        QCOMPARE(field->replaceByCameraButton() != nullptr, allowCamera);
        if (allowCamera) {
            QCOMPARE(field->replaceByCameraButton()->toolTip(), QStringLiteral("Take image"));
        }
        // Presetting is no edit.
        QVERIFY(f.changes.isEmpty());
    }

    void pick_acceptsPicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("name");
        // The name is the part after the last separator, slash or backslash, with its case kept.
        // The MIME type matches both extension and content.
        QTest::newRow("png") << "/pictures/roof.png" << picture("PNG") << "image/png"
                             << "roof.png";
        QTest::newRow("jpeg, upper-case extension") << "/pictures/ROOF.JPG" << picture("JPEG") << "image/jpeg"
                                                    << "ROOF.JPG";
        QTest::newRow("path of another platform")
            << "C:\\Users\\anna\\beam.jpeg" << picture("JPEG") << "image/jpeg"
            << "beam.jpeg";
        // Exactly 5000000 bytes is still accepted: the limit is inclusive.
        QTest::newRow("exactly the largest size") << "/pictures/big.png" << pngOfSize(5000000) << "image/png"
                                                  << "big.png";
    }
    void pick_acceptsPicture()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, mimeType);
        QFETCH(QString, name);
        Field f;
        // The fake answers the next request with this path and these bytes.
        f.picker->answer(path, bytes);
        f.pick();

        // The controller holds the bytes unchanged, and the callback fired once with the full
        // ImageInfo.
        QCOMPARE(f.controller.value(), std::optional<QByteArray>(bytes));
        QCOMPARE(f.changes.size(), 1);
        const ImageInfo info = f.changes.first().value();
        QCOMPARE(info.path, std::optional<QString>(path));
        QCOMPARE(info.name, name);
        QCOMPARE(info.mimeType, mimeType);
        QCOMPARE(info.bytes, bytes);
        QVERIFY(f.field->filledLayout()->isVisible());
        QVERIFY(!f.field->showMimeTypeError());
        QVERIFY(!f.field->showSizeError());
        // The picker was asked for the field's limits and the rear camera.
        QCOMPARE(f.picker->requests.size(), 1);
        QCOMPARE(f.picker->requests.first().source, ImageSource::gallery);
        QCOMPARE(f.picker->requests.first().maxWidth, 800.0);
        QCOMPARE(f.picker->requests.first().maxHeight, 500.0);
        QCOMPARE(f.picker->requests.first().camera, CameraDevice::rear);
    }

    // A refused picture leaves the earlier one and calls nobody; the matching text shows.
    void pick_refusesPicture_data()
    {
        // Every row but the last fails the type check: a GIF, PNG content under a .jpg name, text
        // under a .png name, a PNG cut to 60 bytes and a name without extension. Only the row one
        // byte over 5000000 fails the size check.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sizeError");
        QTest::newRow("gif") << "/p/anim.gif" << gif1x1 << false;
        QTest::newRow("png renamed to jpg") << "/p/fake.jpg" << picture("PNG") << false;
        QTest::newRow("text named png") << "/p/notes.png" << QByteArray("just some notes\n") << false;
        QTest::newRow("truncated png") << "/p/cut.png" << picture("PNG", {64, 64}).left(60) << false;
        QTest::newRow("no known extension") << "/p/picture" << picture("PNG") << false;
        QTest::newRow("one byte too large") << "/p/big.png" << pngOfSize(5000001) << true;
    }
    void pick_refusesPicture()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sizeError);
        Field f;
        // A red 8 x 8 picture is preset first. It differs from every candidate, so a kept value is
        // recognisable.
        const QByteArray before = picture("PNG", {8, 8}, Qt::red);
        f.controller.init(before);
        f.picker->answer(path, bytes);
        f.pick();

        QCOMPARE(f.controller.value(), std::optional<QByteArray>(before));
        QVERIFY(f.changes.isEmpty());
        // Exactly one of the two errors shows, and both labels keep their texts whether shown or
        // hidden.
        QCOMPARE(f.field->showSizeError(), sizeError);
        QCOMPARE(f.field->showMimeTypeError(), !sizeError);
        QCOMPARE(f.field->sizeErrorLabel()->isVisible(), sizeError);
        QCOMPARE(f.field->mimeTypeErrorLabel()->isVisible(), !sizeError);
        QCOMPARE(f.field->sizeErrorLabel()->text(), sizeText);
        QCOMPARE(f.field->mimeTypeErrorLabel()->text(), typeText);
    }

    void cancel_keepsPictureAndHidesEarlierError()
    {
        Field f;
        const QByteArray before = picture("PNG");
        f.controller.init(before);
        // A GIF makes the type error visible first.
        f.picker->answer(QStringLiteral("/p/anim.gif"), gif1x1);
        f.pick();
        QVERIFY(f.field->mimeTypeErrorLabel()->isVisible());

        // A cancelled pick clears the earlier error but keeps the picture and reports nothing.
        f.picker->cancel();
        f.pick();
        QVERIFY(!f.field->mimeTypeErrorLabel()->isVisible());
        QVERIFY(!f.field->sizeErrorLabel()->isVisible());
        QCOMPARE(f.controller.value(), std::optional<QByteArray>(before));
        QVERIFY(f.changes.isEmpty());
    }

    // A file that vanished or cannot be read is refused like a file of another type.
    void unreadableFile_showsTypeError()
    {
        Field f;
        // The fake fails the pick with this message, as reading a vanished file would.
        f.picker->fail(QStringLiteral("No such file or directory (/p/gone.png)"));
        f.pick();
        QVERIFY(f.field->mimeTypeErrorLabel()->isVisible());
        // No picture was ever preset, so the controller stays empty.
        QVERIFY(!f.controller.value());
        QVERIFY(f.changes.isEmpty());
    }

    void camera_withoutCamera_reportsAndChangesNothing()
    {
        // Five seconds keeps the message up long enough for the waiting compare below.
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(5000));
        Field f(true);
        const QByteArray before = picture("PNG");
        f.controller.init(before);
        // The click starts the pick asynchronously; QTRY waits for the request to reach the fake.
        QTest::mouseClick(f.field->replaceByCameraButton(), Qt::LeftButton);
        QTRY_COMPARE(f.picker->requests.size(), 1);
        QCOMPARE(f.picker->requests.first().source, ImageSource::camera);
        SnackBarHost *host = nullptr;
        // The host appears on the field's window once the outcome is reported.
        QTRY_VERIFY((host = SnackBarHost::of(f.field->window(), false)));
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("No camera is available."));
        QCOMPARE(f.controller.value(), std::optional<QByteArray>(before));
        QVERIFY(f.changes.isEmpty());
        QVERIFY(!f.field->showMimeTypeError());
        QVERIFY(!f.field->showSizeError());
    }

    void remove_clearsPictureAndReportsNone()
    {
        Field f;
        f.controller.init(picture("PNG"));
        // Removing reports one change with no value and switches back to the empty layout.
        QTest::mouseClick(f.field->removeButton(), Qt::LeftButton);
        QVERIFY(!f.controller.value());
        QCOMPARE(f.changes.size(), 1);
        QVERIFY(!f.changes.first().has_value());
        QVERIFY(f.field->emptyLayout()->isVisible());
    }

    // Dashes of 5 every 8, 1 outside the box; the last dash of a side may run past the corner.
    void dottedBorder_dashesAroundTheBox()
    {
        // Traced for a 20 x 10 box: the top runs at y −1 with dashes starting at 0, 8 and 16, the
        // last reaching 21. The right side runs at x 21 from 0 and 8, its second dash reaching 13,
        // past the height of 10. The bottom and left mirror them at y 11 and x −1.
        const QPainterPath path = DottedBorderPainter::path(QSizeF(20, 10));
        QList<QLineF> dashes;
        // The path holds a move-to and a line-to per dash, so its elements are read in pairs.
        for (int i = 0; i + 1 < path.elementCount(); i += 2) {
            QVERIFY(path.elementAt(i).isMoveTo());
            dashes.append(QLineF(path.elementAt(i).x, path.elementAt(i).y, path.elementAt(i + 1).x,
                                 path.elementAt(i + 1).y));
        }
        const QList<QLineF> expected {
            {0, -1, 5, -1}, {8, -1, 13, -1}, {16, -1, 21, -1}, // top
            {21, 0, 21, 5}, {21, 8, 21, 13}, // right
            {0, 11, 5, 11}, {8, 11, 13, 11}, {16, 11, 21, 11}, // bottom
            {-1, 0, -1, 5}, {-1, 8, -1, 13}, // left
        };
        QCOMPARE(dashes, expected);
        QCOMPARE(DottedBorderPainter::color(), QColor(0x9E, 0x9E, 0x9E));
        QCOMPARE(DottedBorderPainter::strokeWidth, 2.0);
    }

    // The desktop picker scales a larger picture down to fit 800 x 500 in its own format.
    void desktopPicker_scalesLargePictureDown_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<QString>("mimeType");
        // Each picture is fitted inside 800 x 500 keeping its shape. 4000 x 3000 scales by min(800
        // / 4000, 500 / 3000) = 1/6, giving 666.7, truncated to 666, by 500. 3200 x 400 scales by
        // 1/4 to 800 x 100, and 300 x 200 already fits.
        QTest::newRow("png 4000 x 3000")
            << QByteArray("PNG") << QSize(4000, 3000) << QSize(666, 500) << "image/png";
        QTest::newRow("jpeg 4000 x 3000")
            << QByteArray("JPEG") << QSize(4000, 3000) << QSize(666, 500) << "image/jpeg";
        QTest::newRow("jpeg wide") << QByteArray("JPEG") << QSize(3200, 400) << QSize(800, 100)
                                   << "image/jpeg";
        QTest::newRow("small stays") << QByteArray("PNG") << QSize(300, 200) << QSize(300, 200)
                                     << "image/png";
    }
    void desktopPicker_scalesLargePictureDown()
    {
        QFETCH(QByteArray, format);
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        QFETCH(QString, mimeType);
        QTemporaryDir dir;
        // The file's extension follows the format, such as photo.png or photo.jpeg.
        const QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(format).toLower());
        const QByteArray original = picture(format.constData(), size);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(original);
        file.close();

        const PickedImage picked = QtImagePickerService::readScaled(path, 800, 500);
        QCOMPARE(picked.path, path);
        QCOMPARE(QImage::fromData(picked.bytes).size(), expected);
        QCOMPARE(ImageContent::decodableMimeType(picked.bytes), std::optional<QString>(mimeType));
        // A picture that needs no scaling comes back byte for byte, not re-encoded.
        if (expected == size) {
            QCOMPARE(picked.bytes, original);
        }
    }

    // A photo beyond the reader's limit is read at the reduced size: the desktop picker scales it
    // down, and the field scales down one that a picker left at its size.
    void largePhoto_isReadReducedAndScaledDown()
    {
        const QByteArray photo = bigPhotoBytes();
        // The plain decoder refuses this photo, which is the case the reduced read is for.
        QVERIFY(QImage::fromData(photo).isNull());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(photo);
        file.close();

        // The desktop picker reads it at a reduced size and scales it to fit 800 x 500.
        const PickedImage picked = QtImagePickerService::readScaled(path, 800, 500);
        QCOMPARE(QImage::fromData(picked.bytes).size(), QSize(666, 500));
        QCOMPARE(ImageContent::decodableMimeType(picked.bytes), std::optional<QString>("image/jpeg"));
        {
            // Scoped, so this field and its locator registration are gone before the next Field
            // resets them.
            Field f;
            f.picker->answer(path, picked.bytes);
            f.pick();
            // Bytes that already fit pass through the field unchanged.
            QCOMPARE(f.controller.value(), std::optional<QByteArray>(picked.bytes));
            QCOMPARE(f.changes.size(), 1);
        }
        Field f;
        // The raw photo, as a picker that does not scale would return it. The field itself must
        // read it reduced, scale it to 666 x 500, store JPEG bytes and report exactly those bytes.
        f.picker->answer(path, photo);
        f.pick();
        QVERIFY(!f.field->showMimeTypeError());
        QVERIFY(!f.field->showSizeError());
        QVERIFY(!f.field->showUnreadableError());
        QVERIFY(f.controller.value());
        QCOMPARE(QImage::fromData(*f.controller.value()).size(), QSize(666, 500));
        QCOMPARE(f.changes.size(), 1);
        QCOMPARE(f.changes.first()->mimeType, QStringLiteral("image/jpeg"));
        QCOMPARE(f.changes.first()->bytes, *f.controller.value());
        QVERIFY(!f.field->box()->image().isNull());
    }

    // A picture that cannot be read even at a reduced size is refused with a text that says so,
    // not with the type or the size text.
    void unreadablePicture_saysSo_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << AppLocale::en << "This picture cannot be read: it is too large or damaged.";
        QTest::newRow("de") << AppLocale::de
                            << "Dieses Bild kann nicht gelesen werden: Es ist zu groß oder beschädigt.";
    }
    void unreadablePicture_saysSo()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, text);
        LocaleSettings &settings = LocaleSettings::instance();
        // A locale not yet loaded is applied asynchronously, so the first switch waits up to five
        // seconds for localeChanged. The second setLocale then finds the locale loaded.
        if (!settings.isLoaded(locale)) {
            QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
            settings.setLocale(locale);
            QVERIFY(changed.wait(5000));
        }
        settings.setLocale(locale);
        {
            Field f;
            const QByteArray before = picture("PNG");
            f.controller.init(before);
            // A claimed 65000 x 65000 with small pixel data cannot be decoded even reduced. The
            // field shows only the unreadable text and keeps the preset picture.
            f.picker->answer(QStringLiteral("/p/huge.jpg"), jpegClaiming({65000, 65000}));
            f.pick();
            QVERIFY(f.field->showUnreadableError());
            QVERIFY(f.field->unreadableErrorLabel()->isVisible());
            QCOMPARE(f.field->unreadableErrorLabel()->text(), text);
            QVERIFY(!f.field->mimeTypeErrorLabel()->isVisible());
            QVERIFY(!f.field->sizeErrorLabel()->isVisible());
            QCOMPARE(f.controller.value(), std::optional<QByteArray>(before));
            QVERIFY(f.changes.isEmpty());

            // The next pick starts without it.
            f.picker->cancel();
            f.pick();
            QVERIFY(!f.field->unreadableErrorLabel()->isVisible());
        }
        // Back to English for the tests that follow.
        settings.setLocale(AppLocale::en);
    }

    void desktopPicker_missingFileFails()
    {
        // readScaled signals a missing file by throwing std::runtime_error rather than returning
        // empty bytes.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            QtImagePickerService::readScaled(QStringLiteral("/nonexistent/x.png"), 800, 500));
    }

    // The filter follows the accepted types: each one's file names, nothing else.
    void desktopPicker_filterOffersTheAcceptedTypes_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("filter");
        // Each accepted MIME type adds its extensions, in list order, to one "Images (...)"
        // filter; an unknown type adds nothing.
        QTest::newRow("png") << QStringList {QStringLiteral("image/png")} << "Images (*.png)";
        QTest::newRow("png and gif") << QStringList {QStringLiteral("image/png"), QStringLiteral("image/gif")}
                                     << "Images (*.png *.gif)";
        QTest::newRow("unknown type left out")
            << QStringList {QStringLiteral("image/x-nothing"), QStringLiteral("image/png")}
            << "Images (*.png)";
    }
    void desktopPicker_filterOffersTheAcceptedTypes()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, filter);
        QCOMPARE(QtImagePickerService::nameFilterFor(types), filter);
    }

    // The picture library is the file dialog with an image filter in the pictures folder; the
    // camera reports that there is none.
    void desktopPicker_opensFileDialogInPicturesFolder()
    {
        QWidget window;
        window.show();
        // The service calls this function to get the parent for its dialog.
        QtImagePickerService service([&window]() { return &window; });
        // failureOf captures the exception the camera request ends with; rethrowing it must raise
        // NoCameraAvailableError.
        const std::exception_ptr noCamera
            = testsupport::failureOf(service.pickImage(ImageSource::camera, 800, 500, CameraDevice::rear));
        QVERIFY(noCamera);
        QVERIFY_THROWS_EXCEPTION(NoCameraAvailableError, std::rethrow_exception(noCamera));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("beam.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1600 x 1000 fits 800 x 500 exactly at half size, so the answer checked at the end is 800
        // x 500.
        file.write(picture("PNG", {1600, 1000}));
        file.close();

        std::optional<PickedImage> answer;
        bool done = false;
        // The pick runs detached so the test can drive the dialog while the coroutine waits.
        // `done` turns true once the answer is stored.
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await service.pickImage(ImageSource::gallery, 800, 500, CameraDevice::rear);
            done = true;
        };
        runDetached(run());
        QFileDialog *dialog = nullptr;
        // The dialog is found by its object name among the window's children.
        QTRY_VERIFY((dialog = window.findChild<QFileDialog *>(QtImagePickerService::dialogObjectName)));
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        // It offers the types the field accepts, and only those.
        QCOMPARE(dialog->nameFilters().size(), 1);
        const QString filter = dialog->nameFilters().first();
        for (const char *accepted : {"*.png", "*.jpg", "*.jpeg"}) {
            QVERIFY2(filter.contains(QLatin1String(accepted)), qPrintable(filter));
        }
        for (const char *refused : {"*.gif", "*.bmp", "*.webp"}) {
            QVERIFY2(!filter.contains(QLatin1String(refused)), qPrintable(filter));
        }
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // Checked only where the machine has a pictures folder.
        if (QFileInfo::exists(pictures)) {
            QCOMPARE(QFileInfo(dialog->directory().absolutePath()).canonicalFilePath(),
                     QFileInfo(pictures).canonicalFilePath());
        }
        dialog->selectFile(path);
        // accept is invoked by name, as a slot, which closes the dialog as if the user confirmed
        // the selected file.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(done);
        QVERIFY(answer);
        QCOMPARE(answer->path, path);
        QCOMPARE(QImage::fromData(answer->bytes).size(), QSize(800, 500));
    }
};

QTEST_MAIN(TestImagePickField)
#include "tst_image_pick_field.moc"
