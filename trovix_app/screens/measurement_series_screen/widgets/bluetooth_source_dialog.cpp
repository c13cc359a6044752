/*
 * Lets the user pick a nearby Bluetooth LE device. The source dialog redraws from the discovery
 * cubit's state on each change, showing an adapter message, progress, an error page with a search
 * button, or the list of discovered devices. Tapping a row stops discovery and opens a
 * confirmation dialog that Escape and window closing cannot dismiss; only an answer ends it, and
 * accepting makes that device the result. When the dialog finishes or is destroyed, discovery is
 * stopped and the cubit closed, at most once. A painted toggle switch flips the cubit's
 * show-all-devices setting.
 */
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"

#include "config/theme/theme_config.h"
#include "extensions/uuid_extension.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/source_dialog_parts.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/detached_task.h"
#include "widgets/dialog_await.h"
#include "widgets/shown_text.h"
#include "widgets/small_progress_indicator.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Device rows take the list's width: a long advertised name is cut with "…" at the right edge
// instead of widening every row and scrolling the list sideways.
class DeviceRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A zero width keeps the hint from sizing the row to its whole text; the base delegate's
        // height is kept.
        size.setWidth(0);
        return size;
    }
};

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    // At this size `paintEvent` draws a 42 by 20 track.
    return {44, 26};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme &theme = ThemeConfig::lightTheme();
    // The track is inset 1 px on each side and 3 px top and bottom, leaving room for the focus
    // ring drawn 1 px outside it.
    const QRectF track(1, 3, width() - 2, height() - 6);
    // Unchecked draws a grey outline on a light fill; checked draws a primary-coloured fill with
    // no outline.
    painter.setPen(isChecked() ? Qt::NoPen : QPen(QColor(0x73, 0x77, 0x7F), 1.5));
    painter.setBrush(isChecked() ? theme.primary : QColor(0xE0, 0xE2, 0xEC));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // For the 42 by 20 track, checked gives a 14 px knob at x 26 (43 - 3 - 14) and unchecked a 10
    // px knob at x 6. Both are centred vertically on the track.
    const double d = isChecked() ? track.height() - 6 : track.height() - 10;
    const double x = isChecked() ? track.right() - 3 - d : track.left() + 5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(Qt::white) : QColor(0x73, 0x77, 0x7F));
    painter.drawEllipse(QRectF(x, track.center().y() - d / 2, d, d));
    // The focus ring follows the track's rounded shape one pixel further out, in translucent
    // black.
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

BluetoothConfirmationDialog::BluetoothConfirmationDialog(const BleDiscovery &device, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("bluetoothConfirmationDialog"));
    setModal(true);
    setWindowTitle(i18n::t(u"common.confirm"));
    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(sourceDialogTitle(i18n::t(u"common.confirm"), this), 1);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("bluetoothIcon"));
    icon->setPixmap(WorkspaceIcons::pixmap(WorkspaceIcons::bluetooth, ThemeConfig::lightTheme().primary,
                                           {24, 24}, devicePixelRatioF()));
    titleRow->addWidget(icon);
    layout->addLayout(titleRow);

    // A missing or empty advertised name is shown as "-".
    const QString name = device.advertisement.name.value_or(QString());
    m_text
        = new QLabel(i18n::t(u"dialogs.bluetoothConfirmationDialog.subtitle",
                             {{QStringLiteral("deviceName"), name.isEmpty() ? QStringLiteral("-") : name}}),
                     this);
    // The advertised name is whatever a nearby device chose to send.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setObjectName(QStringLiteral("dialogContent"));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(280);
    layout->addWidget(m_text);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_deny = DialogLook::textButton(i18n::t(u"common.deny"), QStringLiteral("denyButton"), this);
    m_accept = DialogLook::textButton(i18n::t(u"common.accept"), QStringLiteral("acceptButton"), this);
    buttons->addWidget(m_deny);
    buttons->addWidget(m_accept);
    layout->addLayout(buttons);
    setMainButton(m_accept);
    // `m_answer` is handed over with both buttons; `closeEvent` keeps the dialog open until it
    // holds a value.
    connectAnswerButtons(this, m_answer, m_deny, m_accept);
}

void BluetoothConfirmationDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is swallowed so QDialog does not reject the dialog without an answer.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BluetoothConfirmationDialog::closeEvent(QCloseEvent *event)
{
    // Closing from the window frame is refused while no answer has been given.
    if (!m_answer) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QCoro::Task<std::optional<bool>> BluetoothConfirmationDialog::ask(QWidget *parent, BleDiscovery device)
{
    QPointer<BluetoothConfirmationDialog> dialog = new BluetoothConfirmationDialog(device, parent);
    co_await openAndWait(dialog.data());
    // A null pointer means the dialog was destroyed while open, which answers nothing.
    if (!dialog) {
        co_return std::nullopt;
    }
    const std::optional<bool> answer = dialog->answer();
    // The answer is copied out first, because deleting the dialog here frees it.
    delete dialog.data();
    co_return answer;
}

BluetoothSourceDialog::BluetoothSourceDialog(BluetoothDiscoverCubit *cubit, QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("bluetoothSourceDialog"));
    setModal(true);
    setWindowTitle(i18n::t(u"dialogs.bluetoothSourceDialog.title"));
    // The cubit is reparented so it is deleted with the dialog. With a null cubit nothing is
    // connected, and `render` does nothing, so the first page added (the empty message page) stays
    // shown.
    if (m_cubit) {
        m_cubit->setParent(this);
    }

    const SourceDialogHead head
        = addSourceDialogHead(this, i18n::t(u"dialogs.bluetoothSourceDialog.title"),
                              i18n::t(u"dialogs.bluetoothSourceDialog.subtitle"), contentWidth);
    m_refresh = head.refresh;
    QWidget *content = head.content;

    auto *switchRow = new QHBoxLayout;
    m_switch = new ToggleSwitch(content);
    m_switch->setObjectName(QStringLiteral("showAllDevicesSwitch"));
    auto *switchLabel = new QLabel(i18n::t(u"dialogs.bluetoothSourceDialog.showAllDevices"), content);
    switchLabel->setBuddy(m_switch);
    switchRow->addWidget(m_switch);
    switchRow->addWidget(switchLabel, 1);
    head.column->addLayout(switchRow);

    // Page order in the stack is message, progress, list, error; `content` tells them apart by
    // pointer, not by index.
    m_box = sourceDialogBox(listBoxHeight, content);
    m_message = addSourceMessagePage(m_box, QStringLiteral("messageLabel"));
    m_progressPage = addSourceProgressPage(m_box);

    m_listPage = new QWidget(m_box);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_foundRow = new QWidget(m_listPage);
    auto *foundLayout = new QHBoxLayout(m_foundRow);
    foundLayout->setContentsMargins(0, 0, 0, 0);
    m_found = new QLabel(m_foundRow);
    m_found->setObjectName(QStringLiteral("foundLabel"));
    foundLayout->addWidget(m_found, 1);
    m_foundSpinner = new SmallProgressIndicator(m_foundRow);
    foundLayout->addWidget(m_foundSpinner);
    listLayout->addWidget(m_foundRow);
    m_list = new QListWidget(m_listPage);
    m_list->setObjectName(QStringLiteral("deviceList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget::item { border-bottom: 1px solid #d0d0d0; padding: 10px 4px; }"));
    m_list->setCursor(Qt::PointingHandCursor);
    // The zero-width delegate, right-side eliding and the hidden horizontal scroll bar together
    // keep each long name on one cut line.
    m_list->setItemDelegate(new DeviceRowDelegate(m_list));
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listLayout->addWidget(m_list, 1);
    m_box->addWidget(m_listPage);

    const SourceErrorPage errorPage = addSourceErrorPage(
        m_box, i18n::t(u"dialogs.bluetoothSourceDialog.searchForDevices"), QStringLiteral("searchButton"));
    m_errorPage = errorPage.page;
    m_search = errorPage.action;
    head.column->addWidget(m_box);

    m_cancel = addSourceDialogCancelRow(this, head.layout);
    // `finished` comes on both accept and reject. The destructor calls `stopOnClose` too, and the
    // `isClosed` check there turns the second call into a no-op.
    connect(this, &QDialog::finished, this, &BluetoothSourceDialog::stopOnClose);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The click passes only the row index; `chooseDevice` checks it against the cubit's
        // current device list.
        runDetached(chooseDevice(m_list->row(item)), QStringLiteral("choosing a bluetooth device"));
    });
    if (m_cubit) {
        // Using the cubit as context drops these connections if the cubit is destroyed before the
        // dialog.
        connect(m_refresh, &QToolButton::clicked, m_cubit, [this]() {
            runDetached(m_cubit->restartDiscovery(), QStringLiteral("restarting bluetooth discovery"));
        });
        connect(m_search, &QPushButton::clicked, m_cubit, [this]() {
            runDetached(m_cubit->restartDiscovery(), QStringLiteral("restarting bluetooth discovery"));
        });
        connect(m_switch, &QAbstractButton::clicked, m_cubit, [this]() { m_cubit->toggleShowAllDevices(); });
        connect(m_cubit, &StateHolder::stateChanged, this, &BluetoothSourceDialog::render);
        // Discovery starts at once only when the adapter is powered on. In other states nothing is
        // started here, and `render` shows the page the state calls for.
        if (m_cubit->state().bluetoothState == BleAdapterState::poweredOn) {
            runDetached(m_cubit->startDiscovery(), QStringLiteral("starting bluetooth discovery"));
        } else if (m_cubit->state().bluetoothState == BleAdapterState::unsupported) {
            // Without an adapter no state event ever comes: show the error instead of waiting.
            m_cubit->refreshAdapterState();
        }
    }
    // The first render matches the page to the state present before any change arrives.
    render();
}

BluetoothSourceDialog::~BluetoothSourceDialog()
{
    // Covers a dialog destroyed without finishing, where `finished` never fires.
    stopOnClose();
}

void BluetoothSourceDialog::stopOnClose()
{
    // Returns at once when there is no cubit or it was already closed by an earlier call.
    if (!m_cubit || m_cubit->isClosed()) {
        return;
    }
    runDetached(m_cubit->stopDiscovery(), QStringLiteral("stopping bluetooth discovery"));
    m_cubit->close();
}

// A device without a name yields an empty name part before the parenthesised upper-case address.
QString BluetoothSourceDialog::rowText(const BleDiscovery &device)
{
    // The name is whatever the device advertises: one line, and isolated so that direction marks
    // in it never reorder the address after it.
    return QStringLiteral("%1 (%2)").arg(
        ShownText::isolated(ShownText::line(device.advertisement.name.value_or(QString()))),
        UuidExtension::toShortMac(device.peripheral.uuid).toUpper());
}

BluetoothSourceDialog::Content BluetoothSourceDialog::content() const
{
    // Any page other than progress, list or error is the message page.
    QWidget *page = m_box->currentWidget();
    if (page == m_progressPage) {
        return Content::progress;
    }
    if (page == m_listPage) {
        return Content::list;
    }
    if (page == m_errorPage) {
        return Content::error;
    }
    return Content::message;
}

QString BluetoothSourceDialog::messageText() const
{
    // Empty while any other page is shown, even if the label still holds old text.
    return content() == Content::message ? m_message->text() : QString();
}

void BluetoothSourceDialog::render()
{
    if (!m_cubit) {
        return;
    }
    const BluetoothDiscoverState &state = m_cubit->state();
    m_switch->setChecked(state.showAllDevices);

    // Returns true after showing a powered-off or missing-permission message. In the initial and
    // error states this message replaces the progress or error page.
    const auto showAdapterMessage = [this](BleAdapterState adapter) {
        if (adapter == BleAdapterState::poweredOff) {
            m_message->setText(i18n::t(u"dialogs.bluetoothSourceDialog.bluetoothNotEnabled"));
            m_box->setCurrentWidget(m_message);
            return true;
        }
        if (adapter == BleAdapterState::unauthorized) {
            m_message->setText(i18n::t(u"dialogs.bluetoothSourceDialog.missingPermission"));
            m_box->setCurrentWidget(m_message);
            return true;
        }
        return false;
    };

    switch (state.status) {
    case BluetoothDiscoverStatus::initial:
        if (!showAdapterMessage(state.bluetoothState)) {
            m_box->setCurrentWidget(m_progressPage);
        }
        break;
    case BluetoothDiscoverStatus::discovering:
    case BluetoothDiscoverStatus::stopped:
        // The count row with its spinner shows only while discovering; a stopped search keeps the
        // list but hides the count.
        m_foundRow->setVisible(state.status == BluetoothDiscoverStatus::discovering);
        // The count is taken from the state's device list, which the rows below also follow.
        m_found->setText(
            i18n::t(u"dialogs.bluetoothSourceDialog.nrDiscoveredDevices",
                    {{QStringLiteral("nrDiscoveredDevices"), int(state.discoveredDevices.size())}}));
        m_box->setCurrentWidget(m_listPage);
        break;
    case BluetoothDiscoverStatus::error:
        if (!showAdapterMessage(state.bluetoothState)) {
            m_box->setCurrentWidget(m_errorPage);
        }
        break;
    }

    // The rows follow the list (kept while the list page is hidden).
    if (m_list->count() != state.discoveredDevices.size()) {
        // A changed count rebuilds every row. An equal count only rewrites the texts in place,
        // keeping the existing items and the list's scroll position even if devices changed at the
        // same positions.
        m_list->clear();
        for (const BleDiscovery &device : state.discoveredDevices) {
            m_list->addItem(rowText(device));
        }
    } else {
        for (int i = 0; i < m_list->count(); ++i) {
            m_list->item(i)->setText(rowText(state.discoveredDevices.at(i)));
        }
    }
}

QCoro::Task<> BluetoothSourceDialog::chooseDevice(int row)
{
    // Returns without effect when there is no cubit, a confirmation is already open, or the row is
    // out of range.
    if (!m_cubit || m_choosing || row < 0 || row >= m_cubit->state().discoveredDevices.size()) {
        co_return;
    }
    // The device is copied before awaiting, because the state's list can change while the
    // confirmation is open.
    const BleDiscovery device = m_cubit->state().discoveredDevices.at(row);
    // The dialog can be destroyed while the confirmation is open; `self` turns null then, and no
    // member may be touched.
    QPointer<BluetoothSourceDialog> self(this);
    m_choosing = true;
    // Discovery stays stopped after a denial; only refresh or search restarts it.
    runDetached(m_cubit->stopDiscovery(), QStringLiteral("stopping bluetooth discovery"));
    const std::optional<bool> accepted = co_await BluetoothConfirmationDialog::ask(this, device);
    if (!self) {
        co_return;
    }
    m_choosing = false;
    // A confirmation closed without an answer counts as a denial.
    if (accepted.value_or(false)) {
        m_result = device;
        accept();
    }
}

QCoro::Task<std::optional<BleDiscovery>> BluetoothSourceDialog::ask(QWidget *parent,
                                                                    BluetoothDiscoverCubit *cubit)
{
    // Opens the dialog and answers `result`, which holds a device only after a confirmed choice.
    co_return co_await openAndTake(new BluetoothSourceDialog(cubit, parent), &BluetoothSourceDialog::result);
}
