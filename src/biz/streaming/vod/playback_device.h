// What a playback unit needs from the device program: the recordings of a range, and playing, seeking and
// stopping one file. Injected, so a unit runs the same against the device dispatch and against a test table.
#pragma once

#include <string>

#include "orvia_ipc.h"

class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    // Asks for every recording between begin and end; the answer comes through on_complete with id as its id,
    // possibly before this returns and on any thread. 0 once asked, -1 when the question cannot be put.
    virtual int QueryRecords(uint32_t begin, uint32_t end, const std::string& id,
                             ov_query_storage_record_response_cb on_complete) = 0;
    // Starts service_id's device stream on param's file (name, offset and base) and lets it run.
    virtual void PlayFile(int service_id, const ov_stream_param_s& param) = 0;
    // Moves service_id's open file to offset_ms from its beginning.
    virtual void SeekInFile(int service_id, double offset_ms) = 0;
    virtual void StopFile(int service_id) = 0;
};
