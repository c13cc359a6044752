/*
 * Builds one introduction page as a transparent, vertically scrolling column: a title, an optional
 * picture and a description, whose texts come from the configuration's keys and are read again by
 * retranslate. A GIF plays through a QMovie scaled to the picture height, and any other picture is
 * shown as a still pixmap scaled the same way. The screen drives each page with setDesktop for the
 * description's margins and setCurrent to start or stop the movie. PageDots draws one dot per
 * page, centred, and highlights the index it is given.
 */
#include "screens/onboarding_screen/widgets/onboarding_page.h"

#include "config/assets.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"

#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

OnboardingPage::OnboardingPage(OnboardingPageConfig config, QWidget *parent)
    : QScrollArea(parent)
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("onboardingPage"));
    // The pages lie side by side on a strip that only the buttons move: Tab skips them all (it
    // would stop on the pages out of sight and on the shown one without a visible mark).
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width; with the horizontal bar off, the wrapped labels
    // only ever scroll up and down.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("onboardingTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    // Without an image asset the picture label is never created, and imageLabel() returns null.
    if (m_config.imageAsset) {
        column->addSpacing(24);
        m_image = new QLabel(content);
        m_image->setObjectName(QStringLiteral("onboardingImage"));
        m_image->setAlignment(Qt::AlignCenter);
        m_image->setFixedHeight(imageHeight);
        const QString path = assetResourcePath(*m_config.imageAsset);
        // The check ignores case, so ".GIF" also plays as a movie.
        if (m_config.imageAsset->endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) {
            m_movie = new QMovie(path, QByteArray(), this);
            m_movie->setCacheMode(QMovie::CacheNone);
            // Loading the first frame gives its size before the movie has ever played.
            m_movie->jumpToFrame(0);
            const QSize frame = m_movie->currentImage().size();
            // A height of 0 means no frame could be read; the movie then stays unscaled.
            if (frame.height() > 0) {
                // A 100×50 frame is fitted into 25000×250 keeping its ratio, giving 500×250: the
                // height is always 250, and the wide bound never limits.
                m_movie->setScaledSize(
                    frame.scaled(QSize(frame.width() * imageHeight, imageHeight), Qt::KeepAspectRatio));
            }
            m_image->setMovie(m_movie);
        } else {
            const QPixmap picture(path);
            if (!picture.isNull()) {
                // A still picture is scaled to 250 high, keeping its aspect ratio; a file that
                // does not load leaves the label empty at its fixed height.
                m_image->setPixmap(picture.scaledToHeight(imageHeight, Qt::SmoothTransformation));
            }
        }
        column->addWidget(m_image);
    }

    column->addSpacing(24);
    m_description = new QLabel(content);
    m_description->setObjectName(QStringLiteral("onboardingDescription"));
    m_description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    // The stretch keeps the content at the top when the page is taller than the content.
    column->addStretch(1);

    // setWidget() turns the content's background filling on; the page stays transparent over
    // the screen instead (below the root view's style sheet its palette is Qt's default grey).
    setWidget(content);
    content->setAutoFillBackground(false);
    // The scroll area's viewport must also stay unfilled, or it would paint over the screen behind
    // the content.
    viewport()->setAutoFillBackground(false);
    retranslate();
}

void OnboardingPage::retranslate()
{
    m_title->setText(i18n::t(m_config.titleKey));
    m_description->setText(i18n::t(m_config.descriptionKey));
}

int OnboardingPage::descriptionSideMargin() const
{
    // setDesktop always sets the left and right margins to the same value, so the left one stands
    // for both.
    return m_description->contentsMargins().left();
}

void OnboardingPage::setDesktop(bool desktop)
{
    // 256 px on each side in a desktop window, none otherwise.
    const int margin = desktop ? desktopDescriptionMargin : 0;
    m_description->setContentsMargins(margin, 0, margin, 0);
}

void OnboardingPage::setCurrent(bool current)
{
    // Pages without a GIF have no movie and ignore the call.
    if (!m_movie) {
        return;
    }
    if (current) {
        m_movie->start();
    } else {
        m_movie->stop();
    }
}

PageDots::PageDots(int count, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
{
    setObjectName(QStringLiteral("onboardingDots"));
    setFixedHeight(dotSize);
}

void PageDots::setCurrent(int index)
{
    // The index is not checked; a value outside 0 to count−1 highlights no dot.
    m_current = index;
    update();
}

QSize PageDots::sizeHint() const
{
    // Three dots need 3×8 + 2×8 = 40 px; zero dots need 0, because the spacing count is clamped at
    // 0.
    return {m_count * dotSize + std::max(0, m_count - 1) * spacing, dotSize};
}

void PageDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int total = sizeHint().width();
    // The dots are centred; a widget narrower than the row gives a negative start, so the row is
    // cut evenly on both sides.
    int x = (width() - total) / 2;
    for (int i = 0; i < m_count; ++i) {
        painter.setBrush(i == m_current ? ThemeConfig::lightTheme().primary : QColor(0xC4, 0xC6, 0xCF));
        painter.drawEllipse(QRect(x, (height() - dotSize) / 2, dotSize, dotSize));
        x += dotSize + spacing;
    }
}
