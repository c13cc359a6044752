#pragma once

#include "data/model/source.h"
#include "screens/measurement_series_screen/widgets/choice_dialog.h"

#include <QCoroTask>
#include <QList>

#include <optional>

// Asks for the source of the workspace's measurements, among the given ones in their order.
class SourceSelectionDialog : public ChoiceDialog
{
    Q_OBJECT
public:
    explicit SourceSelectionDialog(QList<Source> sources, QWidget *parent = nullptr);

    const QList<Source> &sources() const { return m_sources; }
    std::optional<Source> result() const;

    // Opens the dialog over `parent` and yields the chosen source; the dialog is deleted afterwards.
    static QCoro::Task<std::optional<Source>> ask(QWidget *parent, QList<Source> sources);

private:
    QList<Source> m_sources;
};

// The icon of a source in the workspace's lists and buttons.
QIcon sourceIcon(Source source, const QColor &color);
