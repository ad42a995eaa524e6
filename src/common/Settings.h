#pragma once
// Built-in secrets of the program, overridable by deployment settings.
#include <string>

namespace wm {

class IniFile;

struct SecuritySettings {
  std::string machinePassphrase = "kadet9mibu2";  // MachineBoundText (machine and network keys)
  std::string protectPassphrase = "h7nopexa3ri";  // ProtectString / UnprotectString
  std::string factoryAdminPassword = "qelomvat7";
  std::string bureauFtpPassword = "zt9e51";   // the bureau's FTP account
  std::string bureauMailPassword = "zt9e51";  // the bureau's default mail account
};

// The process-wide settings (the defaults until SetSecurity is called). Set
// them once at start-up, before any other thread uses them.
const SecuritySettings& Security();
void SetSecurity(SecuritySettings settings);

// Reads section [security], keys MachinePassphrase, ProtectPassphrase,
// FactoryAdminPassword, BureauFtpPassword and BureauMailPassword; a missing
// key keeps its default.
SecuritySettings LoadSecuritySettings(const IniFile& ini);

}  // namespace wm
