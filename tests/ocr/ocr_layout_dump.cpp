// ocr_layout_dump: prints the text lines the recogniser
// is given for a picture, and with a directory writes each band's prepared
// picture there (as PGM), for looking into what a reading got wrong.
//
//   ocr_layout_dump PICTURE [DIR]
#include <cstdio>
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
    const std::vector<Line> lines = findLines(grey, pieces);
    const std::vector<int> owners = pieceOwners(pieces, lines);
    for (const Line& line : lines) {
        const Band& b = line.band;
        std::printf("line %d,%d %dx%d text %d..%d (%d px, scale %.2f, stroke %d, %zu pieces)\n",
                    b.crop.x, b.crop.y, b.crop.width, b.crop.height, b.inkTop, b.inkBottom,
                    b.textHeight(), bandScale(b.textHeight()),
                    strokeWidth(crop(grey, b.crop), b.textHeight()), line.pieces.size());
        if (argc < 3) continue;
        std::vector<std::uint8_t> marks = crop(boxes, b.crop).pixels;
        markForeignInk(pieces, owners, n, b, kForeignMark, marks);
        markOutside(b, kOutsideMark, marks);
        write(prepareBand(grey, marks, b), "band-" + std::to_string(n++));
    }
    return 0;
}
