// Where the keyboard is: every control that takes the focus shows the theme's focus frame, in a
// colour that stands out on each background of the theme, unlike its hover tint; the bars'
// menus highlight their current entry and open inside the window; icon-only buttons carry their
// tooltip as their accessible name in both languages.
#include "config/routing/back_button.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_log_chart_screen/widgets/chart_popup_menu.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/choice_dialog.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/setting_screen/widgets/setting_popup_menu.h"
#include "widgets/app_bar.h"
#include "widgets/asset_pixmap.h"
#include "widgets/image_pick_field.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

namespace {

// True when each of the red, green and blue channels of `pixel` lies within `tolerance` of
// `colour`, ignoring alpha. With the default 24, a pixel of (100, 100, 100) matches (120, 90,
// 110), whose channels differ by 20, 10 and 10, but not (130, 100, 100).
bool nearColour(QRgb pixel, const QColor &colour, int tolerance = 24)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance
        && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// How many pixels of `widget`, as drawn now, are of `colour`.
int pixelsOf(QWidget *widget, const QColor &colour)
{
    // The grab renders the widget and its children as they would paint now. Converting to RGB32
    // makes image.pixel return opaque colours, so nearColour compares like with like over the
    // whole widget rectangle.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += nearColour(image.pixel(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}

// A 40 x 30 PNG in memory. Setting it on the picture field's controller switches the field to its
// filled layout with the remove and replace buttons.
QByteArray pngPicture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A light page holding the control under test.
struct FocusHost
{
    // Declared before `page`, so it is destroyed after it: the picture field that `make` puts on
    // the page holds a pointer to this controller and must go first.
    ImagePickController controller;
    std::unique_ptr<QWidget> page = std::make_unique<QWidget>();
    // Owned by the page through the layout. Every control made by `make` is added here, left to
    // right, and so reparented to the page.
    QHBoxLayout *row = new QHBoxLayout(page.get());

    FocusHost()
    {
        // The filled background gives grabs the palette's window colour behind the controls
        // instead of an undefined backdrop.
        page->setAutoFillBackground(true);
        page->resize(480, 240);
    }

    // The control named `kind`, made as its screen makes it.
    QWidget *make(const QString &kind)
    {
        // Each branch builds the control as its screen does. The kind strings match the row names
        // of the data functions below, and a name matched by none of the first four branches
        // builds a picture field.
        if (kind == QLatin1String("back")) {
            return add(new BackButton(nullptr));
        }
        if (kind == QLatin1String("app bar button")) {
            auto *button = new QToolButton;
            AppBar::setUpIconButton(button, QStringLiteral("assets/icons/help.svg"));
            button->setToolTip(QStringLiteral("Help"));
            return add(button);
        }
        if (kind == QLatin1String("chart menu")) {
            return add(new ChartPopupMenu(true));
        }
        if (kind == QLatin1String("settings menu")) {
            return add(new SettingPopupMenu(nullptr));
        }
        // The fourth argument allows the camera, so the empty layout has a take button. The field
        // is added to the row before a button is taken out of it, so the button returned is
        // already on the page.
        auto *field = new ImagePickField(
            &controller, [](const std::optional<ImageInfo> &) {}, 150.0, true, 800.0, 500.0, 5000000,
            QString(), {QStringLiteral("image/png")}, QString());
        add(field);
        if (kind == QLatin1String("picture pick")) {
            return field->pickButton();
        }
        if (kind == QLatin1String("picture camera")) {
            return field->takeButton();
        }
        // Giving the controller a picture switches the field to its filled layout. "picture
        // remove" returns the remove button; any other kind reaching here, such as "picture
        // replace", returns the replace button.
        controller.setValue(pngPicture());
        return kind == QLatin1String("picture remove") ? field->removeButton() : field->replaceButton();
    }

    QWidget *add(QWidget *widget)
    {
        row->addWidget(widget);
        return widget;
    }

    // Focus only moves to widgets of the active window, so the page is made active. The result
    // tells the caller whether that happened before the wait gave up.
    bool show()
    {
        page->show();
        QApplication::setActiveWindow(page.get());
        return QTest::qWaitForWindowActive(page.get());
    }
};

// A choice dialog whose rows the test adds itself.
class RowsChoiceDialog : public ChoiceDialog
{
public:
    using ChoiceDialog::addChoice;
    using ChoiceDialog::ChoiceDialog;
};

// Blends a translucent `tint` over an opaque `background`, channel by channel, as tint × alpha +
// background × (1 − alpha). Black at alpha 0.1 over white gives 0.9 per channel, about (230, 230,
// 230), which is the colour a hover tint shows on that background.
QColor over(const QColor &tint, const QColor &background)
{
    const double a = tint.alphaF();
    return QColor::fromRgbF(float(tint.redF() * a + background.redF() * (1 - a)),
                            float(tint.greenF() * a + background.greenF() * (1 - a)),
                            float(tint.blueF() * a + background.blueF() * (1 - a)));
}

} // namespace

// The tests judge what is drawn by grabbing widgets and counting or sampling pixels. That only
// works once the light theme has been applied to the application.
class TestFocusFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Applied once, before any test function, so every grab below is painted in the light theme's
    // colours.
    void initTestCase() { ThemeConfig::applyTo(*qApp); }

    void cleanup()
    {
        // Runs after every test function. iconButtonsAreNamedAfterTheirTooltips switches to
        // German, and later tests expect English texts; the switch may take effect later, hence
        // the waiting compare.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }

    // Contrast of at least 3:1 for a focus indicator, on every background the theme paints a
    // focusable control on, and against the hover tint on that background.
    void focusColourStandsOutOnEveryBackground_data()
    {
        // One row per background on which the theme paints a focusable control. Each row passes
        // its background to focusOn, so each checks the colour chosen for that background.
        const Theme &theme = ThemeConfig::lightTheme();
        QTest::addColumn<QColor>("background");
        QTest::newRow("page") << theme.background;
        QTest::newRow("field") << QColor(Qt::white);
        QTest::newRow("bars and light discs") << theme.navigationBackground;
        QTest::newRow("main button, checked tab, menu entry") << theme.secondary;
        QTest::newRow("yellow upload disc") << ActionSuite::uploadBackground;
        QTest::newRow("dark main disc") << theme.primary;
        QTest::newRow("selected row") << theme.palette().color(QPalette::Highlight);
    }
    void focusColourStandsOutOnEveryBackground()
    {
        QFETCH(QColor, background);
        const Theme &theme = ThemeConfig::lightTheme();
        const QColor focus = theme.focusOn(background);
        QVERIFY2(contrastRatio(focus, background) >= 3.0,
                 qPrintable(QStringLiteral("%1 on %2: %3")
                                .arg(focus.name(), background.name())
                                .arg(contrastRatio(focus, background))));
        // The frame must also reach 3:1 against the hover tint laid over the same background (see
        // `over`). A focused control then still stands out while the pointer rests on it.
        QVERIFY(contrastRatio(focus, over(theme.hover, background)) >= 3.0);
        // Hover is a faint tint, never mistaken for the frame.
        QVERIFY(contrastRatio(over(theme.hover, background), background) < 1.5);
    }

    void contrastRatioFollowsTheDefinition()
    {
        // Expected: relative luminance L and (lighter + 0.05) / (darker + 0.05). Black (L 0) on
        // white (L 1) gives 1.05 / 0.05 = 21, a colour on itself gives 1, and grey 0x77 on white
        // gives about 4.48.
        QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(contrastRatio(Qt::white, Qt::white), 1.0);
        QVERIFY(qAbs(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) - 4.48) < 0.01);
    }

    // One row per focusable control without text: the back and help buttons, the two bar menu
    // buttons and the picture field's pick, camera, remove and replace buttons.
    void everyToolButtonShowsTheFocusFrame_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"back", "app bar button", "chart menu", "settings menu", "picture pick",
                                 "picture camera", "picture remove", "picture replace"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }
    void everyToolButtonShowsTheFocusFrame()
    {
        QFETCH(QString, kind);
        FocusHost host;
        QWidget *control = host.make(kind);
        // A second focusable button on the page. Focus is put there first so the control is drawn
        // unfocused for the `before` count.
        QPushButton *other = new QPushButton(QStringLiteral("Other"));
        host.add(other);
        QVERIFY(host.show());
        QTRY_VERIFY(control->isVisible());
        // Without TabFocus the Tab key could never reach the control, whatever it draws when
        // focused.
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
        const QColor focus = ThemeConfig::lightTheme().focus;
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        const int before = pixelsOf(control, focus);
        // The size is taken before focusing, so the last compare proves the frame is painted
        // within the control and causes no relayout.
        const QSize size = control->size();
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const int after = pixelsOf(control, focus);
        // The focus colour must be absent while unfocused, so every pixel counted afterwards
        // belongs to the frame. For a 48 x 48 button the threshold below is 2 × 48 − 16 = 80
        // pixels.
        QCOMPARE(before, 0);
        // A frame around the control: at least its two long sides.
        QVERIFY2(after >= 2 * std::max(size.width(), size.height()) - 16,
                 qPrintable(QStringLiteral("%1 framed pixels").arg(after)));
        // The frame takes no room: the control keeps its size.
        QCOMPARE(control->size(), size);
    }

    void panelRingStandsOutOnEveryDisc_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<int>("size");
        // Each disc is built at the size its panel uses. The size travels as int and is turned
        // back with FloatingActionButton::Size(size).
        QTest::newRow("dark main disc")
            << ThemeConfig::lightTheme().primary << int(FloatingActionButton::Size::regular);
        QTest::newRow("yellow upload disc")
            << ActionSuite::uploadBackground << int(FloatingActionButton::Size::small);
        QTest::newRow("light disc") << smallButtonBackground() << int(FloatingActionButton::Size::small);
    }
    void panelRingStandsOutOnEveryDisc()
    {
        QFETCH(QColor, fill);
        QFETCH(int, size);
        FocusHost host;
        auto *disc = new FloatingActionButton(FloatingActionButton::Size(size), QIcon(), fill,
                                              QStringLiteral("Select source"));
        host.add(disc);
        QVERIFY(host.show());
        disc->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(disc->hasFocus());
        const QImage image = disc->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The top of the ring: the disc's top edge (y 1) plus the ring's inset and half its width.
        const QRgb ring = image.pixel(image.width() / 2, 1 + FloatingActionButton::focusRingInset + 1);
        QVERIFY2(contrastRatio(QColor(ring), fill) >= 3.0,
                 qPrintable(QStringLiteral("ring %1 on %2").arg(QColor(ring).name(), fill.name())));
        // The disc's centre still shows its fill, so the ring is drawn around the face rather than
        // over it.
        QVERIFY(nearColour(image.pixel(image.width() / 2, image.height() / 2), fill));
    }

    // The row under the pointer is tinted, the focused row framed: two rows never look current.
    void choiceRowFocusIsNotHover()
    {
        // The test adds the rows itself, so one can be focused and the other hovered regardless of
        // the dialog's usual choices.
        auto dialog
            = std::make_unique<RowsChoiceDialog>(QStringLiteral("Choose"), QStringLiteral("Where from?"));
        ChoiceRow *focused = dialog->addChoice(QIcon(), QStringLiteral("Serial"));
        ChoiceRow *hovered = dialog->addChoice(QIcon(), QStringLiteral("Bluetooth"));
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        // A synthetic enter event at (5, 5) inside the second row puts it in its hover state
        // without moving the real pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), hovered->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(hovered, &enter);
        const QColor focus = ThemeConfig::lightTheme().focus;
        // The focused row must hold more focus-coloured pixels than its two long sides, 2 × width,
        // and the hovered row none.
        QVERIFY(pixelsOf(focused, focus) > 2 * focused->width());
        QCOMPARE(pixelsOf(hovered, focus), 0);
        // Column 8 at mid-height lies inside each row, away from the frame lines, so these samples
        // compare the fills: focus and hover must not tint a row alike.
        const QRgb focusedInside = focused->grab().toImage().pixel(8, focused->height() / 2);
        const QRgb hoveredInside = hovered->grab().toImage().pixel(8, hovered->height() / 2);
        QVERIFY(focusedInside != hoveredInside);
    }

    void barMenusHighlightTheirCurrentEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("chart menu") << QStringLiteral("chart menu");
        QTest::newRow("settings menu") << QStringLiteral("settings menu");
    }
    void barMenusHighlightTheirCurrentEntry()
    {
        QFETCH(QString, kind);
        FocusHost host;
        // The stretch goes in before the button, which pushes the button to the page's right edge,
        // the position the containment check below relies on.
        host.row->addStretch(1);
        QWidget *button = host.make(kind);
        QVERIFY(host.show());
        QMenu *menu = nullptr;
        // ChartPopupMenu hands back the menu it opens; SettingPopupMenu opens its menu and exposes
        // it through popup().
        if (auto *chart = qobject_cast<ChartPopupMenu *>(button)) {
            menu = chart->openMenu();
        } else {
            auto *settings = qobject_cast<SettingPopupMenu *>(button);
            settings->openMenu();
            menu = settings->popup();
        }
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // The button sits at the window's right edge: the menu opens inside the window.
        const QRect window(host.page->mapToGlobal(QPoint(0, 0)), host.page->size());
        QVERIFY2(window.contains(menu->geometry()),
                 qPrintable(QStringLiteral("menu at %1,%2 %3x%4")
                                .arg(menu->x())
                                .arg(menu->y())
                                .arg(menu->width())
                                .arg(menu->height())));
        const Theme &theme = ThemeConfig::lightTheme();
        // At least two entries are expected: the first is made current, and the second serves as a
        // plain entry for comparison.
        QAction *first = menu->actions().constFirst();
        QAction *second = menu->actions().at(1);
        menu->setActiveAction(first);
        // The grab is taken after setActiveAction, so the first entry is painted highlighted.
        const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect current = menu->actionGeometry(first);
        const QRect other = menu->actionGeometry(second);
        QVERIFY(current.height() >= 48);
        // Samples 4 pixels in from each entry's left, at mid-height. The current entry must match
        // the secondary colour and the other entry plain white, each within 2 per channel, far
        // stricter than the default 24.
        QVERIFY2(nearColour(image.pixel(current.left() + 4, current.center().y()), theme.secondary, 2),
                 qPrintable(QColor(image.pixel(current.left() + 4, current.center().y())).name()));
        QVERIFY(nearColour(image.pixel(other.left() + 4, other.center().y()), Qt::white, 2));
        // No bevelled entry: the entries are flat on the menu's white.
        QVERIFY(nearColour(image.pixel(other.right() - 4, other.top() + 1), Qt::white, 2));
        menu->close();
    }

    void deleteEntryIsInTheErrorColour()
    {
        FocusHost host;
        auto *settings = qobject_cast<SettingPopupMenu *>(host.make(QStringLiteral("settings menu")));
        QVERIFY(host.show());
        settings->openMenu();
        QTRY_VERIFY(settings->popup()->isVisible());
        const QImage image = settings->popup()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Counts pixels of `colour` inside `area` of the popup's grab. The loose tolerance of 40
        // still counts colours mixed with the white at their edges.
        const auto countIn = [&](const QRect &area, const QColor &colour) {
            int count = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    count += nearColour(image.pixel(x, y), colour, 40) ? 1 : 0;
                }
            }
            return count;
        };
        const QColor error = ThemeConfig::lightTheme().error;
        QMenu *menu = settings->popup();
        // More than 10 error-coloured pixels in the delete entry's rectangle and none in the
        // logout entry's: of the two, only delete carries the error colour.
        QVERIFY(
            countIn(menu->actionGeometry(settings->entry(SettingScreenPopupMenuAction::deleteAccount)), error)
            > 10);
        QCOMPARE(countIn(menu->actionGeometry(settings->entry(SettingScreenPopupMenuAction::logout)), error),
                 0);
        menu->close();
    }

    void iconButtonsAreNamedAfterTheirTooltips_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("locale");
        // Five kinds in two locales give ten rows named like "back, de". The locale travels as int
        // and is turned back with AppLocale(locale).
        for (const AppLocale locale : {AppLocale::en, AppLocale::de}) {
            for (const char *kind :
                 {"back", "chart menu", "settings menu", "picture remove", "picture replace"}) {
                QTest::addRow("%s, %s", kind, locale == AppLocale::en ? "en" : "de")
                    << QString::fromLatin1(kind) << int(locale);
            }
        }
    }
    void iconButtonsAreNamedAfterTheirTooltips()
    {
        QFETCH(QString, kind);
        QFETCH(int, locale);
        FocusHost host;
        // Every listed kind must be a QAbstractButton that shows an icon and no text, so its
        // tooltip is the only name a screen reader could offer.
        auto *button = qobject_cast<QAbstractButton *>(host.make(kind));
        QVERIFY(button);
        QVERIFY(button->text().isEmpty());
        QVERIFY(!button->toolTip().isEmpty());
        QCOMPARE(button->accessibleName(), button->toolTip());
        // The English tooltip is kept to show that the German one differs.
        const QString english = button->toolTip();
        LocaleSettings::instance().setLocale(AppLocale(locale));
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale(locale));
        if (auto *settings = qobject_cast<SettingPopupMenu *>(button)) {
            settings->retranslate(); // the settings screen calls it on a change of language
        }
        // Only the two menu buttons are checked for a different German tooltip. The back and
        // picture buttons are checked only for name and tooltip staying equal.
        if (AppLocale(locale) == AppLocale::de && kind != QLatin1String("back")
            && !kind.startsWith(u"picture")) {
            QVERIFY(button->toolTip() != english);
        }
        // After the switch, the accessible name must have followed the tooltip, whatever text it
        // now holds.
        QCOMPARE(button->accessibleName(), button->toolTip());
    }

    // The logo is drawn for the screen's pixel ratio from its vector form: at a scale of 2 it has
    // twice the pixels (the raster alone has only 160 rows for a logo drawn 100 high).
    void logoIsDrawnAtTheScreensResolution_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("scale 1") << qreal(1.0);
        QTest::newRow("scale 2") << qreal(2.0);
    }
    void logoIsDrawnAtTheScreensResolution()
    {
        QFETCH(qreal, ratio);
        // 100 is the logo height in logical pixels. The pixmap must be 100 × ratio device pixels
        // high and 375 × ratio wide, so 200 × 750 at scale 2.
        const QPixmap logo
            = assetPixmap(QStringLiteral("assets/orvane_logo_text_transparent.png"), 100, ratio);
        QVERIFY(!logo.isNull());
        QCOMPARE(logo.devicePixelRatio(), ratio);
        QCOMPARE(logo.height(), int(100 * ratio));
        QCOMPARE(logo.width(), int(375 * ratio));
        // Sharp edges: across the drop's left edge the coverage goes from none to full within
        // two device pixels at any scale.
        const QImage image = logo.toImage().convertToFormat(QImage::Format_ARGB32);
        // The row 62.5 logical pixels down, in device pixels: 62 at scale 1, 125 at scale 2. Only
        // the left third is scanned, so the first shape met is the drop.
        const int y = int(62.5 * ratio);
        int first = -1;
        int full = -1;
        for (int x = 0; x < image.width() / 3; ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            // `first` is the first pixel with any coverage (alpha above 16). The loop stops at the
            // first fully covered one (alpha above 240), so `full` is never left of `first`.
            if (first < 0 && alpha > 16) {
                first = x;
            }
            if (alpha > 240) {
                full = x;
                break;
            }
        }
        QVERIFY(first >= 0 && full >= 0);
        QVERIFY2(full - first <= 2, qPrintable(QStringLiteral("edge %1 px wide").arg(full - first)));
        // An asset that does not exist yields a null pixmap, so callers can test isNull instead of
        // catching anything.
        QVERIFY(assetPixmap(QStringLiteral("assets/no_such_logo.png"), 100, ratio).isNull());
    }

    void panelDiscsAreNamed()
    {
        // The accessible name starts as the label given to the constructor and follows a later
        // change of tooltip.
        FloatingActionButton disc(FloatingActionButton::Size::small, QIcon(), smallButtonBackground(),
                                  QStringLiteral("Select all"));
        QCOMPARE(disc.accessibleName(), QStringLiteral("Select all"));
        disc.setToolTip(QStringLiteral("Alle auswählen"));
        QCOMPARE(disc.accessibleName(), QStringLiteral("Alle auswählen"));
    }
};

QTEST_MAIN(TestFocusFrames)
#include "tst_focus_frames.moc"
