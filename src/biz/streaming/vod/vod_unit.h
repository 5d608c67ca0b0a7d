// The playback unit plugs in here: when the device stores its recordings as files, a playback by time
// ("StartVodByTime") is handed to a unit that asks the device for the recordings of the range and starts
// it file by file. The stream session asks the factory for one unit per such service id, forwards the
// relay server's play start and seeks and the device's file closes to it, and destroys it with the
// session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class VodUnit {
public:
    virtual ~VodUnit() = default;
    // The relay server plays ("NetStream.Play.Start"): open the file that holds the start offset. true when
    // no recording lies at or after it (none at all, or the start is past the last one).
    virtual bool Start() = 0;
    // The relay server seeks to timestamp_ms. true when no recording follows that point.
    virtual bool Seek(double timestamp_ms) = 0;
    // The device program closed filename. true when no recording follows it.
    virtual bool CloseFile(const std::string& filename) = 0;
    // The length of the requested range in whole seconds, announced instead of the device's duration.
    virtual double Duration() const = 0;
};

class VodUnitFactory {
public:
    virtual ~VodUnitFactory() = default;
    // A unit for the new id that has asked the device for the recordings between the two UTC times and
    // starts seek seconds in; null, after a line saying why, when that failed.
    virtual std::unique_ptr<VodUnit> Create(int service_id, uint32_t begin_time, uint32_t end_time,
                                            uint32_t seek) = 0;
};
