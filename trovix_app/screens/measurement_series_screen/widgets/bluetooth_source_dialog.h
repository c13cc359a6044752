#pragma once

#include "screens/measurement_series_screen/cubits/bluetooth_discover_cubit.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

// A small on/off switch.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Asks the user to confirm the device chosen in the Bluetooth list. It closes only through its
// two buttons: "Deny" answers false, "Accept" true.
class BluetoothConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit BluetoothConfirmationDialog(const BleDiscovery &device, QWidget *parent = nullptr);

    std::optional<bool> answer() const { return m_answer; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *denyButton() const { return m_deny; }
    QPushButton *acceptButton() const { return m_accept; }

    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, BleDiscovery device);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::optional<bool> m_answer;
    QLabel *m_text = nullptr;
    QPushButton *m_deny = nullptr;
    QPushButton *m_accept = nullptr;
};

// Lets the user pick the meter among the Bluetooth LE devices in range, while its
// BluetoothDiscoverCubit runs a discovery. Answers the chosen device's discovery event after
// the user confirmed it. However the dialog closes, a running discovery is stopped.
class BluetoothSourceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 300;
    static constexpr int listBoxHeight = 200;

    // What the box under the switch shows.
    enum class Content { message, progress, list, error };

    // Takes over `cubit` and closes it with the dialog.
    explicit BluetoothSourceDialog(BluetoothDiscoverCubit *cubit, QWidget *parent = nullptr);
    ~BluetoothSourceDialog() override;

    BluetoothDiscoverCubit *cubit() const { return m_cubit; }
    std::optional<BleDiscovery> result() const { return m_result; }

    Content content() const;
    QString messageText() const;
    // The line of found devices; hidden while no discovery runs.
    QLabel *foundLabel() const { return m_found; }
    QListWidget *deviceList() const { return m_list; }
    ToggleSwitch *showAllSwitch() const { return m_switch; }
    QToolButton *refreshButton() const { return m_refresh; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The text of a device's row: its advertised name and its short address in parentheses.
    static QString rowText(const BleDiscovery &device);

    static QCoro::Task<std::optional<BleDiscovery>> ask(QWidget *parent, BluetoothDiscoverCubit *cubit);

private:
    void render();
    QCoro::Task<> chooseDevice(int row);
    void stopOnClose();

    QPointer<BluetoothDiscoverCubit> m_cubit;
    std::optional<BleDiscovery> m_result;
    ToggleSwitch *m_switch = nullptr;
    QToolButton *m_refresh = nullptr;
    QStackedWidget *m_box = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_progressPage = nullptr;
    QWidget *m_listPage = nullptr;
    QWidget *m_foundRow = nullptr;
    QLabel *m_found = nullptr;
    QWidget *m_foundSpinner = nullptr;
    QListWidget *m_list = nullptr;
    QWidget *m_errorPage = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_choosing = false;
};
