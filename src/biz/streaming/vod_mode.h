// How the device plays recordings addressed by time.
#pragma once

enum VodMode {
    VOD_MODE_UTC_TO_NAME = 1,  // the device stores files: a playback unit turns the time range into files
    VOD_MODE_UTC = 2,          // the device plays back by time itself
};
