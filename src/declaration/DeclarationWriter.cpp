#include "declaration/DeclarationWriter.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/Crypto.h"
#include "common/DeclarationColumns.h"
#include "common/Errors.h"
#include "common/ProgramVersion.h"
#include "common/Text.h"
#include "store/Codes.h"
#include "store/Db.h"
#include "store/HistRecord.h"
#include "store/MoneyRecord.h"
#include "store/NurRecord.h"
#include "store/PercRecord.h"
#include "store/SafeFiles.h"
#include "store/TDM1.h"

namespace wm {
namespace fs = std::filesystem;

namespace {

// The four fixed separator letters of the declaration passphrase, in the order
// they appear (after the agency code, after the month, after the ROC year,
// after the Gregorian year). They must match the bureau's reading side.
constexpr std::array<char, 4> kPassphraseSeparators = {'q', 'h', 'z', 'w'};

constexpr std::array<const char*, 12> kMonthAbbreviations = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr size_t kBlock = 16;

const char* const kNoMoneyRows = "請先執行報表列印";

// Characters [pos, pos + count) of text (0-based), clamped like a Copy on a
// short text.
std::string_view Part(std::string_view text, size_t pos, size_t count) {
  if (pos >= text.size()) return {};
  return text.substr(pos, count);
}

std::string Spaces(size_t n) {
  return std::string(n, ' ');
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Three amounts (employee and government share, total) as a summary line.
std::string Triple(int64_t r, int64_t sh, int64_t d) {
  return DeclarationAmount(r, kAmountWidthR) + DeclarationAmount(sh, kAmountWidthS) +
         DeclarationAmount(d, kAmountWidthD);
}
std::string WholeMonthLine(const MoneyRow& r) {
  return Triple(r.MMRMONY, r.MMSMONY, r.MMDMONY);
}
std::string ChangeLine(const MoneyRow& r) {
  return Triple(r.MCRMONY, r.MCSMONY, r.MCDMONY);
}

std::string ZeroLine() {
  return std::string(kSummaryWidth, '0');
}

// Builds the CP950 plaintext line by line. A text that cannot be written is
// noted and the build goes on, so that the refusal lists every name and note
// to correct at once.
class PlainBuffer {
 public:
  // Checks a name or note before it goes into the next line: every character
  // must have a Big5 form and none may be a control character. what names
  // the text for the clerk. False when the text was noted as a fault.
  bool CheckText(std::string_view utf8, const std::string& what) {
    std::string message = TextFaultMessage(utf8, what);
    if (message.empty()) return true;
    Fault(message);
    lineFaulted_ = true;
    return false;
  }
  // Appends the UTF-8 line converted to CP950, then CR LF. about names the
  // line for the message when it cannot be converted and no text checked
  // for it has told why already.
  void WriteLine(std::string_view utf8, const std::string& about) {
    try {
      bytes_ += Utf8ToCp950(utf8);
    } catch (const EncodingError& e) {
      if (!lineFaulted_) Fault(about + e.what());
    }
    bytes_ += "\r\n";
    lineFaulted_ = false;
  }
  // Throws one UserError that lists every fault.
  void RefuseOnFaults() const {
    if (faults_.empty()) return;
    std::string message = "申報檔無法產生，請先更正下列資料：";
    for (const std::string& f : faults_) message += "\n" + f;
    throw UserError(message);
  }
  std::string& bytes() { return bytes_; }

 private:
  void Fault(const std::string& message) {
    if (std::find(faults_.begin(), faults_.end(), message) == faults_.end()) faults_.push_back(message);
  }
  std::string bytes_;
  std::vector<std::string> faults_;
  bool lineFaulted_ = false;
};

std::string NoteWhat(const std::string& kind) {
  return "身分別 " + kind + " 的上月欠溢繳說明原因";
}

std::string LLine(const MoneyRow& r) {
  return Triple(r.MLRMONY, r.MLSMONY, r.MLDMONY) + RemoveLineBreaks(Utf8ToAnsi(r.MLNOTE));
}

std::string NLine(const std::optional<MoneyRow>& r) {
  if (!r) return ZeroLine();
  return DeclarationAmount(r->MNSMONY, kAmountWidthR) + DeclarationAmount(r->MNSMONY, kAmountWidthS) +
         std::string(kAmountWidthD, '0');
}

// The value before a correction (Hodep) as it can be written: a character
// without a Big5 form, or a control character, becomes "?", and the value is
// cut to its 10 columns (never inside a character). It is a value that was
// wrong, typically a name kept from before its characters were checked, or a
// former name wider than the column (a name may take 12 columns and more);
// refusing it would block every month that holds its correction, and the
// stored value stays whole, for deleting the correction to bring it back.
std::string WritableFormerValue(std::string_view utf8) {
  std::string out;
  size_t from = 0;
  for (const TextFault& f : FindTextFaults(utf8)) {
    out.append(utf8.substr(from, f.offset - from));
    out += '?';
    from = f.offset + f.character.size();
  }
  out.append(utf8.substr(from));
  size_t characters = Utf8Length(out);
  while (Cp950Width(out) > declared::kFormerValueColumns) out = LeftText(out, --characters);
  return out;
}

std::string NameWhat(std::string_view idno) {
  return "身分證號 " + std::string(idno) + " 的姓名";
}

// HADDK as column 7 of a HIST line: a military transfer out reads "F", a
// military transfer in "E".
std::string RemappedAddk(std::string_view kind, std::string_view updk, std::string_view addk) {
  if (code::IsMilitary(kind) && updk == code::change::kLeave && addk == code::leave::kTransferOut) return "F";
  if (code::IsMilitary(kind) && updk == code::change::kJoin && addk == code::join::kTransferIn) return "E";
  return std::string(addk);
}

}  // namespace

std::string BuildDeclarationPassphrase(std::string_view s) {
  std::string_view code = Part(s, 0, 10);
  std::string_view rocYear = Part(s, 10, 3);
  std::string_view month = Part(s, 13, 2);
  if (!AllDigits(rocYear)) throw std::invalid_argument("declaration passphrase: the year is not a number");
  int gregorian = std::stoi(std::string(rocYear)) + 1911;
  int m = AllDigits(month) && month.size() == 2 ? std::stoi(std::string(month)) : 0;
  const char* abbreviation = m >= 1 && m <= 11 ? kMonthAbbreviations[m - 1] : kMonthAbbreviations[11];
  std::string out;
  out.reserve(26);
  out += code;
  out += kPassphraseSeparators[0];
  out += month;
  out += kPassphraseSeparators[1];
  out += rocYear;
  out += kPassphraseSeparators[2];
  out += std::to_string(gregorian);
  out += kPassphraseSeparators[3];
  out += abbreviation;
  return out;
}

std::string DeclarationFileName(std::string_view agencyCode) {
  return std::string(Part(agencyCode, 0, 8)) + "." + std::string(Part(agencyCode, 8, 2)) + "X";
}

std::string DeclarationKey(std::string_view fileName, std::string_view workMonth) {
  std::string input =
      std::string(Part(fileName, 0, 8)) + std::string(Part(fileName, 9, 2)) + PadLeft(workMonth, 5, '0');
  std::string passphrase = BuildDeclarationPassphrase(input);
  std::string digest = Sha512(passphrase);
  WipeSecret(passphrase);
  std::string key = digest.substr(0, 32);
  WipeSecret(digest);
  return key;
}

std::string EncryptDeclarationBytes(std::string_view key32, std::string_view iv16, std::string_view plain) {
  if (iv16.size() != kBlock) throw std::invalid_argument("declaration cipher: the vector must be 16 bytes");
  size_t whole = plain.size() / kBlock * kBlock;
  std::string out = whole ? AesCbcEncryptNoPad(key32, iv16, plain.substr(0, whole)) : std::string();
  if (whole < plain.size()) {
    std::string_view chain = whole ? std::string_view(out).substr(whole - kBlock, kBlock) : iv16;
    std::string pad = AesEcbEncryptBlock(key32, chain);
    for (size_t i = whole; i < plain.size(); ++i) out += static_cast<char>(plain[i] ^ pad[i - whole]);
    WipeSecret(pad);
  }
  return out;
}

std::string DecryptDeclarationBytes(std::string_view key32, std::string_view iv16, std::string_view cipher) {
  if (iv16.size() != kBlock) throw std::invalid_argument("declaration cipher: the vector must be 16 bytes");
  size_t whole = cipher.size() / kBlock * kBlock;
  std::string out = whole ? AesCbcDecryptNoPad(key32, iv16, cipher.substr(0, whole)) : std::string();
  if (whole < cipher.size()) {
    std::string_view chain = whole ? cipher.substr(whole - kBlock, kBlock) : iv16;
    std::string pad = AesEcbEncryptBlock(key32, chain);
    for (size_t i = whole; i < cipher.size(); ++i) out += static_cast<char>(cipher[i] ^ pad[i - whole]);
    WipeSecret(pad);
  }
  return out;
}

std::string DeclarationAmount(int64_t value, size_t width) {
  if (value >= 0) return PadLeft(std::to_string(value), width, '0');
  // The magnitude as unsigned, so that the lowest value has one too.
  uint64_t magnitude = uint64_t{0} - static_cast<uint64_t>(value);
  return "-" + PadLeft(std::to_string(magnitude), width - 1, '0');
}

DeclarationPlaintext BuildDeclarationPlaintext(Db& main, const WorkMonth& workMonth) {
  // MONEY rows of the month, lowest kind first.
  const std::vector<MoneyRow> money = ReadMoneyRows(main, workMonth);
  if (money.empty()) throw UserError(kNoMoneyRows);

  DeclarationPlaintext result;
  {
    auto st = main.Prepare("select * from Ccode");
    if (st.Step()) result.agencyCode = st.Text("CODE1");
  }
  result.fileName = DeclarationFileName(result.agencyCode);

  auto byKind = [&](std::string_view kind) -> std::optional<MoneyRow> {
    for (const auto& r : money)
      if (r.MKIND == kind) return r;
    return std::nullopt;
  };
  const MoneyRow& first = money[0];
  const MoneyRow& second = money.size() > 1 ? money[1] : money[0];

  PlainBuffer out;
  out.WriteLine("V.11" + PadLeft(workMonth.text(), 5, '0') + std::string(Part(ProgramVersion(), 2, 2)), "");
  out.WriteLine(WholeMonthLine(first), "");
  out.WriteLine(WholeMonthLine(second), "");
  out.WriteLine(ChangeLine(first), "");
  out.WriteLine(ChangeLine(second), "");
  // An L line with its note, written without the note's line breaks.
  auto writeL = [&out](const MoneyRow& r) {
    out.CheckText(RemoveLineBreaks(r.MLNOTE), NoteWhat(r.MKIND));
    out.WriteLine(LLine(r), NoteWhat(r.MKIND) + "：");
  };
  writeL(first);
  writeL(second);
  if (auto k3 = byKind(code::category::kMilitary)) {
    out.WriteLine(WholeMonthLine(*k3), "");
    out.WriteLine(ChangeLine(*k3), "");
    writeL(*k3);
  } else {
    for (int i = 0; i < 3; ++i) out.WriteLine(ZeroLine(), "");
  }
  for (const char* kind : {code::category::kCivil, code::category::kEducator, code::category::kMilitary})
    out.WriteLine(NLine(byKind(kind)), "");

  const std::string code = PadRight(result.agencyCode, 10);

  // Ordinary changes.
  {
    auto hist = main.Prepare("SELECT * FROM HIST WHERE HPRDT = :PRDT ORDER BY HKIND,HIDNO,HNO");
    hist.Bind(":PRDT", workMonth);
    const HistColumns histColumns(hist);
    auto perc = main.Prepare("select * from perc where pidno = :idno");
    const PercColumns percColumns(perc);
    while (hist.Step()) {
      const ChangeRecord h = histColumns.Read(hist);
      const std::string& idno = h.HIDNO;
      const std::string& kind = h.HKIND;
      const std::string& updk = h.HUPDK;
      PersonRow person;
      perc.Reset();
      perc.Bind(":idno", idno);
      if (perc.Step()) percColumns.Read(perc, person);
      const std::string& name = person.Pname;
      const std::string& birth = person.Pbird;
      const std::string formerValue = WritableFormerValue(h.Hodep);
      out.CheckText(name, NameWhat(idno));
      std::string line;
      line.reserve(kChangeLineWidth + 8);
      line += h.HPRDT;
      line += updk;
      line += PadRight(RemappedAddk(kind, updk, h.HADDK), 1);
      line += code;
      line += Spaces(42);
      line += kind;
      line += Spaces(16) + Spaces(16);
      line += PadRight(Utf8ToAnsi(name), 12);
      line += PadRight(idno, 10);
      line += PadRight(birth, 7);
      line += Spaces(24);
      line += h.HLEVE;
      line += h.HLEVK;
      line += Spaces(7);
      line += h.HDATE;
      line += code::IsMilitary(kind) ? "Y" : "N";
      line += Spaces(60);
      line += PadRight(Utf8ToAnsi(formerValue), 10);
      line += PadRight(h.Holek, 1);
      line += PadRight(h.Holev, 4);
      line += h.HVDAT;
      out.WriteLine(line, "身分證號 " + idno + " 的異動資料無法寫入申報檔：");
      ++result.changeLines;
    }
  }

  // Parental-leave self-payment changes; the case data come from the person's
  // case with the lowest case number.
  if (main.TableExists("NUR_HIST")) {
    auto hist = main.Prepare("SELECT * FROM NUR_HIST WHERE HPRDT = :PRDT ORDER BY HKIND,SN,HNO");
    hist.Bind(":PRDT", workMonth);
    const NurHistColumns histColumns(hist);
    std::optional<Stmt> cases;
    std::optional<NurMainColumns> caseColumns;
    if (main.TableExists("NUR_MAIN")) {
      cases = main.Prepare("select * from NUR_MAIN where IDNO = :idno order by idno,sn");
      caseColumns.emplace(*cases);
    }
    while (hist.Step()) {
      const CaseEvent e = histColumns.Read(hist);
      const std::string& idno = e.HIDNO;
      std::string name, snPre, endDate = Spaces(7);
      if (cases) {
        cases->Reset();
        cases->Bind(":idno", idno);
        if (cases->Step()) {
          const CaseRecord c = caseColumns->Read(*cases);
          name = c.NAME;
          snPre = c.SN_PRE;
          endDate = c.EDDT;
        }
      }
      out.CheckText(name, "身分證號 " + idno + " 的育嬰留職停薪案件姓名");
      std::string line;
      line.reserve(kChangeLineWidth + 8);
      line += e.HPRDT;
      line += e.HUPDK;
      line += e.HADDK;
      line += code;
      line += Spaces(42);
      line += e.HKIND;
      line += Spaces(16) + Spaces(16);
      line += PadRight(Utf8ToAnsi(name), 12);
      line += PadRight(idno, 10);
      line += Spaces(7);
      line += Spaces(24);
      line += e.HLEVE;
      line += e.HLEVK;
      line += Spaces(7);
      line += e.HDATE;
      line += Spaces(1);
      line += e.SN;
      line += PadRight(snPre, 20);
      line += e.HADK1;
      line += Spaces(19);
      line += Spaces(10);
      line += PadRight(e.Holek, 1);
      line += PadRight(e.Holev, 4);
      line += endDate;
      out.WriteLine(line, "身分證號 " + idno + " 的育嬰留職停薪異動資料無法寫入申報檔：");
      ++result.changeLines;
    }
  }

  out.RefuseOnFaults();
  result.bytes = std::move(out.bytes());
  return result;
}

std::string BuildDeclarationContainer(std::string_view fileName, std::string_view workMonth, std::string_view plain,
                                      std::string_view iv16) {
  std::string key = DeclarationKey(fileName, workMonth);
  std::string cipher;
  try {
    cipher = EncryptDeclarationBytes(key, iv16, plain);
  } catch (...) {
    WipeSecret(key);
    throw;
  }
  WipeSecret(key);
  std::string out;
  out.reserve(kContainerHeaderSize + cipher.size());
  out += "V.10";
  out += PadLeft(workMonth, 5, '0');
  out += iv16;
  out += cipher;
  return out;
}

fs::path WriteDeclarationFile(Db& main, const WorkMonth& workMonth, const fs::path& outFolder) {
  DeclarationPlaintext plain = BuildDeclarationPlaintext(main, workMonth);
  // The name comes from the database: it must be the 12-character form of a
  // 10-character agency code, never a path.
  const std::string& code = plain.agencyCode;
  const bool codeOk = IsWellFormedAgencyCode(code);
  if (!codeOk) {
    WipeSecret(plain.bytes);
    throw UserError("機關代碼「" + code + "」有誤，無法產生申報檔");
  }

  std::string iv(kBlock, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1) {
    WipeSecret(plain.bytes);
    throw std::runtime_error("無法產生申報檔：亂數產生失敗");
  }
  std::string file;
  try {
    file = BuildDeclarationContainer(plain.fileName, workMonth.text(), plain.bytes, iv);
  } catch (...) {
    WipeSecret(plain.bytes);
    throw;
  }
  WipeSecret(plain.bytes);

  const fs::path target = outFolder / plain.fileName;
  // Written beside the target under a name of its own, then renamed over it.
  const fs::path temp = outFolder / (plain.fileName + "." + RandomAlnum(8) + ".tmp");
  try {
    WriteOwnerOnlyFile(temp, file);  // mode 0600: the key derives from the folder
    PublishFile(temp, target);
  } catch (const std::exception& e) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw std::runtime_error("申報檔寫入失敗：" + target.string() + "：" + e.what());
  }
  return target;
}

}  // namespace wm
