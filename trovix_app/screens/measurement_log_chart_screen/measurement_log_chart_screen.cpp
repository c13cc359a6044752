/*
 * Builds the chart page: an app bar with a title and a popup menu above a horizontally scrolling
 * area that holds the chart view with the legend laid over it. The screen parents and later closes
 * its cubit; each state change and each locale change rebuilds the chart model through showState,
 * and only state changes animate. The axes menu entry awaits a dialog and applies its answer only
 * if the screen still exists and its cubit is still open. Resize and show events recompute the
 * chart area's size from the window and viewport widths.
 */
#include "screens/measurement_log_chart_screen/measurement_log_chart_screen.h"

#include "config/routing/back_button.h"
#include "config/routing/measurement_log_chart_route_args.h"
#include "config/routing/router.h"
#include "i18n/strings.h"
#include "screens/measurement_log_chart_screen/model/log_chart_model.h"
#include "screens/measurement_log_chart_screen/widgets/chart_axes_configuration_dialog.h"
#include "screens/measurement_log_chart_screen/widgets/chart_legend.h"
#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"
#include "util/detached_task.h"
#include "util/logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int minimumChartWidth = 1000;
constexpr int sideSpace = 256;
// Where the legend sits inside the chart area; layoutChart sets it again after each resize.
constexpr QPoint legendOffset(80, 8);

} // namespace

MeasurementLogChartScreen::MeasurementLogChartScreen(MeasurementLogChartCubit *cubit, QWidget *parent)
    : QWidget(parent)
    , m_cubit(cubit)
{
    m_cubit->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new QWidget;
    appBar->setFixedHeight(56);
    auto *appBarLayout = new QHBoxLayout(appBar);
    m_appBarLayout = appBarLayout;
    appBarLayout->setContentsMargins(16, 0, 8, 0);
    m_title = new QLabel;
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    appBarLayout->addWidget(m_title);
    appBarLayout->addStretch(1);
    // The menu starts from the cubit's initial legend flag, and showState keeps it in step after
    // that.
    m_menu = new ChartPopupMenu(m_cubit->state().showLegend);
    appBarLayout->addWidget(m_menu);
    layout->addWidget(appBar);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Not resizable, because layoutChart sizes the chart area itself, which may be wider than the
    // viewport so that it scrolls horizontally.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_chartArea = new QWidget;
    m_chart = new LogChartView(m_chartArea);
    m_legend = new ChartLegend(m_chartArea);
    m_legend->move(legendOffset);
    m_scroll->setWidget(m_chartArea);
    layout->addWidget(m_scroll, 1);

    connect(m_menu, &ChartPopupMenu::selected, this, &MeasurementLogChartScreen::onMenuSelected);
    // State changes animate the chart, while the first showing and locale changes do not.
    connect(m_cubit, &StateHolder::stateChanged, this, [this] { showState(true); });
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] {
        retranslate();
        showState(false);
    });

    retranslate();
    showState(false);
}

MeasurementLogChartScreen::~MeasurementLogChartScreen()
{
    // A closed cubit makes a pending configureAxes drop the dialog's answer.
    m_cubit->close();
}

MeasurementLogChartScreen *MeasurementLogChartScreen::create(Measurement measurement, QWidget *parent)
{
    return new MeasurementLogChartScreen(new MeasurementLogChartCubit(std::move(measurement)), parent);
}

void MeasurementLogChartScreen::registerRoute(AppRouter &router)
{
    router.registerPage(
        RouteNames::measurementLogChart, [](const RouteEntry &entry, AppRouter &appRouter) -> QWidget * {
            // The router refuses the route without arguments before it gets here.
            const auto *args = std::any_cast<MeasurementLogChartRouteArgs>(&entry.route.arguments);
            if (!args) {
                logError() << QStringLiteral(
                    "Chart page without its measurement, error: wrong route arguments");
                return nullptr;
            }
            MeasurementLogChartScreen *screen = create(args->measurement);
            // When a back arrow is added, the app bar's left margin shrinks from 16 to 8 to make
            // room for it.
            if (BackButton *back = BackButton::addTo(screen->m_appBarLayout, &appRouter, entry.id)) {
                screen->m_back = back;
                screen->m_appBarLayout->setContentsMargins(8, 0, 8, 0);
            }
            return screen;
        });
}

int MeasurementLogChartScreen::chartWidthFor(int windowWidth, int viewWidth)
{
    // A negative viewWidth means none was given, so the window width stands in, and room is at
    // least 1.
    const int room = std::max(1, viewWidth < 0 ? windowWidth : viewWidth);
    // A 1400-wide window with a 1200-wide view gives max(1144, min(1000, 1200)) = 1144; a 900-wide
    // window with a 700-wide view gives max(644, 700) = 700.
    return std::max(windowWidth - sideSpace, std::min(minimumChartWidth, room));
}

void MeasurementLogChartScreen::retranslate()
{
    m_title->setText(i18n::t(u"common.diagram"));
}

void MeasurementLogChartScreen::showState(bool animate)
{
    const MeasurementLogChartState &state = m_cubit->state();
    // The model is built afresh with the current locale, so axis names and time labels follow it.
    m_chart->setModel(LogChart::Model::build(state.measurement, state.leftAxis, state.rightAxis,
                                             LocaleSettings::instance().currentLocale()),
                      animate);
    m_legend->setRows(m_chart->model().legendRows());
    m_legend->setVisible(state.showLegend);
    // Raised so that the legend stays above the chart view, which shares its parent.
    m_legend->raise();
    m_menu->setShowLegend(state.showLegend);
}

void MeasurementLogChartScreen::onMenuSelected(ChartPopupMenuAction action)
{
    switch (action) {
    case ChartPopupMenuAction::toggleLegend:
        m_cubit->toggleLegend();
        break;
    case ChartPopupMenuAction::configureAxes:
        runDetached(configureAxes(), QStringLiteral("chart axes configuration"));
        break;
    }
}

QCoro::Task<> MeasurementLogChartScreen::configureAxes()
{
    // Lets the code after the await see whether the screen was deleted while the dialog was open.
    QPointer<MeasurementLogChartScreen> self(this);
    const ChartAxis leftAxis = m_cubit->state().leftAxis;
    const std::optional<ChartAxis> rightAxis = m_cubit->state().rightAxis;
    // Parented to the window, so that an answer still arrives when the screen goes meanwhile.
    const std::optional<AxesConfiguration> answer
        = co_await ChartAxesConfigurationDialog::ask(window(), leftAxis, rightAxis);
    // Without an answer the axes stay as they were.
    if (!answer) {
        co_return;
    }
    if (!self || self->m_cubit->isClosed()) {
        logWarning() << QStringLiteral("Chart axes chosen after the chart screen was left; nothing changes");
        co_return;
    }
    self->m_cubit->setChartAxes(answer->leftAxis, answer->rightAxis);
}

void MeasurementLogChartScreen::layoutChart()
{
    const int width = chartWidthFor(window()->width(), m_scroll->width());
    // The chart fills the viewport's height, never negative, because vertical scrolling is off.
    const int height = std::max(0, m_scroll->viewport()->height());
    m_chartArea->resize(width, height);
    m_chart->setGeometry(0, 0, width, height);
    m_legend->move(legendOffset);
}

void MeasurementLogChartScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChart();
}

void MeasurementLogChartScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The size is computed on showing as well, since the window's width may have changed while the
    // screen was hidden.
    layoutChart();
}
