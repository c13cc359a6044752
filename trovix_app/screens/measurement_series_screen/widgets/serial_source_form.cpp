/*
 * Builds the serial-settings form. Each input is bound to a named field registered on the caller's
 * FormState, and the dialog reads all values back from that FormState by the field names in the
 * header. Port names are listed once at construction through the SerialPortLibrary service. When
 * that service is missing or throws, the list is empty and the required port dropdown has no
 * entries. The baud-rate field is set up by FormBaudRateAutocomplete itself and is patched only
 * when the starting rate differs from that widget's own initial value.
 */
#include "screens/measurement_series_screen/widgets/serial_source_form.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/form_baud_rate_autocomplete.h"
#include "service_locator.h"
#include "services/serial_port_library.h"
#include "util/logger.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>

// Only std::exception is caught and logged as a warning, with an empty list returned; other
// exception types pass through.
QStringList SerialSourceForm::readSerialPortNames()
{
    try {
        // Checking registration first turns a missing service into a warning instead of a locator
        // lookup.
        if (!ServiceLocator::instance().isRegistered<SerialPortLibrary>()) {
            logWarning() << "Failed to list serial ports, error: no serial library";
            return {};
        }
        return locator<SerialPortLibrary>()->availablePorts();
    } catch (const std::exception &e) {
        logWarning() << QStringLiteral("Failed to list serial ports, error: ") + QString::fromUtf8(e.what());
    }
    return {};
}

SerialSourceForm::SerialSourceForm(FormState *form, const SerialConnectionConfiguration &initialValues,
                                   QWidget *parent)
    : QWidget(parent)
    , m_serialPortNames(readSerialPortNames())
{
    setObjectName(QStringLiteral("serialSourceForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    QList<FormDropdown::Entry> ports;
    for (const QString &name : m_serialPortNames) {
        // Each port name serves as both the label and the value.
        ports.append({name, name});
    }
    // The port field starts null and has the required validator, so validation fails until a port
    // is chosen.
    m_serialLine = new FormDropdown(form->addField(serialLineField, QVariant(), FormValidators::required()),
                                    i18n::t(u"widgets.serialSourceForm.serialLine"), ports, this);
    layout->addWidget(m_serialLine);

    m_baudRate = new FormBaudRateAutocomplete(form, i18n::t(u"widgets.serialSourceForm.baudRate"), this);
    // Patches only when the rate differs, so the default rate leaves the field exactly as the
    // autocomplete set it up.
    if (initialValues.baudRate != FormBaudRateAutocomplete::initialValue) {
        form->patchValue({{FormBaudRateAutocomplete::fieldName, QString::number(initialValues.baudRate)}});
    }
    layout->addWidget(m_baudRate);

    auto *bits = new QHBoxLayout;
    bits->setSpacing(12);
    // Data and stop bits are text fields started from `initialValues` and validated as positive
    // integers; the digits-only hint affects on-screen keyboards.
    m_dataBits = new FormTextField(form->addField(dataBitsField, QString::number(initialValues.dataBits),
                                                  FormValidators::positiveInteger()),
                                   i18n::t(u"widgets.serialSourceForm.dataBits"), nullptr, this);
    m_dataBits->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_stopBits = new FormTextField(form->addField(stopBitsField, QString::number(initialValues.stopBits),
                                                  FormValidators::positiveInteger()),
                                   i18n::t(u"widgets.serialSourceForm.stopBits"), nullptr, this);
    m_stopBits->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    bits->addWidget(m_dataBits, 1, Qt::AlignTop);
    bits->addWidget(m_stopBits, 1, Qt::AlignTop);
    layout->addLayout(bits);

    QList<FormDropdown::Entry> parities;
    for (SerialPortParity parity : {SerialPortParity::none, SerialPortParity::odd, SerialPortParity::even,
                                    SerialPortParity::mark, SerialPortParity::space}) {
        // Each value is the enum's int, which the dialog casts back; the label is the translated
        // key.
        parities.append({i18n::t(translationKey(parity)), int(parity)});
    }
    QList<FormDropdown::Entry> flowControls;
    for (SerialPortFlowControl flowControl : {SerialPortFlowControl::none, SerialPortFlowControl::xonXoff,
                                              SerialPortFlowControl::rtsCts, SerialPortFlowControl::dtrDsr}) {
        flowControls.append({i18n::t(translationKey(flowControl)), int(flowControl)});
    }
    auto *modes = new QHBoxLayout;
    modes->setSpacing(12);
    // Parity and flow control have no validator; any of the listed entries passes.
    m_parity = new FormDropdown(form->addField(parityField, int(initialValues.parity)),
                                i18n::t(u"widgets.serialSourceForm.parity"), parities, this);
    m_flowControl = new FormDropdown(form->addField(flowControlField, int(initialValues.flowControl)),
                                     i18n::t(u"widgets.serialSourceForm.flowControl"), flowControls, this);
    modes->addWidget(m_parity, 1, Qt::AlignTop);
    modes->addWidget(m_flowControl, 1, Qt::AlignTop);
    layout->addLayout(modes);
}
