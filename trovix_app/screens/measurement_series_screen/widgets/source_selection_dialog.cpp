/*
 * Offers a list of measurement sources as a ChoiceDialog. Each source becomes one choice, with its
 * icon and translated name, in list order, so the chosen index maps straight back into
 * `m_sources`. ask waits for the dialog through a QPointer and returns nothing if the dialog was
 * destroyed meanwhile or nothing was chosen.
 */
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/dialog_await.h"

#include <QPointer>

QIcon sourceIcon(Source source, const QColor &color)
{
    switch (source) {
    case Source::serial:
        return WorkspaceIcons::icon(WorkspaceIcons::usb, color);
    case Source::bluetooth:
        return WorkspaceIcons::icon(WorkspaceIcons::bluetooth, color);
    // Backend breaks out of the switch, so the cloud icon below also covers any value outside the
    // enum.
    case Source::backend:
        break;
    }
    return WorkspaceIcons::icon(WorkspaceIcons::cloud, color);
}

SourceSelectionDialog::SourceSelectionDialog(QList<Source> sources, QWidget *parent)
    : ChoiceDialog(i18n::t(u"dialogs.sourceSelectionDialog.title"),
                   i18n::t(u"dialogs.sourceSelectionDialog.subtitle"), parent)
    , m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("sourceSelectionDialog"));
    for (Source source : m_sources) {
        addChoice(sourceIcon(source, ThemeConfig::lightTheme().primary), i18n::t(translationKey(source)),
                  true);
    }
}

std::optional<Source> SourceSelectionDialog::result() const
{
    const std::optional<int> index = chosenIndex();
    if (!index) {
        return std::nullopt;
    }
    // Choices were added one per source in order, so the chosen index is the position in
    // `m_sources`.
    return m_sources.at(*index);
}

QCoro::Task<std::optional<Source>> SourceSelectionDialog::ask(QWidget *parent, QList<Source> sources)
{
    QPointer<SourceSelectionDialog> dialog = new SourceSelectionDialog(std::move(sources), parent);
    co_await openAndWait(dialog.data());
    // The QPointer is null here if the dialog was deleted while waiting, for example with its
    // parent.
    if (!dialog) {
        co_return std::nullopt;
    }
    const std::optional<Source> answer = dialog->result();
    // The answer is a plain value copied out before the delete, so it outlives the dialog.
    delete dialog.data();
    co_return answer;
}
