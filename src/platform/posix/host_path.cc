/*
 * Cuts at the last slash, by text alone: "/tmp/a" gives "/tmp".
 */
#include "platform/posix/host_path.h"

std::string FolderOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}
