// Drawing scenes with Pango and cairo.
#include "render_scene.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

namespace render {

// Pango tries the families of a list from left to right, so Korean letters that DejaVu lacks come
// from the Noto font named after it.
const char* const kMono = "DejaVu Sans Mono, Noto Sans Mono CJK KR";
const char* const kSans = "Noto Sans CJK KR";
const char* const kSerif = "Noto Serif CJK KR";
const char* const kDejaVu = "DejaVu Sans, Noto Sans CJK KR";

namespace {

// Splits 0xRRGGBB into the 0 to 1 range cairo wants: 0x1a73e8 becomes 26/255, 115/255 and 232/255.
void setSource(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, ((c.rgb >> 16) & 0xff) / 255.0, ((c.rgb >> 8) & 0xff) / 255.0,
                         (c.rgb & 0xff) / 255.0);
}

// The mask keeps the number to six digits, so "#rrggbb" and its closing zero exactly fill the 8
// bytes.
std::string hex(Colour c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(c.rgb & 0xffffff));
    return buf;
}

// Puts each run in a span of its own colour, so one layout can hold several colours. The text is
// escaped first, as a bare & or < would break the markup; the escaped copy belongs to the caller
// and is freed here.
std::string markup(const Item& item) {
    std::string m;
    for (const Run& r : item.runs) {
        char* escaped = g_markup_escape_text(r.text.c_str(), -1);
        m += "<span foreground=\"" + hex(r.colour) + "\">" + escaped + "</span>";
        g_free(escaped);
    }
    return m;
}

// The text of items [from, to) of `row`, one space between items.
std::string plain(const Row& row, std::size_t from, std::size_t to) {
    std::string line;
    for (std::size_t k = from; k < to; ++k) {
        const Item& item = row.items[k];
        std::string text;
        for (const Run& r : item.runs) text += r.text;
        // Spaces are trimmed from the joined runs and not from each run, so a space between two
        // runs survives. An item of nothing but spaces is skipped and adds no separator.
        std::size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
        if (b == std::string::npos) continue;
        if (!line.empty()) line += ' ';
        line += text.substr(b, e - b + 1);
    }
    return line;
}

using Layout = std::unique_ptr<PangoLayout, decltype(&g_object_unref)>;

Layout layoutFor(cairo_t* cr, cairo_antialias_t antialias, const Item& item) {
    Layout layout(pango_cairo_create_layout(cr), &g_object_unref);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
    cairo_font_options_destroy(options);
    // The font options were changed on the context after the layout was made, so the layout has to
    // be told to drop what it worked out before.
    pango_layout_context_changed(layout.get());

    PangoFontDescription* font = pango_font_description_from_string(item.font.c_str());
    // An absolute size is in device units and not points, so `px` means pixels at scale 1 whatever
    // the screen resolution is set to.
    pango_font_description_set_absolute_size(font, item.px * PANGO_SCALE);
    if (item.bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout.get(), font);
    pango_font_description_free(font);
    pango_layout_set_markup(layout.get(), markup(item).c_str(), -1);
    return layout;
}

// Only builds the path; the caller fills and strokes it. cairo joins the four corner arcs with
// straight sides, and the new sub-path stops it from drawing a line from the current point to the
// first arc.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

// Draws `rows` from (left, top) while they fit above `bottom`; returns the
// lines drawn and, through `extent`, the right-most and lowest point used.
std::vector<std::string> drawRows(cairo_t* cr, cairo_antialias_t antialias,
                                  const std::vector<Row>& rows, double left, double top,
                                  double bottom, bool repeat, double* extentX = nullptr,
                                  double* extentY = nullptr) {
    std::vector<std::string> lines;
    double y = top;
    // With `repeat` the rows start over until the space is full. The test for empty rows comes
    // first, since the remainder below would divide by zero.
    for (std::size_t i = 0; !rows.empty() && (i < rows.size() || repeat); ++i) {
        const Row& row = rows[i % rows.size()];
        double rowHeight = 0, pad = 0;
        std::vector<Layout> layouts;
        for (const Item& item : row.items) {
            // All items are laid out before any is drawn, because the fit test, the boxes and the
            // vertical centring need the height of the whole row.
            layouts.push_back(layoutFor(cr, antialias, item));
            int w, h;
            pango_layout_get_pixel_size(layouts.back().get(), &w, &h);
            rowHeight = std::max(rowHeight, double(h));
            if (item.box) pad = std::max(pad, item.box->padding);
        }
        // Ends the drawing at the first row that doesn't fit, keeping 4 units free at the bottom.
        // Its text is not returned either, so the known text holds no row that was left out here.
        if (y + rowHeight + 2 * pad > bottom - 4) break;
        // Items far apart (in device pixels, against the text's height) are
        // separate lines to a reader: a title and a clock at the two ends of
        // a bar.
        cairo_matrix_t m;
        // m.xx is the horizontal scale set by writeScene(), and 1 when fit() is measuring.
        cairo_get_matrix(cr, &m);
        double px = 0;
        for (const Item& item : row.items) px = std::max(px, item.px);
        // For 15 px text this is 276 device pixels at scale 1 and 552 at scale 2. The floor of 64
        // matters only for very small text.
        const double apart = std::max(64.0, 16 * 1.15 * px * m.xx);
        std::vector<std::size_t> cellStarts{0};
        double end = left;
        for (std::size_t k = 0; k < row.items.size(); ++k) {
            const Item& item = row.items[k];
            PangoLayout* layout = layouts[k].get();
            int w, h;
            pango_layout_get_pixel_size(layout, &w, &h);
            // A negative x is a distance from the end of the item before: -12 after an item ending
            // at 100 gives 112. Other values count from the left side.
            double x = item.x < 0 ? end - item.x : left + item.x;
            if (k > 0 && (x - end) * m.xx >= apart) cellStarts.push_back(k);
            end = x + w;
            if (item.box) {
                const Box& b = *item.box;
                // The half unit puts the border's centre in the middle of a pixel at scale 1, so
                // it comes out sharp. The box is drawn before the text, which would otherwise be
                // covered.
                roundedRect(cr, x - b.padding + 0.5, y + 0.5, w + 2 * b.padding,
                            rowHeight + 2 * pad - 1, b.radius);
                setSource(cr, b.fill);
                // Keeps the path, which the stroke below needs for the border.
                cairo_fill_preserve(cr);
                setSource(cr, b.border);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
            cairo_move_to(cr, x, y + pad + (rowHeight - h) / 2);
            pango_cairo_show_layout(cr, layout);
        }
        if (extentX) *extentX = std::max(*extentX, end);
        // Closes the last cell, so each neighbouring pair of entries is the range of one line: 0,
        // 2, 3 means items 0 and 1 together and item 2 alone.
        cellStarts.push_back(row.items.size());
        for (std::size_t c = 0; c + 1 < cellStarts.size(); ++c) {
            std::string text = plain(row, cellStarts[c], cellStarts[c + 1]);
            if (!text.empty()) lines.push_back(text);
        }
        y += rowHeight + 2 * pad + row.gapAfter;
        if (extentY) *extentY = std::max(*extentY, y);
    }
    return lines;
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The size the scene's own rows need, for scenes drawn to fit.
void fit(Scene& scene) {
    Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8), &cairo_surface_destroy);
    Context cr(cairo_create(scratch.get()), &cairo_destroy);
    double x = 0, y = 0;
    // Draws on a tiny scratch surface only to learn the extent; with the bottom at 1e9 no row is
    // left out.
    drawRows(cr.get(), scene.antialias, scene.rows, 0, scene.top, 1e9, false, &x, &y);
    if (scene.width <= 0) scene.width = int(x) + 40;
    // Adds back the 4 units drawRows() keeps free, so that the last row still fits when the scene
    // is really drawn.
    if (scene.height <= 0) scene.height = int(y + scene.top) + 4;
}

// The scene's own rows come first and the panels follow in order, each painted over what is
// already there. The returned lines have that same order, and `repeat` applies only to the scene's
// rows.
std::vector<std::string> draw(const Scene& scene, cairo_t* cr, bool repeat) {
    setSource(cr, scene.background);
    cairo_paint(cr);
    std::vector<std::string> lines =
        drawRows(cr, scene.antialias, scene.rows, 0, scene.top, scene.height, repeat);
    for (const Panel& p : scene.panels) {
        // Saved so that the clip and colour end with this panel; without the restore the next
        // panel would be cut to this one's area.
        cairo_save(cr);
        cairo_rectangle(cr, p.x, p.y, p.width, p.height);
        cairo_clip(cr);
        setSource(cr, p.background);
        cairo_paint(cr);
        auto more = drawRows(cr, scene.antialias, p.rows, p.x, p.y + p.top, p.y + p.height, false);
        lines.insert(lines.end(), more.begin(), more.end());
        // Drawn after the background and the rows, so neither can hide the line.
        if (p.edge) {
            setSource(cr, p.edgeColour);
            if (p.edge == 1)
                cairo_rectangle(cr, p.x + p.width - 1, p.y, 1, p.height);
            else
                cairo_rectangle(cr, p.x, p.y + p.height - 1, p.width, 1);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
    return lines;
}

}  // namespace

// Takes a copy because fit() writes the measured size into it.
bool writeScene(Scene scene, const std::string& dir, bool repeat, bool text) {
    if (scene.width <= 0 || scene.height <= 0) fit(scene);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(scene.width * scene.scale),
                                               int(scene.height * scene.scale)),
                    &cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), &cairo_destroy);
    // Lets all drawing stay in scene units while the text is rendered at the full resolution, not
    // enlarged afterwards.
    cairo_scale(cr.get(), scene.scale, scene.scale);
    std::vector<std::string> lines = draw(scene, cr.get(), repeat);
    cairo_surface_flush(surface.get());
    std::string base = dir + "/" + scene.name;
    if (cairo_surface_write_to_png(surface.get(), (base + ".png").c_str()) != CAIRO_STATUS_SUCCESS)
        return false;
    if (!text) return true;
    // Written only once the picture has been saved. Binary mode keeps line ends as a single '\n'
    // on every platform, and a file that can't be opened makes the result false.
    std::ofstream out(base + ".txt", std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
    return bool(out);
}

}  // namespace render
