/*
 * Tests ImageCubit and the CustomNetworkImage widget that shows it. ImageServices sets up a
 * backend and a cache; the backend's images map supplies bytes and its requested list records
 * every key asked for. The cubit is built from the key alone and finds its services in the service
 * locator, as the ForgetfulCache registration shows. The tests cover cache misses and hits,
 * failures that keep earlier bytes, closing before the answer arrives, two loads at once, and the
 * widget's error text and reload link, with and without registered services.
 */
#include "screens/measurement_series_screen/cubits/image_cubit.h"
#include "screens/measurement_series_screen/widgets/custom_network_image.h"

#include "screens/measurement_series_screen/image_test_support.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

class TestImageCubit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first load misses the cache, publishes loading then success, and stores the bytes. A
    // second cubit with the same key is served from the cache, so the backend is asked only once.
    void miss_downloadsAndCaches_hitAsksNothing()
    {
        ImageServices services;
        services.backend->images.insert(QStringLiteral("img"), QByteArray("bytes"));
        ImageCubit first(QStringLiteral("img"));
        QList<ImageStatus> seen;
        connect(&first, &StateHolder::stateChanged, this, [&] { seen << first.state().status; });
        runDetached(first.loadImage());
        QTRY_COMPARE(first.state().status, ImageStatus::success);
        QCOMPARE(seen, (QList<ImageStatus> {ImageStatus::loading, ImageStatus::success}));
        QCOMPARE(first.state().imageBytes, std::optional<QByteArray>("bytes"));
        QCOMPARE(services.cache->getCachedImage(QStringLiteral("img")), std::optional<QByteArray>("bytes"));

        ImageCubit second(QStringLiteral("img"));
        runDetached(second.loadImage());
        QTRY_COMPARE(second.state().status, ImageStatus::success);
        QCOMPARE(services.backend->requested, QStringList {QStringLiteral("img")});
    }

    void failure_publishesErrorKeepsEarlierBytes()
    {
        // A cache that keeps nothing, so that a reload asks the backend again.
        struct ForgetfulCache : ImageCacheService
        {
            void cacheImage(const QString &, const QByteArray &) override { }
            std::optional<QByteArray> getCachedImage(const QString &) const override { return std::nullopt; }
        };
        ImageServices services;
        // Registered after ImageServices, this replaces the cache the cubit finds, which is what
        // makes the second load below reach the backend.
        ServiceLocator::instance().registerSingleton<ImageCacheService>(std::make_shared<ForgetfulCache>());
        services.backend->images.insert(QStringLiteral("img"), QByteArray("old"));
        ImageCubit cubit(QStringLiteral("img"));
        runDetached(cubit.loadImage());
        QTRY_COMPARE(cubit.state().status, ImageStatus::success);

        // With the map emptied, the backend has nothing for "img", so the reload fails.
        services.backend->images.clear();
        runDetached(cubit.loadImage());
        // Loading is published synchronously when loadImage starts, and it carries the bytes from
        // the earlier success rather than clearing them.
        QCOMPARE(cubit.state().status, ImageStatus::loading);
        QCOMPARE(cubit.state().imageBytes, std::optional<QByteArray>("old"));
        QTRY_COMPARE(cubit.state().status, ImageStatus::error);
        QCOMPARE(cubit.state().imageBytes, std::optional<QByteArray>("old"));
        QCOMPARE(services.backend->requested.size(), 2);
    }

    void closedBeforeTheAnswer_publishesNothingButCaches()
    {
        ImageServices services;
        services.backend->images.insert(QStringLiteral("img"), QByteArray("late"));
        // The 30 ms delay lets the cubit be closed and deleted before the backend answers.
        services.backend->delayMs = 30;
        auto *cubit = new ImageCubit(QStringLiteral("img"));
        QSignalSpy states(cubit, &StateHolder::stateChanged);
        runDetached(cubit->loadImage());
        // Only the loading publication happens before close; nothing is published after it.
        QCOMPARE(states.count(), 1); // loading
        cubit->close();
        delete cubit;
        // The late answer still reaches the cache after the cubit is deleted, so caching does not
        // depend on the cubit still existing.
        QTRY_COMPARE(services.cache->getCachedImage(QStringLiteral("img")),
                     std::optional<QByteArray>("late"));
    }

    // Neither cubit finds the key in the cache when it starts, and loads are not shared, so both
    // ask the backend.
    void twoAtTheSameMoment_eachRequests()
    {
        ImageServices services;
        services.backend->images.insert(QStringLiteral("img"), QByteArray("x"));
        ImageCubit a(QStringLiteral("img"));
        ImageCubit b(QStringLiteral("img"));
        runDetached(a.loadImage());
        runDetached(b.loadImage());
        QTRY_COMPARE(a.state().status, ImageStatus::success);
        QTRY_COMPARE(b.state().status, ImageStatus::success);
        QCOMPARE(services.backend->requested.size(), 2);
    }

    void view_showsErrorAndReloads()
    {
        ImageServices services;
        CustomNetworkImage view(QStringLiteral("img"));
        view.resize(120, 60);
        // The widget creates its cubit only on its first show.
        QVERIFY(!view.cubit()); // nothing happens before it is shown
        view.show();
        QVERIFY(view.cubit());
        // The backend has no "img" entry, so the first load ends in error.
        QTRY_COMPARE(view.cubit()->state().status, ImageStatus::error);
        QList<QLabel *> texts;
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->isVisible()) {
                texts << label;
            }
        }
        // Exactly two visible labels: the error text and a rich-text link whose text contains
        // ">Reload<", with the error text at an 11 px font.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0]->text(), QStringLiteral("Error loading image"));
        QVERIFY(texts[1]->text().contains(QStringLiteral(">Reload<")));
        QCOMPARE(texts[0]->font().pixelSize(), 11);

        // "Reload" once the backend has the picture.
        services.backend->images.insert(QStringLiteral("img"), pngBytes(Qt::blue));
        // Emitting linkActivated acts like a click on the link. The reload reuses the view's
        // cubit, giving the backend its second request.
        Q_EMIT texts[1]->linkActivated(QStringLiteral("reload"));
        QTRY_COMPARE(view.cubit()->state().status, ImageStatus::success);
        QCOMPARE(services.backend->requested.size(), 2);
        QVERIFY(!texts[0]->isVisible());
        // Sampling the centre pixel of a grab proves the loaded PNG is painted; QTRY allows for
        // painting after the status changes.
        QTRY_COMPARE(QColor(view.grab().toImage().pixel(view.width() / 2, view.height() / 2)),
                     QColor(Qt::blue));
    }

    void view_withoutBackend_showsTheErrorInsteadOfFailing()
    {
        // With every service gone, showing the view must display the error text without creating a
        // cubit.
        ServiceLocator::instance().reset();
        CustomNetworkImage view(QStringLiteral("img"));
        view.resize(120, 60);
        view.show();
        QVERIFY(!view.cubit());
        bool errorShown = false;
        for (QLabel *label : view.findChildren<QLabel *>()) {
            errorShown = errorShown
                || (label->isVisible() && label->text() == QStringLiteral("Error loading image"));
        }
        QVERIFY(errorShown);

        // Once the services are there, "Reload" loads.
        ImageServices services;
        services.backend->images.insert(QStringLiteral("img"), pngBytes(Qt::green));
        // reload() creates the cubit now that ImageServices has registered the backend and cache.
        view.reload();
        QVERIFY(view.cubit());
        QTRY_COMPARE(view.cubit()->state().status, ImageStatus::success);
    }
};

QTEST_MAIN(TestImageCubit)
#include "tst_image_cubit.moc"
