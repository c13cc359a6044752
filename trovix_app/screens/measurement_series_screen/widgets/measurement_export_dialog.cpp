/*
 * Shows a status line, one checkbox per export format and an Export button, all driven by a
 * MeasurementExportCubit that the dialog reparents to itself. Checkbox clicks and the button
 * forward to the cubit; each stateChanged re-runs render, which rebuilds the status text, the
 * progress visibility, the ticks and the button's enabled state from the cubit's state, and
 * accepts the dialog when the export is done with no notices. Any way of closing emits finished,
 * which closes the cubit.
 */
#include "screens/measurement_series_screen/widgets/measurement_export_dialog.h"

#include "config/theme/theme_config.h"
#include "screens/measurement_series_screen/cubits/measurement_export_cubit.h"
#include "screens/measurement_series_screen/widgets/busy_indicator.h"
#include "util/detached_task.h"
#include "widgets/dialog_await.h"
#include "widgets/shown_text.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int statusHeight = 48;
} // namespace

MeasurementExportDialog::MeasurementExportDialog(MeasurementExportCubit *cubit, AppLocale locale,
                                                 QWidget *parent)
    : ChoiceDialog(i18n::t(locale, u"dialogs.measurementExportDialog.title"),
                   i18n::t(locale, u"dialogs.measurementExportDialog.subtitle"), parent)
    , m_cubit(cubit)
    , m_locale(locale)
{
    // Reparenting ties the cubit's lifetime to the dialog, so deleting the dialog in openFor also
    // deletes the cubit.
    m_cubit->setParent(this);

    auto *statusRow = new QWidget(this);
    // At least one line's height; notices about the files may need more.
    statusRow->setMinimumHeight(statusHeight);
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel(statusRow);
    m_status->setTextFormat(Qt::PlainText);
    // A failure's reason may need a second line.
    m_status->setWordWrap(true);
    m_status->setObjectName(QStringLiteral("exportStatus"));
    statusLayout->addWidget(m_status, 1);
    m_progress = new BusyIndicator(statusRow);
    statusLayout->addWidget(m_progress);
    choiceLayout()->addWidget(statusRow);

    // A click only informs the cubit; the tick the user sees is set back from the cubit's state in
    // render.
    auto optionRow = [this](ExportOption option) {
        auto *box = new QCheckBox(i18n::t(m_locale, translationKey(option)), this);
        box->setObjectName(QStringLiteral("exportOption_") + enumName(option));
        box->setMinimumHeight(statusHeight);
        connect(box, &QCheckBox::clicked, this,
                [this, option](bool checked) { m_cubit->toggleExportOption(option, checked); });
        choiceLayout()->addWidget(box);
        return box;
    };
    m_pdf = optionRow(ExportOption::pdf);
    auto *divider = new QFrame(this);
    divider->setProperty("divider", true);
    divider->setFrameShape(QFrame::HLine);
    choiceLayout()->addWidget(divider);
    m_excel = optionRow(ExportOption::excel);

    m_export = addButton(t("dialogs.measurementExportDialog.export"));
    m_export->setObjectName(QStringLiteral("exportButton"));
    // The run is not awaited; its progress and result reach the dialog through stateChanged.
    connect(m_export, &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->exportMeasurements(), QStringLiteral("measurement export")); });

    connect(m_cubit, &StateHolder::stateChanged, this, [this]() {
        render();
        // With notices about the files (a picture left out, a text shortened) the dialog stays
        // open, so that they can be read; "Cancel" closes it.
        if (m_cubit->state().status == MeasurementExportStatus::done && m_cubit->state().notices.isEmpty()) {
            // Accepting emits finished, which closes the cubit through the connection below.
            accept();
        }
    });
    // finished fires for accept, reject and closing alike, so the cubit is closed on every way
    // out.
    connect(this, &QDialog::finished, m_cubit, &StateHolder::close);
    render();
}

QString MeasurementExportDialog::t(const char *key) const
{
    return i18n::t(m_locale, QString::fromLatin1(key));
}

void MeasurementExportDialog::render()
{
    const MeasurementExportState &state = m_cubit->state();
    QString text;
    bool failed = false;
    switch (state.status) {
    case MeasurementExportStatus::initial:
        text = t("dialogs.measurementExportDialog.readyToExport");
        break;
    case MeasurementExportStatus::loading:
        text = t("dialogs.measurementExportDialog.exportingMeasurements");
        break;
    case MeasurementExportStatus::exported:
    case MeasurementExportStatus::done:
        text = t("dialogs.measurementExportDialog.exportSuccessful");
        // Notices and reasons may name outside texts (serial numbers from the cloud): each is
        // one line of bounded length, so that the label's layout does not grow with them.
        for (const QString &notice : state.notices) {
            text += u'\n' + ShownText::line(notice);
        }
        break;
    case MeasurementExportStatus::error:
        text = t("dialogs.measurementExportDialog.exportError");
        if (!state.failureReason.isEmpty()) {
            text += QStringLiteral(": ") + ShownText::line(state.failureReason);
        }
        failed = true;
        break;
    }
    // The label always starts with the translated status prefix followed by ": ".
    m_status->setText(t("dialogs.measurementExportDialog.status") + QStringLiteral(": ") + text);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText,
                     failed ? ThemeConfig::lightTheme().error : this->palette().color(QPalette::WindowText));
    m_status->setPalette(palette);
    m_progress->setVisible(state.status == MeasurementExportStatus::loading);

    for (ExportOption option : {ExportOption::pdf, ExportOption::excel}) {
        QCheckBox *box = checkBox(option);
        // Blocks the box's signals while its tick is synced; clicked, which feeds the cubit, only
        // comes from the user.
        const QSignalBlocker blocker(box);
        box->setChecked(state.selectedExportOptions.contains(option));
    }
    // Export needs at least one ticked format.
    m_export->setEnabled(!state.selectedExportOptions.isEmpty());
}

QCoro::Task<> MeasurementExportDialog::openFor(QWidget *parent, QList<Measurement> measurements,
                                               AppLocale locale)
{
    // A QPointer because the dialog may already be destroyed when the wait ends, in which case
    // deleteLater is skipped.
    QPointer<MeasurementExportDialog> dialog
        = new MeasurementExportDialog(new MeasurementExportCubit(std::move(measurements)), locale, parent);
    co_await openAndWait(dialog);
    if (dialog) {
        dialog->deleteLater();
    }
}
