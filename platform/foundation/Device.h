#pragma once
// The device the application believes it runs on: model, system name and version, the
// interface idiom and the hardware identifier, all from configuration (TUNORA_DEVICE_MODEL,
// TUNORA_DEVICE_IDIOM "phone"/"pad", TUNORA_HW_MACHINE; the machine from uname and a phone
// by default), the version from ProcessInfo's capability profile. The identifier for the
// vendor is made once and kept in the data folder, so it survives restarts.
#include <optional>
#include <string>

namespace foundation {

class Device {
public:
    enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1 };

    static Device& currentDevice();

    const std::string& model() const { return model_; }
    std::string systemName() const { return "iOS"; }
    // The capability profile's version, as text ("17.5").
    std::string systemVersion() const;
    UserInterfaceIdiom userInterfaceIdiom() const { return idiom_; }
    // The hardware model identifier (the "hw.machine" value).
    const std::string& machineIdentifier() const { return machine_; }
    // A UUID string, created on first use and stored as "<data home>/identifierForVendor";
    // nullopt when it can be neither read nor stored.
    std::optional<std::string> identifierForVendor();

    void setModel(std::string model) { model_ = std::move(model); }
    void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_ = idiom; }
    void setMachineIdentifier(std::string machine) { machine_ = std::move(machine); }
    // Configuration again, and the identifier read anew (tests moving the data folder).
    void resetForTesting();

private:
    Device();
    std::string model_;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
    std::string machine_;
    std::optional<std::string> vendorId_;
};

}  // namespace foundation
