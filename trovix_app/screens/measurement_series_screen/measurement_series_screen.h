#pragma once

#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"

#include <QCoroTask>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class ActionSuite;
class AppRouter;
class MeasurementList;
class QLabel;
class QPushButton;
class QStackedWidget;

// An app-bar button with a count badge at its top right (hidden at 0).
class BadgeToolButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;

    int badgeCount() const { return m_count; }
    void setBadgeCount(int count);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
};

// The measurement workspace: the working series of MeasurementSeriesBloc as a table, or a
// message that follows the connection status while there is nothing to show; help, filter,
// column and export actions in the app bar; one of four floating button panels; short messages
// when the connection or upload status changes; and the dialog flows that end in events.
//
// The screen is the route's wrapper: it creates the state holder, adds Init, and closes it when
// it goes away.
class MeasurementSeriesScreen : public QWidget
{
    Q_OBJECT
public:
    // What the body shows, first matching case first.
    enum class BodyCase {
        table,
        connecting,
        executing,
        executionFailed,
        connectionFailed,
        unexpectedDisconnect,
        commandTimeout,
        loadingStoredSeries,
        deviceIsEmpty,
        noSourceSelected,
        noMeasurementsLoaded,
    };
    enum class PanelKind { defaultSuite, backendSuite, deviceSuite, editSuite };

    // `router` opens the chart and the introduction (none: those actions do nothing). Without a
    // state holder one is made from the ServiceLocator's services.
    explicit MeasurementSeriesScreen(AppRouter *router, MeasurementSeriesBloc *bloc = nullptr,
                                     QWidget *parent = nullptr);
    ~MeasurementSeriesScreen() override;

    // Puts the screen on MeasurementSeriesRoute.
    static void registerRoute(AppRouter &router);

    MeasurementSeriesBloc *bloc() const { return m_bloc; }

    // The body case for a state.
    static BodyCase bodyCaseFor(const MeasurementSeriesState &state);
    // The panel for a state.
    static PanelKind panelKindFor(const MeasurementSeriesState &state);
    // What the export is given: the selected measurements, otherwise every measurement of the
    // working series (the filter does not apply).
    static QList<Measurement> measurementsToExport(const MeasurementSeriesState &state);
    // The filter badge's count: 1 for from or to (or both), plus 1 for a partner name.
    static int filterBadgeCount(const MeasurementFilter &filter);

    BodyCase bodyCase() const { return m_bodyCase; }
    QString bodyText() const;
    // The body's Retry, Reconnect or "Select source" button (null when the case has none).
    QPushButton *bodyButton() const;
    bool isBodyBusy() const;
    MeasurementList *measurementList() const { return m_list; }
    ActionSuite *actionSuite() const { return m_panel; }
    PanelKind panelKind() const { return m_panelKind; }

    QToolButton *helpButton() const { return m_help; }
    BadgeToolButton *filterButton() const { return m_filter; }
    QToolButton *columnButton() const { return m_columns; }
    QToolButton *shareButton() const { return m_share; }
    QLabel *titleLabel() const { return m_title; }
    // The lasting notice above the table while the measurements are not saved on this computer,
    // and its button that saves them again.
    QLabel *saveFailureNotice() const { return m_saveFailureNotice; }
    // The bar above the rows while a device transfer runs into a table that has rows.
    QWidget *transferBar() const { return m_transferBar; }
    QLabel *transferTextLabel() const { return m_transferText; }
    QLabel *transferHintLabel() const { return m_transferHint; }
    QPushButton *saveAgainButton() const { return m_saveAgain; }
    // The lasting notice of a damaged store (what was kept, where the damaged file is), shown
    // until the user closes it with its button.
    QLabel *storeDamageNotice() const { return m_damageNotice; }
    QPushButton *closeStoreDamageButton() const { return m_damageClose; }
    // Why the measurements are not saved on this computer (the last save failed); none while
    // what is stored is what the workspace shows.
    std::optional<QString> unsavedReason() const;
    // Whether a save asked for again is running.
    bool isSavingAgain() const;
    // Saves the measurements again while they are not saved (nothing while a save asked for
    // again runs); unsavedReasonChanged() tells the outcome.
    void saveAgain();

Q_SIGNALS:
    // A state has been drawn (tests and the benchmark wait for this).
    void stateRendered();
    // unsavedReason() or isSavingAgain() changed.
    void unsavedReasonChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onState();
    void createList();
    void renderBody(const MeasurementSeriesState &state);
    // Gives the keyboard to the table while it is shown.
    void focusTable();
    // "Fetching measurements...", with the count received so far once there is one.
    static QString transferText(const MeasurementSeriesState &state);
    void renderTransferBar(const MeasurementSeriesState &state);
    void renderPanel(const MeasurementSeriesState &state, bool force = false);
    void showMessages(const MeasurementSeriesState &state);
    void renderSaveFailure(const MeasurementSeriesState &state);
    void renderStoreDamage();
    void placePanel();
    void updateTableInset();
    void retranslate();
    QString deviceName(const MeasurementSeriesState &state) const;

    // Flows; each ends in at most one event.
    QCoro::Task<> _showSourceSelectionDialog(std::optional<UserProfile> currentUser);
    QCoro::Task<std::optional<MeasurementSeriesIntegrationStrategy>> _askForIntegrationStrategy();
    QCoro::Task<> _showBackendUploadDialog(MeasurementSeries series, std::optional<UserProfile> currentUser);
    QCoro::Task<std::optional<BackendUploadStrategy>> _askForBackendUploadStrategy();
    QCoro::Task<> _showMeasurementExportDialog(QList<Measurement> measurements);
    QCoro::Task<> _showMeasurementColumnConfigurationDialog(QList<MeasurementColumn> selectedColumns,
                                                            QList<MeasurementLogColumn> selectedLogColumns);
    QCoro::Task<> _showMeasurementFilterDialog(MeasurementFilter measurementFilter);
    QCoro::Task<> _showRedoOnboardingConfirmationDialog();

    void runSourceFlow();
    void runUploadFlow();

    QPointer<AppRouter> m_router;
    MeasurementSeriesBloc *m_bloc = nullptr;

    QWidget *m_appBar = nullptr;
    QLabel *m_title = nullptr;
    QToolButton *m_help = nullptr;
    BadgeToolButton *m_filter = nullptr;
    QToolButton *m_columns = nullptr;
    QToolButton *m_share = nullptr;

    QWidget *m_saveFailureBar = nullptr;
    QLabel *m_saveFailureNotice = nullptr;
    QWidget *m_transferBar = nullptr;
    QLabel *m_transferText = nullptr;
    QLabel *m_transferHint = nullptr;
    QPushButton *m_saveAgain = nullptr;
    std::pair<std::optional<QString>, bool> m_shownSaveFailure;
    QWidget *m_damageBar = nullptr;
    QLabel *m_damageNotice = nullptr;
    QPushButton *m_damageClose = nullptr;
    struct StoreDamage
    {
        int keptMeasurements = 0;
        QString damagedFilePath;
    };
    std::optional<StoreDamage> m_storeDamage;
    QStackedWidget *m_body = nullptr;
    MeasurementList *m_list = nullptr;
    QWidget *m_messagePage = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_messageBusy = nullptr;
    QPushButton *m_messageButton = nullptr;
    BodyCase m_bodyCase = BodyCase::noSourceSelected;

    ActionSuite *m_panel = nullptr;
    PanelKind m_panelKind = PanelKind::defaultSuite;
    std::optional<Source> m_panelSource;
    bool m_panelHasUpload = false;

    // What the table was last given, to tell a selection change from a new list.
    QList<Measurement> m_shownSeriesMeasurements;
    std::shared_ptr<MeasurementSeries> m_shownSeries;
    MeasurementFilter m_shownFilter;
    QList<MeasurementColumn> m_shownColumns;
    QList<MeasurementLogColumn> m_shownLogColumns;
    bool m_tableFilled = false;

    // The statuses of the previous state, for the messages.
    std::optional<MeasurementSeriesDataProviderStatus> m_lastStatus;
    BackendUploadStatus m_lastUploadStatus = BackendUploadStatus::initial;
};
