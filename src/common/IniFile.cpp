/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of lines, so ToText
 * writes sections, keys, comments and blank lines back in the order read. Keys hold trimmed
 * values; comment, blank and unparsable lines are keyless and keep their raw text. Lookups compare
 * names by SameName, and the unnamed section holding lines before the first header is never found
 * by name.
 */
#include "common/IniFile.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "common/Text.h"

namespace wm {
namespace {

// Only ASCII A-Z fold to lower case; other bytes, including each byte of a UTF-8 character, must
// match exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

IniFile IniFile::FromFile(const std::filesystem::path& path) {
  IniFile ini;
  ini.Load(path);
  return ini;
}

void IniFile::Load(const std::filesystem::path& path) {
  sections_.clear();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  Parse(ReadWholeFile(path));
}

void IniFile::Parse(std::string_view text) {
  sections_.clear();
  // Without this the mark would stick to the first header or key name.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  sections_.push_back({});  // lines before the first header
  // Index 0 until a header is read, so lines before any header go to the unnamed section.
  size_t current = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = Trim(raw);
    // A size above 2 keeps "[]" from being a header; a header whose trimmed name is empty falls
    // through and is kept as a raw line, since it starts with '['.
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      if (!name.empty()) {
        auto it = std::find_if(sections_.begin() + 1, sections_.end(),
                               [&](const Section& sec) { return SameName(sec.name, name); });
        // A repeated header, in any letter case, reopens the earlier section so both parts' keys
        // merge; when new, the index equals the old size, which the push_back then fills.
        current = static_cast<size_t>(it - sections_.begin());
        if (it == sections_.end()) sections_.push_back({name, {}});
        continue;
      }
    }
    size_t eq = line.find('=');
    Section& sec = sections_[current];
    // Lines without '=' or starting with it are kept untouched as raw text, not as keys.
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[' || eq == std::string::npos || eq == 0) {
      sec.lines.push_back({{}, std::string(raw)});
      continue;
    }
    std::string key = Trim(std::string_view(line).substr(0, eq));
    std::string value = Trim(std::string_view(line).substr(eq + 1));
    auto it = std::find_if(sec.lines.begin(), sec.lines.end(), [&](const Line& l) { return SameName(l.key, key); });
    if (it != sec.lines.end())
      it->value = value;  // a repeated key: the last one wins
    else
      sec.lines.push_back({key, value});
  }
  // The unnamed section stays only when it holds lines, and ToText then writes them with no
  // header.
  if (sections_.front().lines.empty()) sections_.erase(sections_.begin());
}

std::string IniFile::ToText() const {
  std::string out;
  for (const Section& s : sections_) {
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    // Keys come back as key=value with no blanks around '=', so blanks in the source are not kept.
    for (const Line& l : s.lines) out += l.key.empty() ? l.value + "\n" : l.key + "=" + l.value + "\n";
  }
  return out;
}

void IniFile::Save(const std::filesystem::path& path) const {
  // Settings hold the bureau's credentials: owner-only, and whole after a
  // power cut.
  ReplaceFileWhole(path, ToText());
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  for (Section& s : sections_)
    if (!s.name.empty() && SameName(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  return const_cast<IniFile*>(this)->FindSection(name);
}

std::string IniFile::Get(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  if (const Section* s = FindSection(section))
    for (const Line& l : s->lines)
      if (!l.key.empty() && SameName(l.key, key)) return l.value;
  return std::string(defaultValue);
}

bool IniFile::Has(std::string_view section, std::string_view key) const {
  if (const Section* s = FindSection(section))
    for (const Line& l : s->lines)
      if (!l.key.empty() && SameName(l.key, key)) return true;
  return false;
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  // An empty key would read back as a raw line and an empty section name as the unnamed section,
  // so both are refused.
  if (section.empty() || key.empty()) throw std::invalid_argument("IniFile::Set: empty section or key name");
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back({std::string(section), {}});
    // s points into sections_, so it is taken after the push_back that may move the vector.
    s = &sections_.back();
  }
  for (Line& l : s->lines) {
    if (!l.key.empty() && SameName(l.key, key)) {
      l.value = std::string(value);
      return;
    }
  }
  // New keys go after the section's last key, before trailing blank lines.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && std::prev(pos)->key.empty() && Trim(std::prev(pos)->value).empty()) --pos;
  s->lines.insert(pos, {std::string(key), std::string(value)});
}

bool IniFile::Remove(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (!s) return false;
  auto it = std::find_if(s->lines.begin(), s->lines.end(),
                         [&](const Line& l) { return !l.key.empty() && SameName(l.key, key); });
  if (it == s->lines.end()) return false;
  // Only the first match is erased; Parse and Set never keep two lines with the same key.
  s->lines.erase(it);
  return true;
}

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_)
    if (!s.name.empty()) names.push_back(s.name);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Line& l : s->lines)
      if (!l.key.empty()) keys.push_back(l.key);
  return keys;
}

}  // namespace wm
