#pragma once

#include <QMetaType>
#include <QString>

// The signed-in user's own profile as the backend reports it. Only the fields the application
// reads so far; the sign-in fills it from "/api/v1/user-profile".
struct UserProfile
{
    QString id;
    QString email;
    QString firstName;
    QString lastName;

    friend bool operator==(const UserProfile &, const UserProfile &) = default;
};

Q_DECLARE_METATYPE(UserProfile)
