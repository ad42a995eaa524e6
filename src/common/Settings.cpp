/*
 * Holds one process-wide SecuritySettings that starts from the struct's defaults; Security reads
 * it and SetSecurity replaces it. LoadSecuritySettings builds a fresh value by passing each
 * default to ini.Get as its fallback, and the caller hands that value to SetSecurity.
 */
#include "common/Settings.h"

#include "common/IniFile.h"

namespace wm {
namespace {

SecuritySettings& Current() {
  // A function-local static, built on the first call, so it exists before any caller reads it.
  static SecuritySettings settings;
  return settings;
}

}  // namespace

const SecuritySettings& Security() {
  return Current();
}

void SetSecurity(SecuritySettings settings) {
  Current() = std::move(settings);
}

SecuritySettings LoadSecuritySettings(const IniFile& ini) {
  SecuritySettings s;
  s.machinePassphrase = ini.Get("security", "MachinePassphrase", s.machinePassphrase);
  s.protectPassphrase = ini.Get("security", "ProtectPassphrase", s.protectPassphrase);
  s.factoryAdminPassword = ini.Get("security", "FactoryAdminPassword", s.factoryAdminPassword);
  s.bureauFtpPassword = ini.Get("security", "BureauFtpPassword", s.bureauFtpPassword);
  s.bureauMailPassword = ini.Get("security", "BureauMailPassword", s.bureauMailPassword);
  return s;
}

}  // namespace wm
