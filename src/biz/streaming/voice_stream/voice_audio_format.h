// The device's audio formats against the RTMP client's, both ways.
#pragma once

#include "orvia_ipc.h"
#include "rtmp/rtmp_sdk/rtmp_client.h"

// PCM goes out as ADPCM, AAC as AAC; G.711 A-law and any other value as G.711 A-law.
zenq_rtmp_audio_format_e VoiceRtmpAudioFormat(const ov_audio_format_e& device_format);
// The viewer's format for the device: G.711 A-law, AAC, ADPCM as PCM; anything else as PCM.
ov_audio_format_e VoiceDeviceAudioFormat(const zenq_rtmp_audio_format_e& rtmp_format);
