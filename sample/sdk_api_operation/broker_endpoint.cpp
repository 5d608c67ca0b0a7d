/*
 * Turns the three broker command-line options into a BrokerEndpoint and hands it to the cloud
 * device SDK. ParseBrokerOption is called once for each option and fills the shared endpoint one
 * field at a time. PointAtBroker then reads the CA file and applies host, port and certificate,
 * stopping at the first step the SDK refuses.
 */
#include "broker_endpoint.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tessera_conn.h"
#include "tessera_hal.h"

namespace tessera_client {

const char* const kBrokerHostOption = "--broker-host";
const char* const kBrokerPortOption = "--broker-port";
const char* const kBrokerCaOption = "--broker-ca";

namespace {

bool ParsePort(const std::string& text, uint16_t* port) {
    // Only digits are allowed, and at most five of them, so signs and spaces are rejected and
    // strtol cannot overflow. "0" and "70000" pass this test but fail the range check below.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5) return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // On failure *port is not written, so the endpoint keeps its earlier port.
    if (value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
}

bool ReadPem(const std::string& path, std::string* pem) {
    std::ifstream file(path);
    if (!file) return false;
    std::stringstream text;
    text << file.rdbuf();
    *pem = text.str();
    return true;
}

}  // namespace

OptionResult ParseBrokerOption(const std::string& name, const std::string& value, BrokerEndpoint* endpoint) {
    if (name == kBrokerHostOption) {
        // A rejected host leaves the earlier host, "localhost" by default, in place.
        if (value.empty() || value.size() > ZENQ_CUSTOM_DOMAIN_MAXLEN) return OptionResult::kBadValue;
        endpoint->host = value;
    } else if (name == kBrokerPortOption) {
        if (!ParsePort(value, &endpoint->port)) return OptionResult::kBadValue;
    } else if (name == kBrokerCaOption) {
        if (value.empty()) return OptionResult::kBadValue;
        endpoint->ca_path = value;
    } else {
        // Unknown names leave the endpoint untouched, so the caller can pass the option on to
        // other parsers.
        return OptionResult::kNotBrokerOption;
    }
    return OptionResult::kTaken;
}

bool PointAtBroker(const BrokerEndpoint& endpoint, std::string* error) {
    std::string pem;
    // An empty ca_path fails here without opening anything. A file that opens but is empty still
    // gives true, with an empty pem.
    if (endpoint.ca_path.empty() || !ReadPem(endpoint.ca_path, &pem)) {
        *error = "cannot read the broker's CA certificate file '" + endpoint.ca_path + "'";
        return false;
    }
    // The SDK keeps its own copy of the domain; the option takes a writable text.
    std::vector<char> host(endpoint.host.begin(), endpoint.host.end());
    // The vector copy has no terminator of its own, and the domain ioctl is handed a C string.
    host.push_back('\0');
    // The ioctls take pointers to writable values, but endpoint is const, so the port and the flag
    // are copied into locals.
    uint16_t port = endpoint.port;
    uint16_t host_is_domain = 1;
    // The || short-circuits: if the domain is refused, the port and the customize flag are never
    // set.
    if (IOT_Ioctl(IOTX_IOCTL_SET_MQTT_DOMAIN, host.data()) != 0 || IOT_Ioctl(IOTX_IOCTL_SET_MQTT_PORT, &port) != 0 ||
        IOT_Ioctl(IOTX_IOCTL_SET_CUSTOMIZE_INFO, &host_is_domain) != 0) {
        *error = "the cloud SDK refused the broker " + endpoint.host + ":" + std::to_string(endpoint.port);
        return false;
    }
    // The certificate is applied only after all three broker settings were accepted.
    if (IOT_SetCACert(pem.c_str()) != 0) {
        *error = "no certificate in '" + endpoint.ca_path + "'";
        return false;
    }
    return true;
}

}  // namespace tessera_client
