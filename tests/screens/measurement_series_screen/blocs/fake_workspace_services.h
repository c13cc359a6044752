/*
 * Stands in for the workspace's services in tests: an in-memory measurement series repository, an
 * auth repository whose profile a test sets, and a clipboard that keeps what it was given. Each
 * repository call that matters is appended to `calls` as a short text, so a test can compare the
 * exact order of calls with a string list. Asynchronous calls that a test needs to hold await a
 * Gate, and with the gate closed the coroutine stays suspended until the test releases it. Failure
 * flags make chosen calls throw after they are recorded. Successful saves write into the stored
 * fields, and the read calls return those fields.
 */
#pragma once

#include "data/fakes/gate.h"
#include "data/repository/auth_repository.h"
#include "data/repository/measurement_series_repository.h"
#include "services/clipboard_service.h"
#include "trovix_api/model/serializers.h"

#include <QHash>
#include <QStringList>

#include <stdexcept>

// The repository as the workspace sees it: records every call in `calls`, holds the
// asynchronous ones at their gates (all open unless a test closes one) and keeps the stored
// values in memory. The test publishes the source's events through the repository's signals.
class FakeMeasurementSeriesRepository : public MeasurementSeriesRepository
{
public:
    // Every recorded call in order. For example, a serial source change gives "disconnect",
    // "disconnected", "save baud rate 19200", "updateSource serial", "connect". Tests clear it so
    // they see only what follows.
    QStringList calls;
    // Each gate is constructed open. A test closes one with setOpen(false); a call that reaches
    // wait() then stays suspended until the test calls release().
    Gate disconnectGate {true};
    Gate baudRateGate {true};
    Gate storedSeriesGate {true};
    // Each flag makes its call throw once the call has been recorded, so the call still shows in
    // `calls`.
    bool disconnectFails = false;
    bool baudRateFails = false;
    bool seriesSaveFails = false;
    bool refuseUpdateSource = false;

    // The store's contents. Saves write them and reads return them; tests may also set them
    // directly before Init.
    std::optional<MeasurementSeries> storedSeries;
    QList<MeasurementColumn> storedColumns;
    QList<MeasurementLogColumn> storedLogColumns;
    std::optional<int> storedBaudRate;
    std::optional<bool> partnerSourceSignedIn;

    void updateSource(Source source, std::optional<SerialConnectionConfiguration> serial,
                      std::optional<BluetoothConnectionConfiguration> bluetooth,
                      std::optional<BackendConnectionConfiguration> backend) override
    {
        // Recorded before the check, so a refused change is still visible in `calls`.
        calls.append(QStringLiteral("updateSource ") + enumName(source));
        // Throws when refused, or when the chosen source comes without its own configuration. For
        // example, Source::bluetooth with no bluetooth configuration gives a message ending in
        // "Source.bluetooth", which the workspace logs.
        if (refuseUpdateSource || (source == Source::serial && !serial)
            || (source == Source::bluetooth && !bluetooth) || (source == Source::backend && !backend)) {
            throw std::invalid_argument("No configuration given for given source Source."
                                        + enumName(source).toStdString());
        }
    }
    QCoro::Task<> connect() override
    {
        calls.append(QStringLiteral("connect"));
        co_return;
    }
    QCoro::Task<> disconnect() override
    {
        // "disconnect" before the gate and "disconnected" after it tell a held disconnect from a
        // finished one.
        calls.append(QStringLiteral("disconnect"));
        co_await disconnectGate.wait();
        calls.append(QStringLiteral("disconnected"));
        // The failure comes after the gate, so "disconnected" is recorded even when the call
        // throws.
        if (disconnectFails) {
            throw std::runtime_error("port gone");
        }
    }
    QCoro::Task<> sendCommand(DeviceCommand command) override
    {
        calls.append(QStringLiteral("send ") + enumName(command));
        co_return;
    }
    void setPartnerDataSource(bool signedIn) override
    {
        calls.append(QStringLiteral("partners ") + (signedIn ? "backend" : "local"));
        partnerSourceSignedIn = signedIn;
    }
    // The partner list: held at `partnersGate`, failing while `partnersFail` is set.
    QList<Partner> partners;
    Gate partnersGate {true};
    bool partnersFail = false;
    int partnerRequests = 0;
    QCoro::Task<QList<Partner>> getPartners(int, int) override
    {
        // Counted before the gate, so requests held there are included.
        ++partnerRequests;
        co_await partnersGate.wait();
        if (partnersFail) {
            throw std::runtime_error("HttpException: partners unavailable");
        }
        // A copy: QCoro's co_return moves from what it is given.
        QList<Partner> answer = partners;
        co_return answer;
    }

    QCoro::Task<std::optional<MeasurementSeries>> getStoredMeasurementSeries() override
    {
        // Shares its gate with readStoredMeasurementSeries, so closing storedSeriesGate holds both
        // reads.
        co_await storedSeriesGate.wait();
        co_return std::optional<MeasurementSeries>(storedSeries);
    }
    // What the stored series' read says of a damaged store (set by the test), and a read that
    // fails while `storedSeriesReadFails` is set.
    bool storedIncomplete = false;
    int storedKeptMeasurements = 0;
    QString storedDamagedFilePath;
    bool storedSeriesReadFails = false;
    QCoro::Task<StoredMeasurementSeries> readStoredMeasurementSeries() override
    {
        co_await storedSeriesGate.wait();
        if (storedSeriesReadFails) {
            throw std::runtime_error("store unreadable");
        }
        // Assembled from the fields the test set; `series` is empty when nothing is stored.
        StoredMeasurementSeries stored;
        stored.series = storedSeries;
        stored.incomplete = storedIncomplete;
        stored.keptMeasurements = storedKeptMeasurements;
        stored.damagedFilePath = storedDamagedFilePath;
        co_return stored;
    }
    QCoro::Task<> saveMeasurementSeries(MeasurementSeries series) override
    {
        // Records the number of measurements (for example "save 2") before the failure check, so
        // failed saves appear too. storedSeries changes only when the save goes through.
        calls.append(QStringLiteral("save %1").arg(series.measurements.size()));
        if (seriesSaveFails) {
            throw std::runtime_error("disk full");
        }
        storedSeries = series;
        co_return;
    }
    QCoro::Task<> deleteStoredMeasurementSeries() override
    {
        calls.append(QStringLiteral("delete stored"));
        // Uses the same flag as saving, so a failed delete leaves storedSeries in place.
        if (seriesSaveFails) {
            throw std::runtime_error("disk full");
        }
        storedSeries.reset();
        co_return;
    }
    QCoro::Task<QList<MeasurementColumn>> getStoredMeasurementColumns() override
    {
        co_return QList<MeasurementColumn>(storedColumns);
    }
    QCoro::Task<> saveMeasurementColumns(QList<MeasurementColumn> columns) override
    {
        storedColumns = columns;
        co_return;
    }
    QCoro::Task<QList<MeasurementLogColumn>> getStoredMeasurementLogColumns() override
    {
        co_return QList<MeasurementLogColumn>(storedLogColumns);
    }
    QCoro::Task<> saveMeasurementLogColumns(QList<MeasurementLogColumn> columns) override
    {
        storedLogColumns = columns;
        co_return;
    }
    QCoro::Task<std::optional<int>> getStoredLastUsedBaudRate() override { co_return storedBaudRate; }
    QCoro::Task<> saveLastUsedBaudRate(int rate) override
    {
        calls.append(QStringLiteral("save baud rate %1").arg(rate));
        // Waits after recording. A held save therefore shows as the last call while the source
        // change behind it has not gone on.
        co_await baudRateGate.wait();
        if (baudRateFails) {
            throw std::runtime_error("read-only folder");
        }
        // Reached only past the gate and without failure.
        storedBaudRate = rate;
    }
    // The page of cloud series every request answers; none: the request fails.
    std::optional<trovix::api::PageMeasurementSeries> seriesPage;
    QCoro::Task<trovix::api::PageMeasurementSeries> getMeasurementSeriesPage(int, int) override
    {
        // With no page set, every request throws.
        if (!seriesPage) {
            throw std::runtime_error("HttpException: no page");
        }
        co_return trovix::api::PageMeasurementSeries(*seriesPage);
    }
    QCoro::Task<> deleteMeasurementSeries(QString) override { co_return; }
    QCoro::Task<QList<trovix::api::Measurement>> getCloudMeasurements(QString) override { co_return {}; }
    QCoro::Task<std::optional<QString>> getStoredLostUploadRecord() override { co_return lostUploadRecord; }
    QCoro::Task<> saveLostUploadRecord(QString record) override
    {
        // An empty record clears what was stored rather than storing an empty text.
        lostUploadRecord = record.isEmpty() ? std::nullopt : std::optional<QString>(record);
        co_return;
    }
    std::optional<QString> lostUploadRecord;
    QCoro::Task<trovix::api::MeasurementSeries> uploadMeasurementSeries(MeasurementSeries, QString) override
    {
        throw std::logic_error("not used");
        co_return notUsed<trovix::api::MeasurementSeries>();
    }
    QCoro::Task<trovix::api::FileUpload> uploadImage(QByteArray, QString) override
    {
        throw std::logic_error("not used");
        co_return notUsed<trovix::api::FileUpload>();
    }
    // Throws, so it never returns; it gives the co_return lines above an expression of the right
    // return type.
    template<typename R> static R notUsed() { throw std::logic_error("not used"); }
    // Cloud pictures by id, held at `imageGate`; an unknown id fails like a backend error.
    QHash<QString, QByteArray> images;
    Gate imageGate {true};
    QCoro::Task<QByteArray> getImage(QString id) override
    {
        // Waits before the lookup, so a held request answers or fails only once released.
        co_await imageGate.wait();
        if (!images.contains(id)) {
            throw std::runtime_error("HttpException: image " + id.toStdString() + " not found");
        }
        co_return images.value(id);
    }
};

// A session whose profile the test sets; it publishes through userStream when told.
class FakeAuthRepository : public AuthRepository
{
public:
    std::optional<UserProfile> profile;
    std::optional<UserProfile> userProfile() const override { return profile; }
    void publish(std::optional<UserProfile> user)
    {
        // Set before the signal, so a handler that reads userProfile() during the emit gets the
        // new profile.
        profile = user;
        Q_EMIT userStream(user);
    }
};

class FakeClipboard : public ClipboardService
{
public:
    // Every text set, oldest first; each copy appends one entry.
    QStringList texts;
    void setText(const QString &text) override { texts.append(text); }
};
