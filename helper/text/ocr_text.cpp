// How recognised lines become the ocr reply.
#include "text/ocr_text.h"

namespace helper::recognition {

std::string joinImageTexts(const std::vector<ImageLines>& images) {
    std::string reply;
    bool first = true;
    for (const ImageLines& lines : images) {
        if (!lines) continue;
        if (!first) reply += '\n';
        first = false;
        for (std::size_t i = 0; i < lines->size(); ++i) {
            if (i) reply += '\n';
            reply += (*lines)[i];
        }
    }
    return reply;
}

}  // namespace helper::recognition
