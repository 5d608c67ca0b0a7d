/*
 * Checks the media a relay recorded by calling a Python extractor, ffmpeg and ffprobe and parsing
 * their text output. DecodeRecording extracts the HEVC video from the FLV file into an Annex B
 * file. From that file and the extractor's summary it collects decoder complaints, video and audio
 * time-stamp faults, runs of equal picture sizes, and one digest per decoded picture. FrameDigests
 * decodes a camera media set's video the same way, so UnknownFrames can count received pictures
 * that match none of the camera's sets.
 */
#include "demo_media_check.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "camera_test_support.h"
#include "peers.h"
#include "text.h"

namespace demotest {

using testsupport::CaptureCommand;

namespace {

// Only wraps the path in single quotes and does not escape quotes inside it, so paths passed here
// must not contain a single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// framemd5 lines end in the picture's digest; lines starting with "#" are its header.
std::vector<std::string> DecodedDigests(const std::string& annexb_path) {
    std::vector<std::string> digests;
    for (const auto& line :
         testsupport::NonEmptyLines(CaptureCommand("ffmpeg -nostdin -v error -f hevc -i " + Quoted(annexb_path) +
                                                   " -map 0:v -autoscale 0 -f framemd5 - 2>/dev/null"))) {
        // Lines are non-empty, so line[0] exists. The digest is everything after the last comma,
        // and a line with no comma is kept whole because npos + 1 is 0.
        if (line[0] != '#') digests.push_back(line.substr(line.rfind(',') + 1));
    }
    // Removes the spaces ffmpeg pads before each digest, so digests from different files compare
    // equal as strings.
    for (auto& digest : digests) digest.erase(0, digest.find_first_not_of(' '));
    return digests;
}

std::vector<SizeRun> SizeRuns(const std::string& annexb_path) {
    std::vector<SizeRun> runs;
    for (auto line : testsupport::NonEmptyLines(CaptureCommand(
             "ffprobe -v error -f hevc -show_entries frame=width,height -of csv=p=0 " + Quoted(annexb_path)))) {
        // ffprobe prints each size as "320,180", which becomes "320x180".
        line.replace(line.find(','), 1, "x");
        // Equal sizes in a row extend the last run. For example, 90 frames at 320x180 followed by
        // 45 at 192x108 give two runs.
        if (runs.empty() || runs.back().size != line) runs.push_back({line, 0});
        ++runs.back().frames;
    }
    return runs;
}

// ffmpeg's complaints about the audio's time stamps when it copies the recording's audio to a null muxer,
// which checks that each stream's time stamps increase.
std::string AudioTimeStampFaults(const std::string& flv_path) {
    std::string faults;
    const std::string command =
        "ffmpeg -nostdin -v warning -i " + Quoted(flv_path) + " -map 0:a? -c copy -f null - 2>&1";
    for (const auto& line : testsupport::NonEmptyLines(CaptureCommand(command))) {
        if (line.find("non monotonically increasing dts") != std::string::npos) faults += line + "\n";
    }
    return faults;
}

// The same for the HEVC video, which ffmpeg does not read from FLV: its time stamps as the extractor saw them.
std::string VideoTimeStampFaults(const std::string& summary) {
    std::string faults;
    long previous = -1;
    // Walks the extractor's summary text and reads the number that follows each "ts": key, which
    // starts 6 characters after the match.
    for (size_t at = summary.find("\"ts\": "); at != std::string::npos; at = summary.find("\"ts\": ", at + 1)) {
        const long ts = std::strtol(summary.c_str() + at + 6, nullptr, 10);
        // Equal time stamps also count as faults (40 after 40). Because previous starts at -1, a
        // first time stamp of 0 passes.
        if (ts <= previous) {
            faults += "non monotonically increasing dts in the video: " + std::to_string(ts) + " after " +
                      std::to_string(previous) + "\n";
        }
        previous = ts;
    }
    return faults;
}

}  // namespace

DecodedPush DecodeRecording(const std::string& flv_path, const std::string& annexb_path) {
    DecodedPush push;
    const std::string summary =
        CaptureCommand("/usr/bin/python3 " + Quoted(testsupport::SourcePath("tools/flv_hevc_extract.py")) + " " +
                       Quoted(flv_path) + " " + Quoted(annexb_path) + " 2>&1");
    // Without at least one frame object the summary holds no video. The result keeps ok false and
    // empty fields, and error carries the extractor's output.
    if (summary.find("\"frames\": [{") == std::string::npos) {
        push.error = "no HEVC frames in " + flv_path + ": " + summary;
        return push;
    }
    // Joins ffmpeg's error-level output with both time-stamp checks, so a single empty string
    // means the decode and all time stamps passed.
    push.decode_errors =
        CaptureCommand("ffmpeg -nostdin -v error -f hevc -i " + Quoted(annexb_path) + " -f null - 2>&1") +
        VideoTimeStampFaults(summary) + AudioTimeStampFaults(flv_path);
    push.runs = SizeRuns(annexb_path);
    push.digests = DecodedDigests(annexb_path);
    push.ok = true;
    return push;
}

// Concatenates the payloads of the video records in the order LoadRecords returns them, writes
// them to prefix.annexb, and decodes that file. It returns nothing if the write fails.
std::vector<std::string> FrameDigests(const std::string& prefix) {
    std::string annexb;
    for (const camtest::MediaRecord& record : camtest::LoadRecords(prefix)) {
        if (record.info.media_type == kMediaTypeVideo) annexb += record.payload;
    }
    const std::string path = prefix + ".annexb";
    if (!testsupport::WriteFile(path, annexb)) return {};
    return DecodedDigests(path);
}

// Merges all sets into one lookup. A digest that repeats in the input is counted once per
// occurrence.
size_t UnknownFrames(const std::vector<std::string>& digests, const std::vector<std::vector<std::string>>& sets) {
    std::set<std::string> known;
    for (const auto& set : sets) known.insert(set.begin(), set.end());
    size_t unknown = 0;
    for (const auto& digest : digests) unknown += known.count(digest) == 0 ? 1 : 0;
    return unknown;
}

}  // namespace demotest
