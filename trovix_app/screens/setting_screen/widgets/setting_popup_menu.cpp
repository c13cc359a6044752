/*
 * A three-dot tool button that opens a menu with two entries for the signed-in user, logging out
 * and deleting the account, and hands each choice to the SettingCubit it was given. The
 * constructor builds the menu and connects each entry's triggered signal to onSelected, whose
 * coroutine runs detached under a label naming the action. retranslate sets the entry texts and
 * the tooltip and runs once at the end of construction. Deletion asks for confirmation first, and
 * a failed deletion is reported in a snackbar.
 */
#include "screens/setting_screen/widgets/setting_popup_menu.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/setting_screen/cubits/setting_cubit.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/app_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/global_snackbar.h"

#include <QAction>
#include <QPointer>

namespace {
const QString moreIcon = QStringLiteral("assets/icons/more_vert.svg");
} // namespace

SettingPopupMenu::SettingPopupMenu(SettingCubit *cubit, QWidget *parent)
    : QToolButton(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("settingPopupMenu"));
    AppBar::setUpIconButton(this, moreIcon);
    setCursor(Qt::PointingHandCursor);

    // Opened by the button itself rather than as the button's menu: the toolkit would align the
    // menu's left edge with the button at the window's right edge, so it would reach past it.
    m_menu = new AppBarMenu(this);
    // The entry texts start empty; retranslate fills them at the end of the constructor and again
    // on any later call.
    m_logout = m_menu->addAction(QString());
    m_logout->setObjectName(QStringLiteral("logoutEntry"));
    m_delete = m_menu->addAction(QString());
    m_delete->setObjectName(QStringLiteral("deleteAccountEntry"));
    AppBarMenu::markDestructive(m_delete);
    connect(this, &QToolButton::clicked, this, &SettingPopupMenu::openMenu);

    // Each slot hands onSelected's task to runDetached with a label, so the slot returns while the
    // request is still under way.
    connect(m_logout, &QAction::triggered, this, [this]() {
        runDetached(onSelected(SettingScreenPopupMenuAction::logout), QStringLiteral("logout"));
    });
    connect(m_delete, &QAction::triggered, this, [this]() {
        runDetached(onSelected(SettingScreenPopupMenuAction::deleteAccount),
                    QStringLiteral("delete account"));
    });
    retranslate();
}

void SettingPopupMenu::openMenu()
{
    m_menu->popupBelow(this);
}

QAction *SettingPopupMenu::entry(SettingScreenPopupMenuAction action) const
{
    // Any value other than logout yields the delete entry, which covers both enumerators.
    return action == SettingScreenPopupMenuAction::logout ? m_logout : m_delete;
}

void SettingPopupMenu::retranslate()
{
    m_logout->setText(i18n::t(u"common.logout"));
    m_delete->setText(i18n::t(u"common.deleteAccount"));
    // The button shows only dots: its name is said and shown as a tooltip.
    setToolTip(i18n::t(u"widgets.appBar.moreOptions"));
}

QCoro::Task<> SettingPopupMenu::onSelected(SettingScreenPopupMenuAction action)
{
    // Guarded pointers, because the awaits below can outlive this button or the cubit; each reads
    // null once its object is destroyed.
    QPointer<SettingPopupMenu> self(this);
    QPointer<SettingCubit> cubit(m_cubit);
    if (action == SettingScreenPopupMenuAction::logout) {
        if (cubit) {
            co_await cubit->logout();
        }
        // Logout asks for no confirmation and reports nothing here; with no cubit the task just
        // ends.
        co_return;
    }
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"screens.settingScreen.deleteAccount"),
        i18n::t(u"screens.settingScreen.deleteAccountText"), std::nullopt, ConfirmationKind::deletion);
    // Both false and an empty optional end here; only an explicit true goes on to delete.
    if (confirmed != true) {
        co_return;
    }
    // The dialog can answer after the screen was closed or hidden; the deletion is then not sent,
    // and only a warning is logged.
    if (!self || !self->isVisible() || !cubit) {
        logWarning() << "The settings screen was left before the account deletion was confirmed";
        co_return;
    }
    const bool deleted = co_await cubit->deleteAccount();
    // self is checked again because the button can be destroyed while deleteAccount runs; a
    // successful deletion shows nothing here.
    if (!deleted && self) {
        GlobalSnackBar::show(self, i18n::t(u"screens.settingScreen.deleteAccountFailed"));
    }
}
