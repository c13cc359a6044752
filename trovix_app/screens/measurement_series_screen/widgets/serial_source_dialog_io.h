#pragma once

#include "data/model/serial_connection_configuration.h"
#include "screens/measurement_series_screen/cubits/serial_source_cubit.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class FormState;
class QPushButton;
class SerialSourceForm;

// Asks for the settings of a serial connection to the meter. The baud rate used last is taken
// over as soon as it has been read; everything else starts at the usual defaults (9600 baud,
// 8 data bits, 1 stop bit, no parity, no flow control). Messages show only after a failed
// Apply, and from then on follow every edit.
class SerialSourceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 300;

    // Takes over `cubit` and closes it with the dialog.
    explicit SerialSourceDialog(SerialSourceCubit *cubit, QWidget *parent = nullptr);
    ~SerialSourceDialog() override;

    SerialSourceCubit *cubit() const { return m_cubit; }
    FormState *form() const { return m_form; }
    SerialSourceForm *sourceForm() const { return m_sourceForm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *applyButton() const { return m_apply; }
    std::optional<SerialConnectionConfiguration> result() const { return m_result; }

    static SerialConnectionConfiguration defaultValues();

    // Opens the dialog with `cubit` and yields the settings; the dialog is deleted afterwards.
    static QCoro::Task<std::optional<SerialConnectionConfiguration>> ask(QWidget *parent,
                                                                         SerialSourceCubit *cubit);

private:
    void apply();
    void onCubitState();

    QPointer<SerialSourceCubit> m_cubit;
    std::optional<int> m_previousBaudRate;
    FormState *m_form = nullptr;
    SerialSourceForm *m_sourceForm = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_apply = nullptr;
    std::optional<SerialConnectionConfiguration> m_result;
};
