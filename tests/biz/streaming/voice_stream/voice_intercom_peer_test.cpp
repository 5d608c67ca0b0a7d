// The intercom end to end: a test device started through the public interface, the cloud's
// "StartVoiceIntercom", and the scripted intercom server that sends the viewer's audio (AAC, G.711 A-law,
// clear and encrypted) and keeps the device's, which ffmpeg then decodes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "media_reader.h"
#include "voice_intercom_harness.h"

namespace intercomtest {
namespace {

using testsupport::RtmpServerPeer;

// Media made once: one second of a 440 Hz tone as ADTS AAC (16 kHz mono) and as raw A-law (8 kHz).
class Media {
public:
    static const Media& Get() {
        static Media media;
        return media;
    }
    std::string aac_path() const { return dir_.File("tone.aac"); }
    std::string alaw_path() const { return dir_.File("tone.alaw"); }
    bool ok() const { return ok_; }
    std::vector<Bytes> AacFrames() const { return facadetest::ReadAdtsFrames(facadetest::ReadBytes(aac_path())); }
    std::vector<Bytes> AlawFrames() const {
        const Bytes all = facadetest::ReadBytes(alaw_path());
        std::vector<Bytes> frames;
        for (size_t pos = 0; pos < all.size(); pos += kAlawFrameBytes) {
            frames.emplace_back(all.begin() + pos, all.begin() + std::min(all.size(), pos + kAlawFrameBytes));
        }
        return frames;
    }

    static constexpr size_t kAlawFrameBytes = 160;  // 20 ms

private:
    Media() {
        ok_ = facadetest::MakeAdtsAac(aac_path(), 1, 16000, 1) &&
              testsupport::RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 "
                                      "-c:a pcm_alaw -f alaw '" + alaw_path() + "'") == 0;
    }
    testsupport::TempDir dir_;
    bool ok_ = false;
};

// ffmpeg's decoding of a file to 16-bit samples; empty when it reported any error.
Bytes Decode(const std::string& input_options, const std::string& path) {
    testsupport::TempDir dir;
    const std::string out = dir.File("out.raw");
    const std::string errors = dir.File("errors.txt");
    const int status = testsupport::RunCommand("ffmpeg -v error -y " + input_options + " -i '" + path +
                                               "' -f s16le -acodec pcm_s16le '" + out + "' 2>'" + errors + "'");
    if (status != 0 || !testsupport::ReadFile(errors).empty()) {
        ADD_FAILURE() << "ffmpeg: " << testsupport::ReadFile(errors);
        return {};
    }
    return facadetest::ReadBytes(out);
}

struct AudioCase {
    const char* name;
    const char* viewer;  // the peer's viewer_audio kind
    ov_audio_format_e device_format;
    bool encrypted;
    const char* viewer_format;  // the device's metadata callback
};

class IntercomEndToEnd : public IntercomTest, public testing::WithParamInterface<AudioCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Media::Get().ok());
        IntercomTest::SetUp();
    }

    // The device's side of a session: its audio in the case's format, with 64 ms between frames.
    static void DeviceSends(int service_id, const std::vector<Bytes>& frames) {
        uint32_t timestamp = 0;
        for (const Bytes& frame : frames) {
            ASSERT_EQ(ov_voice_intercom_send_audio(service_id, reinterpret_cast<const char*>(frame.data()),
                                                   static_cast<int>(frame.size()), timestamp),
                      0);
            timestamp += 64;
        }
    }
};

TEST_P(IntercomEndToEnd, ViewerAudioReachesTheDeviceAndTheDeviceAudioDecodes) {
    const AudioCase& c = GetParam();
    const bool aac = c.device_format == OV_AUDIO_FORMAT_AAC;
    const std::vector<Bytes> device_frames = aac ? Media::Get().AacFrames() : Media::Get().AlawFrames();
    const std::string viewer_file = std::string(c.viewer) == "aac" ? Media::Get().aac_path() : Media::Get().alaw_path();
    // The device's configuration message comes before its frames.
    auto peer = IntercomPeer(",{\"viewer_audio\":\"" + std::string(c.viewer) + "\",\"file\":\"" + viewer_file +
                                 "\"},{\"expect_count\":" + std::to_string(device_frames.size() + 1) +
                                 ",\"type\":8}",
                             c.encrypted);
    ASSERT_TRUE(peer->Start());

    ASSERT_EQ(CloudStartsIntercom(c.encrypted ? Payload(CloudUrl(*peer), kKey, kIv) : Payload(CloudUrl(*peer))), 0);
    const int id = WaitForStart();
    ASSERT_GT(id, 0) << logs_.Dump();
    const ov_audio_param_s param{c.device_format, aac ? OV_AUDIO_SAMPLE_RATE_16000 : OV_AUDIO_SAMPLE_RATE_8000,
                                 OV_AUDIO_SAMPLE_BITS_16BIT, OV_AUDIO_CHANNEL_MONO};
    ASSERT_EQ(ov_voice_intercom_start_service(id, &param), 0);
    DeviceSends(id, device_frames);

    ASSERT_TRUE(Eventually([&] {
        return RecordLines(*peer, "viewer_audio ") == 1 &&
               IntercomDevice::Get().Received().size() == ViewerFrames(*peer).size() &&
               RecordLines(*peer, "device_audio ") == static_cast<int>(device_frames.size() + 1);
    })) << peer->Record();
    ASSERT_GE(ViewerFrames(*peer).size(), 15u);
    EXPECT_EQ(IntercomDevice::Get().Received(), ViewerFrames(*peer));
    EXPECT_EQ(IntercomDevice::Get().Formats(),
              std::vector<std::string>{"service " + std::to_string(id) + " " + c.viewer_format});
    ASSERT_EQ(ov_voice_intercom_stop_service(id), 0);
    EXPECT_TRUE(WaitForStop(id));
    ASSERT_TRUE(peer->WaitForEnd());

    // One metadata message with duration 0 before the first audio, a keep-alive once connected.
    const std::vector<testsupport::PeerMessage> messages = peer->Messages();
    const auto metadata = peer->Commands("onMetaData");
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].args, "[{\"duration\":0.0}]");
    for (const auto& m : messages) {
        if (m.type == 8 || m.name == "onMetaData") {
            EXPECT_EQ(m.name, "onMetaData");
            break;
        }
    }
    EXPECT_NE(peer->Record().find("\"code\":\"NetStream.Talk.Keepalive\""), std::string::npos);
    // Encrypted audio bodies are whole AES blocks, clear ones start with their FLV sound header.
    for (const auto& m : messages) {
        if (m.type != 8) continue;
        if (c.encrypted) {
            EXPECT_EQ(m.len % 16, 0) << m.body_hex;
        } else {
            EXPECT_EQ(m.body_hex.substr(0, 1), aac ? "a" : "7") << m.body_hex;
        }
    }

    const Bytes decoded = Decode("", peer->File("device.flv"));
    if (aac) {
        // The encoder's priming frame aside, every frame decodes to 1024 samples.
        EXPECT_GE(decoded.size(), (device_frames.size() - 1) * 1024 * 2);
    } else {
        EXPECT_EQ(decoded, Decode("-f alaw -ar 8000 -ac 1", Media::Get().alaw_path()));
    }
    EXPECT_TRUE(Errors().empty()) << logs_.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, IntercomEndToEnd,
    testing::Values(AudioCase{"AacClear", "aac", OV_AUDIO_FORMAT_AAC, false, "format 2 rate 8 bits 1 channel 1"},
                    AudioCase{"AacEncrypted", "aac", OV_AUDIO_FORMAT_AAC, true, "format 2 rate 8 bits 1 channel 1"},
                    AudioCase{"G711aClear", "g711a", OV_AUDIO_FORMAT_G711A, false,
                              "format 1 rate 11 bits 1 channel 0"},
                    AudioCase{"G711aEncrypted", "g711a", OV_AUDIO_FORMAT_G711A, true,
                              "format 1 rate 11 bits 1 channel 0"}),
    [](const testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace intercomtest
