#pragma once
// A small INI file: [section] headers and key=value lines. Section and key
// names are case-insensitive; values are kept as text (surrounding blanks
// removed). Comments (';' or '#') and the order of sections and keys survive a
// load and save. Used for Cli.ini (section "program" key "version", section
// "ftpset" keys "FTPHOST" and "SERVERDIR") and our own settings sections.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

class IniFile {
 public:
  IniFile() = default;

  // Reads the file; a missing file gives an empty IniFile. Throws
  // std::runtime_error when the file exists but cannot be read.
  void Load(const std::filesystem::path& path);
  static IniFile FromFile(const std::filesystem::path& path);
  // Parses INI text (UTF-8; a byte-order mark and CR LF line ends are accepted).
  void Parse(std::string_view text);

  // Writes the whole file (UTF-8, LF line ends); throws on failure.
  void Save(const std::filesystem::path& path) const;
  std::string ToText() const;

  std::string Get(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
  bool Has(std::string_view section, std::string_view key) const;
  // Sets the value, adding the section and key at the end when new.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes a key; true when it was there.
  bool Remove(std::string_view section, std::string_view key);

  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Line {
    std::string key;    // empty for comments and blank lines
    std::string value;  // or the raw text of a comment line
  };
  struct Section {
    std::string name;  // empty for the lines before the first header
    std::vector<Line> lines;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

}  // namespace wm
