// screen_tour <output folder>
// Starts the application as the product does (a first start, signed out) and walks through its
// screens and dialogs as a user would, saving a picture of the whole screen at each step
// (NN_<step>.png). Meant for xvfb-run with QT_QPA_PLATFORM=xcb, so that windows, dialogs, menus
// and tooltips are real windows at their real places; the interface language follows the system
// locale (LANG / LC_ALL) and the scale QT_SCALE_FACTOR. Before the introduction is finished a
// sample series of 14 measurements is stored, so the workspace opens with a table.
#include "main.h"

#include "app.h"
#include "config/device_bluetooth_config.h"
#include "config/image_picker_config.h"
#include "config/onboarding_config.h"
#include "config/routing/router.h"
#include "data/data_provider/storage_data_provider.h"
#include "env.h"
#include "screens/measurement_log_chart_screen/widgets/chart_popup_menu.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"
#include "screens/setting_screen/widgets/setting_popup_menu.h"
#include "service_locator.h"
#include "util/detached_task.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>

#include <cstdio>
#include <initializer_list>

namespace {

QDir outDir;
int shotNumber = 0;

QCoro::Task<> pause(int ms = 450)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
}

// The whole screen as it is now (every window, menu and tooltip at its place).
void shot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString file
        = outDir.filePath(QStringLiteral("%1_%2.png").arg(++shotNumber, 2, 10, QLatin1Char('0')).arg(name));
    if (!screen || !screen->grabWindow(0).save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }
}

// The visible widget of type T named `name` in any window (the newest window first).
template<typename T = QWidget> T *find(const QString &name)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if (!(*it)->isVisible()) {
            continue;
        }
        if ((*it)->objectName() == name) {
            if (auto *found = qobject_cast<T *>(*it)) {
                return found;
            }
        }
        for (T *child : (*it)->findChildren<T *>(name)) {
            if (child->isVisible()) {
                return child;
            }
        }
    }
    return nullptr;
}

template<typename T> T *findType()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (!window->isVisible()) {
            continue;
        }
        if (auto *found = qobject_cast<T *>(window)) {
            return found;
        }
        for (T *child : window->findChildren<T *>()) {
            if (child->isVisible()) {
                return child;
            }
        }
    }
    return nullptr;
}

bool click(const QString &name, bool report = true)
{
    if (auto *button = find<QAbstractButton>(name)) {
        button->click();
        return true;
    }
    if (report) {
        std::fprintf(stderr, "no button %s\n", qPrintable(name));
    }
    return false;
}

// A tab of the main screen: on the rail at desktop width, on the bar below it otherwise.
void openTab(int index)
{
    if (!click(QStringLiteral("railDestination%1").arg(index), false)) {
        click(QStringLiteral("barDestination%1").arg(index));
    }
}

void clickPanel(const QString &name)
{
    if (auto *screen = findType<MeasurementSeriesScreen>(); screen && screen->actionSuite()) {
        if (FloatingActionButton *button = screen->actionSuite()->button(name)) {
            button->click();
            return;
        }
    }
    std::fprintf(stderr, "no panel button %s\n", qPrintable(name));
}

// Shows the tooltip of `widget` as hovering would.
void hover(QWidget *widget)
{
    if (!widget) {
        return;
    }
    const QPoint local(widget->width() / 2, widget->height() / 2);
    QHelpEvent event(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &event);
}

// Gives `widget`'s window the keyboard (without a window manager no window is ever active) and
// `widget` the focus, as Tab would.
void focusOn(QWidget *widget)
{
    if (!widget) {
        std::fprintf(stderr, "nothing to focus\n");
        return;
    }
    QWidget *window = widget->window();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    widget->setFocus(Qt::TabFocusReason);
}

// Draws `widget` as under the pointer (its hover look), without moving the pointer.
void hoverLook(QWidget *widget)
{
    if (!widget) {
        return;
    }
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(local, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &enter);
    widget->setAttribute(Qt::WA_UnderMouse, true);
    widget->update();
}

void unhoverLook(QWidget *widget)
{
    if (!widget) {
        return;
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    widget->setAttribute(Qt::WA_UnderMouse, false);
    widget->update();
}

FloatingActionButton *panelButton(const QString &name)
{
    auto *screen = findType<MeasurementSeriesScreen>();
    return screen && screen->actionSuite() ? screen->actionSuite()->button(name) : nullptr;
}

// Closes every open dialog and menu.
QCoro::Task<> closeAll()
{
    for (int i = 0; i < 5; ++i) {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        bool open = false;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible()) {
                dialog->reject();
                open = true;
            }
        }
        co_await pause(150);
        if (!open && !QApplication::activePopupWidget()) {
            break;
        }
    }
}

void rightClickFirstRow()
{
    auto *list = findType<MeasurementList>();
    if (!list || list->measurements().isEmpty()) {
        std::fprintf(stderr, "no table\n");
        return;
    }
    list->verticalScrollBar()->setValue(0);
    const QRectF title = list->titleRect(list->shownMeasurement(0).id);
    const QPointF pos(title.left() + 200, title.center().y());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pos, list->viewport()->mapToGlobal(pos), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
}

// Presses the menu button of type T; its menu runs an event loop of its own, so the press
// comes from the event loop.
template<typename T> void openMenu()
{
    if (auto *button = findType<T>()) {
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    } else {
        std::fprintf(stderr, "no menu button\n");
    }
}

QCoro::Task<> tour(QApplication *app)
{
    for (int i = 0; i < 200 && !appShell().started; ++i) {
        co_await pause(50);
    }
    co_await pause(1200);
    shot(QStringLiteral("onboarding_first"));
    click(QStringLiteral("onboardingNext"));
    co_await pause();
    shot(QStringLiteral("onboarding_second"));
    for (int i = 0; i < 10; ++i) {
        click(QStringLiteral("onboardingNext"));
        co_await pause(300);
    }
    co_await pause();
    shot(QStringLiteral("onboarding_last"));
    click(QStringLiteral("onboardingBack"));
    co_await pause();
    hover(find(QStringLiteral("onboardingNext")));
    co_await pause();
    shot(QStringLiteral("onboarding_eleventh_tooltip"));
    click(QStringLiteral("onboardingSkip"));
    co_await pause();
    shot(QStringLiteral("skip_confirmation"));

    // A stored series for the workspace, which opens once the introduction is done.
    MeasurementSeries series;
    series.measurements = TableFixture::series(14, 4);
    co_await locator<StorageDataProvider>()->saveMeasurementSeries(series);
    click(QStringLiteral("confirmButton"));
    co_await pause(1200);
    shot(QStringLiteral("workspace_table"));
    // The table from the keyboard: Down moves the current row (framed), Space selects it.
    // Without a window manager the window is never active on its own: it is made active, so
    // that the table holds the focus and frames its current row, and the keys go to the table
    // itself where there is still no focus widget.
    auto typeIntoTable = [](std::initializer_list<int> keys) {
        auto *list = findType<MeasurementList>();
        if (!list) {
            return;
        }
        focusOn(list);
        for (int key : keys) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : list,
                                        &press);
        }
    };
    typeIntoTable({Qt::Key_Down, Qt::Key_Down, Qt::Key_Space});
    co_await pause();
    shot(QStringLiteral("workspace_keyboard_current_row"));
    // Space once more takes the selection back before the next steps.
    typeIntoTable({Qt::Key_Space});
    co_await pause();
    // Enter opens the current row's logs under their own header, and closes them again.
    typeIntoTable({Qt::Key_Return});
    co_await pause();
    shot(QStringLiteral("workspace_expanded_row"));
    typeIntoTable({Qt::Key_Return});
    co_await pause();
    if (auto *list = findType<MeasurementList>()) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    }
    co_await pause();
    shot(QStringLiteral("workspace_table_scrolled_to_end"));
    hover(find(QStringLiteral("filterButton")));
    co_await pause(700);
    shot(QStringLiteral("workspace_tooltip"));
    // Where the keyboard is: the focus frame on a bar button (the filter) beside the hover look
    // of another (the columns), then the ring on the dark main disc and on the yellow disc.
    focusOn(find(QStringLiteral("filterButton")));
    hoverLook(find(QStringLiteral("columnButton")));
    co_await pause();
    shot(QStringLiteral("workspace_focus_and_hover"));
    unhoverLook(find(QStringLiteral("columnButton")));
    focusOn(panelButton(QStringLiteral("main")));
    co_await pause();
    shot(QStringLiteral("workspace_focus_main_disc"));
    focusOn(panelButton(QStringLiteral("upload")));
    co_await pause();
    shot(QStringLiteral("workspace_focus_upload_disc"));

    click(QStringLiteral("helpButton"));
    co_await pause();
    shot(QStringLiteral("dialog_view_introduction"));
    co_await closeAll();
    click(QStringLiteral("filterButton"));
    co_await pause();
    shot(QStringLiteral("dialog_filter"));
    co_await closeAll();
    click(QStringLiteral("columnButton"));
    co_await pause();
    shot(QStringLiteral("dialog_columns"));
    co_await closeAll();
    click(QStringLiteral("shareButton"));
    co_await pause();
    shot(QStringLiteral("dialog_export"));
    click(QStringLiteral("exportOption_pdf"));
    click(QStringLiteral("exportButton"));
    co_await pause(2500);
    shot(QStringLiteral("dialog_save_file"));
    co_await closeAll();
    co_await closeAll();

    clickPanel(QStringLiteral("main"));
    co_await pause();
    shot(QStringLiteral("dialog_source_selection"));
    // The focused row framed, the row under the pointer tinted.
    focusOn(find(QStringLiteral("choiceRow0")));
    hoverLook(find(QStringLiteral("choiceRow2")));
    co_await pause();
    shot(QStringLiteral("dialog_source_selection_focus_and_hover"));
    unhoverLook(find(QStringLiteral("choiceRow2")));
    click(QStringLiteral("choiceRow1"));
    co_await pause();
    shot(QStringLiteral("dialog_serial_source"));
    co_await closeAll();
    clickPanel(QStringLiteral("main"));
    co_await pause();
    click(QStringLiteral("choiceRow0"));
    co_await pause(1000);
    shot(QStringLiteral("dialog_bluetooth_source"));
    co_await closeAll();
    clickPanel(QStringLiteral("main"));
    co_await pause();
    click(QStringLiteral("choiceRow2"));
    co_await pause(600);
    shot(QStringLiteral("cloud_source_signed_out"));
    co_await pause(3000);

    rightClickFirstRow();
    co_await pause();
    shot(QStringLiteral("workspace_selection_panel"));
    if (auto *screen = findType<MeasurementSeriesScreen>(); screen && screen->actionSuite()) {
        hover(screen->actionSuite()->button(QStringLiteral("showChart")));
    }
    co_await pause(700);
    shot(QStringLiteral("workspace_selection_tooltip"));
    clickPanel(QStringLiteral("edit"));
    co_await pause(800);
    shot(QStringLiteral("dialog_edit_measurement"));
    co_await closeAll();
    clickPanel(QStringLiteral("delete"));
    co_await pause();
    shot(QStringLiteral("dialog_delete_selection"));
    co_await closeAll();
    clickPanel(QStringLiteral("showChart"));
    co_await pause(800);
    shot(QStringLiteral("chart"));
    focusOn(findType<ChartPopupMenu>());
    co_await pause();
    shot(QStringLiteral("chart_focus_menu_button"));
    openMenu<ChartPopupMenu>();
    co_await pause();
    shot(QStringLiteral("chart_menu"));
    // Down picks the first entry: it is highlighted before Enter would open it.
    if (QWidget *popup = QApplication::activePopupWidget()) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(popup, &down);
    }
    co_await pause();
    shot(QStringLiteral("chart_menu_current_entry"));
    if (QWidget *popup = QApplication::activePopupWidget()) {
        if (auto *menu = qobject_cast<QMenu *>(popup); menu && !menu->actions().isEmpty()) {
            menu->actions().constFirst()->trigger();
            menu->close();
        }
    }
    co_await pause();
    shot(QStringLiteral("dialog_chart_axes"));
    co_await closeAll();
    appShell().router->pop();
    co_await pause(600);
    clickPanel(QStringLiteral("main"));
    co_await pause(400);

    openTab(1);
    co_await pause(1000);
    shot(QStringLiteral("partners"));
    click(QStringLiteral("addPartnerButton"));
    co_await pause(800);
    shot(QStringLiteral("dialog_add_partner"));
    co_await closeAll();

    openTab(2);
    co_await pause(800);
    shot(QStringLiteral("settings"));
    focusOn(find(QStringLiteral("accountEntry")));
    co_await pause();
    shot(QStringLiteral("settings_focus_row"));
    // Signed out the menu button is hidden: it is shown for this picture alone, so that its
    // menu (which opens inside the window, its current entry highlighted) can be seen.
    SettingPopupMenu *settingsMenu = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *found = window->findChild<SettingPopupMenu *>(); found && window->isVisible()) {
            settingsMenu = found;
        }
    }
    const bool menuWasHidden = settingsMenu && settingsMenu->isHidden();
    if (settingsMenu) {
        settingsMenu->show();
        co_await pause(200);
        QMetaObject::invokeMethod(settingsMenu, &SettingPopupMenu::openMenu, Qt::QueuedConnection);
        co_await pause();
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(popup, &down);
        }
    }
    co_await pause();
    shot(QStringLiteral("settings_menu"));
    co_await closeAll();
    if (settingsMenu && menuWasHidden) {
        settingsMenu->hide();
    }

    appShell().router->navigate(QStringLiteral("/an-unknown-path"));
    co_await pause(800);
    shot(QStringLiteral("login"));
    app->exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    TrovixApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_tour <output folder>\n");
        return 2;
    }
    outDir = QDir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(outDir.path());
    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                      OnboardingConfig::production());
    runDetached(runApp(), QStringLiteral("start-up"));
    runDetached(tour(&app), QStringLiteral("tour"));
    const int status = app.exec();
    shutdownApp();
    return status;
}
