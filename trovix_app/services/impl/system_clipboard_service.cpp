/*
 * Copies text to the platform clipboard when the application is a QGuiApplication; otherwise it
 * logs a warning and drops the text.
 */
#include "services/impl/system_clipboard_service.h"

#include "util/logger.h"

#include <QClipboard>
#include <QGuiApplication>

void SystemClipboardService::setText(const QString &text)
{
    QClipboard *clipboard = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::clipboard()
        : nullptr;
    if (!clipboard) {
        logWarning() << "No system clipboard available, text not copied";
        return;
    }
    clipboard->setText(text, QClipboard::Clipboard);
}
