// The parts of a host path that the replacing of a file needs.
#pragma once

#include <string>
#include <string_view>

// The folder that holds the last entry of host path `path`: "." for a bare
// name, "/" for an entry of the root.
std::string FolderOf(std::string_view path);
