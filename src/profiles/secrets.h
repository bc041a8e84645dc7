// Secrets files: the name of the copy written beside a secrets file, and
// which form values can be stored in one.
#pragma once

#include <string>

// The new file is written under this name beside the target, then renamed.
std::string secrets_temp_path(const std::string &target);
// False for text holding a double quote, a backslash or a control character,
// which pppd would read as more than the one quoted word.
bool is_storable(const std::string &text);
