/*
 * Shows the cloud's measurement series in a modal dialog and returns the one the user picks.
 * BackendSourceCubit holds the fetched pages, the fetch status and the deletion status. The dialog
 * becomes the cubit's parent, fetches the first page when it is built, draws itself again on each
 * stateChanged, and closes the cubit when it finishes or is destroyed. render chooses one of four
 * pages in a stacked box, renderRows keeps the row widgets in step with the cubit's list, and
 * scrolling near the end asks for the next page. Each row's delete button asks for confirmation
 * before the cubit deletes anything.
 */
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/source_dialog_parts.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "util/text_format.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_await.h"
#include "widgets/elided_label.h"
#include "widgets/small_progress_indicator.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace api = trovix::api;

namespace {

// One row: name and creation date, and at its right end the delete button or, while that
// series is being deleted, a small busy indicator.
class SeriesRow : public QWidget
{
public:
    SeriesRow(const api::MeasurementSeries &series, QWidget *parent)
        : QWidget(parent)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The name is whatever was uploaded under it: plain text on one line, cut to the row.
        auto *name = new ElidedLabel(series.name(), this);
        name->setObjectName(QStringLiteral("seriesName"));
        auto *date = new QLabel(TextFormat::formatDate(series.createdOn().toQDateTime(),
                                                       LocaleSettings::instance().currentLocale()),
                                this);
        date->setObjectName(QStringLiteral("seriesDate"));
        QFont small = date->font();
        // The date is drawn at 85 % of the label's font size, so 10 pt becomes 8.5 pt.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        date->setFont(small);
        texts->addWidget(name);
        texts->addWidget(date);
        layout->addLayout(texts, 1);
        deleteButton = new QToolButton(this);
        deleteButton->setObjectName(QStringLiteral("deleteButton"));
        deleteButton->setIcon(
            WorkspaceIcons::icon(WorkspaceIcons::remove, ThemeConfig::lightTheme().primary));
        deleteButton->setIconSize({20, 20});
        deleteButton->setAutoRaise(true);
        deleteButton->setCursor(Qt::PointingHandCursor);
        // The indicator sits in the same slot as the delete button; setBusy always shows exactly
        // one of the two.
        busy = new SmallProgressIndicator(this);
        busy->setObjectName(QStringLiteral("deleteProgress"));
        busy->hide();
        layout->addWidget(deleteButton);
        layout->addWidget(busy);
    }
    void setBusy(bool isBusy)
    {
        deleteButton->setVisible(!isBusy);
        busy->setVisible(isBusy);
        m_busy = isBusy;
    }
    bool isBusy() const { return m_busy; }

    QToolButton *deleteButton = nullptr;
    QWidget *busy = nullptr;

private:
    bool m_busy = false;
};

} // namespace

BackendSourceDialog::BackendSourceDialog(BackendSourceCubit *cubit, QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("backendSourceDialog"));
    setModal(true);
    setWindowTitle(i18n::t(u"dialogs.backendSourceDialog.title"));
    // Reparenting gives the dialog ownership of the cubit, so Qt destroys the cubit together with
    // the dialog.
    if (m_cubit) {
        m_cubit->setParent(this);
    }

    const SourceDialogHead head
        = addSourceDialogHead(this, i18n::t(u"dialogs.backendSourceDialog.title"),
                              i18n::t(u"dialogs.backendSourceDialog.subtitle"), contentWidth);
    m_refresh = head.refresh;

    m_box = sourceDialogBox(listBoxHeight, head.content);
    m_progressPage = addSourceProgressPage(m_box);
    const SourceErrorPage errorPage
        = addSourceErrorPage(m_box, i18n::t(u"common.retry"), QStringLiteral("retryButton"));
    m_errorPage = errorPage.page;
    m_retry = errorPage.action;
    m_empty = addSourceMessagePage(m_box, QStringLiteral("emptyLabel"),
                                   i18n::t(u"dialogs.backendSourceDialog.noMeasurementSeriesAvailable"));

    m_list = new QListWidget(m_box);
    m_list->setObjectName(QStringLiteral("seriesList"));
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With the scroll bar always shown, the rows get the same width whether or not the list
    // overflows.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // There is no selection: a click picks the series at once through itemClicked.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #C3C6CF; }"));
    m_box->addWidget(m_list);
    head.column->addWidget(m_box);

    m_deleteError
        = new QLabel(i18n::t(u"dialogs.backendSourceDialog.deleteMeasurementSeriesError"), head.content);
    m_deleteError->setObjectName(QStringLiteral("deleteErrorLabel"));
    m_deleteError->setWordWrap(true);
    QPalette palette = m_deleteError->palette();
    palette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    m_deleteError->setPalette(palette);
    // Hidden until a deletion fails; render shows or hides it on every state.
    m_deleteError->hide();
    head.column->addWidget(m_deleteError);

    m_cancel = addSourceDialogCancelRow(this, head.layout);

    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { takeRow(m_list->row(item)); });
    // Enter and Space on the focused row load it as a click does; the list keeps the keys, so
    // Enter never reaches the dialog's main button.
    m_list->installEventFilter(this);
    // Both value and range changes are watched. A new page grows the range without moving the
    // value, so if the rows still end near the bottom, another page is asked for.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScroll(); });
    if (m_cubit) {
        connect(m_cubit, &StateHolder::stateChanged, this, [this] { render(); });
        // The cubit is the context object, so these connections are dropped if the cubit is
        // destroyed before the dialog.
        connect(m_refresh, &QToolButton::clicked, m_cubit, [cubit = m_cubit] {
            runDetached(cubit->fetchAndSet(), QStringLiteral("cloud series refresh"));
        });
        connect(m_retry, &QPushButton::clicked, m_cubit, [cubit = m_cubit] {
            runDetached(cubit->fetchAndSet(), QStringLiteral("cloud series retry"));
        });
        // Closes the cubit as soon as the dialog ends. The destructor closes it again for a dialog
        // that is destroyed without finishing.
        connect(this, &QDialog::finished, m_cubit, [cubit = m_cubit] { cubit->close(); });
    }
    // Drawn before the first fetch, so the initial status already shows the progress page.
    render();
    if (m_cubit) {
        runDetached(m_cubit->fetchAndSet(), QStringLiteral("cloud series first page"));
    }
}

BackendSourceDialog::~BackendSourceDialog()
{
    if (m_cubit) {
        m_cubit->close();
    }
}

// Row indices match the cubit's list because renderRows builds the rows in list order. A row
// outside the list is ignored. Accepting ends the dialog with m_result holding the chosen series.
void BackendSourceDialog::takeRow(int row)
{
    if (!m_cubit) {
        return;
    }
    const auto &list = m_cubit->state().measurementSeriesList;
    if (row >= 0 && row < list.size()) {
        m_result = list[row];
        done(QDialog::Accepted);
    }
}

bool BackendSourceDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool loads
            = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // Only keys without modifiers load a row. KeypadModifier is masked off so that the
        // keypad's Enter counts too.
        if (loads && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (m_list->currentRow() >= 0) {
                takeRow(m_list->currentRow());
                // Returning true consumes the key, so the list never handles it as well.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

BackendSourceDialog::Content BackendSourceDialog::content() const
{
    // Taken from the visible page; any other page, that is the progress page, counts as progress.
    const QWidget *page = m_box->currentWidget();
    if (page == m_errorPage) {
        return Content::error;
    }
    if (page == m_empty) {
        return Content::empty;
    }
    if (page == m_list) {
        return Content::list;
    }
    return Content::progress;
}

QToolButton *BackendSourceDialog::deleteButtonOf(int row) const
{
    // The static_cast relies on renderRows being the only place that sets item widgets, and each
    // one it sets is a SeriesRow. The result is null for a missing row and for a row being
    // deleted, whose button is hidden.
    QListWidgetItem *item = m_list->item(row);
    auto *widget = item ? static_cast<SeriesRow *>(m_list->itemWidget(item)) : nullptr;
    return widget && !widget->isBusy() ? widget->deleteButton : nullptr;
}

bool BackendSourceDialog::rowIsBusy(int row) const
{
    QListWidgetItem *item = m_list->item(row);
    auto *widget = item ? static_cast<SeriesRow *>(m_list->itemWidget(item)) : nullptr;
    return widget && widget->isBusy();
}

void BackendSourceDialog::render()
{
    if (!m_cubit) {
        return;
    }
    const BackendSourceState &state = m_cubit->state();
    // initial and loading show the progress page. loaded, loadingNext and errorNext all show the
    // rows, so a running or failed next-page fetch keeps the current list on screen.
    switch (state.backendSourceFetchStatus) {
    case BackendSourceFetchStatus::initial:
    case BackendSourceFetchStatus::loading:
        m_box->setCurrentWidget(m_progressPage);
        break;
    case BackendSourceFetchStatus::error:
        m_box->setCurrentWidget(m_errorPage);
        break;
    case BackendSourceFetchStatus::loaded:
    case BackendSourceFetchStatus::loadingNext:
    case BackendSourceFetchStatus::errorNext:
        renderRows();
        // The cast gives both branches of the conditional the same type.
        m_box->setCurrentWidget(state.measurementSeriesList.isEmpty() ? static_cast<QWidget *>(m_empty)
                                                                      : m_list);
        break;
    }
    m_deleteError->setVisible(state.measurementSeriesDeleteStatus == MeasurementSeriesDeleteStatus::error);
}

// Brings the row widgets in line with the cubit's list and sets each row's busy state.
void BackendSourceDialog::renderRows()
{
    const BackendSourceState &state = m_cubit->state();
    QList<QString> ids;
    ids.reserve(state.measurementSeriesList.size());
    for (const api::MeasurementSeries &series : state.measurementSeriesList) {
        ids.append(series.id());
    }
    // Rows are kept while the list only grows or loses rows (a deletion), so the scroll position
    // stays where it is; any other change builds the rows again.
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    // kept holds the shown ids that are still wanted, in their shown order. If the new list starts
    // with exactly these ids, rows were only removed or appended. Example: shown [a, b, c] and new
    // [a, c, d, e] give kept [a, c], which matches the start of the new list; b is removed, then d
    // and e are appended. New [c, a] gives kept [a, c], which does not match, so everything is
    // rebuilt.
    QList<QString> kept;
    kept.reserve(m_shownIds.size());
    for (const QString &id : std::as_const(m_shownIds)) {
        if (wanted.contains(id)) {
            kept.append(id);
        }
    }
    if (ids.mid(0, kept.size()) == kept) {
        // Walks backwards, so taking one item never shifts the indices still to be checked.
        for (qsizetype i = m_shownIds.size() - 1; i >= 0; --i) {
            if (!wanted.contains(m_shownIds[i])) {
                // takeItem hands the item back to the caller, so it is deleted here.
                delete m_list->takeItem(static_cast<int>(i));
            }
        }
        m_shownIds = kept;
    } else {
        const int position = m_list->verticalScrollBar()->value();
        m_list->clear();
        m_shownIds.clear();
        m_list->verticalScrollBar()->setValue(position);
    }
    for (qsizetype i = m_shownIds.size(); i < ids.size(); ++i) {
        const api::MeasurementSeries &series = state.measurementSeriesList[i];
        auto *item = new QListWidgetItem(m_list);
        auto *row = new SeriesRow(series, m_list);
        // Rows take the list's width (a long name is cut, not scrolled sideways).
        item->setSizeHint(QSize(0, row->sizeHint().height()));
        m_list->setItemWidget(item, row);
        const QString id = series.id();
        // The lambda captures the series id rather than the row index, so the deletion stays on
        // the right series when rows shift later.
        connect(row->deleteButton, &QToolButton::clicked, this,
                [this, id] { runDetached(confirmDeletion(id), QStringLiteral("cloud series deletion")); });
    }
    // From here m_shownIds lines up with the list's rows index by index.
    m_shownIds = ids;
    // Busy states are worked out again for every row. Only the row whose id is being deleted,
    // while the delete status is loading, shows the indicator.
    for (int i = 0; i < m_list->count(); ++i) {
        auto *row = static_cast<SeriesRow *>(m_list->itemWidget(m_list->item(i)));
        row->setBusy(state.measurementSeriesDeleteStatus == MeasurementSeriesDeleteStatus::loading
                     && state.measurementSeriesIdToDelete == m_shownIds[i]);
    }
}

void BackendSourceDialog::onScroll()
{
    if (!m_cubit || m_box->currentWidget() != m_list) {
        return;
    }
    const QScrollBar *bar = m_list->verticalScrollBar();
    // Fires within nextPageDistance of the end. A maximum of 0, meaning the list fits without
    // scrolling, never fires.
    if (bar->maximum() > 0 && bar->value() >= bar->maximum() - nextPageDistance && !m_nextPageAsked) {
        // The scroll bar reports while the rows are being built (a rebuild changes its range):
        // the next page is asked for from the event loop, after the rows are complete, so that
        // its state never arrives in the middle of building them.
        m_nextPageAsked = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The flag is cleared before the fetch, so later scrolling can ask for the page
                // after this one.
                m_nextPageAsked = false;
                if (m_cubit) {
                    runDetached(m_cubit->fetchAndSetNextPage(), QStringLiteral("cloud series next page"));
                }
            },
            Qt::QueuedConnection);
    }
}

QCoro::Task<> BackendSourceDialog::confirmDeletion(QString id)
{
    // self watches the dialog across the await, because the dialog may be closed or destroyed
    // while the confirmation is open.
    QPointer<BackendSourceDialog> self(this);
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        this, i18n::t(u"dialogs.backendSourceDialog.deleteMeasurementSeries"),
        i18n::t(u"dialogs.backendSourceDialog.deleteMeasurementSeriesConfirmation"), std::nullopt,
        ConfirmationKind::deletion);
    // Only an explicit yes goes on; an empty answer or a no ends the flow.
    if (confirmed != true) {
        co_return;
    }
    // If the dialog is gone or hidden, the deletion is dropped with a warning and the cubit is not
    // touched.
    if (!self || !self->isVisible() || !self->m_cubit) {
        logWarning()
            << "Deletion of a measurement series dropped: the cloud source dialog is no longer shown";
        co_return;
    }
    runDetached(self->m_cubit->deleteMeasurementSeries(std::move(id)),
                QStringLiteral("cloud series deletion"));
}

QCoro::Task<std::optional<api::MeasurementSeries>> BackendSourceDialog::ask(QWidget *parent,
                                                                            BackendSourceCubit *cubit)
{
    // openAndTake receives the new dialog together with the member that reads the chosen series
    // once the dialog ends.
    co_return co_await openAndTake(new BackendSourceDialog(cubit, parent), &BackendSourceDialog::result);
}
