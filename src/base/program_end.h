#pragma once
// How the program ends: every end (farewell, fatal stop, runtime error) unwinds to
// main as one ProgramEnd, so whole sessions can run in-process in tests.
#include <string>
#include <vector>

enum class EndStream { Out, Err };

struct ProgramEnd {
  int exitCode = 0;
  // Lines a person would read after the program has gone (farewell, fatal message,
  // runtime-error report).
  std::vector<std::string> lines;
  EndStream stream = EndStream::Out;
  // The lines end with a second line end, as the farewell and the fatal stop write them
  // on the page.
  bool blankLineAfter = false;
};
