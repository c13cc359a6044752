/*
 * Test doubles for the export cubit's collaborators. FakeExportService and FakeSaveDialog append
 * to one shared Journal, so a test can check how export starts, export ends and save offers
 * interleave. The dialog advances SettableClock by 60 s per offer, so successive suggested names
 * differ by a minute. ExportFixture owns every instance, registers them in the ServiceLocator (the
 * two export services under separate names), swaps LocaleSettings' source and installs log and
 * crash-report hooks; its destructor undoes each step, which is why each test creates one before
 * building the cubit and keeps it until the end.
 */
#pragma once

// Stand-ins for the export dialog's collaborators: export services, the save-file dialog, the
// clock and the signed-in session, all registered in the service locator by ExportFixture.

#include "data/repository/auth_repository.h"
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "service_locator.h"
#include "services/clock.h"
#include "services/measurement_export_service.h"
#include "services/save_file_dialog_service.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QCoroTimer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace exportfakes {

// Records starts and ends of the exports and the offers of the save dialog, in order.
using Journal = QStringList;

class FakeExportService final : public MeasurementExportService
{
public:
    struct Call
    {
        QList<Measurement> measurements;
        std::optional<UserProfile> user;
        AppLocale locale;
    };

    FakeExportService(QString name, QByteArray bytes, Journal &journal)
        : name(std::move(name))
        , bytes(std::move(bytes))
        , journal(journal)
    { }

    // Writes the start entry and records the call before its first suspension, so overlapping runs
    // log both starts before either end. It then sleeps delayMs and writes the end entry, and only
    // then throws, so a failing export still logs its end.
    QCoro::Task<ExportFile> exportFile(QList<Measurement> measurements, std::optional<UserProfile> user,
                                       AppLocale locale) override
    {
        journal.append(QStringLiteral("start ") + name);
        calls.append(Call {measurements, user, locale});
        if (onStart) {
            onStart();
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        journal.append(QStringLiteral("end ") + name);
        if (failure) {
            throw std::runtime_error(*failure);
        }
        co_return ExportFile {bytes, {}};
    }

    QString name;
    QByteArray bytes;
    Journal &journal;
    QList<Call> calls;
    // Held as std::string because std::runtime_error is constructed from it.
    std::optional<std::string> failure;
    // Default 20 ms; a test raises it on one service to change which export ends first.
    int delayMs = 20;
    std::function<void()> onStart;
};

// A real export service whose runs are written to the journal as they start and end.
class JournalledService final : public MeasurementExportService
{
public:
    JournalledService(QString name, std::shared_ptr<MeasurementExportService> real, Journal &journal)
        : name(std::move(name))
        , real(std::move(real))
        , journal(journal)
    { }

    // Forwards to the wrapped service. If that service throws, the exception leaves this coroutine
    // at the co_await, so no end entry is written.
    QCoro::Task<ExportFile> exportFile(QList<Measurement> measurements, std::optional<UserProfile> user,
                                       AppLocale locale) override
    {
        journal.append(QStringLiteral("start ") + name);
        QCoro::Task<ExportFile> task = real->exportFile(std::move(measurements), std::move(user), locale);
        ExportFile file = co_await std::move(task);
        journal.append(QStringLiteral("end ") + name);
        co_return file;
    }

    QString name;
    std::shared_ptr<MeasurementExportService> real;
    Journal &journal;
};

class SettableClock final : public Clock
{
public:
    // Returns the stored time, which FakeSaveDialog moves forward after each offer.
    QDateTime now() const override { return time; }
    // 5 March 2025, 14:07 local time.
    QDateTime time {QDate(2025, 3, 5), QTime(14, 7, 30)};
};

class FakeSaveDialog final : public SaveFileDialogService
{
public:
    enum class Answer { save, cancel, fail };
    struct Offer
    {
        QString name;
        QByteArray bytes;
    };

    FakeSaveDialog(Journal &journal, SettableClock &clock)
        : journal(journal)
        , clock(clock)
    { }

    // Records the offer and takes the next queued answer before waiting, falling back to save once
    // the queue is empty. While holdOpen is set it polls every 5 ms. The clock moves forward for
    // every answer, including cancel and fail.
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QByteArray bytes) override
    {
        journal.append(QStringLiteral("offer ") + suggestedName);
        offers.append(Offer {suggestedName, bytes});
        const Answer answer = answers.isEmpty() ? Answer::save : answers.takeFirst();
        while (holdOpen) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        // The user takes a minute in each dialog.
        clock.time = clock.time.addSecs(60);
        if (answer == Answer::fail) {
            // The exception carries both the chosen path and the system's reason, which lets the
            // export tests check that the user sees only the reason.
            throw FileWriteException(QStringLiteral("/full/disk.pdf"),
                                     QStringLiteral("No space left on device"));
        }
        if (answer == Answer::cancel) {
            co_return std::nullopt;
        }
        // A save returns a path built from the suggested name.
        co_return QStringLiteral("/saved/") + suggestedName;
    }

    Journal &journal;
    SettableClock &clock;
    QList<Offer> offers;
    QList<Answer> answers;
    bool holdOpen = false;
};

class FixedAuthRepository final : public AuthRepository
{
public:
    std::optional<UserProfile> userProfile() const override { return profile; }
    // nullopt by default, which the tests treat as signed out.
    std::optional<UserProfile> profile;
};

class FixedLocaleSource final : public LocaleSource
{
public:
    QStringList preferredLocales() const override { return locales; }
    // Defaults to US English unless a test replaces the list.
    QStringList locales {QStringLiteral("en-US")};
};

// Registers the fakes for one test and captures log lines and crash reports.
struct ExportFixture
{
    ExportFixture()
    {
        auto &l = ServiceLocator::instance();
        // Resetting first clears registrations left by any earlier test.
        l.reset();
        l.registerSingleton<MeasurementExportService>(pdf, QStringLiteral("pdfMeasurementExportService"));
        l.registerSingleton<MeasurementExportService>(excel, QStringLiteral("excelMeasurementExportService"));
        l.registerSingleton<SaveFileDialogService>(saveDialog);
        l.registerSingleton<Clock>(clock);
        l.registerSingleton<AuthRepository>(auth);
        // The current source is saved so the destructor can put it back.
        previousSource = &LocaleSettings::instance().localeSource();
        LocaleSettings::instance().setLocaleSource(&localeSource);
        // Only critical lines are kept, which is where the export and save errors are logged.
        Logger::setSink([this](QtMsgType type, const QString &line) {
            if (type == QtCriticalMsg) {
                errors.append(line);
            }
        });
        UncaughtError::setReporter(
            [this](const QString &, std::exception_ptr e) { reports.append(UncaughtError::describe(e)); });
    }
    // The hooks capture this and are cleared first, so no log line or report is written into the
    // fixture after it is destroyed.
    ~ExportFixture()
    {
        UncaughtError::setReporter({});
        Logger::setSink({});
        LocaleSettings::instance().setLocaleSource(previousSource);
        ServiceLocator::instance().reset();
    }
    // Copying is disabled because the services and the dialog hold references to this object's
    // journal and clock.
    ExportFixture(const ExportFixture &) = delete;
    ExportFixture &operator=(const ExportFixture &) = delete;

    // Declared before the services, which bind a reference to it when they are constructed.
    Journal journal;
    std::shared_ptr<FakeExportService> pdf
        = std::make_shared<FakeExportService>(QStringLiteral("pdf"), QByteArray("%PDF report"), journal);
    std::shared_ptr<FakeExportService> excel
        = std::make_shared<FakeExportService>(QStringLiteral("excel"), QByteArray("PK workbook"), journal);
    // Declared before saveDialog, whose initializer dereferences it; in the other order it would
    // still be null.
    std::shared_ptr<SettableClock> clock = std::make_shared<SettableClock>();
    std::shared_ptr<FakeSaveDialog> saveDialog = std::make_shared<FakeSaveDialog>(journal, *clock);
    std::shared_ptr<FixedAuthRepository> auth = std::make_shared<FixedAuthRepository>();
    FixedLocaleSource localeSource;
    LocaleSource *previousSource = nullptr;
    QStringList errors;
    QStringList reports;
};

} // namespace exportfakes
