/*
 * Starts a Mosquitto broker on a certificate set shared by the whole process, and registers the
 * device's expected login and an observer account on it. ExpectedLogin builds, without using the
 * SDK, the username and HMAC-SHA1 password the broker should receive. PointSdkAtBroker sends the
 * SDK to that broker and CA. ClientArgs lets command-line clients connect to it as the observer.
 * FillIdentityParams copies the SDK's own connection info into MQTT init parameters.
 */
#include "broker_fixture.h"

#include <gtest/gtest.h>

#include "tessera_conn.h"
#include "tessera_hal.h"

namespace tessera::testing {

BrokerLogin ExpectedLogin(const TestDevice& device) {
    const std::string device_id = device.product_key + "." + device.device_name;
    // The signed text joins each key with its value in the order clientId, deviceName, productKey,
    // timestamp. For product a1B2 and device cam01 it begins
    // clientIda1B2.cam01deviceNamecam01productKeya1B2.
    const std::string text = "clientId" + device_id + "deviceName" + device.device_name + "productKey" +
                             device.product_key + "timestamp2524608000000";
    // Python computes the HMAC-SHA1 of the text keyed with the device secret and prints it as hex
    // with no newline, so the output is exactly the password.
    std::string password = testsupport::CaptureCommand(
        "/usr/bin/python3 -c 'import hmac,hashlib,sys; "
        "print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha1).hexdigest(), end=\"\")' '" +
        device.device_secret + "' '" + text + "'");
    // The username is the device name, then &, then the product key, for example cam01&a1B2.
    return BrokerLogin{device.device_name + "&" + device.product_key, password};
}

// Making RSA keys takes seconds: one set serves every test of the process.
static const testsupport::TestCertificates& SharedCertificates() {
    static testsupport::TempDir dir;
    static testsupport::TestCertificates certs;
    // The function-local statics are built only on the first call. The check after them runs on
    // every call, so every test fails if the certificates could not be made.
    static bool made = testsupport::MakeTestCertificates(dir.File("certs"), &certs);
    EXPECT_TRUE(made);
    return certs;
}

BrokerFixture::BrokerFixture(const std::string& cert_name, TestDevice device)
    : certs_(SharedCertificates()), device_(std::move(device)) {
    broker_ = std::make_unique<testsupport::MosquittoPeer>(certs_, cert_name);
    BrokerLogin login = ExpectedLogin(device_);
    // An SHA-1 hex digest is 40 characters, so any other length means the Python command failed.
    EXPECT_EQ(login.password.size(), 40u);
    EXPECT_TRUE(broker_->AddUser(login.username, login.password));
    EXPECT_TRUE(broker_->AddUser(kObserverUser, kObserverPassword));
}

void BrokerFixture::PointSdkAtBroker() const {
    char host[] = "localhost";
    uint16_t port = static_cast<uint16_t>(broker_->port());
    // This value is passed as the customise-info setting, next to the host and port.
    uint16_t host_is_domain = 1;
    ASSERT_EQ(IOT_Ioctl(IOTX_IOCTL_SET_MQTT_DOMAIN, host), 0);
    ASSERT_EQ(IOT_Ioctl(IOTX_IOCTL_SET_MQTT_PORT, &port), 0);
    ASSERT_EQ(IOT_Ioctl(IOTX_IOCTL_SET_CUSTOMIZE_INFO, &host_is_domain), 0);
    ASSERT_EQ(IOT_SetCACert(certs_.Pem("ca.crt").c_str()), 0);
}

std::string BrokerFixture::ClientArgs() const {
    return "-h localhost -p " + std::to_string(broker_->port()) + " --cafile '" + certs_.Path("ca.crt") + "' -u " +
           kObserverUser + " -P " + kObserverPassword;
}

// Returns false and leaves params unchanged when the SDK cannot set up the connection info; on
// success it fills the port, host, client id, username, password and pub_key from that info.
bool FillIdentityParams(const TestDevice& device, zenq_mqtt_init_params_t* params) {
    void* info_ptr = nullptr;
    if (IOT_SetupConnInfo(device.product_key.c_str(), device.device_name.c_str(), device.device_secret.c_str(),
                          &info_ptr) != 0) {
        return false;
    }
    auto* info = static_cast<zenq_conn_info_t*>(info_ptr);
    params->port = info->port;
    params->host = info->host_name;
    params->client_id = info->client_id;
    params->username = info->username;
    params->password = info->password;
    params->pub_key = info->pub_key;
    return true;
}

}  // namespace tessera::testing
