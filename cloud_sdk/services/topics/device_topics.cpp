/*
 * Builds this device's topic strings from its product key and device name, and tells whether an
 * inbound topic's second and third levels name it. FromSlash and AfterSlash count slashes from the
 * start, so a leading "/" is the first.
 */
#include "services/topics/device_topics.h"

#include "tessera_hal.h"

namespace tessera {

DeviceTopics::DeviceTopics(std::string product_key, std::string device_name)
    : product_key_(std::move(product_key)), device_name_(std::move(device_name)) {}

std::string DeviceTopics::Sys(std::string_view suffix) const {
    return "/sys/" + product_key_ + "/" + device_name_ + "/" + std::string(suffix);
}

std::string DeviceTopics::Ntp(std::string_view suffix) const {
    return "/ext/ntp/" + product_key_ + "/" + device_name_ + "/" + std::string(suffix);
}

std::string DeviceTopics::Error() const { return "/ext/error/" + product_key_ + "/" + device_name_; }

std::string DeviceTopics::Ota(std::string_view kind) const {
    return "/ota/device/" + std::string(kind) + "/" + product_key_ + "/" + device_name_;
}

DeviceMatch DeviceTopics::Match(std::string_view topic) const {
    // For "/sys/pk/dn/thing/x", the text after the second slash is "pk/dn/thing/x", which is cut
    // at its next slash to "pk"; after the third slash it gives "dn".
    std::string_view product_key = AfterSlash(topic, 2);
    product_key = product_key.substr(0, product_key.find('/'));
    std::string_view device_name = AfterSlash(topic, 3);
    device_name = device_name.substr(0, device_name.find('/'));
    if (product_key.size() > HAL_PRODUCT_KEY_LEN || device_name.size() > HAL_DEVICE_NAME_LEN) {
        return DeviceMatch::kNameTooLong;
    }
    return product_key == product_key_ && device_name == device_name_ ? DeviceMatch::kThisDevice
                                                                      : DeviceMatch::kOtherDevice;
}

std::string_view FromSlash(std::string_view topic, int n) {
    size_t position = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        // The first search starts at 0, and each later one starts just past the slash found last.
        position = topic.find('/', position == std::string_view::npos ? 0 : position + 1);
        if (position == std::string_view::npos) return {};
    }
    return topic.substr(position);
}

std::string_view AfterSlash(std::string_view topic, int n) {
    std::string_view from = FromSlash(topic, n);
    // Empty text stays empty; otherwise the slash itself is dropped.
    return from.empty() ? from : from.substr(1);
}

}  // namespace tessera
