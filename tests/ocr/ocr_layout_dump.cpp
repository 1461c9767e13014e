// ocr_layout_dump: prints the text lines the recogniser
// is given for a picture, and with a directory writes each band's prepared
// picture there (as PGM), for looking into what a reading got wrong.
//
//   ocr_layout_dump PICTURE [DIR]
//
// With PIECES=N in the environment, lines at least N px tall are listed
// with their pieces and the frames inside them; with THIN set, the pieces
// that are single lines of pixels are listed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/image.h"
#include "text/ocr_band.h"
#include "text/ocr_glyphs.h"
#include "text/ocr_layout.h"
#include "text/ocr_prepare.h"

using namespace helper;
using namespace helper::recognition;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ocr_layout_dump PICTURE [DIR]\n");
        return 2;
    }
    Image image = loadImage(argv[1]);
    if (!image) return 1;
    GreyImage grey = toGrey(*image);
    GreyImage edges;
    GreyImage ink = inkOnWhite(grey, 2, &edges);
    GreyImage boxes{grey.width, grey.height, {}};
    removeBoxes(ink, 32, &boxes.pixels);
    int n = 0;
    auto write = [&](const GreyImage& picture, const std::string& name) {
        std::string path = std::string(argv[2]) + "/" + name + ".pgm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P5 %d %d 255\n", picture.width, picture.height);
            std::fwrite(picture.pixels.data(), 1, picture.pixels.size(), f);
            std::fclose(f);
        }
    };
    if (argc > 2) write(ink, "ink");
    const InkPieces pieces = findPieces(ink, edges);
    if (std::getenv("THIN"))
        for (const Piece& p : pieces.pieces)
            if (p.singleLine())
                std::printf("thin %d,%d %dx%d %d px%s%s\n", p.x0, p.y0, p.width(), p.height(),
                            p.pixels, p.glyph ? " glyph" : "", p.frame ? " frame" : "");
    const std::vector<Line> lines = findLines(grey, pieces);
    const std::vector<int> owners = pieceOwners(pieces, lines);
    for (const Line& line : lines) {
        const Band& b = line.band;
        std::printf("line %d,%d %dx%d text %d..%d (%d px, scale %.2f, stroke %d, %zu pieces)\n",
                    b.crop.x, b.crop.y, b.crop.width, b.crop.height, b.inkTop, b.inkBottom,
                    b.textHeight(), bandScale(b.textHeight()),
                    strokeWidth(crop(grey, b.crop), b.textHeight()), line.pieces.size());
        // PIECES=N lists the pieces of lines at least N px tall.
        if (const char* env = std::getenv("PIECES"); env && b.textHeight() >= std::atoi(env))
            for (int i : line.pieces) {
                const Piece& p = pieces.pieces[std::size_t(i)];
                std::printf("  piece %d,%d %dx%d %d px%s\n", p.x0, p.y0, p.width(), p.height(),
                            p.pixels, p.frame ? " frame" : "");
            }
        if (const char* env = std::getenv("PIECES"); env && b.textHeight() >= std::atoi(env))
            for (const Piece& p : pieces.pieces)
                if (p.frame && p.x0 >= b.crop.x && p.x1 <= b.crop.x + b.crop.width &&
                    p.y0 >= b.inkTop && p.y1 <= b.inkBottom)
                    std::printf("  frame %d,%d %dx%d %d px\n", p.x0, p.y0, p.width(), p.height(),
                                p.pixels);
        if (argc < 3) continue;
        std::vector<std::uint8_t> marks = crop(boxes, b.crop).pixels;
        markForeignInk(pieces, owners, n, b, kForeignMark, marks);
        markOutside(b, kOutsideMark, marks);
        write(prepareBand(grey, marks, b), "band-" + std::to_string(n++));
    }
    return 0;
}
