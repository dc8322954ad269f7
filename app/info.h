#pragma once
// The two requests answered without running the program: --help and --version, each as the
// only parameter. Every other call, any other single parameter included, runs the program
// (one parameter starts the menus).
#include <optional>
#include <string>
#include <vector>

namespace vk::app {

// What to print for these parameters, or nothing when the program is to run.
std::optional<std::string> InfoText(const std::vector<std::string>& parameters);

}  // namespace vk::app
