/*
 * Adds the deliver and deliveries commands to the command table. CheckDeliver validates the
 * options, and Deliver then prepares the month's declaration file and sends it by folder copy, FTP
 * or mail. Every send attempt that gets past preparation is written to the delivery log before the
 * result is built. Deliveries reads that log back as aligned text and as JSON.
 */
#include "cli/DeliveryCommands.h"

#include <filesystem>
#include <ostream>
#include <string>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "common/Clock.h"
#include "common/Errors.h"
#include "declaration/Delivery.h"
#include "store/TDM1.h"

namespace wm::cli {

namespace fs = std::filesystem;

namespace {

// A missing option and an empty one both come back as an empty string, so the checks cannot tell
// them apart.
std::string Extra(const Options& o, const char* name) {
  auto it = o.extra.find(name);
  return it == o.extra.end() ? std::string() : it->second;
}

// The session's clock is used when one is set, so the timestamp written to the log can come from a
// clock other than the default.
const Clock& ClockOf(CommandContext& c) {
  return c.dm.session().clock ? *c.dm.session().clock : DefaultClock();
}

void CheckDeliver(const Options& o) {
  const std::string how = Extra(o, "how");
  if (how != kHowFolder && how != kHowFtp && how != kHowMail) throw UsageError("--how must be folder, ftp or mail");
  const std::string to = Extra(o, "to");
  if (how == kHowFolder) {
    if (to.empty()) throw UsageError("--how folder needs --to DIR");
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as a missing folder
    // instead of throwing.
    if (!fs::is_directory(fs::path(to), ec)) throw UsageError("--to: folder " + to + " does not exist");
  } else if (!to.empty()) {
    throw UsageError("--to applies to --how folder only");
  }
  const std::string tls = Extra(o, "tls");
  if (!tls.empty() && tls != "yes" && tls != "no") throw UsageError("--tls must be yes or no");
  if (!tls.empty() && how != kHowFtp) throw UsageError("--tls applies to --how ftp only");
}

CommandResult Deliver(CommandContext& c) {
  const Options& o = c.options;
  const std::string how = Extra(o, "how");
  const fs::path folder = c.dm.session().programFolder;
  Db& db = c.dm.Database1();
  const Clock& clock = ClockOf(c);
  // Settings first: without them nothing is written.
  BureauSettings bureau;
  // Only FTP and mail need the bureau settings. These loads and PrepareDeclaration run outside the
  // try below, so if they fail the command throws before any log record is written.
  if (how != kHowFolder) bureau = LoadBureauSettings(folder);
  const PreparedDeclaration file = PrepareDeclaration(db, c.session.Month(), folder);

  // The record starts as not ok; only a branch that completes its send sets ok to true.
  DeliveryRecord record{{}, how, c.session.Month().text(), file.fileName, file.sha512, false, {}};
  std::string target;
  bool plainRetry = false;
  // Every exception from sending becomes the outcome text, so a failed attempt is still logged and
  // reported as a failed result instead of escaping.
  try {
    if (how == kHowFolder) {
      const fs::path to = CopyTarget(Extra(o, "to"), file.fileName);
      CopyDeclaration(file.file, to);
      target = to.string();
      record.ok = true;
      record.outcome = "產製媒體申報檔 " + file.fileName + " 完畢! (" + target + ")";
    } else if (how == kHowFtp) {
      const FtpResult r =
          UploadByFtp(bureau, file.file, Extra(o, "tls") == "yes", [&](const std::string& s) { c.err << s << "\n"; });
      plainRetry = r.plainRetry;
      // For FTP, success follows r.stored, so an upload call that returns without storing the file
      // is logged as failed.
      record.ok = r.stored;
      record.outcome = r.message;
      target = bureau.ftpHost;
    } else {
      const MailSettings settings = ReadMailSettings(db);
      const MailAccount account = ChooseMailAccount(bureau, settings);
      SendDeclarationMail(bureau, account, settings.email, file.file);
      record.ok = true;
      record.outcome = "傳送完成";
      target = bureau.mailbox;
    }
  } catch (const MailConnectError& e) {
    // A mail connection error keeps both its message and its detail in the outcome.
    record.outcome = std::string(e.what()) + "：" + e.detail();
  } catch (const std::exception& e) {
    record.outcome = e.what();
  }
  RecordDelivery(db, record, clock);

  CommandResult r;
  r.json = JsonValue::Object()
               .Set("agency", c.dm.session().agencyCode)
               .Set("month", o.month)
               .Set("how", how)
               .Set("file", file.fileName)
               .Set("sha512", file.sha512)
               .Set("target", target)
               .Set("plainRetry", plainRetry)
               .Set("ok", record.ok)
               .Set("outcome", record.outcome);
  r.text = how + " " + file.fileName + " " + (record.ok ? "ok" : "failed") + ": " + record.outcome + "\n";
  // A failed send sets kExitFailed and repeats the outcome as the failure text.
  if (!record.ok) {
    r.exitCode = kExitFailed;
    r.failure = record.outcome;
  }
  return r;
}

CommandResult Deliveries(CommandContext& c) {
  const bool all = Extra(c.options, "all") == "yes";
  // With --all yes an empty month is passed instead of --month.
  const auto list = ReadDeliveries(c.dm.Database1(), all ? std::string() : c.options.month);
  CommandResult r;
  JsonValue rows = JsonValue::Array();
  for (const DeliveryRecord& d : list) {
    std::string outcome = d.outcome;  // one line per record
    // Line breaks are replaced only in the text form, so each record stays on one line there; the
    // JSON keeps the outcome unchanged.
    for (size_t p = 0; (p = outcome.find('\n', p)) != std::string::npos;) outcome.replace(p, 1, " / ");
    rows.Add(JsonValue::Object()
                 .Set("when", d.when)
                 .Set("how", d.how)
                 .Set("month", d.workMonth)
                 .Set("file", d.fileName)
                 .Set("sha512", d.sha512)
                 .Set("ok", d.ok)
                 .Set("outcome", d.outcome));
    // Only the first 16 characters of the SHA-512 are printed in the text form; the JSON carries
    // all of it.
    r.text += d.when + "  " + d.workMonth + "  " + d.how + "  " + d.fileName + "  " + (d.ok ? "ok" : "failed") + "  " +
              d.sha512.substr(0, 16) + "...  " + outcome + "\n";
  }
  if (list.empty()) r.text = "no deliveries\n";
  r.json = JsonValue::Object().Set("agency", c.dm.session().agencyCode).Set("deliveries", std::move(rows));
  return r;
}

void CheckDeliveries(const Options& o) {
  const std::string all = Extra(o, "all");
  // --all is optional, but when it is given it must be yes or no.
  if (!all.empty() && all != "yes" && all != "no") throw UsageError("--all must be yes or no");
}

}  // namespace

void RegisterDeliveryCommands() {
  RegisterCommand({"deliver",
                   {"how", "to", "tls"},
                   {"how"},
                   "  deliver --user ID --agency CODE --month YYYMM --how folder|ftp|mail [--to DIR] [--tls yes|no]\n"
                   "        write the month's declaration file, check it, and deliver it: copy it into DIR,\n"
                   "        upload it to the bureau's FTP server (--tls yes: protected first, plain once\n"
                   "        when the protected transfer breaks) or mail it with the SetMail account;\n"
                   "        every attempt is recorded in the delivery log\n",
                   CheckDeliver,
                   Deliver});
  RegisterCommand({"deliveries",
                   {"all"},
                   {},
                   "  deliveries --user ID --agency CODE --month YYYMM [--all yes]\n"
                   "        print the delivery log of the month (--all yes: of every month), newest first\n",
                   CheckDeliveries,
                   Deliveries});
}

}  // namespace wm::cli
