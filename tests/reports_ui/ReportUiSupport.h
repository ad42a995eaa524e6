#pragma once
// Helpers of the report screen tests: a temporary folder, the text of a PDF
// through pdftotext, and bar codes read back from an image with zbarimg.
#include <unistd.h>

#include <QString>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace wm::reportui {

inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool HasTool(const std::string& tool) {
  return !Shell("command -v " + tool + " 2>/dev/null").empty();
}

// The text of a PDF, pages separated by form feeds; -layout keeps the
// columns of a line together.
inline std::string PdfText(const std::filesystem::path& pdf) {
  return Shell("pdftotext -layout -enc UTF-8 '" + pdf.string() + "' - 2>/dev/null");
}

// The text with every run of blanks made one blank (pdftotext spaces words
// by their positions on the page).
inline std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

inline int PdfPages(const std::filesystem::path& pdf) {
  const std::string info = Shell("pdfinfo '" + pdf.string() + "' 2>/dev/null");
  const auto pos = info.find("Pages:");
  if (pos == std::string::npos) return -1;
  return std::stoi(info.substr(pos + 6));
}

// The Code 39 symbols zbarimg finds in an image, one text each.
inline std::vector<std::string> ScanCode39(const std::filesystem::path& image) {
  const std::string out = Shell("zbarimg --quiet --raw -Sdisable -Scode39.enable '" + image.string() + "' 2>/dev/null");
  std::vector<std::string> codes;
  size_t start = 0;
  for (size_t pos; (pos = out.find('\n', start)) != std::string::npos; start = pos + 1)
    if (pos > start) codes.push_back(out.substr(start, pos - start));
  return codes;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

}  // namespace wm::reportui
