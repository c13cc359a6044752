/*
 * Shows two tabs of check boxes, one for measurement columns and one for log columns, whose ticks
 * mirror a ColumnConfigurationCubit. A click goes straight to the cubit's toggle method. The
 * cubit's stateChanged then runs render, which ticks every box from the state and shows each tab's
 * error while its list is empty. Apply reads the selection from the cubit, not from the boxes, and
 * does nothing while either list is empty. ask builds the cubit and the dialog and hands both,
 * with the result getter, to openAndTake.
 */
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/column_configuration_cubit.h"
#include "screens/measurement_series_screen/widgets/form_dialog_frame.h"
#include "widgets/dialog_await.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// One tab page: a scrollable list of check boxes divided by lines, and under it the error
// shown while nothing is ticked.
template<typename T, typename OnToggle>
QWidget *columnPage(QWidget *parent, QHash<T, QCheckBox *> &boxes, QLabel *&error, OnToggle onToggle)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bool first = true;
    // One box for each value of enumValues<T>, in that order. A separator line goes before every
    // box except the first.
    for (T column : enumValues<T>()) {
        if (!first) {
            auto *line = new QFrame(list);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setStyleSheet(QStringLiteral("color: #C4C6CF;"));
            rows->addWidget(line);
        }
        first = false;
        auto *box = new QCheckBox(i18n::t(translationKey(column)), list);
        box->setMinimumHeight(40);
        // The box is the connection's context, so the connection ends with the box. clicked fires
        // only on user action, not on setChecked, so render ticking the boxes never loops back
        // into the cubit.
        QObject::connect(box, &QCheckBox::clicked, box,
                         [onToggle, column](bool on) { onToggle(column, on); });
        // Keyed by column, so render can tick each box from the state's list.
        boxes.insert(column, box);
        rows->addWidget(box);
    }
    rows->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    // Visible when created; render decides whether it stays shown.
    error = new QLabel(i18n::t(u"dialogs.measurementColumnConfigurationDialog.selectedColumnsMustNotBeEmpty"),
                       page);
    error->setWordWrap(true);
    QPalette pal = error->palette();
    pal.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    error->setPalette(pal);
    error->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(error);
    return page;
}

} // namespace

MeasurementColumnConfigurationDialog::MeasurementColumnConfigurationDialog(ColumnConfigurationCubit *cubit,
                                                                           QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
{
    setWindowTitle(i18n::t(u"dialogs.measurementColumnConfigurationDialog.title"));
    auto *layout = new QVBoxLayout(this);
    const FormDialogColumn column = addFormDialogColumn(this, layout, 0);
    QWidget *content = column.widget;
    QVBoxLayout *contentLayout = column.layout;
    auto *subtitle = new QLabel(i18n::t(u"dialogs.measurementColumnConfigurationDialog.subtitle"), content);
    subtitle->setWordWrap(true);
    contentLayout->addWidget(subtitle);
    contentLayout->addSpacing(12);

    m_tabs = new QTabWidget(content);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    m_tabs->setStyleSheet(QStringLiteral("QTabWidget::tab-bar { alignment: center; }"
                                         "QTabWidget::pane { border: none; padding-top: 8px; }"));
    // The toggle lambdas hold a guarded pointer, so clicks after the cubit is destroyed do
    // nothing.
    QPointer<ColumnConfigurationCubit> holder(cubit);
    QWidget *columnsPage = columnPage<MeasurementColumn>(m_tabs, m_columnBoxes, m_columnsError,
                                                         [holder](MeasurementColumn c, bool on) {
                                                             if (holder) {
                                                                 holder->toggleColumn(c, on);
                                                             }
                                                         });
    QWidget *logColumnsPage = columnPage<MeasurementLogColumn>(m_tabs, m_logColumnBoxes, m_logColumnsError,
                                                               [holder](MeasurementLogColumn c, bool on) {
                                                                   if (holder) {
                                                                       holder->toggleLogColumn(c, on);
                                                                   }
                                                               });
    // Both pages get the same fixed height, so switching tabs does not resize the dialog.
    columnsPage->setFixedHeight(275);
    logColumnsPage->setFixedHeight(275);
    m_tabs->addTab(columnsPage,
                   i18n::t(u"dialogs.measurementColumnConfigurationDialog.measurementColumnsHeading"));
    m_tabs->addTab(logColumnsPage,
                   i18n::t(u"dialogs.measurementColumnConfigurationDialog.logColumnsHeading"));
    m_tabs->setCurrentIndex(0);
    contentLayout->addWidget(m_tabs);

    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QString(), this);
    m_apply = DialogLook::textButton(i18n::t(u"common.apply"), QString(), this);
    addFormDialogButtons(layout, {m_cancel, m_apply}, m_apply);

    // Cancel rejects without setting m_result, so the dialog has no result.
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    if (cubit) {
        // Without a cubit nothing re-renders, and render and apply do nothing.
        connect(cubit, &StateHolder::stateChanged, this, [this] { render(); });
    }
    // An initial render makes the boxes and error labels match the starting state before the
    // dialog is shown.
    render();
}

void MeasurementColumnConfigurationDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Emitted after the base show handling, so the dialog is already visible when listeners run.
    Q_EMIT opened();
}

void MeasurementColumnConfigurationDialog::render()
{
    if (!m_cubit) {
        return;
    }
    const ColumnConfigurationState &state = m_cubit->state();
    for (auto it = m_columnBoxes.cbegin(); it != m_columnBoxes.cend(); ++it) {
        it.value()->setChecked(state.selectedColumns.contains(it.key()));
    }
    for (auto it = m_logColumnBoxes.cbegin(); it != m_logColumnBoxes.cend(); ++it) {
        it.value()->setChecked(state.selectedLogColumns.contains(it.key()));
    }
    // Each tab's error depends only on its own list, so both can show at once.
    m_columnsError->setVisible(state.selectedColumns.isEmpty());
    m_logColumnsError->setVisible(state.selectedLogColumns.isEmpty());
}

void MeasurementColumnConfigurationDialog::apply()
{
    if (!m_cubit) {
        return;
    }
    const ColumnConfigurationState &state = m_cubit->state();
    // With an empty list, apply leaves the dialog open. The error label for that tab is already
    // visible through render.
    if (state.selectedColumns.isEmpty() || state.selectedLogColumns.isEmpty()) {
        return;
    }
    // The result copies both lists in the order the cubit holds them.
    m_result = MeasurementColumnConfigurationDialogResult {state.selectedColumns, state.selectedLogColumns};
    done(QDialog::Accepted);
}

QCoro::Task<std::optional<MeasurementColumnConfigurationDialogResult>>
MeasurementColumnConfigurationDialog::ask(QWidget *parent, QList<MeasurementColumn> selectedColumns,
                                          QList<MeasurementLogColumn> selectedLogColumns)
{
    // The cubit is built from the caller's lists, so ticks change only the cubit's state. The
    // caller sees the change only through the returned result.
    auto *cubit = new ColumnConfigurationCubit(std::move(selectedColumns), std::move(selectedLogColumns));
    co_return co_await openAndTake(new MeasurementColumnConfigurationDialog(cubit, parent),
                                   &MeasurementColumnConfigurationDialog::result, cubit);
}
