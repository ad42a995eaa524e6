/*
 * Backs up the installation into a zip archive or restores one, as chosen by two radio buttons.
 * The path field holds a proposed backup name, or just the folder when restoring. BitBtn1Click
 * dispatches to Backup or Restore; each one shows its outcome and closes the dialog only on
 * success. Reopen runs once, guarded by reopened_, from done and from the destructor. It puts the
 * working folder back, keys the system database with the machine key, and reopens the agency
 * recorded in previous_. If that agency cannot be opened, the session's agency is cleared and the
 * main window's work buttons and agency list are reset.
 */
#include "admin/ui/uWF2063.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>

#include "admin/Backup.h"
#include "ui/DialogPrompter.h"
#include "ui/MainWindowLink.h"
#include "ui/SystemMessage.h"
#include "common/Machine.h"
#include "store/TDM1.h"

namespace wm {

namespace fs = std::filesystem;

namespace {

// The relative names the dialog shows are written as the clerks know them.
QString Shown(const std::string& relative) {
  // Converts separators and adds a leading dot folder. For example, BACKUP/OUT.ZIP becomes
  // .\BACKUP\OUT.ZIP.
  QString s = QString::fromStdString(relative);
  s.replace(QLatin1Char('/'), QLatin1Char('\\'));
  return QStringLiteral(".\\") + s;
}

}  // namespace

TWF2063frm::TWF2063frm(TDM1& dm, MainWindowLink* main, QWidget* parent)
    : QDialog(parent), dm_(dm), main_(main), previous_(dm.session().agencyCode) {
  setObjectName(QStringLiteral("WF2063frm"));
  setWindowTitle(QStringLiteral("資料備份及回存<<WF2063frm>>"));
  setFont(MingFont(12));

  auto* label = new QLabel(QStringLiteral("請輸入備份檔或回存檔的路徑及檔名："), this);
  label->setObjectName(QStringLiteral("Label1"));
  Edit1_ = new QLineEdit(QStringLiteral(".\\BACKUP\\OUT.ZIP"), this);
  Edit1_->setObjectName(QStringLiteral("Edit1"));
  Edit1_->setMinimumWidth(380);
  btnBrowse_ = new QPushButton(QStringLiteral("..."), this);
  btnBrowse_->setObjectName(QStringLiteral("btnBrowse"));
  btnBrowse_->setAutoDefault(false);
  auto* path = new QHBoxLayout;
  path->addWidget(Edit1_, 1);
  path->addWidget(btnBrowse_);

  auto* group = new QGroupBox(QStringLiteral("請輸入作業選項"), this);
  group->setObjectName(QStringLiteral("RadioGroup1"));
  rbBackup_ = new QRadioButton(QStringLiteral("資料備份"), group);
  rbBackup_->setObjectName(QStringLiteral("rbBackup"));
  rbBackup_->setChecked(true);
  rbRestore_ = new QRadioButton(QStringLiteral("資料回存"), group);
  rbRestore_->setObjectName(QStringLiteral("rbRestore"));
  auto* inGroup = new QHBoxLayout(group);
  inGroup->addWidget(rbBackup_);
  inGroup->addWidget(rbRestore_);

  BitBtn1_ = new QPushButton(QStringLiteral("確定"), this);
  BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1_->setDefault(true);
  BitBtn2_ = new QPushButton(QStringLiteral("取消"), this);
  BitBtn2_->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2_->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1_);
  buttons->addWidget(BitBtn2_);
  buttons->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(path);
  layout->addWidget(group);
  layout->addLayout(buttons);

  // Checking backup proposes a fresh name. Checking restore leaves only the folder, for the user
  // to finish by typing or browsing.
  connect(rbBackup_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) ProposeName();
  });
  connect(rbRestore_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Edit1_->setText(QStringLiteral(".\\BACKUP\\"));
  });
  connect(btnBrowse_, &QPushButton::clicked, this, &TWF2063frm::BrowseClick);
  connect(BitBtn1_, &QPushButton::clicked, this, &TWF2063frm::BitBtn1Click);
  connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
}

TWF2063frm::~TWF2063frm() {
  // Covers a dialog destroyed without going through done. When done has already run, reopened_
  // turns this call into a no-op.
  Reopen();
}

void TWF2063frm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The name is proposed when the dialog is shown rather than in the constructor, so the name uses
  // the clock's time at that moment.
  if (rbBackup_->isChecked()) ProposeName();
  Edit1_->setFocus();
}

void TWF2063frm::ProposeName() {
  Edit1_->setText(Shown(ProposedBackupName(dm_.session().GetClock().Now())));
}

void TWF2063frm::BrowseClick() {
  // The chooser starts in the BACKUP folder under the program folder; it saves when backing up and
  // opens when restoring.
  const std::string folder = (dm_.session().programFolder / "BACKUP").string();
  std::string chosen =
      ActivePrompter().ChooseFile(rbBackup_->isChecked() ? UiPrompter::FileMode::Save : UiPrompter::FileMode::Open,
                                  "請指定備份或回存檔路徑檔名", folder, "");
  // An empty result means the chooser was cancelled, and the field is left as it was.
  if (chosen.empty()) return;
  const fs::path p(chosen);
  // A name without an extension gets .ZIP appended. Any other extension is refused whatever its
  // letter case: out.zip is kept, while out.rar shows a message and leaves the field unchanged.
  if (!p.has_extension()) {
    chosen += ".ZIP";
  } else if (QString::fromStdString(p.extension().string()).toUpper() != QLatin1String(".ZIP")) {
    ActivePrompter().ShowMessage(msg::kMustBeZip);
    return;
  }
  Edit1_->setText(QString::fromStdString(chosen));
}

void TWF2063frm::BitBtn1Click() {
  if (rbBackup_->isChecked())
    Backup();
  else
    Restore();
}

void TWF2063frm::Backup() {
  const Session& s = dm_.session();
  int count = 0;
  try {
    // The typed text is trimmed and resolved through the session. Any exception is shown and keeps
    // the dialog open; only a completed write reports the count and accepts.
    count = WriteBackupArchive(s.programFolder, s.Resolve(std::string_view(Edit1_->text().trimmed().toStdString())));
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  ActivePrompter().ShowMessage(msg::kBackupCountPrefix + std::to_string(count));
  accept();
}

void TWF2063frm::Restore() {
  const Session& s = dm_.session();
  const std::string text = Edit1_->text().trimmed().toStdString();
  const fs::path archive = s.Resolve(std::string_view(text));
  std::error_code ec;
  // If the path already names a regular file, the user is asked first, and a no leaves the dialog
  // as it is. An error during the check counts as not a file, so no question is asked.
  if (fs::is_regular_file(archive, ec) && !ActivePrompter().AskYesNo("覆蓋現存檔案: " + text + "?")) return;
  RestoreOutcome r;
  try {
    r = RestoreBackupArchive(s.programFolder, archive);
  } catch (const std::exception& e) {
    ActivePrompter().ShowMessage(e.what());
    return;
  }
  ActivePrompter().ShowMessage(r.message);
  // The message has already been shown for every status. The listed statuses keep the dialog open
  // for another path. Restored marks the main window's agency list for rebuilding and accepts. Any
  // other status rejects.
  switch (r.status) {
    case RestoreOutcome::NoData:
    case RestoreOutcome::Unsafe:
    case RestoreOutcome::NoSystem:
    case RestoreOutcome::TooLarge:
    case RestoreOutcome::Damaged:
    case RestoreOutcome::Busy:
      Edit1_->setFocus();
      return;  // stays on the screen
    case RestoreOutcome::Restored:
      if (main_) main_->SetAgencyListFilled(false);
      accept();
      return;
    default:
      reject();
      return;
  }
}

void TWF2063frm::done(int r) {
  // Reopen runs before QDialog::done, so the databases are open again before the dialog's exec
  // returns to its caller.
  Reopen();
  QDialog::done(r);
}

// The system database with the machine key, then the agency that was open.
void TWF2063frm::Reopen() {
  if (reopened_) return;
  reopened_ = true;
  Session& s = dm_.session();
  // The working folder is set back to the program folder before any database is opened.
  QDir::setCurrent(QString::fromStdString(s.programFolder.string()));
  bool agencyOpen = false;
  // If the machine key does not open the system database, it is closed and no agency is tried. Any
  // previous agency is then cleared below.
  if (!dm_.KeySystemDatabase(MachineKey())) {
    dm_.sysdb().Close();
    ActivePrompter().ShowMessage(msg::kSysBroken);
  } else if (!previous_.empty()) {
    if (std::optional<AgencyDatabase> entry = dm_.GetAgencyDatabase(previous_)) {
      // The agency's stored path is resolved and must exist before the switch. A missing file and
      // a failed switch both show a message and leave agencyOpen false.
      if (fs::exists(s.Resolve(std::string_view(entry->path)))) {
        try {
          dm_.SwitchMainDatabase(entry->path, entry->password);
          agencyOpen = true;
        } catch (const std::exception& e) {
          ActivePrompter().ShowMessage(e.what());
        }
      } else {
        ActivePrompter().ShowMessage(msg::kDbFileMissing);
      }
    }
  }
  // Only an agency that was open before and could not be reopened clears the session. When none
  // was open, nothing is reset.
  if (!previous_.empty() && !agencyOpen) {
    s.ClearAgency();
    if (main_) {
      main_->EnableWorkButtons(false);
      main_->SetAgencyListFilled(false);
    }
  }
}

}  // namespace wm
