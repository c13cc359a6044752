#pragma once

#include "data/fakes/sample_series.h"
#include "env.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <memory>
#include <variant>

// The workspace's state holder with the state under the test's control: every added event is
// recorded and, unless `forward` is set, not handled, so the state only changes through
// setState().
class RecordingBloc : public MeasurementSeriesBloc
{
public:
    explicit RecordingBloc(std::shared_ptr<FakeMeasurementSeriesRepository> repository
                           = std::make_shared<FakeMeasurementSeriesRepository>(),
                           std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>())
        : MeasurementSeriesBloc(repository, auth)
        , repository(std::move(repository))
        , auth(std::move(auth))
    { }

    std::shared_ptr<FakeMeasurementSeriesRepository> repository;
    std::shared_ptr<FakeAuthRepository> auth;
    QList<MeasurementSeriesEvent> events;
    bool forward = false;

    void setState(MeasurementSeriesState state) { emitState(std::move(state)); }

    // The recorded events of one kind, oldest first.
    template<typename E> QList<E> eventsOf() const
    {
        QList<E> found;
        for (const MeasurementSeriesEvent &event : events) {
            if (const E *e = std::get_if<E>(&event)) {
                found.append(*e);
            }
        }
        return found;
    }
    // Every recorded event but Init.
    qsizetype userEventCount() const
    {
        return events.size() - eventsOf<MeasurementSeriesEvents::Init>().size();
    }

protected:
    QCoro::Task<> onEvent(MeasurementSeriesEvent event) override
    {
        events.append(event);
        if (forward) {
            co_await MeasurementSeriesBloc::onEvent(std::move(event));
        }
    }
};

// A state with a series of `count` sample measurements (none: no series).
inline MeasurementSeriesState stateWithSeries(std::optional<int> count)
{
    MeasurementSeriesState state;
    if (count) {
        state.measurementSeries = std::make_shared<MeasurementSeries>(sampleSeries(*count));
    }
    return state;
}

inline void initEnvironment()
{
    if (!Environment::isInitialized()) {
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
    }
}

// The open dialog of type T (the newest when several are open), waiting up to `ms` for it.
template<typename T> T *waitForDialog(int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    do {
        T *found = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible()) {
                found = dialog;
            }
        }
        if (found) {
            return found;
        }
        QTest::qWait(10);
    } while (timer.elapsed() < ms);
    return nullptr;
}

// True when no dialog of type T is open (after letting pending events run).
template<typename T> bool noDialogOpen()
{
    QTest::qWait(20);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible()) {
            return false;
        }
    }
    return true;
}

// With TROVIX_SCREENSHOT_DIR set, saves a picture of `widget` there (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to see real windows).
inline void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString directory = qEnvironmentVariable("TROVIX_SCREENSHOT_DIR");
    if (directory.isEmpty() || !widget) {
        return;
    }
    QDir().mkpath(directory);
    const bool shownHere = !widget->isVisible();
    if (shownHere) {
        widget->show();
    }
    QTest::qWait(60);
    widget->grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
    if (shownHere) {
        widget->hide();
    }
}
