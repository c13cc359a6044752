#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// A small page-layout engine for the measurement report, drawing with cairo and pango: a head,
// one flowing table (a row taller than a page goes on over the next pages, at whole lines), a
// picture appendix in two columns and a footer on every page. Columns are never narrower than
// the widest piece of text that must not break. Text is real (selectable) text in embedded font subsets;
// links between a table cell and a picture are internal links to named destinations.
namespace pdfreport {

struct Rgb
{
    double r = 0;
    double g = 0;
    double b = 0;

    static constexpr Rgb fromHex(unsigned value)
    {
        return Rgb {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
    }
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

enum class HAlign { left, center, right };

// Where a cell's text may break into lines.
enum class Wrap {
    // Nowhere: a value with its unit, a number ("420.5 kg/m³" is never "420." / "5 kg/m³").
    never,
    // At blanks only; a word is never broken, and a " /" stays with the word before it.
    words,
    // Free text: at blanks first, inside a word only when the word alone is wider than the column.
    text,
};
enum class VAlign { top, center };

struct Insets
{
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

struct Cell
{
    QString text;
    bool bold = false;
    HAlign align = HAlign::left;
    Wrap wrap = Wrap::words;
    Insets padding;
    // A part of the text drawn in `accentColor` (UTF-16 offsets into `text`); none when length is 0.
    qsizetype accentStart = 0;
    qsizetype accentLength = 0;
    Rgb accentColor;
    // When set, the whole cell is an internal link to the named destination.
    QString linkDestination;
};

// A horizontal rule along the top or bottom edge of a row; width 0 draws nothing.
struct RuleLine
{
    double width = 0;
    Rgb color;
};

struct Row
{
    // Cells from the first column on; a row may end before the last column.
    std::vector<Cell> cells;
    std::optional<Rgb> background;
    RuleLine top;
    RuleLine bottom;
    VAlign valign = VAlign::center;
    // When the table is too wide, the texts of such rows (the head) wrap before the others do.
    bool wrapsFirst = false;
};

struct Figure
{
    QByteArray imageBytes;
    // Name of the destination that links point to.
    QString destination;
    QString caption;
};

struct Head
{
    // Lines of the exporter column; empty leaves the column out.
    QStringList exporterLines;
    QStringList dateLines;
    QByteArray logoBytes;
};

struct Document
{
    Head head;
    int columnCount = 0;
    // The table's rows, made one at a time where they are needed (a large table is never held
    // whole, and each row is made a few times): `makeRow` fills `row` with row `index`, and may
    // find the row's storage in use from an earlier row.
    std::size_t rowCount = 0;
    std::function<void(std::size_t index, Row &row)> makeRow;
    std::vector<Figure> figures;
    // Footer text of a page (1-based page number, number of pages).
    std::function<QString(int page, int pageCount)> footerText;
    // Shown in a figure's place when its picture cannot be decoded.
    QString unreadablePictureText;
};

// Page geometry in points.
inline constexpr double pageWidth = 595.28;
inline constexpr double pageHeight = 841.89;
inline constexpr double pageMargin = 48.0;

// Lays the document out and writes it as PDF. A figure whose picture cannot be decoded shows
// `Document::unreadablePictureText` instead; the indexes of such figures go to
// `unreadableFigures` when given. Throws std::runtime_error when the logo cannot be decoded or the
// PDF cannot be written.
QByteArray render(const Document &document, std::vector<std::size_t> *unreadableFigures = nullptr);

} // namespace pdfreport
