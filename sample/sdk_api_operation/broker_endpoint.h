// A broker of one's own: host, port and CA certificate file given on a device program's command line, and
// the cloud device SDK pointed at them. Shared by the demo and the test device programs.
#pragma once

#include <cstdint>
#include <string>

namespace tessera_client {

struct BrokerEndpoint {
    std::string host = "localhost";
    uint16_t port = 0;  // 0: no broker of one's own, the SDK's regional endpoint stays in force
    std::string ca_path;

    bool IsSet() const { return port != 0; }
};

// The option names: --broker-host, --broker-port, --broker-ca.
extern const char* const kBrokerHostOption;
extern const char* const kBrokerPortOption;
extern const char* const kBrokerCaOption;

enum class OptionResult { kTaken, kNotBrokerOption, kBadValue };

// Takes one option of the three (name with its leading dashes) into endpoint.
OptionResult ParseBrokerOption(const std::string& name, const std::string& value, BrokerEndpoint* endpoint);

// Sets the custom MQTT host and port and the trusted CA through IOT_Ioctl and IOT_SetCACert; the host is the
// whole domain. A certificate must be given and must parse. Call before the device connects. Returns false,
// with *error saying why, when any step fails.
bool PointAtBroker(const BrokerEndpoint& endpoint, std::string* error);

}  // namespace tessera_client
