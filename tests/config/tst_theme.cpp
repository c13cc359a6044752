// A disabled field, choice box or check box looks disabled: the theme keeps greyed colours of
// its own for the disabled colour group.
#include "config/theme/theme_config.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {

// The darkest grey level among the pixels of `widget` as drawn now.
int darkestLevel(QWidget *widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
    }
    return darkest;
}

QWidget *makeWidget(const QString &kind)
{
    if (kind == QLatin1String("line edit")) {
        auto *edit = new QLineEdit(QStringLiteral("anna@example.com"));
        return edit;
    }
    if (kind == QLatin1String("combo box")) {
        auto *box = new QComboBox;
        box->addItem(QStringLiteral("Customer"));
        return box;
    }
    auto *check = new QCheckBox(QStringLiteral("Administrator"));
    check->setChecked(true);
    return check;
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        ThemeConfig::applyTo(*qApp);
    }

    void paletteHasDisabledColours_data()
    {
        QTest::addColumn<QPalette::ColorRole>("role");
        QTest::newRow("text") << QPalette::Text;
        QTest::newRow("window text") << QPalette::WindowText;
        QTest::newRow("button text") << QPalette::ButtonText;
        QTest::newRow("field background") << QPalette::Base;
        QTest::newRow("button background") << QPalette::Button;
    }
    void paletteHasDisabledColours()
    {
        QFETCH(QPalette::ColorRole, role);
        const QPalette palette = ThemeConfig::lightTheme().palette();
        const QColor active = palette.color(QPalette::Active, role);
        const QColor disabled = palette.color(QPalette::Disabled, role);
        QVERIFY2(active != disabled, qPrintable(disabled.name()));
        if (role == QPalette::Base || role == QPalette::Button) {
            // A disabled field is no longer white: it is greyer than the enabled one.
            QVERIFY(qGray(disabled.rgb()) < qGray(active.rgb()));
        } else {
            // Disabled text is a light grey, enabled text is dark.
            QVERIFY(qGray(disabled.rgb()) > qGray(active.rgb()) + 60);
        }
        QCOMPARE(palette.color(QPalette::Inactive, role), active);
    }

    void disabledWidgetsAreDrawnGreyedOut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("line edit") << QStringLiteral("line edit");
        QTest::newRow("combo box") << QStringLiteral("combo box");
        QTest::newRow("check box") << QStringLiteral("check box");
    }
    void disabledWidgetsAreDrawnGreyedOut()
    {
        QFETCH(QString, kind);
        std::unique_ptr<QWidget> widget(makeWidget(kind));
        widget->resize(240, 36);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
        const int enabled = darkestLevel(widget.get());
        widget->setEnabled(false);
        const int disabled = darkestLevel(widget.get());
        // Enabled text is drawn dark (black, or the primary colour on a choice box); the same widget
        // disabled has nothing that dark.
        QVERIFY2(enabled < 100, qPrintable(QString::number(enabled)));
        QVERIFY2(disabled > 130, qPrintable(QString::number(disabled)));
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
