#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The workspace's own SVG icons, compiled in under their asset names ("assets/icons/help.svg",
// "assets/load_all_manual_logs_icon.svg"). Every icon is drawn in black in its file and painted
// in the colour asked for.
namespace WorkspaceIcons {

inline const QString help = QStringLiteral("assets/icons/help.svg");
inline const QString filter = QStringLiteral("assets/icons/filter.svg");
inline const QString columns = QStringLiteral("assets/icons/view_column.svg");
inline const QString share = QStringLiteral("assets/icons/share.svg");
inline const QString download = QStringLiteral("assets/icons/download.svg");
inline const QString upload = QStringLiteral("assets/icons/upload.svg");
inline const QString checklist = QStringLiteral("assets/icons/checklist.svg");
inline const QString cloud = QStringLiteral("assets/icons/cloud.svg");
inline const QString usb = QStringLiteral("assets/icons/usb.svg");
inline const QString bluetooth = QStringLiteral("assets/icons/bluetooth.svg");
inline const QString close = QStringLiteral("assets/icons/close.svg");
inline const QString chart = QStringLiteral("assets/icons/chart.svg");
inline const QString copy = QStringLiteral("assets/icons/copy.svg");
inline const QString merge = QStringLiteral("assets/icons/merge.svg");
inline const QString edit = QStringLiteral("assets/icons/edit.svg");
inline const QString remove = QStringLiteral("assets/icons/delete.svg");
inline const QString arrowRight = QStringLiteral("assets/icons/arrow_right.svg");
inline const QString refresh = QStringLiteral("assets/icons/refresh.svg");
inline const QString photoLibrary = QStringLiteral("assets/icons/photo_library.svg");
inline const QString camera = QStringLiteral("assets/icons/camera.svg");
inline const QString calendar = QStringLiteral("assets/icons/calendar.svg");
inline const QString replace = QStringLiteral("assets/icons/replace.svg");
inline const QString createNew = QStringLiteral("assets/icons/create_new.svg");
inline const QString updateExisting = QStringLiteral("assets/icons/update_existing.svg");

inline const QString loadAllManualLogs = QStringLiteral("assets/load_all_manual_logs_icon.svg");
inline const QString loadLastManualLog = QStringLiteral("assets/load_last_manual_log_icon.svg");
inline const QString loadAllAutomaticLogs = QStringLiteral("assets/load_all_automatic_logs_icon.svg");
inline const QString loadLastAutomaticLog = QStringLiteral("assets/load_last_automatic_log_icon.svg");
inline const QString deleteManualLogs = QStringLiteral("assets/delete_manual_logs_icon.svg");
inline const QString deleteAutomaticLogs = QStringLiteral("assets/delete_automatic_logs_icon.svg");

// True when the asset is compiled in and is a valid SVG.
bool exists(const QString &asset);
// The icon in `color`, sharp at every size it is drawn at.
QIcon icon(const QString &asset, const QColor &color = Qt::black);
// The icon painted into a transparent picture of `size` logical pixels.
QPixmap pixmap(const QString &asset, const QColor &color, QSize size, qreal devicePixelRatio = 1.0);

} // namespace WorkspaceIcons
