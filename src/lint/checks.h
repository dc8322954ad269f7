#pragma once
// The checks of a screen's content that live in files of their own, each adding its
// findings to out.
#include <span>
#include <vector>

#include "lint/lint.h"

namespace vk::lint {

// lf-without-cr: the first line that ends in a bare line feed, and how many do.
void CheckLineEnds(std::span<const std::uint8_t> content, std::vector<Finding>& out);
// sauce-drawn and ice: the rows the SAUCE metadata is drawn on, and iCE colours asked for on
// a page that blinks.
void CheckSauceDrawing(std::span<const std::uint8_t> content, std::vector<Finding>& out);

}  // namespace vk::lint
