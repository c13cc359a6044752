#pragma once

#include "screens/measurement_series_screen/cubits/backend_source_cubit.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;

// Lists the signed-in user's cloud series page by page (the next page loads when the list is
// scrolled to within 100 px of its end), lets the user delete one after confirming, and answers
// the series the user taps or picks with Enter or Space; nothing on "Cancel".
class BackendSourceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 300;
    static constexpr int listBoxHeight = 200;
    static constexpr int nextPageDistance = 100;

    enum class Content { progress, error, empty, list };

    // Takes over `cubit` (closed with the dialog) and starts loading the first page.
    explicit BackendSourceDialog(BackendSourceCubit *cubit, QWidget *parent = nullptr);
    ~BackendSourceDialog() override;

    BackendSourceCubit *cubit() const { return m_cubit; }
    const std::optional<trovix::api::MeasurementSeries> &result() const { return m_result; }

    Content content() const;
    QListWidget *seriesList() const { return m_list; }
    QToolButton *refreshButton() const { return m_refresh; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *deleteErrorLabel() const { return m_deleteError; }
    // The delete button of a row, or null while that row shows its busy indicator.
    QToolButton *deleteButtonOf(int row) const;
    bool rowIsBusy(int row) const;

    static QCoro::Task<std::optional<trovix::api::MeasurementSeries>> ask(QWidget *parent,
                                                                          BackendSourceCubit *cubit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Closes the dialog with the series of `row` as the answer (nothing for a row not listed).
    void takeRow(int row);
    void render();
    void renderRows();
    void onScroll();
    QCoro::Task<> confirmDeletion(QString id);

    QPointer<BackendSourceCubit> m_cubit;
    std::optional<trovix::api::MeasurementSeries> m_result;
    QToolButton *m_refresh = nullptr;
    QStackedWidget *m_box = nullptr;
    QWidget *m_progressPage = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_empty = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_retry = nullptr;
    QLabel *m_deleteError = nullptr;
    QPushButton *m_cancel = nullptr;
    // The ids of the rows shown, in order.
    QList<QString> m_shownIds;
    // A request for the next page is posted and not yet carried out.
    bool m_nextPageAsked = false;
};
