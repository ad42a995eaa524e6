/*
 * Reads the bureau's addresses and timeouts from Cli.ini, fetches and parses Srv.ini, decides
 * whether the installed version differs, and brings the reference files depm and sala in line with
 * the FileHash values Srv.ini publishes. RunVersionCheck drives these steps in a fixed order:
 * settings, the version question, depm, then sala. It arms the caller's watchdog around each fetch
 * and records in marker the step reached, so a failure can say where it stopped. The contact
 * numbers come from the bureau's contact page, reduced to plain text and searched with a
 * telephone-number pattern after fixed markers.
 */
#include "update/VersionCheck.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "common/Crypto.h"
#include "common/IniFile.h"
#include "common/Text.h"
#include "store/SafeFiles.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

// Gives a positive whole number from [bureau], else fallback. std::stol reads leading digits, so
// "2500x" gives 2500. "-5" and "0" give fallback, as does "abc", whose invalid_argument is caught.
// A value too large for long throws out_of_range, which is caught as well.
long LimitSetting(const IniFile& ini, const char* key, long fallback) {
  const std::string v = Trim(ini.Get("bureau", key));
  if (v.empty()) return fallback;
  try {
    const long n = std::stol(v);
    return n > 0 ? n : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// The cast to unsigned char keeps bytes of 0x80 and above valid for toupper. Both published and
// computed hashes go through this, so their comparison does not depend on letter case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

BureauSites LoadBureauSites(const fs::path& programFolder) {
  BureauSites s;
  IniFile ini;
  try {
    ini.Load(programFolder / "Cli.ini");
  } catch (const std::exception&) {
    return s;  // an unreadable Cli.ini: the built-in addresses
  }
  const std::string base = Trim(ini.Get("bureau", "BaseUrl"));
  // BaseUrl fills all three addresses first, and the specific keys below then override each one
  // separately. Swapping the order would let BaseUrl undo a specific setting.
  if (!base.empty()) s.download = s.contact = s.webSite = base;
  if (const std::string v = Trim(ini.Get("bureau", "DownloadUrl")); !v.empty()) s.download = v;
  if (const std::string v = Trim(ini.Get("bureau", "ContactUrl")); !v.empty()) s.contact = v;
  if (const std::string v = Trim(ini.Get("bureau", "WebSite")); !v.empty()) s.webSite = v;
  s.limits.connectTimeoutMs = LimitSetting(ini, "ConnectTimeoutMs", s.limits.connectTimeoutMs);
  s.limits.readTimeoutMs = LimitSetting(ini, "ReadTimeoutMs", s.limits.readTimeoutMs);
  return s;
}

ServerSettings ParseServerSettings(std::string_view text) {
  IniFile ini;
  ini.Parse(text);
  ServerSettings s;
  s.version = ini.Get("program", "version");
  s.updateHash = Upper(ini.Get("program", "UpdateHash"));
  const std::string size = Trim(ini.Get("program", "UpdateSize"));
  // Only plain digits, at most 18 of them, are accepted, so std::stoll cannot overflow int64. A
  // sign, an inner blank or any other character leaves updateSize at 0.
  if (!size.empty() && size.size() <= 18 &&
      std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
    s.updateSize = std::stoll(size);
  s.depm = ini.Get("file", "depm");
  s.sala = ini.Get("file", "sala");
  return s;
}

ServerSettings FetchServerSettings(const BureauSites& sites, const Transfer& transfer) {
  return ParseServerSettings(HttpGet(JoinUrl(sites.download, kSrvIniPath), sites.limits, kSrvIniLimit, transfer));
}

bool VersionDiffers(const fs::path& programFolder, const std::string& remoteVersion) {
  const fs::path cli = programFolder / "Cli.ini";
  std::error_code ec;
  // Both a missing and an unreadable Cli.ini count as different, so the caller offers the update.
  // The comparison below is exact text, so "1.10" and "1.1" also differ.
  if (!fs::exists(cli, ec)) return true;
  IniFile ini;
  try {
    ini.Load(cli);
  } catch (const std::exception&) {
    return true;
  }
  return ini.Get("program", "version") != remoteVersion;
}

bool RefreshReferenceFile(const fs::path& programFolder, const std::string& name, const std::string& published,
                          const BureauSites& sites, const Transfer& transfer, const std::function<void()>& release) {
  const fs::path local = programFolder / name;
  const std::string expected = Upper(Trim(published));
  // A matching local file returns before any network use. An empty published value is refused
  // next, before fetching, because there would be nothing to check the download against.
  if (!expected.empty() && FileHash(local) == expected) return false;
  if (expected.empty())
    throw DownloadRefused("the bureau published no FileHash for " + name + "; nothing to check a download against");
  PendingFile part(local, ".download");
  HttpGetToFile(JoinUrl(sites.download, "/download/" + name + ".jpg"), part, sites.limits, kReferenceFileLimit,
                transfer);
  // The hash is taken of the part file, not the local one. Throwing here skips Commit, so the
  // local file is never replaced by an unverified copy.
  if (FileHash(part.part()) != expected)
    throw DownloadRefused("the downloaded " + name + " does not match the published FileHash");
  // release runs only after the download is verified and just before Commit, so the caller can
  // close whatever holds the old file open at the moment of the rename.
  if (release) release();
  part.Commit();
  return true;
}

VersionCheckResult RunVersionCheck(const fs::path& programFolder, const BureauSites& sites,
                                   const VersionCheckHooks& hooks) {
  VersionCheckResult r;
  Transfer transfer;
  transfer.poll = hooks.poll;
  auto arm = [&] {
    if (hooks.armWatchdog) hooks.armWatchdog();
  };
  auto stop = [&] {
    if (hooks.stopWatchdog) hooks.stopWatchdog();
  };
  // Each returned lambda copies name but refers to hooks. That is sound because
  // RefreshReferenceFile calls it synchronously while hooks is still alive.
  auto release = [&](const std::string& name) {
    return [&hooks, name] {
      if (hooks.release) hooks.release(name);
    };
  };
  try {
    arm();
    r.marker = "!";
    r.server = FetchServerSettings(sites, transfer);
    // The watchdog is off while newerVersion runs, which may wait on a question to the user.
    stop();  // no watchdog while the user answers
    if (VersionDiffers(programFolder, r.server.version) && hooks.newerVersion) hooks.newerVersion(r.server.version);

    // marker is set before the step's work begins. If that work throws, r.marker names the step
    // that failed, for VersionCheckFailedMessage.
    r.marker = "!D";
    // Stop then arm restarts the watchdog so each fetch gets its full time. The stop is harmless
    // when the earlier stop already ran.
    stop();
    arm();
    if (RefreshReferenceFile(programFolder, "depm", r.server.depm, sites, transfer, release("depm")))
      r.replaced.push_back("depm");

    r.marker = "!S";
    stop();
    arm();
    if (RefreshReferenceFile(programFolder, "sala", r.server.sala, sites, transfer, release("sala")))
      r.replaced.push_back("sala");
    stop();
    // Set only on the path where every step succeeded; after a failure it stays false.
    r.salaryTableKnown = !Trim(r.server.sala).empty();
    r.ok = true;
  } catch (const std::exception& e) {
    stop();
    r.error = e.what();
  }
  return r;
}

std::string VersionCheckFailedMessage(const std::string& webSite, const std::string& marker) {
  return "版本檢查失敗！請確定是否已連上網路，或直接連到" + webSite + " 看是否有新的版本" + marker;
}

// ---- Contact numbers ------------------------------------------------------------

std::string ContactPagePath(std::string_view agencyCode) {
  // Letters, digits and "-_." pass through unchanged, and every other byte becomes %XY in
  // uppercase hexadecimal. For example, "A 1" becomes "A%201", and a three-byte UTF-8 character
  // becomes three %XX groups.
  static const char* hex = "0123456789ABCDEF";
  std::string out = "/Contact/Contact.aspx?DCode=";
  for (unsigned char c : agencyCode) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

// The page's text: tags become line ends, the common entities are read.
std::string PageText(std::string_view page) {
  std::string text;
  bool inTag = false;
  // Each '<' writes a newline, so every tag boundary becomes a line end, and characters inside
  // tags are dropped. A '>' is dropped in all cases.
  for (char c : page) {
    if (c == '<') {
      inTag = true;
      text += '\n';
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      text += c;
    }
  }
  // Entities are replaced only after the tags are removed, so a decoded "&lt;" can no longer start
  // a tag.
  for (auto [entity, ch] : {std::pair{"&nbsp;", " "}, std::pair{"&amp;", "&"}, std::pair{"&#40;", "("},
                            std::pair{"&#41;", ")"}, std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}}) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
      text.replace(at, std::string_view(entity).size(), ch);
  }
  return text;
}

// The telephone numbers that follow the marker: on the rest of its line, or
// on the next line that holds any.
std::vector<std::string> NumbersAfter(const std::string& text, const std::string& marker) {
  // The pattern accepts an area code either as "(0d..)" or as "0d.." with an optional hyphen. Then
  // come 3-4 digits, an optional hyphen and 3-4 more digits, with an optional extension of up to 5
  // digits introduced by #, ext, 轉 or 分機. For example, "(02)2397-9000" matches whole.
  static const std::regex number(R"((\(0\d{1,3}\)|0\d{1,3}-?)\s?\d{3,4}-?\d{3,4}(\s?(#|ext\.?|轉|分機)\s?\d{1,5})?)");
  std::vector<std::string> found;
  const size_t at = text.find(marker);
  if (at == std::string::npos) return found;
  size_t from = at + marker.size();
  // Only the first occurrence of the marker is used. The search covers the rest of the marker's
  // own line and then at most three more lines, and it stops at the first line that yields any
  // number or at the end of the text.
  for (int line = 0; line < 4 && from <= text.size(); ++line) {
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    const std::string part = text.substr(from, to - from);
    for (std::sregex_iterator it(part.begin(), part.end(), number), end; it != end; ++it)
      found.push_back(Trim(it->str()));
    if (!found.empty() || to == text.size()) break;
    from = to + 1;
  }
  return found;
}

}  // namespace

ContactNumbers ParseContactPage(std::string_view page) {
  const std::string text = PageText(page);
  ContactNumbers n;
  for (const std::string& number : NumbersAfter(text, "本局業務組")) n.business.emplace_back(number, "");
  // The per-group markers are consulted only when the business marker gave nothing. Each group
  // contributes at most its first number, and a group without one is skipped.
  if (n.business.empty()) {
    for (const char* group : {"政務人員", "公務人員", "教育人員"}) {
      const std::vector<std::string> numbers = NumbersAfter(text, group);
      if (!numbers.empty()) n.business.emplace_back(numbers.front(), group);
    }
  }
  const std::vector<std::string> it = NumbersAfter(text, "本局資訊室");
  // Only the first number is kept; with none, it stays empty and ItPhoneText shows the label
  // alone.
  if (!it.empty()) n.it = it.front();
  return n;
}

std::string BusinessPhonesText(const ContactNumbers& numbers) {
  std::string text = "業務組服務電話:";
  bool first = true;
  // Entries are separated by two blanks. An empty list leaves only the label.
  for (const auto& [number, group] : numbers.business) {
    if (!first) text += "  ";
    first = false;
    text += number;
    if (!group.empty()) text += "(" + group + ")";
  }
  return text;
}

std::string ItPhoneText(const ContactNumbers& numbers) {
  return "資訊室服務電話:" + numbers.it;
}

std::string OfflineBusinessPhonesText() {
  return std::string("業務組服務電話:") + kBureauBusinessPhones;
}

std::string OfflineItPhoneText() {
  return std::string("資訊室服務電話:") + kBureauItPhone;
}

ContactNumbers FetchContactNumbers(const BureauSites& sites, std::string_view agencyCode, const Transfer& transfer) {
  // The answer is capped at kContactPageLimit and uses the same timeouts as every other request.
  return ParseContactPage(HttpGet(JoinUrl(sites.contact, ContactPagePath(agencyCode)), sites.limits, kContactPageLimit, transfer));
}

}  // namespace wm
