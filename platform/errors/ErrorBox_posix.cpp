/*
 * Names the program by its /proc/self/exe link and writes the box to standard error.
 */
#include <unistd.h>

#include <cstdio>

#include "platform/errors/ErrorBox.h"

std::string ModuleFileName() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "unknown";
  // readlink adds no terminating zero, so the count bounds the string.
  const std::string full(path, static_cast<size_t>(length));
  return full.substr(full.find_last_of('/') + 1);
}

void ShowDefaultErrorBox(const Exception&, const std::string& text) {
  std::fputs(ErrorBoxConsoleText(text).c_str(), stderr);
}
