/*
 * Builds the stream session's vod units. Each one wraps a PlaybackUnit that has already sent its
 * recording query and saved its start position. The unit turns its answers into "true when no
 * recording follows".
 */
#include "biz/streaming/vod/playback_unit_factory.h"

#include <algorithm>
#include <climits>

#include "biz/streaming/vod/playback_unit.h"

namespace {

// The session's view of a unit: positions in milliseconds, answers as "no recording follows".
class PlaybackVodUnit : public VodUnit {
public:
    PlaybackVodUnit(int service_id, PlaybackDevice& device) : unit_(service_id, device) {}

    PlaybackUnit& unit() { return unit_; }

    // SeekFile returns 1 when no recording covers the position, which makes these true.
    bool Start() override { return unit_.SeekFile(unit_.GetPos()) == 1; }
    // Milliseconds become seconds: 30000 ms seeks 30 seconds into the range.
    bool Seek(double timestamp_ms) override { return unit_.SeekFile(timestamp_ms / 1000) == 1; }
    bool CloseFile(const std::string& filename) override { return unit_.CloseFile(filename.c_str()) == 1; }
    double Duration() const override { return unit_.GetDuration(); }

private:
    PlaybackUnit unit_;
};

}  // namespace

PlaybackUnitFactory::PlaybackUnitFactory(PlaybackDevice& device) : device_(device) {}

std::unique_ptr<VodUnit> PlaybackUnitFactory::Create(int service_id, uint32_t begin_time, uint32_t end_time,
                                                     uint32_t seek) {
    auto vod = std::make_unique<PlaybackVodUnit>(service_id, device_);
    // A failed query returns nullptr, and the unit's destructor takes it out of the shared index.
    if (vod->unit().CreateFileIndex(begin_time, end_time, Vod_TYPE_TIME) != 0) return nullptr;
    // Clamped to INT_MAX because the saved position is an int.
    vod->unit().SetPos(static_cast<int>(std::min<uint32_t>(seek, INT_MAX)));
    return vod;
}
