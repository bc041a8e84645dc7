// Reading text files line by line, each line whole whatever its length.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

// Hands each line of the stream, line end included, to each_line until it
// answers false or the stream ends. Answers false when reading failed.
bool read_lines(FILE *in, const std::function<bool(std::string_view)> &each_line);
