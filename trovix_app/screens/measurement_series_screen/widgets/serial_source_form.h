#pragma once

#include "data/model/serial_connection_configuration.h"

#include <QStringList>
#include <QWidget>

class FormBaudRateAutocomplete;
class FormDropdown;
class FormState;
class FormTextField;

// The settings of a serial connection as form fields: "serialLine" (the ports of this machine,
// read once when the form is made), "baudRate", "dataBits", "stopBits", "parity", "flowControl".
class SerialSourceForm : public QWidget
{
    Q_OBJECT
public:
    static inline const QString serialLineField = QStringLiteral("serialLine");
    static inline const QString dataBitsField = QStringLiteral("dataBits");
    static inline const QString stopBitsField = QStringLiteral("stopBits");
    static inline const QString parityField = QStringLiteral("parity");
    static inline const QString flowControlField = QStringLiteral("flowControl");

    // `initialValues` gives the start values of every field but the port, which starts empty.
    SerialSourceForm(FormState *form, const SerialConnectionConfiguration &initialValues,
                     QWidget *parent = nullptr);

    const QStringList &serialPortNames() const { return m_serialPortNames; }
    FormDropdown *serialLineInput() const { return m_serialLine; }
    FormBaudRateAutocomplete *baudRateInput() const { return m_baudRate; }
    FormTextField *dataBitsInput() const { return m_dataBits; }
    FormTextField *stopBitsInput() const { return m_stopBits; }
    FormDropdown *parityInput() const { return m_parity; }
    FormDropdown *flowControlInput() const { return m_flowControl; }

    // The names of this machine's serial ports; an empty list when the library cannot list them.
    static QStringList readSerialPortNames();

private:
    QStringList m_serialPortNames;
    FormDropdown *m_serialLine = nullptr;
    FormBaudRateAutocomplete *m_baudRate = nullptr;
    FormTextField *m_dataBits = nullptr;
    FormTextField *m_stopBits = nullptr;
    FormDropdown *m_parity = nullptr;
    FormDropdown *m_flowControl = nullptr;
};
