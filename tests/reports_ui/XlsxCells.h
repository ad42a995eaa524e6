#pragma once
// The cells of an XLSX workbook read back for the export tests: the sheet's
// XML taken out of the archive with libzip, shared strings resolved, every
// value as its text ("106150" for a number, the string itself otherwise).
#include <zip.h>

#include <filesystem>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace wm::reportui {

// One member of a ZIP archive; throws when the archive or member is missing.
inline std::string ZipMember(const std::filesystem::path& archive, const std::string& name) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!z) throw std::runtime_error("cannot open " + archive.string());
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  zip_file_t* f = zip_stat(z, name.c_str(), 0, &st) == 0 ? zip_fopen(z, name.c_str(), 0) : nullptr;
  if (!f) {
    zip_close(z);
    throw std::runtime_error(archive.string() + " has no " + name);
  }
  out.resize(static_cast<size_t>(st.size));
  const zip_int64_t n = zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  zip_close(z);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

inline std::string XmlText(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (size_t pos; (pos = s.find(from)) != std::string::npos;) s.replace(pos, std::string(from).size(), to);
  return s;
}

// The text runs of a shared string or inline string (<t>...</t>, joined).
inline std::string TextRuns(const std::string& xml) {
  static const std::regex t(R"re(<t(?: [^>]*)?>([\s\S]*?)</t>)re");
  std::string out;
  for (std::sregex_iterator it(xml.begin(), xml.end(), t), end; it != end; ++it) out += XmlText((*it)[1]);
  return out;
}

// The cells of sheet n (from 1) of the workbook, by (row, column) from 1.
class XlsxSheet {
 public:
  XlsxSheet(const std::filesystem::path& book, int n) {
    std::vector<std::string> shared;
    std::string strings;
    try {
      strings = ZipMember(book, "xl/sharedStrings.xml");
    } catch (const std::runtime_error&) {
    }
    static const std::regex si(R"re(<si>([\s\S]*?)</si>)re");
    for (std::sregex_iterator it(strings.begin(), strings.end(), si), end; it != end; ++it)
      shared.push_back(TextRuns((*it)[1]));

    const std::string xml = ZipMember(book, "xl/worksheets/sheet" + std::to_string(n) + ".xml");
    static const std::regex cell(R"re(<c r="([A-Z]+)([0-9]+)"([^>]*?)(?:/>|>([\s\S]*?)</c>))re");
    static const std::regex value(R"re(<v>([\s\S]*?)</v>)re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), cell), end; it != end; ++it) {
      const std::string letters = (*it)[1], attributes = (*it)[3], body = (*it)[4];
      int column = 0;
      for (char c : letters) column = column * 26 + (c - 'A' + 1);
      const int row = std::stoi((*it)[2]);
      std::string text;
      std::smatch v;
      if (attributes.find("t=\"s\"") != std::string::npos) {
        if (std::regex_search(body, v, value)) text = shared.at(static_cast<size_t>(std::stoi(v[1])));
      } else if (attributes.find("t=\"inlineStr\"") != std::string::npos) {
        text = TextRuns(body);
      } else if (std::regex_search(body, v, value)) {
        text = XmlText(v[1]);
      }
      cells_[{row, column}] = text;
      rows_ = std::max(rows_, row);
    }
  }

  // "" for an empty cell.
  std::string At(int row, int column) const {
    auto it = cells_.find({row, column});
    return it == cells_.end() ? std::string() : it->second;
  }
  // Row r as texts, columns 1 to n.
  std::vector<std::string> Row(int r, int n) const {
    std::vector<std::string> out;
    for (int c = 1; c <= n; ++c) out.push_back(At(r, c));
    return out;
  }
  int Rows() const { return rows_; }

 private:
  std::map<std::pair<int, int>, std::string> cells_;
  int rows_ = 0;
};

}  // namespace wm::reportui
