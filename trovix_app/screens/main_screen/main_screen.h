#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>

class AppRouter;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QToolButton;

// The page of "/": the three tabs (workspace, partners, settings) with a navigation rail on
// the left in a desktop-size window (950 logical pixels and wider) and a navigation bar at the
// bottom otherwise. Each tab's content is built the first time it is shown and then kept.
// Keeps the default locale of number and date formatting in step with the system's locale.
class MainScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int desktopMinWidth = 950;
    static constexpr int railWidth = 256;
    static constexpr int tabAnimationMs = 300;

    explicit MainScreen(AppRouter *router, QWidget *parent = nullptr);

    bool isDesktopLayout() const { return m_desktop; }
    // The tab content widgets built so far (null where a tab has not been shown yet).
    QWidget *tabContent(int index) const;
    QString footerText() const;

    // "en" or "de": the formatting locale for the system's preferred locales (first one's
    // language among en, de; en otherwise).
    static QString formattingLocaleFor(const QStringList &preferredLocales);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyWidthClass();
    void showTab(int index);
    void retranslate();
    void onPreferredLocalesChanged(const QStringList &locales);

    QPointer<AppRouter> m_router;
    QWidget *m_rail = nullptr;
    QWidget *m_bar = nullptr;
    QLabel *m_railHeader = nullptr;
    QLabel *m_footer = nullptr;
    QStackedWidget *m_tabs = nullptr;
    std::array<QWidget *, 3> m_tabContents {};
    std::array<QToolButton *, 3> m_railButtons {};
    std::array<QToolButton *, 3> m_barButtons {};
    QButtonGroup *m_railGroup = nullptr;
    QButtonGroup *m_barGroup = nullptr;
    bool m_desktop = true;
};
