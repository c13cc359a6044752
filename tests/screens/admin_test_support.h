#pragma once

#include "config/theme/theme_config.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/repository/auth_repository.h"
#include "trovix_api/model/organisation_records.h"
#include "widgets/confirmation_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <utility>

namespace admintest {

// A session the test drives: the profile, the outcome of sign-in and deletion, and whether the
// introduction was finished, read from a real preference store the way the sign-in reads it.
class Session : public AuthRepository
{
public:
    explicit Session(std::shared_ptr<StorageDataProvider> storage = nullptr)
        : storage(std::move(storage))
    { }

    std::shared_ptr<StorageDataProvider> storage;
    std::optional<UserProfile> profile;
    // The profile that authenticate() signs in (none: the sign-in fails).
    std::optional<UserProfile> signInAs;
    // What the session tells the user during authenticate() (a text key), if anything.
    std::optional<QString> signInNotice;
    bool deleteFails = false;
    int authenticateCalls = 0;
    int logoutCalls = 0;
    int deleteCalls = 0;

    std::optional<UserProfile> userProfile() const override { return profile; }
    std::optional<QString> tenantIdOfUser() const override
    {
        if (!profile || profile->roleDefinitions().isEmpty()) {
            return std::nullopt;
        }
        return profile->roleDefinitions().first().tenantId();
    }
    void publish(std::optional<UserProfile> user)
    {
        profile = user;
        Q_EMIT userStream(user);
    }
    QCoro::Task<> authenticate() override
    {
        ++authenticateCalls;
        if (signInNotice) {
            Q_EMIT notice(*signInNotice);
        }
        publish(signInAs);
        co_return;
    }
    QCoro::Task<> logout() override
    {
        ++logoutCalls;
        publish(std::nullopt);
        co_return;
    }
    QCoro::Task<bool> deleteAccount() override
    {
        ++deleteCalls;
        // Like the real session: a failed deletion is logged there and changes nothing.
        if (!deleteFails) {
            publish(std::nullopt);
        }
        co_return !deleteFails;
    }
    QCoro::Task<bool> isUserOnboarded() override
    {
        const std::shared_ptr<StorageDataProvider> store = storage;
        if (!store) {
            co_return false;
        }
        if (profile) {
            const QString id = profile->id();
            const QList<QString> ids = co_await store->getOnboardedUserIds();
            co_return ids.contains(id);
        }
        co_return co_await store->isAnonymousUserOnboarded();
    }
};

inline trovix::api::TenantAuthority role(const QString &tenantId,
                                         trovix::api::TenantAuthorityUserRoleEnum userRole)
{
    return trovix::api::TenantAuthority([&](auto &b) { b.tenantId(tenantId).userRole(userRole); });
}

inline UserProfile tenantUser(const QString &id = QStringLiteral("acme-user"))
{
    const QList<trovix::api::TenantAuthority> roles {
        role(QStringLiteral("acme"), trovix::api::TenantAuthorityUserRoleEnum::USER)};
    return UserProfile([&](trovix::api::UserProfileBuilder &b) {
        b.id(id)
            .email(id + QStringLiteral("@acme.test"))
            .firstName(QStringLiteral("Una"))
            .lastName(QStringLiteral("User"))
            .roleDefinitions(roles);
    });
}

inline UserProfile tenantAdmin(const QString &id = QStringLiteral("acme-admin"))
{
    const QList<trovix::api::TenantAuthority> roles {
        role(QStringLiteral("acme"), trovix::api::TenantAuthorityUserRoleEnum::ADMIN)};
    return UserProfile([&](trovix::api::UserProfileBuilder &b) {
        b.id(id)
            .email(id + QStringLiteral("@acme.test"))
            .firstName(QStringLiteral("Ada"))
            .lastName(QStringLiteral("Admin"))
            .roleDefinitions(roles);
    });
}

// A window themed like the application's root view (palette, background, style sheet) that
// holds `content`, shown at `size`.
inline std::unique_ptr<QWidget> themedWindow(QWidget *content, QSize size)
{
    auto window = std::make_unique<QWidget>();
    const Theme &theme = ThemeConfig::lightTheme();
    window->setPalette(theme.palette());
    window->setAutoFillBackground(true);
    window->setStyleSheet(theme.styleSheet());
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(size);
    window->show();
    return window;
}

// The colour `widget` shows at `point` (its own coordinates), as painted.
inline QColor paintedColour(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

// How many of a widget's painted pixels are reddish (the theme's error colour) and how many
// bluish (its primary colour).
inline std::pair<int, int> redAndBluePixels(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    int reddish = 0;
    int bluish = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            reddish += c.red() > 120 && c.green() < 80 && c.blue() < 90;
            bluish += c.blue() > 110 && c.red() < 90;
        }
    }
    return {reddish, bluish};
}

// A preference store of its own in a temporary folder.
struct Store
{
    QTemporaryDir dir;
    std::shared_ptr<FakeCredentialStore> credentials = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<SharedPreferencesStorageDataProvider> storage
        = std::make_shared<SharedPreferencesStorageDataProvider>(
            credentials, dir.filePath(QStringLiteral("preferences.json")));

    // Calls that still wait for the file go on now, as at the application's end, and let go
    // of the store (a call that waits holds the screen's session, which holds the store).
    ~Store() { storage->flush(); }
};

// The open dialog of type T (the newest when several are open), waiting up to `ms` for it.
template<typename T> T *waitForDialog(int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    do {
        T *found = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<T *>(widget); dialog && dialog->isVisible()) {
                found = dialog;
            }
        }
        if (found) {
            return found;
        }
        QTest::qWait(10);
    } while (timer.elapsed() < ms);
    return nullptr;
}

// Answers the open confirmation dialog.
inline bool answerConfirmation(bool yes)
{
    auto *dialog = waitForDialog<ConfirmationDialog>();
    if (!dialog) {
        return false;
    }
    (yes ? dialog->confirmButton() : dialog->cancelButton())->click();
    return true;
}

// Presses Enter in the open confirmation dialog, where its focus is.
inline bool pressEnterInConfirmation()
{
    auto *dialog = waitForDialog<ConfirmationDialog>();
    if (!dialog) {
        return false;
    }
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    return true;
}

} // namespace admintest
