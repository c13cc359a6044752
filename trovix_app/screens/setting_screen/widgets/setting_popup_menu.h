#pragma once

#include <QCoroTask>
#include <QToolButton>

class QMenu;
class QPushButton;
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
    QPushButton *entry(SettingScreenPopupMenuAction action) const;
    void retranslate();

    // What choosing an entry does (public for tests).
    QCoro::Task<> onSelected(SettingScreenPopupMenuAction action);

private:
    SettingCubit *m_cubit = nullptr;
    QMenu *m_menu = nullptr;
    QPushButton *m_logout = nullptr;
    QPushButton *m_delete = nullptr;
};
