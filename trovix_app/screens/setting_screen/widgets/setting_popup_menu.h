#pragma once

#include "widgets/app_bar.h"

#include <QCoroTask>
#include <QToolButton>

class QAction;
class QMenu;
class SettingCubit;

enum class SettingScreenPopupMenuAction { logout, deleteAccount };

// The signed-in user's menu behind the three-dot button: "Logout", and "Delete account?" in the
// error colour, which asks for confirmation first.
class SettingPopupMenu : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int entryHeight = 48;

    explicit SettingPopupMenu(SettingCubit *cubit, QWidget *parent = nullptr);

    QMenu *popup() const { return m_menu; }
    QAction *entry(SettingScreenPopupMenuAction action) const;
    // Opens the menu below the button, inside the window (a press does the same).
    void openMenu();
    void retranslate();

    // What choosing an entry does (public for tests).
    QCoro::Task<> onSelected(SettingScreenPopupMenuAction action);

private:
    SettingCubit *m_cubit = nullptr;
    AppBarMenu *m_menu = nullptr;
    QAction *m_logout = nullptr;
    QAction *m_delete = nullptr;
};
