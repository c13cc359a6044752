/*
 * A modal dialog that collects serial connection settings. The constructor builds a scrollable
 * SerialSourceForm over one FormState seeded with defaultValues(), and starts the cubit's read of
 * the last used baud rate without waiting for it. When a state change brings a new rate,
 * onCubitState patches it into the baud-rate field. Apply validates, copies the saved field values
 * into `m_result` and accepts, so `m_result` stays empty unless Apply succeeds. ask creates the
 * dialog and hands it to openAndTake with `result` as the getter.
 */
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/serial_source_cubit.h"
#include "screens/measurement_series_screen/widgets/form_baud_rate_autocomplete.h"
#include "screens/measurement_series_screen/widgets/serial_source_form.h"
#include "util/detached_task.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// The port starts empty; the form's required validator keeps Apply from passing until one is
// picked.
SerialConnectionConfiguration SerialSourceDialog::defaultValues()
{
    return SerialConnectionConfiguration {
        QString(), 9600, 1, 8, SerialPortParity::none, SerialPortFlowControl::none};
}

SerialSourceDialog::SerialSourceDialog(SerialSourceCubit *cubit, QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
    , m_form(new FormState(AutovalidateMode::onRequest, this))
{
    setObjectName(QStringLiteral("serialSourceDialog"));
    setModal(true);
    setWindowTitle(i18n::t(u"dialogs.serialSourceDialog.title"));
    if (m_cubit) {
        // Reparenting ties the cubit's lifetime to the dialog. `m_cubit` is a QPointer, so the
        // later checks see null if the cubit is deleted first.
        m_cubit->setParent(this);
        // Recording the rate now lets onCubitState ignore state changes that leave the rate
        // unchanged, so such changes never overwrite a rate the user typed.
        m_previousBaudRate = m_cubit->state().baudRate;
    }

    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);

    auto *title = new QLabel(i18n::t(u"dialogs.serialSourceDialog.title"), this);
    DialogLook::title(title);
    layout->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *subtitle = new QLabel(i18n::t(u"dialogs.serialSourceDialog.subtitle"), content);
    subtitle->setObjectName(QStringLiteral("dialogSubtitle"));
    column->addWidget(subtitle);
    m_sourceForm = new SerialSourceForm(m_form, defaultValues(), content);
    column->addWidget(m_sourceForm);
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->setFixedWidth(contentWidth + 4);
    // The scroll area is the content height plus 40, but at most 480; a taller form scrolls.
    scroll->setMinimumHeight(std::min(content->sizeHint().height() + 40, 480));
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancelButton"), this);
    m_apply = DialogLook::textButton(i18n::t(u"common.apply"), QStringLiteral("applyButton"), this);
    setMainButton(m_apply);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &SerialSourceDialog::apply);

    if (m_cubit) {
        connect(m_cubit, &StateHolder::stateChanged, this, &SerialSourceDialog::onCubitState);
        // The cubit is closed when the dialog finishes, and again in the destructor if it still
        // exists.
        connect(this, &QDialog::finished, m_cubit, &StateHolder::close);
        // The result arrives later through stateChanged and onCubitState, not through this call.
        runDetached(m_cubit->loadLastUsedBaudRate(), QStringLiteral("loading the last used baud rate"));
    }
}

SerialSourceDialog::~SerialSourceDialog()
{
    if (m_cubit) {
        m_cubit->close();
    }
}

// Patches only on a change to a present rate. For example: nothing then 19200 patches; 19200 again
// does not; a step to nothing resets `m_previousBaudRate`, so a later 19200 patches again.
void SerialSourceDialog::onCubitState()
{
    const std::optional<int> rate = m_cubit->state().baudRate;
    const std::optional<int> previous = m_previousBaudRate;
    m_previousBaudRate = rate;
    if (rate && rate != previous) {
        m_form->patchValue({{FormBaudRateAutocomplete::fieldName, QString::number(*rate)}});
    }
}

void SerialSourceDialog::apply()
{
    if (!m_form->saveAndValidate()) {
        // After a failed Apply, messages follow every edit from then on.
        m_form->setAutovalidateMode(AutovalidateMode::onEveryChange);
        return;
    }
    const QVariantMap values = m_form->savedValues();
    SerialConnectionConfiguration configuration;
    configuration.serialLine = values.value(SerialSourceForm::serialLineField).toString();
    // A value that doesn't convert becomes 0 through value_or(0).
    configuration.baudRate
        = FormValidators::toInt(values.value(FormBaudRateAutocomplete::fieldName)).value_or(0);
    configuration.dataBits = FormValidators::toInt(values.value(SerialSourceForm::dataBitsField)).value_or(0);
    configuration.stopBits = FormValidators::toInt(values.value(SerialSourceForm::stopBitsField)).value_or(0);
    // The parity and flow-control dropdowns store the enum as an int, so the cast gives back the
    // chosen entry.
    configuration.parity = SerialPortParity(values.value(SerialSourceForm::parityField).toInt());
    configuration.flowControl
        = SerialPortFlowControl(values.value(SerialSourceForm::flowControlField).toInt());
    m_result = configuration;
    accept();
}

// The dialog is created here with new, and openAndTake reads it through `result`.
QCoro::Task<std::optional<SerialConnectionConfiguration>> SerialSourceDialog::ask(QWidget *parent,
                                                                                  SerialSourceCubit *cubit)
{
    co_return co_await openAndTake(new SerialSourceDialog(cubit, parent), &SerialSourceDialog::result);
}
