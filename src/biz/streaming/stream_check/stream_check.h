// The diagnostic watch over every frame the device program sends: per service id, it logs what is wrong
// with the frames and optionally saves them to files. It never changes, delays or drops a frame.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "biz/streaming/stream_check/stream_check_unit.h"

// While switched off, every operation but FunctionClose, OpenSavePath and CloseSavePath does nothing. The
// per-id operations hold mutex_ for their whole run, so frames of all sessions are checked one at a time;
// they do nothing for an id without a unit unless stated.
class StreamCheck {
public:
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    static StreamCheck* GetInstance();
    // Back to the first-use state: units destroyed (their files closed), checking on, saving off. The
    // object itself stays, so a frame or a registry event that races ov_destroy never meets freed memory.
    static void DestroyInstance();

    // true switches checking off and destroys every unit; false switches it on.
    void FunctionClose(bool flag);
    // 0 once units created from now on save under path, which must end with "/", exist and be writable;
    // -1 after a line saying why not.
    int OpenSavePath(const std::string& path);
    // Units created from now on do not save; those that do keep saving.
    void CloseSavePath();

    // A new id gets a unit; an existing one is kept.
    void Start(int service_id);
    void Stop(int service_id);
    // Creates the unit when the id has none.
    void SetFrameInfo(int service_id, const StreamCheckUnitInfo& info);
    void SetSeekTimestamp(int service_id, unsigned int timestamp_ms);
    void SetPlayParam(int service_id, int only_key_frame, double speed);
    void CheckVideo(int service_id, int format, unsigned char* buffer, unsigned int buffer_len, bool key_frame,
                    unsigned int timestamp_ms);
    void CheckAudio(int service_id, unsigned char* buffer, unsigned int buffer_len, unsigned int timestamp_ms);

    // How many ids have a unit.
    size_t UnitCount() const;

private:
    StreamCheck() = default;
    virtual ~StreamCheck() = default;

    // The id's unit, created when create is set and it has none; null otherwise. Under mutex_.
    std::shared_ptr<StreamCheckUnit> Unit(int service_id, bool create);
    // Runs action on the id's unit under mutex_, unless checking is off or the id has no unit.
    template <typename Action>
    void WithUnit(int service_id, bool create, Action&& action);
    void Reset();

    // Read by every frame without the lock, so that a switched-off check costs nothing.
    std::atomic<bool> function_close_{false};
    bool stream_save_flag_ = false;  // under mutex_
    std::string path_;               // under mutex_
    std::map<int, std::shared_ptr<StreamCheckUnit>> manager_;
    mutable std::mutex mutex_;
};
