#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// The platform's save-file dialog: offers bytes for saving under a suggested file name and
// writes them to the file the user picks.
class SaveFileDialogService
{
public:
    virtual ~SaveFileDialogService() = default;

    // The path written, or none when the user cancelled or `bytes` is empty (nothing is offered
    // then). Throws when the dialog fails or the file cannot be written.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QByteArray bytes) = 0;
};

// Replaces the file at `path` with `bytes` in one step: the old file stays untouched unless
// every byte has been written. Throws std::runtime_error naming the path and the reason.
void writeFileAtomically(const QString &path, const QByteArray &bytes);
