/*
 * Shows one measurement workspace: an app bar, two error notice bars, a transfer bar and a stacked
 * body that holds either the table or a message page, all redrawn from MeasurementSeriesBloc state
 * on each stateChanged. A floating action panel, picked by panelKindFor, is rebuilt only when its
 * kind, source or upload availability change, and it sits in the lower right over the table.
 * Buttons start detached coroutines that show dialogs and then add events to the bloc, once they
 * have checked that the screen (and usually the bloc) still exists. The screen takes the bloc as a
 * Qt child and closes it in its destructor.
 */
#include "screens/measurement_series_screen/measurement_series_screen.h"

#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/bluetooth_discover_cubit.h"
#include "screens/measurement_series_screen/cubits/serial_source_cubit.h"
#include "screens/measurement_series_screen/widgets/backend_action_suite.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"
#include "screens/measurement_series_screen/widgets/busy_indicator.h"
#include "screens/measurement_series_screen/widgets/default_action_suite.h"
#include "screens/measurement_series_screen/widgets/device_action_suite.h"
#include "screens/measurement_series_screen/widgets/edit_action_suite.h"
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_export_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_filter_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_tile.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/app_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/global_snackbar.h"
#include "widgets/small_progress_indicator.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

using Status = MeasurementSeriesDataProviderStatus;
namespace Events = MeasurementSeriesEvents;

namespace {
// Gap between the floating panel and the screen's right and bottom edges. placePanel also counts
// it when it tests whether the panel fits below the table header.
constexpr int panelMargin = 16;
// Space between the last row, scrolled to the end, and the panel above it.
constexpr int panelClearance = 8;

// Translates a key given as a UTF-16 literal, for texts without parameters.
QString key(const char16_t *path)
{
    return i18n::t(QStringView(path));
}

// True only for serial and Bluetooth; the backend and an empty optional give false.
bool isDeviceSource(const std::optional<Source> &source)
{
    return source == Source::serial || source == Source::bluetooth;
}

// Adds the pointing-hand cursor on top of AppBar's own icon-button setup.
void setUpAppBarButton(QToolButton *button, const QString &asset)
{
    AppBar::setUpIconButton(button, asset);
    button->setCursor(Qt::PointingHandCursor);
}
// A lasting notice above the table, on the theme's error colour: its text (plain, it may name
// files and the system's words) and the buttons added to `row` after it.
QFrame *makeNoticeBar(QWidget *parent, const QString &name, QLabel *&label, QHBoxLayout *&row)
{
    const Theme &theme = ThemeConfig::lightTheme();
    auto *bar = new QFrame(parent);
    // The object name scopes the style sheet: each rule starts with QFrame#<name>Bar, so the error
    // colours reach only this bar's label and buttons. For example, "saveFailureNotice" gives the
    // selector QFrame#saveFailureNoticeBar.
    bar->setObjectName(name + QStringLiteral("Bar"));
    bar->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; }"
                       "QFrame#%1 QLabel { color: %3; background: transparent; }"
                       "QFrame#%1 QPushButton, QFrame#%1 QToolButton { color: %3; background: transparent;"
                       " border: 1px solid %3; border-radius: 4px; padding: 4px 12px; }"
                       "QFrame#%1 QPushButton:hover, QFrame#%1 QToolButton:hover {"
                       " background: rgba(255, 255, 255, 0.16); }"
                       "QFrame#%1 QPushButton:focus, QFrame#%1 QToolButton:focus { border-width: 3px; }"
                       "QFrame#%1 QPushButton:disabled { color: rgba(255, 255, 255, 0.55);"
                       " border-color: rgba(255, 255, 255, 0.55); }")
            .arg(bar->objectName(), theme.error.name(), theme.onError.name()));
    // row and label are output parameters. The caller appends its buttons to row, after the label.
    row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    label = new QLabel(bar);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stretch 1 gives the label all the free width to wrap in, so buttons added later keep their
    // size at the right.
    row->addWidget(label, 1);
    // Both start hidden and are shown together by showNoticeBar.
    bar->hide();
    label->hide();
    return bar;
}

// Gives the label and its bar the same visibility in one call.
void showNoticeBar(QWidget *bar, QLabel *label, bool shown)
{
    label->setVisible(shown);
    bar->setVisible(shown);
}

} // namespace

// Repaints only on a real change. paintEvent draws no badge for a count of zero or less.
void BadgeToolButton::setBadgeCount(int count)
{
    if (count == m_count) {
        return;
    }
    m_count = count;
    update();
}

void BadgeToolButton::paintEvent(QPaintEvent *event)
{
    // The normal button is drawn first, so the badge is painted on top of it.
    QToolButton::paintEvent(event);
    if (m_count <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 16 px circle 3 px from the top and 2 px from the right edge. On a 40 px wide button it
    // spans x 22 to 38.
    const QRectF badge(width() - 18, 3, 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeConfig::lightTheme().primary);
    painter.drawEllipse(badge);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, QString::number(m_count));
}

// A null bloc makes the screen create its own. Either way the bloc is reparented below, so the
// screen owns it and Qt deletes it with the screen.
MeasurementSeriesScreen::MeasurementSeriesScreen(AppRouter *router, MeasurementSeriesBloc *bloc,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_bloc(bloc ? bloc : new MeasurementSeriesBloc)
{
    setObjectName(QStringLiteral("measurementSeriesScreen"));
    m_bloc->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new AppBar(this);
    m_appBar = appBar;
    appBar->row()->setSpacing(4);
    m_title = appBar->title();
    m_help = new QToolButton(appBar);
    m_help->setObjectName(QStringLiteral("helpButton"));
    setUpAppBarButton(m_help, WorkspaceIcons::help);
    appBar->addLeading(m_help, 8);
    m_filter = new BadgeToolButton(appBar);
    m_filter->setObjectName(QStringLiteral("filterButton"));
    setUpAppBarButton(m_filter, WorkspaceIcons::filter);
    appBar->addTrailing(m_filter);
    m_columns = new QToolButton(appBar);
    m_columns->setObjectName(QStringLiteral("columnButton"));
    setUpAppBarButton(m_columns, WorkspaceIcons::columns);
    appBar->addTrailing(m_columns);
    m_share = new QToolButton(appBar);
    m_share->setObjectName(QStringLiteral("shareButton"));
    setUpAppBarButton(m_share, WorkspaceIcons::share);
    appBar->addTrailing(m_share);
    layout->addWidget(appBar);

    // While the measurements are not saved on this computer: why, and a button that saves again.
    QHBoxLayout *saveFailureRow = nullptr;
    // makeNoticeBar fills m_saveFailureNotice and saveFailureRow through its reference parameters;
    // the retry button goes into that row.
    m_saveFailureBar
        = makeNoticeBar(this, QStringLiteral("saveFailureNotice"), m_saveFailureNotice, saveFailureRow);
    m_saveAgain = new QPushButton(m_saveFailureBar);
    m_saveAgain->setObjectName(QStringLiteral("saveAgainButton"));
    m_saveAgain->setCursor(Qt::PointingHandCursor);
    saveFailureRow->addWidget(m_saveAgain, 0, Qt::AlignVCenter);
    layout->addWidget(m_saveFailureBar);

    // A damaged store: how many measurements were kept and where the damaged file was put,
    // until the user closes it.
    QHBoxLayout *damageRow = nullptr;
    m_damageBar = makeNoticeBar(this, QStringLiteral("storeDamageNotice"), m_damageNotice, damageRow);
    m_damageClose = new QPushButton(m_damageBar);
    m_damageClose->setObjectName(QStringLiteral("closeDamageNoticeButton"));
    m_damageClose->setCursor(Qt::PointingHandCursor);
    damageRow->addWidget(m_damageClose, 0, Qt::AlignVCenter);
    layout->addWidget(m_damageBar);

    // While a device transfer runs into a table that has rows: how far it has come and how to
    // stop it, right above the rows (the table's own message shows only while it is empty).
    m_transferBar = new QWidget(this);
    m_transferBar->setObjectName(QStringLiteral("transferBar"));
    // A plain QWidget paints a style sheet background only with WA_StyledBackground set.
    m_transferBar->setAttribute(Qt::WA_StyledBackground);
    m_transferBar->setStyleSheet(QStringLiteral("QWidget#transferBar { background: %1; }")
                                     .arg(MeasurementTile::evenRowColor().name()));
    {
        auto *bar = new QHBoxLayout(m_transferBar);
        bar->setContentsMargins(16, 6, 16, 6);
        bar->setSpacing(12);
        bar->addWidget(new SmallProgressIndicator(m_transferBar));
        m_transferText = new QLabel(m_transferBar);
        m_transferText->setObjectName(QStringLiteral("transferText"));
        m_transferText->setTextFormat(Qt::PlainText);
        QFont bold = m_transferText->font();
        bold.setBold(true);
        m_transferText->setFont(bold);
        bar->addWidget(m_transferText);
        m_transferHint = new QLabel(m_transferBar);
        m_transferHint->setObjectName(QStringLiteral("transferHint"));
        m_transferHint->setTextFormat(Qt::PlainText);
        m_transferHint->setWordWrap(true);
        bar->addWidget(m_transferHint, 1);
    }
    m_transferBar->hide();
    layout->addWidget(m_transferBar);

    m_body = new QStackedWidget(this);
    // createList inserts the table at index 0, ahead of the message page added below. renderBody
    // switches between the two.
    createList();

    m_messagePage = new QWidget(m_body);
    auto *messageLayout = new QVBoxLayout(m_messagePage);
    messageLayout->setContentsMargins(16, 0, 16, 0);
    messageLayout->setSpacing(0);
    messageLayout->addStretch(1);
    m_message = new QLabel(m_messagePage);
    m_message->setObjectName(QStringLiteral("bodyMessage"));
    // The body names the device or port: shown as it is, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    messageLayout->addWidget(m_message);
    // Shown by renderBody only for the waiting cases: connecting, executing and loading the stored
    // series.
    m_messageBusy = new SmallProgressIndicator(m_messagePage);
    messageLayout->addWidget(m_messageBusy, 0, Qt::AlignHCenter);
    messageLayout->addSpacing(12);
    m_messageButton = new QPushButton(m_messagePage);
    m_messageButton->setObjectName(QStringLiteral("bodyButton"));
    m_messageButton->setProperty("elevated", true);
    m_messageButton->setCursor(Qt::PointingHandCursor);
    messageLayout->addWidget(m_messageButton, 0, Qt::AlignHCenter);
    messageLayout->addStretch(1);
    m_body->addWidget(m_messagePage);
    layout->addWidget(m_body, 1);

    // Each app bar button hands its dialog coroutine to runDetached, so the click handler returns
    // without awaiting the dialog.
    connect(m_help, &QToolButton::clicked, this, [this]() {
        runDetached(_showRedoOnboardingConfirmationDialog(), QStringLiteral("introduction"));
    });
    connect(m_filter, &QToolButton::clicked, this, [this]() {
        // The current filter is passed by value as the dialog's starting point; the result comes
        // back as a FilterChange event.
        runDetached(_showMeasurementFilterDialog(m_bloc->state().measurementFilter),
                    QStringLiteral("filter"));
    });
    connect(m_columns, &QToolButton::clicked, this, [this]() {
        const MeasurementSeriesState &state = m_bloc->state();
        runDetached(
            _showMeasurementColumnConfigurationDialog(state.selectedColumns, state.selectedLogColumns),
            QStringLiteral("columns"));
    });
    connect(m_share, &QToolButton::clicked, this, [this]() {
        // Exports the selected measurements, or the whole series when nothing is selected.
        runDetached(_showMeasurementExportDialog(measurementsToExport(m_bloc->state())),
                    QStringLiteral("export"));
    });
    // Acts on the body case rendered last. A failed or timed-out command is retried, a failed or
    // lost connection is reconnected, and with no source the source flow starts. The other cases
    // get no button text from renderBody, which keeps the button hidden, so they fall through to
    // the default.
    connect(m_messageButton, &QPushButton::clicked, this, [this]() {
        switch (m_bodyCase) {
        case BodyCase::executionFailed:
        case BodyCase::commandTimeout:
            m_bloc->add(Events::LastCommandRetry {});
            break;
        case BodyCase::connectionFailed:
        case BodyCase::unexpectedDisconnect:
            m_bloc->add(Events::SourceReconnect {});
            break;
        case BodyCase::noSourceSelected:
            runSourceFlow();
            break;
        default:
            break;
        }
    });
    // Every bloc state change redraws the screen through onState.
    connect(m_bloc, &StateHolder::stateChanged, this, &MeasurementSeriesScreen::onState);
    connect(m_bloc, &MeasurementSeriesBloc::errorOccurred, this,
            [this]() { GlobalSnackBar::show(this, key(u"common.anErrorOccurred")); });
    connect(m_bloc, &MeasurementSeriesBloc::deviceIsEmpty, this,
            [this]() { GlobalSnackBar::show(this, key(u"screens.measurementSeriesScreen.deviceIsEmpty")); });
    connect(m_bloc, &MeasurementSeriesBloc::lateAnswerLoaded, this, [this]() {
        GlobalSnackBar::show(this, key(u"screens.measurementSeriesScreen.lateAnswerLoaded"));
    });
    // The merged measurement is appended at the series' end, or wherever the sort puts it:
    // its row is brought into view so that the merge is seen.
    connect(m_bloc, &MeasurementSeriesBloc::measurementMerged, this, [this](const QString &mergedId) {
        if (m_bodyCase == BodyCase::table && m_list) {
            m_list->scrollToMeasurement(mergedId);
            m_list->setCurrentMeasurementId(mergedId);
        }
    });
    // The damage notice lives in the screen rather than in the bloc state. onState never touches
    // it, so it stays across state changes until the close button resets it.
    connect(m_bloc, &MeasurementSeriesBloc::storedMeasurementsDamaged, this,
            [this](int kept, const QString &damagedFilePath) {
                m_storeDamage = StoreDamage {kept, damagedFilePath};
                renderStoreDamage();
            });
    connect(m_damageClose, &QPushButton::clicked, this, [this]() {
        m_storeDamage.reset();
        renderStoreDamage();
    });
    connect(m_saveAgain, &QPushButton::clicked, this, &MeasurementSeriesScreen::saveAgain);
    // After a language switch every visible text is rebuilt. The panel is forced because
    // renderPanel otherwise returns early when its kind, source and upload flag are unchanged.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this]() {
        retranslate();
        renderSaveFailure(m_bloc->state());
        renderStoreDamage();
        renderBody(m_bloc->state());
        renderTransferBar(m_bloc->state());
        renderPanel(m_bloc->state(), true);
    });

    retranslate();
    // Starting from the current statuses makes showMessages react only to later changes, so the
    // initial status raises no snackbar.
    m_lastStatus = m_bloc->state().dataProviderStatus;
    m_lastUploadStatus = m_bloc->state().backendUploadStatus;
    renderSaveFailure(m_bloc->state());
    renderBody(m_bloc->state());
    renderTransferBar(m_bloc->state());
    renderPanel(m_bloc->state(), true);
    // Init is added after the first render, so whatever it changes reaches the screen through
    // onState.
    m_bloc->add(Events::Init {});
}

// Puts a fresh table at stack index 0 and turns row toggles into selection events that carry the
// full Measurement with that id. A toggle with no series, or with an id not in the series, is
// ignored. renderBody calls this again each time it discards the table.
void MeasurementSeriesScreen::createList()
{
    m_list = new MeasurementList(m_body);
    m_list->setObjectName(QStringLiteral("measurementList"));
    m_body->insertWidget(0, m_list);
    // The new table gets the panel's bottom inset at once. placePanel runs again only on a resize
    // or a panel rebuild.
    updateTableInset();
    connect(m_list, &MeasurementList::selectionToggled, this, [this](const QString &id) {
        const MeasurementSeriesState &state = m_bloc->state();
        if (!state.measurementSeries) {
            return;
        }
        // Searches the unfiltered series, so a row from the filtered table is always found by its
        // id.
        for (const Measurement &measurement : std::as_const(state.measurementSeries->measurements)) {
            if (measurement.id == id) {
                m_bloc->add(Events::MeasurementSelectionUpdate {measurement});
                return;
            }
        }
    });
}

MeasurementSeriesScreen::~MeasurementSeriesScreen()
{
    // Closes the bloc before QWidget's destructor deletes it as a child.
    m_bloc->close();
}

// Each navigation to the route builds a new screen with no bloc given, so each gets its own bloc.
void MeasurementSeriesScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::measurementSeries,
                        [](const RouteEntry &, AppRouter &appRouter) -> QWidget * {
                            // The router supplies itself; the screen keeps the pointer for the
                            // edit panel and the onboarding push.
                            return new MeasurementSeriesScreen(&appRouter);
                        });
}

// Sets only the texts that do not depend on state. Notices, body, transfer bar and panel take
// their texts from the render functions.
void MeasurementSeriesScreen::retranslate()
{
    m_title->setText(key(u"common.measurements"));
    m_help->setToolTip(key(u"screens.measurementSeriesScreen.redoOnboarding"));
    m_saveAgain->setText(key(u"screens.measurementSeriesScreen.saveAgain"));
    m_damageClose->setText(key(u"screens.measurementSeriesScreen.closeNotice"));
}

// ---------------------------------------------------------------------------------------------
// State to view

MeasurementSeriesScreen::BodyCase MeasurementSeriesScreen::bodyCaseFor(const MeasurementSeriesState &state)
{
    // Rows win over every status: a series with measurements shows the table even while connecting
    // or after a failure. Those states then reach the user through snackbars or the transfer bar.
    if (state.measurementSeries && !state.measurementSeries->measurements.isEmpty()) {
        return BodyCase::table;
    }
    // A missing status counts as initial and falls through to the checks after the switch.
    switch (state.dataProviderStatus.value_or(Status::initial)) {
    case Status::connecting:
        return BodyCase::connecting;
    case Status::executing:
        return BodyCase::executing;
    case Status::executionFailed:
        return BodyCase::executionFailed;
    case Status::connectionFailed:
        // Without a source no connection was tried: nothing to retry.
        if (state.source) {
            return BodyCase::connectionFailed;
        }
        break;
    case Status::unexpectedDisconnect:
        // A lost connection with the backend as source, or with none, falls through to the checks
        // after the switch.
        if (isDeviceSource(state.source)) {
            return BodyCase::unexpectedDisconnect;
        }
        break;
    case Status::commandTimeout:
        return BodyCase::commandTimeout;
    default:
        break;
    }
    // Any status handled above takes precedence over loading the stored series.
    if (state.loadingStoredSeries) {
        return BodyCase::loadingStoredSeries;
    }
    // An empty series says that the device is empty only while a device is the source: an
    // empty stored series (all of it damaged) or an emptied cloud series is no device's answer.
    if (state.measurementSeries && isDeviceSource(state.source)) {
        return BodyCase::deviceIsEmpty;
    }
    // Traces: no series, no source and status initial give noSourceSelected. The same with source
    // serial gives noMeasurementsLoaded. An empty series with source Bluetooth gives
    // deviceIsEmpty.
    if (!state.source) {
        return BodyCase::noSourceSelected;
    }
    return BodyCase::noMeasurementsLoaded;
}

MeasurementSeriesScreen::PanelKind MeasurementSeriesScreen::panelKindFor(const MeasurementSeriesState &state)
{
    // A selection always shows the edit suite, whatever the source or status.
    if (state.hasSelectedMeasurements()) {
        return PanelKind::editSuite;
    }
    // A device or backend panel needs both a source and one of the statuses below. Any other
    // status, or no source, gives the default panel.
    if (state.source && state.dataProviderStatus) {
        switch (*state.dataProviderStatus) {
        case Status::connected:
        case Status::executing:
        case Status::executionFailed:
        case Status::executionSucceeded:
        case Status::commandTimeout:
            // Serial and Bluetooth share the device suite; it receives the source itself.
            return *state.source == Source::backend ? PanelKind::backendSuite : PanelKind::deviceSuite;
        default:
            break;
        }
    }
    return PanelKind::defaultSuite;
}

QList<Measurement> MeasurementSeriesScreen::measurementsToExport(const MeasurementSeriesState &state)
{
    // Selected measurements when there are any, otherwise the whole series; empty when there is
    // neither.
    QList<Measurement> measurements = state.selectedMeasurements();
    if (measurements.isEmpty() && state.measurementSeries) {
        measurements = state.measurementSeries->measurements;
    }
    return measurements;
}

int MeasurementSeriesScreen::filterBadgeCount(const MeasurementFilter &filter)
{
    // The date range counts once, whether from, to or both are set. from and to plus a partner
    // give 2; only a partner gives 1.
    return ((filter.from || filter.to) ? 1 : 0) + (filter.partnerName ? 1 : 0);
}

QString MeasurementSeriesScreen::deviceName(const MeasurementSeriesState &state) const
{
    // "-" stands in the texts when the state names no device.
    return state.sourceDeviceName().value_or(QStringLiteral("-"));
}

QString MeasurementSeriesScreen::bodyText() const
{
    // These accessors report the message page only while it is shown. With the table up they
    // return an empty text, no button and not busy.
    return m_bodyCase == BodyCase::table ? QString() : m_message->text();
}

QPushButton *MeasurementSeriesScreen::bodyButton() const
{
    return m_bodyCase != BodyCase::table && !m_messageButton->isHidden() ? m_messageButton : nullptr;
}

bool MeasurementSeriesScreen::isBodyBusy() const
{
    return m_bodyCase != BodyCase::table && !m_messageBusy->isHidden();
}

void MeasurementSeriesScreen::onState()
{
    const MeasurementSeriesState &state = m_bloc->state();
    // The badge follows the filter on every state change.
    m_filter->setBadgeCount(filterBadgeCount(state.measurementFilter));
    renderSaveFailure(state);
    renderBody(state);
    renderTransferBar(state);
    // renderBody runs before renderTransferBar and renderPanel because both depend on m_bodyCase,
    // which it sets. stateRendered is emitted only after every part is drawn.
    renderPanel(state);
    showMessages(state);
    Q_EMIT stateRendered();
}

std::optional<QString> MeasurementSeriesScreen::unsavedReason() const
{
    // The reason the last local save failed; empty while the measurements are saved.
    return m_bloc->state().localSaveError;
}

bool MeasurementSeriesScreen::isSavingAgain() const
{
    return m_bloc->state().localSaveRetrying;
}

void MeasurementSeriesScreen::saveAgain()
{
    // Adds a retry only when a save has failed and no retry is already running.
    if (m_bloc->state().localSaveError && !m_bloc->state().localSaveRetrying) {
        m_bloc->add(Events::LocalSaveRetry {});
    }
}

void MeasurementSeriesScreen::renderSaveFailure(const MeasurementSeriesState &state)
{
    // The reason and the retrying flag together decide whether unsavedReasonChanged is emitted.
    const std::pair<std::optional<QString>, bool> shown {state.localSaveError, state.localSaveRetrying};
    if (!state.localSaveError) {
        showNoticeBar(m_saveFailureBar, m_saveFailureNotice, false);
    } else {
        m_saveFailureNotice->setText(i18n::t(u"screens.measurementSeriesScreen.measurementsNotSaved",
                                             {{QStringLiteral("reason"), *state.localSaveError}}));
        // The button stays disabled while a retry runs and is enabled again when the state reports
        // it finished.
        m_saveAgain->setEnabled(!state.localSaveRetrying);
        showNoticeBar(m_saveFailureBar, m_saveFailureNotice, true);
    }
    // Emitted only when the reason or the retrying flag differs from the last render, not on every
    // state. A failure followed by its retry gives two signals.
    if (shown != m_shownSaveFailure) {
        m_shownSaveFailure = shown;
        Q_EMIT unsavedReasonChanged();
    }
}

void MeasurementSeriesScreen::renderStoreDamage()
{
    if (!m_storeDamage) {
        showNoticeBar(m_damageBar, m_damageNotice, false);
        return;
    }
    // With 3 kept measurements the text is the unreadable notice plus the kept notice with n = 3.
    // With 0 kept it is the lost notice alone.
    QString text = m_storeDamage->keptMeasurements > 0
        ? key(u"screens.measurementSeriesScreen.storedMeasurementsUnreadable") + QLatin1Char(' ')
            + i18n::t(u"screens.measurementSeriesScreen.storedMeasurementsKept",
                      {{QStringLiteral("n"), m_storeDamage->keptMeasurements}})
        : key(u"screens.measurementSeriesScreen.storedMeasurementsLost");
    // The path is added only when the bloc reported one, in the platform's separators, e.g.
    // backslashes on Windows.
    if (!m_storeDamage->damagedFilePath.isEmpty()) {
        text += QLatin1Char(' ')
            + i18n::t(u"screens.measurementSeriesScreen.damagedFileKeptAt",
                      {{QStringLiteral("path"), QDir::toNativeSeparators(m_storeDamage->damagedFilePath)}});
    }
    m_damageNotice->setText(text);
    showNoticeBar(m_damageBar, m_damageNotice, true);
}

void MeasurementSeriesScreen::renderBody(const MeasurementSeriesState &state)
{
    m_bodyCase = bodyCaseFor(state);
    if (m_bodyCase == BodyCase::table) {
        // The list shown is a shallow copy of the series' list: a series changed in place (edit,
        // delete, merge) no longer shares its data with it, and nothing here reads the series
        // through a non-const path, so sharing tells exactly whether the rows are the same.
        const QList<Measurement> &measurements = std::as_const(state.measurementSeries->measurements);
        // The rows count as the same only when the table is filled, the series matches the one
        // shown, its list still shares data with the remembered copy, and filter and columns are
        // unchanged.
        const bool sameList = m_tableFilled && state.measurementSeries == m_shownSeries
            && measurements.isSharedWith(m_shownSeriesMeasurements)
            && state.measurementFilter == m_shownFilter && state.selectedColumns == m_shownColumns
            && state.selectedLogColumns == m_shownLogColumns;
        // The table takes the selection as a set of ids.
        const QSet<QString> selected(state.selectedMeasurementIds.cbegin(),
                                     state.selectedMeasurementIds.cend());
        // A change in selection alone keeps the table's rows, sort and scroll and only updates the
        // marks. Any other change passes every input again and remembers it for the next
        // comparison.
        if (sameList) {
            m_list->setSelectedMeasurementIds(selected);
        } else {
            m_list->setInputs(state.filteredMeasurements(), selected, state.selectedColumns,
                              state.selectedLogColumns);
            m_shownSeries = state.measurementSeries;
            m_shownSeriesMeasurements = measurements;
            m_shownFilter = state.measurementFilter;
            m_shownColumns = state.selectedColumns;
            m_shownLogColumns = state.selectedLogColumns;
            m_tableFilled = true;
        }
        m_body->setCurrentWidget(m_list);
        return;
    }
    if (m_tableFilled) {
        // The table goes with the last measurement: a later series gets a new one, without the
        // old sort, dragged widths, expansions or scroll position.
        m_body->removeWidget(m_list);
        // Hidden at once because deleteLater deletes the table only when control returns to the
        // event loop.
        m_list->hide();
        m_list->deleteLater();
        createList();
        // Clearing what was shown, together with m_tableFilled, makes the next table get setInputs
        // instead of only a selection update.
        m_shownSeries.reset();
        m_shownSeriesMeasurements.clear();
        m_tableFilled = false;
    }

    const TextParams device {{QStringLiteral("deviceName"), deviceName(state)}};
    QString text;
    QString button;
    bool busy = false;
    // The icon is cleared on every render; only noSourceSelected sets one.
    m_messageButton->setIcon(QIcon());
    switch (m_bodyCase) {
    case BodyCase::table:
        break;
    case BodyCase::connecting:
        // Connecting with no source leaves the text empty, so only the busy indicator shows.
        if (isDeviceSource(state.source)) {
            text = i18n::t(u"screens.measurementSeriesScreen.connectingTo", device);
        } else if (state.source == Source::backend) {
            text = key(u"screens.measurementSeriesScreen.fetchingMeasurements");
        }
        busy = true;
        break;
    case BodyCase::executing:
        text = transferText(state);
        // Device transfers add a second line telling how to stop; a backend fetch shows only the
        // progress text.
        if (isDeviceSource(state.source)) {
            text += QLatin1Char('\n') + key(u"screens.measurementSeriesScreen.transferStopHint");
        }
        busy = true;
        break;
    case BodyCase::executionFailed:
        text = key(u"screens.measurementSeriesScreen.failedToLoadMeasurements");
        button = key(u"common.retry");
        break;
    case BodyCase::connectionFailed:
        // A failed serial connection uses the text with replug information, Bluetooth the plain
        // one, and the backend the general load failure.
        if (state.source == Source::serial) {
            text = i18n::t(u"screens.measurementSeriesScreen.failedToConnectToWithReplugInfo", device);
        } else if (state.source == Source::bluetooth) {
            text = i18n::t(u"screens.measurementSeriesScreen.failedToConnectTo", device);
        } else {
            text = key(u"screens.measurementSeriesScreen.failedToLoadMeasurements");
        }
        button = key(u"common.retry");
        break;
    case BodyCase::unexpectedDisconnect:
        text = i18n::t(u"screens.measurementSeriesScreen.unexpectedConnectionLoss", device);
        button = key(u"screens.measurementSeriesScreen.retryToConnect");
        break;
    case BodyCase::commandTimeout:
        text = key(u"screens.measurementSeriesScreen.loadMeasurementsTimeout");
        button = key(u"common.retry");
        break;
    case BodyCase::loadingStoredSeries:
        text = key(u"screens.measurementSeriesScreen.loadingStoredMeasurements");
        busy = true;
        break;
    case BodyCase::deviceIsEmpty:
        text = key(u"screens.measurementSeriesScreen.deviceIsEmpty");
        break;
    case BodyCase::noSourceSelected:
        text = key(u"screens.measurementSeriesScreen.noSourceSelected");
        button = key(u"screens.measurementSeriesScreen.selectSource");
        m_messageButton->setIcon(WorkspaceIcons::icon(WorkspaceIcons::download, Qt::white));
        break;
    case BodyCase::noMeasurementsLoaded:
        text = key(u"screens.measurementSeriesScreen.noMeasurementsLoadedYet");
        break;
    }
    // An empty text or button label hides that widget, so each case shows only what it filled in.
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
    m_messageBusy->setVisible(busy);
    m_messageButton->setText(button);
    m_messageButton->setVisible(!button.isEmpty());
    m_body->setCurrentWidget(m_messagePage);
}

QString MeasurementSeriesScreen::transferText(const MeasurementSeriesState &state)
{
    // A long answer shows how far it has come (the engine reports it a few times a second).
    if (state.receivedMeasurementCount > 0) {
        const QLocale numbers(LocaleSettings::instance().currentLocale() == AppLocale::de ? QLocale::German
                                                                                          : QLocale::English);
        return i18n::t(u"screens.measurementSeriesScreen.fetchingMeasurementsReceived",
                       {{QStringLiteral("received"), numbers.toString(state.receivedMeasurementCount)}});
    }
    return key(u"screens.measurementSeriesScreen.fetchingMeasurements");
}

void MeasurementSeriesScreen::renderTransferBar(const MeasurementSeriesState &state)
{
    // Shown only over a filled table while a serial or Bluetooth transfer runs. An empty table
    // shows the same progress on the message page. m_bodyCase must already hold this state's case.
    const bool shown = m_bodyCase == BodyCase::table && isDeviceSource(state.source)
        && state.dataProviderStatus == Status::executing;
    if (shown) {
        m_transferText->setText(transferText(state));
        m_transferHint->setText(key(u"screens.measurementSeriesScreen.transferStopHint"));
    }
    m_transferBar->setVisible(shown);
}

void MeasurementSeriesScreen::renderPanel(const MeasurementSeriesState &state, bool force)
{
    const PanelKind kind = panelKindFor(state);
    const bool hasUpload = !state.isMeasurementSeriesNullOrEmpty();
    // Unless forced, the panel is kept while its kind, source and upload availability are
    // unchanged.
    if (!force && m_panel && kind == m_panelKind && state.source == m_panelSource
        && hasUpload == m_panelHasUpload) {
        return; // the panel follows the state by itself
    }
    // A panel that goes while it holds the keyboard (its Merge, Delete or clear button) hands
    // the focus to the table, where the work goes on, instead of leaving it to the window.
    const QWidget *focused = window()->focusWidget();
    const bool panelHadFocus = m_panel && focused && m_panel->isAncestorOf(focused);
    delete m_panel;
    m_panel = nullptr;
    m_panelKind = kind;
    m_panelSource = state.source;
    m_panelHasUpload = hasUpload;

    const ActionSuite::Callback onSourceSelect = [this]() { runSourceFlow(); };
    std::optional<ActionSuite::Callback> onUpload;
    // Panels get an upload action only while the series has measurements. Otherwise they receive
    // an empty optional.
    if (hasUpload) {
        onUpload = [this]() { runUploadFlow(); };
    }
    switch (kind) {
    case PanelKind::editSuite:
        m_panel = new EditActionSuite(m_bloc, m_router, this);
        break;
    case PanelKind::deviceSuite:
        // Reached only for serial or Bluetooth with a source set, as panelKindFor requires, so
        // state.source holds a value here.
        m_panel = new DeviceActionSuite(m_bloc, *state.source, onSourceSelect, onUpload, this);
        break;
    case PanelKind::backendSuite:
        m_panel = new BackendActionSuite(m_bloc, onSourceSelect, onUpload, this);
        break;
    case PanelKind::defaultSuite:
        m_panel = new DefaultActionSuite(m_bloc, onSourceSelect, onUpload, this);
        break;
    }
    // A child created after its parent is shown stays hidden until shown explicitly.
    m_panel->show();
    placePanel();
    // When a panel task on the table finishes, the keyboard goes back to the table.
    connect(m_panel, &ActionSuite::tableTaskFinished, this, &MeasurementSeriesScreen::focusTable);
    if (panelHadFocus) {
        focusTable();
    }
}

void MeasurementSeriesScreen::focusTable()
{
    // Does nothing unless the table is shown.
    if (m_bodyCase == BodyCase::table && m_list) {
        m_list->setFocus(Qt::OtherFocusReason);
        // Also while the window waits to be active again (a question just closed), when the
        // focus itself arrives only later.
        m_list->ensureCurrentRow();
    }
}

void MeasurementSeriesScreen::placePanel()
{
    if (!m_panel) {
        return;
    }
    // The panel stays clear of the app bar and, where there is room, of the table's header: a
    // panel too tall for a short window lays its buttons out in one row.
    const int top = m_list && m_list->isVisible()
        ? m_list->mapTo(this, QPoint(0, 0)).y() + int(MeasurementList::headerHeight)
        : m_appBar->geometry().bottom() + 1;
    m_panel->setInOneRow(false);
    m_panel->adjustSize();
    // Example: a 600 px high screen with a 300 px panel leaves 600 - 300 - 16 = 284. A limit of
    // 300 is crossed, so the buttons are laid out in one row.
    if (height() - m_panel->height() - panelMargin < top) {
        m_panel->setInOneRow(true);
        m_panel->adjustSize();
    }
    // Lower right corner, panelMargin from both edges.
    m_panel->move(width() - m_panel->width() - panelMargin, height() - m_panel->height() - panelMargin);
    m_panel->raise();
    // The table's inset has to follow each move of the panel.
    updateTableInset();
}

void MeasurementSeriesScreen::updateTableInset()
{
    // The panel floats over the lower right of the table, which reaches down to the screen's
    // bottom: room below the last row lets every row scroll clear above the panel.
    if (m_list && m_panel) {
        // Example: a 600 px high screen with the panel at y 400 gets an inset of 600 - 400 + 8 =
        // 208.
        m_list->setBottomInset(height() - m_panel->y() + panelClearance);
    }
}

void MeasurementSeriesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is a free child outside the layout, so it is placed again on each resize.
    placePanel();
}

void MeasurementSeriesScreen::showMessages(const MeasurementSeriesState &state)
{
    // Upload snackbars appear only when the upload status changes. Other upload statuses update
    // the remembered value silently.
    if (state.backendUploadStatus != m_lastUploadStatus) {
        m_lastUploadStatus = state.backendUploadStatus;
        if (state.backendUploadStatus == BackendUploadStatus::success) {
            GlobalSnackBar::show(this,
                                 key(u"screens.measurementSeriesScreen.measurementSeriesUploadSuccess"));
        } else if (state.backendUploadStatus == BackendUploadStatus::error) {
            GlobalSnackBar::show(this, key(u"screens.measurementSeriesScreen.measurementSeriesUploadError"));
        } else if (state.backendUploadStatus == BackendUploadStatus::successReplacedNotRemoved) {
            GlobalSnackBar::show(
                this, key(u"screens.measurementSeriesScreen.measurementSeriesUploadReplacedNotRemoved"));
        } else if (state.backendUploadStatus == BackendUploadStatus::outcomeUnknown) {
            GlobalSnackBar::show(
                this, key(u"screens.measurementSeriesScreen.measurementSeriesUploadOutcomeUnknown"));
        }
    }
    // The rest reacts only to a change of the data provider status. A cleared status is remembered
    // and shows nothing.
    if (state.dataProviderStatus == m_lastStatus) {
        return;
    }
    m_lastStatus = state.dataProviderStatus;
    if (!state.dataProviderStatus) {
        return;
    }
    const TextParams device {{QStringLiteral("deviceName"), deviceName(state)}};
    const bool hasMeasurements = !state.isMeasurementSeriesNullOrEmpty();
    QString message;
    switch (*state.dataProviderStatus) {
    case Status::connected:
        if (isDeviceSource(state.source)) {
            message = i18n::t(u"screens.measurementSeriesScreen.successfullyConnectedTo", device);
        }
        break;
    // A failed connection gets a snackbar as well as the body message.
    case Status::connectionFailed:
        if (isDeviceSource(state.source)) {
            message = i18n::t(u"screens.measurementSeriesScreen.failedToConnectTo", device);
        } else if (state.source == Source::backend) {
            message = key(u"screens.measurementSeriesScreen.failedToLoadMeasurements");
        }
        break;
    case Status::unexpectedDisconnect:
        if (isDeviceSource(state.source)) {
            message = i18n::t(u"screens.measurementSeriesScreen.unexpectedConnectionLoss", device);
        }
        break;
    case Status::executionFailed:
        // A failure or timeout gets a snackbar only when rows are shown. Without rows the body
        // message already states it.
        if (hasMeasurements) {
            message = key(u"screens.measurementSeriesScreen.failedToLoadMeasurements");
        }
        break;
    case Status::commandTimeout:
        if (hasMeasurements) {
            message = key(u"screens.measurementSeriesScreen.loadMeasurementsTimeout");
        }
        break;
    default:
        break;
    }
    if (!message.isEmpty()) {
        GlobalSnackBar::show(this, message);
    }
}

// ---------------------------------------------------------------------------------------------
// Flows

void MeasurementSeriesScreen::runSourceFlow()
{
    // The current user is copied for the flow; the backend choice checks it.
    runDetached(_showSourceSelectionDialog(m_bloc->state().currentUser), QStringLiteral("source selection"));
}

void MeasurementSeriesScreen::runUploadFlow()
{
    const MeasurementSeriesState &state = m_bloc->state();
    // No series, nothing to upload; the series is copied into the coroutine.
    if (!state.measurementSeries) {
        return;
    }
    runDetached(_showBackendUploadDialog(*state.measurementSeries, state.currentUser),
                QStringLiteral("upload"));
}

QCoro::Task<> MeasurementSeriesScreen::_showSourceSelectionDialog(std::optional<UserProfile> currentUser)
{
    QPointer<MeasurementSeriesScreen> self(this);
    // Dialogs are hosted on the top-level window. host stays usable after the screen is gone only
    // as long as that window lives.
    QWidget *host = window();
    const QList<Source> sources {Source::bluetooth, Source::serial, Source::backend};
    const std::optional<Source> source = co_await SourceSelectionDialog::ask(host, sources);
    if (!source || !self) {
        co_return;
    }
    // The bloc is guarded separately because it is used after further dialogs that may outlast the
    // screen.
    QPointer<MeasurementSeriesBloc> bloc(m_bloc);
    switch (*source) {
    case Source::backend: {
        // The login is checked only after the backend was chosen, using the user copied when the
        // flow started.
        if (!currentUser) {
            GlobalSnackBar::show(this, key(u"screens.measurementSeriesScreen.mustBeLoggedIn"));
            co_return;
        }
        const std::optional<trovix::api::MeasurementSeries> chosen
            = co_await BackendSourceDialog::ask(host, new BackendSourceCubit);
        if (!chosen || !bloc) {
            co_return;
        }
        // An empty workspace is simply replaced. With measurements the user picks a strategy, and
        // cancelling it drops the whole change.
        std::optional<MeasurementSeriesIntegrationStrategy> strategy
            = MeasurementSeriesIntegrationStrategy::replace;
        if (!bloc->state().isMeasurementSeriesNullOrEmpty()) {
            strategy = co_await MeasurementSeriesIntegrationStrategyDialog::ask(host);
            if (!strategy || !bloc) {
                co_return;
            }
        }
        bloc->add(Events::SourceChange {Source::backend, std::nullopt, std::nullopt,
                                        BackendConnectionConfiguration {*chosen}, strategy});
        co_return;
    }
    case Source::bluetooth: {
        std::optional<BleDiscovery> device;
        // The Bluetooth dialog may throw. The error is logged, and a snackbar appears if the
        // screen still exists.
        try {
            device = co_await BluetoothSourceDialog::ask(host, new BluetoothDiscoverCubit);
        } catch (const std::exception &e) {
            logWarning() << QStringLiteral("Failed to open the Bluetooth source, error: ")
                    + QString::fromUtf8(e.what());
            if (self) {
                GlobalSnackBar::show(self, key(u"common.anErrorOccurred"));
            }
            co_return;
        }
        // A closed bloc takes no events, so the choice is dropped.
        if (!device || !bloc || bloc->isClosed()) {
            co_return;
        }
        bloc->add(Events::SourceChange {Source::bluetooth, std::nullopt,
                                        BluetoothConnectionConfiguration {*device}, std::nullopt,
                                        std::nullopt});
        co_return;
    }
    case Source::serial: {
        const std::optional<SerialConnectionConfiguration> configuration
            = co_await SerialSourceDialog::ask(host, new SerialSourceCubit);
        if (!configuration || !bloc || bloc->isClosed()) {
            co_return;
        }
        bloc->add(
            Events::SourceChange {Source::serial, configuration, std::nullopt, std::nullopt, std::nullopt});
        co_return;
    }
    }
}

QCoro::Task<std::optional<MeasurementSeriesIntegrationStrategy>>
MeasurementSeriesScreen::_askForIntegrationStrategy()
{
    // Hands back the strategy dialog's task, hosted on this screen's window.
    return MeasurementSeriesIntegrationStrategyDialog::ask(window());
}

QCoro::Task<> MeasurementSeriesScreen::_showBackendUploadDialog(MeasurementSeries series,
                                                                std::optional<UserProfile> currentUser)
{
    // The login is checked before any dialog opens.
    if (!currentUser) {
        GlobalSnackBar::show(this, key(u"screens.measurementSeriesScreen.mustBeLoggedIn"));
        co_return;
    }
    QPointer<MeasurementSeriesScreen> self(this);
    QWidget *host = window();
    const std::optional<QString> name = co_await BackendUploadDialog::ask(host, series);
    if (!name) {
        co_return;
    }
    // A series without an id is always uploaded as new. One with an id needs a strategy, and
    // cancelling it drops the upload.
    std::optional<BackendUploadStrategy> strategy = BackendUploadStrategy::createNew;
    if (series.id) {
        strategy = co_await BackendUploadStrategyDialog::ask(host);
        if (!strategy) {
            co_return;
        }
    }
    // Checked only after both dialogs, since the screen or its bloc may have gone while they were
    // open.
    if (!self || self->m_bloc->isClosed()) {
        logWarning() << "Upload dropped: the workspace is no longer shown";
        co_return;
    }
    self->m_bloc->add(Events::BackendUpload {*name, *strategy});
}

QCoro::Task<std::optional<BackendUploadStrategy>> MeasurementSeriesScreen::_askForBackendUploadStrategy()
{
    // Hands back the upload strategy dialog's task, hosted on this screen's window.
    return BackendUploadStrategyDialog::ask(window());
}

QCoro::Task<> MeasurementSeriesScreen::_showMeasurementExportDialog(QList<Measurement> measurements)
{
    // Export only writes the measurements out; nothing returns to the bloc.
    co_await MeasurementExportDialog::openFor(window(), std::move(measurements),
                                              LocaleSettings::instance().currentLocale());
}

QCoro::Task<> MeasurementSeriesScreen::_showMeasurementColumnConfigurationDialog(
    QList<MeasurementColumn> selectedColumns, QList<MeasurementLogColumn> selectedLogColumns)
{
    QPointer<MeasurementSeriesScreen> self(this);
    const std::optional<MeasurementColumnConfigurationDialogResult> result
        = co_await MeasurementColumnConfigurationDialog::ask(window(), selectedColumns, selectedLogColumns);
    if (!result) {
        co_return;
    }
    // A column choice is applied only while the screen exists and its bloc is open.
    if (!self || self->m_bloc->isClosed()) {
        logWarning() << "Column choice dropped: the workspace is no longer shown";
        co_return;
    }
    self->m_bloc->add(
        Events::ColumnConfigurationChange {result->selectedColumns, result->selectedLogColumns});
}

QCoro::Task<> MeasurementSeriesScreen::_showMeasurementFilterDialog(MeasurementFilter measurementFilter)
{
    QPointer<MeasurementSeriesScreen> self(this);
    // A cancelled dialog gives no result and leaves the filter unchanged.
    const std::optional<MeasurementFilter> result
        = co_await MeasurementFilterDialog::ask(window(), std::move(measurementFilter));
    if (!result) {
        co_return;
    }
    if (!self) {
        logWarning() << "Filter dropped: the workspace is no longer shown";
        co_return;
    }
    self->m_bloc->add(Events::FilterChange {*result});
}

QCoro::Task<> MeasurementSeriesScreen::_showRedoOnboardingConfirmationDialog()
{
    QPointer<MeasurementSeriesScreen> self(this);
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), key(u"screens.measurementSeriesScreen.redoOnboarding"),
        key(u"screens.measurementSeriesScreen.redoOnboardingConfirmation"), key(u"common.yes"));
    // A cancelled dialog counts as no.
    if (!confirmed.value_or(false)) {
        co_return;
    }
    if (!self) {
        logWarning() << "Introduction dropped: the workspace is no longer shown";
        co_return;
    }
    // Without a router the confirmation does nothing.
    if (self->m_router) {
        self->m_router->push(PageRoute {RouteNames::onboarding, {}, {}});
    }
}
