#pragma once

#include "trovix_api/model/organisation_records.h"

#include <QMetaType>

// The signed-in user's own profile exactly as the backend sends it from "/api/v1/user-profile":
// id, email, names and the role definitions (tenant and role per entry).
using UserProfile = trovix::api::UserProfile;

Q_DECLARE_METATYPE(UserProfile)
