#pragma once

#include "config/onboarding_config.h"

#include <QScrollArea>

class QLabel;
class QMovie;

// One page of the introduction, a vertically scrollable column: the title, the picture (still
// or animated) 250 high when the page has one, and the description, which keeps 256 px free
// on both sides in a desktop-size window.
class OnboardingPage : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int imageHeight = 250;
    static constexpr int desktopDescriptionMargin = 256;

    explicit OnboardingPage(OnboardingPageConfig config, QWidget *parent = nullptr);

    const OnboardingPageConfig &config() const { return m_config; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *imageLabel() const { return m_image; }
    QLabel *descriptionLabel() const { return m_description; }
    // The free space left and right of the description.
    int descriptionSideMargin() const;

    // Desktop-size window or not; sets the description's side margins.
    void setDesktop(bool desktop);
    // Only the page on screen plays its animation.
    void setCurrent(bool current);
    void retranslate();

private:
    OnboardingPageConfig m_config;
    QLabel *m_title = nullptr;
    QLabel *m_image = nullptr;
    QLabel *m_description = nullptr;
    QMovie *m_movie = nullptr;
};

// One dot per page, the current one in the theme's primary colour.
class PageDots : public QWidget
{
    Q_OBJECT
public:
    static constexpr int dotSize = 8;
    static constexpr int spacing = 8;

    explicit PageDots(int count, QWidget *parent = nullptr);
    int count() const { return m_count; }
    int current() const { return m_current; }
    void setCurrent(int index);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
    int m_current = 0;
};
