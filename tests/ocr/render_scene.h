// Scenes of text drawn the way desktop applications paint them: antialiased,
// light and dark themes, coloured spans, boxes around fields and bubbles,
// panels side by side, drawn at any display scale. The text of each scene is
// known: its visible lines in reading order, panel by panel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct Colour {
    std::uint32_t rgb;
};

// One run of text in one colour.
struct Run {
    std::string text;
    Colour colour;
};

// A box drawn behind an item: a field border, a button or a chat bubble.
struct Box {
    Colour fill;
    Colour border;
    double padding = 6;
    double radius = 0;
};

// Runs drawn from one x position in one font, optionally inside a box.
struct Item {
    double x;          // negative: that many pixels after the previous item's end
    std::string font;  // Pango family list, e.g. "DejaVu Sans Mono"
    double px;         // font size in pixels
    bool bold = false;
    std::vector<Run> runs;
    const Box* box = nullptr;
};

// One visible line; its items share a baseline band.
struct Row {
    std::vector<Item> items;
    double gapAfter = 0;
};

// A rectangle of its own background with its own rows, read as one block:
// a sidebar, a top bar, a list, a dialog. `edge` draws a 1 px separator
// along its right (1) or bottom (2) side.
struct Panel {
    double x, y, width, height;
    Colour background;
    double top;
    std::vector<Row> rows;
    int edge = 0;
    Colour edgeColour{0};
};

struct Scene {
    std::string name;
    int width, height;  // in points; 0 fits the picture to the rows
    Colour background;
    cairo_antialias_t antialias;
    double top;
    std::vector<Row> rows;      // drawn on the scene's own background
    std::vector<Panel> panels;  // drawn after the rows, in reading order
    double scale = 1;           // device pixels per point (2 for HiDPI)
};

extern const char* const kMono;
extern const char* const kSans;
extern const char* const kSerif;
extern const char* const kDejaVu;

// Writes DIR/NAME.png and, with `text`, DIR/NAME.txt (the visible lines in
// reading order, one per line). `repeat` repeats the rows until the picture
// is full.
bool writeScene(Scene scene, const std::string& dir, bool repeat, bool text = true);

// The corpus of the benchmark (sizes, weights, themes, scales, panels).
std::vector<Scene> corpusScenes();

// Whole screens of application windows with panels, no line repeated.
std::vector<Scene> fullScreens(int width, int height);

// Pairs of screens a logger sees one after the other (one line typed, a
// clock tick, a scrolled panel, a window raised, a theme change): NAME-a and
// NAME-b.
std::vector<std::pair<Scene, Scene>> screenPairs(int width, int height);

}  // namespace render
