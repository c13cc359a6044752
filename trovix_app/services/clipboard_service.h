#pragma once

#include <QString>

// The system clipboard (plain text only).
class ClipboardService
{
public:
    virtual ~ClipboardService() = default;
    virtual void setText(const QString &text) = 0;
};
