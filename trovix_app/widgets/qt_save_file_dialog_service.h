#pragma once

#include "services/save_file_dialog_service.h"

#include <QStandardPaths>
#include <QString>

#include <functional>

class QWidget;

// The folder a file dialog starts in: the standard folder of `location` (documents, pictures)
// when it exists, else the home folder; never the program's working folder, where a file
// dialog given a missing folder would start.
QString fileDialogStartFolder(QStandardPaths::StandardLocation location);

// The save-file dialog of the desktop: a window-modal QFileDialog (opened, never exec'd) over the
// active window, starting in the documents folder (the home folder without one) with the
// suggested name and its file type.
class QtSaveFileDialogService final : public SaveFileDialogService
{
public:
    // `parentOf` gives the window to open over (the active window when not given).
    explicit QtSaveFileDialogService(std::function<QWidget *()> parentOf = {});

    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QByteArray bytes) override;

    // Object name of the dialog while it is open (tests find it by this name).
    static inline const QString dialogObjectName = QStringLiteral("saveFileDialog");

private:
    std::function<QWidget *()> m_parentOf;
};
