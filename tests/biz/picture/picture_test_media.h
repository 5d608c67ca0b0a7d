// JPEG pictures for the picture tests, made by ffmpeg.
#pragma once

#include <string>

#include "net.h"
#include "process.h"

namespace picturetest {

// A JPEG of the ffmpeg test pattern at the given size ("320x240"), written to path; its bytes, or an empty
// text when ffmpeg failed.
inline std::string MakeJpeg(const std::string& path, const std::string& size = "320x240") {
    const std::string command = "timeout 60 ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + size +
                                " -frames:v 1 -y '" + path + "' 2>&1";
    if (testsupport::RunCommand(command) != 0) return std::string();
    return testsupport::ReadFile(path);
}

}  // namespace picturetest
