#include "services/impl/pdf_report_writer.h"

#include "util/image_content.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QStringTokenizer>

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace pdfreport {
namespace {

constexpr double contentWidth = pageWidth - 2 * pageMargin;
constexpr double contentTop = pageMargin;

constexpr double tableFontSize = 8.5;
constexpr double headFontSize = 10.0;
constexpr double footerFontSize = 9.0;
constexpr double captionFontSize = 10.0;
// Breathing space on the right of every cell but those of the last column.
constexpr double columnGap = 4.0;
constexpr double dividerHeight = 16.0;
constexpr double dividerThickness = 0.5;
constexpr Rgb dividerColor = Rgb::fromHex(0xBDBDBD);
constexpr Rgb textColor = Rgb::fromHex(0x000000);

constexpr double headSpacing = 12.0;
constexpr double logoWidth = 120.0;
constexpr double appendixSpaceAbove = 32.0;
constexpr double gridSpacing = 12.0;
constexpr double captionSpaceAbove = 8.0;
// Pictures are drawn at most this many pixels on their longer side (about 400 dpi in their cell).
constexpr int maxPictureSide = 1400;
// JPEG pictures up to this size go into the PDF unchanged.
constexpr int maxJpegSide = 6000;

const char *const fontFamily = "DejaVu Sans";

struct SurfaceDeleter
{
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter
{
    void operator()(cairo_t *cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

struct GObjectDeleter
{
    void operator()(gpointer p) const { g_object_unref(p); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

struct FontDeleter
{
    void operator()(PangoFontDescription *d) const { pango_font_description_free(d); }
};
using FontPtr = std::unique_ptr<PangoFontDescription, FontDeleter>;

cairo_status_t appendToBuffer(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<QByteArray *>(closure)->append(reinterpret_cast<const char *>(data), qsizetype(length));
    return CAIRO_STATUS_SUCCESS;
}

void setColor(cairo_t *cr, const Rgb &c)
{
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void fillRect(cairo_t *cr, double x, double y, double w, double h, const Rgb &c)
{
    setColor(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Attribute values of cairo tags are single-quoted; quotes and backslashes are escaped.
std::string quoted(const QString &value)
{
    std::string out = "'";
    for (char ch : value.toStdString()) {
        if (ch == '\'' || ch == '\\') {
            out += '\\';
        }
        out += ch;
    }
    out += '\'';
    return out;
}

std::string number(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", v);
    return buffer;
}

struct TextSize
{
    double width = 0;
    double height = 0;
};

// Shapes and draws text through one reusable pango layout.
class TextEngine
{
public:
    explicit TextEngine(cairo_t *cr)
        : m_cr(cr)
        , m_layout(pango_cairo_create_layout(cr))
        , m_regular(pango_font_description_from_string(fontFamily))
        , m_bold(pango_font_description_from_string(fontFamily))
    {
        // One pango unit per point: the PDF's user space is in points.
        pango_cairo_context_set_resolution(pango_layout_get_context(m_layout.get()), 72.0);
        pango_layout_context_changed(m_layout.get());
        pango_font_description_set_weight(m_bold.get(), PANGO_WEIGHT_BOLD);
        pango_layout_set_wrap(m_layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    ~TextEngine()
    {
        cairo_scaled_font_destroy(m_batch.font);
        for (auto &entry : m_digitGlyphs) {
            if (entry.second.font) {
                g_object_unref(entry.second.font);
            }
        }
    }
    TextEngine(const TextEngine &) = delete;
    TextEngine &operator=(const TextEngine &) = delete;

    // Size of the text without a width limit (cached: report texts repeat a lot).
    TextSize natural(const QString &text, bool bold, double size)
    {
        QString key;
        key.reserve(text.size() + 8);
        key += sizeTag(size);
        key += bold ? u'B' : u'R';
        key += text;
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd()) {
            return *it;
        }
        const TextSize measured = measure(text, bold, size, -1);
        m_cache.insert(key, measured);
        return measured;
    }

    // Size of a table text on one line. The font's digits all have the same advance, and a
    // line's height does not depend on which digits it holds: texts that differ only in their
    // digits share one measurement.
    TextSize lineSize(QStringView text, bool bold, double size)
    {
        // Pango measures in integer units of 1/1024 point, which a line of a few hundred
        // thousand characters overflows: a long text is measured in pieces, their widths added
        // and the tallest taken.
        constexpr qsizetype piece = 4096;
        if (text.size() > piece) {
            TextSize total;
            for (qsizetype at = 0; at < text.size();) {
                qsizetype length = std::min(piece, text.size() - at);
                if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate()) {
                    --length;
                }
                const TextSize part = lineSize(text.mid(at, length), bold, size);
                total.width += part.width;
                total.height = std::max(total.height, part.height);
                at += length;
            }
            return total;
        }
        QString key;
        key.reserve(text.size() + 8);
        key += sizeTag(size);
        key += bold ? u'B' : u'R';
        const qsizetype textStart = key.size();
        key += text;
        for (qsizetype i = textStart; i < key.size(); ++i) {
            if (key[i] >= u'1' && key[i] <= u'9') {
                key[i] = u'0';
            }
        }
        auto it = m_cache.constFind(key);
        if (it != m_cache.constEnd()) {
            return *it;
        }
        const TextSize measured = measure(key.mid(textStart), bold, size, -1);
        m_cache.insert(key, measured);
        return measured;
    }

    double lineWidth(QStringView text, bool bold, double size) { return lineSize(text, bold, size).width; }
    double lineHeight(QStringView text, bool bold, double size) { return lineSize(text, bold, size).height; }

    // Draws text with its own line breaks only, each line aligned within `width` from `x`.
    // Most table texts differ from others only in their digits (times, values): such a text is
    // laid out once in its form with every digit a zero, and drawn with the glyphs of its own
    // digits put in (the font's digits all have the same advance, and the lines break at the
    // text's own line feeds only, so the shaped lines stay the same), instead of being shaped anew
    // for each cell. The glyphs wait in a batch that is drawn with the next texts in one go.
    void drawUnwrapped(double x, double y, double width, const QString &text, bool bold, double size,
                       HAlign align, const Cell *accent = nullptr)
    {
        if (accent && accent->accentLength > 0) {
            flush();
            prepare(text, bold, size, -1, align, accent);
            showLayout(m_layout.get(), x, y, width, align);
            return;
        }
        // The key's storage is kept from call to call.
        QString &key = m_unwrappedKey;
        key.resize(0);
        key += sizeTag(size);
        key += bold ? u'B' : u'R';
        key += QChar(u'0' + int(align));
        const qsizetype textStart = key.size();
        key += text;
        bool ownDigits = false;
        for (qsizetype i = textStart; i < key.size(); ++i) {
            if (key[i] >= u'1' && key[i] <= u'9') {
                key[i] = u'0';
                ownDigits = true;
            }
        }
        auto it = m_unwrapped.find(key);
        if (it == m_unwrapped.end()) {
            if (m_unwrapped.size() >= maxKeptLayouts) {
                flush();
                m_unwrapped.clear();
            }
            prepare(QStringView(key).mid(textStart).toString(), bold, size, -1, align, nullptr);
            UnwrappedText entry;
            entry.layout.reset(pango_layout_copy(m_layout.get()));
            readGlyphs(entry, bold, size);
            it = m_unwrapped.emplace(key, std::move(entry)).first;
        }
        const UnwrappedText &entry = it->second;
        PangoLayout *layout = entry.layout.get();
        const double left = x + std::max(0.0, alignedOffset(layout, width, align));
        if (batchGlyphs(entry, left, y, ownDigits ? &text : nullptr)) {
            return;
        }
        flush();
        if (ownDigits) {
            // A text the digit glyphs cannot be put into (another font for some of it): shaped
            // as it stands.
            prepare(text, bold, size, -1, align, nullptr);
            layout = m_layout.get();
        }
        setColor(m_cr, textColor);
        cairo_move_to(m_cr, left, y);
        pango_cairo_show_layout(m_cr, layout);
    }

    // Draws the glyphs that wait in the batch. Called before anything else is drawn, so that
    // the page's drawing order stays as the calls came.
    void flush()
    {
        if (m_batch.glyphs.empty()) {
            return;
        }
        cairo_save(m_cr);
        setColor(m_cr, textColor);
        cairo_set_scaled_font(m_cr, m_batch.font);
        cairo_show_text_glyphs(m_cr, m_batch.utf8.data(), int(m_batch.utf8.size()), m_batch.glyphs.data(),
                               int(m_batch.glyphs.size()), m_batch.clusters.data(),
                               int(m_batch.clusters.size()), cairo_text_cluster_flags_t(0));
        cairo_restore(m_cr);
        m_batch.glyphs.clear();
        m_batch.clusters.clear();
        m_batch.utf8.clear();
    }

    TextSize measure(const QString &text, bool bold, double size, double width)
    {
        prepare(text, bold, size, width, HAlign::left, nullptr);
        int w = 0;
        int h = 0;
        pango_layout_get_size(m_layout.get(), &w, &h);
        return TextSize {double(w) / PANGO_SCALE, double(h) / PANGO_SCALE};
    }

    // The lines of a text without blanks that is wider than `width`: a layout of that width
    // breaks it (at word boundaries inside it where there are any, else between characters), and
    // its lines are read off. No hyphen is added where a word is broken: the text stays as it is.
    // Pango shapes the rest of a run again for every line it breaks, so the text goes through in
    // windows of a few thousand characters: all lines of a window but its last are final (later
    // text does not move an earlier break), the last one starts the next window.
    QStringList breakWord(const QString &text, bool bold, double size, double width)
    {
        constexpr qsizetype window = 2048;
        QStringList lines;
        QString carried;
        qsizetype at = 0;
        while (at < text.size()) {
            qsizetype length = std::min(window, text.size() - at);
            if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate()) {
                --length;
            }
            const QString part = carried + text.mid(at, length);
            at += length;
            QStringList partLines = layoutLines(part, bold, size, width);
            if (at >= text.size()) {
                lines.append(partLines);
            } else if (partLines.size() > 1) {
                carried = partLines.takeLast();
                lines.append(partLines);
            } else {
                carried = part;
            }
        }
        return lines;
    }

    QStringList layoutLines(const QString &text, bool bold, double size, double width)
    {
        prepare(text, bold, size, width, HAlign::left, nullptr);
        PangoAttrList *attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(m_layout.get(), attributes);
        pango_attr_list_unref(attributes);
        const char *utf8 = pango_layout_get_text(m_layout.get());
        QStringList lines;
        for (GSList *l = pango_layout_get_lines_readonly(m_layout.get()); l; l = l->next) {
            const auto *line = static_cast<const PangoLayoutLine *>(l->data);
            if (line->length > 0) {
                lines.append(QString::fromUtf8(utf8 + line->start_index, line->length));
            }
        }
        pango_layout_set_attributes(m_layout.get(), nullptr);
        return lines;
    }

    void draw(double x, double y, double width, const QString &text, bool bold, double size, HAlign align,
              const Cell *accent = nullptr)
    {
        flush();
        PangoLayout *layout = m_layout.get();
        if (accent && accent->accentLength > 0) {
            prepare(text, bold, size, width, align, accent);
        } else {
            // Texts repeat a lot in a report (units, labels, common values): their laid-out lines
            // are kept and drawn again.
            const QString key = QString::number(size) + (bold ? u'B' : u'R')
                + QString::number(qRound(width * 100)) + QChar(u'0' + int(align)) + text;
            auto it = m_drawn.find(key);
            if (it == m_drawn.end()) {
                if (m_drawn.size() >= maxKeptLayouts) {
                    m_drawn.clear();
                }
                prepare(text, bold, size, width, align, nullptr);
                it = m_drawn.emplace(key, LayoutPtr(pango_layout_copy(m_layout.get()))).first;
            }
            layout = it->second.get();
        }
        setColor(m_cr, textColor);
        cairo_move_to(m_cr, x, y);
        pango_cairo_show_layout(m_cr, layout);
    }

private:
    // The font size as a part of a cache key; the table's one size comes again and again.
    const QString &sizeTag(double size)
    {
        if (size != m_taggedSize) {
            m_taggedSize = size;
            m_sizeTag = QString::number(size);
        }
        return m_sizeTag;
    }

    // The glyphs of the digits 0 to 9 in the font that the table's texts of one size and weight
    // are shaped with.
    struct DigitGlyphs
    {
        PangoFont *font = nullptr;
        PangoGlyph glyphs[10] = {};
    };

    const DigitGlyphs &digitGlyphs(bool bold, double size)
    {
        const QString key = QString::number(size) + (bold ? u'B' : u'R');
        auto it = m_digitGlyphs.find(key);
        if (it != m_digitGlyphs.end()) {
            return it->second;
        }
        DigitGlyphs digits;
        prepare(QStringLiteral("0123456789"), bold, size, -1, HAlign::left, nullptr);
        PangoLayoutLine *line = pango_layout_get_line_readonly(m_layout.get(), 0);
        if (line && line->runs && !line->runs->next) {
            const auto *run = static_cast<const PangoGlyphItem *>(line->runs->data);
            if (run->glyphs->num_glyphs == 10) {
                digits.font = PANGO_FONT(g_object_ref(run->item->analysis.font));
                for (int i = 0; i < 10; ++i) {
                    digits.glyphs[i] = run->glyphs->glyphs[i].glyph;
                }
            }
        }
        return m_digitGlyphs.emplace(key, digits).first->second;
    }

    // Where a layout of `width` or less starts so that it is aligned within `width`.
    static double alignedOffset(PangoLayout *layout, double width, HAlign align)
    {
        int w = 0;
        int h = 0;
        pango_layout_get_size(layout, &w, &h);
        const double free = width - double(w) / PANGO_SCALE;
        return align == HAlign::left ? 0.0 : align == HAlign::center ? free / 2 : free;
    }

    void showLayout(PangoLayout *layout, double x, double y, double width, HAlign align)
    {
        setColor(m_cr, textColor);
        cairo_move_to(m_cr, x + std::max(0.0, alignedOffset(layout, width, align)), y);
        pango_cairo_show_layout(m_cr, layout);
    }

    // A table text laid out once (with every digit a zero), and its glyphs as they are put into
    // the batch: their places relative to the layout's top left, and their text in clusters.
    struct UnwrappedText
    {
        LayoutPtr layout;
        // The layout's width in pango units.
        int width = 0;
        // The glyphs can go into the batch: left-to-right runs of one font, no glyph the font
        // lacks (pango draws boxes for them).
        bool batchable = false;
        // Digits of the text's own can be put in: every digit is in a run of the digits' font.
        bool ownDigitsFit = false;
        // The font of the runs; none when the layout has no runs.
        cairo_scaled_font_t *font = nullptr;
        const PangoGlyph *digitGlyphs = nullptr;
        struct Glyph
        {
            unsigned long index = 0;
            // The run's start and the glyph's offset in it, and the line's baseline and the
            // glyph's rise, in points: added to the text's place in this order.
            double runX = 0;
            double x = 0;
            double baseline = 0;
            double rise = 0;
            // Where its character is in the text when that may be a digit of the text's own.
            int digitByte = -1;
        };
        std::vector<Glyph> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        // The bytes of the text that the runs hold, in order.
        std::vector<std::pair<int, int>> textRanges;
    };

    // Reads the glyphs of the entry's (unwrapped) layout.
    void readGlyphs(UnwrappedText &entry, bool bold, double size)
    {
        const DigitGlyphs &digitFont = digitGlyphs(bold, size);
        PangoLayout *layout = entry.layout.get();
        int h = 0;
        pango_layout_get_size(layout, &entry.width, &h);
        entry.ownDigitsFit = digitFont.font != nullptr;
        entry.digitGlyphs = digitFont.glyphs;
        const char *layoutText = pango_layout_get_text(layout);
        auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        cairo_scaled_font_t *font = nullptr;
        for (GSList *l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
            for (GSList *r = static_cast<PangoLayoutLine *>(l->data)->runs; r; r = r->next) {
                const auto *run = static_cast<const PangoGlyphItem *>(r->data);
                if (run->item->analysis.level % 2 != 0) {
                    return;
                }
                cairo_scaled_font_t *runFont
                    = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
                if (!runFont || (font && runFont != font)) {
                    return;
                }
                font = runFont;
                for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
                    const PangoGlyph glyph = run->glyphs->glyphs[i].glyph;
                    if (glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) {
                        return;
                    }
                }
                if (run->item->analysis.font != digitFont.font) {
                    for (int i = 0; i < run->item->length; ++i) {
                        if (isDigit(layoutText[run->item->offset + i])) {
                            entry.ownDigitsFit = false;
                        }
                    }
                }
            }
        }
        entry.batchable = true;
        entry.font = font;
        if (!font) {
            return;
        }
        PangoLayoutIter *lines = pango_layout_get_iter(layout);
        do {
            PangoLayoutLine *line = pango_layout_iter_get_line_readonly(lines);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(lines, nullptr, &logical);
            const double baseline = double(pango_layout_iter_get_baseline(lines)) / PANGO_SCALE;
            int runX = logical.x;
            for (GSList *r = line->runs; r; r = r->next) {
                auto *run = static_cast<PangoGlyphItem *>(r->data);
                PangoGlyphString *glyphs = run->glyphs;
                const bool digitRun = run->item->analysis.font == digitFont.font;
                int position = 0;
                for (int i = 0; i < glyphs->num_glyphs; ++i) {
                    const PangoGlyphInfo &info = glyphs->glyphs[i];
                    if (info.glyph != PANGO_GLYPH_EMPTY) {
                        UnwrappedText::Glyph glyph;
                        glyph.index = info.glyph;
                        glyph.runX = double(runX) / PANGO_SCALE;
                        glyph.x = double(position + info.geometry.x_offset) / PANGO_SCALE;
                        glyph.baseline = baseline;
                        glyph.rise = double(info.geometry.y_offset) / PANGO_SCALE;
                        if (digitRun) {
                            glyph.digitByte = run->item->offset + glyphs->log_clusters[i];
                        }
                        entry.glyphs.push_back(glyph);
                    }
                    position += info.geometry.width;
                }
                // The run's text in clusters, as pango passes it on: the PDF keeps which glyphs
                // stand for which characters.
                PangoGlyphItemIter cluster;
                if (pango_glyph_item_iter_init_start(&cluster, run, layoutText)) {
                    do {
                        int count = cluster.end_glyph - cluster.start_glyph;
                        for (int i = cluster.start_glyph; i < cluster.end_glyph; ++i) {
                            if (glyphs->glyphs[i].glyph == PANGO_GLYPH_EMPTY) {
                                --count;
                            }
                        }
                        entry.clusters.push_back(
                            cairo_text_cluster_t {cluster.end_index - cluster.start_index, count});
                    } while (pango_glyph_item_iter_next_cluster(&cluster));
                }
                entry.textRanges.emplace_back(run->item->offset, run->item->length);
                runX += pango_glyph_string_get_width(glyphs);
            }
        } while (pango_layout_iter_next_line(lines));
        pango_layout_iter_free(lines);
    }

    // Adds the glyphs of the entry, its top left at (x, y), to the batch, at the places where
    // pango would draw them. With `digits`, the entry's layout holds that text with every digit
    // a zero, and the glyphs of its own digits are put in. False (and nothing added) when the
    // text cannot be drawn so.
    bool batchGlyphs(const UnwrappedText &entry, double x, double y, const QString *digits)
    {
        if (!entry.batchable || (digits && !entry.ownDigitsFit)) {
            return false;
        }
        const char *utf8 = pango_layout_get_text(entry.layout.get());
        if (digits) {
            m_ownText = digits->toUtf8();
            if (qsizetype(std::strlen(utf8)) != m_ownText.size()) {
                return false;
            }
            utf8 = m_ownText.constData();
        }
        if (!entry.font) {
            return true;
        }
        if (entry.font != m_batch.font) {
            flush();
            cairo_scaled_font_destroy(m_batch.font);
            m_batch.font = cairo_scaled_font_reference(entry.font);
        }
        for (const UnwrappedText::Glyph &g : entry.glyphs) {
            cairo_glyph_t glyph;
            glyph.index = g.index;
            if (digits && g.digitByte >= 0) {
                const char c = utf8[g.digitByte];
                if (c >= '0' && c <= '9') {
                    glyph.index = entry.digitGlyphs[c - '0'];
                }
            }
            const double baseX = x + g.runX;
            glyph.x = baseX + g.x;
            const double baseY = y + g.baseline;
            glyph.y = g.rise == 0 ? baseY : baseY + g.rise;
            m_batch.glyphs.push_back(glyph);
        }
        m_batch.clusters.insert(m_batch.clusters.end(), entry.clusters.begin(), entry.clusters.end());
        for (const auto &[offset, length] : entry.textRanges) {
            m_batch.utf8.append(utf8 + offset, std::size_t(length));
        }
        return true;
    }

    void prepare(const QString &text, bool bold, double size, double width, HAlign align, const Cell *accent)
    {
        PangoFontDescription *font = bold ? m_bold.get() : m_regular.get();
        pango_font_description_set_size(font, int(std::lround(size * PANGO_SCALE)));
        pango_layout_set_font_description(m_layout.get(), font);
        pango_layout_set_width(m_layout.get(), width > 0 ? int(width * PANGO_SCALE) : -1);
        pango_layout_set_alignment(m_layout.get(),
                                   align == HAlign::left         ? PANGO_ALIGN_LEFT
                                       : align == HAlign::center ? PANGO_ALIGN_CENTER
                                                                 : PANGO_ALIGN_RIGHT);
        const QByteArray utf8 = text.toUtf8();
        pango_layout_set_text(m_layout.get(), utf8.constData(), int(utf8.size()));
        if (accent && accent->accentLength > 0) {
            const auto start = text.left(accent->accentStart).toUtf8().size();
            const auto end = text.left(accent->accentStart + accent->accentLength).toUtf8().size();
            PangoAttrList *attributes = pango_attr_list_new();
            PangoAttribute *color = pango_attr_foreground_new(guint16(accent->accentColor.r * 65535),
                                                              guint16(accent->accentColor.g * 65535),
                                                              guint16(accent->accentColor.b * 65535));
            color->start_index = guint(start);
            color->end_index = guint(end);
            pango_attr_list_insert(attributes, color);
            pango_layout_set_attributes(m_layout.get(), attributes);
            pango_attr_list_unref(attributes);
        } else {
            pango_layout_set_attributes(m_layout.get(), nullptr);
        }
    }

    cairo_t *m_cr;
    LayoutPtr m_layout;
    FontPtr m_regular;
    FontPtr m_bold;
    QHash<QString, TextSize> m_cache;
    static constexpr std::size_t maxKeptLayouts = 4096;
    std::unordered_map<QString, LayoutPtr> m_drawn;
    std::unordered_map<QString, UnwrappedText> m_unwrapped;
    QString m_unwrappedKey;
    QByteArray m_ownText;
    std::unordered_map<QString, DigitGlyphs> m_digitGlyphs;
    // Glyphs of one font waiting to be drawn, with their text in clusters.
    struct GlyphBatch
    {
        cairo_scaled_font_t *font = nullptr;
        std::vector<cairo_glyph_t> glyphs;
        std::vector<cairo_text_cluster_t> clusters;
        std::string utf8;
    };
    GlyphBatch m_batch;
    double m_taggedSize = -1;
    QString m_sizeTag;
};

// Picture bytes that cannot be decoded or drawn.
struct UnreadablePicture : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct DecodedPicture
{
    SurfacePtr surface;
    int width = 0;
    int height = 0;
};

void attachJpeg(cairo_surface_t *surface, QByteArray jpeg)
{
    auto *owned = new QByteArray(std::move(jpeg));
    cairo_surface_set_mime_data(
        surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char *>(owned->constData()),
        static_cast<unsigned long>(owned->size()), [](void *p) { delete static_cast<QByteArray *>(p); },
        owned);
}

// The number of colour components of a baseline or progressive JPEG (0 when it cannot be told).
int jpegComponents(const QByteArray &bytes)
{
    const auto *d = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) {
        return 0;
    }
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) {
            return 0;
        }
        const unsigned char marker = d[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const qsizetype length = (qsizetype(d[i + 2]) << 8) | d[i + 3];
        const bool frame
            = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            return i + 9 < n ? d[i + 9] : 0;
        }
        if (marker == 0xDA || length < 2) {
            return 0;
        }
        i += 2 + length;
    }
    return 0;
}

// Decodes picture bytes into a cairo surface. JPEG pictures keep their compressed form in the
// PDF: an upright colour or grey JPEG of a drawable size goes in as it is, without decoding;
// others are decoded (scaled down when large, turned upright) and re-encoded.
DecodedPicture decodePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    if ((format == "jpeg" || format == "jpg") && size.isValid() && size.width() <= maxJpegSide
        && size.height() <= maxJpegSide && reader.transformation() == QImageIOHandler::TransformationNone) {
        const int components = jpegComponents(bytes);
        if (components == 1 || components == 3) {
            // The surface only carries the size: the PDF takes the JPEG bytes and cairo never
            // reads the (untouched, zero) pixels of an opaque surface.
            DecodedPicture picture;
            picture.width = size.width();
            picture.height = size.height();
            picture.surface.reset(
                cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width(), size.height()));
            if (cairo_surface_status(picture.surface.get()) == CAIRO_STATUS_SUCCESS) {
                attachJpeg(picture.surface.get(), bytes);
                return picture;
            }
        }
    }
    ImageContent::BoundedRead read
        = ImageContent::readBounded(bytes, QSize(maxPictureSide, maxPictureSide), /*autoTransform=*/true);
    if (read.image.isNull()) {
        throw UnreadablePicture("Picture cannot be read: " + read.error.toStdString());
    }
    QImage image = std::move(read.image);
    const bool jpeg = format == "jpeg" || format == "jpg";
    const bool scaled = read.reduced;
    const bool turned = read.turned;
    const bool opaque = !image.hasAlphaChannel();
    image = image.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);

    DecodedPicture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.surface.reset(cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                     image.width(), image.height()));
    if (cairo_surface_status(picture.surface.get()) != CAIRO_STATUS_SUCCESS) {
        throw UnreadablePicture("Picture is too large to draw");
    }
    cairo_surface_flush(picture.surface.get());
    unsigned char *data = cairo_image_surface_get_data(picture.surface.get());
    const int stride = cairo_image_surface_get_stride(picture.surface.get());
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(data + qsizetype(y) * stride, image.constScanLine(y), size_t(image.width()) * 4);
    }
    cairo_surface_mark_dirty(picture.surface.get());

    if (jpeg && opaque) {
        QByteArray encoded = bytes;
        if (scaled || turned) {
            encoded.clear();
            QBuffer out(&encoded);
            out.open(QIODevice::WriteOnly);
            image.save(&out, "JPEG", 90);
        }
        if (!encoded.isEmpty()) {
            attachJpeg(picture.surface.get(), std::move(encoded));
        }
    }
    return picture;
}

// Draws the picture scaled to fit the box and centred in it.
void drawPicture(cairo_t *cr, const DecodedPicture &picture, double x, double y, double w, double h)
{
    if (picture.width <= 0 || picture.height <= 0 || w <= 0 || h <= 0) {
        return;
    }
    const double scale = std::min(w / picture.width, h / picture.height);
    const double dw = picture.width * scale;
    const double dh = picture.height * scale;
    cairo_save(cr);
    cairo_translate(cr, x + (w - dw) / 2, y + (h - dh) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, picture.width, picture.height);
    cairo_fill(cr);
    cairo_restore(cr);
}

// A table cell once the column widths are known: its text with the chosen line breaks.
struct CellMetrics
{
    QString lines;
    int lineCount = 1;
    double height = 0;
    // Where each line starts in `lines` (and one past the end): made when a slice of a row that
    // goes on over pages first draws the cell.
    std::vector<qsizetype> lineStarts;
};

// The pieces of one line of text that a break may separate: the words between blanks, with a
// lone "/" kept at the end of the word before it ("Messgerät /").
QStringList piecesOf(QStringView line)
{
    QStringList pieces;
    for (const QStringView word : line.split(u' ', Qt::SkipEmptyParts)) {
        if (word == u"/" && !pieces.isEmpty()) {
            pieces.last() += QStringLiteral(" /");
        } else {
            pieces.append(word.toString());
        }
    }
    return pieces;
}

// A row on a page: the whole row, or for a row taller than the page the slice of it from
// `from` to `to` (row-relative), cut between lines.
struct PlacedRow
{
    std::size_t row = 0;
    double y = 0;
    double height = 0;
    bool split = false;
    double from = 0;
    double to = 0;
    bool first = true;
    bool last = true;
};

struct PlacedFigure
{
    std::size_t figure = 0;
    double x = 0;
    double y = 0;
};

struct Page
{
    bool head = false;
    std::vector<PlacedRow> rows;
    std::vector<PlacedFigure> figures;
};

class Renderer
{
public:
    Renderer(const Document &document, cairo_t *cr)
        : m_doc(document)
        , m_cr(cr)
        , m_text(cr)
    { }

    const std::vector<std::size_t> &unreadableFigures() const { return m_unreadableFigures; }

    void run()
    {
        layOutHead();
        layOutTable();
        paginate();
        for (std::size_t i = 0; i < m_pages.size(); ++i) {
            drawPage(i);
            m_text.flush();
            if (i + 1 == m_pages.size()) {
                cairo_tag_end(m_cr, "Document");
            }
            cairo_show_page(m_cr);
        }
    }

private:
    // Head ------------------------------------------------------------------------------------
    void layOutHead()
    {
        const Head &head = m_doc.head;
        m_logo = decodePicture(head.logoBytes);
        m_logoHeight = logoWidth * m_logo.height / std::max(1, m_logo.width);
        if (!head.exporterLines.isEmpty()) {
            m_exporterSize = m_text.natural(head.exporterLines.join(u'\n'), false, headFontSize);
        }
        m_dateSize = m_text.natural(head.dateLines.join(u'\n'), false, headFontSize);
        m_headHeight = std::max({m_exporterSize.height, m_dateSize.height, m_logoHeight});
        m_footerTextHeight = m_text.natural(QStringLiteral("0"), false, footerFontSize).height;
        m_contentBottom = pageHeight - pageMargin - dividerHeight - m_footerTextHeight;
    }

    void drawHead()
    {
        m_text.flush();
        const Head &head = m_doc.head;
        double x = pageMargin;
        const double y = contentTop;
        if (!head.exporterLines.isEmpty()) {
            m_text.draw(x, y + (m_headHeight - m_exporterSize.height) / 2, -1, head.exporterLines.join(u'\n'),
                        false, headFontSize, HAlign::left);
            x += m_exporterSize.width + headSpacing;
        }
        m_text.draw(x, y + (m_headHeight - m_dateSize.height) / 2, -1, head.dateLines.join(u'\n'), false,
                    headFontSize, HAlign::left);
        drawPicture(m_cr, m_logo, pageMargin + contentWidth - logoWidth,
                    y + (m_headHeight - m_logoHeight) / 2, logoWidth, m_logoHeight);
        drawDivider(y + m_headHeight);
    }

    void drawDivider(double top)
    {
        m_text.flush();
        fillRect(m_cr, pageMargin, top + (dividerHeight - dividerThickness) / 2, contentWidth,
                 dividerThickness, dividerColor);
    }

    // Table -----------------------------------------------------------------------------------
    double rightGap(std::size_t column) const
    {
        return int(column) + 1 < m_doc.columnCount ? columnGap : 0.0;
    }

    void layOutTable()
    {
        const std::size_t columns = std::size_t(std::max(0, m_doc.columnCount));
        // Per column: the natural width (no cell wraps); the width that the head's widest piece
        // and nine in ten of the other cells fit in; the width at which every text still breaks
        // between words only; and the narrowest width, at which only free texts break inside a
        // word. No column is ever narrower than its widest piece that must not break.
        std::vector<double> maxWidth(columns, 0.0);
        std::vector<double> typical(columns, 0.0);
        std::vector<double> wordMin(columns, 0.0);
        std::vector<double> hardMin(columns, 0.0);
        std::vector<std::vector<double>> bodyWidths(columns);
        // The rows are made one at a time, here and again where they are needed: a large table
        // is never held whole.
        Row row;
        for (std::size_t r = 0; r < m_doc.rowCount; ++r) {
            makeRow(r, row);
            for (std::size_t c = 0; c < row.cells.size(); ++c) {
                const Cell &cell = row.cells[c];
                const double extra = cell.padding.left + cell.padding.right + rightGap(c);
                double natural = 0;
                double widestPiece = 0;
                for (const QStringView line : qTokenize(cell.text, u'\n')) {
                    const double width = m_text.lineWidth(line, cell.bold, tableFontSize);
                    natural = std::max(natural, width);
                    if (cell.wrap == Wrap::never || !line.contains(u' ')) {
                        widestPiece = std::max(widestPiece, width);
                    } else {
                        for (const QString &piece : piecesOf(line)) {
                            widestPiece
                                = std::max(widestPiece, m_text.lineWidth(piece, cell.bold, tableFontSize));
                        }
                    }
                }
                maxWidth[c] = std::max(maxWidth[c], natural + extra);
                wordMin[c] = std::max(wordMin[c], widestPiece + extra);
                if (cell.wrap != Wrap::text) {
                    hardMin[c] = std::max(hardMin[c], widestPiece + extra);
                }
                if (row.wrapsFirst) {
                    typical[c] = std::max(typical[c], widestPiece + extra);
                } else {
                    bodyWidths[c].push_back(natural + extra);
                }
            }
        }
        for (std::size_t c = 0; c < columns; ++c) {
            std::vector<double> &widths = bodyWidths[c];
            if (!widths.empty()) {
                const auto nth = widths.begin() + std::ptrdiff_t(double(widths.size() - 1) * 0.9);
                std::nth_element(widths.begin(), nth, widths.end());
                typical[c] = std::max(typical[c], *nth);
            }
            typical[c] = std::max(typical[c], wordMin[c]);
        }

        // Columns take their natural widths, stretched to the content width. When those do not
        // fit, the head wraps first and the columns give up their rare wide cells, each in
        // proportion to what it has above the lower width; then texts wrap down to their widest
        // word; then free texts break inside words. Only when even the pieces that must not
        // break do not fit side by side (no real report comes near) are the columns scaled.
        auto sum = [](const std::vector<double> &v) { return std::accumulate(v.begin(), v.end(), 0.0); };
        auto between = [&](const std::vector<double> &low, const std::vector<double> &high) {
            const double share = (contentWidth - sum(low)) / std::max(1e-9, sum(high) - sum(low));
            for (std::size_t c = 0; c < columns; ++c) {
                m_columnWidths[c] = low[c] + (high[c] - low[c]) * std::min(1.0, share);
            }
        };
        m_columnWidths.assign(columns, columns ? contentWidth / double(columns) : 0.0);
        m_lastResort = false;
        if (sum(maxWidth) > 0 && sum(maxWidth) <= contentWidth) {
            for (std::size_t c = 0; c < columns; ++c) {
                m_columnWidths[c] = maxWidth[c] * contentWidth / sum(maxWidth);
            }
        } else if (sum(maxWidth) > 0 && sum(typical) <= contentWidth) {
            between(typical, maxWidth);
        } else if (sum(maxWidth) > 0 && sum(wordMin) <= contentWidth) {
            between(wordMin, typical);
        } else if (sum(maxWidth) > 0 && sum(hardMin) <= contentWidth) {
            // Free texts break inside words: the column with the widest word gives way first,
            // so that the others keep their words whole where they can.
            auto capped = [&](double cap) {
                double total = 0;
                for (std::size_t c = 0; c < columns; ++c) {
                    total += std::max(hardMin[c], std::min(wordMin[c], cap));
                }
                return total;
            };
            double low = 0;
            double high = *std::max_element(wordMin.begin(), wordMin.end());
            for (int i = 0; i < 50; ++i) {
                const double mid = (low + high) / 2;
                (capped(mid) > contentWidth ? high : low) = mid;
            }
            for (std::size_t c = 0; c < columns; ++c) {
                m_columnWidths[c] = std::max(hardMin[c], std::min(wordMin[c], low));
            }
        } else if (sum(hardMin) > 0) {
            m_lastResort = true;
            for (std::size_t c = 0; c < columns; ++c) {
                m_columnWidths[c] = hardMin[c] * contentWidth / sum(hardMin);
            }
        }
        m_columnX.assign(columns, pageMargin);
        for (std::size_t c = 1; c < columns; ++c) {
            m_columnX[c] = m_columnX[c - 1] + m_columnWidths[c - 1];
        }

        m_lineHeight = m_text.natural(QStringLiteral("0"), false, tableFontSize).height;
        m_rowHeights.resize(m_doc.rowCount);
        for (std::size_t r = 0; r < m_doc.rowCount; ++r) {
            loadRow(r);
            double height = 0;
            for (std::size_t c = 0; c < m_row.cells.size(); ++c) {
                const Cell &cell = m_row.cells[c];
                height = std::max(height, cell.padding.top + m_rowMetrics[c].height + cell.padding.bottom);
            }
            m_rowHeights[r] = std::max(height, m_row.top.width + m_row.bottom.width);
        }
    }

    void makeRow(std::size_t r, Row &row) const
    {
        m_doc.makeRow(r, row);
        if (row.cells.size() > std::size_t(std::max(0, m_doc.columnCount))) {
            throw std::logic_error("Report row has more cells than the table has columns");
        }
    }

    // Makes row `r` the current row, with its texts broken into lines for the column widths.
    void loadRow(std::size_t r)
    {
        if (m_rowIndex == r) {
            return;
        }
        m_rowIndex = std::size_t(-1);
        makeRow(r, m_row);
        m_rowMetrics.resize(m_row.cells.size());
        for (std::size_t c = 0; c < m_row.cells.size(); ++c) {
            const Cell &cell = m_row.cells[c];
            CellMetrics &metrics = m_rowMetrics[c];
            metrics.lineStarts.clear();
            const double inner = innerWidth(cell, c);
            // A long text takes long to break, and its row is made a few times (for its height,
            // where it is cut between pages, and to draw it): its lines are kept by row and
            // column.
            const bool longText = cell.text.size() > maxPatternLength;
            const quint64 place = quint64(r) * quint64(std::max(1, m_doc.columnCount)) + c;
            if (longText) {
                if (const auto kept = m_longCells.find(place); kept != m_longCells.end()) {
                    metrics.lines = kept->second.lines;
                    metrics.lineCount = kept->second.lineCount;
                    metrics.height = kept->second.height;
                    continue;
                }
            }
            // Texts that differ only in their digits break alike: the font's digits all have the
            // same advance, and a digit never changes where a line may break. The lines of such
            // a text are kept by its form with every digit a zero, with the width, weight and
            // wrap, when the breaks only replaced blanks.
            QString &key = m_cellKey;
            key.resize(0);
            if (!longText) {
                quint64 innerBits = 0;
                std::memcpy(&innerBits, &inner, sizeof innerBits);
                for (int i = 0; i < 4; ++i) {
                    key += QChar(char16_t(innerBits >> (16 * i)));
                }
                key += cell.bold ? u'B' : u'R';
                key += QChar(u'0' + int(cell.wrap));
                const qsizetype textStart = key.size();
                key += cell.text;
                for (qsizetype i = textStart; i < key.size(); ++i) {
                    if (key[i] >= u'1' && key[i] <= u'9') {
                        key[i] = u'0';
                    }
                }
                if (const auto kept = m_cellLines.constFind(key); kept != m_cellLines.constEnd()) {
                    metrics.lines = cell.text;
                    for (const qsizetype at : kept->breaks) {
                        metrics.lines[at] = u'\n';
                    }
                    metrics.lineCount = kept->lineCount;
                    metrics.height = kept->height;
                    continue;
                }
            }
            double natural = 0;
            for (const QStringView line : qTokenize(cell.text, u'\n')) {
                natural = std::max(natural, m_text.lineWidth(line, cell.bold, tableFontSize));
            }
            if (natural > inner + 0.01) {
                metrics.lines = breakLines(cell, inner);
            } else {
                metrics.lines = cell.text;
            }
            metrics.lineCount = int(metrics.lines.count(u'\n')) + 1;
            metrics.height = textHeight(metrics.lines, metrics.lineCount, cell.bold);
            if (longText) {
                if (m_longCellsLength + metrics.lines.size() > maxLongCellsLength) {
                    m_longCells.clear();
                    m_longCellsLength = 0;
                }
                m_longCells[place] = LongCell {metrics.lines, metrics.lineCount, metrics.height};
                m_longCellsLength += metrics.lines.size();
                continue;
            }
            if (metrics.lines.size() != cell.text.size()) {
                continue;
            }
            CellLines kept {{}, metrics.lineCount, metrics.height};
            bool blanksOnly = true;
            for (qsizetype i = 0; i < cell.text.size() && blanksOnly; ++i) {
                if (metrics.lines[i] != cell.text[i]) {
                    blanksOnly = cell.text[i] == u' ' && metrics.lines[i] == u'\n';
                    kept.breaks.push_back(i);
                }
            }
            if (blanksOnly) {
                if (m_cellLines.size() >= maxKeptCellLines) {
                    m_cellLines.clear();
                }
                m_cellLines.insert(key, std::move(kept));
            }
        }
        m_rowIndex = r;
    }

    // The height of a cell's lines (`count` of them, joined by line feeds). A layout is as high
    // as its lines together, and the lines are known: each is measured on its own (most of them
    // repeat, and are measured once), never all of them as one layout, whose shaping does not
    // grow linearly with its length.
    double textHeight(const QString &lines, int count, bool bold)
    {
        if (lines.isEmpty()) {
            return m_lineHeight;
        }
        if (count == 1) {
            return m_text.lineHeight(lines, bold, tableFontSize);
        }
        double height = 0;
        for (const QStringView line : qTokenize(lines, u'\n')) {
            height += line.isEmpty() ? m_text.natural(QString(), bold, tableFontSize).height
                                     : m_text.lineHeight(line, bold, tableFontSize);
        }
        return height;
    }

    // The cell's text broken into lines that fit `width`: between pieces first; a piece that
    // is wider than the line is broken inside only in free texts (or, as a last resort, when
    // the pieces that must not break do not fit the table at all).
    QString breakLines(const Cell &cell, double width)
    {
        const bool insideWords = cell.wrap == Wrap::text || m_lastResort;
        auto fits = [&](const QString &text) {
            return m_text.lineWidth(text, cell.bold, tableFontSize) <= width + 0.01;
        };
        QStringList out;
        for (const QStringView line : QStringView(cell.text).split(u'\n')) {
            const QStringList pieces
                = cell.wrap == Wrap::never && !m_lastResort ? QStringList {line.toString()} : piecesOf(line);
            QString current;
            for (const QString &piece : pieces) {
                const QString candidate = current.isEmpty() ? piece : current + u' ' + piece;
                if (current.isEmpty() ? true : fits(candidate)) {
                    current = candidate;
                } else {
                    out.append(current);
                    current = piece;
                }
                if (!insideWords || fits(current)) {
                    continue;
                }
                // A word wider than the column is broken by one layout of the column's width,
                // in time linear in its length; its last line takes the next words if they fit.
                QStringList parts = m_text.breakWord(current, cell.bold, tableFontSize, width);
                if (parts.isEmpty()) {
                    continue;
                }
                current = parts.takeLast();
                out.append(parts);
            }
            out.append(current);
        }
        return out.join(u'\n');
    }

    double innerWidth(const Cell &cell, std::size_t column) const
    {
        return std::max(1.0,
                        m_columnWidths[column] - cell.padding.left - cell.padding.right - rightGap(column));
    }

    void drawRow(const PlacedRow &placed)
    {
        loadRow(placed.row);
        const Row &row = m_row;
        const double y = placed.y;
        const double h = placed.height;
        m_text.flush();
        if (row.background) {
            fillRect(m_cr, pageMargin, y, contentWidth, h, *row.background);
        }
        if (row.top.width > 0 && placed.first) {
            fillRect(m_cr, pageMargin, y, contentWidth, row.top.width, row.top.color);
        }
        if (row.bottom.width > 0 && placed.last) {
            fillRect(m_cr, pageMargin, y + h - row.bottom.width, contentWidth, row.bottom.width,
                     row.bottom.color);
        }
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell &cell = row.cells[c];
            CellMetrics &metrics = m_rowMetrics[c];
            const double boxHeight = cell.padding.top + metrics.height + cell.padding.bottom;
            // A row split over pages keeps its cells at the top: each slice shows the lines
            // that lie wholly inside it.
            double top = (row.valign == VAlign::top || placed.split ? y : y + (h - boxHeight) / 2)
                + cell.padding.top;
            bool whole = true;
            if (placed.split) {
                const double first = cell.padding.top;
                const double end = first + metrics.height;
                whole = first >= placed.from - 0.01 && end <= placed.to + 0.01;
                top = y + first - placed.from;
                if (!whole) {
                    drawSlicedLines(cell, c, metrics, placed);
                    continue;
                }
            }
            const bool link = !cell.linkDestination.isEmpty() && whole;
            if (link) {
                const std::string attributes = "rect=[" + number(m_columnX[c]) + " " + number(y) + " "
                    + number(m_columnWidths[c]) + " " + number(h) + "] dest=" + quoted(cell.linkDestination);
                m_text.flush();
                cairo_tag_begin(m_cr, CAIRO_TAG_LINK, attributes.c_str());
            }
            if (!metrics.lines.isEmpty()) {
                // The accent keeps its place when breaks only replaced blanks.
                const bool accent = cell.accentLength > 0 && metrics.lines.size() == cell.text.size();
                m_text.drawUnwrapped(m_columnX[c] + cell.padding.left, top, innerWidth(cell, c),
                                     metrics.lines, cell.bold, tableFontSize, cell.align,
                                     accent ? &cell : nullptr);
            }
            if (link) {
                m_text.flush();
                cairo_tag_end(m_cr, CAIRO_TAG_LINK);
            }
        }
    }

    // The first line of a cell whose top lies at or below `top` (row-relative), found by its
    // index: the lines of a cell all have the same height.
    static int firstLineFrom(const Cell &cell, const CellMetrics &metrics, double top)
    {
        const double step = metrics.height / double(std::max(1, metrics.lineCount));
        auto lineTop = [&](int i) { return cell.padding.top + double(i) * step; };
        int i = step > 0
            ? int(std::clamp(std::floor((top - cell.padding.top) / step), 0.0, double(metrics.lineCount)))
            : 0;
        while (i > 0 && lineTop(i - 1) >= top) {
            --i;
        }
        while (i < metrics.lineCount && lineTop(i) < top) {
            ++i;
        }
        return i;
    }

    // The lines of a cell of a split row that lie inside the slice, one by one.
    void drawSlicedLines(const Cell &cell, std::size_t column, CellMetrics &metrics, const PlacedRow &placed)
    {
        if (metrics.lineStarts.empty()) {
            metrics.lineStarts.reserve(std::size_t(metrics.lineCount) + 1);
            metrics.lineStarts.push_back(0);
            for (qsizetype i = metrics.lines.indexOf(u'\n'); i >= 0;
                 i = metrics.lines.indexOf(u'\n', i + 1)) {
                metrics.lineStarts.push_back(i + 1);
            }
            metrics.lineStarts.push_back(metrics.lines.size() + 1);
        }
        const int count = int(metrics.lineStarts.size()) - 1;
        const double step = metrics.height / double(std::max(1, count));
        for (int i = firstLineFrom(cell, metrics, placed.from - 0.01); i < count; ++i) {
            const double lineTop = cell.padding.top + double(i) * step;
            if (lineTop + step > placed.to + 0.01) {
                break;
            }
            const qsizetype start = metrics.lineStarts[std::size_t(i)];
            const QString line = metrics.lines.mid(start, metrics.lineStarts[std::size_t(i) + 1] - 1 - start);
            m_text.drawUnwrapped(m_columnX[column] + cell.padding.left, placed.y + lineTop - placed.from,
                                 innerWidth(cell, column), line, cell.bold, tableFontSize, cell.align);
        }
    }

    // Where a slice of a tall row that may reach down to `limit` (row-relative) ends: above
    // the first line that does not fit wholly.
    double sliceEnd(std::size_t r, double from, double limit)
    {
        loadRow(r);
        const Row &row = m_row;
        double end = limit;
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const Cell &cell = row.cells[c];
            const CellMetrics &metrics = m_rowMetrics[c];
            const double step = metrics.height / double(std::max(1, metrics.lineCount));
            // The first line from `from` on that reaches below the limit; the lines before it
            // fit, and those after it start lower.
            int i = firstLineFrom(cell, metrics, from - 0.01);
            const int past = firstLineFrom(cell, metrics, limit + 0.01 - step);
            i = std::max(i, past);
            while (i < metrics.lineCount && cell.padding.top + double(i) * step + step <= limit + 0.01) {
                ++i;
            }
            if (i < metrics.lineCount) {
                const double lineTop = cell.padding.top + double(i) * step;
                if (lineTop < limit && lineTop + step > limit + 0.01) {
                    end = std::min(end, lineTop);
                }
            }
        }
        return end > from + 0.01 ? end : limit;
    }

    // Appendix --------------------------------------------------------------------------------
    double figureSize() const { return (contentWidth - gridSpacing) / 2; }

    void drawFigure(const PlacedFigure &placed)
    {
        const Figure &figure = m_doc.figures[placed.figure];
        const double size = figureSize();
        const double captionHeight = m_text.natural(figure.caption, false, captionFontSize).height;
        const std::string attributes
            = "name=" + quoted(figure.destination) + " x=" + number(placed.x) + " y=" + number(placed.y);
        m_text.flush();
        cairo_tag_begin(m_cr, CAIRO_TAG_DEST, attributes.c_str());
        const double pictureHeight = size - captionSpaceAbove - captionHeight;
        try {
            const DecodedPicture picture = decodePicture(figure.imageBytes);
            drawPicture(m_cr, picture, placed.x, placed.y, size, pictureHeight);
        } catch (const UnreadablePicture &) {
            // The report is still made: the figure keeps its place and number, with a short note
            // where the picture would be.
            m_unreadableFigures.push_back(placed.figure);
            const QString &note = m_doc.unreadablePictureText;
            const double noteHeight = m_text.natural(note, false, captionFontSize).height;
            m_text.draw(placed.x, placed.y + (pictureHeight - noteHeight) / 2, size, note, false,
                        captionFontSize, HAlign::center);
        }
        m_text.draw(placed.x, placed.y + size - captionHeight, size, figure.caption, false, captionFontSize,
                    HAlign::center);
        cairo_tag_end(m_cr, CAIRO_TAG_DEST);
    }

    // Pages -----------------------------------------------------------------------------------
    void paginate()
    {
        m_pages.emplace_back();
        m_pages.back().head = true;
        double y = contentTop + m_headHeight + dividerHeight;
        bool pageEmpty = false;
        auto newPage = [&]() {
            m_pages.emplace_back();
            y = contentTop;
            pageEmpty = true;
        };
        const double pageArea = m_contentBottom - contentTop;
        for (std::size_t r = 0; r < m_doc.rowCount; ++r) {
            const double h = m_rowHeights[r];
            if (y + h > m_contentBottom && !pageEmpty
                && (h <= pageArea || m_contentBottom - y < 3 * m_lineHeight)) {
                newPage();
            }
            if (y + h <= m_contentBottom + 0.01) {
                m_pages.back().rows.push_back(PlacedRow {r, y, h});
                y += h;
                pageEmpty = false;
                continue;
            }
            // Taller than what is left of the page: the row goes on over the next pages, cut
            // between lines.
            double from = 0;
            while (from < h - 0.01) {
                double to = y + (h - from) <= m_contentBottom + 0.01
                    ? h
                    : sliceEnd(r, from, from + (m_contentBottom - y));
                if (to <= from + 0.01) {
                    // Never stall: at least one line per page.
                    to = std::min(h, from + std::max(m_lineHeight, m_contentBottom - y));
                }
                PlacedRow slice {r, y, to - from, true, from, to, from == 0, to >= h - 0.01};
                m_pages.back().rows.push_back(slice);
                y += to - from;
                pageEmpty = false;
                from = to;
                if (from < h - 0.01) {
                    newPage();
                }
            }
        }
        if (m_doc.figures.empty()) {
            return;
        }
        y += appendixSpaceAbove;
        const double size = figureSize();
        for (std::size_t i = 0; i < m_doc.figures.size(); i += 2) {
            if (y + size > m_contentBottom && !pageEmpty) {
                newPage();
            }
            m_pages.back().figures.push_back(PlacedFigure {i, pageMargin, y});
            if (i + 1 < m_doc.figures.size()) {
                m_pages.back().figures.push_back(PlacedFigure {i + 1, pageMargin + size + gridSpacing, y});
            }
            y += size + gridSpacing;
            pageEmpty = false;
        }
    }

    void drawPage(std::size_t index)
    {
        const Page &page = m_pages[index];
        if (page.head) {
            drawHead();
        }
        for (const PlacedRow &row : page.rows) {
            drawRow(row);
        }
        for (const PlacedFigure &figure : page.figures) {
            drawFigure(figure);
        }
        drawDivider(m_contentBottom);
        if (m_doc.footerText) {
            m_text.draw(pageMargin, m_contentBottom + dividerHeight, contentWidth,
                        m_doc.footerText(int(index) + 1, int(m_pages.size())), false, footerFontSize,
                        HAlign::right);
        }
    }

    const Document &m_doc;
    cairo_t *m_cr;
    TextEngine m_text;

    DecodedPicture m_logo;
    double m_logoHeight = 0;
    TextSize m_exporterSize;
    TextSize m_dateSize;
    double m_headHeight = 0;
    double m_footerTextHeight = 0;
    double m_contentBottom = pageHeight - pageMargin;

    // The row being laid out or drawn, and its cells' lines.
    Row m_row;
    std::vector<CellMetrics> m_rowMetrics;
    std::size_t m_rowIndex = std::size_t(-1);
    // The lines of cells by their texts' digit forms (see loadRow): where blanks became line
    // breaks, the number of lines and their height.
    struct CellLines
    {
        std::vector<qsizetype> breaks;
        int lineCount = 1;
        double height = 0;
    };
    static constexpr qsizetype maxKeptCellLines = 4096;
    // Texts longer than this are kept by their place instead, up to so many characters in all.
    static constexpr qsizetype maxPatternLength = 512;
    static constexpr qsizetype maxLongCellsLength = qsizetype(1) << 24;
    struct LongCell
    {
        QString lines;
        int lineCount = 1;
        double height = 0;
    };
    std::unordered_map<quint64, LongCell> m_longCells;
    qsizetype m_longCellsLength = 0;
    QHash<QString, CellLines> m_cellLines;
    QString m_cellKey;
    std::vector<double> m_columnWidths;
    std::vector<double> m_columnX;
    std::vector<double> m_rowHeights;
    double m_lineHeight = 0;
    // The pieces that must not break do not fit side by side: everything may break.
    bool m_lastResort = false;
    std::vector<Page> m_pages;
    std::vector<std::size_t> m_unreadableFigures;
};

} // namespace

QByteArray render(const Document &document, std::vector<std::size_t> *unreadableFigures)
{
    QByteArray out;
    SurfacePtr surface(cairo_pdf_surface_create_for_stream(appendToBuffer, &out, pageWidth, pageHeight));
    ContextPtr cr(cairo_create(surface.get()));
    // The whole document sits in one structure element: cairo writes links and destinations
    // into the structure tree, which is damaged without a root element.
    cairo_tag_begin(cr.get(), "Document", "");
    {
        Renderer renderer(document, cr.get());
        renderer.run();
        if (unreadableFigures) {
            *unreadableFigures = renderer.unreadableFigures();
        }
    }
    const cairo_status_t drawStatus = cairo_status(cr.get());
    cr.reset();
    cairo_surface_finish(surface.get());
    const cairo_status_t status
        = drawStatus != CAIRO_STATUS_SUCCESS ? drawStatus : cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(std::string("PDF cannot be written: ") + cairo_status_to_string(status));
    }
    return out;
}

} // namespace pdfreport
