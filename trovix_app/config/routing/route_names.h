#pragma once

#include <QString>

// Names of the application's routes (the names of the route objects of the route table).
namespace RouteNames {
inline const QString main = QStringLiteral("MainRoute");
inline const QString measurementLogRouter = QStringLiteral("MeasurementLogRouter");
inline const QString measurementSeries = QStringLiteral("MeasurementSeriesRoute");
inline const QString measurementLogChart = QStringLiteral("MeasurementLogChartRoute");
inline const QString partner = QStringLiteral("PartnerRoute");
inline const QString settingRouter = QStringLiteral("SettingRouter");
inline const QString setting = QStringLiteral("SettingRoute");
inline const QString userManagement = QStringLiteral("UserManagementRoute");
inline const QString onboarding = QStringLiteral("OnboardingRoute");
inline const QString login = QStringLiteral("LoginRoute");
} // namespace RouteNames
