// How recognised lines become the ocr reply.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace helper::recognition {

// The lines recognised in one image, in the recogniser's reading order;
// nothing when the path could not be read as an image.
using ImageLines = std::optional<std::vector<std::string>>;

// Joins each readable image's lines with a line feed into its image text
// (empty when it has no lines) and the image texts, in input order, with a
// line feed between them. Unreadable images contribute nothing at all, so an
// image without text still shows as an empty line between its neighbours.
std::string joinImageTexts(const std::vector<ImageLines>& images);

}  // namespace helper::recognition
