#pragma once

#include "services/clipboard_service.h"

// ClipboardService on the platform clipboard of the running QGuiApplication.
class SystemClipboardService : public ClipboardService
{
public:
    void setText(const QString &text) override;
};
