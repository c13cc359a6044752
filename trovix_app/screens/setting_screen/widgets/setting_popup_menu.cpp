#include "screens/setting_screen/widgets/setting_popup_menu.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/setting_screen/cubits/setting_cubit.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/app_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/global_snackbar.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidgetAction>

namespace {
const QString moreIcon = QStringLiteral("assets/icons/more_vert.svg");

QPushButton *menuEntry(QMenu *menu, const QString &objectName, const QColor &color)
{
    auto *button = new QPushButton(menu);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setFixedHeight(SettingPopupMenu::entryHeight);
    button->setMinimumWidth(180);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 0 16px; border: none; color: %1; }"
                       "QPushButton:hover { background: #ECEEF4; }")
            .arg(color.name()));
    auto *action = new QWidgetAction(menu);
    action->setDefaultWidget(button);
    menu->addAction(action);
    return button;
}
} // namespace

SettingPopupMenu::SettingPopupMenu(SettingCubit *cubit, QWidget *parent)
    : QToolButton(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("settingPopupMenu"));
    AppBar::setUpIconButton(this, moreIcon);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(
        QStringLiteral("QToolButton { padding: 8px; } QToolButton::menu-indicator { image: none; }"));

    m_menu = new QMenu(this);
    m_logout = menuEntry(m_menu, QStringLiteral("logoutEntry"), Qt::black);
    m_delete = menuEntry(m_menu, QStringLiteral("deleteAccountEntry"), ThemeConfig::lightTheme().error);
    setMenu(m_menu);

    connect(m_logout, &QPushButton::clicked, this, [this]() {
        m_menu->close();
        runDetached(onSelected(SettingScreenPopupMenuAction::logout), QStringLiteral("logout"));
    });
    connect(m_delete, &QPushButton::clicked, this, [this]() {
        m_menu->close();
        runDetached(onSelected(SettingScreenPopupMenuAction::deleteAccount),
                    QStringLiteral("delete account"));
    });
    retranslate();
}

QPushButton *SettingPopupMenu::entry(SettingScreenPopupMenuAction action) const
{
    return action == SettingScreenPopupMenuAction::logout ? m_logout : m_delete;
}

void SettingPopupMenu::retranslate()
{
    m_logout->setText(i18n::t(u"common.logout"));
    m_delete->setText(i18n::t(u"common.deleteAccount"));
}

QCoro::Task<> SettingPopupMenu::onSelected(SettingScreenPopupMenuAction action)
{
    QPointer<SettingPopupMenu> self(this);
    QPointer<SettingCubit> cubit(m_cubit);
    if (action == SettingScreenPopupMenuAction::logout) {
        if (cubit) {
            co_await cubit->logout();
        }
        co_return;
    }
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"screens.settingScreen.deleteAccount"),
        i18n::t(u"screens.settingScreen.deleteAccountText"), std::nullopt, ConfirmationKind::deletion);
    if (confirmed != true) {
        co_return;
    }
    if (!self || !self->isVisible() || !cubit) {
        logWarning() << "The settings screen was left before the account deletion was confirmed";
        co_return;
    }
    const bool deleted = co_await cubit->deleteAccount();
    if (!deleted && self) {
        GlobalSnackBar::show(self, i18n::t(u"screens.settingScreen.deleteAccountFailed"));
    }
}
