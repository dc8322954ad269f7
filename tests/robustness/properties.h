#pragma once
// Properties that must hold for any input bytes, each returning what went wrong (empty when
// all holds). The fuzz targets run them on generated inputs; the tests run them on the
// inputs that once broke them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vk::robust {

// The bytes split in two, drawn as two files of one run (or fed as two writes of one file):
// page, cursor, window and interpreter state stay within their ranges, and a split write
// draws the same page as the whole. The first bytes choose the split and the way of feeding.
std::string InterpreterProperty(const std::uint8_t* data, std::size_t size);

// The bytes as a list file read in command-line mode: every record lands in the table as
// stored, or the read ends with the message or report that fits the first bad record.
std::string ListFileProperty(const std::uint8_t* data, std::size_t size);

// The bytes as "vizurare.cfg" in the current directory: the colour block of a whole record
// is taken in order, a shorter file changes nothing, nothing ends the program.
std::string ColourBlockProperty(const std::uint8_t* data, std::size_t size);

// A plane built from the bytes (as they are, or as value/count runs) packs to at most 4000
// bytes that expand to exactly that plane.
std::string PackProperty(const std::uint8_t* data, std::size_t size);

// A private scratch directory for the files the properties write; made on first use.
const std::string& ScratchDir();

}  // namespace vk::robust
