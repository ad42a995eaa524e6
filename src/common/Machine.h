#pragma once
// The identity of this computer (its name and its network adapter's permanent
// hardware address) and the database keys bound to it.
#include <memory>
#include <string>

namespace wm {

class MachineIdentity {
 public:
  virtual ~MachineIdentity() = default;
  // The computer's network name, at most 15 characters; "" on failure.
  virtual std::string ComputerName() const = 0;
  // Permanent hardware address of the first network adapter, upper-case hex,
  // two digits per byte, no separators; "" on failure.
  virtual std::string AdapterAddress() const = 0;
};

// The real machine: gethostname (cut to 15 characters), and the permanent
// address (ethtool) of the first physical interface by name (one with
// /sys/class/net/<if>/device), else that interface's current address.
class SystemMachineIdentity : public MachineIdentity {
 public:
  std::string ComputerName() const override;
  std::string AdapterAddress() const override;
};

// A fixed identity (tests; "renaming the computer").
class FixedMachineIdentity : public MachineIdentity {
 public:
  FixedMachineIdentity(std::string name, std::string address) : name_(std::move(name)), address_(std::move(address)) {}
  std::string ComputerName() const override { return name_; }
  std::string AdapterAddress() const override { return address_; }

 private:
  std::string name_, address_;
};

// The process-wide identity: the system's unless replaced (nullptr restores it).
const MachineIdentity& CurrentMachine();
void SetCurrentMachine(std::shared_ptr<const MachineIdentity> identity);

std::string ComputerName();    // CurrentMachine().ComputerName()
std::string AdapterAddress();  // CurrentMachine().AdapterAddress()

// Codec key of the system database: MachineBoundText(computer name).
std::string MachineKey(const MachineIdentity& identity = CurrentMachine());
// Codec key of its backup: MachineBoundText(adapter address).
std::string NetworkKey(const MachineIdentity& identity = CurrentMachine());

}  // namespace wm
