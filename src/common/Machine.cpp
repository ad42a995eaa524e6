/*
 * Reads this computer's name and its first physical adapter's address from Linux, and keeps one
 * process-wide identity that ComputerName, AdapterAddress and the default arguments of MachineKey
 * and NetworkKey consult. The address is ethtool's permanent address of the first hardware-backed
 * interface by name, else its sysfs current address. SetCurrentMachine swaps the identity under a
 * mutex and keeps each replaced one alive, so a reference CurrentMachine handed out stays valid.
 */
#include "common/Machine.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/Crypto.h"

namespace wm {
namespace fs = std::filesystem;

namespace {

// Two upper-case digits per byte, high nibble first: 0x0A gives "0A".
std::string HexUpper(const unsigned char* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 15]);
  }
  return out;
}

// Physical interfaces (those backed by a device), sorted by name.
std::vector<std::string> PhysicalInterfaces() {
  std::vector<std::string> names;
  std::error_code ec;
  // A read error ends the loop and gives whatever was found, possibly nothing; an entry with no
  // device link, such as loopback, is skipped.
  for (fs::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (fs::exists(it->path() / "device", ec2)) names.push_back(it->path().filename().string());
  }
  // Sorting makes the choice stable, e.g. eth0 before eth1.
  std::sort(names.begin(), names.end());
  return names;
}

std::string PermanentAddress(const std::string& ifname) {
  // IFNAMSIZ includes the terminator, so a shorter name fits with the zero byte ifr{} leaves after
  // it.
  if (ifname.size() >= IFNAMSIZ) return {};
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return {};
  constexpr size_t kMaxAddress = 32;
  // The request header is followed by room for 32 address bytes; the kernel writes the real length
  // into size.
  alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + kMaxAddress] = {};
  auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
  request->cmd = ETHTOOL_GPERMADDR;
  request->size = kMaxAddress;
  ifreq ifr{};
  std::memcpy(ifr.ifr_name, ifname.c_str(), ifname.size());
  ifr.ifr_data = reinterpret_cast<char*>(request);
  int rc = ioctl(fd, SIOCETHTOOL, &ifr);
  close(fd);
  if (rc != 0 || request->size == 0 || request->size > kMaxAddress) return {};
  const unsigned char* bytes = buffer + sizeof(ethtool_perm_addr);
  size_t n = request->size;
  // An all-zero address counts as none, so AdapterAddress falls back to sysfs.
  if (std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; })) return {};
  return HexUpper(bytes, n);
}

// The interface's current address from sysfs ("aa:bb:..." -> "AABB...").
std::string SysfsAddress(const std::string& ifname) {
  std::ifstream in(fs::path("/sys/class/net") / ifname / "address");
  std::string text;
  if (!in || !std::getline(in, text)) return {};
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '\n' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  // An odd digit count or an all-zero address is refused.
  if (out.size() % 2 != 0 || out.find_first_not_of('0') == std::string::npos) return {};
  return out;
}

struct MachineSlot {
  std::mutex mutex;
  std::shared_ptr<const MachineIdentity> current = std::make_shared<SystemMachineIdentity>();
  std::vector<std::shared_ptr<const MachineIdentity>> retired;  // references may still be held
};

MachineSlot& Slot() {
  static MachineSlot slot;
  return slot;
}

}  // namespace

std::string SystemMachineIdentity::ComputerName() const {
  char buf[256] = {};
  // One byte is held back so the name stays terminated if gethostname truncates.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  if (name.size() > 15) name.resize(15);
  return name;
}

std::string SystemMachineIdentity::AdapterAddress() const {
  std::vector<std::string> names = PhysicalInterfaces();
  if (names.empty()) return {};
  std::string address = PermanentAddress(names.front());
  if (address.empty()) address = SysfsAddress(names.front());
  return address;
}

const MachineIdentity& CurrentMachine() {
  MachineSlot& s = Slot();
  std::lock_guard lock(s.mutex);
  // The reference stays usable after the lock is released because replaced identities are moved to
  // retired, not destroyed.
  return *s.current;
}

void SetCurrentMachine(std::shared_ptr<const MachineIdentity> identity) {
  MachineSlot& s = Slot();
  std::lock_guard lock(s.mutex);
  s.retired.push_back(std::move(s.current));
  s.current = identity ? std::move(identity) : std::make_shared<SystemMachineIdentity>();
}

std::string ComputerName() {
  return CurrentMachine().ComputerName();
}
std::string AdapterAddress() {
  return CurrentMachine().AdapterAddress();
}

std::string MachineKey(const MachineIdentity& identity) {
  // The key depends only on the computer name, so renaming the computer changes it.
  return MachineBoundText(identity.ComputerName());
}
std::string NetworkKey(const MachineIdentity& identity) {
  return MachineBoundText(identity.AdapterAddress());
}

}  // namespace wm
