// The demonstration device program: a simulated camera joined to the camera SDK and the cloud device SDK.
//
//   demo -p PRODUCT_KEY -n DEVICE_NAME -s DEVICE_SECRET [-t PRODUCT_SECRET] [-l LEVEL]
//        [--broker-host HOST --broker-port PORT --broker-ca CA.pem] [--record-mode file|time]
//
// Runs from the directory of its media files until it is killed. Without the broker options it connects
// to the cloud's regional endpoint; with them, to that broker (host defaults to localhost), trusting CA.pem.
// --record-mode file has the camera SDK play recordings back by time file by file (the camera reports the
// end of each file); time, the default, lets the camera play its own time line.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "broker_endpoint.h"
#include "dummy_ipc.h"
#include "orvia_client.h"
#include "tessera_client.h"

namespace {

constexpr size_t kProductKeyLen = 20;
constexpr size_t kDeviceNameLen = 32;
constexpr size_t kSecretLen = 64;
constexpr int kDefaultLogLevel = OV_LOG_DEBUG;
constexpr unsigned int kPictureIntervalS = 600;
constexpr useconds_t kIdleUs = 500000;

struct Identity {
    char product_key[kProductKeyLen + 1];
    char device_name[kDeviceNameLen + 1];
    char device_secret[kSecretLen + 1];
    char product_secret[kSecretLen + 1];
    int level;
    ov_stream_type_e record_mode;
};

constexpr int kRecordModeOption = 'r';

void CopyCut(char* to, size_t capacity, const char* from) {
    std::strncpy(to, from, capacity - 1);
    to[capacity - 1] = '\0';
}

int LogLevelOf(const char* text) {
    const int level = text[0] - '0';
    return level >= OV_LOG_ERROR && level <= OV_LOG_VERBOSE ? level : kDefaultLogLevel;
}

bool RecordModeOf(const char* text, ov_stream_type_e* mode) {
    static const struct {
        const char* name;
        ov_stream_type_e mode;
    } kModes[] = {{"file", OV_STREAM_CMD_STORAGE_RECORD_BY_FILE}, {"time", OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME}};
    for (const auto& entry : kModes) {
        if (std::strcmp(text, entry.name) != 0) continue;
        *mode = entry.mode;
        return true;
    }
    return false;
}

const option kLongOptions[] = {
    {tessera_client::kBrokerHostOption + 2, required_argument, nullptr, 0},
    {tessera_client::kBrokerPortOption + 2, required_argument, nullptr, 0},
    {tessera_client::kBrokerCaOption + 2, required_argument, nullptr, 0},
    {"record-mode", required_argument, nullptr, kRecordModeOption},
    {nullptr, 0, nullptr, 0},
};

// False for a bad broker option; unknown options are skipped (getopt says so itself). *broker_given tells
// whether any broker option came.
bool ParseCommandLine(int argc, char** argv, Identity* identity, tessera_client::BrokerEndpoint* broker,
                      bool* broker_given) {
    int index = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, "p:n:s:t:l:", kLongOptions, &index)) != -1) {
        switch (opt) {
            case 'p': CopyCut(identity->product_key, sizeof(identity->product_key), optarg); break;
            case 'n': CopyCut(identity->device_name, sizeof(identity->device_name), optarg); break;
            case 's': CopyCut(identity->device_secret, sizeof(identity->device_secret), optarg); break;
            case 't': CopyCut(identity->product_secret, sizeof(identity->product_secret), optarg); break;
            case 'l': identity->level = LogLevelOf(optarg); break;
            case kRecordModeOption:
                if (!RecordModeOf(optarg, &identity->record_mode)) {
                    std::printf("Bad value for --record-mode: %s\n", optarg);
                    return false;
                }
                break;
            case 0: {
                *broker_given = true;
                const std::string name = std::string("--") + kLongOptions[index].name;
                if (tessera_client::ParseBrokerOption(name, optarg, broker) != tessera_client::OptionResult::kTaken) {
                    std::printf("Bad value for %s: %s\n", name.c_str(), optarg);
                    return false;
                }
                break;
            }
            default: break;
        }
    }
    return true;
}

bool BrokerOptionsComplete(bool broker_given, const tessera_client::BrokerEndpoint& broker) {
    if (!broker_given || (broker.IsSet() && !broker.ca_path.empty())) return true;
    std::puts("A broker of one's own needs both --broker-port and --broker-ca");
    return false;
}

void PrintIdentity(const Identity& identity) {
    std::printf("PRODUCT_KEY            :%s\n", identity.product_key);
    std::printf("DEVICE_NAME            :%s\n", identity.device_name);
    std::printf("DEVICE_SECRET          :%s\n", identity.device_secret);
    std::printf("Log level              :%d\n", identity.level);
}

int StartCamera() {
    DummyIpcConfig config;
    std::memset(&config, 0, sizeof(config));
    config.picture_interval_s = kPictureIntervalS;
    config.video_handler = orvia_client_video_handler;
    config.audio_handler = orvia_client_audio_handler;
    config.picture_handler = orvia_client_picture_handler;
    config.set_property_handler = tessera_client_set_property_handler;
    config.file_end_handler = orvia_client_file_end_handler;
    return dummy_ipc_start(&config);
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so that a log file or a pipe shows each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Identity identity;
    std::memset(&identity, 0, sizeof(identity));
    identity.level = kDefaultLogLevel;
    identity.record_mode = OV_STREAM_CMD_STORAGE_RECORD_BY_UTC_TIME;
    tessera_client::BrokerEndpoint broker;
    bool broker_given = false;
    if (!ParseCommandLine(argc, argv, &identity, &broker, &broker_given) ||
        !BrokerOptionsComplete(broker_given, broker)) {
        return -1;
    }
    PrintIdentity(identity);
    if (broker.IsSet()) tessera_client_use_broker(broker.host.c_str(), broker.port, broker.ca_path.c_str());

    orvia_client_set_storage_record_mode(identity.record_mode);
    if (StartCamera() < 0) {
        std::puts("Start dummy ipc failed");
        return -1;
    }
    if (orvia_client_init(identity.product_key, identity.device_name, identity.device_secret,
                          static_cast<ov_log_level_e>(identity.level)) < 0) {
        std::puts("orvia_client_init failed");
        dummy_ipc_stop();
        return -1;
    }
    if (tessera_client_start(identity.product_key, identity.product_secret, identity.device_name,
                             identity.device_secret) < 0) {
        std::puts("tessera_client_start failed");
        orvia_client_destroy();
        dummy_ipc_stop();
        return -1;
    }
    for (;;) usleep(kIdleUs);
}
